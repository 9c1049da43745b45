/*
 * Plays a list of pictures and passes the current one to a single module-wide slot, which the
 * frame's overlay drawer reads. Start loads the surfaces and builds the fade tracks, Logic
 * advances the current record and picks the next, and Render only fills the slot; the blit happens
 * later, in RenderScreenTexture. The slot borrows its surface from a record, so it has to be
 * emptied before that record is deleted. Records belong to their element and surfaces to their
 * record.
 */
#include "effects/ScreenTexElement.h"

#include "d3d9/D3D9Device.h"
#include "effects/EffectRandom.h"
#include "effects/EffectXml.h"
#include "effects/ElementAffect.h"
#include "effects/ElementKindXml.h"
#include "effects/ElementXmlWrite.h"
#include "engine/Engine.h"
#include "engine/draw/EngineSprite.h"
#include "engine/draw/RenderFlags.h"
#include "engine/frame/Frame.h"
#include "engine/image/Texture.h"
#include "scene/effectpackage/EffectPackage.h"

namespace {

// One slot for every element: a later Render overwrites an earlier one. The surface pointer in it
// is not owned.
ScreenTexDraw g_Slot;
bool g_bSlotSet = false;

}  // namespace

namespace effects {

// The pointer refers to the slot itself, so its contents change with the next SetScreenTexSlot.
const ScreenTexDraw* GetScreenTexSlot() {
    return g_bSlotSet ? &g_Slot : nullptr;
}

void SetScreenTexSlot(const ScreenTexDraw* draw) {
    // The flag tells an empty slot from one filled with default values; emptying also resets the
    // contents, so that no old surface pointer remains.
    g_bSlotSet = draw != nullptr;
    g_Slot = draw ? *draw : ScreenTexDraw();
}

int RenderScreenTexture(bool topmostPass) {
    if (!g_bSlotSet || !g_Slot.surface || g_Slot.topmost != topmostPass || g_Slot.alpha <= 0.0f)
        return 0;
    // Keeps just the multiply and screen bits of the record's render type; the alpha bit is added
    // in the call, since the slot's alpha has to scale the picture. Type 4 thus blits with 4 and
    // 1, and type 1 with 1 alone.
    const DWORD blend =
        static_cast<DWORD>(g_Slot.renderType) & (D3D_Engine::RENDER_MULTIPLY | D3D_Engine::RENDER_SCREEN);
    return D3D_Engine::Blt(0, 0, g_Slot.viewportWidth, g_Slot.viewportHeight, g_Slot.surface, 0, 0, g_Slot.textureWidth,
                           g_Slot.textureHeight, blend | D3D_Engine::RENDER_ALPHA, g_Slot.alpha);
}

void DrawScreenTextureOverlay(bool topmostPass) {
    const ScreenTexDraw* slot = GetScreenTexSlot();
    const bool element = slot && slot->surface && slot->topmost == topmostPass;
    // The effect packages' screen textures join the pass under the GUI.
    const bool packages = !topmostPass && D3D_Engine::EffectPackageScreenTexturesShowing();
    if (!element && !packages)
        return;
    // A 2D pass that is already open is used and left open for its owner; only a pass begun here
    // is ended here.
    const bool open = D3D_Engine::g_i2DDepth != 0;
    if (!open)
        D3D_Engine::Begin2D();
    // Drawn before the element's picture, which therefore lies on top.
    if (packages)
        D3D_Engine::RenderEffectPackageScreenTextures();
    if (element)
        RenderScreenTexture(topmostPass);
    if (!open)
        D3D_Engine::End2D();
}

}  // namespace effects

// ---- TexProperty -------------------------------------------------------------------------------

TexProperty::TexProperty(const TexProperty& other)
    : TexName(other.TexName), PlayTime(other.PlayTime), TimeFadein(other.TimeFadein), TimeHold(other.TimeHold),
      TimeFadeout(other.TimeFadeout), AlphaMin(other.AlphaMin), AlphaMax(other.AlphaMax), IsLoop(other.IsLoop),
      IsForceStop(other.IsForceStop), RenderType(other.RenderType) {}

TexProperty::~TexProperty() {
    // The record owns its surface. The copy constructor leaves pSurface null, so two records do
    // not release the same one.
    D3D_Engine::ReleaseSurface(pSurface);
}

// Rewinds the record for another showing. fAlpha keeps its old value until Logic next reads the
// track.
void TexProperty::Restart() {
    fTime = 0.0f;
    bEnding = bDone = false;
    Track.Restart();
}

// ---- CScreenTexElement -------------------------------------------------------------------------

CScreenTexElement::CScreenTexElement(const CScreenTexElement& other)
    : CEffectElement(other), m_bIsLoop(other.m_bIsLoop), m_bIsRandom(other.m_bIsRandom),
      m_bIsForceStop(other.m_bIsForceStop), m_bIsTopmostScreen(other.m_bIsTopmostScreen),
      m_iAffectObjType(other.m_iAffectObjType), m_fAffectRadius(other.m_fAffectRadius) {
    for (const TexProperty* record : other.m_Records) {
        TexProperty* copy = new TexProperty(*record);
        // The copy belongs to the new element, not to the source's owner.
        copy->pOwner = this;
        m_Records.push_back(copy);
    }
}

CScreenTexElement::~CScreenTexElement() {
    ClearRecords();
}

void CScreenTexElement::ClearRecords() {
    for (TexProperty* record : m_Records) {
        // The slot must not outlive the picture it shows.
        if (g_bSlotSet && g_Slot.surface && g_Slot.surface == record->pSurface)
            effects::SetScreenTexSlot(nullptr);
        delete record;
    }
    m_Records.clear();
}

namespace {

// A "TexProperty" child's attributes, in the order they are written.
template <class Record, class Visit>
void VisitTexPropertyAttributes(Record& record, const Visit& visit) {
    visit("TexName", record.TexName);
    visit("PlayTime", record.PlayTime);
    visit("TimeFadein", record.TimeFadein);
    visit("TimeHold", record.TimeHold);
    visit("TimeFadeout", record.TimeFadeout);
    visit("AlphaMin", record.AlphaMin);
    visit("AlphaMax", record.AlphaMax);
    visit("IsLoop", record.IsLoop);
    visit("IsForceStop", record.IsForceStop);
    visit("RenderType", record.RenderType);
}

}  // namespace

template <class Self, class Visit>
void CScreenTexElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("PlayTime", self.m_fPlayTime);
    visit("IsLoop", self.m_bIsLoop);
    visit("IsRandom", self.m_bIsRandom);
    visit("IsForceStop", self.m_bIsForceStop);
    visit("IsTopmostScreen", self.m_bIsTopmostScreen);
    visit("AffectObjType", self.m_iAffectObjType);
    visit("AffectRadius", self.m_fAffectRadius);
}

int CScreenTexElement::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    KindXml::Load(*this, e, kKindKeysOnly);
    // Only the first child is looked up by name; the sibling elements after it are read as records
    // whatever they are called. Records are appended to those already held.
    for (const TiXmlElement* child = FirstChild(e, "TexProperty"); child; child = child->NextSiblingElement()) {
        TexProperty* record = new TexProperty();
        VisitTexPropertyAttributes(*record, AttributeReader{child});
        record->pOwner = this;
        m_Records.push_back(record);
    }
    return 1;
}

int CScreenTexElement::SaveXml(TiXmlElement* e, int depth) const {
    if (!e)
        return 1;
    using namespace effects;
    KindXml::Save(*this, e, depth, kStopImmediately);
    for (const TexProperty* record : m_Records) {
        TiXmlElement child("TexProperty");
        VisitTexPropertyAttributes(*record, AttributeWriter{&child});
        // InsertEndChild stores a clone, so the local element may go out of scope.
        e->InsertEndChild(child);
    }
    return 1;
}

int CScreenTexElement::PickIndex(int count) const {
    // A random pick needs a count of at least 1, or the upper bound would be -1. In sequence the
    // start is the first record.
    return m_bIsRandom ? effects::RandRange(0, count - 1) : 0;
}

int CScreenTexElement::Start(CEffectKeyFrame* keyFrame) {
    const int started = CEffectElement::Start(keyFrame);
    for (size_t i = 0; i < m_Records.size();) {
        TexProperty* record = m_Records[i];
        // A surface kept from an earlier call is reused instead of being loaded again.
        if (!record->TexName.empty() && !record->pSurface)
            record->pSurface = D3D_Engine::CreateSurfaceFromFile(record->TexName.c_str());
        if (!record->pSurface) {
            delete record;
            m_Records.erase(m_Records.begin() + static_cast<std::ptrdiff_t>(i));
            // The index stays put, because the erase moved the next record into this place.
            continue;
        }
        // With the default keys the alpha climbs from 0 to 1 in 1 s, stays at 1 for 2 s and falls
        // back to 0 in 1 s.
        TAlphaKey in, hold, out;
        in.Set(0.0f, record->TimeFadein, record->AlphaMin, record->AlphaMax);
        hold.Set(0.0f, record->TimeHold, record->AlphaMax, record->AlphaMax);
        out.Set(0.0f, record->TimeFadeout, record->AlphaMax, record->AlphaMin);
        record->Track.SetMiddleKeys({in, hold, out}, record->IsLoop);
        ++i;
    }
    // Picked after the unusable records are gone, so the index fits the list that remains.
    m_iCurrent = m_Records.empty() ? 0 : PickIndex(static_cast<int>(m_Records.size()));
    if (!m_Records.empty())
        m_Records[m_iCurrent]->Restart();
    return started;
}

void CScreenTexElement::Begin() {
    CEffectElement::Begin();
    if (effects::CheckAffect(GetEffect(), m_iAffectObjType, m_fAffectRadius) == effects::Affect::Rejected)
        Stop(true);
}

void CScreenTexElement::Logic(float dt) {
    if (!m_bStarted || m_bStopped)
        return;
    m_fTime += dt;
    // A PlayTime of 0 or less sets no limit. Past the limit, a forced stop ends the element at
    // once; otherwise m_bStopping lets the current picture finish and, in sequence, those after it
    // up to the last.
    if (m_fPlayTime > 0.0f && m_fTime > m_fPlayTime) {
        if (m_bIsForceStop) {
            Stop(true);
            return;
        }
        m_bStopping = true;
    }
    const int count = static_cast<int>(m_Records.size());
    if (count == 0) {
        // Nothing to show: the element ends rather than hold its key frame open.
        Stop(true);
        return;
    }
    // bDone was set by an earlier update, so a finished picture is replaced one update later. With
    // three pictures in sequence the order is 0, 1, 2, then 0 again when looping; without looping,
    // picture 2 is restarted until the element stops.
    if (m_Records[m_iCurrent]->bDone) {
        if (m_bStopping && (m_bIsRandom || m_iCurrent == count - 1)) {
            Stop(true);
            return;
        }
        if (m_bIsRandom)
            m_iCurrent = PickIndex(count);
        else if (m_iCurrent + 1 < count)
            ++m_iCurrent;
        else
            m_iCurrent = m_bIsLoop ? 0 : count - 1;
        m_Records[m_iCurrent]->Restart();
    }
    TexProperty* record = m_Records[m_iCurrent];
    record->fTime += dt;
    // When its time is up, a record either ends at once or waits for its fade to come down to
    // AlphaMin. A PlayTime of 0 or less sets neither flag, so the sequence stays on that record.
    if (record->PlayTime > 0.0f && record->fTime > record->PlayTime) {
        if (record->IsForceStop)
            record->bDone = true;
        else
            record->bEnding = true;
    }
    // Tests the alpha of the previous update, as the track moves on only below.
    if (record->bEnding && record->fAlpha <= record->AlphaMin)
        record->bDone = true;
    record->Track.Update(dt);
    record->fAlpha = record->Track.GetAlpha();
}

void CScreenTexElement::Render() {
    if (m_Records.empty() || m_iCurrent < 0 || m_iCurrent >= static_cast<int>(m_Records.size()))
        return;
    const TexProperty* record = m_Records[m_iCurrent];
    if (!record->pSurface)
        return;
    ScreenTexDraw draw;
    D3DVIEWPORT9 viewport = {};
    if (g_lpD3DDevice && SUCCEEDED(g_lpD3DDevice->GetViewport(&viewport))) {
        draw.viewportWidth = static_cast<int>(viewport.Width);
        draw.viewportHeight = static_cast<int>(viewport.Height);
    }
    const D3D_Engine::Texture* texture = record->pSurface->lpTex;
    // The source rectangle is the size of the texture's first frame; without one the sizes stay 0.
    if (texture && texture->iFrameNum > 0 && texture->lpFrames && texture->lpFrames[0]) {
        draw.textureWidth = texture->lpFrames[0]->iWidth;
        draw.textureHeight = texture->lpFrames[0]->iHeight;
    }
    draw.surface = record->pSurface;
    draw.alpha = record->fAlpha;
    draw.topmost = m_bIsTopmostScreen;
    draw.renderType = record->RenderType;
    effects::SetScreenTexSlot(&draw);
}

int CScreenTexElement::End() {
    // Empties the slot even if another element filled it last; that element fills it again at its
    // next Render. This comes before ClearRecords releases the surfaces.
    effects::SetScreenTexSlot(nullptr);
    ClearRecords();
    return CEffectElement::End();
}
