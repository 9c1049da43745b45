#pragma once
// What the weather manager asks of the engine: its clock, the environment settings it hands the
// applied weather to (fog, lights, post effects, atmosphere constants), the pictures of the sky and
// flare tables and the table files themselves. The engine's own side forwards to the engine
// functions; tests hand the manager a recording double.
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

class Texture;
struct SURFACE;

class IWeatherEngine {
public:
    virtual ~IWeatherEngine() = default;

    // Seconds on a monotonic clock (the stopwatch of a weather change).
    virtual double Seconds() = 0;

    virtual void SetGradientRGB(BOOL on, float strength, Texture* texture, const _POINT4* range) = 0;
    virtual void SetGradient(BOOL on, float strength, Texture* texture, const _POINT4* range) = 0;
    virtual void SetDOF(BOOL on, float strength, float focusLength, float falloff, float startX, float startY,
                        float rangeX, float rangeY) = 0;
    virtual void SetBackgroundColor(DWORD argb) = 0;
    virtual void SetAmbientLight(float r, float g, float b, float strength, float shineStrength) = 0;
    virtual void SetShadowLight(int index, int enable, int type, float x, float y, float z) = 0;
    virtual void SetSceneLight(int index, int enable, int type, float x, float y, float z, float r, float g, float b,
                               float strength, float specular, float range, float flags) = 0;
    virtual void EnableSceneLight(int index, int enable) = 0;
    virtual void SetFog(BOOL enable, DWORD argb, float start, float end, DWORD mode) = 0;
    virtual void SetHDR(int mode, float strength) = 0;
    virtual void SetGlow(BOOL on, float strength) = 0;
    // The two environment colours (r, g, b, strength) the material shaders read.
    virtual void SetEnvironmentColors(const float (&first)[4], const float (&second)[4]) = 0;
    virtual void SetFogConstants(DWORD argb, float rangeStart, float rangeEnd, float rangeFalloff, float angleFalloff,
                                 float strength) = 0;
    // True when the engine lights the scene with a directional sun (OpenGL ES start flag).
    virtual bool DirectionalSun() = 0;
    // The visible fraction (0..1) of a width x height pixel quad at a world point.
    virtual float FlareVisibility(float width, float height, float x, float y, float z) = 0;

    // Pictures (null when the file cannot be loaded) and their release (null allowed).
    virtual Texture* LoadTexture(const std::wstring& path) = 0;
    virtual void ReleaseTexture(Texture* texture) = 0;
    virtual SURFACE* LoadSurface(const std::wstring& path) = 0;
    virtual void ReleaseSurface(SURFACE* surface) = 0;

    // A whole table file through the engine file layer (regular files up to `limit` bytes).
    virtual bool ReadFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) = 0;
};

// The engine's side: forwards to the engine functions. Programs that want one service otherwise
// (a clock of their own) derive from it.
class CEngineWeather : public IWeatherEngine {
public:
    double Seconds() override;
    void SetGradientRGB(BOOL on, float strength, Texture* texture, const _POINT4* range) override;
    void SetGradient(BOOL on, float strength, Texture* texture, const _POINT4* range) override;
    void SetDOF(BOOL on, float strength, float focusLength, float falloff, float startX, float startY, float rangeX,
                float rangeY) override;
    void SetBackgroundColor(DWORD argb) override;
    void SetAmbientLight(float r, float g, float b, float strength, float shineStrength) override;
    void SetShadowLight(int index, int enable, int type, float x, float y, float z) override;
    void SetSceneLight(int index, int enable, int type, float x, float y, float z, float r, float g, float b,
                       float strength, float specular, float range, float flags) override;
    void EnableSceneLight(int index, int enable) override;
    void SetFog(BOOL enable, DWORD argb, float start, float end, DWORD mode) override;
    void SetHDR(int mode, float strength) override;
    void SetGlow(BOOL on, float strength) override;
    void SetEnvironmentColors(const float (&first)[4], const float (&second)[4]) override;
    void SetFogConstants(DWORD argb, float rangeStart, float rangeEnd, float rangeFalloff, float angleFalloff,
                         float strength) override;
    bool DirectionalSun() override;
    float FlareVisibility(float width, float height, float x, float y, float z) override;
    Texture* LoadTexture(const std::wstring& path) override;
    void ReleaseTexture(Texture* texture) override;
    SURFACE* LoadSurface(const std::wstring& path) override;
    void ReleaseSurface(SURFACE* surface) override;
    bool ReadFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) override;
};

// The one engine-side instance the managers use by default.
IWeatherEngine& EngineWeatherServices();

}  // namespace D3D_Engine
