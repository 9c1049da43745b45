/*
 * Decides which action each half of a role's body plays and drives the skeleton instance
 * accordingly. A request puts a table row into one of five slots, whose phase runs from 0 (enter)
 * through 1 (main) to 2 (leave). ApplyActionSlots lets each body part pick a slot by priority and
 * starts the animation for that phase on the key bones. The skeleton's end-frame callback then
 * moves the slot to its next phase and applies the slots again. Requests made before the set is
 * complete wait for FinalizePlayback, and Logic advances the upper body twist and the texture
 * animation over time.
 */
#include "resources/RoleAnimatePlayback.h"
#include "resources/RoleModelInfo.h"

#include "engine/EngineMath.h"
#include "engine/TimeControler.h"
#include "foundation/Clock.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"

#include <algorithm>
#include <cmath>

namespace {

// The order in which each body part looks at the slots: the first slot that has something for the
// part wins.
const int kUpOrder[5] = {3, 4, 1, 2, 0};
// With slots 2 and 4 both filled, the upper part takes 4 and the lower part takes 2. Slot 3 comes
// first for both and slot 0 last.
const int kDownOrder[5] = {3, 2, 4, 1, 0};

double Now() {
    return GetMachineTime(0);
}

CAnimatePool* AnimatePool() {
    CResouceManager* manager = CResouceManager::GetResouceManager(0);
    return manager ? manager->GetAnimatePool() : nullptr;
}

}  // namespace

CRoleAnimatePlayback::CRoleAnimatePlayback() {
    D3DXMatrixIdentity(&m_CurrentMatrix);
}

CRoleAnimatePlayback::~CRoleAnimatePlayback() = default;

CRoleAnimateInfo* CRoleAnimatePlayback::Self() {
    // The cast holds only because the object is a CRoleAnimateInfo; another class derived from
    // this one would make it undefined.
    return static_cast<CRoleAnimateInfo*>(this);
}

const CRoleAnimateInfo* CRoleAnimatePlayback::Self() const {
    return static_cast<const CRoleAnimateInfo*>(this);
}

bool CRoleAnimatePlayback::Ready() const {
    return Self()->GetCompleteFlag() && Self()->GetBG() && Self()->GetRefID() >= 0;
}

bool CRoleAnimatePlayback::IsSinglePart() const {
    return Self()->GetModelAni() != 0;
}

// A clone has no table of its own and reads its prototype's, so the rows, with the animation
// indices cached in them, are shared between sets.
TActionTable* CRoleAnimatePlayback::GetActionTable() const {
    if (m_pOwnTable)
        return m_pOwnTable.get();
    const CBaseResouce* prototype = Self()->GetPrototype();
    if (!prototype)
        return nullptr;
    return static_cast<const CRoleAnimateInfo*>(prototype)->m_pOwnTable.get();
}

void CRoleAnimatePlayback::LoadActionTable(const std::string& path) {
    if (m_pOwnTable || path.empty())
        return;
    // The table is kept only when it loads, so a failed load leaves no half-filled table for
    // FindAction to search.
    std::unique_ptr<TActionTable> table(new TActionTable());
    if (table->Load(path.c_str()))
        m_pOwnTable = std::move(table);
}

CAnimateActionInfo* CRoleAnimatePlayback::FindAction(int weaponType, int mountsType, int actionId) {
    TActionTable* table = Self()->GetCompleteFlag() ? GetActionTable() : nullptr;
    return table ? table->Find(weaponType, mountsType, actionId) : nullptr;
}

// A length in frames: an animation from frame 100 to 130 gives 30. An unknown animation gives 0,
// which ResolvePart treats as already played through.
int CRoleAnimatePlayback::AnimationLength(int animation) const {
    const D3D_Engine::BONEANI* info = Self()->GetBG() ? Self()->GetBG()->GetAnimate(animation) : nullptr;
    return info ? info->iEnd - info->iStart : 0;
}

// The last frame as the skeleton counts it, not a duration. The -1 for an unknown animation also
// means that no end callback is registered.
int CRoleAnimatePlayback::AnimationLast(int animation) const {
    const D3D_Engine::BONEANI* info = Self()->GetBG() ? Self()->GetBG()->GetAnimate(animation) : nullptr;
    return info ? info->iEnd : -1;
}

int CRoleAnimatePlayback::GetActionEndFrame(int actionId, int weaponType, int mountsType, int phase) {
    if (actionId == -1 || phase < 0 || phase > 2)
        return -1;
    CAnimateActionInfo* row = FindAction(weaponType, mountsType, actionId);
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (!row || !group || row->strAniName[phase].empty())
        return -1;
    const D3D_Engine::BONEANI* info = group->GetAnimate(group->GetAnimateIndex(row->strAniName[phase].c_str()));
    return info ? info->iEnd : -1;
}

// The two failures differ: -1 means there is no such action, 0 means the action exists but has no
// usable animation for that phase. An animation from frame 100 to 145 lasts 45 / 30 = 1.5 seconds.
float CRoleAnimatePlayback::GetActionTime(int actionId, int weaponType, int mountsType, int phase) {
    if (actionId == -1)
        return -1.0f;
    CAnimateActionInfo* row = FindAction(weaponType, mountsType, actionId);
    if (!row)
        return -1.0f;
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (!group || phase < 0 || phase > 2 || row->strAniName[phase].empty())
        return 0.0f;
    const int index = group->GetAnimateIndex(row->strAniName[phase].c_str());
    const D3D_Engine::BONEANI* info = index >= 0 ? group->GetAnimate(index) : nullptr;
    // Tables are authored at 30 frames a second whatever the controller's rate.
    return info ? static_cast<float>(info->iEnd - info->iStart) / 30.0f : 0.0f;
}

// Returns the row's ID when the action starts, 0 when the request is queued because the set is not
// complete, and -1 when it is refused. The two output values are written only when the action
// starts, so a queued request leaves them untouched.
int CRoleAnimatePlayback::PlayAction(int actionId, int weaponType, int mountsType, float startOffset, float speed,
                                     bool allowBlend, bool force, int* effectId, int* changeDirectionType) {
    if (actionId == -1)
        return -1;
    if (!Self()->GetCompleteFlag()) {
        TPendingAction request;
        request.iActionID = actionId;
        request.iWeaponType = weaponType;
        request.iMountsType = mountsType;
        request.fStartOffset = startOffset;
        // Kept so that the queued action is timed from the request: once the set is complete,
        // ResolvePart counts the time spent waiting as already played.
        request.dRequestTime = Now();
        request.fSpeed = speed;
        request.bAllowBlend = allowBlend;
        m_listPending.push_back(request);
        return 0;
    }
    CAnimateActionInfo* row = FindAction(weaponType, mountsType, actionId);
    if (!row || StartAction(row, startOffset, speed, allowBlend, Now(), force) < 0)
        return -1;
    if (effectId)
        *effectId = row->ActionEffectID;
    if (changeDirectionType)
        *changeDirectionType = row->ChangeDirectionType;
    ApplyActionSlots();
    return row->ID;
}

// Only fills a slot and returns its number; nothing moves until ApplyActionSlots runs. That lets
// FinalizePlayback queue several actions and apply them once.
int CRoleAnimatePlayback::StartAction(CAnimateActionInfo* row, float startOffset, float speed, bool allowBlend,
                                      double time, bool force) {
    if (!row || row->SeparatePriorityType < 0 || row->SeparatePriorityType > 3)
        return -1;
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (group) {
        // Names are turned into indices on first use and cached in the row. An index still at -1
        // is looked up again at the next start.
        for (int phase = 0; phase < 3; ++phase)
            if (row->iAniIndex[phase] == -1 && !row->strAniName[phase].empty())
                row->iAniIndex[phase] = group->GetAnimateIndex(row->strAniName[phase].c_str());
    }
    // The main animation is required, while enter and leave may be missing; ResolvePart steps over
    // those.
    if (row->iAniIndex[1] == -1)
        return -1;
    // The row's type picks slots 0 to 3 directly. Slot 4 is reached only by the diversion below,
    // when a one-shot meant for slot 1 finds a different action there that has not begun to leave.
    int k = row->SeparatePriorityType;
    // A one-shot action must not wipe out the looping one that holds the slot.
    if (k == 1 && row->LoopType == 0 && m_Slots[1].pAction && m_Slots[1].pAction->ActionID != row->ActionID &&
        m_Slots[1].iPhase < 2)
        k = 4;
    TActionSlot& slot = m_Slots[k];
    // Asking again for the same row at the same speed while it enters or runs is refused, so
    // repeated requests do not restart it. A different start offset alone does not count as a
    // change; force does restart it.
    if (!force && slot.pAction == row && slot.fSpeed == speed && (slot.iPhase == 0 || slot.iPhase == 1))
        return -1;
    slot.fStartOffset = startOffset;
    slot.dStartTime = time;
    slot.fSpeed = speed;
    slot.pAction = row;
    slot.bAllowBlend = allowBlend;
    slot.iPhase = 0;
    return k;
}

// The callback is removed by the bone and frame stored in the part, so this has to happen before
// the part is overwritten.
void CRoleAnimatePlayback::ResetPart(int index) {
    TActionPart& part = m_Parts[index];
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (part.iEventBone >= 0 && part.iEndFrame >= 0 && group && Self()->GetRefID() >= 0)
        group->RemoveFrameCallback(Self()->GetRefID(), part.iEventBone, static_cast<float>(part.iEndFrame));
    part = TActionPart();
}

// Tries to give slot k to a body part. The answer is 0 when the slot has nothing to play, 1 when
// the part already plays it, and 2 when the part was filled anew and still has to be started. It
// may move the slot on to a later phase, or clear it, along the way.
int CRoleAnimatePlayback::ResolvePart(int index, int k) {
    TActionSlot& slot = m_Slots[k];
    if (!slot.pAction || slot.iPhase >= 3)
        return 0;
    TActionPart& part = m_Parts[index];
    // The phase is not compared here. Code that moves a slot to another phase must therefore reset
    // the parts playing it, or they would stay with the old animation.
    if (part.iSlot == k && part.pAction == slot.pAction && part.fSpeed == slot.fSpeed)
        return 1;
    CAnimateActionInfo* row = slot.pAction;
    const double now = Now();
    // Elapsed time is counted in frames: with a frame time of 1/30, a difference of 0.5 gives 15
    // frames.
    float elapsed = static_cast<float>((now - slot.dStartTime) / m_fFrameTime);
    int animation = -1;
    float startFrame = 0.0f;
    int endFrame = -1;
    bool loop = false;
    if (slot.iPhase == 0) {
        const int enter = row->iAniIndex[0];
        if (enter < 0) {
            slot.iPhase = 1;
        } else if (elapsed >= static_cast<float>(AnimationLength(enter))) {
            // The enter ran its length while this part was busy elsewhere: the main phase starts now.
            slot.dStartTime = now;
            slot.iPhase = 1;
            elapsed = 0.0f;
        } else {
            animation = enter;
            startFrame = elapsed;
            endFrame = AnimationLast(enter);
        }
    }
    // Testing for no animation lets one call fall through from a missing or finished enter to the
    // main phase, and from there to the leave.
    if (slot.iPhase == 1 && animation < 0) {
        const int main = row->iAniIndex[1];
        if (main < 0) {
            slot.iPhase = 2;
        } else {
            const float length = static_cast<float>(AnimationLength(main));
            // For a one-shot of 40 frames with offset 10, an elapsed 15 resumes at frame 25; at an
            // elapsed 30 it has reached 40 and the leave phase begins.
            const float reached = slot.fStartOffset + elapsed;
            // A looping action gets no end frame, so no callback ends it; it stays until it is
            // stopped or its slot is taken over. It starts from frame 0 however much time has
            // passed, or from its length when the offset is negative.
            if (row->LoopType == 1) {
                animation = main;
                loop = true;
                startFrame = slot.fStartOffset < 0.0f ? length : 0.0f;
            } else if (row->LoopType == 0 && slot.fStartOffset >= 0.0f && reached >= length) {
                slot.iPhase = 2;
                slot.dStartTime = now;
                elapsed = 0.0f;
            } else {
                animation = main;
                startFrame = slot.fStartOffset < 0.0f ? length : std::min(reached, length);
                // Only a one-shot gets an end frame, and with it the callback that leads to the
                // leave phase.
                if (row->LoopType == 0)
                    endFrame = AnimationLast(main);
            }
        }
    }
    if (slot.iPhase == 2 && animation < 0) {
        const int leave = row->iAniIndex[2];
        if (leave >= 0 && elapsed < static_cast<float>(AnimationLength(leave))) {
            animation = leave;
            startFrame = elapsed;
            endFrame = AnimationLast(leave);
        } else {
            // With no leave left to play the action is over. Answering 0 sends the caller on to
            // the next slot in the part's order.
            ClearSlot(k);
            return 0;
        }
    }
    if (animation < 0)
        return 0;
    // Resetting first takes the old animation's end callback off the skeleton; otherwise it could
    // still fire after the part has moved on.
    ResetPart(index);
    part.iSlot = k;
    part.pAction = row;
    part.iEventBone = -1;
    part.iEndFrame = endFrame;
    part.iAnimation = animation;
    part.fStartFrame = startFrame;
    part.bPending = true;
    part.bLoop = loop;
    part.fSpeed = slot.fSpeed;
    if (IsSinglePart() && !row->TextureAnimateBone.empty()) {
        part.fTextureTime = 0.0f;
        size_t begin = 0;
        // Splits the comma-separated bone names, giving each a zero offset: "a,b" yields "a" and
        // "b". The limit includes the size itself, so a trailing comma adds one last empty name.
        while (begin <= row->TextureAnimateBone.size()) {
            size_t end = row->TextureAnimateBone.find(',', begin);
            if (end == std::string::npos)
                end = row->TextureAnimateBone.size();
            part.vecTextureBones.push_back(row->TextureAnimateBone.substr(begin, end - begin));
            part.vecTextureOffsets.push_back(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
            begin = end + 1;
        }
    }
    // The whole set's rotation follows the lower part, and only from slots 0, 2 and 3. An action
    // in slot 1 or 4 leaves the rotation as it was.
    if (index == Part_Down && (k == 0 || k == 2 || k == 3))
        m_fTotalRotate = row->TotalRotate;
    return 2;
}

float CRoleAnimatePlayback::BlendTime(int index) const {
    const TActionPart& part = m_Parts[index];
    // Blending needs both the set's own flag and the permission given with the request in the
    // slot.
    const bool slotBlend = part.iSlot >= 0 && m_Slots[part.iSlot].bAllowBlend;
    // -1: the animation's own blend time from its table.
    return m_bBlend && slotBlend ? -1.0f : 0.0f;
}

// Entry i of bones goes with entry i of recursive. A negative bone was not found in the skeleton
// and is skipped.
void CRoleAnimatePlayback::StartPart(int index, const int* bones, const bool* recursive, int count) {
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    const int instance = Self()->GetRefID();
    TActionPart& part = m_Parts[index];
    const float blend = BlendTime(index);
    for (int i = 0; i < count; ++i) {
        if (bones[i] < 0)
            continue;
        group->PlayAnimate(instance, bones[i], part.iAnimation, part.bLoop ? 1 : 0, 0, part.fStartFrame, 0, -1, -1,
                           blend, part.fSpeed, recursive[i] ? 1 : 0);
    }
    part.bPending = false;
}

// Works in three steps: each part picks its slot, parts sharing an action are brought to the same
// frame, and the newly filled parts are started. It must run after every change to a slot or a
// reset of a part, since nothing else starts animations.
void CRoleAnimatePlayback::ApplyActionSlots() {
    m_bPartNew[Part_Up] = m_bPartNew[Part_Down] = false;
    const bool separated = !IsSinglePart();
    for (int index = 0; index < (separated ? 2 : 1); ++index) {
        TActionPart& part = m_Parts[index];
        if (part.iSlot >= 0 && !m_Slots[part.iSlot].pAction)
            part.iSlot = -1;
        const int* order = index == Part_Up ? kUpOrder : kDownOrder;
        for (int i = 0; i < 5; ++i) {
            const int answer = ResolvePart(index, order[i]);
            if (answer == 2)
                m_bPartNew[index] = true;
            // The first slot that answers anything but 0 ends the search, whether it is new or
            // already playing, so lower slots wait untouched.
            if (answer != 0)
                break;
        }
    }
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    const int instance = Self()->GetRefID();
    if (!group || instance < 0)
        return;
    TActionPart& up = m_Parts[Part_Up];
    TActionPart& down = m_Parts[Part_Down];
    // When only one half is new, it joins at the frame the other half has reached on its key bone.
    // When both are new, the lower half takes the upper half's start frame.
    if (separated && up.pAction && up.pAction == down.pAction) {
        // Both halves of the body play one action in step.
        if (up.bPending) {
            if (down.bPending)
                down.fStartFrame = up.fStartFrame;
            else
                up.fStartFrame = group->GetBoneFrame(instance, m_iKeyBones[2], 0);
        } else if (down.bPending) {
            down.fStartFrame = group->GetBoneFrame(instance, m_iKeyBones[0], 0);
        }
    }
    group->SetInstanceFlag(instance, m_bBlend ? 1 : 0);
    if (m_bPartNew[Part_Down] && down.bPending && down.iAnimation >= 0) {
        const int bones[2] = {m_iKeyBones[1], m_iKeyBones[2]};
        const bool recursive[2] = {true, false};
        StartPart(Part_Down, bones, recursive, 2);
        // The bone is stored with the part because OnBoneKeyFrame recognises the end event by it
        // and ResetPart needs it to remove the callback.
        if (down.iEndFrame != -1) {
            down.iEventBone = m_iKeyBones[1] >= 0 ? m_iKeyBones[1] : group->GetBoneIndex("b_a_e");
            group->AddFrameCallback(instance, down.iEventBone, static_cast<float>(down.iEndFrame));
        }
    }
    if (m_bPartNew[Part_Up] && up.bPending && up.iAnimation >= 0) {
        // The twist makes up for the two halves facing differently. With a lower UpperRotate of 10
        // and RotateAngle of 30, and an upper RotateAngle of 90, the target is 10 + (90 - 30) =
        // 70. When both play one action only UpperRotate remains.
        if (separated && down.pAction)
            m_fTargetAngle = down.pAction->UpperRotate + (up.pAction->RotateAngle - down.pAction->RotateAngle);
        const int bones[2] = {m_iKeyBones[0], m_iKeyBones[3]};
        const bool recursive[2] = {true, true};
        StartPart(Part_Up, bones, recursive, 2);
        if (up.iEndFrame != -1 && m_iKeyBones[0] >= 0) {
            up.iEventBone = m_iKeyBones[0];
            group->AddFrameCallback(instance, up.iEventBone, static_cast<float>(up.iEndFrame));
        }
    }
}

// Without skipEnter the slot is emptied at once, with no leave animation. With it the action goes
// on, and one still entering is moved to its main phase while keeping its start time.
void CRoleAnimatePlayback::StopAction(int k, bool skipEnter) {
    if (k < 0 || k > 4)
        return;
    if (!skipEnter)
        ClearSlot(k);
    else if (m_Slots[k].iPhase == -1 || m_Slots[k].iPhase == 0)
        m_Slots[k].iPhase = 1;
    // Parts on this slot are reset so that ResolvePart picks afresh instead of reporting them as
    // already playing.
    for (int index = 0; index < Part_Max; ++index)
        if (m_Parts[index].iSlot == k)
            ResetPart(index);
    ApplyActionSlots();
}

// Ends an action gently by moving it to its leave phase. Only the first slot holding the id is
// considered, and an action already leaving is left alone, as is a one-shot when onlyLooping is
// set.
void CRoleAnimatePlayback::StopActionByID(int actionId, bool onlyLooping) {
    for (int k = 0; k < 5; ++k) {
        TActionSlot& slot = m_Slots[k];
        if (!slot.pAction || slot.pAction->ActionID != actionId)
            continue;
        if ((onlyLooping && slot.pAction->LoopType == 0) || slot.iPhase == 2)
            return;
        CAnimateActionInfo* row = slot.pAction;
        slot.iPhase = 2;
        // ResolvePart measures the leave from this time, so without the restart a long-running
        // action would seem to have finished leaving already.
        slot.dStartTime = Now();
        bool reset = false;
        for (int index = 0; index < Part_Max; ++index) {
            if (m_Parts[index].pAction == row) {
                ResetPart(index);
                reset = true;
            }
        }
        if (reset)
            ApplyActionSlots();
        return;
    }
}

CAnimateActionInfo* CRoleAnimatePlayback::GetCurrentPlayingAction(int index) const {
    if (index < 0 || index >= Part_Max || m_Parts[index].iSlot < 0)
        return nullptr;
    return m_Slots[m_Parts[index].iSlot].pAction;
}

void CRoleAnimatePlayback::OnKeyFrame(int32_t instance, int32_t bone, int32_t, float frame, float, int32_t) {
    // The skeleton is shared between sets, so events of other instances are ignored.
    if (instance == Self()->GetRefID())
        OnBoneKeyFrame(bone, frame);
}

// Serves two kinds of event: the end frame of a part's animation, which moves its slot on, and the
// frames that listeners asked for. One call can do both.
void CRoleAnimatePlayback::OnBoneKeyFrame(int bone, float frameValue) {
    const int frame = static_cast<int>(frameValue);
    for (int index = 0; index < Part_Max; ++index) {
        TActionPart& part = m_Parts[index];
        if (part.iEndFrame < 0 || part.iEndFrame != frame || part.iEventBone != bone || part.iSlot < 0)
            continue;
        const int other = index == Part_Up ? Part_Down : Part_Up;
        // The other half playing the same action is reset first, which removes its own end
        // callback. Otherwise that callback could advance the shared slot a second time for one
        // ending.
        if (m_Parts[other].pAction && m_Parts[other].pAction == part.pAction)
            ResetPart(other);
        TActionSlot& slot = m_Slots[part.iSlot];
        slot.dStartTime = Now();
        // From main (1) this leads to leave (2); from leave it leads to 3, which ResolvePart
        // answers with 0.
        ++slot.iPhase;
        ResetPart(index);
        ApplyActionSlots();
        // ApplyActionSlots may just have refilled both parts, so the loop must not go on and test
        // the new contents against the old event.
        break;
    }
    auto entry = m_mapListeners.find(frame);
    if (entry == m_mapListeners.end())
        return;
    // A listener may remove itself or others: deliver to a copy of the list.
    const int actionId = entry->second.iActionID;
    const std::vector<TActionFrameListener*> listeners = entry->second.listeners;
    // A listener that returns true ends the delivery. One removed during the delivery is still in
    // the copy and may still be called, so it has to stay alive until then.
    for (TActionFrameListener* listener : listeners) {
        if (listener && listener->Invoke && listener->Invoke(listener, actionId, frame))
            break;
    }
}

// Listeners are grouped by frame, and the entry keeps the action id it was created with; removal
// has to name that same id. The frame must lie within the skeleton and the action must be in the
// table.
bool CRoleAnimatePlayback::AddActionFrameListener(int actionId, int frame, TActionFrameListener* listener) {
    TActionTable* table = GetActionTable();
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (!table || !group || frame < 0 || frame >= group->GetFrameNum() || !table->HasAction(actionId))
        return false;
    auto entry = m_mapListeners.find(frame);
    if (entry == m_mapListeners.end()) {
        entry = m_mapListeners.emplace(frame, TActionFrameEntry()).first;
        entry->second.iActionID = actionId;
        // One callback per frame on bone 0 serves all listeners of that frame, so later ones only
        // join the list.
        group->AddFrameCallback(Self()->GetRefID(), 0, static_cast<float>(frame));
    }
    if (listener)
        entry->second.listeners.push_back(listener);
    return true;
}

// A null listener drops the whole entry. Otherwise the entry and its skeleton callback go only
// when the last listener has left, and the result tells whether the listener was in the list.
bool CRoleAnimatePlayback::RemoveActionFrameListener(int actionId, int frame, TActionFrameListener* listener) {
    auto entry = m_mapListeners.find(frame);
    if (entry == m_mapListeners.end() || entry->second.iActionID != actionId)
        return false;
    bool removed = true;
    if (listener) {
        std::vector<TActionFrameListener*>& list = entry->second.listeners;
        const size_t before = list.size();
        list.erase(std::remove(list.begin(), list.end(), listener), list.end());
        removed = list.size() != before;
        if (!list.empty())
            return removed;
    }
    m_mapListeners.erase(entry);
    if (Self()->GetBG())
        Self()->GetBG()->RemoveFrameCallback(Self()->GetRefID(), 0, static_cast<float>(frame));
    return removed;
}

// Before the set is complete only the index is remembered, and FinalizePlayback does the binding.
// An index of -1 just removes the present binding.
bool CRoleAnimatePlayback::BindTimeControler(int index) {
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    const int instance = Self()->GetRefID();
    if (Self()->GetCompleteFlag() && group && instance >= 0) {
        // Each binding call toggles a binding.
        if (m_iTimeControler != -1)
            D3D_Engine::BindTimeControler(static_cast<UINT>(m_iTimeControler), group, static_cast<UINT>(instance));
        if (index != -1)
            D3D_Engine::BindTimeControler(static_cast<UINT>(index), group, static_cast<UINT>(instance));
    }
    m_iTimeControler = index;
    if (index != -1) {
        float rate = 0.0f;
        // A rate of 25 gives a frame time of 0.04. A missing controller or a rate of zero keeps
        // the previous frame time, which also avoids dividing by zero.
        if (D3D_Engine::GetTimeControler(static_cast<UINT>(index), nullptr, &rate) && rate > 0.0f)
            m_fFrameTime = 1.0f / rate;
    }
    return true;
}

// Reads the pose at the given frame, not the one the instance is showing now. On failure the
// output holds the identity unless the skeleton call itself wrote to it.
bool CRoleAnimatePlayback::GetBoneMatrixAtFrame(const char* bone, float frame, D3DXMATRIX* out) const {
    if (!out)
        return false;
    D3DXMatrixIdentity(out);
    if (!Ready() || !bone)
        return false;
    return Self()->GetBG()->GetAnimateBoneMatrixByName(0, frame, bone, out) != 0;
}

bool CRoleAnimatePlayback::GetBoneMatrixAtFrame(int bone, float frame, D3DXMATRIX* out) const {
    if (!out)
        return false;
    D3DXMatrixIdentity(out);
    if (!Ready())
        return false;
    return Self()->GetBG()->GetAnimateBoneMatrix(0, frame, bone, out) != 0;
}

float CRoleAnimatePlayback::GetCurrentBoneFrame(int bone) const {
    if (!Ready())
        return 0.0f;
    return Self()->GetBG()->GetBoneFrame(Self()->GetRefID(), bone, 1);
}

D3DXMATRIX CRoleAnimatePlayback::GetTotalRotateMatrix() const {
    D3DXMATRIX matrix;
    D3DXMatrixIdentity(&matrix);
    if (m_fTotalRotate != 0.0f)
        D3D_Engine::RotateMatrix_Z(&matrix, m_fTotalRotate);
    return matrix;
}

// A time of -1 means the general texture animation is off, and 0 or more means it is running;
// Logic tests just that. The offsets are rebuilt on each start, one for each bone name in the
// pool's list.
void CRoleAnimatePlayback::PlayGeneralTextureAnim(bool play) {
    m_vecGeneralOffsets.clear();
    if (!play) {
        m_fGeneralTextureTime = -1.0f;
        return;
    }
    m_fGeneralTextureTime = 0.0f;
    if (CAnimatePool* pool = AnimatePool())
        m_vecGeneralOffsets.assign(pool->GetTexAnimBones().size(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

float CRoleAnimatePlayback::GetPartTextureTime(int part) const {
    return part >= 0 && part < Part_Max ? m_Parts[part].fTextureTime : -1.0f;
}

void CRoleAnimatePlayback::Logic(float dt) {
    if (m_fCurrentAngle != m_fTargetAngle) {
        // The twist closes on its target by 120 for each unit of dt without overshooting. From 0
        // towards 70 with dt 0.1 it moves by 12 each time, reaches 60 after five steps, and the
        // sixth is cut to 70.
        const float step = 120.0f * dt;
        if (m_fCurrentAngle < m_fTargetAngle)
            m_fCurrentAngle = std::min(m_fCurrentAngle + step, m_fTargetAngle);
        else
            m_fCurrentAngle = std::max(m_fCurrentAngle - step, m_fTargetAngle);
    }
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    const int instance = Self()->GetRefID();
    if (group && instance >= 0) {
        // Each key bone turns by a third of the twist more than the one before it.
        D3DXMATRIX turn;
        D3DXMatrixIdentity(&turn);
        // The turn keeps growing past a key bone that is missing, so the later bones keep their
        // share: at an angle of 60 each pass adds 20.
        for (int i = 0; i < 4; ++i) {
            D3D_Engine::RotateMatrix_Z(&turn, m_fCurrentAngle / 3.0f);
            if (m_iKeyBones[i] >= 0)
                group->SetBoneOffsetMatrix(instance, m_iKeyBones[i], &turn, 0);
        }
    }
    if (!IsSinglePart() || !Self()->GetCompleteFlag() || !group)
        return;
    if (Self()->GetKeyBoneUpdate())
        ComputeKeyBones();
    TActionPart& up = m_Parts[Part_Up];
    bool partTexture = false;
    if (up.iSlot >= 0 && up.fTextureTime >= 0.0f && m_Slots[up.iSlot].pAction &&
        !m_Slots[up.iSlot].pAction->TextureAnimateBone.empty()) {
        const TActionSlot& slot = m_Slots[up.iSlot];
        up.fTextureTime += m_fTextureSpeed * dt;
        // Each phase has its own texture duration. A negative one never runs out, while a phase
        // outside 0 to 2 counts as 0 and ends the texture animation at once.
        const float length = slot.iPhase >= 0 && slot.iPhase <= 2 ? slot.pAction->TexTime[slot.iPhase] : 0.0f;
        if (length >= 0.0f && up.fTextureTime >= length)
            up.fTextureTime = -1.0f;
        else
            partTexture = true;
    }
    bool generalTexture = false;
    if (m_fGeneralTextureTime >= 0.0f) {
        m_fGeneralTextureTime += m_fTextureSpeed * dt;
        generalTexture = true;
    }
    // Iterates over a copy so that a change to the bound models during the loop cannot invalidate
    // the iterator.
    const std::set<CRoleModelInfo*> models = m_setModels;
    for (CRoleModelInfo* model : models)
        ApplyToModel(model, partTexture, generalTexture);
}

// Does nothing until the set is complete, so SetModelAni may be called earlier and
// FinalizePlayback repeats the lookup. Entries 0 and 3 start the upper part, 1 and 2 the lower;
// with a ModelAni of 1 the entries 1 and 2 are not touched.
void CRoleAnimatePlayback::LookupKeyBones() {
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    if (!Self()->GetCompleteFlag() || !group)
        return;
    if (Self()->GetModelAni() == 1) {
        CAnimatePool* pool = AnimatePool();
        m_iKeyBones[0] = pool ? group->GetBoneIndex(pool->GetRootBoneName().c_str()) : -1;
    } else {
        m_iKeyBones[0] = group->GetBoneIndex("Bip01 Spine");
        m_iKeyBones[1] = group->GetBoneIndex("Bip01 Pelvis");
        m_iKeyBones[2] = group->GetBoneIndex("Bip01");
    }
    m_iKeyBones[3] = group->GetBoneIndex("Box01");
}

void CRoleAnimatePlayback::FinalizePlayback() {
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    const int instance = Self()->GetRefID();
    if (!group || instance < 0)
        return;
    // Passing this object makes the instance's frame events arrive in OnKeyFrame, so it is
    // registered before any frame callback is added.
    group->SetInstanceCallback(instance, nullptr, this);
    // Models bound while the set loaded give their meshes to the skeleton now.
    const std::set<CRoleModelInfo*> models = m_setModels;
    for (CRoleModelInfo* model : models)
        model->BindAnimate(Self());
    if (m_iTimeControler != -1)
        D3D_Engine::BindTimeControler(static_cast<UINT>(m_iTimeControler), group, static_cast<UINT>(instance));
    group->SetInstanceFlag(instance, 1);
    // Listeners registered before the instance existed get their frame events now.
    for (const auto& entry : m_mapListeners)
        group->AddFrameCallback(instance, 0, static_cast<float>(entry.first));
    // The key bones must be known before ApplyActionSlots below, because StartPart skips bones
    // that are still negative.
    LookupKeyBones();
    // Requests are replayed in order with their original times, so a later one replaces an earlier
    // one in the same slot. Those whose row is not in the table are dropped. Nothing starts until
    // all have been placed.
    for (const TPendingAction& request : m_listPending) {
        CAnimateActionInfo* row = FindAction(request.iWeaponType, request.iMountsType, request.iActionID);
        if (row)
            StartAction(row, request.fStartOffset, request.fSpeed, request.bAllowBlend, request.dRequestTime, true);
    }
    ApplyActionSlots();
}

// Has to run while the skeleton and the instance still exist, which is why Unload calls it before
// releasing either.
void CRoleAnimatePlayback::UnloadPlayback() {
    D3D_Engine::CBoneGroup* group = Self()->GetBG();
    const int instance = Self()->GetRefID();
    if (group && instance >= 0) {
        if (Self()->GetCompleteFlag() && m_iTimeControler != -1) {
            // Binding a second time undoes the binding. The index is then set to -1 so that a
            // repeated unload cannot bind it again.
            D3D_Engine::BindTimeControler(static_cast<UINT>(m_iTimeControler), group, static_cast<UINT>(instance));
            m_iTimeControler = -1;
        }
        group->ClearInstanceCallback(instance);
    }
    // The rows belong to the prototype's table: nothing keeps pointing into it.
    for (int k = 0; k < 5; ++k)
        ClearSlot(k);
    for (TActionPart& part : m_Parts)
        part = TActionPart();
    // Bone indices mean something only for the skeleton they were looked up in, so none may remain
    // for the next load.
    for (int& bone : m_iKeyBones)
        bone = -1;
}
