/*
 * Joins the sky and region manager, the two kinds of rain, the snow emitters and two map-wide
 * textures into one weather object for the terrain. Init builds the parts from the configuration,
 * Update passes the weather's strengths on to the rain, and the render calls draw or set state
 * from it. The remaining getters turn the current environment into numbers for the ground, grass
 * and water. Most values come from the weather manager inside m_Regions, so each use checks for a
 * missing manager and has its own fallback.
 */
#include "world/terrain/TerrainWeather.h"

#include "engine/Engine.h"
#include "engine/draw/RenderFlags.h"
#include "engine/draw/Renderable.h"
#include "engine/frame/Camera.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "scene/particles/PEmitter.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainConfig.h"
#include "world/terrain/TerrainRender.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

namespace D3D_Engine {

namespace {

// Turns an unset file name into the null that the Init and SetWaterTexture calls below are given
// for it.
const wchar_t* OrNull(const std::wstring& s) {
    return s.empty() ? nullptr : s.c_str();
}

// The water's frames advance by this many a second; a negative speed in the table stands still.
unsigned WaterAnimationSpeed(const TerrainConfig& cfg) {
    return static_cast<unsigned>(std::max(0, cfg.waterTexSpeed));
}

// White with the strength as alpha: 0.5 gives 127, hence 0x7FFFFFFF. Values outside 0..1 are
// clamped, so they cannot spill into the colour bytes.
DWORD White(float strength) {
    const int a = static_cast<int>(strength * 255.0f);
    return static_cast<DWORD>(std::min(255, std::max(0, a))) << 24 | 0x00FFFFFFu;
}

}  // namespace

// A negative k leaves out the quarter turn; k = 2 turns by 180 degrees. The order of turn, tilt
// and move matters, as matrix products do not commute.
D3DXMATRIX SnowEmitterTransform(int k, const _POINT3& camera) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (k >= 0)
        RotateMatrix_Z(&m, 90.0f * static_cast<float>(k));
    RotateMatrix_X(&m, 15.0f);
    TranslateMatrix(&m, camera.x, camera.y, camera.z, 0);
    return m;
}

void CTerrainWeather::Init(const TerrainConfig& cfg, const std::wstring& baseDir, CTerrain* terrain,
                           std::string& error) {
    // Makes a second Init start from nothing, so the textures and emitters of the first are not
    // leaked.
    Release();
    TRegionInit init;
    // Negative sizes count as zero before the conversion to unsigned, which would otherwise make
    // them huge.
    init.worldSize = static_cast<unsigned>(std::max(0, cfg.worldSize) * std::max(0, cfg.vertexStep));
    init.cellSize = cfg.regionBlockSize;
    init.skySegments = cfg.skySegment;
    init.environmentFile = cfg.environmentListFile;
    init.skyFile = cfg.skyListFile;
    init.flareFile = cfg.flareListFile;
    init.weatherFile = cfg.weatherListFile;
    init.regionFile = cfg.regionListFile;
    init.regionMapFile = cfg.regionBlockFile;
    init.waterColorFile = cfg.waterColorFile;
    init.waterBumpFile = cfg.waterBumpFile;
    init.waterTexSize = cfg.waterTexSize;
    init.waterTexSpeed = WaterAnimationSpeed(cfg);
    init.filterFile = cfg.filterFile;
    init.gradientFile = cfg.gradientFile;
    init.directory = baseDir;
    // A failure here does not end the setup: the reason goes to the caller and the remaining parts
    // are still created.
    if (m_Regions.Init(init) != 1 && !m_Regions.GetLastError().empty())
        error = m_Regions.GetLastError();
    // The water mirrors the ground and its objects (mode bit 0 the ground, bit 1 the objects) and
    // masks itself with the objects marked for it.
    if (CWeatherManager* weather = m_Regions.GetWeatherManager())
        if (terrain) {
            // Both callbacks keep the bare terrain pointer, so the terrain must live as long as
            // they can be called.
            weather->SetWaterReflectionDrawer([terrain](int mode) { terrain->RenderWaterReflection(mode); });
            weather->SetWaterMaskDrawer([terrain] { terrain->RenderWaterMask(); });
        }
    m_bSnow = cfg.snow != 0;
    if (!cfg.radiosityFile.empty())
        m_pRadiosityTex = LoadTexture(cfg.radiosityFile.c_str(), FALSE, TRUE);
    if (!cfg.cloudShadowFile.empty())
        m_pCloudShadowTex = LoadTexture(cfg.cloudShadowFile.c_str(), FALSE, TRUE);
    // The sizes are set only once the ground rain has been created; without it they are skipped.
    if (cfg.terrainRain &&
        m_TerrainRain.Init(terrain, OrNull(cfg.terrainRainBumpFile), OrNull(cfg.terrainRainBumpWaterFile),
                           OrNull(cfg.terrainRainRefFile)) == 1)
        m_TerrainRain.SetSizes(cfg.terrainRainBumpTexSize, cfg.terrainRainBumpWaterTexSize, cfg.terrainRainDistance);
    // The falling rain's emitter files name their pictures relative to the map's folder. The
    // thread's current directory is restored after; the bundle directory means "no entry".
    wchar_t saved[MAX_PATH + 1] = {}, bundle[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    GetBundleDirectoryW(MAX_PATH, bundle);
    const bool ownEntry = std::wcscmp(saved, bundle) != 0;
    // An empty base directory leaves the thread's current one in force.
    if (!baseDir.empty())
        SetCurrentDirectoryW(baseDir.c_str());
    if (cfg.weatherRain)
        m_WeatherRain.Init(OrNull(cfg.weatherRainEmitterFile), OrNull(cfg.weatherRainDisEmitterFile),
                           OrNull(cfg.weatherRainTexFile), OrNull(cfg.weatherRainMaskTexFile), cfg.weatherRainTexSize,
                           2, cfg.weatherRainHeight, cfg.weatherRainRadius);
    SetCurrentDirectoryW(ownEntry ? saved : nullptr);
    CreateSnowEmitters(cfg, baseDir);
}

void CTerrainWeather::SetWaterTexture(const TerrainConfig& cfg) {
    m_Regions.SetWaterTexture(OrNull(cfg.waterBumpFile), OrNull(cfg.waterColorFile), cfg.waterTexSize,
                              WaterAnimationSpeed(cfg));
}

// Pointers are cleared after release, so this may run again, as it does at the start of each Init.
void CTerrainWeather::Release() {
    m_bSnow = false;
    ReleaseSnowEmitters();
    m_TerrainRain.Release();
    m_WeatherRain.Release();
    m_Regions.Release();
    if (m_pRadiosityTex) {
        ReleaseTexture(m_pRadiosityTex);
        m_pRadiosityTex = nullptr;
    }
    if (m_pCloudShadowTex) {
        ReleaseTexture(m_pCloudShadowTex);
        m_pCloudShadowTex = nullptr;
    }
}

// Runs the regions' pre-process pass, then switches radiosity on with its texture laid over the
// square from 0 to worldExtent. Without an environment or a texture the radiosity state is left as
// it was. RadiosityOff is the counterpart that ends it.
int CTerrainWeather::RenderBefore(DWORD dwShow, const _POINT3* camera, float worldExtent, bool skyBehindGround) {
    if (skyBehindGround)
        m_Regions.Render_PreProcessBehindGround(dwShow, camera);
    else
        m_Regions.Render_PreProcess(dwShow, camera);
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    const TEnvironmentData* env = weather ? weather->GetEnvironmentData() : nullptr;
    if (m_pRadiosityTex && env) {
        const _POINT4 rect(0.0f, 0.0f, worldExtent, worldExtent);
        SetRadiosity(env->RadiosityStrength, m_pRadiosityTex, &rect);
    }
    return 1;
}

void CTerrainWeather::RadiosityOff() {
    SetRadiosity(0.0f, nullptr, nullptr);
}

// One for the centre emitter if present, plus one for each emitter round it that exists.
int CTerrainWeather::GetSnowEmitterCount() const {
    int n = m_pSnowCenter ? 1 : 0;
    for (const PEmitter* e : m_pSnowAround)
        n += e ? 1 : 0;
    return n;
}

// The weather advances first, so both rains take their colour from this step's strengths. Without
// a weather manager they still move on, with the colour they had.
void CTerrainWeather::Update(float dt) {
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    if (weather) {
        weather->Update(dt);
        m_WeatherRain.SetColor(White(weather->GetWeatherRainStrength()));
        m_TerrainRain.SetColor(White(weather->GetTerrainRainStrength()));
    }
    m_WeatherRain.Update(dt);
    m_TerrainRain.Update(dt);
}

int CTerrainWeather::RenderGroundRain() {
    if (!m_TerrainRain.IsCreated())
        return 0;
    // Set again just before drawing, so the strength is current even if it changed since the last
    // Update.
    if (CWeatherManager* weather = m_Regions.GetWeatherManager())
        m_TerrainRain.SetColor(White(weather->GetTerrainRainStrength()));
    return m_TerrainRain.Render();
}

// Fills the four values and returns true only when there is snow to show; otherwise the array is
// untouched. The negated comparison also turns away NaN.
bool CTerrainWeather::SnowConstants(float c243[4]) {
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    if (!weather || !weather->GetEnvironmentData())
        return false;
    const float amount = weather->GetTerrainSnowStrength();
    if (!(amount > 0.0f))
        return false;
    const float falloff = weather->GetSnowAngleFalloff();
    c243[0] = amount;
    // Avoids a division by zero: a falloff of 0.25 gives the pair 4 and 0, a falloff of 0 gives 0
    // and 1.
    c243[1] = falloff != 0.0f ? 1.0f / falloff : 0.0f;
    c243[2] = falloff != 0.0f ? 0.0f : 1.0f;
    c243[3] = weather->GetSnowAngleThreshold();
    return true;
}

float CTerrainWeather::WeatherSeconds() {
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    return weather ? weather->GetTimeCounter() : 0.0f;
}

// Zero stands for no environment, so a caller has to tell it apart from a real distance.
float CTerrainWeather::FogEndDistance() {
    const CWeatherManager* weather = m_Regions.GetWeatherManager();
    const TEnvironmentData* environment = weather ? weather->GetEnvironmentData() : nullptr;
    return environment ? environment->FogRange[1] : 0.0f;
}

// Answers for one flag at a time: with several bits set, the first match in the order below wins.
// No manager or no known flag gives -1.
float CTerrainWeather::GetPRTRenderParam(DWORD which, int index) {
    const CWeatherManager* weather = m_Regions.GetWeatherManager();
    if (!weather)
        return -1.0f;
    if (which & PRT_AMBIENT_SCALE)
        return weather->GetPRTAmbientScale(index);
    if (which & PRT_SUN_SCALE)
        return weather->GetPRTSunScale(index);
    if (which & PRT_AMBIENT_CONTRAST)
        return weather->GetPRTAmbientContrast(index);
    if (which & PRT_SUN_CONTRAST)
        return weather->GetPRTSunContrast(index);
    return -1.0f;
}

TGroundWeatherConstants CTerrainWeather::GroundConstants(int index, int grassRange) {
    TGroundWeatherConstants c;
    // Set before the early return, so the grass scale holds without any weather too. A range of
    // 200 gives 0.005, and a range of zero or less gives 1.
    c.prtScale[2] = grassRange > 0 ? 1.0f / static_cast<float>(grassRange) : 1.0f;
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    if (!weather || !weather->GetEnvironmentData() || (index != 0 && index != 1))
        return c;
    c.prtScale[0] = weather->GetPRTAmbientScale(index);
    c.prtScale[1] = weather->GetPRTSunScale(index);
    const float a = weather->GetPRTAmbientContrast(index), s = weather->GetPRTSunContrast(index);
    c.prtContrast[0] = a;
    c.prtContrast[1] = s;
    // The offset that keeps the middle value fixed under a contrast of a: for a = 1.2 it is -0.1,
    // and 0.5 * 1.2 - 0.1 is 0.5 again.
    c.prtContrast[2] = 0.5f - 0.5f * a;
    c.prtContrast[3] = 0.5f - 0.5f * s;
    const float* colour = weather->GetCloudShadowColor();
    const float k = weather->GetCloudShadowStrength();
    // How much is taken from each channel: strength 0.5 and colour 0.2 give 0.4, while a white
    // colour or zero strength gives 0.
    for (int i = 0; i < 3; ++i)
        c.cloudShadow[i] = k * (1.0f - colour[i]);
    const _POINT3 drift = weather->GetWaterDrift();
    c.cloudScroll[0] = drift.x;
    c.cloudScroll[1] = drift.y;
    return c;
}

bool CTerrainWeather::WaterCover(float out[3]) {
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    if (!weather)
        return false;
    const float depth = weather->GetWaterDeep();
    // The reciprocal of the depth, so 4 gives 0.25; a depth of zero falls back to 1.
    out[0] = depth != 0.0f ? 1.0f / depth : 1.0f;
    out[1] = weather->GetWaterHeight();
    out[2] = weather->GetWaterColor()[3];
    return true;
}

void CTerrainWeather::GrassWind(float out[4], float fallbackSeconds) {
    CWeatherManager* weather = m_Regions.GetWeatherManager();
    const bool current = weather && weather->GetEnvironmentData();
    // A phase that runs from 0 to 1 every three seconds: at 10 seconds, 3.333 less its floor
    // leaves 0.333. Without an environment the caller's clock drives it.
    float t = (current ? weather->GetTimeCounter() : fallbackSeconds) / 3.0f;
    t -= std::floor(t);
    // The values for still air, kept when there is no environment: no push and a speed of 1.
    out[0] = out[1] = 0.0f;
    out[2] = 1.0f;
    out[3] = t;
    if (!current)
        return;
    // The grass leans with the wind that moves the clouds, scaled by the grass strength.
    const _POINT3 wind = weather->GetCloudMoveVector();
    const float k = weather->GetGrassStrength();
    out[0] = k * wind.x;
    out[1] = k * wind.y;
    out[2] = weather->GetGrassSpeed();
}

// Direct3D 9 cannot reset a lost device while default-pool resources are held, so this belongs
// before the reset and OnReset after it.
void CTerrainWeather::OnLost() {
    if (CWeatherManager* weather = m_Regions.GetWeatherManager())
        weather->OnLost();
    m_WeatherRain.OnLost();
}

void CTerrainWeather::OnReset() {
    if (CWeatherManager* weather = m_Regions.GetWeatherManager())
        weather->OnReset();
    m_WeatherRain.OnReset();
}

}  // namespace D3D_Engine
