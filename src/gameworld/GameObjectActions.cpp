// The game object's actions with their end listeners, the effects it owns, the spreading of
// repeated effects and the bind-point animation.
#include "effects/Effect.h"
#include "effects/EffectManager.h"
#include "engine/Engine.h"
#include "engine/Mesh.h"
#include "foundation/Profile.h"
#include "foundation/RandomUtility.h"
#include "foundation/ScriptValues.h"
#include "foundation/StreamSerialize.h"
#include "game/GameManager.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "gameworld/GameObject.h"
#include "resources/AnimatePool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/anim/BoneGroup.h"

#include <cctype>
#include <vector>

using D3D_Engine::_POINT3;

namespace {

// Without a script manager the event is dropped silently, so callers need no check of their own.
// The null argument means these events carry no data, unlike the one ComputeBindPointAnimate
// sends.
void RaiseSceneEvent(int id) {
    if (CLuaManager* host = GetGameLuaManager())
        host->CallEvent(ScriptEvent::Scene, id, nullptr);
}

std::string Lower(const std::string& text) {
    std::string out = text;
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The current world matrix of a model part of the object's model instance.
bool GetMeshMatrix(CRenderableObj& object, const std::string& name, D3DXMATRIX* out) {
    // Names are compared in lower case on both sides, so "Head" finds a part stored as "HEAD". The
    // first match in model order wins, and *out is left untouched when the result is false.
    const std::string wanted = Lower(name);
    for (int i = 0; i < object.GetModelCount(); ++i) {
        CRoleModelInfo* model = object.GetModel(i);
        if (!model)
            continue;
        for (auto it = model->MeshMapBegin(); it != model->MeshMapEnd(); ++it)
            if (it->second && Lower(it->first) == wanted) {
                *out = it->second->m_CurrentTM;
                return true;
            }
    }
    return false;
}

}  // namespace

// ---- Actions ----------------------------------------------------------------------------------------

bool CGameObject::InvokeActionListener(TActionFrameListener* self, int actionId, int frame) {
    // The set hands back only the base record, so this downcast holds only for ActionListener
    // objects. The record then says which game object owns it and which of the two ends was
    // reached.
    ActionListener* listener = static_cast<ActionListener*>(self);
    if (listener->bEnterEnd)
        listener->pOwner->OnEnterEnd(actionId, frame);
    else
        listener->pOwner->OnActionEnd(actionId, frame);
    return false;  // the other listeners of the frame are told as well
}

// Resets the enter-end half of the shared record. The action id and the animation set serve both
// halves, so they are wiped only when the action-end half is not armed; otherwise its listener
// could no longer be matched or removed.
void CGameObject::ClearEnterEnd() {
    ActionEndRecord& r = m_ActionEnd;
    r.iEnterEndFrame = -1;
    r.bEnterEndArmed = false;
    r.iEnterEndEffect1 = r.iEnterEndEffect2 = r.iEnterEndEffect3 = -1;
    r.bEnterEndTrigger = false;
    r.i64EnterEndTarget = Int64(-1);
    r.vEnterEndTargetPos = _POINT3(0.0f, 0.0f, 0.0f);
    r.bHaveEnterEndTargetPos = false;
    if (!r.bActionEndArmed) {
        r.iActionID = -1;
        r.pAnimate = nullptr;
    }
}

// Mirror of ClearEnterEnd: the shared action id and set survive for as long as the enter-end
// listener is armed.
void CGameObject::ClearActionEnd() {
    ActionEndRecord& r = m_ActionEnd;
    r.iActionEndFrame = -1;
    r.bActionEndArmed = false;
    if (!r.bEnterEndArmed) {
        r.iActionID = -1;
        r.pAnimate = nullptr;
    }
}

void CGameObject::RemoveActionListeners() {
    ActionEndRecord& r = m_ActionEnd;
    // Only the set the listeners went onto, and only while the model still holds it.
    CRoleAnimateInfo* animate = r.pAnimate == m_RenderObj.GetAnimation() ? r.pAnimate : nullptr;
    if (r.bEnterEndArmed) {
        if (animate)
            animate->RemoveActionFrameListener(r.iActionID, r.iEnterEndFrame, &m_EnterEndListener);
        // Clearing comes after the removal, which needs the frame and action id. The id is still
        // there for the second removal below, because ClearEnterEnd keeps it while bActionEndArmed
        // is set.
        ClearEnterEnd();
    }
    if (r.bActionEndArmed) {
        if (animate)
            animate->RemoveActionFrameListener(r.iActionID, r.iActionEndFrame, &m_ActionEndListener);
        ClearActionEnd();
    }
}

// Arms the requested end listeners first and starts the action last, so a listener is in place
// before its frame can be reached. Returns false when a requested listener cannot be armed or the
// set answers -1. Without an animation set and without requests it returns true and does nothing.
bool CGameObject::PlayAction(int action, float p1, float p2, bool b1, bool b2, int* value) {
    CRoleAnimateInfo* animate = m_RenderObj.GetAnimation();
    ActionEndRecord& r = m_ActionEnd;
    bool failed = false;
    // A new request replaces a listener of the same kind still waiting for an earlier action.
    CRoleAnimateInfo* armedOn = r.pAnimate == animate ? r.pAnimate : nullptr;
    if (r.bEnterEndRequested && r.bEnterEndArmed) {
        if (armedOn)
            armedOn->RemoveActionFrameListener(r.iActionID, r.iEnterEndFrame, &m_EnterEndListener);
        r.bEnterEndArmed = false;
    }
    if (r.bActionEndRequested && r.bActionEndArmed) {
        if (armedOn)
            armedOn->RemoveActionFrameListener(r.iActionID, r.iActionEndFrame, &m_ActionEndListener);
        r.bActionEndArmed = false;
    }
    if (r.bEnterEndRequested) {
        r.iActionID = action;
        r.iEnterEndFrame = animate ? animate->GetActionEndFrame(action, -1, -1, 0) : -1;
        // GetActionEndFrame's -1 also stands in for a missing set, so the short-circuit keeps a
        // null animate from being dereferenced.
        if (r.iEnterEndFrame == -1 || !animate->AddActionFrameListener(action, r.iEnterEndFrame, &m_EnterEndListener)) {
            // This also wipes the effects and target stored by SetEnterEndEffects, so a caller
            // that tries again has to set them again.
            ClearEnterEnd();
            // Only noted here, so that an action-end request below is still handled and its flag
            // consumed. The action itself is then not played.
            failed = true;
        } else {
            r.bEnterEndArmed = true;
            r.pAnimate = animate;
        }
        r.bEnterEndRequested = false;
    }
    if (r.bActionEndRequested) {
        r.iActionID = action;
        int frame = animate ? animate->GetActionEndFrame(action, -1, -1, 2) : -1;
        // Phase 2 is preferred; phase 1 is asked only if the set has no end frame for phase 2. If
        // both give -1 the request fails.
        if (frame == -1 && animate)
            frame = animate->GetActionEndFrame(action, -1, -1, 1);
        r.iActionEndFrame = frame;
        // The request is used up whether or not arming succeeds, so a failed one does not carry
        // over to the next PlayAction.
        r.bActionEndRequested = false;
        if (frame == -1 || !animate->AddActionFrameListener(action, frame, &m_ActionEndListener)) {
            ClearActionEnd();
            return false;
        }
        r.bActionEndArmed = true;
        r.pAnimate = animate;
    }
    if (failed)
        return false;
    if (!animate)
        return true;
    // value is read as well as written: the set receives the caller's number and may change it. A
    // null pointer passes 0 in and discards the answer.
    int out = value ? *value : 0;
    int ignored = 0;
    const int result = animate->PlayAction(action, -1, -1, p1, p2, b1, b2, &out, &ignored);
    if (value)
        *value = out;
    return result != -1;
}

void CGameObject::OnEnterEnd(int actionId, int frame) {
    ActionEndRecord& r = m_ActionEnd;
    // A delivery counts only if it matches the armed action and frame exactly. One that arrives
    // after the record was cleared or armed for something else is ignored.
    if (!r.bEnterEndArmed || actionId != r.iActionID || frame != r.iEnterEndFrame)
        return;
    EffectTargets targets;
    // An id of -1 means no target object. An object and a point may both be added, and with
    // neither the effects get empty target lists.
    if (!(r.i64EnterEndTarget == Int64(-1)))
        targets.AddObj(r.i64EnterEndTarget);
    if (r.bHaveEnterEndTargetPos)
        targets.AddPoint(r.vEnterEndTargetPos);
    // Copied out because ClearEnterEnd sets these fields to -1, while the third effect and the
    // trigger are still needed after it.
    const int effects[3] = {r.iEnterEndEffect1, r.iEnterEndEffect2, r.iEnterEndEffect3};
    const bool trigger = r.bEnterEndTrigger;
    int lastId = -1;
    for (int i = 0; i < 3; ++i)
        if (effects[i] != -1) {
            const int id = PlayEffect(effects[i], &targets, -1.0f, -1.0f, -1.0f, 1);
            // Only the third effect's id is kept, since it is the one whose completion
            // LogicEffects will watch for.
            if (i == 2)
                lastId = id;
        }
    if (r.pAnimate)
        r.pAnimate->RemoveActionFrameListener(r.iActionID, r.iEnterEndFrame, &m_EnterEndListener);
    // Cleared before the script event goes out, so that a handler which arms a new action does not
    // have its fresh record wiped on return.
    ClearEnterEnd();
    if (effects[2] != -1 && trigger) {
        // Hands the third effect to LogicEffects. With the combine flag off, completion of its
        // rendering raises WarActionEnd rather than calling the camera.
        m_iEffectEndEffectID = lastId;
        m_bEffectEndCombine = false;
        RaiseSceneEvent(ScriptEvent::WAEEnterActEnd);
    }
}

void CGameObject::OnActionEnd(int actionId, int frame) {
    ActionEndRecord& r = m_ActionEnd;
    if (!r.bActionEndArmed || actionId != r.iActionID || frame != r.iActionEndFrame)
        return;
    if (r.pAnimate)
        r.pAnimate->RemoveActionFrameListener(r.iActionID, r.iActionEndFrame, &m_ActionEndListener);
    // The listener is off and the record reset before the event is raised, so a handler may start
    // and arm the next action at once.
    ClearActionEnd();
    RaiseSceneEvent(ScriptEvent::WarActionEnd);
}

void CGameObject::StopAction(int action) {
    if (CRoleAnimateInfo* animate = m_RenderObj.GetAnimation())
        animate->StopActionByID(action, false);
}

bool CGameObject::SetActionBlendFlag(bool blend) {
    if (CRoleAnimateInfo* animate = m_RenderObj.GetAnimation())
        animate->SetBlend(blend);
    return true;
}

float CGameObject::GetActionTime(int action, int phase) {
    CRoleAnimateInfo* animate = m_RenderObj.GetAnimation();
    // -1 marks the absence of an animation set, so callers must not use the result as a duration
    // unchecked.
    return animate ? animate->GetActionTime(action, -1, -1, phase) : -1.0f;
}

// Stores what OnEnterEnd will play and aim at; nothing starts here. An effect id of -1 leaves that
// slot empty, and trigger has an effect only if effect3 is given.
void CGameObject::SetEnterEndEffects(int effect1, int effect2, int effect3, bool trigger, Int64 target,
                                     const _POINT3* targetPos) {
    ActionEndRecord& r = m_ActionEnd;
    r.iEnterEndEffect1 = effect1;
    r.iEnterEndEffect2 = effect2;
    r.iEnterEndEffect3 = effect3;
    r.bEnterEndTrigger = trigger;
    r.i64EnterEndTarget = target;
    if (targetPos) {
        r.vEnterEndTargetPos = *targetPos;
        r.bHaveEnterEndTargetPos = true;
    }
}

// ---- Effects ----------------------------------------------------------------------------------------

int CGameObject::PlayEffect(int metaEffectId, const EffectTargets* targets, float p1, float p2, float p3, int flags) {
    D3DXMATRIX transform;
    D3DXMatrixIdentity(&transform);
    static const EffectTargets kNone;
    const EffectTargets& t = targets ? *targets : kNone;
    // Matrix rotations do not commute, so the order Z, X, Y is part of the result: swapping two of
    // these lines turns the effect differently once more than one angle is nonzero.
    D3D_Engine::RotateMatrix_Z(&transform, t.rotation[0]);
    D3D_Engine::RotateMatrix_X(&transform, t.rotation[1]);
    D3D_Engine::RotateMatrix_Y(&transform, t.rotation[2]);
    const std::vector<Int64> ids = t.m_TargetIDs;
    const std::vector<_POINT3> positions = t.m_TargetPositions;
    return PlayEffect(metaEffectId, &ids, &positions, &transform, p1, p2, p3, static_cast<unsigned>(flags));
}

int CGameObject::PlayEffect(int metaEffectId, const std::vector<Int64>* ids, const std::vector<_POINT3>* positions,
                            const D3DXMATRIX* transform, float p1, float p2, float p3, unsigned flags) {
    // Returns the new effect's id, or -1 if there is no meta effect, no manager, no created effect
    // or no successful start. Owner, targets, transform and scale are all set before Start is
    // called.
    if (metaEffectId == -1)
        return -1;
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    CEffect* effect = manager ? manager->CreateEffect(metaEffectId) : nullptr;
    if (!effect)
        return -1;
    effect->SetOwner(this);
    effect->SetTargetIDs(ids ? *ids : std::vector<Int64>());
    effect->SetTargetPositions(positions ? *positions : std::vector<_POINT3>());
    if (transform) {
        effect->SetTransform(*transform);
    } else {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        effect->SetTransform(identity);
    }
    effect->SetMountsFlag((flags & EffectMounts) != 0);
    effect->SetLaunchValues(p1, p2, p3);
    effect->SetScale(m_fScale, m_fScale, m_fScale);
    if (flags & EffectActionPhase) {
        effect->SetActionPhase(0, true);
        // Added to the local flags so that the entry filled further down records the weapon as
        // hidden, even if the caller did not ask for it.
        flags |= EffectHideWeapon;
    }
    if (flags & EffectRandomRotate)
        effect->SetRandomRotate(true);
    const int id = effect->GetID();
    // An effect that does not start, or whose id is somehow still held, goes back at once.
    if (effect->Start() != 1 || m_Effects.count(id)) {
        effect->SetOwner(nullptr);
        manager->DeleteEffect(id);
        return -1;
    }
    effect->SetStarted();
    EffectStruct entry;
    entry.pEffect = effect;
    entry.iMetaEffectID = metaEffectId;
    entry.bHideWeaponRender = (flags & EffectHideWeapon) != 0;
    entry.bBaseEffect = (flags & EffectBase) != 0;
    m_Effects.emplace(id, entry);
    // The entry is already in m_Effects at this point, so lookups by id such as GetEffectOffset
    // can find the effect during this first step of zero length.
    if (m_pScene)
        effect->Logic(0.0f);
    return id;
}

// Steps each held effect, deletes those that have ended and watches the one named by
// m_iEffectEndEffectID for the end of its rendering. An effect whose rendering is complete stays
// held until IsEnd agrees.
void CGameObject::LogicEffects(float dt) {
    Profile::ProfileSample sample("CGameObject::LogicEffects");
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    // Ids are gathered and erased after the loop, because erasing the current map entry would
    // invalidate the iterator the range-for is about to advance.
    std::vector<int> ended;
    bool combineEnd = false, actionEnd = false;
    for (auto& entry : m_Effects) {
        CEffect* effect = HeldEffect(entry);
        if (!effect) {
            // Handed back to the manager behind this object's back: only the entry is left.
            ended.push_back(entry.first);
            continue;
        }
        {
            Profile::ProfileSample logic("CEffect::Logic");
            effect->Logic(dt);
        }
        bool end = false;
        {
            Profile::ProfileSample isEnd("CEffect::IsEnd");
            end = effect->IsEnd();
        }
        if (end) {
            Profile::ProfileSample remove("CEffectManager::DeleteEffect");
            if (manager)
                manager->DeleteEffect(entry.first);
            ended.push_back(entry.first);
            continue;
        }
        bool complete = false;
        {
            Profile::ProfileSample render("CEffect::IsRenderComplete");
            complete = effect->IsRenderComplete();
        }
        if (complete && m_iEffectEndEffectID == entry.first) {
            if (m_bEffectEndCombine)
                combineEnd = true;
            else
                actionEnd = true;
            // Reset at once, so the completion is reported a single time although the effect may
            // stay render-complete for further frames.
            m_iEffectEndEffectID = -1;
            m_bEffectEndCombine = false;
        }
    }
    for (int id : ended)
        ForgetEffect(id);
    // Told after the walk: a handler may stop effects or let go of this object.
    if (combineEnd) {
        CGameManager* game = CGameManager::GetGameManager(0);
        CCameraManager* cameras = game ? game->GetCameraManager() : nullptr;
        if (CGameCamera* camera = cameras ? dynamic_cast<CGameCamera*>(cameras->GetCurrentCamera()) : nullptr)
            camera->OnCombineRealEnd();
    }
    if (actionEnd)
        RaiseSceneEvent(ScriptEvent::WarActionEnd);
}

// An immediate stop deletes the effect and its entry now. Otherwise the effect is only asked to
// stop, and its entry stays until LogicEffects sees IsEnd. Unknown ids are ignored.
void CGameObject::RequestStopEffect(int effectId, bool immediately) {
    auto it = m_Effects.find(effectId);
    if (it == m_Effects.end())
        return;
    if (immediately) {
        // Only an effect the manager still holds for this entry: the id may be another's by now.
        if (HeldEffect(*it))
            CEffectManager::GetEffectManager(0)->DeleteEffect(effectId);
        ForgetEffect(effectId);
    } else if (CEffect* effect = HeldEffect(*it)) {
        effect->Stop();
    }
}

// Returns the entry's effect only if the manager still has that same pointer under the id. The
// stored pointer is compared but not dereferenced, so an effect already deleted, or an id reused
// for another one, gives null.
CEffect* CGameObject::HeldEffect(const EffectMap::value_type& entry) {
    CEffect* effect = entry.second.pEffect;
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    return effect && manager && manager->GetLiveEffect(entry.first) == effect ? effect : nullptr;
}

// Drops only this object's bookkeeping. It does not delete the effect, so callers do that first if
// the manager still holds it.
void CGameObject::ForgetEffect(int effectId) {
    const auto entry = m_Effects.find(effectId);
    if (entry != m_Effects.end()) {
        // A script may hold the entry (an iterator's GetData): its value goes dead with it.
        ScriptValues::Gone(&entry->second);
        m_Effects.erase(entry);
    }
    // The id may be handed to a later effect: its offset and bone are chosen afresh.
    m_EffectOffsets.erase(effectId);
    m_EffectBindBones.erase(effectId);
}

// Effects that have finished rendering do not count, even while their entry is still in the map.
// Several entries may share a meta id, so the search goes on past a finished one.
bool CGameObject::HaveEffect(int metaEffectId) const {
    for (const auto& entry : m_Effects)
        if (entry.second.iMetaEffectID == metaEffectId) {
            const CEffect* effect = HeldEffect(entry);
            if (effect && !effect->IsRenderComplete())
                return true;
        }
    return false;
}

// The iterator stores a key and the object's alive flag instead of a map iterator, so erasing
// entries or losing the object between two calls does not leave it dangling.
CGameObject::Iterator CGameObject::EffectItBegin() {
    Iterator it;
    it.pMap = &m_Effects;
    it.alive = m_pAlive;
    it.atEnd = m_Effects.empty();
    if (!it.atEnd)
        it.key = m_Effects.begin()->first;
    return it;
}

CGameObject::EffectMap* CGameObject::Iterator::LiveMap() const {
    return pMap && alive && *alive ? pMap : nullptr;
}
void CGameObject::Iterator::Next() {
    EffectMap* map = LiveMap();
    if (!map || atEnd)
        return;
    // upper_bound works even if the current entry has been erased. With keys 3, 5 and 9 and the
    // iterator on 5, removing 5 still leads on to 9.
    const auto next = map->upper_bound(key);
    atEnd = next == map->end();
    if (!atEnd)
        key = next->first;
}
// False when the current entry has been erased, although Next can still move on from there.
bool CGameObject::Iterator::Ok() const {
    const EffectMap* map = LiveMap();
    return map && !atEnd && map->count(key) != 0;
}
int CGameObject::Iterator::GetKey() const {
    // 0 is the answer for an invalid position, so check Ok rather than the key.
    return Ok() ? key : 0;
}
// The pointer leads into the map itself and is good only until the entry is erased. Fetch it again
// after anything that may stop effects.
CGameObject::EffectStruct* CGameObject::Iterator::GetData() {
    EffectMap* map = LiveMap();
    if (!map || atEnd)
        return nullptr;
    const auto entry = map->find(key);
    return entry != map->end() ? &entry->second : nullptr;
}

// ---- Spreading repeated effects ------------------------------------------------------------------------

void CGameObject::SetEffectOffsetFlag(bool on) {
    // Turning the flag off forgets the choices made so far, so effects draw new offsets and bones
    // once it is on again.
    m_bEffectOffsetFlag = on;
    if (!on) {
        m_EffectOffsets.clear();
        m_EffectBindBones.clear();
    }
}

// Returns 1 and fills *offset if the effect is to be shifted, otherwise 0. It answers only while
// the manager's bind-offset mode is off; GetEffectBindBone answers only while it is on, so an
// effect is not spread both ways.
int CGameObject::GetEffectOffset(int effectId, _POINT3* offset) {
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    if (!offset || !m_bEffectOffsetFlag || !manager || manager->GetEffectBindOffset())
        return 0;
    // The first draw is kept per effect, so later calls return the same place and the effect does
    // not jump about.
    auto stored = m_EffectOffsets.find(effectId);
    if (stored != m_EffectOffsets.end()) {
        *offset = stored->second;
        return 1;
    }
    auto entry = m_Effects.find(effectId);
    if (entry == m_Effects.end() || !manager->IsAllowedOffsetEffect(entry->second.iMetaEffectID))
        return 0;
    const int p = RandomUtility::RandPercent();
    const int q = RandomUtility::RandPercent();
    const float radius = manager->GetEffectOffsetRadius() * static_cast<float>(p) / 100.0f;
    // The angle is in thousandths of a degree. With p = 50 and q = 25 the radius is half the
    // manager's and the angle 0.25 * 360 * 1000 = 90000, which gives an offset of half the radius
    // along y. The modulo folds a full turn, 360000, back to 0.
    int angle = static_cast<int>(static_cast<float>(q) / 100.0f * 360.0f * 1000.0f) % 360000;
    if (angle < 0)
        angle += 360000;
    const float sine = g_SinTable[angle];
    // Cosine is read as the sine a quarter turn further on, so the table must reach index 359999 +
    // 90000 = 449999.
    const float cosine = g_SinTable[angle + 90000];
    const _POINT3 result(radius * cosine, radius * sine, 0.0f);
    m_EffectOffsets[effectId] = result;
    *offset = result;
    return 1;
}

// bone is both input and output: it brings the bone the effect would use and is replaced by
// another one of the bind-point skeleton. When the result is 0 it is unchanged.
int CGameObject::GetEffectBindBone(int effectId, std::string& bone) {
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    if (!m_bEffectOffsetFlag || !manager || !manager->GetEffectBindOffset())
        return 0;
    auto stored = m_EffectBindBones.find(effectId);
    if (stored != m_EffectBindBones.end()) {
        bone = stored->second;
        return 1;
    }
    auto entry = m_Effects.find(effectId);
    if (entry == m_Effects.end() || !manager->IsAllowedOffsetEffect(entry->second.iMetaEffectID))
        return 0;
    D3D_Engine::CBoneGroup* group = m_pBindPointAnimate ? m_pBindPointAnimate->GetBG() : nullptr;
    if (!group)
        return 0;
    const int given = group->GetBoneIndex(bone.c_str());
    const int count = group->GetBoneNum();
    // At least two bones are required, because the loop below draws until it gets a different
    // index and would never finish with a single one.
    if (given < 0 || count < 2)
        return 0;
    int index = given;
    while (index == given)
        index = RandomUtility::RandRange(0, count - 1);
    const D3D_Engine::BONE* picked = group->GetBone(index);
    if (!picked)
        return 0;
    bone = picked->name;
    // Remembered under the effect id so that later calls give the same bone instead of drawing
    // again.
    m_EffectBindBones[effectId] = bone;
    return 1;
}

// ---- Bind points ------------------------------------------------------------------------------------

bool CGameObject::LoadBindPointAnimate(int animateId) {
    if (m_pBindPointAnimate) {
        // True is returned only for a newly taken set. Asking for the one already held returns
        // false and keeps its matrices.
        if (m_pBindPointAnimate->GetID() == animateId)
            return false;
        ReleaseBindPointAnimate();
        // The offsets were measured against the old set's bones; emptying the map makes
        // ComputeBindPointAnimate measure them again.
        m_BindPointMatrices.clear();
    }
    if (animateId == -1)
        return false;
    CResouceManager* resources = CResouceManager::GetResouceManager(0);
    CRoleAnimateInfo* animate = resources ? resources->GetAnimatePool()->Get(animateId, 2, true) : nullptr;
    if (!animate)
        return false;
    m_pBindPointAnimate = animate;
    animate->SetModelAni(1);
    animate->SetKeyBoneUpdate(false);
    return true;
}

// Makes the bind-point bones follow the model. Each bone's offset from its parent part is measured
// once, then applied to the parent's current bone matrix on every call. Nothing happens until the
// bind set is complete and has its bone group.
void CGameObject::ComputeBindPointAnimate() {
    CRoleAnimateInfo* bind = m_pBindPointAnimate;
    if (!bind || !bind->GetCompleteFlag() || !bind->GetBG())
        return;
    CGameManager* game = CGameManager::GetGameManager(0);
    if (!game)
        return;
    const std::map<std::string, std::string>& parents = game->m_BindPointBoneParentMap;
    if (m_BindPointMatrices.empty() && m_RenderObj.IsComplete()) {
        for (const auto& pair : parents) {
            D3DXMATRIX boneMatrix, part, inverse;
            if (bind->GetCurrentBoneMatrix(pair.first.c_str(), &boneMatrix) != 1)
                continue;
            if (!GetMeshMatrix(m_RenderObj, pair.second, &part))
                continue;
            // A part matrix that cannot be inverted gives null, and that bone is left out of the
            // map.
            if (!D3DXMatrixInverse(&inverse, nullptr, &part))
                continue;
            D3DXMATRIX offset;
            // Offset is bone times inverse part, and multiplying by the parent's bone matrix below
            // undoes the inverse. With pure shifts, a bone at x = 5 on a part at x = 3 has offset
            // 2; when the parent moves to x = 10 the bone lands at 12. The factor order must match
            // in both places.
            D3DXMatrixMultiply(&offset, &boneMatrix, &inverse);
            m_BindPointMatrices[pair.first] = offset;
        }
    }
    if (m_BindPointMatrices.empty())
        return;
    CRoleAnimateInfo* model = m_RenderObj.GetAnimation();
    if (!model)
        return;
    bind->SetCurrentMatrix(model->GetCurrentMatrix());
    for (const auto& pair : m_BindPointMatrices) {
        auto parent = parents.find(pair.first);
        if (parent == parents.end())
            continue;
        D3DXMATRIX q;
        if (model->GetCurrentBoneMatrix(parent->second.c_str(), &q) != 1)
            continue;
        D3DXMATRIX m;
        D3DXMatrixMultiply(&m, &pair.second, &q);
        bind->GetBG()->SetBoneMatrixByName(bind->GetRefID(), pair.first.c_str(), &m);
    }
    if (!m_bAnimateLoaded) {
        // Set before the call, so the event goes out once even if a handler leads back here. Its
        // data is the object id as 8 raw bytes.
        m_bAnimateLoaded = true;
        if (CLuaManager* host = GetGameLuaManager()) {
            CStreamSerialize stream;
            stream.writeBytes(&m_i64ObjectID, 8);
            host->CallEvent(ScriptEvent::Scene, ScriptEvent::OnAnimLoaded, &stream);
        }
    }
}
