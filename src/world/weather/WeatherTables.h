#pragma once
// The records of a map's five weather tables (SKY, ENVIRONMENT, FLARE, WEATHER, REGION) and the
// time-of-day rule that picks the pair of time slots to show. The readers (one file each) fill
// these records from text without touching the device; the weather manager loads and frees the
// pictures they name.
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace D3D_Engine {

class Texture;
struct SURFACE;

// The environment of one time of day: 99 floats, blended field by field. The constructor gives
// the record default.
struct TEnvironmentData {
    float BackgroundColor[3] = {0, 0, 0};
    float FogColor[3] = {0, 0, 0};
    float FogRange[2] = {0, 100};
    float AmbientColor[3] = {0.3f, 0.3f, 0.3f};
    float AmbientStrength = 1;
    float AmbientShineStrength = 1;
    float LightColor[3] = {1, 1, 1};
    float LightStrength = 1;
    float LightSpecularStrength = 1;
    float LightPosition[3] = {0, 0, 100};
    float RadiosityStrength = 0;
    float HDRStrength[2] = {0, 0.5f};
    float GlowStrength = 1;
    float WaterColor[3] = {0.3f, 0.3f, 0.3f};
    float WaterOpacity = 0.5f;
    float WaterDeep = 0.3f;
    float WaterRefStr = 0.3f;
    float WaterHeight = 0;
    float WaterAmbientStr = 0.3f;
    float WaterDiffuseStr = 0.3f;
    float WaterSpecularStr = 0.5f;
    float WaterGlossnessStr = 0.8f;
    float WaterSpeed = 0;
    float CloudSpeed = 0;
    float GrassSpeed = 0;
    float GrassStrength = 1;
    float AtmosphereColor[3] = {0, 0, 0};
    float AtmosphereRange[2] = {0, 100};
    float AtmosphereRangeFalloff = 1;
    float AtmosphereAngleFalloff = 1;
    float AtmosphereStr = 0;
    float CloudShadowColor[3] = {1, 1, 1};
    float CloudShadowStr = 0;
    float SkyStrength = 1;
    float CloudStrength = 1;
    float SkyColor[3] = {1, 1, 1};
    float CloudColor[3] = {1, 1, 1};
    float TerrainRainStr = 0;
    float WeatherRainStr = 0;
    float TerrainSnowStr = 0;
    float WeatherSnowStr = 0;
    float SnowAngleThreshold = 0;
    float SnowAngleFalloff = 1;
    float PRTAmbientScale[2] = {1, 1};  // terrain, grass
    float PRTSunScale[2] = {1, 1};
    float PRTAmbientContrast[2] = {1, 1};
    float PRTSunContrast[2] = {1, 1};
    float EnvStrength1 = 1;
    float EnvStrength2 = 1;
    float EnvColor1[3] = {1, 1, 1};
    float EnvColor2[3] = {1, 1, 1};
    float FilterRange[4] = {0, 100, 0, 1};
    float FilterStrength = 0;
    float GradientRange[4] = {0, 100, 0, 1};
    float GradientStrength = 0;
    float DOFRange[4] = {50, 50, 20, 20};
    float DOFFocusLen = 0;
    float DOFStrength = 0;
    float DOFFalloff = 1;

    static constexpr size_t kFloatCount = 99;
    // Field by field: this x (1 - w) + other x w (w = 0 keeps this record exactly).
    void Lerp(const TEnvironmentData& other, float w);
    // Every float zero.
    static TEnvironmentData Zero();
    // The floats in record order.
    void ToFloats(float (&out)[kFloatCount]) const;
    void FromFloats(const float (&in)[kFloatCount]);
};
static_assert(sizeof(TEnvironmentData) == TEnvironmentData::kFloatCount * sizeof(float),
              "the environment record is 99 packed floats");
static_assert(std::is_standard_layout<TEnvironmentData>::value, "the environment record is plain data");

// The slot pair of time of day t over n slots: f = t x n, first = floor(f), second = first when f
// is whole, else the next slot, wrapping to 0 after the last. t must be in 0..1 (1 counts as 0).
struct TimeSlotPair {
    int first = -1;
    int second = -1;
    float f = 0.0f;
    // Weights of the pair: 1 - frac(f) for the first, frac(f) for the second.
    float FirstWeight() const;
    float SecondWeight() const { return 1.0f - FirstWeight(); }
};
// False when n < 1, t < 0 or t > 1.
bool ComputeTimeSlots(float t, int n, TimeSlotPair& out);

struct TSkyTime {
    std::wstring skyFile;    // empty: none
    std::wstring cloudFile;  // empty: none
    std::wstring reflectFile;
    Texture* skyTexture = nullptr;
    Texture* cloudTexture = nullptr;
    bool inUse = false;
    bool loaded = false;
};

// What the sky or cloud drawing gets of the current pair: the slots whose picture exists.
struct TSkyOutput {
    int count = 0;
    float weight[2] = {0, 0};
    Texture* texture[2] = {nullptr, nullptr};
};

struct TSkyInfo {
    bool loaded = true;
    bool active = false;
    std::string name;
    float time = -1.0f;
    int slot[2] = {-1, -1};
    std::vector<TSkyTime> times;
};

struct TEnvironmentInfo {
    bool loaded = true;
    std::string name;
    float time = -1.0f;
    int slot[2] = {-1, -1};
    std::vector<TEnvironmentData> blocks;
    TEnvironmentData current;  // interpolated for the current time
};

enum : int { FLARE_MODE_NORMAL = 0, FLARE_MODE_SCREEN = 4 };

struct TFlareElement {
    std::wstring file;
    SURFACE* surface = nullptr;
    float size[2] = {0, 0};
    float length = 0.0f;
    int mode = FLARE_MODE_NORMAL;
};

struct TFlareTime {
    bool inUse = false;
    bool loaded = false;
    std::wstring backgroundFile;  // empty: no background sprite
    SURFACE* backgroundSurface = nullptr;
    float backgroundSize[2] = {0, 0};
    int backgroundMode = FLARE_MODE_NORMAL;
    std::vector<TFlareElement> elements;
    float occultationSize[2] = {0, 0};
};

struct TFlareInfo {
    bool loaded = true;
    bool active = false;
    std::string name;
    float time = -1.0f;
    int slot[2] = {-1, -1};
    std::vector<TFlareTime> times;
};

struct TWeatherInfo {
    bool loaded = true;
    std::string name;
    int environment = -1;
    int sky = -1;
    int flare = -1;
};

struct TRegionInfo {
    std::string name;
    int currentWeather = -1;    // slot in `weathers`: 0, or -1 without weathers
    std::vector<int> weathers;  // indices into the WEATHER table, -1 where a name matched nothing
};

// Index of the first entry whose name equals `name` exactly, else -1.
template <typename T>
int FindWeatherTableName(const std::vector<T>& table, const std::string& name) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].name == name)
            return static_cast<int>(i);
    return -1;
}

}  // namespace D3D_Engine
