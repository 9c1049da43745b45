#pragma once
// D3D_Engine::CWeatherManager: a map's weather tables, the current weather and the one it fades
// away from, the time of day, and the environment blended from them every frame and handed to the
// engine's fog, lights and post effects. It also owns the sky geometry, the water grid, the ripple
// list and the water render targets, and draws the sky, clouds, flares and water
// (WeatherSky.cpp, WaterSurface.cpp).
//
// Threads: Reset, the table loads and the scene's set-up calls run on the scene loading thread
// while the map loads; everything else on the main thread. No locks.
#include "engine/EngineMath.h"
#include "world/terrain/TerrainShowFlags.h"
#include "world/water/WaterRipple.h"
#include "world/weather/WeatherEngine.h"
#include "world/weather/WeatherTables.h"

#include <functional>
#include <string>
#include <vector>

class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;
class IDirect3DTexture9;
class IDirect3DSurface9;

namespace D3D_Engine {

class CTerrain;
class CTerrainRain;

// Render flags of the weather drawing (beside the show flags).
enum : DWORD {
    TER_ENV_FOG = 0x10,
    TER_ENV_HDR = 0x20,
    TER_ENV_LIGHT = 0x40,
    TER_FLARE = 0x80,
    TER_SKY = 0x100,
    TER_CLOUD = 0x200,
    TER_WATER = 0x400,
    TER_ENV_GRADIENT = 0x800,
    TER_WATER_REF_TER = 0x1000,
    TER_WATER_REF_OBJ = 0x2000,
    TER_WATER_REF_SKY = 0x4000,
    TER_WATER_REF_CLOUD = 0x8000,
    TER_ENV_DOF = 0x10000,
};

// The flares of this frame: up to four FLARE time slots with their weights.
struct TFlareList {
    int count = 0;
    float weight[4] = {0, 0, 0, 0};
    const TFlareTime* slot[4] = {nullptr, nullptr, nullptr, nullptr};
};

// A sky or cloud picture with its weight.
struct TWeightedPicture {
    Texture* texture = nullptr;
    float weight = 0.0f;
};

class CWeatherManager {
public:
    CWeatherManager();
    ~CWeatherManager();
    CWeatherManager(const CWeatherManager&) = delete;
    CWeatherManager& operator=(const CWeatherManager&) = delete;

    // The engine services (null: the engine's own). Set before Reset.
    void SetEngine(IWeatherEngine* engine);
    IWeatherEngine& Engine() const { return *m_engine; }

    // ---- Life ----
    // Clears to the defaults, builds the sky geometry (dome of `skySegments` rings, box when 0), the
    // water grid, the ripple map, the refraction copy and the reflection target where the device
    // allows, and sets the loaded flag. Device objects are made only when a device exists.
    void Reset(int skySegments);
    void Release();
    bool IsLoaded() const { return m_bLoaded; }

    // ---- Tables (return the number of entries read; 0 when missing, refused or not loaded) ----
    int LoadSkyTable(const wchar_t* path, const wchar_t* directory);
    int LoadEnvironmentTable(const wchar_t* path, const wchar_t* directory);
    int LoadFlareTable(const wchar_t* path, const wchar_t* directory);
    // After the other three: names are resolved against them.
    int LoadWeatherTable(const wchar_t* path);
    // The last table refusal in words (empty when the last load was clean or the file missing).
    const std::string& GetLastError() const { return m_error; }

    // ---- Weather and time ----
    void SetTime(float t);
    float GetTime() const { return m_fTime; }
    int SetWeather(unsigned index);
    float GetBlendFactor();
    int GetCurrentWeather() const { return m_iCurWeather; }
    int GetPreviousWeather() const { return m_iPrevWeather; }
    // Seconds a weather change takes to cross-fade (0: immediate, the default).
    void SetBlendTime(float seconds) { m_fBlendTime = seconds < 0.0f ? 0.0f : seconds; }
    float GetBlendTime() const { return m_fBlendTime; }
    int ApplyEnvironment(float x, float y, float z, float blend, DWORD flags, const _POINT3* eye);
    void Update(float dt);

    // ---- Settings ----
    void SetSkySize(unsigned n) { m_uSkySize = n; }
    unsigned GetSkySize() const { return m_uSkySize; }
    void SetCloudRotateSpeed(float v) { m_fCloudRotateSpeed = v; }
    void SetWaterMoveVector(float x, float y, float z) { m_vDriftDir = _POINT3(x, y, z); }
    void SetWeatherParam(unsigned extent) { m_uWaterExtent = extent; }
    unsigned GetWeatherParam() const { return m_uWaterExtent; }
    int SetWaterTexture(const wchar_t* colourFile, const wchar_t* bumpFile, float size, unsigned speed);
    int SetFilterTexture(const wchar_t* file);
    int SetGradientTexture(const wchar_t* file);

    // ---- Tables and records ----
    int GetWeatherCount() const { return m_bLoaded ? static_cast<int>(m_Weathers.size()) : 0; }
    const TWeatherInfo* GetWeather(int i) const;
    const char* GetWeatherName(int i) const;
    const TEnvironmentData* GetEnvironmentData(TEnvironmentData* copy = nullptr) const;
    CWaterRipple* GetWaterRipple() { return m_bLoaded ? &m_Ripple : nullptr; }
    const std::vector<TSkyInfo>& GetSkyTable() const { return m_Skies; }
    const std::vector<TEnvironmentInfo>& GetEnvironmentTable() const { return m_Environments; }
    const std::vector<TFlareInfo>& GetFlareTable() const { return m_Flares; }
    const std::vector<TWeatherInfo>& GetWeatherTable() const { return m_Weathers; }

    // ---- Entry helpers (time of day, the active switch, the drawing outputs) ----
    int SetSkyTime(TSkyInfo& sky, float t);
    int SetFlareTime(TFlareInfo& flare, float t);
    static int SetEnvironmentTime(TEnvironmentInfo& env, float t);
    void SetSkyActive(TSkyInfo& sky, bool on);
    void SetFlareActive(TFlareInfo& flare, bool on);
    // The sky (or cloud) pictures of the current pair that exist, with their time weights.
    static TSkyOutput GetSkyOutput(const TSkyInfo& sky, bool clouds);

    // ---- Drawing (WeatherSky.cpp) ----
    // How the sky and the clouds are drawn: over what is there (before the scene), only their
    // states set with nothing drawn (the layers are drawn behind the opaque ground instead, with
    // the same states), or behind what is there: the caller's viewport puts them at the far plane
    // and the depth test keeps them to the pixels nothing else was drawn into.
    enum class SkyPass { Over, StatesOnly, Behind };
    int RenderSky(float x, float y, float z, float blend, SkyPass pass = SkyPass::Over);
    int RenderCloud(float x, float y, float z, float blend, SkyPass pass = SkyPass::Over);
    int CollectFlares(float blend, TFlareList& list) const;
    // The sun's glow behind the clouds, a blended screen-space blit, in the sky's pass: over what
    // is there, only its states, or depth-tested where the caller's viewport puts it (the far
    // plane); the device's states are left as the blit over the scene leaves them.
    int RenderFlareBackground(float x, float y, float z, const TFlareList& list, SkyPass pass = SkyPass::Over);
    int RenderFlareForeground(float x, float y, float z, const TFlareList& list);
    float QueryFlareOcclusion(float x, float y, float z, const TFlareList& list);
    // Up to four weighted sky (or cloud) pictures of the current and fading weathers.
    int CollectPictures(float blend, bool clouds, TWeightedPicture (&out)[4]) const;
    // The cloud layer's rotation in degrees at the current seconds counter.
    float GetCloudAngle() const;
    // The sun: viewer position plus the applied light position scaled to the sky size.
    _POINT3 GetSunPoint(float x, float y, float z) const;
    int GetSkyVertexCount() const { return m_iSkyVertexNum; }
    int GetSkyPrimitiveCount() const { return m_iSkyPrimitiveNum; }
    // The sky geometry as built (5 floats per vertex) and its indices, kept for rebuilding.
    const std::vector<float>& GetSkyVertices() const { return m_SkyVertices; }
    const std::vector<uint16_t>& GetSkyIndices() const { return m_SkyIndices; }

    // ---- Water (WaterSurface.cpp, WaterShaderPath.cpp) ----
    // The water plane at the applied water height round (x, y). With the water shaders of the pack
    // on a device with extended shader model 2 it is drawn through them over the bump picture: the
    // scene drawn so far copied for refraction, the reflection picture (the sky and clouds when the
    // flags ask, the terrain and objects through the reflection drawer), the ripple map and the
    // ground rain's rings. Elsewhere it is the colour picture scrolling with the drift through the
    // fixed-function stages. With a mask type (1 or 2) and a mask drawer the water shows only where
    // the stencil mask allows. 0 when not loaded, without time or weather, or without the picture
    // its path needs.
    int RenderWater(float x, float y, float z, float blend, DWORD flags, CTerrain* terrain,
                    CTerrainRain* terrainRain = nullptr, int waterMaskType = 0);
    // Whether RenderWater takes the shader path on this device (its shaders are loaded).
    static bool WaterShaderPath();
    void OnLost();
    void OnReset();
    bool HasWaterGrid() const { return m_lpWaterVB != nullptr; }
    // Draws the terrain's water mask into the stencil buffer (set by the terrain drawing); the
    // water then shows only where the mask type allows (2: where nothing was drawn, 1: where it was).
    void SetWaterMaskDrawer(std::function<void()> drawer) { m_WaterMaskDrawer = std::move(drawer); }
    // Draws the terrain (mode 1), its objects (2) or both (3) into the water's reflection picture
    // with the camera already mirrored about the water plane (set by the terrain drawing).
    void SetWaterReflectionDrawer(std::function<void(int mode)> drawer) { m_ReflectionDrawer = std::move(drawer); }
    bool HasReflectionTarget() const { return m_lpReflectSurf != nullptr && m_lpReflectDepth != nullptr; }
    bool HasRippleTarget() const { return m_lpRippleSurf != nullptr; }
    _POINT3 GetWaterDrift() const { return m_vDrift; }
    // The water picture's tiling size and frames a second (SetWaterTexture).
    float GetWaterTexSize() const { return m_fWaterTexSize; }
    unsigned GetWaterTexSpeed() const { return m_uWaterAnimSpeed; }
    float GetWaterFrameCounter() const { return m_fWaterFrame; }

    // ---- Applied values ----
    float GetTimeCounter() const { return m_fSeconds; }
    float GetCloudRotateSpeed() const { return m_fCloudRotateSpeed; }
    _POINT3 GetCloudMoveVector() const { return m_vDriftDir; }
    const float* GetWaterColor() const { return m_WaterColor; }
    float GetWaterDeep() const { return m_fWaterDeep; }
    float GetWaterRefStr() const { return m_fWaterRefStr; }
    float GetWaterHeight() const { return m_fWaterHeight; }
    float GetWaterSpeed() const { return m_fWaterSpeed; }
    float GetGrassSpeed() const { return m_fGrassSpeed; }
    float GetGrassStrength() const { return m_fGrassStrength; }
    const float* GetCloudShadowColor() const { return m_CloudShadowColor; }
    float GetCloudShadowStrength() const { return m_fCloudShadowStr; }
    float GetSkyStrength() const { return m_fSkyStrength; }
    float GetCloudStrength() const { return m_fCloudStrength; }
    const float* GetSkyColor() const { return m_SkyColor; }
    const float* GetCloudColor() const { return m_CloudColor; }
    float GetTerrainRainStrength() const { return m_fTerrainRainStr; }
    float GetWeatherRainStrength() const { return m_fWeatherRainStr; }
    float GetTerrainSnowStrength() const { return m_fTerrainSnowStr; }
    float GetWeatherSnowStrength() const { return m_fWeatherSnowStr; }
    float GetSnowAngleThreshold() const { return m_fSnowAngleThreshold; }
    float GetSnowAngleFalloff() const { return m_fSnowAngleFalloff; }
    float GetPRTAmbientScale(int i) const { return PRT(m_PRTAmbientScale, i); }
    float GetPRTSunScale(int i) const { return PRT(m_PRTSunScale, i); }
    float GetPRTAmbientContrast(int i) const { return PRT(m_PRTAmbientContrast, i); }
    float GetPRTSunContrast(int i) const { return PRT(m_PRTSunContrast, i); }
    const float* GetAtmosphereColor() const { return m_AtmosphereColor; }

private:
    static float PRT(const float (&v)[2], int i) { return i == 0 || i == 1 ? v[i] : -1.0f; }
    void ClearValues();
    void ReleaseTables();
    void ActivateWeather(int index);
    void LoadSkyPictures(TSkyTime& slot);
    void UnloadSkyPictures(TSkyTime& slot);
    void LoadFlarePictures(TFlareTime& slot);
    void UnloadFlarePictures(TFlareTime& slot);
    bool ReadTable(const wchar_t* path, std::vector<uint8_t>& bytes);
    void BuildSkyGeometry(int segments);
    void CreateSkyBuffers();
    void CreateWaterGrid();
    void CreateTargets();
    void ReleaseDeviceObjects();
    int DrawSkyLayer(float x, float y, float z, float blend, bool clouds, SkyPass pass);
    int RenderWaterFixed(float x, float y, int waterMaskType, CTerrain* terrain);
    int RenderWaterShader(float x, float y, float z, float blend, DWORD flags, CTerrain* terrain,
                          CTerrainRain* terrainRain, int waterMaskType);
    void RenderReflection(float z, DWORD flags, float blend);
    // Clears the stencil, lets the mask drawer fill it and sets the stencil test for the mask type;
    // false (nothing set) without a mask.
    bool BeginWaterMask(int waterMaskType);

    IWeatherEngine* m_engine;
    bool m_bLoaded = false;
    std::vector<TSkyInfo> m_Skies;
    std::vector<TEnvironmentInfo> m_Environments;
    std::vector<TFlareInfo> m_Flares;
    std::vector<TWeatherInfo> m_Weathers;
    std::string m_error;

    float m_fTime = -1.0f;
    float m_fSeconds = 0.0f;
    float m_fBlendTime = 0.0f;
    int m_iPrevWeather = -1;
    int m_iCurWeather = -1;
    unsigned m_uSkySize = 1;

    int m_iSkySegments = 0;
    int m_iSkyVertexNum = 0;
    int m_iSkyPrimitiveNum = 0;
    std::vector<float> m_SkyVertices;
    std::vector<uint16_t> m_SkyIndices;
    IDirect3DVertexBuffer9* m_lpSkyVB = nullptr;
    IDirect3DIndexBuffer9* m_lpSkyIB = nullptr;

    float m_fCloudRotateSpeed = 0.0f;
    float m_fWaterSpeed = 0.0f;
    float m_fGrassSpeed = 0.0f;
    float m_fGrassStrength = 1.0f;
    _POINT3 m_vDriftDir;
    _POINT3 m_vDrift;
    unsigned m_uWaterExtent = 1;
    unsigned m_uWaterAnimSpeed = 0;
    float m_fWaterFrame = 0.0f;
    float m_fWaterTexSize = 0.0f;
    IDirect3DVertexBuffer9* m_lpWaterVB = nullptr;
    IDirect3DIndexBuffer9* m_lpWaterIB = nullptr;
    Texture* m_lpWaterColorTex = nullptr;
    Texture* m_lpWaterBumpTex = nullptr;

    float m_WaterColor[4] = {0.2f, 0.35f, 0.4f, 0.9f};
    float m_fWaterDeep = 5.0f;
    float m_fWaterRefStr = 1.0f;
    float m_fWaterHeight = 0.0f;
    float m_WaterLight[4] = {0, 0, 1, 1};  // ambient, diffuse, specular, glossiness
    float m_AtmosphereColor[3] = {0, 0, 0};
    float m_AtmosphereRange[2] = {0, 1000};
    float m_fAtmosphereRangeFalloff = 3.0f;
    float m_fAtmosphereAngleFalloff = 20.0f;
    float m_fAtmosphereStr = 1.0f;
    float m_CloudShadowColor[3] = {0, 0, 0};
    float m_fCloudShadowStr = 1.0f;
    float m_fSkyStrength = 1.0f;
    float m_fCloudStrength = 1.0f;
    float m_SkyColor[3] = {1, 1, 1};
    float m_CloudColor[3] = {1, 1, 1};
    float m_fTerrainRainStr = 0, m_fWeatherRainStr = 0, m_fTerrainSnowStr = 0, m_fWeatherSnowStr = 0;
    float m_fSnowAngleThreshold = 0, m_fSnowAngleFalloff = 0;
    float m_PRTAmbientScale[2] = {1, 1};
    float m_PRTSunScale[2] = {1, 1};
    float m_PRTAmbientContrast[2] = {1, 1};
    float m_PRTSunContrast[2] = {1, 1};
    Texture* m_lpFilterTex = nullptr;
    Texture* m_lpGradientTex = nullptr;

    double m_dStopwatchStart = 0.0;  // engine seconds at the start of the weather change
    TEnvironmentData m_Applied;

    IDirect3DTexture9* m_lpRippleTex = nullptr;
    IDirect3DSurface9* m_lpRippleSurf = nullptr;
    CWaterRipple m_Ripple;
    IDirect3DTexture9* m_lpReflectTex = nullptr;
    IDirect3DSurface9* m_lpReflectSurf = nullptr;
    IDirect3DSurface9* m_lpReflectDepth = nullptr;
    // The copy of the scene drawn before the water, read for refraction.
    IDirect3DTexture9* m_lpRefractTex = nullptr;
    IDirect3DSurface9* m_lpRefractSurf = nullptr;
    std::function<void()> m_WaterMaskDrawer;
    std::function<void(int)> m_ReflectionDrawer;
};

// The pixel a flare ghost of `length` stands on for a sun at normalised screen point (nx, ny):
// length 0 on the sun, 0.5 at the screen centre, 1 mirrored through the centre.
_POINT2_INT FlareGhostPosition(float nx, float ny, float length, int screenWidth, int screenHeight);

// The water grid: 17 x 17 vertices (x, y, z, u, v) spanning -1..1 and 16 x 16 quads of two
// triangles.
void BuildWaterGrid(std::vector<float>& vertices, std::vector<uint16_t>& indices);

}  // namespace D3D_Engine
