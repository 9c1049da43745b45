/*
 * Connects the weather manager's service interface to the engine's free functions and globals.
 * Nearly all methods hand their arguments on unchanged and keep no state of their own, so what is
 * set here lives in the engine and stays until it is set again. The manager reaches this class
 * only through IWeatherEngine, which lets another implementation take its place. One shared
 * instance serves the managers that were given no engine.
 */
#include "world/weather/WeatherEngine.h"

#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "world/terrain/WorldFile.h"

#include <cstdio>
#include <sys/stat.h>

namespace D3D_Engine {

double CEngineWeather::Seconds() {
    return GetMachineTime(0);
}
void CEngineWeather::SetGradientRGB(BOOL on, float strength, Texture* texture, const _POINT4* range) {
    // The namespace qualifier is needed here and in the methods below: inside the class the bare
    // name finds the member first, not the engine function of the same name. The engine function
    // takes one more argument than the interface offers, which is passed as null.
    D3D_Engine::SetGradientRGB(on, strength, texture, range, nullptr);
}
void CEngineWeather::SetGradient(BOOL on, float strength, Texture* texture, const _POINT4* range) {
    D3D_Engine::SetGradient(on, strength, texture, range, nullptr);
}
void CEngineWeather::SetDOF(BOOL on, float strength, float focusLength, float falloff, float startX, float startY,
                            float rangeX, float rangeY) {
    D3D_Engine::SetDOF(on, strength, focusLength, falloff, startX, startY, rangeX, rangeY);
}
void CEngineWeather::SetBackgroundColor(DWORD argb) {
    D3D_Engine::SetBackgroundColor(argb);
}
void CEngineWeather::SetAmbientLight(float r, float g, float b, float strength, float shineStrength) {
    D3D_Engine::SetAmbientLight(r, g, b, strength, shineStrength);
}
void CEngineWeather::SetShadowLight(int index, int enable, int type, float x, float y, float z) {
    D3D_Engine::SetShadowLight(index, enable, type, x, y, z);
}
void CEngineWeather::SetSceneLight(int index, int enable, int type, float x, float y, float z, float r, float g,
                                   float b, float strength, float specular, float range, float flags) {
    D3D_Engine::SetSceneLight(index, enable, type, x, y, z, r, g, b, strength, specular, range, flags);
}
void CEngineWeather::EnableSceneLight(int index, int enable) {
    D3D_Engine::EnableSceneLight(index, enable);
}
void CEngineWeather::SetFog(BOOL enable, DWORD argb, float start, float end, DWORD mode) {
    D3D_Engine::SetFog(enable, argb, start, end, mode);
}
void CEngineWeather::SetHDR(int mode, float strength) {
    D3D_Engine::SetHDR(mode, strength);
}
void CEngineWeather::SetGlow(BOOL on, float strength) {
    D3D_Engine::SetGlow(on, strength);
}
void CEngineWeather::SetEnvironmentColors(const float (&first)[4], const float (&second)[4]) {
    // These go straight into the shared effect parameters, colour in the first three components
    // and strength in the fourth, so the latest call wins for all readers.
    g_Effect3D.EnvironmentParam[0] = _FRGBA{first[0], first[1], first[2], first[3]};
    g_Effect3D.EnvironmentParam[1] = _FRGBA{second[0], second[1], second[2], second[3]};
}
void CEngineWeather::SetFogConstants(DWORD argb, float rangeStart, float rangeEnd, float rangeFalloff,
                                     float angleFalloff, float strength) {
    D3D_Engine::SetFogConstants(argb, rangeStart, rangeEnd, rangeFalloff, angleFalloff, strength);
}
// Read from the start flags at each call, so nothing has to be refreshed here when they change.
bool CEngineWeather::DirectionalSun() {
    return (g_dwInit3DFlags & INIT3DFLAG_OPENGLES) != 0;
}
float CEngineWeather::FlareVisibility(float width, float height, float x, float y, float z) {
    return QueryFlareVisibility(width, height, x, y, z);
}
Texture* CEngineWeather::LoadTexture(const std::wstring& path) {
    return D3D_Engine::LoadTexture(path.c_str(), 1, 1);
}
void CEngineWeather::ReleaseTexture(Texture* texture) {
    // The interface allows null, so callers can release a slot's pictures without asking which of
    // them were loaded.
    if (texture)
        D3D_Engine::ReleaseTexture(texture);
}
SURFACE* CEngineWeather::LoadSurface(const std::wstring& path) {
    return CreateSurfaceFromFile(path.c_str());
}
void CEngineWeather::ReleaseSurface(SURFACE* surface) {
    if (surface)
        D3D_Engine::ReleaseSurface(surface);
}
bool CEngineWeather::ReadFile(const std::wstring& path, size_t limit, std::vector<uint8_t>& out) {
    return D3D_Engine::ReadWholeFile(path, limit, out);
}

// The instance is built at the first call, so a manager constructed during static initialisation
// already finds it. It is one object for the whole program and must not be deleted by its users.
IWeatherEngine& EngineWeatherServices() {
    static CEngineWeather engine;
    return engine;
}

}  // namespace D3D_Engine
