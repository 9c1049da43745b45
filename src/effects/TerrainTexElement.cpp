/*
 * Computes a square on the ground each update and has the scene draw a texture there. Start loads
 * the textures or refuses the element; Logic finds the centre, from the element's matrix or the
 * mouse position on the terrain, then derives angle, scale and rectangle; Render picks the texture
 * and colour and passes them on. Both reach the scene through the effect's owner and do nothing
 * without one. The effect's launch values supply a range, used in mouse mode, and an optional
 * radius.
 */
#include "effects/TerrainTexElement.h"

#include "effects/Effect.h"
#include "effects/ElementKindXml.h"
#include "engine/image/Texture.h"
#include "foundation/text/StringConvert.h"
#include "game/Scene.h"

#include <cmath>

namespace {

D3D_Engine::Texture* LoadDecalTexture(const std::wstring& path) {
    // The loader takes a narrow string, so the wide path is passed as UTF-8.
    std::string utf8;
    WideToUtf8String(path.c_str(), utf8);
    return D3D_Engine::LoadTexture(utf8.c_str(), 1, 1);
}

}  // namespace

CTerrainTexElement::CTerrainTexElement() {
    m_iRenderType = 1;
}

CTerrainTexElement::CTerrainTexElement(const CTerrainTexElement& other)
    : CEffectElement(other), m_strTexture(other.m_strTexture), m_fRadius(other.m_fRadius),
      m_fRotationSpeed(other.m_fRotationSpeed), m_iRotationDirection(other.m_iRotationDirection),
      m_fScaleSpeed(other.m_fScaleSpeed), m_fScaleMax(other.m_fScaleMax), m_fScaleMin(other.m_fScaleMin),
      m_bIsForthBack(other.m_bIsForthBack), m_bIsOnMousePos(other.m_bIsOnMousePos), m_bHorizontal(other.m_bHorizontal),
      m_bTexRotByBindBone(other.m_bTexRotByBindBone), m_strTextureInvalid(other.m_strTextureInvalid) {}

CTerrainTexElement::~CTerrainTexElement() {
    ReleaseTextures();
}

template <class Self, class Visit>
void CTerrainTexElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("Texture", self.m_strTexture);
    visit("Radius", self.m_fRadius);
    visit("RotationSpeed", self.m_fRotationSpeed);
    visit("RotationDirection", self.m_iRotationDirection);
    visit("ScaleSpeed", self.m_fScaleSpeed);
    visit("ScaleMax", self.m_fScaleMax);
    visit("ScaleMin", self.m_fScaleMin);
    visit("IsForthBack", self.m_bIsForthBack);
    visit("IsOnMousePos", self.m_bIsOnMousePos);
    visit("Horizontal", self.m_bHorizontal);
    visit("TextureInvalid", self.m_strTextureInvalid);
    visit("TexRotByBindBone", self.m_bTexRotByBindBone);
}

int CTerrainTexElement::LoadXml(const TiXmlElement* e) {
    return effects::KindXml::Load(*this, e, effects::kMissingTextEmpty);
}

// The decal writes none of the base keys but these, so that its file carries no particle effect.
int CTerrainTexElement::SaveXml(TiXmlElement* e, int depth) const {
    using namespace effects;
    return KindXml::Save(*this, e, depth, kFollowAndPlayTime | kStopImmediately | kRenderType | kPlacementAndAlpha);
}

int CTerrainTexElement::Start(CEffectKeyFrame* keyFrame) {
    if (CEffectElement::Start(keyFrame) == 0)
        return 0;
    if (m_strTexture.empty()) {
        End();
        return 0;
    }
    if (!m_pTexture)
        m_pTexture = LoadDecalTexture(m_strTexture);
    if (m_pTexture && !m_strTextureInvalid.empty() && !m_pTextureInvalid)
        m_pTextureInvalid = LoadDecalTexture(m_strTextureInvalid);
    // A named invalid texture is as necessary as the main one: if either fails to load, the
    // element is refused.
    if (!m_pTexture || (!m_strTextureInvalid.empty() && !m_pTextureInvalid)) {
        // Give back what was taken: the key frame deletes a refused element without ending it.
        End();
        return 0;
    }
    return 1;
}

void CTerrainTexElement::ReleaseTextures() {
    D3D_Engine::ReleaseTexture(m_pTexture);
    D3D_Engine::ReleaseTexture(m_pTextureInvalid);
    // Cleared so that End followed by the destructor does not release a texture twice.
    m_pTexture = m_pTextureInvalid = nullptr;
}

int CTerrainTexElement::End() {
    ReleaseTextures();
    return CEffectElement::End();
}

void CTerrainTexElement::Logic(float dt) {
    if (!m_bStarted || m_bStopped)
        return;
    m_fTime += dt;
    // A negative PlayTime sets no limit, while 0 stops at the first update. There is no return
    // here, so the rest of the update still runs.
    if (m_fPlayTime >= 0.0f && m_fTime >= m_fPlayTime)
        Stop(true);
    CEffect* effect = GetEffect();
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    IScene* scene = owner ? owner->GetScene() : nullptr;
    if (!scene)
        return;
    if (m_bIsOnMousePos) {
        // With no terrain point under the mouse, the rectangle, angle and alpha keep their last
        // values, though the clock has moved on.
        if (!scene->GetMousePosOnTerrain(&m_vCentre))
            return;
    } else {
        if (m_bFollowFlag)
            UpdateMatrix();
        // The fourth row of the world matrix holds the translation.
        m_vCentre = D3D_Engine::_POINT3(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    }
    m_fAngle = 0.0f;
    if (m_bTexRotByBindBone && std::fabs(m_matWorld._23) <= 9.99999f) {
        // Turns radians into degrees and moves negatives up a full turn: _12 = -1 with _22 = 0
        // gives -90, stored as 270.
        m_fAngle = std::atan2(m_matWorld._12, m_matWorld._22) * 57.29578f;
        if (m_fAngle < 0.0f)
            m_fAngle += 360.0f;
    }
    if (m_fRotationSpeed > 0.0f) {
        // Taken from the total time, not added up per update. At 90 degrees a second, after 3 s
        // and from angle 0, the result is 270, or 90 when the direction is 1. Speeds of 0 or less
        // do not spin.
        const float swept = m_fRotationSpeed * m_fTime;
        m_fAngle = std::fmod(m_fAngle + (m_iRotationDirection == 1 ? 360.0f - swept : swept), 360.0f);
    }
    if (m_fScaleSpeed != 0.0f) {
        m_fScaleFactor += m_fScaleSpeed * dt;
        // On reaching a limit the factor is set to it exactly, and with IsForthBack the speed
        // changes sign. At speed 2 and a maximum of 5, a factor of 1 takes 2 s to grow, then
        // shrinks. Without IsForthBack it stays at the limit. Speed 0 skips the limits altogether.
        if (!(m_fScaleFactor > m_fScaleMin && m_fScaleFactor < m_fScaleMax)) {
            m_fScaleFactor = m_fScaleFactor <= m_fScaleMin ? m_fScaleMin : m_fScaleMax;
            if (m_bIsForthBack)
                m_fScaleSpeed = -m_fScaleSpeed;
        }
    }
    // A positive launch value replaces the radius from the file. Radius 3 at factor 0.5 gives a
    // half side of 1.5.
    const float decalRadius = effect->GetLaunchValues()[1];
    const float half = m_fScaleFactor * (decalRadius > 0.0f ? decalRadius : m_fRadius);
    m_fRect[0] = m_vCentre.x - half;
    m_fRect[1] = m_vCentre.y - half;
    m_fRect[2] = m_vCentre.x + half;
    m_fRect[3] = m_vCentre.y + half;
    UpdateAlphaKeys(dt);
}

void CTerrainTexElement::Render() {
    CEffectElement::Render();
    if (!m_bStarted || m_bStopped)
        return;
    CEffect* effect = GetEffect();
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    IScene* scene = owner ? owner->GetScene() : nullptr;
    if (!scene || !m_pTexture)
        return;
    const int alpha = static_cast<int>(GetKeyAlpha() * 255.0f);
    // White with the key alpha in the top byte, so only the opacity changes: 0.5 becomes 127. The
    // mask keeps the low eight bits and does not clamp.
    const DWORD colour = static_cast<DWORD>(alpha & 0xFF) << 24 | 0x00FFFFFFu;
    const D3D_Engine::_POINT4 rect(m_fRect[0], m_fRect[1], m_fRect[2], m_fRect[3]);
    D3D_Engine::Texture* texture = m_pTexture;
    if (m_bIsOnMousePos) {
        // In mouse mode nothing is drawn unless the second texture is there too.
        if (!m_pTextureInvalid)
            return;
        D3D_Engine::_POINT3 position(0.0f, 0.0f, 0.0f);
        position = owner->GetPosition();
        const float dx = position.x - m_vCentre.x, dy = position.y - m_vCentre.y, dz = position.z - m_vCentre.z;
        // The second texture shows once the point is further from the owner than the launch range,
        // height included.
        if (std::sqrt(dx * dx + dy * dy + dz * dz) > effect->GetLaunchValues()[0])
            texture = m_pTextureInvalid;
    }
    scene->DrawTexToRect(rect, texture, m_fAngle, colour, m_iRenderType, m_bHorizontal, m_vCentre.z, 0.0f);
}
