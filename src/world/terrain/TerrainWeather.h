#pragma once
// The terrain's weather: its region manager (with the weather manager), the ground rain, the
// falling rain and the snow emitters, set up from the TERRAIN table when the terrain loads and
// driven by the terrain every frame. A member of CTerrain, kept in its own file so that the
// terrain's streaming and drawing stay apart from the weather.
//
// Threads: Init on the scene loading thread (with the terrain's Init), the rest on the main thread.
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherRain.h"

#include <string>

namespace D3D_Engine {

class CTerrain;
class CTerrainTextureManager;
class PEmitter;
class Texture;
struct TerrainConfig;

// The ground and grass shader constants that follow the weather's applied environment. Without a
// current environment they hold the neutral values: scales and contrasts 1, no cloud shadow, no
// wind.
struct TGroundWeatherConstants {
    float prtScale[4] = {1.0f, 1.0f, 1.0f, 2.0f};     // ambient scale, sun scale, 1 / grass range, 2
    float prtContrast[4] = {1.0f, 1.0f, 0.0f, 0.0f};  // a, s, 0.5 - 0.5a, 0.5 - 0.5s
    float cloudShadow[4] = {0.0f, 0.0f, 0.0f, 1.0f};  // k (1 - r), k (1 - g), k (1 - b), 1
    float cloudScroll[2] = {0.0f, 0.0f};              // the cloud layer's drift offset
};

// Where the snow emitters stand: emitter k of the four around the viewer turned about z by 90 k
// degrees (k = -1 for the centre one, not turned), tilted 15 degrees about x, at the camera. The
// emitter file's own offset then places its snow on that side of the viewer.
D3DXMATRIX SnowEmitterTransform(int k, const _POINT3& camera);

class CTerrainWeather {
public:
    CTerrainWeather() = default;
    ~CTerrainWeather() { Release(); }
    CTerrainWeather(const CTerrainWeather&) = delete;
    CTerrainWeather& operator=(const CTerrainWeather&) = delete;

    // The region manager from the table's region and weather keys, the ground rain when
    // "TerrainRain" is on, the falling rain when "WeatherRain" is on and the snow emitters when
    // their files are named. A region layout the manager refuses is reported in `error`; the
    // terrain still loads.
    void Init(const TerrainConfig& cfg, const std::wstring& baseDir, CTerrain* terrain, std::string& error);
    void Release();
    // Hands the table's water files, tiling size and animation speed to the region manager's
    // water, as Init does: a change at run time shows at once.
    void SetWaterTexture(const TerrainConfig& cfg);

    CTerrainRegionManager& Regions() { return m_Regions; }
    CTerrainRain& GroundRain() { return m_TerrainRain; }
    CWeatherRain& FallingRain() { return m_WeatherRain; }
    int GetSnowEmitterCount() const;

    // The viewer moved (the region may switch the weather).
    void SetPosition(float x, float y, float z) { m_Regions.SetPosition(x, y, z); }
    // Per frame: the weather's clocks and ripples, both rains, and the rains' strengths from the
    // applied environment (white with alpha int(strength x 255)). The snow emitters move in
    // UpdateSnow.
    void Update(float dt);
    // The ground rain over the ground just drawn, at the environment's ground-rain strength.
    int RenderGroundRain();
    // The snow on the ground: false without snow, without a current environment or at a ground
    // snow strength of 0. Otherwise `c243` = (strength, 1 / falloff, 0, threshold), or (strength,
    // 0, 1, threshold) for a falloff of 0 (a hard edge): the ground shaders whiten faces whose
    // normal's z reaches the threshold, fully once it is above it by the falloff.
    bool SnowConstants(float c243[4]);
    // Seconds of the weather clock (0 without a weather): the snow's scroll time.
    float WeatherSeconds();
    // The far end of the current environment's fog (0 without a current environment): the
    // distance the terrain's light maps and placed objects are kept within.
    float FogEndDistance();
    bool IsSnowOn() const { return m_bSnow; }
    // One PRT value of the applied environment: flags bit 0 ambient scale, else bit 1 sun scale,
    // else bit 2 ambient contrast, else bit 3 sun contrast; index 0 terrain, 1 grass. -1 without a
    // weather, for another index or when no bit matches.
    float GetPRTRenderParam(DWORD which, int index);
    // The constants of the ground (index PRT_PARAM_TERRAIN) or grass (PRT_PARAM_GRASS) pass;
    // `grassRange` fills the third scale (1 when not positive).
    TGroundWeatherConstants GroundConstants(int index, int grassRange);
    // The water values the ground's cover by the water follows, as the water's own pixel
    // constant holds them: (1 / depth (1 for depth 0), water height, opacity). False without a
    // weather manager.
    bool WaterCover(float out[3]);
    // The grass sway: (k wx, k wy, q, frac(t / 3)) with the wind direction (wx, wy), the grass
    // strength k and speed q of the environment and the weather's seconds counter t. Without a
    // current environment no wind, and `fallbackSeconds` gives the phase.
    void GrassWind(float out[4], float fallbackSeconds);
    void OnLost();
    void OnReset();

    // The frame's weather before the scene: the region manager's sky, clouds and flares for the
    // show flags, then the radiosity of the current environment over the whole world. With
    // `skyBehindGround` the sky's layers are drawn by RenderSkyBehindGround after the opaque
    // ground instead (CTerrainRegionManager::Render_PreProcessBehindGround).
    int RenderBefore(DWORD dwShow, const _POINT3* camera, float worldExtent, bool skyBehindGround = false);
    int RenderSkyBehindGround() { return m_Regions.RenderSkyBehind(); }
    // After the opaque scene: the water (flares held back), then the flares and the falling rain;
    // `between` runs between the two (the transparent objects). The radiosity is switched off.
    // The terrain draws the snow emitters after it (RenderSnow) while snow is on.
    template <typename Between>
    int RenderAfter(DWORD dwShow, CTerrain* terrain, Between between) {
        int ok = 1;
        if (dwShow & SHOW_WEATHER)
            ok = m_Regions.Render_PostProcess(dwShow & ~static_cast<DWORD>(TER_FLARE), terrain);
        between();
        if (dwShow & SHOW_WEATHER) {
            ok &= m_Regions.Render_PostProcess(dwShow & ~static_cast<DWORD>(TER_WATER), terrain);
            if (m_WeatherRain.IsCreated())
                m_WeatherRain.Render();
        }
        RadiosityOff();
        return ok;
    }
    Texture* GetRadiosityTexture() const { return m_pRadiosityTex; }
    Texture* GetCloudShadowTexture() const { return m_pCloudShadowTex; }

    // Snow (TerrainWeatherSwitches.cpp): the five emitters made from the table's around and centre
    // files (with the map's folder current) or released; the snow material taken from the texture
    // table (its diffuse texture kept) or given back.
    void CreateSnowEmitters(const TerrainConfig& cfg, const std::wstring& baseDir);
    void ReleaseSnowEmitters();
    void TakeSnowMaterial(CTerrainTextureManager& table, int id);
    void GiveBackSnowMaterial(CTerrainTextureManager& table);
    int GetSnowMaterial() const { return m_iSnowMaterial; }
    Texture* GetSnowTexture() const { return m_pSnowTexture; }
    // Per frame: the emitters stand where SnowEmitterTransform puts them and shoot while the
    // weather snows.
    void UpdateSnow(float dt, const _POINT3& camera);
    void RenderSnow();

private:
    void RadiosityOff();

    CTerrainRegionManager m_Regions;
    CTerrainRain m_TerrainRain;
    CWeatherRain m_WeatherRain;
    PEmitter* m_pSnowAround[4] = {nullptr, nullptr, nullptr, nullptr};
    PEmitter* m_pSnowCenter = nullptr;
    bool m_bSnow = false;
    Texture* m_pRadiosityTex = nullptr;
    Texture* m_pCloudShadowTex = nullptr;
    int m_iSnowMaterial = -1;
    Texture* m_pSnowTexture = nullptr;
};

}  // namespace D3D_Engine
