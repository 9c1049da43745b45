#pragma once
// D3D_Engine::CTerrainRegionManager: divides a battle map into square cells, each belonging to a
// region of the REGION table, and switches the weather when the viewer walks into a region with
// another weather. It owns the weather manager and calls its drawing around the scene.
//
// Region map file: no header, (world size / cell size)^2 little-endian unsigned 16-bit region
// numbers, row by row, x fastest; a value v selects region v mod region count.
//
// Threads: Init on the scene loading thread, everything else on the main thread; no locks.
#include "engine/draw/DeviceStateSnapshot.h"
#include "world/weather/WeatherManager.h"

#include <string>
#include <vector>

namespace D3D_Engine {

class CTerrain;

// What Init is given (the TERRAIN table's values; empty paths for the optional files).
struct TRegionInit {
    unsigned worldSize = 0;
    int cellSize = 0;
    int skySegments = 0;
    std::wstring environmentFile, skyFile, flareFile, weatherFile, regionFile, regionMapFile;
    std::wstring waterColorFile, waterBumpFile;
    float waterTexSize = 0.0f;
    unsigned waterTexSpeed = 0;
    std::wstring filterFile, gradientFile;
    std::wstring directory;
};

class CTerrainRegionManager {
public:
    CTerrainRegionManager() = default;
    ~CTerrainRegionManager() { Release(); }
    CTerrainRegionManager(const CTerrainRegionManager&) = delete;
    CTerrainRegionManager& operator=(const CTerrainRegionManager&) = delete;

    // 1 when all six required files loaded. A cell size of 0 or below, a world size of 0, a world
    // size that is not a multiple of the cell size, or more than 4096 cells a side refuse the map
    // layout: 0, nothing loaded, GetLastError says why. Otherwise the manager is usable even when a
    // table is missing (the tables fall back to their defaults); GetLastError names the tables
    // that were refused as damaged.
    int Init(const TRegionInit& init);
    void Release();
    CWeatherManager* GetWeatherManager() { return m_bLoaded ? &m_Weather : nullptr; }
    // The embedded manager whatever the state (engine services for tests, settings before Init).
    CWeatherManager& Weather() { return m_Weather; }
    // 1 when the position was accepted and changed (the weather may have switched).
    int SetPosition(float x, float y, float z);
    int Render_PreProcess(DWORD flags, const _POINT3* eye);
    // Render_PreProcess for a scene whose opaque ground follows at once: the sky, the sun's glow
    // and the clouds set their states as they would but draw nothing, and RenderSkyBehind, called
    // after the ground, draws them where the ground left the depth buffer clear. The pixels are
    // those of drawing them first (they have no depth and the ground covers them), at a fraction
    // of the shading; the glow, blended over the sky and under the clouds, keeps its place between
    // them and to the same far-plane pixels. Where that cannot be shown for the frame (no depth
    // buffer for the target, depth states the device cannot give back), they are drawn here as
    // Render_PreProcess draws them.
    int Render_PreProcessBehindGround(DWORD flags, const _POINT3* eye);
    // Draws what Render_PreProcessBehindGround left for after the ground; nothing otherwise. The
    // device's states are as they were before the call.
    int RenderSkyBehind();
    int Render_PostProcess(DWORD flags, CTerrain* terrain);
    int SetWaterTexture(const wchar_t* bumpFile, const wchar_t* colourFile, float size, unsigned speed);
    const std::string& GetLastError() const { return m_error; }

    bool IsLoaded() const { return m_bLoaded; }
    const std::vector<TRegionInfo>& GetRegions() const { return m_Regions; }
    // The region of the cell holding (x, y); -1 outside the map or before Init.
    int GetRegionAt(float x, float y) const;
    const TFlareList& GetFlareList() const { return m_FlareList; }
    _POINT3 GetPosition() const { return _POINT3(m_fX, m_fY, m_fZ); }
    // The terrain's water mask type, passed on to the water drawing.
    void SetWaterMaskType(int type) { m_iWaterMaskType = type; }

private:
    // The sky, the sun's glow and the clouds of `layers` (TER_SKY, TER_FLARE, TER_CLOUD) in that order, in
    // the given pass.
    int DrawSkyLayers(DWORD layers, float blend, CWeatherManager::SkyPass pass);
    int LoadRegionTable(const std::wstring& path);
    int LoadRegionMap(const std::wstring& path);

    bool m_bLoaded = false;
    unsigned m_uWorldSize = 0;
    int m_iCellSize = 0;
    unsigned m_uCells = 0;  // cells per side
    CWeatherManager m_Weather;
    std::vector<TRegionInfo> m_Regions;
    std::vector<uint16_t> m_Map;
    float m_fX = -1.0f, m_fY = -1.0f, m_fZ = -1.0f;
    std::wstring m_Files[10];
    TFlareList m_FlareList;
    // The layers Render_PreProcessBehindGround left for RenderSkyBehind, with the device's states
    // as they were before them and the weather's blend.
    DWORD m_dwSkyBehind = 0;
    DeviceStateSnapshot m_SkyStates;
    float m_fSkyBlend = 1.0f;
    int m_iWaterMaskType = 0;
    std::string m_error;
};

}  // namespace D3D_Engine
