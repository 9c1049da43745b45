/*
 * Lays a ribbon between two bones of the bound animation and lets it fall out behind them. Start
 * builds the strip from the loaded keys and layers, Begin ties it to the bones, and Logic extends
 * it and ages what is there. Finish only closes the ribbon and marks it as curtailing; Logic and
 * Render go on with it until IsTrailFaded reports that no strips are left. The element owns the
 * strip and deletes it in End, in the destructor and before a restart.
 */
#include "effects/TrailElement.h"

#include "effects/Effect.h"
#include "effects/EffectXml.h"
#include "foundation/text/StringConvert.h"
#include "scene/particles/Strip.h"

#include <climits>

namespace {

// A colour attribute: a 32-bit value written as a signed or an unsigned decimal (-1 is white).
void ReadColour(const TiXmlElement* e, const char* name, uint32_t& out) {
    const char* text = e ? e->Attribute(name) : nullptr;
    if (!text)
        return;
    char* end = nullptr;
    // Parsed in 64 bits so that both spellings fit: -1 and 4294967295 both become 0xFFFFFFFF. Text
    // without a leading number, or a value outside the two 32-bit ranges, leaves the colour as it
    // was.
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || value < INT_MIN || value > static_cast<long long>(UINT32_MAX))
        return;
    out = static_cast<uint32_t>(value);
}

}  // namespace

// A negative speed becomes 0 in the copy. The strip is not copied, so each element builds its own
// in Start.
CTrailElement::CTrailElement(const CTrailElement& other)
    : CEffectElement(other), m_strTexture(other.m_strTexture), m_fMaxDistance(other.m_fMaxDistance),
      m_fCurtailDelay(other.m_fCurtailDelay), m_fSpeed(other.m_fSpeed < 0.0f ? 0.0f : other.m_fSpeed),
      m_fSamplePointFactor(other.m_fSamplePointFactor), m_strBoneName0(other.m_strBoneName0),
      m_strBoneName1(other.m_strBoneName1), m_fOffset0(other.m_fOffset0), m_fOffset1(other.m_fOffset1),
      m_bActConstruct(other.m_bActConstruct), m_Layers(other.m_Layers) {}

CTrailElement::~CTrailElement() {
    DestroyStrip();
}

int CTrailElement::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    CEffectElement::LoadXml(e);
    // Without a Texture key the name is emptied, not kept.
    if (!ReadWide(e, "Texture", m_strTexture))
        m_strTexture.clear();
    ReadFloat(e, "MaxDistance", m_fMaxDistance);
    ReadFloat(e, "CurtailDelay", m_fCurtailDelay);
    ReadFloat(e, "Speed", m_fSpeed);
    ReadFloat(e, "SamplePointFactor", m_fSamplePointFactor);
    ReadString(e, "BondName0", m_strBoneName0);
    ReadString(e, "BondName1", m_strBoneName1);
    ReadFloat(e, "Offset0", m_fOffset0);
    ReadFloat(e, "Offset1", m_fOffset1);
    ReadBool(e, "ActConstruct", m_bActConstruct);
    // The first "Layer" child and every element after it are layers, whatever their names.
    for (const TiXmlElement* child = FirstChild(e, "Layer"); child; child = child->NextSiblingElement()) {
        Layer layer;
        ReadInt(child, "TexFrame", layer.iTexFrame);
        ReadInt(child, "RenderType", layer.iRenderType);
        ReadColour(child, "Color0", layer.dwColor0);
        ReadColour(child, "Color1", layer.dwColor1);
        ReadColour(child, "EndColor0", layer.dwEndColor0);
        ReadColour(child, "EndColor1", layer.dwEndColor1);
        m_Layers.push_back(layer);
    }
    return 1;
}

// Writes its keys itself and does not call the base. The key spellings, BondName0 and BondName1
// included, must match those LoadXml reads.
int CTrailElement::SaveXml(TiXmlElement* e, int) const {
    if (!e)
        return 1;
    std::string texture;
    WideToUtf8String(m_strTexture.c_str(), texture);
    e->SetAttribute("Type", "Trail");
    e->SetDoubleAttribute("PlayTime", m_fPlayTime);
    e->SetAttribute("IsStopImmediately", m_bIsStopImmediately ? 1 : 0);
    e->SetAttribute("Texture", texture);
    e->SetDoubleAttribute("MaxDistance", m_fMaxDistance);
    e->SetDoubleAttribute("CurtailDelay", m_fCurtailDelay);
    e->SetDoubleAttribute("Speed", m_fSpeed);
    e->SetDoubleAttribute("SamplePointFactor", m_fSamplePointFactor);
    e->SetAttribute("BondName0", m_strBoneName0);
    e->SetAttribute("BondName1", m_strBoneName1);
    e->SetDoubleAttribute("Offset0", m_fOffset0);
    e->SetDoubleAttribute("Offset1", m_fOffset1);
    e->SetAttribute("ActConstruct", m_bActConstruct ? 1 : 0);
    TiXmlElement* bind = new TiXmlElement("BindPoint");
    bind->SetAttribute("ID", m_iBindID);
    bind->SetAttribute("BoneName", m_strBoneName);
    // LinkEndChild takes ownership of the new element, so it is not deleted here.
    e->LinkEndChild(bind);
    for (const Layer& layer : m_Layers) {
        TiXmlElement* child = new TiXmlElement("Layer");
        child->SetAttribute("TexFrame", layer.iTexFrame);
        child->SetAttribute("RenderType", layer.iRenderType);
        // Written as signed, so 0xFFFFFFFF is stored as -1, which ReadColour turns back into the
        // same value.
        child->SetAttribute("Color0", static_cast<int>(layer.dwColor0));
        child->SetAttribute("Color1", static_cast<int>(layer.dwColor1));
        child->SetAttribute("EndColor0", static_cast<int>(layer.dwEndColor0));
        child->SetAttribute("EndColor1", static_cast<int>(layer.dwEndColor1));
        e->LinkEndChild(child);
    }
    return 1;
}

int CTrailElement::Start(CEffectKeyFrame* keyFrame) {
    if (!CEffectElement::Start(keyFrame))
        return 0;
    // A strip from an earlier start is dropped first, or it would leak.
    DestroyStrip();
    m_pStrip = new D3D_Engine::CStrip();
    m_pStrip->SetTexture(m_strTexture.c_str());
    // Exactly kMaxLayers layers are still accepted. The test comes before the first AddLayer, so
    // no layer beyond the limit reaches the strip.
    if (static_cast<int>(m_Layers.size()) > kMaxLayers) {
        End();  // the base's resources go back at once: the key frame drops the element
        return 0;
    }
    for (const Layer& layer : m_Layers) {
        const int key = m_pStrip->AddLayer(-1);
        m_pStrip->SetLayer(key, layer.iTexFrame, layer.iRenderType, false, false);
        m_pStrip->SetLayerColor(key, layer.dwColor0, layer.dwColor1, layer.dwEndColor0, layer.dwEndColor1);
    }
    m_pStrip->SetBoneOffsetLength(0, m_fOffset0);
    m_pStrip->SetBoneOffsetLength(1, m_fOffset1);
    m_pStrip->SetSegmentLength(m_fSamplePointFactor);
    m_pStrip->SetFallOutSpeed(m_fSpeed);
    m_pStrip->SetDelayTime(m_fCurtailDelay);
    m_pStrip->SetMaxLength(m_fMaxDistance);
    return 1;
}

void CTrailElement::Begin() {
    CEffect* effect = GetEffect();
    IObjectAnimate* animate = effect ? effect->GetBindAnimate() : nullptr;
    // Without a bound animation nothing begins here, and Logic waits for m_bBegun.
    if (!m_bStarted || !animate || !m_pStrip)
        return;
    m_bBegun = true;
    m_bCurtailing = false;
    // Keeps the names given to the strip, so that the later bone checks ask for the same two bones
    // even if the keys change.
    m_strBound0 = m_strBoneName0;
    m_strBound1 = m_strBoneName1;
    m_pStrip->SetBoneByName(animate->GetBG(), animate->GetRefID(), m_strBound0.c_str(), m_strBound1.c_str());
    // Frames are ignored in this check, because there is no previous frame to compare with yet.
    if (CheckEndBones(true))
        m_fPrevFrame = animate->GetCurrentBoneFrame(0);
    Trace("begin");
}

bool CTrailElement::CheckEndBones(bool ignoreFrames) const {
    // With ActConstruct the ribbon grows only while the animation moves forward. Frame 12 after 12
    // adds nothing, and neither does a loop from 30 back to 2; growth resumes at the next higher
    // frame.
    if (m_bActConstruct && !ignoreFrames && !(m_fCurFrame > m_fPrevFrame))
        return false;
    CEffect* effect = GetEffect();
    IObjectAnimate* animate = effect ? effect->GetBindAnimate() : nullptr;
    if (!animate || !effect->GetOwner())
        return false;
    D3DXMATRIX bone;
    // The matrix is thrown away: the calls only tell whether both bones can be found.
    return animate->GetCurrentBoneMatrix(m_strBound0.c_str(), &bone) &&
           animate->GetCurrentBoneMatrix(m_strBound1.c_str(), &bone);
}

void CTrailElement::Logic(float dt) {
    if (!m_bBegun || !m_bStarted || !m_pStrip)
        return;
    m_fTime += dt;
    m_fLastDt = dt;
    // A negative PlayTime sets no limit.
    if (m_fPlayTime >= 0.0f && m_fTime >= m_fPlayTime)
        Stop(true);
    CEffect* effect = GetEffect();
    IObjectAnimate* animate = effect ? effect->GetBindAnimate() : nullptr;
    if (!animate && !m_bCurtailing)
        return;
    // A fading ribbon keeps falling out even when the owner has lost its animation, so that the
    // key frame waiting for it is not kept forever.
    if (animate) {
        m_fCurFrame = animate->GetCurrentBoneFrame(0);
        // Once curtailing, the ribbon gets no new points and only falls out.
        if (CheckEndBones(false) && !m_bCurtailing) {
            D3DXMATRIX world;
            if (!effect->GetBindTransform(&world))
                D3DXMatrixIdentity(&world);
            m_pStrip->Update(&world);
        }
    }
    m_pStrip->UpdateFallOut(dt);
    // Stored after the check, so that the next update compares against this frame.
    m_fPrevFrame = m_fCurFrame;
}

void CTrailElement::Render() {
    CEffectElement::Render();
    // Has no test for curtailing, so the ribbon stays visible while it falls out.
    if (m_pStrip)
        m_pStrip->Render(1.0f);
}

void CTrailElement::Finish() {
    // The ribbon being laid ends here, so that all of it can fall out.
    if (!m_bCurtailing && m_pStrip)
        m_pStrip->Update(nullptr);
    m_bCurtailing = true;
}

bool CTrailElement::IsTrailFaded() const {
    // Without a strip there is nothing left to fade.
    return m_bCurtailing && (!m_pStrip || m_pStrip->GetStripNum() == 0);
}

void CTrailElement::DestroyStrip() {
    delete m_pStrip;
    // Nulled because End and the destructor both come here.
    m_pStrip = nullptr;
}

int CTrailElement::End() {
    const int result = CEffectElement::End();
    // The layers go as well, so an ended element needs them loaded again before another Start can
    // lay the same ribbon.
    m_Layers.clear();
    DestroyStrip();
    return result;
}
