#pragma once
// The game object interface as the effects use it: where an object stands, how it is turned, its
// current animation set, its render alpha and the hooks that offset or rebind the effects it plays.
// The game objects implement it; the effects hold objects through it and never own them.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "game/Int64.h"

#include <string>

class IScene;

// Told when an action reaches a frame it listens to.
class IActionFrameListener {
public:
    virtual ~IActionFrameListener() = default;
    // Returns true to stay registered.
    virtual bool OnActionFrame(int actionId, int frame) = 0;
};

// An object's current animation set as its effects use it.
class IObjectAnimate {
public:
    virtual ~IObjectAnimate() = default;
    // False when the set refuses the listener (an action it lacks, a frame out of range).
    virtual bool AddActionFrameListener(int actionId, int frame, IActionFrameListener* listener) = 0;
    // Removes that one registration; other listeners of the same action and frame stay.
    virtual void RemoveActionFrameListener(int actionId, int frame, IActionFrameListener* listener) = 0;
    // The set's current world matrix.
    virtual void GetCurrentMatrix(D3DXMATRIX* out) = 0;
    // False when the set has no such bone (out is then the identity).
    virtual bool GetCurrentBoneMatrix(const char* bone, D3DXMATRIX* out) = 0;
};

class IObject {
public:
    virtual ~IObject() = default;
    virtual void GetPosition(D3D_Engine::_POINT3* out) = 0;
    // The object's (or, with mounts, its mount's) current world transform.
    virtual void GetCurrentTM(D3DXMATRIX* out, bool mounts) = 0;
    // The current animation set, or null.
    virtual IObjectAnimate* GetCurrentAnimate(bool mounts) = 0;
    virtual void SetRenderAlpha(float alpha) = 0;
    // The time controller of the object's animations.
    virtual int GetSystemTimeControler() = 0;
    // Turn angles in degrees about x, y and z.
    virtual D3D_Engine::_POINT3 GetDirection() = 0;
    // The scene the object is in, or null.
    virtual IScene* GetScene() = 0;
    // The offset the object gives the effect instance; false for none.
    virtual bool GetEffectOffset(int effectInstanceId, float out[3]) = 0;
    // May replace the bone an effect instance binds to.
    virtual void ReplaceEffectBoneName(int effectInstanceId, std::string& bone) = 0;

    // ---- The scene's side: the id it keys the object by and the notifications it sends ----
    Int64 GetObjectID() const { return m_i64ObjectID; }
    void SetObjectID(Int64 id) { m_i64ObjectID = id; }
    // The scene the object is entering or is in (the scene sets it when the object asks to enter).
    void SetScene(IScene* scene) { m_pScene = scene; }
    Int64 GetUserSelect() const { return m_i64UserSelect; }
    void SetUserSelect(Int64 bits) { m_i64UserSelect = bits; }
    // 1 when the object is of the given kind.
    virtual int IsObjectType(unsigned type) { return 0; }
    virtual void OnRequestEnterScene() {}
    virtual void OnEnterScene() {}
    virtual void OnRequestLeaveScene() {}
    // The object is out of its scene and keeps no pointer to it.
    virtual void OnLeaveScene() { m_pScene = nullptr; }
    virtual int Logic(float dt) { return 1; }
    virtual void Render() {}
    // 1 when the segment hits the object; *distance is then the distance along it.
    virtual int IntersectSegment(const D3D_Engine::_POINT3 segment[2], float* distance) { return 0; }

protected:
    Int64 m_i64ObjectID = Int64(-1);
    IScene* m_pScene = nullptr;
    Int64 m_i64UserSelect;
};
