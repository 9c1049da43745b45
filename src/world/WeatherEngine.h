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

    // Pictures (null when the file cannot be loaded) and their release (null allowed).
    virtual Texture* LoadTexture(const std::wstring& path) = 0;
    virtual void ReleaseTexture(Texture* texture) = 0;
    virtual SURFACE* LoadSurface(const std::wstring& path) = 0;
    virtual void ReleaseSurface(SURFACE* surface) = 0;

    // A whole table file through the engine file layer (regular files up to `limit` bytes).
    virtual bool ReadFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) = 0;
};

// The engine's side: forwards to the engine functions.
IWeatherEngine& EngineWeatherServices();

}  // namespace D3D_Engine
