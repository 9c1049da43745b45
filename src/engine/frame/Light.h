#pragma once
// The scene's lights: five lights, one ambient light and five shadow lights that every engine
// shader reads as constants. Setting a light stores it and uploads its constants.
#include "engine/EngineMath.h"
#include "engine/draw/Renderable.h"

namespace D3D_Engine {

constexpr int kSceneLightCount = 5;

class _LIGHT_ : public CRenderable {
public:
    _LIGHT_() { m_dwType = ELight; }
    ~_LIGHT_() override = default;

    BYTE bEnable = 0;
    DWORD dwType = 1;                  // 0 directional, 1 point
    _POINT3 vVector;                   // direction (type 0) or position (type 1)
    _POINT3 vColor{1.0f, 1.0f, 1.0f};  // r, g, b
    float fStrength = 1.0f;
    float fScale = 1.0f;
    float fAttenuation = 1.0f;
    float fRange = -1.0f;
    float fFalloff = 0.0f;
};

class _AMBIENTLIGHT_ : public CRenderable {
public:
    _AMBIENTLIGHT_() { m_dwType = ELight; }
    ~_AMBIENTLIGHT_() override = default;

    _POINT3 vColor;  // r, g, b
    float fStrength = 1.0f;
    float fScale = 1.0f;
    float fAlpha = 1.0f;  // alpha term
};

class SHADOWLIGHT : public CRenderable {
public:
    SHADOWLIGHT() { m_dwType = ELight; }
    ~SHADOWLIGHT() override = default;

    BYTE bEnable = 0;
    DWORD dwType = 0;
    _POINT3 vVector;
};

// Stores light `index` (0..4) and uploads its constants. Returns 1, or 0 for a bad index.
int SetSceneLight(int index, int enable, int type, float x, float y, float z, float r, float g, float b, float strength,
                  float attenuation, float range, float falloff);
// SetSceneLight with the stored values and a new enable flag; 0 for a bad index.
int EnableSceneLight(int index, int enable);
// 1 (a disabled light is left as it is), 0 for a bad index.
int SetLightScale(int index, float scale);
// The scale of an enabled light, else 0.
float GetLightScale(int index);
void SetAmbientLight(float r, float g, float b, float strength, float alpha);
void SetAmbientScale(float scale);
float GetAmbientScale();
// 1, or 0 for a bad index. Type and vector are stored only when enable is exactly 1.
int SetShadowLight(int index, int enable, int type, float x, float y, float z);
// The start-up state: no ambient colour (strength 1), lights 0..4 off with strength 1, shadow
// lights off, no enabled light.
void InitLights();

}  // namespace D3D_Engine

extern D3D_Engine::_LIGHT_ g_SceneLights[D3D_Engine::kSceneLightCount];
extern D3D_Engine::_AMBIENTLIGHT_ g_AmbientLight;
extern D3D_Engine::SHADOWLIGHT g_ShadowLights[D3D_Engine::kSceneLightCount];
// Enabled lights counted from light 0 up to the first disabled one.
extern int g_iSceneLightCount;
