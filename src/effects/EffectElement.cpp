/*
 * Runs one element of an effect key frame: a particle effect, a sound, or a model with an optional
 * animation set, plus up to three sub effects bound to it. LoadXml fills the settings, Start
 * fetches the resource from its pool, Begin places and plays it, Logic and Render run per frame,
 * and Finish or End gives the resource back. The world matrix built by UpdateMatrix feeds the
 * resource and, when there is neither a particle effect nor an animation set, the sub effects. The
 * key frame passed to Start is the link to the owning effect, which supplies owner, targets and
 * bind matrices. The factory at the end creates and clones elements by kind.
 */
#include "effects/EffectElement.h"

#include "effects/Effect.h"
#include "effects/EffectKeyFrame.h"
#include "effects/EffectManager.h"
#include "effects/EffectMath.h"
#include "effects/EffectRandom.h"
#include "effects/EffectXml.h"
#include "effects/ElementKinds.h"
#include "effects/ElementTrace.h"
#include "effects/ElementXmlWrite.h"
#include "effects/MotionElements.h"
#include "effects/RoleAnimateBinding.h"
#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "foundation/Profile.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/anim/BoneGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using effects::Multiply;

namespace {

// Sub effects start their own sub effects; a definition may name itself, or two may name each other,
// and a chain may fan out three ways a level. The ids being started on this thread stop a cycle, the
// depth stops a fan-out from multiplying without end. Real effects nest one or two levels.
constexpr size_t kMaxSubEffectDepth = 8;
thread_local std::vector<int> t_startingSubEffects;

// May return null; callers test the result before touching a pool.
CResouceManager* Resources() {
    return CResouceManager::GetResouceManager(0);
}

float Distance(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b) {
    const float dx = b.x - a.x, dy = b.y - a.y, dz = b.z - a.z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

// Direct3D matrices here use row vectors, so the translation sits in the fourth row.
D3D_Engine::_POINT3 TranslationOf(const D3DXMATRIX& m) {
    return D3D_Engine::_POINT3(m._41, m._42, m._43);
}

}  // namespace

// D3DXMATRIX leaves its values unset on default construction, so the matrices need an explicit
// identity before anything multiplies by them.
CEffectElement::CEffectElement() {
    D3DXMatrixIdentity(&m_matWorld);
    D3DXMatrixIdentity(&m_matBind);
    D3DXMatrixIdentity(&m_matOffset);
}

// Copies the settings and the key lists, not the running state: resource pointers, the key frame
// and the clocks are left out, so a copy needs its own Start. The trajectory is rebuilt with this
// element as its owner, since sharing the pointer would make two destructors delete it.
CEffectElement::CEffectElement(const CEffectElement& other)
    : IActionFrameListener(), m_fPlayTime(other.m_fPlayTime), m_bIsStopImmediately(other.m_bIsStopImmediately),
      m_fScale(other.m_fScale), m_bFollowFlag(other.m_bFollowFlag), m_fBaseFollowSpeed(other.m_fBaseFollowSpeed),
      m_fFollowAcceleration(other.m_fFollowAcceleration), m_iBindType(other.m_iBindType), m_iBindID(other.m_iBindID),
      m_strBoneName(other.m_strBoneName), m_bRotByBindBone(other.m_bRotByBindBone), m_iLoadMode(other.m_iLoadMode),
      m_iEffectID(other.m_iEffectID), m_fReduceTime(other.m_fReduceTime), m_bIsBounce(other.m_bIsBounce),
      m_iShootParType(other.m_iShootParType), m_iShootParNum(other.m_iShootParNum), m_iSoundID(other.m_iSoundID),
      m_fSoundRange(other.m_fSoundRange), m_iVolume(other.m_iVolume), m_bLoopFlag(other.m_bLoopFlag),
      m_iModelID(other.m_iModelID), m_iBoneID(other.m_iBoneID), m_iMaterialID(other.m_iMaterialID),
      m_AlphaKeys(other.m_AlphaKeys), m_bIsLoopAlpha(other.m_bIsLoopAlpha), m_ColorKeys(other.m_ColorKeys),
      m_bIsColorAffectObj(other.m_bIsColorAffectObj), m_bShadow(other.m_bShadow), m_iRenderType(other.m_iRenderType),
      m_iMaterialType(other.m_iMaterialType), m_bMidwayEnd(other.m_bMidwayEnd),
      m_bTargetRelative(other.m_bTargetRelative), m_iIndex(other.m_iIndex),
      m_pTrace(other.m_pTrace ? new CElementTrace(*other.m_pTrace, this) : nullptr) {
    for (int i = 0; i < 3; ++i) {
        m_iAnimationID[i] = other.m_iAnimationID[i];
        m_fPhasePlayTime[i] = other.m_fPhasePlayTime[i];
        m_iSubEffectID[i] = other.m_iSubEffectID[i];
    }
    // World and bind matrices are results that Begin computes again, so they restart at identity;
    // the offset is a setting from the file and is carried over.
    D3DXMatrixIdentity(&m_matWorld);
    D3DXMatrixIdentity(&m_matBind);
    m_matOffset = other.m_matOffset;
    // Prototypes hold no sub-effects; a copy of a running element gets copies of its own.
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    // A slot filled here is skipped later by CreateSubEffects, so starting the copy does not
    // create a second sub effect over it.
    for (int i = 0; i < 3; ++i)
        if (other.m_pSubEffect[i] && manager)
            m_pSubEffect[i] = manager->CreateCopy(other.m_pSubEffect[i]);
    m_pCurSubEffect = m_pSubEffect[0];
}

// Deletes the trajectory and hands remaining sub effects back to the manager by id. Pooled
// particle effects, sounds and models are returned by End, which has to run before this.
CEffectElement::~CEffectElement() {
    delete m_pTrace;
    if (CEffectManager* manager = CEffectManager::GetEffectManager(0))
        for (CEffect*& sub : m_pSubEffect)
            if (sub) {
                manager->DeleteEffect(sub->GetID());
                sub = nullptr;
            }
}

// Called by LoadXml for the parts held in child nodes. Alpha keys are appended in file order,
// which is the order UpdateAlphaKeys plays them in.
void CEffectElement::ReadPlacementAndAlpha(const TiXmlElement* e) {
    using namespace effects;
    // Attributes of1 to of16 fill the matrix row by row: of13 is i = 12, so it lands in m[3][0],
    // the x translation.
    if (const TiXmlElement* offset = FirstChild(e, "OffsetMat"))
        for (int i = 0; i < 16; ++i)
            ReadFloat(offset, ("of" + std::to_string(i + 1)).c_str(), m_matOffset.m[i / 4][i % 4]);
    if (const TiXmlElement* bind = FirstChild(e, "BindPoint")) {
        ReadInt(bind, "Type", m_iBindType);
        ReadInt(bind, "ID", m_iBindID);
        ReadString(bind, "BoneName", m_strBoneName);
    }
    for (const TiXmlElement* alpha = FirstChild(e, "Alpha"); alpha; alpha = alpha->NextSiblingElement("Alpha")) {
        TAlphaKey key;
        ReadFloat(alpha, "DurationTime", key.DurationTime);
        ReadFloat(alpha, "StartAlpha", key.StartAlpha);
        ReadFloat(alpha, "EndAlpha", key.EndAlpha);
        key.Set(0.0f, key.DurationTime, key.StartAlpha, key.EndAlpha);
        m_AlphaKeys.push_back(key);
    }
}

// One list of attribute names serves both directions: the visitor decides whether a field is read
// or written, and Self may be const for writing. A new attribute added here is picked up by
// loading and saving together, while renaming one breaks existing files.
template <class Self, class Visit>
void CEffectElement::VisitAttributes(Self& self, const Visit& visit) {
    visit("PlayTime", self.m_fPlayTime);
    visit("IsStopImmediately", self.m_bIsStopImmediately);
    visit("LoadMode", self.m_iLoadMode);
    visit("Scale", self.m_fScale);
    visit("EffectID", self.m_iEffectID);
    visit("SoundID", self.m_iSoundID);
    visit("ModelID", self.m_iModelID);
    visit("BoneID", self.m_iBoneID);
    static const char* const kAnimation[3] = {"AnimationID1", "AnimationID2", "AnimationID3"};
    static const char* const kPhaseTime[3] = {"PlayTime1", "PlayTime2", "PlayTime3"};
    // File names count from 1 and the arrays from 0: AnimationID1 and PlayTime1 belong to action
    // phase 0, AnimationID3 and PlayTime3 to phase 2, the leave phase.
    for (int i = 0; i < 3; ++i) {
        visit(kAnimation[i], self.m_iAnimationID[i]);
        visit(kPhaseTime[i], self.m_fPhasePlayTime[i]);
    }
    visit("MaterialID", self.m_iMaterialID);
    visit("FollowFlag", self.m_bFollowFlag);
    visit("BaseFollowSpeed", self.m_fBaseFollowSpeed);
    visit("FollowAcceleration", self.m_fFollowAcceleration);
    visit("LoopFlag", self.m_bLoopFlag);
    visit("Volume", self.m_iVolume);
    visit("ReduceTime", self.m_fReduceTime);
    visit("IsBounce", self.m_bIsBounce);
    visit("ShootParType", self.m_iShootParType);
    visit("ShootParNum", self.m_iShootParNum);
    visit("MidwayEnd", self.m_bMidwayEnd);
    visit("RenderType", self.m_iRenderType);
    visit("RotByBindBone", self.m_bRotByBindBone);
    // The sub effect slots are indexed by action phase as well, but their names are offset
    // differently: SubEffectID is slot 0 and SubEffectID1 is slot 1.
    visit("SubEffectID", self.m_iSubEffectID[0]);
    visit("SubEffectID1", self.m_iSubEffectID[1]);
    visit("SubEffectID2", self.m_iSubEffectID[2]);
    visit("Shadow", self.m_bShadow);
    visit("TargetRelative", self.m_bTargetRelative);
    visit("IsLoopAlpha", self.m_bIsLoopAlpha);
    visit("IsColorAffectObj", self.m_bIsColorAffectObj);
}

// The attribute list is shared with SaveXml (EffectElementSave.cpp).
template void CEffectElement::VisitAttributes(const CEffectElement&, const effects::NumericAttributeWriter&);

// Reads settings without loading any resource; that waits for Start. The result is 1 in every
// case, so bad values are not reported from here.
int CEffectElement::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    VisitAttributes(*this, AttributeReader{e});
    ReadPlacementAndAlpha(e);
    if (const TiXmlElement* condition = FirstChild(e, "PlayCondition"))
        ReadInt(condition, "MaterialType", m_iMaterialType);
    for (const TiXmlElement* colour = FirstChild(e, "ColorChange"); colour;
         colour = colour->NextSiblingElement("ColorChange")) {
        TColorChange key;
        ReadFloat(colour, "DurationTime", key.DurationTime);
        static const char* const kStart[3] = {"StartColorR", "StartColorG", "StartColorB"};
        static const char* const kEnd[3] = {"EndColorR", "EndColorG", "EndColorB"};
        for (int c = 0; c < 3; ++c) {
            float start = 0.0f, end = 0.0f;
            ReadFloat(colour, kStart[c], start);
            ReadFloat(colour, kEnd[c], end);
            // Colours are written as 0 to 255 in the file and kept as 0 to 1, so 51 becomes 0.2.
            key.vStart[c] = start / 255.0f;
            key.vEnd[c] = end / 255.0f;
        }
        m_ColorKeys.push_back(key);
    }
    if (const TiXmlElement* trace = FirstChild(e, "TraceInfo")) {
        // Drops an earlier trajectory first, so loading the same element twice does not leak it.
        delete m_pTrace;
        m_pTrace = new CElementTrace(this);
        m_pTrace->LoadXml(trace);
    }
    return 1;
}

// Null until Start has set the key frame, or when that key frame has no group. A non-null result
// therefore also proves that the key frame and its group can be dereferenced, which Trace relies
// on.
CEffect* CEffectElement::GetEffect() const {
    if (!m_pKeyFrame || !m_pKeyFrame->GetGroup())
        return nullptr;
    return m_pKeyFrame->GetGroup()->GetEffect();
}

// Builds a line such as "element 0.1.2 (base) start": group, key frame and element index, then the
// kind. The type name is narrowed character by character, which keeps plain ASCII names intact.
void CEffectElement::Trace(const char* event) {
    CEffect* effect = GetEffect();
    if (!effect || !effect->GetTrace())
        return;
    const std::wstring wide = TypeName();
    const std::string kind(wide.begin(), wide.end());
    const CEffectKeyFrameGroup* group = m_pKeyFrame->GetGroup();
    effect->TraceEvent("element " + std::to_string(group->GetIndex()) + "." + std::to_string(m_pKeyFrame->GetIndex()) +
                       "." + std::to_string(m_iIndex) + " (" + (kind.empty() ? std::string("base") : kind) + ") " +
                       event);
}

// Loads at most one resource, tried in the order particle effect, sound, model; Logic, Render and
// End test them in the same order. An element with none of the three still starts and can carry
// sub effects. Returns 0 when a needed resource is missing, before the started flag is set, so
// Logic and Render skip the element.
int CEffectElement::Start(CEffectKeyFrame* keyFrame) {
    m_bBegun = false;
    m_pKeyFrame = keyFrame;
    m_bStopped = true;
    CEffect* effect = GetEffect();
    // An id of -2 asks the effect for the model it was launched with. The answer overwrites the
    // field, and without an effect it becomes -1, meaning no model. The same rule follows for the
    // animation set, which also brings its first action id.
    if (m_iModelID == -2)
        m_iModelID = effect ? effect->GetModelID() : -1;
    if (m_iBoneID == -2) {
        m_iBoneID = effect ? effect->GetAnimateID() : -1;
        m_iAnimationID[0] = effect ? effect->GetAnimationID() : -1;
    }
    CResouceManager* resources = Resources();
    if (m_iEffectID != -1) {
        // Logic writes this element's matrix and particles into the record, so a shared one would
        // be pulled about by several elements; a request to share is turned into a clone.
        const int mode = m_iLoadMode == DataLoadType::ShareData ? DataLoadType::CloneData : m_iLoadMode;
        m_pEffectInfo = resources ? resources->GetEffectPool()->Get(m_iEffectID, mode, true) : nullptr;
        if (!m_pEffectInfo)
            return 0;
        m_pEffectInfo->SetLockScale(true);
    } else if (m_iSoundID != -1) {
        // -2 and -3 select no sound of their own: no record has such an id.
        const int id = m_iSoundID == -2 || m_iSoundID == -3 ? -1 : m_iSoundID;
        if (!resources)
            return 0;
        // When the pool reports no sound support the element still starts, just without a sound,
        // so a silent device does not make Start fail.
        if (resources->GetAudioPool()->HaveSoundEffect()) {
            m_pSound = resources->GetAudioPool()->Get(id, DataLoadType::ShareData, true);
            if (!m_pSound)
                return 0;
            m_pSound->SetMusicFlag(1);
        }
    } else if (m_iModelID != -1) {
        if (!resources)
            return 0;
        m_pModel = resources->GetModelPool()->Get(m_iModelID, DataLoadType::CloneData, true);
        if (!m_pModel)
            return 0;
        if (m_iBoneID != -1) {
            m_pAnimate = resources->GetAnimatePool()->Get(m_iBoneID, DataLoadType::CloneData, true);
            if (!m_pAnimate) {
                // The model was already taken from its pool, so it goes back before the failure is
                // reported; End would not do it, because the started flag is not set yet.
                resources->GetModelPool()->Put(m_pModel);
                m_pModel = nullptr;
                return 0;
            }
            m_pAnimate->SetBlend(true);
            IObject* owner = effect ? effect->GetOwner() : nullptr;
            CEffectManager* manager = CEffectManager::GetEffectManager(0);
            // The animation follows the owner's clock when there is an owner, otherwise the effect
            // manager's timer, otherwise none (-1). ReturnModel sets it back to -1 before the set
            // returns to the pool.
            m_pAnimate->BindTimeControler(owner     ? owner->GetSystemTimeControler()
                                          : manager ? manager->GetEffectTimer()
                                                    : -1);
            if (!m_pModel->BindAnimate(m_pAnimate)) {
                m_pAnimate->BindTimeControler(-1);
                resources->GetAnimatePool()->Put(m_pAnimate);
                resources->GetModelPool()->Put(m_pModel);
                m_pAnimate = nullptr;
                m_pModel = nullptr;
                return 0;
            }
            // Must exist before CreateSubEffects runs below, which hands this binding to the sub
            // effects so they can attach to the model's bones.
            m_pAnimateBinding.reset(new CRoleAnimateBinding(m_pAnimate));
        }
        // A missing material is reported and tolerated: the element goes on with the model as it
        // is.
        if (m_iMaterialID != -1) {
            if (CMaterialInfo* material =
                    resources->GetMaterialPool()->Get(m_iMaterialID, DataLoadType::CloneData, true))
                m_pModel->SetMaterialID(material);
            else
                std::printf("Cannot find material: %d\n", m_iMaterialID);
        }
        // The range stays well above -200 because UpdateMatrix treats a yaw at or below that value
        // as no random rotation.
        if (effect && effect->GetRandomRotate())
            m_fRandomYaw = effects::RandFloat(-180.0f, 180.0f);
    }
    CreateSubEffects();
    m_bStarted = true;
    m_bStopped = false;
    Trace("start");
    return 1;
}

// Fills the empty slots with started sub effects. A slot whose effect is refused or cannot be
// created stays null and does not fail the parent. The sub effects keep pointers into this element
// or its resource, so they must be deleted before either goes away.
void CEffectElement::CreateSubEffects() {
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    CEffect* effect = GetEffect();
    if (!manager)
        return;
    for (int i = 0; i < 3; ++i) {
        const int subId = m_iSubEffectID[i];
        if (subId == -1 || m_pSubEffect[i])
            continue;
        // With 7 and 9 on the list, an element inside 9 that names 7 is refused, which breaks the
        // loop. The list holds sub effects only, so an outermost effect that names itself may
        // still get one nested copy of itself before the check applies.
        if (t_startingSubEffects.size() >= kMaxSubEffectDepth ||
            std::find(t_startingSubEffects.begin(), t_startingSubEffects.end(), subId) != t_startingSubEffects.end()) {
            std::printf("Sub effect %d not started: it nests in itself or deeper than %zu levels\n", subId,
                        kMaxSubEffectDepth);
            continue;
        }
        CEffect* sub = manager->CreateEffect(subId);
        if (!sub)
            continue;
        // Picks what the sub effect hangs on: the particle effect's own matrix, else the model's
        // animation set so that bones can be used, else this element's world matrix, which Logic
        // keeps up to date.
        if (m_pEffectInfo)
            sub->SetBindMatrix(m_pEffectInfo->GetTranslateTM());
        else if (m_pAnimateBinding)
            sub->SetBindAnimate(m_pAnimateBinding.get());
        else
            sub->SetBindMatrix(&m_matWorld);
        if (effect) {
            sub->SetOwner(effect->GetOwner());
            sub->SetTargetIDs(effect->GetTargetIDs());
            sub->SetTargetPositions(effect->GetTargetPositions());
        }
        sub->SetBoundToSource(true);
        sub->SetTrace(effect ? effect->GetTrace() : nullptr);
        // The id is on the list just while Start runs, because nested elements create their sub
        // effects inside that call. Owner, targets and binding are set above so that they are
        // already there when it does.
        t_startingSubEffects.push_back(subId);
        sub->Start();
        t_startingSubEffects.pop_back();
        sub->SetStarted();
        m_pSubEffect[i] = sub;
    }
    m_pCurSubEffect = m_pSubEffect[0];
}

// Places the element and starts playback after Start has loaded the resource. It resets the clock
// and the stop flags at the end, so an element that had stopped runs afresh.
void CEffectElement::Begin() {
    m_bBegun = true;
    UpdateMatrix();
    // Setting the previous position too makes the first FollowStep measure from the starting place
    // instead of from a stale point.
    m_vCurPos = m_vShootPos = m_vPrevPos = TranslationOf(m_matWorld);
    if (m_pSound) {
        D3D_Engine::_POINT3 listener(0.0f, 0.0f, 0.0f);
        if (CEffectManager* manager = CEffectManager::GetEffectManager(0))
            manager->GetListenerPosition(&listener);
        // The range is tested once, here: a sound that begins too far away is not started later
        // when the listener comes closer. Without a manager the listener counts as standing at the
        // origin.
        if (Distance(listener, m_vCurPos) <= m_fSoundRange) {
            if (m_pSound->Is3DSound()) {
                m_pSound->Set3DMinDistence(5.0f);
                m_pSound->Set3DMaxDistence(150.0f);
            }
            const D3DXVECTOR3 position(m_vCurPos.x, m_vCurPos.y, m_vCurPos.z), still(0.0f, 0.0f, 0.0f);
            m_pSound->Set3DAttributes(&position, &still);
            m_pSound->Play(m_bLoopFlag);
            if (m_iVolume <= 0)
                m_pSound->SetVolume(m_iVolume, 0);
        }
    }
    if (m_pModel) {
        CEffect* effect = GetEffect();
        const int phase = effect ? effect->GetActionPhase() : 0;
        if (!m_pAnimate) {
            // Without an animation set there are no actions to choose from, so the model uses
            // phase 0 and its sub effect. With a set, a phase that has no action id falls back to
            // action 1 and leaves the phase as it was.
            m_iPhase = 0;
        } else if (phase >= 0 && phase <= 2 && m_iAnimationID[phase] != -1) {
            m_iPhase = phase;
            PlayModelAction(m_iAnimationID[phase]);
        } else {
            PlayModelAction(1);
        }
        if (m_pSubEffect[m_iPhase])
            m_pCurSubEffect = m_pSubEffect[m_iPhase];
    }
    m_fTime = 0.0f;
    m_bStopped = false;
    m_bStopping = false;
    Trace("begin");
}

// Advances the clock, the alpha and colour keys, then the transform, and last the resource and the
// current sub effect, which therefore see this frame's matrix. If the transform cannot be
// computed, the resource and sub effect are skipped for the frame.
void CEffectElement::Logic(float dt) {
    if (m_bStopped || !m_bStarted)
        return;
    Profile::ProfileSample sample("CEffectElement::Logic");
    m_fTime += dt;
    m_fLastDt = dt;
    // A negative play time means no limit. A particle effect reaching its limit stops emitting and
    // lives on until its particles are gone; anything else is marked stopped at once, finishes
    // this frame's update and is skipped from the next frame on.
    if (m_fPlayTime >= 0.0f && m_fTime >= m_fPlayTime)
        Stop(true);
    UpdateAlphaKeys(dt);
    UpdateColorKeys();
    if (UpdateTransform(m_fTime, dt, false)) {
        if (m_pEffectInfo) {
            m_pEffectInfo->SetTranslateTM(&m_matWorld);
            m_pEffectInfo->SetTransform();
            m_vShootPos = TranslationOf(m_matWorld);
            if (!m_bStopping) {
                if (m_iShootParType == 2)
                    m_pEffectInfo->ShootPar(dt, m_vShootPos, m_vShootPos);
                else if (m_iShootParType == 1)
                    m_pEffectInfo->ShootPar(m_iShootParNum);
                else if (m_iShootParType == 0)
                    m_pEffectInfo->ShootPar(dt);
            } else if (m_pEffectInfo->GetCurParticleNum() == 0) {
                // Emission has ended and the last particle is gone, so the element can stop
                // without particles vanishing in view.
                m_bStopped = true;
            }
            if (m_bIsBounce)
                m_pEffectInfo->SetCallback();
            m_pEffectInfo->UpdatePar(dt);
        } else if (m_pSound) {
            if (m_pSound->IsPlaying()) {
                m_pSound->UpdatePlayTime(dt);
                if (m_bFollowFlag) {
                    const D3DXVECTOR3 position(m_vCurPos.x, m_vCurPos.y, m_vCurPos.z), still(0.0f, 0.0f, 0.0f);
                    m_pSound->Set3DAttributes(&position, &still);
                }
            } else if (!m_bLoopFlag) {
                // A one-shot sound that is no longer playing ends the element; a looping one waits
                // for its play time or for Stop.
                m_bStopped = true;
            }
        } else if (m_pModel) {
            LogicModel(dt);
        }
        if (m_pCurSubEffect)
            m_pCurSubEffect->Logic(dt);
    }
    if (m_bStopped)
        Trace("stopped");
}

// Decides whether the element moves this frame. Without a trajectory it follows the bind point or
// stays put; with one, the trajectory yields the position and FollowFlag decides whether its base
// is read again or stays as Begin left it. False means the bind matrix was not available.
bool CEffectElement::UpdateTransform(float time, float dt, bool force) {
    // Without FollowFlag and without a trajectory the element stays where Begin placed it.
    if (force || (m_bFollowFlag && !m_pTrace)) {
        if (!UpdateMatrix())
            return false;
        FollowStep(dt, m_matWorld);
        m_vCurPos = TranslationOf(m_matWorld);
    }
    if (!m_pTrace)
        return true;
    if (m_bFollowFlag) {
        D3DXMATRIX bind;
        if (!ReadBindMatrix(bind))
            return false;
        FollowStep(dt, bind);
        m_matBind = bind;
        m_vCurPos = TranslationOf(bind);
    }
    m_pTrace->Update(time, dt, m_matBind, m_vCurPos);
    // The trajectory result replaces the whole world matrix, so the file offset and the random yaw
    // do not appear in it; the element's scale has to be applied again.
    m_matWorld = Multiply(effects::Scaling(m_fScale, m_fScale, m_fScale), m_pTrace->GetResultMatrix());
    return true;
}

// Limits how fast the element catches up with its bind point by shortening the move in the matrix.
// A negative base speed turns this off. Gaps of 5 units or more are jumped in one frame, so a
// teleporting owner does not drag the effect behind it.
void CEffectElement::FollowStep(float dt, D3DXMATRIX& matrix) {
    D3D_Engine::_POINT3 current = TranslationOf(matrix);
    if (m_fBaseFollowSpeed >= 0.0f) {
        // A negative current speed means it has not been set yet, so it starts from the base
        // speed.
        if (m_fFollowSpeed < 0.0f)
            m_fFollowSpeed = m_fBaseFollowSpeed;
        const float d = Distance(m_vPrevPos, current);
        if (d < 5.0f) {
            // The target is practically at rest: the speed built up while chasing decays again,
            // but not below the base speed.
            if (d <= 0.001f) {
                m_fFollowSpeed -= m_fFollowAcceleration * dt;
                if (m_fFollowSpeed < m_fBaseFollowSpeed)
                    m_fFollowSpeed = m_fBaseFollowSpeed;
            } else {
                // Distance covered under constant acceleration. With speed 2, acceleration 4 and
                // dt 0.1 the step is 0.2 + 0.02 = 0.22; for a gap of 1 the element moves 22
                // percent of the way and the speed rises to 2.4. A step as long as the gap leaves
                // the matrix on the target.
                const float step = m_fFollowSpeed * dt + 0.5f * m_fFollowAcceleration * dt * dt;
                if (step < d) {
                    const float k = step / d;
                    current = D3D_Engine::_POINT3(m_vPrevPos.x + (current.x - m_vPrevPos.x) * k,
                                                  m_vPrevPos.y + (current.y - m_vPrevPos.y) * k,
                                                  m_vPrevPos.z + (current.z - m_vPrevPos.z) * k);
                    matrix._41 = current.x;
                    matrix._42 = current.y;
                    matrix._43 = current.z;
                    m_fFollowSpeed += m_fFollowAcceleration * dt;
                }
            }
        }
    }
    m_vPrevPos = current;
}

// The returned effect doubles as the success flag; on null the matrix must not be used.
CEffect* CEffectElement::ReadBindMatrix(D3DXMATRIX& bind) {
    CEffect* effect = GetEffect();
    if (!effect || !effect->GetBindMatrix(&bind, m_iBindType, m_iBindID, m_strBoneName))
        return nullptr;
    // Keeps the position alone, so rotation and scale of the bone do not reach the element.
    if (!m_bRotByBindBone)
        bind = effects::Translation(bind._41, bind._42, bind._43);
    return effect;
}

// Builds the matrix from the inside out: scale, file offset, random yaw, target shift, then the
// bind matrix. With row vectors the leftmost factor acts first, so changing the order would, for
// example, scale the offset too. On failure the world matrix holds just the local part.
bool CEffectElement::UpdateMatrix() {
    m_matWorld = Multiply(effects::Scaling(m_fScale, m_fScale, m_fScale), m_matOffset);
    if (m_fRandomYaw > -200.0f)
        m_matWorld = Multiply(m_matWorld, effects::RotationDegrees(2, m_fRandomYaw));
    D3DXMATRIX bind;
    CEffect* effect = ReadBindMatrix(bind);
    if (!effect)
        return false;
    m_matBind = bind;
    // The target is converted into bind space because the bind matrix is applied afterwards. With
    // a bind at x = 10 and a target at x = 13 the local shift is 3, and the bind brings it back to
    // 13. If the bind matrix has no inverse the shift is left out.
    if (m_bTargetRelative) {
        D3D_Engine::_POINT3 target;
        if (!GetTargetPosition(0, &target))
            target = effect->GetPrimaryTargetPosition();
        D3DXMATRIX inverse;
        if (D3DXMatrixInverse(&inverse, nullptr, &bind)) {
            D3DXVECTOR3 local;
            const D3DXVECTOR3 world(target.x, target.y, target.z);
            D3DXVec3TransformCoord(&local, &world, &inverse);
            m_matWorld = Multiply(m_matWorld, effects::Translation(local.x, local.y, local.z));
        }
    }
    m_matWorld = Multiply(m_matWorld, bind);
    if (m_pKeyFrame && !m_pKeyFrame->IsBlockByBody)
        PlaceBeforeBody(effect);
    return true;
}

// The body that may hide the element: the owner for bind type 0, the first target for type 1 or a
// target-relative element. Null means there is no body to step in front of.
IObject* CEffectElement::BlockingBody(CEffect* effect) const {
    if (m_iBindType == 0)
        return effect->GetOwner();
    if (m_iBindType == 1 || m_bTargetRelative)
        return effect->GetTargetObject(0);
    return nullptr;
}

// Finds the camera position from which the object is seen. In dual camera mode it depends on the
// object's side; otherwise the viewport's camera is used. False when there is no camera, and the
// caller then leaves the element where it is.
bool CEffectElement::EyeFacing(IObject* object, D3D_Engine::_POINT3* eye) {
    IScene* scene = object->GetScene();
    CCameraManager* cameras = scene ? scene->GetCameraManager() : nullptr;
    if (cameras && cameras->IsDualCamera()) {
        // Each side of the split screen has its own camera: the one that looks at the object's side.
        const bool otherSide = object->GetClientMark(2) != cameras->IsDualCameraOppSide();
        CCamera* camera = otherSide ? cameras->GetCurrentGayCamera() : cameras->GetCurrentCamera();
        if (!camera)
            return false;
        *eye = camera->GetCameraPosition();
        return true;
    }
    if (!g_Viewport.lpCamera)
        return false;
    *eye = g_Viewport.lpCamera->Body;
    return true;
}

// Moves the element along the line to the camera onto the surface of the body's box, so the body
// does not cover it. No hit means nothing is in the way and the matrix stays unchanged.
void CEffectElement::PlaceBeforeBody(CEffect* effect) {
    IObject* object = BlockingBody(effect);
    D3D_Engine::_POINT3 eye;
    if (!object || !EyeFacing(object, &eye))
        return;
    const D3D_Engine::_POINT3 position = TranslationOf(m_matWorld);
    const D3D_Engine::_POINT3 segment[2] = {eye, position};
    // The hit starts at the origin: a negative z asks an object for its raised box instead.
    D3D_Engine::_POINT3 hit(0.0f, 0.0f, 0.0f);
    if (!object->IntersectSegmentOBB(segment, &hit))
        return;
    // The shift from the element to the hit point. For an element at z = 10 and a hit at z = 4 it
    // is -6, and adding it to the matrix puts the element at 4.
    m_vBodyOffset = D3D_Engine::_POINT3(hit.x - position.x, hit.y - position.y, hit.z - position.z);
    m_matWorld = Multiply(m_matWorld, effects::Translation(m_vBodyOffset.x, m_vBodyOffset.y, m_vBodyOffset.z));
}

// Explicit target positions win over target objects: once there is at least one, an index past the
// end fails instead of falling back to an object. Otherwise the point lies midway between two
// bones of the target's current animation. False leaves the output untouched.
bool CEffectElement::GetTargetPosition(int index, D3D_Engine::_POINT3* out) {
    CEffect* effect = GetEffect();
    if (!effect || !out || index < 0)
        return false;
    const std::vector<D3D_Engine::_POINT3>& positions = effect->GetTargetPositions();
    if (!positions.empty()) {
        if (index >= static_cast<int>(positions.size()))
            return false;
        *out = positions[index];
        return true;
    }
    IObject* target = effect->GetTargetObject(index);
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    IObjectAnimate* animate = target ? target->GetCurrentAnimate(false) : nullptr;
    if (!animate || !manager)
        return false;
    D3DXMATRIX set, a, b;
    animate->GetCurrentMatrix(&set);
    if (!animate->GetCurrentBoneMatrix(manager->GetBeAttackPoint(0).c_str(), &a) ||
        !animate->GetCurrentBoneMatrix(manager->GetBeAttackPoint(1).c_str(), &b))
        return false;
    // Bone matrices are relative to the animation set, so the set's own matrix brings them into
    // the world before they are averaged.
    a = Multiply(a, set);
    b = Multiply(b, set);
    *out = D3D_Engine::_POINT3((a._41 + b._41) * 0.5f, (a._42 + b._42) * 0.5f, (a._43 + b._43) * 0.5f);
    return true;
}

// Returns -1 when the element has no trajectory, so callers can tell it from a real duration.
float CEffectElement::GetTraceTime(const float* from, const float* to) {
    return m_pTrace ? m_pTrace->GetTraceTime(from, to) : -1.0f;
}

// Feeds the current key and takes its alpha. Finished keys are erased when not looping, and the
// last alpha then stays in force; when looping they are restarted and the index wraps. One key is
// updated per frame, so time left over from a finished key is not passed to the next.
void CEffectElement::UpdateAlphaKeys(float dt) {
    if (m_AlphaKeys.empty())
        return;
    if (!m_bIsLoopAlpha) {
        TAlphaKey& key = m_AlphaKeys.front();
        key.Update(dt);
        m_fKeyAlpha = key.fAlpha;
        if (key.bFinished)
            m_AlphaKeys.erase(m_AlphaKeys.begin());
        return;
    }
    if (m_iAlphaKeyIndex < 0 || m_iAlphaKeyIndex >= static_cast<int>(m_AlphaKeys.size()))
        m_iAlphaKeyIndex = 0;
    TAlphaKey& key = m_AlphaKeys[m_iAlphaKeyIndex];
    key.Update(dt);
    m_fKeyAlpha = key.fAlpha;
    if (key.bFinished) {
        key.Restart();
        m_iAlphaKeyIndex = (m_iAlphaKeyIndex + 1) % static_cast<int>(m_AlphaKeys.size());
    }
}

// Finds the key for the element's clock by subtracting the durations of the earlier ones. With
// durations 1 and 2 and a clock of 1.5, the second key is at 0.5, so a quarter of its fade is
// done. Past the last key the tint is switched off, on the effect as well if it was passed on.
void CEffectElement::UpdateColorKeys() {
    if (m_ColorKeys.empty())
        return;
    CEffect* effect = GetEffect();
    float t = m_fTime;
    for (TColorChange& key : m_ColorKeys) {
        if (t > key.DurationTime) {
            t -= key.DurationTime;
            continue;
        }
        key.fTime = t;
        m_bColorActive = true;
        // A key of no duration shows its end colour: nothing is divided by zero.
        const float f = key.DurationTime > 0.0f ? t / key.DurationTime : 1.0f;
        for (int c = 0; c < 3; ++c)
            m_vColor[c] = key.vStart[c] + (key.vEnd[c] - key.vStart[c]) * f;
        if (m_bIsColorAffectObj && effect)
            effect->SetEmissiveColor(m_vColor);
        return;
    }
    m_bColorActive = false;
    if (m_bIsColorAffectObj && effect)
        effect->SetEmissiveColor(nullptr);
}

// Draws the current sub effect first, then the element's own particles or model. A sound element
// has nothing of its own to draw.
void CEffectElement::Render() {
    if (!m_bStarted || m_bStopped)
        return;
    if (m_pCurSubEffect)
        m_pCurSubEffect->Render();
    if (m_pEffectInfo) {
        m_pEffectInfo->Render(m_fLastDt);
    } else if (m_pModel) {
        CEffect* effect = GetEffect();
        const float alpha = m_fKeyAlpha;
        if (m_bColorActive)
            m_pModel->SetEmissiveColor(D3D_Engine::FRGB(m_vColor[0], m_vColor[1], m_vColor[2]));
        m_pModel->Render(static_cast<DWORD>(m_iRenderType), alpha, false, effect && effect->GetModelUseBackTM(), false);
        // The tint is set just for this draw call and taken off again, so it does not linger on
        // the model once the colour keys have run out.
        if (m_bColorActive)
            m_pModel->ResetEmissiveColor();
        if (m_bShadow && alpha >= 0.0001f)
            m_pModel->RenderShadow(false);
    }
}

// A soft stop is ignored by elements whose file setting says they may play to their end; passing
// true overrides that. Particle effects go into the stopping state, where Logic lets the remaining
// particles die out.
void CEffectElement::Stop(bool immediately) {
    if (!m_bIsStopImmediately && !immediately)
        return;
    if (m_pEffectInfo)
        m_bStopping = true;
    else
        m_bStopped = true;
    Trace(m_pEffectInfo ? "stopping" : "stop");
}

// Ends an element in mid-flight if its file allows it. A point of exactly (0, 0, 0) counts as no
// point given. Any other becomes the effect's primary target, even when the soft stop above was
// ignored.
void CEffectElement::StopAt(float x, float y, float z) {
    if (!m_bMidwayEnd)
        return;
    Stop(false);
    if (x != 0.0f || y != 0.0f || z != 0.0f)
        if (CEffect* effect = GetEffect())
            effect->SetPrimaryTargetPosition(D3D_Engine::_POINT3(x, y, z));
}

// The regular way out. The sound is silenced before End hands it back to the pool and forgets it.
void CEffectElement::Finish() {
    if (!m_ColorKeys.empty())
        if (CEffect* effect = GetEffect())
            effect->SetEmissiveColor(nullptr);
    if (m_pSound && m_pSound->IsPlaying())
        m_pSound->Stop(0, 0);
    if (m_bStarted)
        Trace("finish");
    End();
}

// Releases everything Start acquired. Clearing the started flag first makes a second call do
// nothing. The result is 0 either way and does not signal an error.
int CEffectElement::End() {
    if (!m_bStarted)
        return 0;
    m_bStarted = false;
    // Sub effects go before the resource, because they hold pointers to its matrix or animation
    // binding and would otherwise be left pointing at something already returned.
    if (CEffectManager* manager = CEffectManager::GetEffectManager(0))
        for (CEffect*& sub : m_pSubEffect)
            if (sub) {
                manager->DeleteEffect(sub->GetID());
                sub = nullptr;
            }
    m_pCurSubEffect = nullptr;
    CResouceManager* resources = Resources();
    if (m_pEffectInfo) {
        if (resources)
            resources->GetEffectPool()->Put(m_pEffectInfo);
        m_pEffectInfo = nullptr;
    } else if (m_pSound) {
        if (resources)
            resources->GetAudioPool()->Put(m_pSound);
        m_pSound = nullptr;
    } else if (m_pModel) {
        ReturnModel();
    }
    Trace("end");
    return 0;
}

// Undoes the model part of Start in reverse dependency order: listener, binding, clock, then the
// animation set is unbound and returned, and the model last.
void CEffectElement::ReturnModel() {
    CResouceManager* resources = Resources();
    if (m_pAnimate) {
        // The animation set was given a bare pointer to the listener record, so it must be told to
        // forget it before the record is freed.
        if (m_pLeaveListener)
            m_pAnimate->RemoveActionFrameListener(m_iLeaveAction, m_iLeaveFrame, m_pLeaveListener.get());
        m_pLeaveListener.reset();
        m_iLeaveAction = m_iLeaveFrame = -1;
        // Sub-effects bound to the set are gone already (End deletes them first).
        m_pAnimateBinding.reset();
        m_pAnimate->BindTimeControler(-1);
        m_pModel->UnBindAnimate();
        if (resources)
            resources->GetAnimatePool()->Put(m_pAnimate);
        m_pAnimate = nullptr;
    }
    if (resources)
        resources->GetModelPool()->Put(m_pModel);
    m_pModel = nullptr;
}

namespace {

// Plain function that the listener record can point to; it recovers the element stored in the
// record. This holds as long as the record is removed before the element dies, which ReturnModel
// does.
bool InvokeLeave(TActionFrameListener* self, int actionId, int frame) {
    return static_cast<CEffectElement*>(self->pObject)->OnLeaveFrame(actionId, frame);
}

}  // namespace

void CEffectElement::LogicModel(float dt) {
    CEffect* effect = GetEffect();
    if (m_pAnimate) {
        // Registers the leave listener once, and not before the animation set reports itself
        // complete, since its end frame is asked for here. If registering fails the record is
        // dropped and the attempt is repeated next frame.
        if (!m_pLeaveListener && effect && effect->GetActionPhaseFlag() && m_pAnimate->GetCompleteFlag()) {
            std::unique_ptr<TActionFrameListener> record(new TActionFrameListener());
            record->pObject = this;
            record->Invoke = &InvokeLeave;
            // The last frame of the leave action's main animation.
            const int frame = m_pAnimate->GetActionEndFrame(m_iAnimationID[2], -1, -1, 1);
            if (m_pAnimate->AddActionFrameListener(m_iAnimationID[2], frame, record.get())) {
                m_iLeaveAction = m_iAnimationID[2];
                m_iLeaveFrame = frame;
                m_pLeaveListener = std::move(record);
            }
        }
        // The matrix goes in before the animation advances, so the bones of this frame are
        // computed at the new place.
        m_pAnimate->SetCurrentMatrix(m_matWorld);
        m_pAnimate->Logic(dt);
        m_fActionTime += dt;
        // Each phase may limit how long its action plays; negative means no limit. With PlayTime1
        // at 2, the phase 0 action is stopped once 2 seconds have passed since PlayModelAction
        // reset the clock.
        const float playTime = m_iPhase >= 0 && m_iPhase <= 2 ? m_fPhasePlayTime[m_iPhase] : -1.0f;
        if (playTime >= 0.0f && m_fActionTime >= playTime) {
            m_pAnimate->StopAction(3, true);
            if (D3D_Engine::CBoneGroup* group = m_pAnimate->GetBG())
                group->SetBoneState(m_pAnimate->GetRefID(), -1, 2, 1);
        }
    }
    // The model's clock resets its meshes' frame transforms: placed after it.
    m_pModel->Logic(dt);
    m_pModel->SetMatrix(m_matWorld);
}

void CEffectElement::PlayModelAction(int action) {
    m_fActionTime = 0.0f;
    if (m_pAnimate)
        m_pAnimate->PlayAction(action, -1, -1, 0.0f, 1.0f, false, false, nullptr, nullptr);
}

// Switches the model to the action and sub effect of a phase. Phases 0 and 2 cut off the running
// action. Phase 1 does so when forced or when the effect's last phase was not already 1, so a
// repeated phase 1 does not interrupt itself. A phase without an action id starts nothing new, and
// one without a sub effect keeps the current one.
void CEffectElement::SetActionPhase(int phase, bool force) {
    if (!m_pModel || !m_pAnimate)
        return;
    CEffect* effect = GetEffect();
    int action = -1;
    if (phase == 2) {
        m_pAnimate->StopAction(3, true);
        action = m_iAnimationID[2];
    } else if (phase == 1) {
        if (force || !effect || effect->GetLastActionPhase() != 1)
            m_pAnimate->StopAction(3, true);
        action = m_iAnimationID[1];
    } else if (phase == 0) {
        m_pAnimate->StopAction(3, true);
        action = m_iAnimationID[0];
    }
    m_iPhase = phase;
    if (action != -1)
        PlayModelAction(action);
    if (phase >= 0 && phase <= 2 && m_pSubEffect[phase])
        m_pCurSubEffect = m_pSubEffect[phase];
}

// Called at the end frame of the leave action. It checks action and frame against the registered
// pair, so a call for another action changes nothing, then returns the model to the effect's last
// action phase.
bool CEffectElement::OnLeaveFrame(int actionId, int frame) {
    if (m_pLeaveListener && actionId == m_iLeaveAction && frame == m_iLeaveFrame) {
        CEffect* effect = GetEffect();
        SetActionPhase(effect ? effect->GetLastActionPhase() : 0, false);
    }
    return true;
}

bool CEffectElement::OnActionFrame(int, int) {
    return true;
}

// ---- ElementFactory --------------------------------------------------------------------------

ElementFactory* ElementFactory::GetElementFactory(int create) {
    return GetSingleton(create);
}

// Asks the motion kinds first and the other kinds second. A name neither knows gives a plain
// element rather than null, so a definition with an unfamiliar type can still be loaded.
CEffectElement* ElementFactory::CreateElement(const std::wstring& typeName) {
    if (CEffectElement* element = effects::CreateMotionElement(typeName))
        return element;
    if (CEffectElement* kind = effects::CreateElementKind(typeName))
        return kind;
    return new CEffectElement();
}

// Mirrors the order of CreateElement. A subclass that neither clone function recognises would be
// copied as a plain element and lose its own behaviour, so a new kind has to be added to cloning
// as well as to creation.
CEffectElement* ElementFactory::CloneElement(const CEffectElement* element) {
    if (!element)
        return nullptr;
    if (CEffectElement* copy = effects::CloneMotionElement(*element))
        return copy;
    if (CEffectElement* kind = effects::CloneElementKind(*element))
        return kind;
    return new CEffectElement(*element);
}
