#include "effects/FishElement.h"

#include "effects/Effect.h"
#include "effects/EffectXml.h"
#include "effects/ElementXmlWrite.h"
#include "game/Scene.h"
#include "world/terrain/Terrain.h"
#include "world/water/WaterRipple.h"
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherManager.h"

namespace {

D3D_Engine::CWeatherManager* WeatherOf(IObject* owner) {
    IScene* scene = owner ? owner->GetScene() : nullptr;
    D3D_Engine::CTerrain* terrain = scene ? scene->GetTerrainPtr() : nullptr;
    D3D_Engine::CTerrainRegionManager* regions = terrain ? terrain->GetRegionManager() : nullptr;
    return regions ? regions->GetWeatherManager() : nullptr;
}

}  // namespace

CFishElement::CFishElement(const CFishElement& other)
    : CEffectElement(other), m_fInterval(other.m_fInterval), m_fVelocity(other.m_fVelocity),
      m_fInitStength(other.m_fInitStength), m_fWaveLength(other.m_fWaveLength),
      m_fThresholdHeight(other.m_fThresholdHeight), m_fExistTimeH(other.m_fExistTimeH),
      m_fExistTimeV(other.m_fExistTimeV), m_fInitTime(other.m_fInitTime) {}

int CFishElement::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    CEffectElement::LoadXml(e);
    ReadFloat(e, "Interval", m_fInterval);
    ReadFloat(e, "Velocity", m_fVelocity);
    ReadFloat(e, "InitStength", m_fInitStength);
    ReadFloat(e, "WaveLength", m_fWaveLength);
    ReadFloat(e, "ThresholdHeight", m_fThresholdHeight);
    ReadFloat(e, "ExistTimeH", m_fExistTimeH);
    ReadFloat(e, "ExistTimeV", m_fExistTimeV);
    ReadFloat(e, "InitTime", m_fInitTime);
    return 1;
}

int CFishElement::SaveXml(TiXmlElement* e) const {
    using namespace effects;
    CEffectElement::SaveXml(e, 0);
    WriteWide(e, "Type", TypeName());
    WriteFloat(e, "Interval", m_fInterval);
    WriteFloat(e, "Velocity", m_fVelocity);
    WriteFloat(e, "InitStength", m_fInitStength);
    WriteFloat(e, "WaveLength", m_fWaveLength);
    WriteFloat(e, "ThresholdHeight", m_fThresholdHeight);
    WriteFloat(e, "ExistTimeH", m_fExistTimeH);
    WriteFloat(e, "ExistTimeV", m_fExistTimeV);
    WriteFloat(e, "InitTime", m_fInitTime);
    return 1;
}

void CFishElement::Begin() {
    m_bFollowFlag = false;
    m_fPlayTime = -1.0f;
    m_fRippleTimer = 0.0f;
    CEffectElement::Begin();
}

void CFishElement::Logic(float dt) {
    CEffectElement::Logic(dt);
    if (m_fInterval < 0.0f)
        return;
    CEffect* effect = GetEffect();
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    D3D_Engine::CWeatherManager* weather = WeatherOf(owner);
    if (weather) {
        UpdateMatrix();
        D3D_Engine::_POINT3 base(0.0f, 0.0f, 0.0f);
        base = owner->GetPosition();
        m_matWorld._43 += weather->GetWaterHeight() - base.z;
        m_vRipplePos = D3D_Engine::_POINT3(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    }
    m_fRippleTimer += dt;
    if (m_fRippleTimer < m_fInterval)
        return;
    m_fRippleTimer = 0.0f;
    if (D3D_Engine::CWaterRipple* ripples = weather ? weather->GetWaterRipple() : nullptr)
        ripples->AddRipple(m_vRipplePos.x, m_vRipplePos.y, m_vRipplePos.z, m_fVelocity, m_fInitStength, m_fWaveLength,
                           m_fThresholdHeight, m_fExistTimeH, m_fExistTimeV, m_fInitTime, -1);
}
