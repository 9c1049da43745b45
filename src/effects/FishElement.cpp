/*
 * Emits water ripples on a timer while the element otherwise runs as its base class does. Each
 * Logic call places the ripple point relative to the water height, advances the timer and, once
 * the interval is reached, hands the point and the ripple settings to the weather manager's
 * CWaterRipple. Begin restarts the timer, and loading and saving share one attribute list.
 */
#include "effects/FishElement.h"

#include "effects/Effect.h"
#include "effects/ElementKindXml.h"
#include "game/Scene.h"
#include "world/terrain/Terrain.h"
#include "world/water/WaterRipple.h"
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherManager.h"

namespace {

// Walks from owner to scene, terrain, region manager and weather manager; a null at any step gives
// null, so callers need only one check.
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

// Self is deduced, so one list can serve both a const element and a mutable one. A key added here
// also needs a line in the copy constructor, or clones fall back to its default.
template <class Self, class Visit>
void CFishElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("Interval", self.m_fInterval);
    visit("Velocity", self.m_fVelocity);
    visit("InitStength", self.m_fInitStength);
    visit("WaveLength", self.m_fWaveLength);
    visit("ThresholdHeight", self.m_fThresholdHeight);
    visit("ExistTimeH", self.m_fExistTimeH);
    visit("ExistTimeV", self.m_fExistTimeV);
    visit("InitTime", self.m_fInitTime);
}

int CFishElement::LoadXml(const TiXmlElement* e) {
    return effects::KindXml::Load(*this, e, effects::kKindKeysOnly);
}

int CFishElement::SaveXml(TiXmlElement* e, int depth) const {
    return effects::KindXml::Save(*this, e, depth, effects::kBaseElementFirst);
}

// With the timer at zero, the first ripple comes one full interval after Begin, not at once.
void CFishElement::Begin() {
    m_bFollowFlag = false;
    m_fPlayTime = -1.0f;
    m_fRippleTimer = 0.0f;
    CEffectElement::Begin();
}

void CFishElement::Logic(float dt) {
    CEffectElement::Logic(dt);
    // A negative interval turns ripples off; zero adds one on every call.
    if (m_fInterval < 0.0f)
        return;
    CEffect* effect = GetEffect();
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    D3D_Engine::CWeatherManager* weather = WeatherOf(owner);
    if (weather) {
        UpdateMatrix();
        D3D_Engine::_POINT3 base(0.0f, 0.0f, 0.0f);
        base = owner->GetPosition();
        // Swaps the owner's height for the water's and keeps the element's own offset: owner at
        // 10, element at 12 and water at 4 give 12 + (4 - 10) = 6, still 2 above the surface.
        m_matWorld._43 += weather->GetWaterHeight() - base.z;
        m_vRipplePos = D3D_Engine::_POINT3(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    }
    m_fRippleTimer += dt;
    if (m_fRippleTimer < m_fInterval)
        return;
    // The excess is dropped, so a long step adds a single ripple: with an interval of 2, a timer
    // at 5 restarts from 0.
    m_fRippleTimer = 0.0f;
    if (D3D_Engine::CWaterRipple* ripples = weather ? weather->GetWaterRipple() : nullptr)
        ripples->AddRipple(m_vRipplePos.x, m_vRipplePos.y, m_vRipplePos.z, m_fVelocity, m_fInitStength, m_fWaveLength,
                           m_fThresholdHeight, m_fExistTimeH, m_fExistTimeV, m_fInitTime, -1);
}
