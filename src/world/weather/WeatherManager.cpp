/*
 * Keeps the sky, environment, flare and weather tables of a map, fades from one weather to the
 * next and hands the resulting environment to the engine. Reset comes first, then the tables, with
 * the weather table after the three it refers to; SetTime and SetWeather then choose the time
 * slots and load their pictures. Per frame, GetBlendFactor gives the progress of a fade and
 * ApplyEnvironment mixes the two weathers and stores the result in the members. An index or time
 * of -1 means not set yet. Device objects have a life of their own, because they must go and come
 * back around a device reset while the tables stay.
 */
#include "world/weather/WeatherManager.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/image/Texture.h"
#include "world/weather/EnvironmentTableReader.h"
#include "world/weather/FlareTableReader.h"
#include "world/weather/SkyTableReader.h"
#include "world/weather/WeatherDevice.h"
#include "world/weather/WeatherTableReader.h"

#include <algorithm>
#include <cmath>

namespace D3D_Engine {

namespace {

// 16 * 1048576 = 16777216 bytes, the largest table file ReadTable asks the engine for.
constexpr size_t kTableLimit = size_t(16) << 20;

std::wstring JoinTablePath(const wchar_t* path) {
    return path ? std::wstring(path) : std::wstring();
}

// Packs three colour floats with full alpha. Channels are cut, not rounded, and clamped to 0..255:
// (1.2, 0.5, 0) gives 306, 127 and 0 and packs to 0xFFFF7F00. Without the clamp the 306 would
// spill into the alpha bits.
DWORD OpaqueARGB(const float* c) {
    const auto channel = [](float v) {
        const int i = static_cast<int>(v * 255.0f);
        return static_cast<DWORD>(std::min(255, std::max(0, i)));
    };
    return 0xFF000000u | channel(c[0]) << 16 | channel(c[1]) << 8 | channel(c[2]);
}

}  // namespace

CWeatherManager::CWeatherManager() : m_engine(&EngineWeatherServices()) {}

// Release returns at once when nothing is loaded, so the device objects are given back separately.
CWeatherManager::~CWeatherManager() {
    Release();
    ReleaseDeviceObjects();
}

// Null selects the shared engine instance. Pictures are released through whichever engine is set
// at that moment, so change it before Reset and not while pictures of the previous one are held.
void CWeatherManager::SetEngine(IWeatherEngine* engine) {
    m_engine = engine ? engine : &EngineWeatherServices();
}

// ---- Life ----

void CWeatherManager::ClearValues() {
    m_fTime = -1.0f;
    m_fSeconds = 0.0f;
    m_fBlendTime = 0.0f;
    m_iPrevWeather = m_iCurWeather = -1;
    m_uSkySize = 1;
    m_fCloudRotateSpeed = m_fWaterSpeed = m_fGrassSpeed = 0.0f;
    m_fGrassStrength = 1.0f;
    m_vDriftDir = _POINT3(0, 0, 0);
    m_vDrift = _POINT3(0, 0, 0);
    m_uWaterExtent = 1;
    m_uWaterAnimSpeed = 0;
    m_fWaterFrame = 0.0f;
    m_fWaterTexSize = 0.0f;
    const float water[4] = {0.2f, 0.35f, 0.4f, 0.9f};
    std::copy(water, water + 4, m_WaterColor);
    m_fWaterDeep = 5.0f;
    m_fWaterRefStr = 1.0f;
    m_fWaterHeight = 0.0f;
    const float light[4] = {0, 0, 1, 1};
    std::copy(light, light + 4, m_WaterLight);
    std::fill(m_AtmosphereColor, m_AtmosphereColor + 3, 0.0f);
    m_AtmosphereRange[0] = 0.0f;
    m_AtmosphereRange[1] = 1000.0f;
    m_fAtmosphereRangeFalloff = 3.0f;
    m_fAtmosphereAngleFalloff = 20.0f;
    m_fAtmosphereStr = 1.0f;
    std::fill(m_CloudShadowColor, m_CloudShadowColor + 3, 0.0f);
    m_fCloudShadowStr = 1.0f;
    m_fSkyStrength = m_fCloudStrength = 1.0f;
    std::fill(m_SkyColor, m_SkyColor + 3, 1.0f);
    std::fill(m_CloudColor, m_CloudColor + 3, 1.0f);
    m_fTerrainRainStr = m_fWeatherRainStr = m_fTerrainSnowStr = m_fWeatherSnowStr = 0.0f;
    m_fSnowAngleThreshold = m_fSnowAngleFalloff = 0.0f;
    for (float* v : {m_PRTAmbientScale, m_PRTSunScale, m_PRTAmbientContrast, m_PRTSunContrast})
        v[0] = v[1] = 1.0f;
    m_Applied = TEnvironmentData();
    m_dStopwatchStart = m_engine->Seconds();
}

// Prepares the manager for a new map. The old contents are released before the values are cleared,
// and m_bLoaded is set last; the table loaders and the setters for time, weather and pictures
// refuse to work until then. The tables are empty afterwards.
void CWeatherManager::Reset(int skySegments) {
    Release();
    ReleaseDeviceObjects();
    ClearValues();
    m_error.clear();
    BuildSkyGeometry(skySegments);
    CreateSkyBuffers();
    CreateWaterGrid();
    CreateTargets();
    m_bLoaded = true;
}

void CWeatherManager::ReleaseTables() {
    // The slots hold bare picture pointers, so the pictures must be given back before the lists
    // are cleared; clearing alone would lose them.
    for (TSkyInfo& sky : m_Skies)
        for (TSkyTime& slot : sky.times)
            UnloadSkyPictures(slot);
    for (TFlareInfo& flare : m_Flares)
        for (TFlareTime& slot : flare.times)
            UnloadFlarePictures(slot);
    m_Skies.clear();
    m_Environments.clear();
    m_Flares.clear();
    m_Weathers.clear();
}

// Undoes Reset and the loads after it; a second call does nothing. Besides freeing what it holds,
// it switches off the gradients, glow, HDR and fog constants in the engine, since those settings
// live there and would outlast the map.
void CWeatherManager::Release() {
    if (!m_bLoaded)
        return;
    m_bLoaded = false;
    ReleaseTables();
    m_engine->ReleaseTexture(m_lpWaterColorTex);
    m_engine->ReleaseTexture(m_lpWaterBumpTex);
    m_engine->ReleaseTexture(m_lpFilterTex);
    m_engine->ReleaseTexture(m_lpGradientTex);
    m_lpWaterColorTex = m_lpWaterBumpTex = m_lpFilterTex = m_lpGradientTex = nullptr;
    m_Ripple.Release();
    ReleaseDeviceObjects();
    m_engine->SetGradient(FALSE, 0.0f, nullptr, nullptr);
    m_engine->SetGradientRGB(FALSE, 0.0f, nullptr, nullptr);
    m_engine->SetGlow(FALSE, 0.0f);
    m_engine->SetHDR(0, 0.0f);
    m_engine->SetFogConstants(0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
}

// Safe to repeat, as each handle is cleared with its release. A surface taken with GetSurfaceLevel
// holds a reference of its own, so both the surface and its texture have to be released for the
// memory to go.
void CWeatherManager::ReleaseDeviceObjects() {
    WeatherRelease(m_lpSkyVB);
    WeatherRelease(m_lpSkyIB);
    WeatherRelease(m_lpWaterVB);
    WeatherRelease(m_lpWaterIB);
    WeatherRelease(m_lpRippleSurf);
    WeatherRelease(m_lpRippleTex);
    WeatherRelease(m_lpReflectSurf);
    WeatherRelease(m_lpReflectTex);
    WeatherRelease(m_lpReflectDepth);
    WeatherRelease(m_lpRefractSurf);
    WeatherRelease(m_lpRefractTex);
}

// Creates the ripple, refraction and reflection targets the device can use; the others stay null.
// It overwrites the handles without releasing them, so ReleaseDeviceObjects must have run before.
// The sizes come from the present back buffer, which is why the targets are made anew after a
// device reset.
void CWeatherManager::CreateTargets() {
    if (!g_lpD3DDevice)
        return;
    const DWORD caps = g_DeviceCaps.dwDeviceCaps;
    const UINT w = g_d3dpp.BackBufferWidth, h = g_d3dpp.BackBufferHeight;
    // The ripple map: eight bits per channel, the slopes kept as positive parts (WaterRipple.h).
    if (CWaterRipple::Supported() && w && h) {
        if (g_lpD3DDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                         &m_lpRippleTex, nullptr) == D3D_OK &&
            m_lpRippleTex)
            m_lpRippleTex->GetSurfaceLevel(0, &m_lpRippleSurf);
        else
            m_lpRippleTex = nullptr;
        m_Ripple.CreateBuffers();
    }
    if (WaterShaderPath() && w && h) {
        if (g_lpD3DDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, g_d3dpp.BackBufferFormat, D3DPOOL_DEFAULT,
                                         &m_lpRefractTex, nullptr) == D3D_OK &&
            m_lpRefractTex)
            m_lpRefractTex->GetSurfaceLevel(0, &m_lpRefractSurf);
        else
            m_lpRefractTex = nullptr;
    }
    // The reflection is drawn at a quarter of each side: a 1920 x 1080 back buffer gives 480 x
    // 270. The w / 4 and h / 4 tests refuse a back buffer under 4 pixels a side, where the
    // division gives 0. The depth surface has the same size because Direct3D 9 does not allow one
    // smaller than its render target.
    if ((caps & DEVICECAPS_SHADER20) && (g_DeviceCaps.dwEnvironmentEffect & EE_REFLECT) && w / 4 && h / 4) {
        if (g_lpD3DDevice->CreateTexture(w / 4, h / 4, 1, D3DUSAGE_RENDERTARGET, g_d3dpp.BackBufferFormat,
                                         D3DPOOL_DEFAULT, &m_lpReflectTex, nullptr) == D3D_OK &&
            m_lpReflectTex)
            m_lpReflectTex->GetSurfaceLevel(0, &m_lpReflectSurf);
        else
            m_lpReflectTex = nullptr;
        if (g_lpD3DDevice->CreateDepthStencilSurface(w / 4, h / 4, g_d3dpp.AutoDepthStencilFormat,
                                                     g_d3dpp.MultiSampleType, 0, TRUE, &m_lpReflectDepth,
                                                     nullptr) != D3D_OK)
            m_lpReflectDepth = nullptr;
    }
}

// Direct3D 9 refuses to reset a device while default-pool objects exist, so this has to run before
// the reset. It does not ask m_bLoaded, as there is nothing wrong with releasing null handles.
void CWeatherManager::OnLost() {
    m_Ripple.OnLost();
    ReleaseDeviceObjects();
}

// Rebuilds the device objects after a reset. Tables, pictures, weather and time are left alone,
// and the sky geometry is not computed again, so the same weather goes on.
void CWeatherManager::OnReset() {
    if (!m_bLoaded)
        return;
    ReleaseDeviceObjects();
    CreateSkyBuffers();
    CreateWaterGrid();
    CreateTargets();
    m_Ripple.CreateBuffers();
}

// ---- Tables ----

bool CWeatherManager::ReadTable(const wchar_t* path, std::vector<uint8_t>& bytes) {
    // A null path counts as a missing file, which leads the loaders to their default entry.
    return path && m_engine->ReadFile(JoinTablePath(path), kTableLimit, bytes);
}

// Replaces the sky list and returns the number of skies. The old list goes first, whatever the
// outcome: an unreadable file leaves one sky "Unnamed" with a single empty slot, and a refused
// text leaves the list empty with m_error set. Both return 0, so m_error tells them apart.
// Weathers refer to skies by index, so load the weather table again after this one.
int CWeatherManager::LoadSkyTable(const wchar_t* path, const wchar_t* directory) {
    if (!m_bLoaded)
        return 0;
    m_error.clear();
    std::vector<uint8_t> bytes;
    for (TSkyInfo& sky : m_Skies)
        for (TSkyTime& slot : sky.times)
            UnloadSkyPictures(slot);
    m_Skies.clear();
    if (!ReadTable(path, bytes)) {
        TSkyInfo sky;
        sky.name = "Unnamed";
        sky.times.emplace_back();
        m_Skies.push_back(sky);
        return 0;
    }
    std::vector<TSkyInfo> table;
    if (!ParseSkyTable(reinterpret_cast<const char*>(bytes.data()), bytes.size(), directory ? directory : L"", table,
                       m_error))
        return 0;
    m_Skies = std::move(table);
    return static_cast<int>(m_Skies.size());
}

int CWeatherManager::LoadEnvironmentTable(const wchar_t* path, const wchar_t*) {
    if (!m_bLoaded)
        return 0;
    m_error.clear();
    std::vector<uint8_t> bytes;
    m_Environments.clear();
    if (!ReadTable(path, bytes)) {
        TEnvironmentInfo env;
        env.name = "Unnamed";
        env.blocks.emplace_back();
        m_Environments.push_back(env);
        return 0;
    }
    std::vector<TEnvironmentInfo> table;
    // The parser can succeed and still leave a message in m_error, so the return value, not an
    // empty message, decides whether the table is taken.
    if (!ParseEnvironmentTable(reinterpret_cast<const char*>(bytes.data()), bytes.size(), table, m_error))
        return 0;
    // An environment that ended early is said; the others are read as usual.
    if (!m_error.empty())
        OutputInfo(m_error.c_str());
    m_Environments = std::move(table);
    return static_cast<int>(m_Environments.size());
}

int CWeatherManager::LoadFlareTable(const wchar_t* path, const wchar_t* directory) {
    if (!m_bLoaded)
        return 0;
    m_error.clear();
    std::vector<uint8_t> bytes;
    for (TFlareInfo& flare : m_Flares)
        for (TFlareTime& slot : flare.times)
            UnloadFlarePictures(slot);
    m_Flares.clear();
    if (!ReadTable(path, bytes)) {
        TFlareInfo flare;
        flare.name = "Unnamed";
        flare.times.emplace_back();
        m_Flares.push_back(flare);
        return 0;
    }
    std::vector<TFlareInfo> table;
    if (!ParseFlareTable(reinterpret_cast<const char*>(bytes.data()), bytes.size(), directory ? directory : L"", table,
                         m_error))
        return 0;
    m_Flares = std::move(table);
    return static_cast<int>(m_Flares.size());
}

// Reads the weathers against the three lists already held, so those must be loaded before it. The
// default weather points at entry 0 of each list, which is where the other loaders put their own
// "Unnamed" entry.
int CWeatherManager::LoadWeatherTable(const wchar_t* path) {
    if (!m_bLoaded)
        return 0;
    m_error.clear();
    std::vector<uint8_t> bytes;
    m_Weathers.clear();
    if (!ReadTable(path, bytes)) {
        TWeatherInfo weather;
        weather.name = "Unnamed";
        weather.environment = weather.sky = weather.flare = 0;
        m_Weathers.push_back(weather);
        return 0;
    }
    std::vector<TWeatherInfo> table;
    if (!ParseWeatherTable(reinterpret_cast<const char*>(bytes.data()), bytes.size(), m_Environments, m_Skies, m_Flares,
                           table, m_error))
        return 0;
    m_Weathers = std::move(table);
    return static_cast<int>(m_Weathers.size());
}

// The pointer leads into m_Weathers and is good only until the table is loaded again or released.
const TWeatherInfo* CWeatherManager::GetWeather(int i) const {
    if (!m_bLoaded || i < 0 || i >= static_cast<int>(m_Weathers.size()))
        return nullptr;
    return &m_Weathers[static_cast<size_t>(i)];
}

const char* CWeatherManager::GetWeatherName(int i) const {
    const TWeatherInfo* w = GetWeather(i);
    return w ? w->name.c_str() : nullptr;
}

// ---- Pictures of the time slots ----

void CWeatherManager::LoadSkyPictures(TSkyTime& slot) {
    if (!slot.skyTexture && !slot.skyFile.empty())
        slot.skyTexture = m_engine->LoadTexture(slot.skyFile);
    if (!slot.cloudTexture && !slot.cloudFile.empty())
        slot.cloudTexture = m_engine->LoadTexture(slot.cloudFile);
    slot.loaded = true;
}

// Also fit for a slot that was never loaded, since the engine accepts null; clearing the pointers
// lets LoadSkyPictures fetch the pictures again.
void CWeatherManager::UnloadSkyPictures(TSkyTime& slot) {
    m_engine->ReleaseTexture(slot.skyTexture);
    m_engine->ReleaseTexture(slot.cloudTexture);
    slot.skyTexture = slot.cloudTexture = nullptr;
    slot.loaded = false;
}

void CWeatherManager::LoadFlarePictures(TFlareTime& slot) {
    if (!slot.backgroundSurface && !slot.backgroundFile.empty())
        slot.backgroundSurface = m_engine->LoadSurface(slot.backgroundFile);
    for (TFlareElement& e : slot.elements)
        if (!e.surface && !e.file.empty())
            e.surface = m_engine->LoadSurface(e.file);
    slot.loaded = true;
}

void CWeatherManager::UnloadFlarePictures(TFlareTime& slot) {
    m_engine->ReleaseSurface(slot.backgroundSurface);
    slot.backgroundSurface = nullptr;
    for (TFlareElement& e : slot.elements) {
        m_engine->ReleaseSurface(e.surface);
        e.surface = nullptr;
    }
    slot.loaded = false;
}

namespace {

// Moves the in-use marks from the old pair to the new one and reports which slots changed. The
// callers unload what fell out of use and load what came in.
template <typename Slot>
void MovePair(std::vector<Slot>& times, float oldTime, const int (&oldPair)[2], const TimeSlotPair& now) {
    // All old marks are cleared before the new ones are set, so a slot in both pairs ends up in
    // use. Going from slots 0 and 1 to 1 and 2 leaves 0 unmarked and 1 and 2 marked. A time of -1
    // means there was no old pair.
    if (oldTime != -1.0f)
        for (int s : oldPair)
            if (s >= 0 && s < static_cast<int>(times.size()))
                times[static_cast<size_t>(s)].inUse = false;
    times[static_cast<size_t>(now.first)].inUse = true;
    times[static_cast<size_t>(now.second)].inUse = true;
}

}  // namespace

// Moves a sky to time t and returns 0 when it has no slots, t is negative or no pair can be
// computed; the sky is then unchanged. Only an active sky exchanges pictures. An inactive one just
// records its pair, and SetSkyActive loads the pictures later.
int CWeatherManager::SetSkyTime(TSkyInfo& sky, float t) {
    if (sky.times.empty() || t < 0.0f)
        return 0;
    if (t == sky.time)
        return 1;
    TimeSlotPair pair;
    if (!ComputeTimeSlots(t, static_cast<int>(sky.times.size()), pair))
        return 0;
    if (sky.active) {
        MovePair(sky.times, sky.time, sky.slot, pair);
        // Uses the marks MovePair has just set and the old pair still in sky.slot, so it must
        // stand between MovePair and the assignment of the new pair. From slots 0 and 1 to 1 and
        // 2, slot 0 is unloaded, 1 keeps its pictures and 2 is loaded.
        if (sky.time != -1.0f)
            for (int s : sky.slot)
                if (s >= 0 && !sky.times[static_cast<size_t>(s)].inUse)
                    UnloadSkyPictures(sky.times[static_cast<size_t>(s)]);
        LoadSkyPictures(sky.times[static_cast<size_t>(pair.first)]);
        LoadSkyPictures(sky.times[static_cast<size_t>(pair.second)]);
    }
    sky.slot[0] = pair.first;
    sky.slot[1] = pair.second;
    sky.time = t;
    return 1;
}

int CWeatherManager::SetFlareTime(TFlareInfo& flare, float t) {
    if (flare.times.empty() || t < 0.0f)
        return 0;
    if (t == flare.time)
        return 1;
    TimeSlotPair pair;
    if (!ComputeTimeSlots(t, static_cast<int>(flare.times.size()), pair))
        return 0;
    if (flare.active) {
        // The same exchange as for a sky: marks first, then unloading by the old pair, then
        // loading by the new one.
        MovePair(flare.times, flare.time, flare.slot, pair);
        if (flare.time != -1.0f)
            for (int s : flare.slot)
                if (s >= 0 && !flare.times[static_cast<size_t>(s)].inUse)
                    UnloadFlarePictures(flare.times[static_cast<size_t>(s)]);
        LoadFlarePictures(flare.times[static_cast<size_t>(pair.first)]);
        LoadFlarePictures(flare.times[static_cast<size_t>(pair.second)]);
    }
    flare.slot[0] = pair.first;
    flare.slot[1] = pair.second;
    flare.time = t;
    return 1;
}

// Environments hold numbers and no pictures, so there is no active state: the mixed record is
// computed once per new time and kept in env.current for ApplyEnvironment.
int CWeatherManager::SetEnvironmentTime(TEnvironmentInfo& env, float t) {
    if (env.blocks.empty() || t < 0.0f)
        return 0;
    if (t == env.time)
        return 1;
    TimeSlotPair pair;
    if (!ComputeTimeSlots(t, static_cast<int>(env.blocks.size()), pair))
        return 0;
    env.current = env.blocks[static_cast<size_t>(pair.first)];
    // The fraction of pair.f is the weight of the second block: 2.25 mixes it in with 0.25, while
    // a whole number such as 2.0 leaves the first block as it is.
    if (pair.f != std::floor(pair.f))
        env.current.Lerp(env.blocks[static_cast<size_t>(pair.second)], pair.f - std::floor(pair.f));
    env.slot[0] = pair.first;
    env.slot[1] = pair.second;
    env.time = t;
    return 1;
}

// Loads or unloads the pictures of the pair the sky stands at. A sky that never had a time has no
// pair, so only the flag is set and SetSkyTime does the loading. When both slots are the same, the
// second pass finds the work done.
void CWeatherManager::SetSkyActive(TSkyInfo& sky, bool on) {
    sky.active = on;
    if (sky.time == -1.0f)
        return;
    for (int s : sky.slot) {
        if (s < 0 || s >= static_cast<int>(sky.times.size()))
            continue;
        TSkyTime& slot = sky.times[static_cast<size_t>(s)];
        slot.inUse = on;
        if (on)
            LoadSkyPictures(slot);
        else
            UnloadSkyPictures(slot);
    }
}

void CWeatherManager::SetFlareActive(TFlareInfo& flare, bool on) {
    flare.active = on;
    if (flare.time == -1.0f)
        return;
    for (int s : flare.slot) {
        if (s < 0 || s >= static_cast<int>(flare.times.size()))
            continue;
        TFlareTime& slot = flare.times[static_cast<size_t>(s)];
        slot.inUse = on;
        if (on)
            LoadFlarePictures(slot);
        else
            UnloadFlarePictures(slot);
    }
}

// Lists the pictures to draw for a sky with their weights, leaving out slots without one. The
// weights are not scaled up for a missing picture: with weights 0.75 and 0.25 and no cloud picture
// in the first slot, the result is one picture at 0.25. A pair of equal slots gives one picture at
// full weight instead of the same one twice.
TSkyOutput CWeatherManager::GetSkyOutput(const TSkyInfo& sky, bool clouds) {
    TSkyOutput out;
    if (sky.time == -1.0f || sky.slot[0] < 0)
        return out;
    TimeSlotPair pair;
    if (!ComputeTimeSlots(sky.time, static_cast<int>(sky.times.size()), pair))
        return out;
    const float w[2] = {pair.FirstWeight(), pair.SecondWeight()};
    const int slots = sky.slot[0] == sky.slot[1] ? 1 : 2;
    for (int k = 0; k < slots; ++k) {
        const TSkyTime& slot = sky.times[static_cast<size_t>(sky.slot[k])];
        Texture* tex = clouds ? slot.cloudTexture : slot.skyTexture;
        if (!tex)
            continue;
        out.texture[out.count] = tex;
        out.weight[out.count] = slots == 1 ? 1.0f : w[k];
        ++out.count;
    }
    return out;
}

// ---- Weather and time ----

void CWeatherManager::SetTime(float t) {
    if (!m_bLoaded || t == m_fTime)
        return;
    for (int w : {m_iCurWeather, m_iPrevWeather}) {
        if (w < 0 || w >= static_cast<int>(m_Weathers.size()))
            continue;
        const TWeatherInfo& weather = m_Weathers[static_cast<size_t>(w)];
        if (weather.sky >= 0 && weather.sky < static_cast<int>(m_Skies.size()))
            SetSkyTime(m_Skies[static_cast<size_t>(weather.sky)], t);
        if (weather.environment >= 0 && weather.environment < static_cast<int>(m_Environments.size()))
            SetEnvironmentTime(m_Environments[static_cast<size_t>(weather.environment)], t);
        if (weather.flare >= 0 && weather.flare < static_cast<int>(m_Flares.size()))
            SetFlareTime(m_Flares[static_cast<size_t>(weather.flare)], t);
    }
    m_fTime = t;
}

// Makes a weather current and brings its parts to the present time; the caller must have checked
// the index. Activation loads the pictures of the pair the sky or flare last stood at, which
// matters when its time already equals m_fTime, as SetSkyTime then returns without loading.
// Otherwise SetSkyTime exchanges the pair.
void CWeatherManager::ActivateWeather(int index) {
    m_iCurWeather = index;
    const TWeatherInfo& weather = m_Weathers[static_cast<size_t>(index)];
    if (weather.sky >= 0 && weather.sky < static_cast<int>(m_Skies.size())) {
        TSkyInfo& sky = m_Skies[static_cast<size_t>(weather.sky)];
        SetSkyActive(sky, true);
        if (m_fTime != -1.0f)
            SetSkyTime(sky, m_fTime);
    }
    if (weather.environment >= 0 && weather.environment < static_cast<int>(m_Environments.size()) && m_fTime != -1.0f)
        SetEnvironmentTime(m_Environments[static_cast<size_t>(weather.environment)], m_fTime);
    if (weather.flare >= 0 && weather.flare < static_cast<int>(m_Flares.size())) {
        TFlareInfo& flare = m_Flares[static_cast<size_t>(weather.flare)];
        SetFlareActive(flare, true);
        if (m_fTime != -1.0f)
            SetFlareTime(flare, m_fTime);
    }
}

// Starts a change to another weather; 0 means an index out of range or nothing loaded. The current
// weather again changes nothing, the previous one reverses the fade, and the first weather of all
// appears without a fade. Any other becomes current and the one before it fades out. With A fading
// into B, a request for C drops A, and the new fade starts from B alone.
int CWeatherManager::SetWeather(unsigned index) {
    if (!m_bLoaded || index >= m_Weathers.size())
        return 0;
    const int i = static_cast<int>(index);
    if (i == m_iCurWeather)
        return 1;
    if (i == m_iPrevWeather) {
        // The fade turns round: the returning weather goes on from where the leaving one stood.
        const double elapsed = m_engine->Seconds() - m_dStopwatchStart;
        // The remaining part of the fade becomes the elapsed part of the reversed one. With a
        // blend time of 10 and 3 seconds gone, the reading is 7: the old weather still had weight
        // 0.7 and goes on from 0.7. The minimum keeps the reading from falling below 0 when the
        // fade had run out.
        const double reading = m_fBlendTime - std::min<double>(elapsed, m_fBlendTime);
        m_dStopwatchStart = m_engine->Seconds() - reading;
        m_iPrevWeather = m_iCurWeather;
        m_iCurWeather = i;
        return 1;
    }
    if (m_iCurWeather == -1) {
        // Equal indexes mean no fade is running, so GetBlendFactor answers 1 at once.
        m_iPrevWeather = i;
        ActivateWeather(i);
        return 1;
    }
    if (m_iPrevWeather != m_iCurWeather && m_iPrevWeather >= 0) {
        // The weather still fading out goes at once; a sky or flare it shares with the weather
        // that stays or the one that comes keeps its pictures.
        const TWeatherInfo& leaving = m_Weathers[static_cast<size_t>(m_iPrevWeather)];
        const TWeatherInfo& staying = m_Weathers[static_cast<size_t>(m_iCurWeather)];
        const TWeatherInfo& coming = m_Weathers[index];
        if (leaving.sky >= 0 && leaving.sky < static_cast<int>(m_Skies.size()) && leaving.sky != staying.sky &&
            leaving.sky != coming.sky)
            SetSkyActive(m_Skies[static_cast<size_t>(leaving.sky)], false);
        if (leaving.flare >= 0 && leaving.flare < static_cast<int>(m_Flares.size()) && leaving.flare != staying.flare &&
            leaving.flare != coming.flare)
            SetFlareActive(m_Flares[static_cast<size_t>(leaving.flare)], false);
    }
    // The current index has to be saved before ActivateWeather overwrites it. The stopwatch is
    // read after activation, so the time spent loading pictures does not use up part of the fade.
    m_iPrevWeather = m_iCurWeather;
    ActivateWeather(i);
    m_dStopwatchStart = m_engine->Seconds();
    return 1;
}

// Gives the weight of the current weather, 0 at the start of a fade and 1 at its end: 1 second
// into a blend time of 4 gives 0.25. It also ends the fade by making the previous index equal to
// the current one, so a later SetWeather sees no fade only once this was called after the time ran
// out.
float CWeatherManager::GetBlendFactor() {
    if (!m_bLoaded)
        return 0.0f;
    if (m_iPrevWeather == m_iCurWeather)
        return 1.0f;
    if (m_fBlendTime == 0.0f) {
        m_iPrevWeather = m_iCurWeather;
        return 1.0f;
    }
    const float r = static_cast<float>((m_engine->Seconds() - m_dStopwatchStart) / m_fBlendTime);
    if (r < 1.0f)
        return std::max(0.0f, r);
    m_iPrevWeather = m_iCurWeather;
    return 1.0f;
}

// The record is the one from the last ApplyEnvironment, not one mixed for this call. The returned
// pointer stays the same while its contents change with the next application; pass copy to keep
// the values.
const TEnvironmentData* CWeatherManager::GetEnvironmentData(TEnvironmentData* copy) const {
    if (!m_bLoaded || m_fTime == -1.0f || m_iCurWeather == -1)
        return nullptr;
    if (copy)
        *copy = m_Applied;
    return &m_Applied;
}

// Mixes the records of both weathers, passes the result to the engine and keeps it in members.
// Returns 0 and changes nothing until a table, time and weather are set. The flags choose which
// groups are on; a group left out is switched off explicitly, because the engine would otherwise
// keep the setting of an earlier call.
int CWeatherManager::ApplyEnvironment(float x, float y, float z, float blend, DWORD flags, const _POINT3* eye) {
    if (!m_bLoaded || m_fTime == -1.0f || m_iCurWeather == -1)
        return 0;
    IWeatherEngine& e = *m_engine;
    const auto recordOf = [&](int weather, TEnvironmentData& out) {
        const int env = m_Weathers[static_cast<size_t>(weather)].environment;
        // A weather without a valid environment counts as an all-zero record. One whose
        // environment has no blocks or no time yet leaves out as it was, which for the current
        // weather is the record applied last.
        if (env < 0 || env >= static_cast<int>(m_Environments.size())) {
            out = TEnvironmentData::Zero();
            return;
        }
        const TEnvironmentInfo& info = m_Environments[static_cast<size_t>(env)];
        if (!info.blocks.empty() && info.time != -1.0f)
            out = info.current;
    };
    TEnvironmentData E = m_Applied;
    recordOf(m_iCurWeather, E);
    if (blend != 1.0f) {
        TEnvironmentData P;
        if (m_iPrevWeather >= 0 && m_iPrevWeather < static_cast<int>(m_Weathers.size()))
            recordOf(m_iPrevWeather, P);
        // The mix starts at the previous weather and moves towards the current one by blend, so
        // 0.25 is a quarter of the way to E.
        P.Lerp(E, blend);
        E = P;
    }
    m_Applied = E;

    // The filter needs its picture, so a missing one turns it off. The gradient below differs:
    // without a picture it stays on and is set with neither texture nor range.
    if (E.FilterStrength > 0.0f && m_lpFilterTex && m_lpFilterTex->iFrameNum > 0 && (flags & TER_ENV_GRADIENT)) {
        const _POINT4 range(E.FilterRange[0], E.FilterRange[1], E.FilterRange[2], E.FilterRange[3]);
        e.SetGradientRGB(TRUE, E.FilterStrength, m_lpFilterTex, &range);
    } else {
        e.SetGradientRGB(FALSE, 0.0f, nullptr, nullptr);
    }
    if (E.GradientStrength > 0.0f && (flags & TER_ENV_GRADIENT)) {
        const _POINT4 range(E.GradientRange[0], E.GradientRange[1], E.GradientRange[2], E.GradientRange[3]);
        if (m_lpGradientTex && m_lpGradientTex->iFrameNum > 0)
            e.SetGradient(TRUE, E.GradientStrength, m_lpGradientTex, &range);
        else
            e.SetGradient(TRUE, E.GradientStrength, nullptr, nullptr);
    } else {
        e.SetGradient(FALSE, 0.0f, nullptr, nullptr);
    }
    if (E.DOFStrength > 0.0f && (flags & TER_ENV_DOF))
        e.SetDOF(TRUE, E.DOFStrength, E.DOFFocusLen, E.DOFFalloff, E.DOFRange[0], E.DOFRange[1], E.DOFRange[2],
                 E.DOFRange[3]);
    else
        e.SetDOF(FALSE, 0, 0, 0, 0, 0, 0, 0);
    e.SetBackgroundColor(OpaqueARGB(E.BackgroundColor));
    e.SetAmbientLight(E.AmbientColor[0], E.AmbientColor[1], E.AmbientColor[2], E.AmbientStrength,
                      E.AmbientShineStrength);
    if (flags & TER_ENV_LIGHT) {
        const float* L = E.LightPosition;
        e.SetShadowLight(0, 1, 0, L[0], L[1], L[2]);
        // For a directional sun the light position is passed as it stands. Otherwise x and y are
        // added, so the light moves along with the given point while its height stays that of the
        // table.
        if (e.DirectionalSun())
            e.SetSceneLight(0, 1, 0, L[0], L[1], L[2], E.LightColor[0], E.LightColor[1], E.LightColor[2],
                            E.LightStrength, E.LightSpecularStrength, -1.0f, 0.0f);
        else
            e.SetSceneLight(0, 1, 1, x + L[0], y + L[1], L[2], E.LightColor[0], E.LightColor[1], E.LightColor[2],
                            E.LightStrength, E.LightSpecularStrength, -1.0f, 0.0f);
    } else {
        e.SetShadowLight(0, 0, 0, 0, 0, 0);
        e.EnableSceneLight(0, 0);
    }
    e.SetFog((flags & TER_ENV_FOG) ? TRUE : FALSE, OpaqueARGB(E.FogColor), E.FogRange[0], E.FogRange[1], 3);
    if (flags & TER_ENV_HDR) {
        float s = E.HDRStrength[0];
        if (eye) {
            float d[3] = {eye->x - x, eye->y - y, eye->z - z};
            // The strength goes from HDRStrength[0] to [1] as the direction from the point to the
            // eye turns upwards. Up to a normalised z of 0.25 the first value holds; 0.625 gives t
            // = 0.5, so strengths 1 and 2 make 1.5; straight up gives t = 1. When eye and point
            // coincide, the zero length is caught and dz is 0.
            const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            const float dz = len > 0.0f ? d[2] / len : 0.0f;
            const float t = (dz - 0.25f) / 0.75f > 0.0f ? (dz - 0.25f) / 0.75f : 0.0f;
            s = E.HDRStrength[0] + (E.HDRStrength[1] - E.HDRStrength[0]) * t;
        }
        e.SetHDR(1, s);
        if (E.GlowStrength != 0.0f)
            e.SetGlow(TRUE, E.GlowStrength);
        else
            e.SetGlow(FALSE, 0.0f);
    } else {
        e.SetHDR(0, 0.0f);
        e.SetGlow(FALSE, 0.0f);
    }

    // From here the mixed record is spread over the members that other methods read. Update takes
    // the water speed from them, so a new weather changes how fast the water drifts from now on
    // but not the distance already covered.
    std::copy(E.WaterColor, E.WaterColor + 3, m_WaterColor);
    m_WaterColor[3] = E.WaterOpacity;
    m_fWaterDeep = E.WaterDeep;
    m_fWaterRefStr = E.WaterRefStr;
    m_fWaterHeight = E.WaterHeight;
    m_WaterLight[0] = E.WaterAmbientStr;
    m_WaterLight[1] = E.WaterDiffuseStr;
    m_WaterLight[2] = E.WaterSpecularStr;
    m_WaterLight[3] = E.WaterGlossnessStr;
    m_fWaterSpeed = E.WaterSpeed;
    m_fCloudRotateSpeed = E.CloudSpeed;
    m_fGrassSpeed = E.GrassSpeed;
    m_fGrassStrength = E.GrassStrength;
    std::copy(E.AtmosphereColor, E.AtmosphereColor + 3, m_AtmosphereColor);
    m_AtmosphereRange[0] = E.AtmosphereRange[0];
    m_AtmosphereRange[1] = E.AtmosphereRange[1];
    m_fAtmosphereRangeFalloff = E.AtmosphereRangeFalloff;
    m_fAtmosphereAngleFalloff = E.AtmosphereAngleFalloff;
    m_fAtmosphereStr = E.AtmosphereStr;
    std::copy(E.CloudShadowColor, E.CloudShadowColor + 3, m_CloudShadowColor);
    m_fCloudShadowStr = E.CloudShadowStr;
    m_fSkyStrength = E.SkyStrength;
    m_fCloudStrength = E.CloudStrength;
    std::copy(E.SkyColor, E.SkyColor + 3, m_SkyColor);
    std::copy(E.CloudColor, E.CloudColor + 3, m_CloudColor);
    m_fTerrainRainStr = E.TerrainRainStr;
    m_fWeatherRainStr = E.WeatherRainStr;
    m_fTerrainSnowStr = E.TerrainSnowStr;
    m_fWeatherSnowStr = E.WeatherSnowStr;
    m_fSnowAngleThreshold = E.SnowAngleThreshold;
    m_fSnowAngleFalloff = E.SnowAngleFalloff;
    for (int i = 0; i < 2; ++i) {
        m_PRTAmbientScale[i] = E.PRTAmbientScale[i];
        m_PRTSunScale[i] = E.PRTSunScale[i];
        m_PRTAmbientContrast[i] = E.PRTAmbientContrast[i];
        m_PRTSunContrast[i] = E.PRTSunContrast[i];
    }
    const float c1[4] = {E.EnvColor1[0], E.EnvColor1[1], E.EnvColor1[2], E.EnvStrength1};
    const float c2[4] = {E.EnvColor2[0], E.EnvColor2[1], E.EnvColor2[2], E.EnvStrength2};
    e.SetEnvironmentColors(c1, c2);
    // The fog constants take the atmosphere colour and range; the fog colour and range went to
    // SetFog above.
    e.SetFogConstants(OpaqueARGB(E.AtmosphereColor), E.AtmosphereRange[0], E.AtmosphereRange[1],
                      E.AtmosphereRangeFalloff, E.AtmosphereAngleFalloff, E.AtmosphereStr);
    return 1;
}

// Adds the frame's share to the running sums: a drift direction of (1, 0, 0), a water speed of 2
// and dt of 0.5 move the drift by 1 along x. Since the sums carry on, a change of speed causes no
// jump. The stopwatch of a weather change is not advanced here; it reads the engine's clock.
void CWeatherManager::Update(float dt) {
    if (!m_bLoaded)
        return;
    m_vDrift.x += m_vDriftDir.x * m_fWaterSpeed * dt;
    m_vDrift.y += m_vDriftDir.y * m_fWaterSpeed * dt;
    m_vDrift.z += m_vDriftDir.z * m_fWaterSpeed * dt;
    m_fWaterFrame += static_cast<float>(m_uWaterAnimSpeed) * dt;
    m_fSeconds += dt;
    m_Ripple.Update(dt);
}

// ---- Textures ----

int CWeatherManager::SetWaterTexture(const wchar_t* colourFile, const wchar_t* bumpFile, float size, unsigned speed) {
    if (!m_bLoaded)
        return 0;
    // Each path draws over its own picture: the shaders over the bump picture, the fixed-function
    // stages over the colour picture. A map without a usable bump picture keeps its water in the
    // fixed-function form. The new pictures are taken before the old ones are given back, so that
    // setting the same files again (a script changing the size or speed) finds them loaded.
    Texture* bump = nullptr;
    Texture* colour = nullptr;
    if (WaterShaderPath() && bumpFile && *bumpFile)
        bump = m_engine->LoadTexture(bumpFile);
    // The colour picture is asked for only when no bump picture was obtained, so at most one of
    // the two is set afterwards.
    if (!bump && colourFile && *colourFile)
        colour = m_engine->LoadTexture(colourFile);
    m_engine->ReleaseTexture(m_lpWaterColorTex);
    m_engine->ReleaseTexture(m_lpWaterBumpTex);
    m_lpWaterBumpTex = bump;
    m_lpWaterColorTex = colour;
    m_fWaterTexSize = size;
    m_uWaterAnimSpeed = speed;
    m_fWaterFrame = 0.0f;
    return 1;
}

// Returns 1 even when no picture results, be it for want of shader support, an empty name or a
// failed load. The pointer is then null and ApplyEnvironment keeps the filter off. The pointer is
// cleared right after the release so that it never refers to a picture given back.
int CWeatherManager::SetFilterTexture(const wchar_t* file) {
    if (!m_bLoaded)
        return 0;
    m_engine->ReleaseTexture(m_lpFilterTex);
    m_lpFilterTex = nullptr;
    if ((g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) && file && *file)
        m_lpFilterTex = m_engine->LoadTexture(file);
    return 1;
}

// Works like the filter picture, but a null result does not switch the gradient off:
// ApplyEnvironment then sets it without a texture.
int CWeatherManager::SetGradientTexture(const wchar_t* file) {
    if (!m_bLoaded)
        return 0;
    m_engine->ReleaseTexture(m_lpGradientTex);
    m_lpGradientTex = nullptr;
    if ((g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) && file && *file)
        m_lpGradientTex = m_engine->LoadTexture(file);
    return 1;
}

}  // namespace D3D_Engine
