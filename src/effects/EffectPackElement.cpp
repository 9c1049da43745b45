/*
 * Plays an effect package from the resource pool, either as one package with several targets or as
 * a chain with one package per target. Start takes the packages from the pool, Begin plays them,
 * Logic moves, aims and advances them, and End or the destructor puts them back. Stopping takes
 * two stages: Stop sets m_bStopping and tells the packages to stop, and Logic sets m_bStopped once
 * no package is live, so what is still visible can run out.
 */
#include "effects/EffectPackElement.h"
#include "effects/ElementXmlWrite.h"

#include "effects/Effect.h"
#include "effects/EffectMath.h"
#include "effects/EffectXml.h"
#include "effects/ElementTrace.h"
#include "resources/EffectPackageInfo.h"
#include "resources/ResouceManager.h"

#include <string>

using D3D_Engine::_POINT3;

namespace {

CBasePool* PackagePool() {
    CResouceManager* resources = CResouceManager::GetResouceManager(0);
    return resources ? resources->GetEffectPackagePool() : nullptr;
}

// Returns null when there is no pool, no resource or a resource of another class. The last kind is
// put back at once, since the caller never sees it and could not return it.
CEffectPackageInfo* TakePackage(int id, int type) {
    CBasePool* pool = PackagePool();
    CBaseResouce* resource = pool ? pool->GetResouce(id, type, true, nullptr) : nullptr;
    CEffectPackageInfo* package = dynamic_cast<CEffectPackageInfo*>(resource);
    if (resource && !package)
        pool->Put(resource);
    return package;
}

}  // namespace

// The packages held by the other element are not copied; each element must take its own in Start,
// or both would put the same ones back.
CEffectPackElement::CEffectPackElement(const CEffectPackElement& other)
    : CEffectElement(other), m_iEffectPackID(other.m_iEffectPackID), m_bIsChain(other.m_bIsChain) {}

CEffectPackElement::~CEffectPackElement() {
    PutPackages();
}

int CEffectPackElement::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    ReadFloat(e, "PlayTime", m_fPlayTime);
    ReadBool(e, "IsStopImmediately", m_bIsStopImmediately);
    ReadInt(e, "LoadMode", m_iLoadMode);
    ReadFloat(e, "Scale", m_fScale);
    ReadBool(e, "FollowFlag", m_bFollowFlag);
    ReadFloat(e, "BaseFollowSpeed", m_fBaseFollowSpeed);
    ReadFloat(e, "FollowAcceleration", m_fFollowAcceleration);
    ReadBool(e, "LoopFlag", m_bLoopFlag);
    ReadBool(e, "MidwayEnd", m_bMidwayEnd);
    ReadInt(e, "RenderType", m_iRenderType);
    ReadBool(e, "RotByBindBone", m_bRotByBindBone);
    ReadBool(e, "TargetRelative", m_bTargetRelative);
    ReadBool(e, "IsLoopAlpha", m_bIsLoopAlpha);
    ReadInt(e, "EffectPackID", m_iEffectPackID);
    ReadBool(e, "IsChain", m_bIsChain);
    ReadPlacementAndAlpha(e);
    if (const TiXmlElement* trace = FirstChild(e, "TraceInfo")) {
        // Drops the trace of an earlier load, so reading a second definition into the same element
        // does not leak it.
        delete m_pTrace;
        m_pTrace = new CElementTrace(this);
        m_pTrace->LoadXml(trace);
    }
    return 1;
}

int CEffectPackElement::SaveXml(TiXmlElement* e, int) const {
    if (!e)
        return 1;
    e->SetAttribute("Type", "EffectPack");
    e->SetDoubleAttribute("PlayTime", m_fPlayTime);
    e->SetAttribute("IsStopImmediately", m_bIsStopImmediately ? 1 : 0);
    e->SetAttribute("LoadMode", m_iLoadMode);
    e->SetDoubleAttribute("Scale", m_fScale);
    e->SetAttribute("EffectPackID", m_iEffectPackID);
    e->SetAttribute("FollowFlag", m_bFollowFlag ? 1 : 0);
    e->SetDoubleAttribute("BaseFollowSpeed", m_fBaseFollowSpeed);
    e->SetDoubleAttribute("FollowAcceleration", m_fFollowAcceleration);
    e->SetAttribute("LoopFlag", m_bLoopFlag ? 1 : 0);
    e->SetAttribute("MidwayEnd", m_bMidwayEnd ? 1 : 0);
    e->SetAttribute("RenderType", m_iRenderType);
    e->SetAttribute("RotByBindBone", m_bRotByBindBone ? 1 : 0);
    e->SetAttribute("IsChain", m_bIsChain ? 1 : 0);
    e->SetAttribute("TargetRelative", m_bTargetRelative ? 1 : 0);
    e->SetAttribute("IsLoopAlpha", m_bIsLoopAlpha ? 1 : 0);
    effects::WritePlacementAndAlpha(e, *this);
    if (m_pTrace) {
        TiXmlElement* trace = new TiXmlElement("TraceInfo");
        m_pTrace->SaveXml(trace);
        // LinkEndChild passes ownership of the node to the parent element, so it is not deleted
        // here.
        e->LinkEndChild(trace);
    }
    return 1;
}

// Positions win over ids: with 2 positions and 3 ids the count is 2. Without either it is -1, not
// 0, which Logic takes as the sign to aim at the primary target.
int CEffectPackElement::GetTargetCount() const {
    CEffect* effect = GetEffect();
    if (!effect)
        return -1;
    if (!effect->GetTargetPositions().empty())
        return static_cast<int>(effect->GetTargetPositions().size());
    if (!effect->GetTargetIDs().empty())
        return static_cast<int>(effect->GetTargetIDs().size());
    return -1;
}

int CEffectPackElement::Start(CEffectKeyFrame* keyFrame) {
    if (!CEffectElement::Start(keyFrame))
        return 0;
    // Without a package id the element still starts and runs its time, but shows nothing.
    if (m_iEffectPackID == -1)
        return 1;
    if (!m_bIsChain) {
        m_pPackage = TakePackage(m_iEffectPackID, m_iLoadMode);
        return m_pPackage ? 1 : 0;
    }
    // The chain's length is fixed here, so targets added later get no link. A count of -1 skips
    // the loop, and the element starts with an empty chain.
    const int count = GetTargetCount();
    for (int i = 0; i < count; ++i) {
        CEffectPackageInfo* package = TakePackage(m_iEffectPackID, DataLoadType::CloneData);
        if (!package) {
            // A chain is all or nothing: one missing package ends the element and fails the start.
            End();
            return 0;
        }
        m_ChainPackages.push_back(package);
    }
    return 1;
}

void CEffectPackElement::Begin() {
    CEffectElement::Begin();
    if (m_pPackage)
        m_pPackage->Play(m_bLoopFlag);
    for (CEffectPackageInfo* package : m_ChainPackages)
        package->Play(m_bLoopFlag);
}

void CEffectPackElement::Logic(float dt) {
    if (!m_bStarted || m_bStopped)
        return;
    m_fTime += dt;
    m_fLastDt = dt;
    // A negative play time sets no limit. With 2.0 and steps of 0.5 the fourth step calls Stop, as
    // does each later step until the packages have run out; StopPackages skips those no longer
    // playing.
    if (m_fPlayTime >= 0.0f && m_fTime >= m_fPlayTime)
        Stop(true);
    UpdateAlphaKeys(dt);
    // A false result ends the step here, before any package is moved or advanced.
    if (!UpdateTransform(m_fTime, dt, false))
        return;
    // With row vectors the translation is in the fourth row.
    m_vCurPos = _POINT3(m_matWorld._41, m_matWorld._42, m_matWorld._43);
    CEffect* effect = GetEffect();
    const int count = GetTargetCount();
    if (!m_bIsChain) {
        if (m_pPackage) {
            m_pPackage->SetTransform(&m_matWorld);
            m_pPackage->ApplyTransform();
            if (count == -1) {
                if (effect) {
                    const _POINT3 target = effect->GetPrimaryTargetPosition();
                    m_pPackage->SetTargetPos(0, &target);
                }
            } else {
                for (int i = 0; i < count; ++i) {
                    _POINT3 target;
                    // A target whose position cannot be found is replaced by the element's own
                    // place, so its slot does not keep an old position.
                    if (!GetTargetPosition(i, &target))
                        target = m_vCurPos;
                    m_pPackage->SetTargetPos(i, &target);
                }
            }
            // Checked before the package advances, so a package that runs out in this step is
            // noticed in the next one.
            if (m_bStopping && !m_pPackage->IsLive())
                m_bStopped = true;
            m_pPackage->Logic(dt);
        } else if (m_bStopping) {
            m_bStopped = true;
        }
    } else {
        bool live = false;
        // Carries the end of one link to the start of the next. With targets A, B and C the links
        // run from the element to A, from A to B and from B to C. Later links get a pure
        // translation, without the element's rotation or scale.
        _POINT3 aimed = m_vCurPos;
        for (size_t i = 0; i < m_ChainPackages.size(); ++i) {
            CEffectPackageInfo* package = m_ChainPackages[i];
            const D3DXMATRIX place = i == 0 ? m_matWorld : effects::Translation(aimed.x, aimed.y, aimed.z);
            package->SetTransform(&place);
            package->ApplyTransform();
            if (!GetTargetPosition(static_cast<int>(i), &aimed))
                aimed = m_vCurPos;
            package->SetTargetPos(0, &aimed);
            // One live link is enough to keep the whole chain going.
            live = package->IsLive() || live;
            package->Logic(dt);
        }
        if (m_bStopping && !live)
            m_bStopped = true;
    }
    if (m_bStopped)
        Trace("stopped");
}

void CEffectPackElement::Render() {
    if (!m_bStarted || m_bStopped)
        return;
    const DWORD type = static_cast<DWORD>(m_iRenderType);
    if (m_pPackage)
        m_pPackage->Render(type, m_fKeyAlpha);
    for (CEffectPackageInfo* package : m_ChainPackages)
        package->Render(type, m_fKeyAlpha);
}

void CEffectPackElement::StopPackages() {
    if (m_pPackage && m_pPackage->IsPlaying())
        m_pPackage->Stop();
    for (CEffectPackageInfo* package : m_ChainPackages)
        if (package->IsPlaying())
            package->Stop();
}

// Without IsStopImmediately in the definition, a plain Stop(false) is ignored and the element
// plays on; only Stop(true) gets through.
void CEffectPackElement::Stop(bool immediately) {
    if (!m_bIsStopImmediately && !immediately)
        return;
    m_bStopping = true;
    StopPackages();
    Trace("stopping");
}

// The packages must be stopped first, because End gives them back and clears the pointers.
void CEffectPackElement::Finish() {
    StopPackages();
    End();
}

// The pointers are cleared even when there is no pool to return to, so the destructor finds
// nothing left to put back after End.
void CEffectPackElement::PutPackages() {
    CBasePool* pool = PackagePool();
    if (m_pPackage && pool)
        pool->Put(m_pPackage);
    m_pPackage = nullptr;
    if (pool)
        for (CEffectPackageInfo* package : m_ChainPackages)
            pool->Put(package);
    m_ChainPackages.clear();
}

// Clearing m_bStarted makes a second call return at once, and also keeps Logic and Render away
// from the returned packages.
int CEffectPackElement::End() {
    if (!m_bStarted)
        return 0;
    m_bStarted = false;
    PutPackages();
    Trace("end");
    return 0;
}
