#pragma once
// Rain of the terrain's weather. D3D_Engine::CWeatherRain draws falling rain as a textured
// cylinder round the camera, twice (one copy follows the camera, one stays anchored until the
// camera walks out of its radius), plus a near and a distant particle emitter.
// D3D_Engine::CTerrainRain darkens the ground near the viewer and lays splashes over it by drawing
// the terrain's blocks again with the terrain-rain programs; the water reads its splash picture and
// animation counter for rain rings. Both take their strength from the applied environment: the terrain
// sets their colour to white with alpha int(strength x 255); alpha 0 draws nothing.
//
// Threads: main thread only.
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

#include <string>
#include <vector>

class IDirect3DVertexBuffer9;

namespace D3D_Engine {

class CTerrain;
class PEmitter;
class Texture;
class IWeatherEngine;

// One vertex of the rain cylinder: position, colour, two texture sets (32 bytes), VBXYZCT2's
// layout; the buffer is made and drawn with VBXYZCT2::FVF as it stands at that moment.
struct TRainVertex {
    float x, y, z;
    DWORD colour;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(TRainVertex) == 32, "rain vertices are 32 bytes");

// The cylinder's triangle strip: `count` vertices (720, 360 or 120 by quality) in pairs round the
// circle, bottom at z -10 and top at height - 10.
std::vector<TRainVertex> BuildRainCylinder(int quality, float radius, float height, float textureSize);

class CWeatherRain {
public:
    CWeatherRain() = default;
    virtual ~CWeatherRain() { Release(); }
    CWeatherRain(const CWeatherRain&) = delete;
    CWeatherRain& operator=(const CWeatherRain&) = delete;

    // 0 when already created, else 1 (files may be null; what is missing is not drawn).
    int Init(const wchar_t* emitterFile, const wchar_t* distantEmitterFile, const wchar_t* textureFile,
             const wchar_t* maskFile, float textureSize, int quality, float height, float radius);
    void SetColor(DWORD argb) {
        if (m_bCreated)
            m_dwColor = argb;
    }
    int Update(float dt);
    int Render();
    virtual int Release();
    void OnLost();
    void OnReset();

    bool IsCreated() const { return m_bCreated; }
    DWORD GetColor() const { return m_dwColor; }
    int GetVertexCount() const { return m_iVertexNum; }
    int GetPrimitiveCount() const { return m_iPrimitiveNum; }
    _POINT3 GetAnchor() const { return m_vAnchor; }
    float GetScroll(int i) const { return i == 0 ? m_fScroll1 : m_fScroll2; }
    PEmitter* GetEmitter(int i) const { return i == 0 ? m_pEmitter : m_pDistantEmitter; }
    // The engine services for the pictures (null: the engine's own).
    void SetEngine(IWeatherEngine* engine);

private:
    void CreateBuffer();

    bool m_bCreated = false;
    float m_fScroll1 = 0.0f, m_fScroll2 = 0.0f;
    DWORD m_dwColor = 0xFFFFFFFF;
    Texture* m_lpRainTex = nullptr;
    Texture* m_lpMaskTex = nullptr;
    float m_fTexSize = 0.0f;
    float m_fHeight = 0.0f;
    IDirect3DVertexBuffer9* m_lpVB = nullptr;
    _POINT3 m_vAnchor;
    int m_iQuality = 0;
    int m_iVertexNum = 0;
    int m_iPrimitiveNum = 0;
    float m_fRadius = 10.0f;
    float m_fRadius2 = 100.0f;
    PEmitter* m_pEmitter = nullptr;
    PEmitter* m_pDistantEmitter = nullptr;
    IWeatherEngine* m_engine = nullptr;
};

class CTerrainRain {
public:
    CTerrainRain() = default;
    virtual ~CTerrainRain() { Release(); }
    CTerrainRain(const CTerrainRain&) = delete;
    CTerrainRain& operator=(const CTerrainRain&) = delete;

    // 0 when already created, without a terrain or on a device without shader model 2.
    int Init(CTerrain* terrain, const wchar_t* bumpFile, const wchar_t* bumpWaterFile, const wchar_t* reflectionFile);
    void SetColor(DWORD argb) { m_dwColor = argb; }
    void SetSizes(float bumpSize, float bumpWaterSize, float distance) {
        m_fBumpSize = bumpSize;
        m_fBumpWaterSize = bumpWaterSize;
        m_fDistance = distance;
    }
    void Update(float dt) {
        if (m_bCreated)
            m_fCounter += dt * 30.0f;
    }
    // Draws the terrain's blocks inside the rain box over the ground drawn before: 0 when not
    // created, without a terrain of positive block size or shader model 2; 1 otherwise (nothing
    // drawn at alpha 0 or when the shader pack lacks the rain programs).
    int Render();
    // The box round the camera whose terrain blocks get the splashes: camera -/+ distance.
    void GetRainBox(const _POINT3& camera, _POINT3& boxMin, _POINT3& boxMax) const;
    virtual int Release();
    void SetEngine(IWeatherEngine* engine);

    bool IsCreated() const { return m_bCreated; }
    float GetCounter() const { return m_fCounter; }
    DWORD GetColor() const { return m_dwColor; }
    Texture* GetBumpWaterTexture() const { return m_lpBumpWaterTex; }
    float GetBumpWaterSize() const { return m_fBumpWaterSize; }
    float GetDistance() const { return m_fDistance; }

private:
    bool m_bCreated = false;
    CTerrain* m_pTerrain = nullptr;
    float m_fCounter = 0.0f;
    Texture* m_lpBumpTex = nullptr;
    Texture* m_lpBumpWaterTex = nullptr;
    Texture* m_lpReflectionTex = nullptr;
    DWORD m_dwColor = 0xFFFFFFFF;
    float m_fBumpSize = 1.0f;
    float m_fBumpWaterSize = 1.0f;
    float m_fDistance = 100.0f;
    IWeatherEngine* m_engine = nullptr;
};

}  // namespace D3D_Engine
