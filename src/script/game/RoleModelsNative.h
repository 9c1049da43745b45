#pragma once
// The native side of the role entries (RoleModels.pkg): the animation sets, the mask request, the
// role models and the renderable objects, with the helpers of entries whose script arguments
// differ from the native ones.
#include "engine/EngineMath.h"
#include "engine/frame/PostProcess.h"
#include "foundation/NumberConversions.h"
#include "resources/RenderableObj.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/anim/BoneGroup.h"
#include "script/ToluaSupport.h"

#include <string>

namespace D3D_Engine {
// A set's bone group reaches scripts class-less, in a box of its own that the script owns (null
// while the set has none): no entry of the scripts takes it.
typedef CBoneGroup* LPBONEGROUP;
}  // namespace D3D_Engine

typedef CRenderableObj::ModelInfo ModelInfo;
typedef CRenderableObj::ModelInfoList ModelInfoList;

// The record id, then the effect id and change-direction type (as passed when nothing is found).
static inline int ScriptPlayAction(CRoleAnimateInfo* self, int actionId, int weaponType, int mountsType, float start,
                                   float speed, bool blend, bool restart, int& effectId, int& directionType) {
    return self->PlayAction(actionId, weaponType, mountsType, start, speed, blend, restart, &effectId, &directionType);
}

// The frame as an integer; 0 while not complete.
static inline int ScriptGetCurrentBoneFrame(CRoleAnimateInfo* self, int bone) {
    return NumberConversions::SaturateToInt32(self->GetCurrentBoneFrame(bone));
}

static inline void ScriptSetBoneFrame(CRoleAnimateInfo* self, float frame) {
    self->SetBoneFrame(NumberConversions::SaturateToInt32(frame));
}

// The matrix of the bone at a frame of the skeleton's first animation, by index or by name;
// the output is written only when the bone is found.
template <class Bone>
static inline bool ScriptGetBoneMatrixOf(CRoleAnimateInfo* self, Bone bone, int frame, D3DXMATRIX* out) {
    D3DXMATRIX m;
    if (!out || !self->GetBoneMatrixAtFrame(bone, static_cast<float>(frame), &m))
        return false;
    *out = m;
    return true;
}

static inline bool ScriptGetBoneMatrix(CRoleAnimateInfo* self, const char* bone, int frame, D3DXMATRIX* out) {
    return ScriptGetBoneMatrixOf(self, bone, frame, out);
}

// The index forms are tried first and take the bone (or mesh) as the script's second argument: a Lua
// string there passed their number check because it reads as a number, and it is still a name.
static inline const char* ScriptBoneNameGivenAsIndex(lua_State* L) {
    return lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
}

static inline bool ScriptGetBoneMatrixByIndex(CRoleAnimateInfo* self, lua_State* L, int bone, int frame,
                                              D3DXMATRIX* out) {
    if (const char* name = ScriptBoneNameGivenAsIndex(L))
        return ScriptGetBoneMatrix(self, name, frame, out);
    return ScriptGetBoneMatrixOf(self, bone, frame, out);
}

// The bone's matrix in the current pose, already turned by the set's own rotation; identity and
// false when the set is not complete or lacks the bone.
static inline bool ScriptGetCurrentBoneMatrix(CRoleAnimateInfo* self, const char* bone, D3DXMATRIX* out) {
    return out && self->GetCurrentBoneMatrix(bone, out) != 0;
}

static inline bool ScriptGetCurrentBoneMatrixByIndex(CRoleAnimateInfo* self, lua_State* L, int bone, D3DXMATRIX* out) {
    if (const char* name = ScriptBoneNameGivenAsIndex(L))
        return ScriptGetCurrentBoneMatrix(self, name, out);
    return out && self->GetCurrentBoneMatrix(bone, out) != 0;
}

// Only the translation is written, and only when the bone is found.
static inline bool ScriptGetCurrentBonePos(CRoleAnimateInfo* self, const char* bone, D3D_Engine::_POINT3* out) {
    return out && self->GetCurrentBonePos(bone, out) != 0;
}

static inline bool ScriptGetCurrentBonePosByIndex(CRoleAnimateInfo* self, lua_State* L, int bone,
                                                  D3D_Engine::_POINT3* out) {
    if (const char* name = ScriptBoneNameGivenAsIndex(L))
        return ScriptGetCurrentBonePos(self, name, out);
    return out && self->GetCurrentBonePos(bone, out) != 0;
}

// The object's own matrices, not copies: a script that writes into one changes the object. The
// value is a part of the object that holds the matrix (a rotation is the top-most parent's) and
// goes dead with it, so a value kept past that object is a script error, not freed memory.
static inline D3DXMATRIX* ScriptRotateMatrix(CRenderableObj* self, lua_State* L) {
    const CRenderableObj* root = self;
    while (root->GetParent())
        root = root->GetParent();
    D3DXMATRIX* matrix = const_cast<D3DXMATRIX*>(&self->GetRotateMatrix());
    client_tolua_note_part(L, root, matrix);
    return matrix;
}
static inline D3DXMATRIX* ScriptCurrentMatrix(CRenderableObj* self, lua_State* L) {
    D3DXMATRIX* matrix = const_cast<D3DXMATRIX*>(&self->GetCurrentMatrix());
    client_tolua_note_part(L, self, matrix);
    return matrix;
}
static inline D3DXMATRIX* ScriptAnimationMatrix(CRoleAnimateInfo* self, lua_State* L) {
    D3DXMATRIX* matrix = const_cast<D3DXMATRIX*>(&self->GetCurrentMatrix());
    client_tolua_note_part(L, self, matrix);
    return matrix;
}

static inline bool ScriptUnBindAnimate(CRoleModelInfo* self) {
    self->UnBindAnimate();
    return true;
}

static inline void ScriptRenderModel(CRoleModelInfo* self, int flags, float alpha, bool highlight) {
    self->Render(static_cast<DWORD>(flags), alpha, highlight, false, false);
}

static inline void ScriptRenderModelShadow(CRoleModelInfo* self) {
    self->RenderShadow(false);
}

static inline D3DXMATRIX ScriptModelMatrix(CRoleModelInfo* self) {
    return self->GetCurrentMatrix();
}

// A mesh by name; nil while the model is not complete or has none of that name.
static inline D3D_Engine::CMesh* ScriptGetMesh(CRoleModelInfo* self, const std::string& name) {
    return self->GetMesh(name.c_str());
}

// A mesh by its part key; a Lua string in the key's place is still a mesh's name.
static inline D3D_Engine::CMesh* ScriptGetMeshByIndex(CRoleModelInfo* self, lua_State* L, int index) {
    if (const char* name = ScriptBoneNameGivenAsIndex(L))
        return ScriptGetMesh(self, name);
    return self->GetMesh(index);
}

static inline bool ScriptSetModels(CRenderableObj* self, int animationId, int timeControler, ModelInfoList* list,
                                   ModelMaskRequire* mask, bool keyBoneUpdate, bool syncIfLoaded) {
    ModelInfoList empty;
    return self->SetModels(animationId, timeControler, list ? *list : empty, mask, keyBoneUpdate, syncIfLoaded);
}

static inline bool ScriptClearRenderable(CRenderableObj* self) {
    self->Clear();
    return true;
}

// The script names the child's own bind bone first, then the parent's.
static inline bool ScriptAddSub(CRenderableObj* self, CRenderableObj* child, const char* bindBone,
                                const char* parentBindBone) {
    self->AddSub(child, parentBindBone, bindBone);
    return true;
}

static inline void ScriptSetPosition(CRenderableObj* self, D3D_Engine::_POINT3 position) {
    self->SetPosition(position.x, position.y, position.z);
}

static inline void ScriptRenderObject(CRenderableObj* self, bool emissive, D3D_Engine::_FRGB colour, unsigned int flags,
                                      bool highlight, bool weapons, bool storedMatrix, bool noDepthWrite) {
    self->Render(emissive, colour.r, colour.g, colour.b, flags, highlight, weapons, storedMatrix, noDepthWrite);
}

static inline void ScriptSetModelAni(CRenderableObj* self, bool mode) {
    self->SetModelAni(mode ? 1 : 0);
}

// Scripts give the ray as its two points (from, then through, as the engine's screen ray holds
// them): a single point object holds no second point for the pick to read.
static inline bool ScriptIsPicked(CRenderableObj* self, const D3D_Engine::_POINT3* from,
                                  const D3D_Engine::_POINT3* through, const D3DXMATRIX* matrix,
                                  D3D_Engine::_POINT3* hit) {
    if (!from || !through)
        return false;
    const D3D_Engine::_POINT3 ray[2] = {*from, *through};
    return self->IsPicked(ray, matrix, hit);
}
