#pragma once
// Shims of the terrain entries for rain, snow, screen-point picks, the block highlight and the
// render records (module D3D_Engine): each is named as its Lua entry and takes the terrain first. The switches answer the
// booleans scripts see; the render-record entry refuses a nil list with a script error.
#include "engine/draw/Renderable.h"
#include "scene/shape/Shape.h"
#include "script/engine/ShapesNative.h"
#include "world/terrain/Terrain.h"

#include <vector>

static inline bool ScriptTerrainSetTerrainRainEnable(D3D_Engine::CTerrain* self, bool enable) {
    return self->SetTerrainRainEnable(enable) != 0;
}
static inline bool ScriptTerrainSetTerrainRainBumpTexSize(D3D_Engine::CTerrain* self, float size) {
    return self->SetTerrainRainBumpTexSize(size) != 0;
}
static inline bool ScriptTerrainSetTerrainRainBumpWaterTexSize(D3D_Engine::CTerrain* self, float size) {
    return self->SetTerrainRainBumpWaterTexSize(size) != 0;
}
static inline bool ScriptTerrainSetTerrainRainDistance(D3D_Engine::CTerrain* self, float distance) {
    return self->SetTerrainRainDistance(distance) != 0;
}
static inline bool ScriptTerrainSetWeatherRainEnable(D3D_Engine::CTerrain* self, bool enable) {
    return self->SetWeatherRainEnable(enable) != 0;
}
static inline bool ScriptTerrainSetWeatherRainTexSize(D3D_Engine::CTerrain* self, float size) {
    return self->SetWeatherRainTexSize(size) != 0;
}
static inline bool ScriptTerrainSetWeatherRainHeight(D3D_Engine::CTerrain* self, float height) {
    return self->SetWeatherRainHeight(height) != 0;
}
static inline bool ScriptTerrainSetWeatherRainRadius(D3D_Engine::CTerrain* self, float radius) {
    return self->SetWeatherRainRadius(radius) != 0;
}
static inline bool ScriptTerrainSetSnowEnable(D3D_Engine::CTerrain* self, bool enable) {
    return self->SetSnowEnable(enable) != 0;
}
static inline bool ScriptTerrainSetSnowMatID(D3D_Engine::CTerrain* self, int id) {
    return self->SetSnowMatID(id) != 0;
}

// Draws the visible block under (x, y) tinted with the colour (0xAARRGGBB, a number).
static inline bool ScriptTerrainHighLightBlock(D3D_Engine::CTerrain* self, float x, float y, unsigned int colour) {
    return self->HighLightBlock(x, y, colour) != 0;
}

// A pick along the ray through a screen point (pixels) of the current camera.
static inline bool ScriptTerrainPickScreen(D3D_Engine::CTerrain* self, int sx, int sy, unsigned int flags,
                                           D3D_Engine::TerrainPickResult* result,
                                           std::vector<D3D_Engine::ObjectPickResult>* objects, unsigned int param) {
    return self->Pick(static_cast<float>(sx), static_cast<float>(sy), flags, result, objects, static_cast<int>(param));
}

static inline bool ScriptTerrainPickScreen(D3D_Engine::CTerrain* self, int sx, int sy) {
    return ScriptTerrainPickScreen(self, sx, sy, 129, nullptr, nullptr, 0);
}

// The box is copied for the call: the script's box stays as it was.
static inline bool ScriptTerrainGetRenderData(D3D_Engine::CTerrain* self, lua_State* L, D3D_Engine::ShapeAABB box,
                                              std::vector<D3D_Engine::TRenderData>* list) {
    ShapeScriptRequire(L, list, 3, "GetRenderData", "std::vector<D3D_Engine::TRenderData>");
    const D3D_Engine::ShapeAABB copy = box;
    return self->GetRenderData(copy, list);
}
