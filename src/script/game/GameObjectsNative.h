#pragma once
// The native side of the scene object entries (GameObjects.pkg): the scene object interface, the
// game object with its nested records, its pick boxes and the object manager, with the helpers of
// entries whose script arguments or results differ from the native ones (named as their Lua
// entry, which the self check names).
#include "engine/EngineMath.h"
#include "engine/frame/PostProcess.h"
#include "game/IObject.h"
#include "game/Int64.h"
#include "game/Scene.h"
#include "gameworld/GameObject.h"
#include "gameworld/IntersectBoxs.h"
#include "gameworld/ObjectManager.h"
#include "resources/RenderableObj.h"
#include "resources/RoleAnimateInfo.h"
#include "scene/shape/GeometryHelpers.h"

#include <map>

namespace D3D_Engine {
// The segments of the intersection entries are tables of class-less points, as scripts of the
// game know them: a script casts its _POINT3 values to "D3D_Engine::POINT3" and reads the
// points written back through a cast to "D3D_Engine::_POINT3".
typedef _POINT3 POINT3;
}  // namespace D3D_Engine

typedef std::map<int, CGameObject::EffectStruct> GameObjectEffectMap;

// ---- IObject ----------------------------------------------------------------------------------
static inline void SetPosition(IObject* self, D3D_Engine::_POINT3 position) {
    self->SetPosition(position.x, position.y, position.z);
}
static inline void SetDirection(IObject* self, D3D_Engine::_POINT3 direction, int) {
    self->SetDirection(direction.x, direction.y, direction.z);
}
static inline bool IsObjectType(IObject* self, unsigned type) {
    return self->IsObjectType(type) != 0;
}
// The distance is in and out: the hit distance from the segment start.
static inline bool IntersectSegment(IObject* self, D3D_Engine::POINT3 segment[2], float& distance) {
    return self->IntersectSegment(segment, &distance) != 0;
}
static inline bool IntersectRect(IObject* self, D3D_Engine::Plane planes[4]) {
    return self->IntersectRect(planes) != 0;
}
static inline bool IntersectSegmentOBB(IObject* self, D3D_Engine::POINT3 segment[2], D3D_Engine::_POINT3* hit) {
    return self->IntersectSegmentOBB(segment, hit) != 0;
}
static inline bool IsLocalObject(IObject* self) {
    return self->IsLocalObject() != 0;
}
static inline bool GetCurrentTM(IObject* self, D3DXMATRIX* out, bool mounts) {
    return self->GetCurrentTM(out, mounts) != 0;
}
static inline CRoleAnimateInfo* GetCurrentAnimate(IObject* self, bool mounts) {
    return self->GetCurrentRoleAnimate(mounts);
}

// ---- CGameObject ------------------------------------------------------------------------------

// No check of the object's real type, as the entry promises.
static inline CGameObject* ConvertFromIObject(IObject* object) {
    return static_cast<CGameObject*>(object);
}
static inline bool Initialize(CGameObject* self) {
    return self->Initialize() != 0;
}
static inline void SetLightAmbient(CGameObject* self, CGameObject::LightBackup backup) {
    self->SetLightAmbient(&backup);
}
static inline bool PlayAction(CGameObject* self, int action, float p1, float p2, bool b1, bool b2, int& value) {
    return self->PlayAction(action, p1, p2, b1, b2, &value);
}
static inline bool IntersectSegment(CGameObject* self, D3D_Engine::POINT3 segment[2], float& distance) {
    return self->IntersectSegment(segment, &distance) != 0;
}
static inline bool IntersectSegmentOBB(CGameObject* self, D3D_Engine::POINT3 segment[2], D3D_Engine::_POINT3* hit) {
    return self->IntersectSegmentOBB(segment, hit) != 0;
}
static inline void SetEnterEndEffects(CGameObject* self, int effect1, int effect2, int effect3, bool trigger,
                                      Int64 target, const D3D_Engine::_POINT3* targetPos) {
    self->SetEnterEndEffects(effect1, effect2, effect3, trigger, target, targetPos);
}
// A missing targets record counts as an empty one.
static inline int PlayEffect(CGameObject* self, int metaEffectId, const CGameObject::EffectTargets* targets, float p1,
                             float p2, float p3, int flags) {
    return self->PlayEffect(metaEffectId, targets, p1, p2, p3, flags);
}
static inline void SetEffectEndEffectID(CGameObject* self, int effectId) {
    self->SetEffectEndEffectID(effectId, false);
}
static inline void SetDirection(CGameObject* self, D3D_Engine::_POINT3 direction, int) {
    self->SetDirection(direction.x, direction.y, direction.z);
}
static inline void SetPosition(CGameObject* self, D3D_Engine::_POINT3 position) {
    self->SetPosition(position.x, position.y, position.z);
}
static inline D3D_Engine::_FRGB GetEmissiveColor(CGameObject* self) {
    return self->GetEmissiveColor();
}

// ---- CIntersectBoxs, CObjectManager -------------------------------------------------------------

static inline bool Initialize(CIntersectBoxs* self, CGameObject* owner) {
    return self->Initialize(owner) != 0;
}
// The hit point and direction are filled in place on a hit; the box number is in and out.
static inline bool IntersectRay(CIntersectBoxs* self, D3D_Engine::_POINT3 segment[2], D3D_Engine::_POINT3* hit,
                                D3D_Engine::_POINT3* direction, int& boxId) {
    return self->IntersectRay(segment, hit, direction, boxId);
}
static inline CObjectManager* GetObjectManager() {
    return CObjectManager::GetObjectManager(1);
}
static inline bool Initialize(CObjectManager* self) {
    return self->Initialize() != 0;
}
// The second id is not used.
static inline CGameObject* CreateGameObject(CObjectManager* self, Int64 id, Int64) {
    return self->CreateGameObject(id);
}
