// The weather's layers on the ground: the snow material and its constants, and the cloud shadow
// picture (the weather's) that the ground shaders sample.
#include <cmath>

#include "engine/image/Texture.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"
#include "world/weather/WeatherDevice.h"

namespace D3D_Engine {

namespace {

// Rounding down keeps the result from going negative: -0.25 gives 0.75.
float Frac(float v) {
    return v - std::floor(v);
}

}  // namespace

// Keeps the held texture reference in step with the config, then fills in the constants. Any early
// return leaves snow.on unset by this function, so callers have to test it before using the rest.
TGroundSnow PrepareGroundSnow(TerrainRenderData& r, CTerrain& terrain) {
    TGroundSnow snow;
    const TerrainConfig& cfg = terrain.GetConfig();
    CTerrainTextureManager& table = *terrain.GetTextureManager();
    const int wanted = cfg.snow != 0 ? cfg.snowMatID : -1;
    if (r.snowEntry != wanted) {
        // The new reference first: an entry taken again keeps its textures.
        TTerrainTexturePair* pair = wanted >= 0 ? table.AddRef(wanted) : nullptr;
        if (r.snowEntry >= 0 && r.snow)
            table.ReleaseRef(r.snowEntry);
        r.snow = pair;
        // If AddRef gives nothing, the entry goes back to -1 and the next call tries again.
        r.snowEntry = pair ? wanted : -1;
    }
    const TTexInfo* info = r.snowEntry >= 0 ? table.GetInfo(r.snowEntry) : nullptr;
    if (!r.snow || !info || !terrain.GetWeather().SnowConstants(snow.c243))
        return snow;
    const float t = terrain.GetTimeCounter();
    snow.texture = WeatherTextureFrame(r.snow->diffuse, t * info->f);
    if (!snow.texture)
        return snow;
    snow.on = true;
    snow.c28[0] = info->a;
    snow.c28[1] = info->d;
    snow.c28[2] = info->i;
    snow.c28[3] = info->s;
    const float warp = static_cast<float>(cfg.texWarp);
    // A warp of 4 with a w of 2 gives 2; without a positive w the warp is used as it is.
    snow.k = info->w > 0.0f ? warp / info->w : warp;
    const float seconds = terrain.GetWeather().WeatherSeconds();
    snow.scroll[0] = info->u * seconds;
    snow.scroll[1] = info->v * seconds;
    return snow;
}

void SnowBlockConstant(const TGroundSnow& snow, int bx, int by, float out[4]) {
    out[0] = snow.k;
    out[1] = 0.0f;
    // Whole repeats are dropped before the scroll is added, which keeps the offset small for far
    // blocks: k = 0.5 and bx = 3 give 0.5 instead of 1.5.
    out[2] = Frac(snow.k * static_cast<float>(bx)) + snow.scroll[0];
    out[3] = Frac(snow.k * static_cast<float>(by)) + snow.scroll[1];
}

IDirect3DTexture9* GroundCloudShadow(const CTerrain& terrain) {
    return WeatherTextureFrame(terrain.GetWeather().GetCloudShadowTexture(), 0.0f);
}

void ReleaseGroundWeather(TerrainRenderData& r, CTerrainTextureManager& table) {
    if (r.snowEntry >= 0 && r.snow)
        table.ReleaseRef(r.snowEntry);
    // Clearing both fields makes a second call harmless and lets PrepareGroundSnow take a new
    // reference later.
    r.snow = nullptr;
    r.snowEntry = -1;
}

}  // namespace D3D_Engine
