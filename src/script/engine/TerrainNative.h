#pragma once
// Shims of the terrain entries (module D3D_Engine): each is named as its Lua entry and takes the
// terrain first. They fill in the arguments the script form never supplies (pick records and
// result lists), refuse nil objects that the terrain would read, and turn the terrain's integer
// answers into the booleans scripts see.
#include "script/engine/ShapesNative.h"
#include "script/engine/TerrainRenderInfoScript.h"
#include "world/paths/PathFinding2.h"
#include "world/terrain/Terrain.h"

#include <cstdint>

#include <vector>

// (the texture shims read the colour type of the effect header without including it)
#include "engine/frame/PostProcess.h"
#include "script/engine/TextureSurfaceNative.h"

// Handle types that native code hands to scripts: the userdata holds the pointer, and the entry
// passes the held pointer on.
using D3D_Engine::LPBOUNDINGBOX;

namespace D3D_Engine {
// The bake's block list reaches scripts as "std::vector<D3D_Engine::POINT2_INT>", the name the
// game's scripts know it by.
typedef _POINT2_INT POINT2_INT;
}  // namespace D3D_Engine

#define TERRAIN_TYPE "D3D_Engine::CTerrain"

static inline float ScriptTerrainGetHeight(D3D_Engine::CTerrain* self, float x, float y) {
    return self->GetHeight(x, y, nullptr, nullptr, 0);
}

static inline D3D_Engine::_POINT3 ScriptTerrainGetNormal(D3D_Engine::CTerrain* self, float x, float y) {
    return self->GetNormal(x, y, nullptr, 0);
}

// The layer is compared as an unsigned index: a negative layer is past every layer count.
static inline int ScriptTerrainGetBlockTexID(D3D_Engine::CTerrain* self, float x, float y, int layer) {
    return self->GetBlockTexID(x, y, static_cast<unsigned>(layer));
}

static inline bool ScriptTerrainReduceObjectTable(D3D_Engine::CTerrain* self, unsigned int mask = 7) {
    return self->ReduceObjectTable(static_cast<int>(mask)) != 0;
}

static inline int ScriptTerrainGetMaxLevel(D3D_Engine::CTerrain*, int size) {
    return D3D_Engine::GetMaxLevel(size);
}

static inline int ScriptTerrainGetVertexNum(D3D_Engine::CTerrain*, int size, int level) {
    return D3D_Engine::GetVertexNum(size, level);
}

static inline int ScriptTerrainGetTriangleNum(D3D_Engine::CTerrain*, int size, int level) {
    return D3D_Engine::GetTriangleNum(size, level);
}

static inline int ScriptTerrainGetLODLevel(D3D_Engine::CTerrain*, int distance) {
    return D3D_Engine::GetLODLevel(distance);
}

// The third number is accepted for callers that pass it and has no use.
static inline bool ScriptTerrainSetRange(D3D_Engine::CTerrain* self, int range, int level, int) {
    return self->SetRange(range, level) != 0;
}

static inline bool ScriptTerrainSetSceneRange(D3D_Engine::CTerrain* self, int range, int cell) {
    if (!self->IsInit())
        return false;
    self->SetSceneRange(range, static_cast<unsigned>(cell));
    return true;
}

static inline bool ScriptTerrainSetGrassRange(D3D_Engine::CTerrain* self, int range) {
    return self->SetGrassRange(range) != 0;
}

static inline bool ScriptTerrainSetPosition(D3D_Engine::CTerrain* self, float x, float y, float z, int n,
                                            D3D_Engine::TerrainUpdateInfo* info, bool force) {
    return self->SetPosition(x, y, z, n, info, force);
}

// A ray is its origin and a point it passes through (its end when the flags make it a segment).
static inline bool ScriptTerrainPick(D3D_Engine::CTerrain* self, lua_State* L, D3D_Engine::_POINT3* origin,
                                     D3D_Engine::_POINT3* through, unsigned int flags,
                                     D3D_Engine::TerrainPickResult* result,
                                     std::vector<D3D_Engine::ObjectPickResult>* objects, unsigned int param) {
    ShapeScriptRequire(L, origin, 2, "Pick", "D3D_Engine::_POINT3");
    ShapeScriptRequire(L, through, 3, "Pick", "D3D_Engine::_POINT3");
    const D3D_Engine::_POINT3 ray[2] = {*origin, *through};
    return self->Pick(ray, flags, result, objects, static_cast<int>(param));
}

static inline bool ScriptTerrainPick(D3D_Engine::CTerrain* self, lua_State* L, D3D_Engine::_POINT3* origin,
                                     D3D_Engine::_POINT3* through) {
    return ScriptTerrainPick(self, L, origin, through, 129, nullptr, nullptr, 0);
}

// The ground triangles a triangle (three corners) cuts.
static inline bool ScriptTerrainTrianglePick(D3D_Engine::CTerrain* self, lua_State* L, D3D_Engine::_POINT3* a,
                                             D3D_Engine::_POINT3* b, D3D_Engine::_POINT3* c, unsigned int flags,
                                             std::vector<D3D_Engine::TrianglePickResult>* results) {
    ShapeScriptRequire(L, a, 2, "TrianglePick", "D3D_Engine::_POINT3");
    ShapeScriptRequire(L, b, 3, "TrianglePick", "D3D_Engine::_POINT3");
    ShapeScriptRequire(L, c, 4, "TrianglePick", "D3D_Engine::_POINT3");
    const D3D_Engine::_POINT3 tri[3] = {*a, *b, *c};
    return self->TrianglePick(tri, flags, results);
}

static inline bool ScriptTerrainTrianglePick(D3D_Engine::CTerrain* self, lua_State* L, D3D_Engine::_POINT3* a,
                                             D3D_Engine::_POINT3* b, D3D_Engine::_POINT3* c) {
    return ScriptTerrainTrianglePick(self, L, a, b, c, 21, nullptr);
}

static inline bool ScriptTerrainAABBPick(D3D_Engine::CTerrain* self, lua_State* L, LPBOUNDINGBOX* box,
                                         unsigned int flags, std::vector<D3D_Engine::TrianglePickResult>* results) {
    ShapeScriptRequire(L, box, 2, "AABBPick", "LPBOUNDINGBOX");
    if (*box == nullptr)
        scripterrors::RaiseFormatted(L, "AABBPick: the box handle holds no box");
    return self->AABBPick(*box, flags, results);
}

static inline bool ScriptTerrainAABBPick(D3D_Engine::CTerrain* self, lua_State* L, LPBOUNDINGBOX* box) {
    return ScriptTerrainAABBPick(self, L, box, 21, nullptr);
}

// Places an object of the model (file, item) with that box and world matrix; the identifier
// 4294967295 takes the next free one. Handles that hold nothing are refused: the object tables
// would keep a model without a name or a box.
static inline int ScriptTerrainAddObject(D3D_Engine::CTerrain* self, lua_State* L, Wstring* file, LPSTR* item,
                                         LPBOUNDINGBOX* box, D3DXMATRIX* world, int group, unsigned int id) {
    ShapeScriptRequire(L, file, 2, "AddObject", "Wstring");
    ShapeScriptRequire(L, item, 3, "AddObject", "LPSTR");
    ShapeScriptRequire(L, box, 4, "AddObject", "LPBOUNDINGBOX");
    ShapeScriptRequire(L, world, 5, "AddObject", "D3DXMATRIX");
    if (file->m_pString == nullptr || *item == nullptr || *box == nullptr)
        scripterrors::RaiseFormatted(L, "AddObject: a name or box handle holds nothing");
    D3D_Engine::TObjectAABB bounds;
    bounds.vMin = (*box)->vMin;
    bounds.vMax = (*box)->vMax;
    return self->AddObject(file->m_pString, *item, &bounds, world, group, static_cast<int>(id));
}

static inline bool ScriptTerrainSetGrass(D3D_Engine::CTerrain* self, unsigned int mode, D3D_Engine::_POINT2 centre,
                                         int radius, float a, float b, int c, D3D_Engine::_POINT2 d,
                                         std::vector<int>* types, float e) {
    return self->SetGrass(mode, centre, radius, a, b, c, d, types, e);
}

static inline bool ScriptTerrainSaveObject(D3D_Engine::CTerrain* self) {
    return self->SaveObject() != 0;
}

static inline bool ScriptTerrainSetCollisionMapRadius(D3D_Engine::CTerrain* self, float r) {
    return self->SetCollisionMapRadius(r) != 0;
}

static inline bool ScriptTerrainSetWaterTexSize(D3D_Engine::CTerrain* self, float v) {
    return self->SetWaterTexSize(v) != 0;
}
static inline bool ScriptTerrainSetWaterTexSpeed(D3D_Engine::CTerrain* self, int v) {
    return self->SetWaterTexSpeed(v) != 0;
}
static inline bool ScriptTerrainSetWaterMaskType(D3D_Engine::CTerrain* self, int v) {
    return self->SetWaterMaskType(v) != 0;
}
static inline bool ScriptTerrainSetCloudShadowSize(D3D_Engine::CTerrain* self, int v) {
    return self->SetCloudShadowSize(v) != 0;
}
static inline bool ScriptTerrainSetTexWarp(D3D_Engine::CTerrain* self, int v) {
    return self->SetTexWarp(v) != 0;
}

static inline unsigned int ScriptTerrainGetLightingSource(D3D_Engine::CTerrain* self) {
    return static_cast<unsigned int>(self->GetLightingSource());
}

// Shadow and physics blocks: a use taken or given back, answered as the booleans scripts see.
static inline bool ScriptTerrainPutShadowBlockTex(D3D_Engine::CTerrain* self, float x, float y) {
    return self->PutShadowBlockTex(x, y) != 0;
}

// Flags 0 asks for nothing; a nil block has no slot to refresh.
static inline void ScriptTerrainUpdateShadowBlockTex(D3D_Engine::CTerrain* self, int index,
                                                     D3D_Engine::CTerrainBlock* block, unsigned int flags) {
    if (block == nullptr || flags == 0)
        return;
    self->UpdateShadowBlockTex(index, block, static_cast<int>(flags));
}

// The terrain answers the physics data as an integer handle; scripts hold it as a light userdata,
// nil when there is none.
static inline void* ScriptTerrainGetPhysicsBlock(D3D_Engine::CTerrain* self, float x, float y) {
    const int block = self->GetPhysicsBlock(x, y);
    return block != 0 ? reinterpret_cast<void*>(static_cast<intptr_t>(block)) : nullptr;
}

static inline bool ScriptTerrainPutPhysicsBlock(D3D_Engine::CTerrain* self, float x, float y) {
    return self->PutPhysicsBlock(x, y) != 0;
}

static inline bool ScriptTerrainRefreshPhysicsBlock(D3D_Engine::CTerrain* self, bool force) {
    return self->RefreshPhysicsBlock(force ? 1 : 0) != 0;
}

static inline bool ScriptTerrainPRTRender(D3D_Engine::CTerrain* self, unsigned int passes) {
    return self->PRTRender(passes) != 0;
}

static inline bool ScriptTerrainRenderPreProcess(D3D_Engine::CTerrain* self, unsigned int objectFlags,
                                                 unsigned int passes, D3D_Engine::_POINT3* eye) {
    return self->Render_PreProcess(objectFlags, passes, eye) != 0;
}

static inline bool ScriptTerrainRenderPostProcess(D3D_Engine::CTerrain* self, unsigned int objectFlags,
                                                  unsigned int passes) {
    return self->Render_PostProcess(objectFlags, passes) != 0;
}

// The height brush: value raises (mode 0); power, strength and band shape the brush, stroke is
// the stroke counter. Smoothing (mode 4) takes its kernel radius from band, -1 for none.
static inline bool ScriptTerrainSetHeight(D3D_Engine::CTerrain* self, unsigned int mode, float value,
                                          D3D_Engine::_POINT2 centre, int radius, float power, float strength,
                                          float band, unsigned int stroke, D3D_Engine::_POINT2* slope,
                                          D3D_Engine::_POINT4* heights) {
    const float amount = mode == D3D_Engine::TERRAIN_SMOOTH_MODE ? band : value;
    return self->SetHeight(static_cast<int>(mode), static_cast<int>(stroke), centre, radius, static_cast<int>(power),
                           static_cast<int>(strength), amount, band, slope, heights) != 0;
}

static inline bool ScriptTerrainSetTexLayer(D3D_Engine::CTerrain* self, unsigned int kind, unsigned int layer,
                                            D3D_Engine::_POINT2 centre, int radius, float power, float strength,
                                            D3D_Engine::_POINT2* slope, D3D_Engine::_POINT4* heights) {
    return self->SetTexLayer(kind, static_cast<int>(layer), centre, radius, power, strength, slope, heights) != 0;
}

static inline bool ScriptTerrainRemoveTexLayer(D3D_Engine::CTerrain* self, float x, float y, unsigned int layer) {
    return self->RemoveTexLayer(x, y, static_cast<int>(layer)) != 0;
}

// The block list is copied for the call: the script's list stays as it was.
static inline int ScriptTerrainPRTBuilder(D3D_Engine::CTerrain* self, lua_State* L,
                                          std::vector<D3D_Engine::POINT2_INT>* blocks, int size, int a, int b,
                                          D3D_Engine::_POINT3 sun, float c, float d, int e, float f,
                                          float shadowDistance, float g, float falloff) {
    ShapeScriptRequire(L, blocks, 2, "PRTBuilder", "std::vector<D3D_Engine::POINT2_INT>");
    return self->PRTBuilder(*blocks, size, a, b, sun, c, d, e, f, shadowDistance, g, falloff);
}

static inline bool ScriptTerrainSetCollisionTexture(D3D_Engine::CTerrain* self, D3D_Engine::CPathFinding2* map,
                                                    unsigned int size) {
    return self->SetCollisionTexture(map, size) != 0;
}

static inline bool ScriptTerrainUpdateCollisionTexture(D3D_Engine::CTerrain* self, float x, float y, bool force) {
    return self->UpdateCollisionTexture(x, y, force) != 0;
}

static inline bool ScriptTerrainRenderCollisionTexture(D3D_Engine::CTerrain* self) {
    return self->RenderCollisionTexture() != 0;
}

// The handle types scripts hold and pass on under their own names.
using D3D_Engine::CPathFinding2;
using D3D_Engine::CTerrainBlock;
using D3D_Engine::CTerrainRain;
using D3D_Engine::CTerrainRegionManager;
using D3D_Engine::CTerrainTextureManager;
using D3D_Engine::CWeatherRain;
using D3D_Engine::ObjectPickResult;
using D3D_Engine::TerrainGrassInfo;
using D3D_Engine::TerrainMaterialData;
using D3D_Engine::TerrainPickResult;
using D3D_Engine::TerrainUpdateInfo;
using D3D_Engine::TrianglePickResult;

// The constants of the class CTerrain.
using D3D_Engine::LIGHTING_PHONG;
using D3D_Engine::LIGHTING_PRT;
using D3D_Engine::PRT_AMBIENT_CONTRAST;
using D3D_Engine::PRT_AMBIENT_SCALE;
using D3D_Engine::PRT_SUN_CONTRAST;
using D3D_Engine::PRT_SUN_SCALE;
