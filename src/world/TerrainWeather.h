#pragma once
// The terrain's weather: its region manager (with the weather manager), the ground rain, the
// falling rain and the snow emitters, set up from the TERRAIN table when the terrain loads and
// driven by the terrain every frame. A member of CTerrain, kept in its own file so that the
// terrain's streaming and drawing stay apart from the weather.
//
// Threads: Init on the scene loading thread (with the terrain's Init), the rest on the main thread.
#include "world/RegionManager.h"
#include "world/WeatherRain.h"

#include <string>

namespace D3D_Engine {

class CTerrain;
class PEmitter;
struct TerrainConfig;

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

    CTerrainRegionManager& Regions() { return m_Regions; }
    CTerrainRain& GroundRain() { return m_TerrainRain; }
    CWeatherRain& FallingRain() { return m_WeatherRain; }
    int GetSnowEmitterCount() const;

    // The viewer moved (the region may switch the weather).
    void SetPosition(float x, float y, float z) { m_Regions.SetPosition(x, y, z); }
    // Per frame: the weather's clocks and ripples, both rains, and the rains' strengths from the
    // applied environment (white with alpha int(strength x 255)).
    void Update(float dt);
    // One PRT value of the applied environment: flags bit 0 ambient scale, else bit 1 sun scale,
    // else bit 2 ambient contrast, else bit 3 sun contrast; index 0 terrain, 1 grass. -1 without a
    // weather, for another index or when no bit matches.
    float GetPRTRenderParam(DWORD which, int index);
    void OnLost();
    void OnReset();

private:
    CTerrainRegionManager m_Regions;
    CTerrainRain m_TerrainRain;
    CWeatherRain m_WeatherRain;
    PEmitter* m_pSnowAround[4] = {nullptr, nullptr, nullptr, nullptr};
    PEmitter* m_pSnowCenter = nullptr;
};

}  // namespace D3D_Engine
