/*
 * Lets effect code run against an object whose state is plain public fields, which the test sets
 * and the overridden getters report. The owner holds its animation set by value and hands out a
 * pointer to it, so that pointer is good only while the owner lives. Effect code registers its
 * listeners on the animation set, and nothing fires until the test calls PlayFrame. Listeners,
 * bone group, scene and sub render object are plain pointers that the doubles do not delete.
 */
#pragma once
// A game object for effect tests and the effect player: a transform, direction, render alpha and
// scene it reports as set, and an animation set that keeps action-frame listeners per (action,
// frame) and calls them when the test plays that frame, and reports the skeleton, instance,
// frame and loading state it is given. Header-only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "game/IObject.h"

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace effecttest {

class FakeObjectAnimate : public IObjectAnimate {
public:
    FakeObjectAnimate() { D3DXMatrixIdentity(&matrix); }

    bool AddActionFrameListener(int actionId, int frame, IActionFrameListener* listener) override {
        // A refused registration leaves the map untouched, so refuseAll lets a test take the
        // caller's failure path.
        if (refuseAll || !listener)
            return false;
        // There is no check for duplicates: a listener added twice for a frame is called twice
        // when it plays.
        listeners[{actionId, frame}].push_back(listener);
        return true;
    }
    void RemoveActionFrameListener(int actionId, int frame, IActionFrameListener* listener) override {
        // Counted before the lookup, so removals that match nothing are included.
        ++removeCalls;
        auto it = listeners.find({actionId, frame});
        if (it == listeners.end())
            return;
        std::vector<IActionFrameListener*>& list = it->second;
        // Drops every entry of this listener for the frame, so one call undoes repeated
        // registrations.
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
        // Empty lists are erased with their key, so an empty map means that no listener is left.
        if (list.empty())
            listeners.erase(it);
    }
    void GetCurrentMatrix(D3DXMATRIX* out) override { *out = matrix; }
    bool GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) override {
        // A null name is looked up as the empty one, since a std::string cannot be built from
        // null.
        auto it = bones.find(bone ? bone : "");
        // Set before the result is known, so an unknown bone gives the identity matrix along with
        // false.
        D3DXMatrixIdentity(out);
        if (it == bones.end())
            return false;
        *out = it->second;
        return true;
    }

    D3D_Engine::CBoneGroup* GetBG() override { return boneGroup; }
    int GetRefID() override { return instance; }
    float GetCurrentBoneFrame(int) override { return frame; }
    bool IsComplete() override { return complete; }

    // Plays a frame of an action: every listener registered there is called.
    void PlayFrame(int actionId, int frame) {
        auto it = listeners.find({actionId, frame});
        if (it == listeners.end())
            return;
        // A listener may unregister itself while it is called, which changes the list or erases
        // its map entry, so the loop runs over a copy. A listener that is removed during the pass
        // is still called in it and must still exist then.
        const std::vector<IActionFrameListener*> copy = it->second;
        for (IActionFrameListener* listener : copy)
            listener->OnActionFrame(actionId, frame);
    }
    int CountListeners(int actionId, int frame) const {
        auto it = listeners.find({actionId, frame});
        return it == listeners.end() ? 0 : static_cast<int>(it->second.size());
    }

    D3DXMATRIX matrix;
    std::map<std::string, D3DXMATRIX> bones;
    std::map<std::pair<int, int>, std::vector<IActionFrameListener*>> listeners;
    bool refuseAll = false;
    int removeCalls = 0;
    D3D_Engine::CBoneGroup* boneGroup = nullptr;  // not owned
    int instance = -1;
    float frame = 0.0f;
    bool complete = true;
};

class FakeEffectOwner : public IObject {
public:
    FakeEffectOwner() { D3DXMatrixIdentity(&transform); }

    D3D_Engine::_POINT3 GetPosition() override {
        // The translation is in the fourth row of the matrix, so a test moves the object by
        // setting _41, _42 and _43 of transform.
        return D3D_Engine::_POINT3(transform._41, transform._42, transform._43);
    }
    int GetCurrentTM(D3DXMATRIX* out, bool) override {
        *out = transform;
        return 1;
    }
    int IsLocalObject() override { return local ? 1 : 0; }
    // With hasAnimate off the object reports no animation set, but the listeners already in
    // animate stay there.
    IObjectAnimate* GetCurrentAnimate(bool) override { return hasAnimate ? &animate : nullptr; }
    void SetRenderAlpha(float value) override {
        alpha = value;
        // Keeps each value in order, so that a test can check a fade step by step; the initial
        // alpha of 1 is not in the list.
        alphas.push_back(value);
    }
    int GetSystemTimeControler() override { return -1; }
    D3D_Engine::_POINT3 GetDirection() override { return direction; }
    IScene* GetScene() override { return scene; }
    int GetEffectOffset(int, D3D_Engine::_POINT3* out) override {
        // Without an offset the caller's point is left as it was.
        if (!hasOffset)
            return 0;
        *out = D3D_Engine::_POINT3(offset[0], offset[1], offset[2]);
        return 1;
    }
    // The string is both input and output: with "a" mapped to "b" in boneRename, "a" comes back as
    // "b" with 1, while an unmapped name stays unchanged with 0.
    int GetEffectBindBone(int, std::string& bone) override {
        auto it = boneRename.find(bone);
        if (it == boneRename.end())
            return 0;
        bone = it->second;
        return 1;
    }
    CRenderableObj* GetSubRenderObj() override { return subRender; }
    using IObject::GetEffectOffset;

    D3DXMATRIX transform;
    D3D_Engine::_POINT3 direction{0, 0, 0};
    IScene* scene = nullptr;
    FakeObjectAnimate animate;
    bool hasAnimate = true;
    bool local = false;
    float alpha = 1.0f;
    std::vector<float> alphas;
    bool hasOffset = false;
    float offset[3] = {0, 0, 0};
    std::map<std::string, std::string> boneRename;
    CRenderableObj* subRender = nullptr;  // drawn on the mount's skeleton when set
};

}  // namespace effecttest
