// The terrain's rain and snow switches and their settings at run time, and the snow emitters and
// snow material they create and give back.
#include <cwchar>

#include "d3d9/d3dx/D3DX9Math.h"

#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "scene/particles/PEmitter.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainWeather.h"

namespace D3D_Engine {

namespace {

// An empty name becomes null. The pointer reaches into the string's own buffer, so it holds only
// while that string lives unchanged.
const wchar_t* OrNull(const std::wstring& s) {
    return s.empty() ? nullptr : s.c_str();
}

// Makes the map's folder the thread's current directory for its lifetime and restores the one
// before (the bundle directory means "no entry").
class MapDirectory {
public:
    explicit MapDirectory(const std::wstring& dir) {
        wchar_t bundle[MAX_PATH + 1] = {};
        // Has to run before SetCurrentDirectoryW below, or the map's folder itself would be saved
        // and restored.
        GetCurrentDirectoryW(MAX_PATH, m_saved);
        GetBundleDirectoryW(MAX_PATH, bundle);
        // False when the saved folder is the bundle directory; the destructor then passes null
        // instead of a path.
        m_own = std::wcscmp(m_saved, bundle) != 0;
        if (!dir.empty())
            SetCurrentDirectoryW(dir.c_str());
    }
    ~MapDirectory() { SetCurrentDirectoryW(m_own ? m_saved : nullptr); }
    // A copy would restore the folder a second time, at the end of its own life.
    MapDirectory(const MapDirectory&) = delete;
    MapDirectory& operator=(const MapDirectory&) = delete;

private:
    wchar_t m_saved[MAX_PATH + 1] = {};
    bool m_own = false;
};

// Null when no emitter could be made or SetEmitterFile returns anything but 1; the emitter is
// released first in that case. Callers store the null, and the loops over the emitters skip it.
PEmitter* MakeSnowEmitter(const std::wstring& file) {
    auto* e = static_cast<PEmitter*>(CreatePEmitter());
    if (e && e->SetEmitterFile(file.c_str()) != 1) {
        e->Release();
        e = nullptr;
    }
    return e;
}

// The transform goes first so that the update and the shot follow this frame's camera position.
// UpdateParticle runs at zero intensity too: when the snow stops, nothing new is shot but the
// particles still get their update.
void PlaceSnowEmitter(PEmitter* e, int k, const _POINT3& camera, float dt, float intensity) {
    const D3DXMATRIX m = SnowEmitterTransform(k, camera);
    e->SetTransform(&m);
    e->UpdateParticle(dt);
    // The amount scales with frame time and strength: dt 0.02 at intensity 0.5 passes 0.01.
    if (intensity > 0.0f)
        e->Shoot(dt * intensity, -1.0f);
}

}  // namespace

void CTerrainWeather::CreateSnowEmitters(const TerrainConfig& cfg, const std::wstring& baseDir) {
    // Without this a second call would overwrite the pointers and leak the emitters of the first.
    ReleaseSnowEmitters();
    MapDirectory dir(baseDir);
    // The four share one file and differ by the turn that their index gives them in UpdateSnow.
    if (!cfg.snowEmitterAroundFile.empty())
        for (PEmitter*& e : m_pSnowAround)
            e = MakeSnowEmitter(cfg.snowEmitterAroundFile);
    if (!cfg.snowEmitterCenterFile.empty())
        m_pSnowCenter = MakeSnowEmitter(cfg.snowEmitterCenterFile);
}

void CTerrainWeather::ReleaseSnowEmitters() {
    for (PEmitter*& e : m_pSnowAround)
        if (e) {
            e->Release();
            e = nullptr;
        }
    if (m_pSnowCenter) {
        m_pSnowCenter->Release();
        m_pSnowCenter = nullptr;
    }
}

void CTerrainWeather::TakeSnowMaterial(CTerrainTextureManager& table, int id) {
    // Keeps at most one table reference held, also when the same id is taken again.
    GiveBackSnowMaterial(table);
    if (id < 0)
        return;
    // When the table returns null the material stays at -1, so GiveBackSnowMaterial has no
    // reference to return. The diffuse pointer is borrowed from the pair and rests on the
    // reference counted here.
    if (TTerrainTexturePair* pair = table.AddRef(id)) {
        m_iSnowMaterial = id;
        m_pSnowTexture = pair->diffuse;
    }
}

void CTerrainWeather::GiveBackSnowMaterial(CTerrainTextureManager& table) {
    if (m_iSnowMaterial >= 0)
        table.ReleaseRef(m_iSnowMaterial);
    m_iSnowMaterial = -1;
    m_pSnowTexture = nullptr;
}

void CTerrainWeather::UpdateSnow(float dt, const _POINT3& camera) {
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    // Without a weather manager the strength is 0: the emitters still follow the camera but do not
    // shoot.
    const float intensity = weather ? weather->GetWeatherSnowStrength() : 0.0f;
    for (int k = 0; k < 4; ++k)
        if (m_pSnowAround[k])
            PlaceSnowEmitter(m_pSnowAround[k], k, camera, dt, intensity);
    if (m_pSnowCenter)
        PlaceSnowEmitter(m_pSnowCenter, -1, camera, dt, intensity);
}

void CTerrainWeather::RenderSnow() {
    for (PEmitter* e : m_pSnowAround)
        if (e)
            e->Render(nullptr, 1.0f);
    if (m_pSnowCenter)
        m_pSnowCenter->Render(nullptr, 1.0f);
}

int CTerrain::SetTerrainRainEnable(bool enable) {
    m_cfg.terrainRain = enable ? 1 : 0;
    CTerrainRain& rain = m_Weather.GroundRain();
    // Released whatever the switch says, so enabling twice rebuilds the rain from the current
    // config.
    rain.Release();
    if (enable && m_bInit) {
        MapDirectory dir(m_szBaseDir);
        if (rain.Init(this, OrNull(m_cfg.terrainRainBumpFile), OrNull(m_cfg.terrainRainBumpWaterFile),
                      OrNull(m_cfg.terrainRainRefFile)) == 1)
            rain.SetSizes(m_cfg.terrainRainBumpTexSize, m_cfg.terrainRainBumpWaterTexSize, m_cfg.terrainRainDistance);
    }
    return 1;
}

int CTerrain::SetTerrainRainBumpTexSize(float size) {
    m_cfg.terrainRainBumpTexSize = size;
    // SetSizes takes the three values together, so each of these setters passes its new one with
    // the two others from the config. Storing it there first keeps it for the next enable.
    m_Weather.GroundRain().SetSizes(size, m_cfg.terrainRainBumpWaterTexSize, m_cfg.terrainRainDistance);
    return 1;
}

int CTerrain::SetTerrainRainBumpWaterTexSize(float size) {
    m_cfg.terrainRainBumpWaterTexSize = size;
    m_Weather.GroundRain().SetSizes(m_cfg.terrainRainBumpTexSize, size, m_cfg.terrainRainDistance);
    return 1;
}

int CTerrain::SetTerrainRainDistance(float distance) {
    m_cfg.terrainRainDistance = distance;
    m_Weather.GroundRain().SetSizes(m_cfg.terrainRainBumpTexSize, m_cfg.terrainRainBumpWaterTexSize, distance);
    return 1;
}

namespace {

// The texture size, height and radius go in through Init, so a change to one of them rebuilds the
// rain. With the rain off or the terrain not loaded it ends released, and the config holds the
// value for the next build.
void RecreateFallingRain(CWeatherRain& rain, const TerrainConfig& cfg, bool loaded, const std::wstring& baseDir) {
    rain.Release();
    if (!cfg.weatherRain || !loaded)
        return;
    MapDirectory dir(baseDir);
    rain.Init(OrNull(cfg.weatherRainEmitterFile), OrNull(cfg.weatherRainDisEmitterFile), OrNull(cfg.weatherRainTexFile),
              OrNull(cfg.weatherRainMaskTexFile), cfg.weatherRainTexSize, 2, cfg.weatherRainHeight,
              cfg.weatherRainRadius);
}

}  // namespace

int CTerrain::SetWeatherRainEnable(bool enable) {
    m_cfg.weatherRain = enable ? 1 : 0;
    RecreateFallingRain(m_Weather.FallingRain(), m_cfg, m_bInit, m_szBaseDir);
    return 1;
}

int CTerrain::SetWeatherRainTexSize(float size) {
    m_cfg.weatherRainTexSize = size;
    RecreateFallingRain(m_Weather.FallingRain(), m_cfg, m_bInit, m_szBaseDir);
    return 1;
}

int CTerrain::SetWeatherRainHeight(float height) {
    m_cfg.weatherRainHeight = height;
    RecreateFallingRain(m_Weather.FallingRain(), m_cfg, m_bInit, m_szBaseDir);
    return 1;
}

int CTerrain::SetWeatherRainRadius(float radius) {
    m_cfg.weatherRainRadius = radius;
    RecreateFallingRain(m_Weather.FallingRain(), m_cfg, m_bInit, m_szBaseDir);
    return 1;
}

int CTerrain::SetSnowEnable(bool enable) {
    m_cfg.snow = enable ? 1 : 0;
    // Has to come before the new material is taken; switching off and switching on again share
    // this path.
    m_Weather.GiveBackSnowMaterial(m_TexTable);
    m_Weather.ReleaseSnowEmitters();
    if (enable && m_bInit) {
        m_Weather.CreateSnowEmitters(m_cfg, m_szBaseDir);
        // An id of -1 means snow without a ground material: the emitters are still made.
        if (m_cfg.snowMatID != -1)
            m_Weather.TakeSnowMaterial(m_TexTable, m_cfg.snowMatID);
    }
    return 1;
}

void CTerrain::UpdateSnow(float dt) {
    if (m_cfg.snow && g_Viewport.lpCamera)
        m_Weather.UpdateSnow(dt, g_Viewport.lpCamera->Body);
}

int CTerrain::SetSnowMatID(int id) {
    m_Weather.GiveBackSnowMaterial(m_TexTable);
    m_cfg.snowMatID = id;
    // With snow off the id is just stored, and SetSnowEnable takes the material later.
    if (m_cfg.snow && m_bInit && id != -1)
        m_Weather.TakeSnowMaterial(m_TexTable, id);
    return 1;
}

}  // namespace D3D_Engine
