#pragma once
// The base of everything a scene holds: the object's 64-bit id, the scene it is in or entering,
// three sets of mark bits the scripts tag objects with, its position and direction, and the
// virtual operations a scene, picking, the effects and the scripts call. The base answers every
// query with a neutral value; CGameObject (gameworld/GameObject.h) is the client's object.
//
// Effects hold objects through this interface and never own them; they see the object's current
// animation set through IObjectAnimate, the part of an animation set they use.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "game/Int64.h"
#include "game/SceneLink.h"

#include <cstdint>
#include <string>

class CRenderableObj;
class IScene;
class CRoleAnimateInfo;
namespace D3D_Engine {
class CBoneGroup;
class Plane;
}  // namespace D3D_Engine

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
    // The skeleton the set plays on and the set's instance of it (null and -1 for none): effects
    // change the play speed of its bones and trail ribbons behind them.
    virtual D3D_Engine::CBoneGroup* GetBG() { return nullptr; }
    virtual int GetRefID() { return -1; }
    // The frame the bone's animation shows now.
    virtual float GetCurrentBoneFrame(int /*bone*/) { return 0.0f; }
    // Whether the set has finished loading.
    virtual bool IsComplete() { return true; }
};

class IObject {
public:
    IObject() = default;
    virtual ~IObject();
    IObject(const IObject&) = delete;
    IObject& operator=(const IObject&) = delete;

    virtual int Initialize();
    virtual void Release();
    // Forgets the scene.
    virtual void Reset();
    // Stores a changed position and reports it through OnPositionChanged; the same position does
    // nothing.
    virtual void SetPosition(float x, float y, float z);
    virtual D3D_Engine::_POINT3 GetPosition();
    // Turn angles in degrees about x, y and z; stored without notification.
    virtual void SetDirection(float x, float y, float z);
    virtual D3D_Engine::_POINT3 GetDirection();
    virtual int IsObjectType(unsigned type);
    // Scene notifications: entering requested and done, leaving requested and done (the last
    // forgets the scene).
    virtual void OnRequestEnterScene();
    virtual void OnEnterScene();
    virtual void OnRequestLeaveScene();
    virtual void OnLeaveScene();
    virtual int Logic(float dt);
    virtual void Render();
    virtual void SetUserSelect(int index, bool on);
    virtual void SetUserSelect(Int64 bits);
    // 1 and the distance from segment[0] when the segment hits the object.
    virtual int IntersectSegment(const D3D_Engine::_POINT3 segment[2], float* distance);
    virtual int IntersectRect(const D3D_Engine::Plane planes[4]);
    virtual int IntersectSegmentOBB(const D3D_Engine::_POINT3 segment[2], D3D_Engine::_POINT3* hit);
    virtual int IsLocalObject();
    // 1 with the object's (or, with mounts, its mount's) world transform; 0 leaves out untouched.
    virtual int GetCurrentTM(D3DXMATRIX* out, bool mounts);
    virtual void SetRenderAlpha(float alpha);
    // The current animation set as the effects use it, or null.
    virtual IObjectAnimate* GetCurrentAnimate(bool mounts);
    // The same animation set as the role animation resource the scripts see, or null.
    virtual CRoleAnimateInfo* GetCurrentRoleAnimate(bool mounts);
    virtual CRenderableObj* GetSubRenderObj();
    virtual D3D_Engine::_POINT3 GetBeAttackPos();
    virtual D3D_Engine::_POINT3 GetBoundingBoxCorner(int corner);
    // The time controller of the object's animations; -1 for none.
    virtual int GetSystemTimeControler();
    // 1 with the offset the object gives the effect instance; 0 for none.
    virtual int GetEffectOffset(int effectId, D3D_Engine::_POINT3* offset);
    // 1 when the object replaces the bone the effect instance binds to.
    virtual int GetEffectBindBone(int effectId, std::string& bone);
    virtual void OnPositionChanged(float oldX, float oldY, float oldZ, float x, float y, float z);
    // The scene the object is in or entering, or null.
    virtual IScene* GetScene() { return m_pScene; }

    // The effects' forms of the two effect queries.
    bool GetEffectOffset(int effectId, float out[3]);
    void ReplaceEffectBoneName(int effectId, std::string& bone) { GetEffectBindBone(effectId, bone); }

    void SetScene(IScene* scene) { m_pScene = scene; }
    // A scene the object names is told, so that its queues find the object by its new id.
    void SetObjectID(Int64 id);
    Int64 GetObjectID() const { return m_i64ObjectID; }
    // Index forms change or test one bit (0..63; 0..31 for client marks); other indices address
    // no bit. The whole-set forms replace every bit.
    void SetObjectMark(int index, bool on);
    bool GetObjectMark(int index) const;
    void SetObjectMark(Int64 bits) { m_i64ObjectMark = bits; }
    Int64 GetObjectMark() const { return m_i64ObjectMark; }
    bool GetUserSelect(int index) const;
    Int64 GetUserSelect() const { return m_i64UserSelect; }
    void SetClientMark(int index, bool on);
    bool GetClientMark(int index) const;
    void SetClientMark(unsigned bits) { m_dwClientMark = bits; }
    unsigned GetClientMark() const { return m_dwClientMark; }

protected:
    Int64 m_i64ObjectID = Int64(-1);
    // A link the scene empties when it goes: a script may name a scene the object never enters.
    SceneLink m_pScene;
    Int64 m_i64ObjectMark;
    Int64 m_i64UserSelect;
    uint32_t m_dwClientMark = 0;
    D3D_Engine::_POINT3 m_Position{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 m_Direction{0.0f, 0.0f, 0.0f};
};
