// Animation tables, instances, blending and bone matrices of bone groups, and the handle functions.
#include "engine/EngineResourcePool.h"
#include "engine/Mesh.h"
#include "foundation/FileSystem.h"
#include "scene/anim/AnimateTableReader.h"
#include "scene/anim/BoneGroup.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace D3D_Engine {

namespace {

// Whole part toward zero, safe for any float: NaN gives 0, huge values saturate.
int64_t Trunc(double v) {
    if (!(v == v))
        return 0;
    // The limit lies just below the int64 maximum of about 9.22e18, so the cast stays defined.
    // Casting a larger double would be undefined behaviour.
    if (v > 9.0e18)
        return static_cast<int64_t>(9.0e18);
    if (v < -9.0e18)
        return static_cast<int64_t>(-9.0e18);
    return static_cast<int64_t>(v);
}

const BONEANIWEIGHT kDefaultEntry{};

// A loop count that stops at the largest int32 instead of overflowing.
int32_t AddWraps(int32_t count, int64_t wraps) {
    const int64_t sum = static_cast<int64_t>(count) + wraps;
    return sum > INT32_MAX ? INT32_MAX : static_cast<int32_t>(sum);
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// out = diag(scale) x rotation, translation row = translation.
void Compose(const _POINT3& scale, const _POINT4& rotation, const _POINT3& translation, D3DXMATRIX* out) {
    // Each rotation row is multiplied by its own scale factor, so with row vectors a point is
    // scaled along the bone's axes first, then rotated, then moved. Scaling columns instead would
    // stretch along the parent's axes.
    const D3DXQUATERNION q(rotation.x, rotation.y, rotation.z, rotation.w);
    D3DXMATRIX r;
    D3DXMatrixRotationQuaternion(&r, &q);
    const float s[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col)
            out->m[row][col] = s[row] * r.m[row][col];
    out->m[0][3] = out->m[1][3] = out->m[2][3] = 0.0f;
    out->m[3][0] = translation.x;
    out->m[3][1] = translation.y;
    out->m[3][2] = translation.z;
    out->m[3][3] = 1.0f;
}

_POINT4 Slerp(const _POINT4& a, const _POINT4& b, float t) {
    const D3DXQUATERNION qa(a.x, a.y, a.z, a.w), qb(b.x, b.y, b.z, b.w);
    D3DXQUATERNION out;
    D3DXQuaternionSlerp(&out, &qa, &qb, t);
    return _POINT4(out.x, out.y, out.z, out.w);
}

_POINT3 Lerp(const _POINT3& a, const _POINT3& b, float t) {
    return _POINT3(a.x * (1.0f - t) + b.x * t, a.y * (1.0f - t) + b.y * t, a.z * (1.0f - t) + b.z * t);
}

// Both ends count, so frames 10 to 19 have length 10. A range that runs backward can give zero or
// less, 10 to 5 gives -4, and Normalise and UpdateInstance treat such a range as empty.
int32_t Length(const BONEANI& a) {
    return a.iEnd - a.iStart + 1;
}

}  // namespace

// A new bone starts with one default weight entry, because ComputeBoneBlend fails on an empty list
// and the bone would then get no matrices.
BONESTATE::BONESTATE() {
    offsetBefore = offsetAfter = local = world = final = Identity();
    weights.push_back(kDefaultEntry);
}

// The pointer refers into m_Animations, so it must not be kept across LoadAnimateTable, which
// resizes that vector.
const BONEANI* CBoneGroup::GetAnimate(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < m_Animations.size() ? &m_Animations[static_cast<size_t>(index)]
                                                                          : nullptr;
}

// Folds the name the same way ParseRow folds the names in the table: ASCII letters to lower case,
// cut at 255 bytes. The two must stay in step or lookups would miss. Returns -1 for a null or
// unknown name.
int32_t CBoneGroup::GetAnimateIndex(const char* name) const {
    if (!name)
        return -1;
    std::string lower;
    for (size_t i = 0; name[i] && i < 255; ++i)
        lower += (name[i] >= 'A' && name[i] <= 'Z') ? static_cast<char>(name[i] - 'A' + 'a') : name[i];
    const auto found = m_AnimationIndex.find(lower);
    return found == m_AnimationIndex.end() ? -1 : found->second;
}

// Puts every bone of every used instance back to the single default entry. Entries hold animation
// indices that are used unchecked elsewhere, so this must follow any change that shortens or
// reorders m_Animations. Free slots need nothing, since CreateInstance builds them anew.
void CBoneGroup::ResetWeights() {
    for (BONEINSTANCE& slot : m_Instances) {
        if (!slot.bUsed)
            continue;
        for (BONESTATE& state : slot.bones)
            state.weights.assign(1, kDefaultEntry);
    }
}

void CBoneGroup::BuildHints() {
    // Hints (where each animation's frames start and end in each compressed track) only narrow the
    // key search; sampling without them gives the same keys. They cost two entries per animation,
    // track and bone: past kMaxHintEntries (a table of thousands of rows over thousands of bones
    // would ask for gigabytes and minutes) the group keeps none.
    size_t tracks = 0;
    for (const BONE& bone : m_Bones)
        if (bone.keys)
            for (const BONETRACK& track : bone.keys->tracks)
                tracks += track.iIndexNum >= 2 ? 1 : 0;
    // Tests animations x 2 x tracks against the limit by division, so the product cannot overflow.
    // The test for zero tracks comes first to keep the division defined.
    const bool affordable = tracks == 0 || m_Animations.size() <= kMaxHintEntries / 2 / tracks;
    for (size_t b = 0; b < m_Bones.size(); ++b) {
        BONEKEYS* keys = m_Bones[b].keys.get();
        if (!keys)
            continue;
        for (int t = 0; t < 3; ++t) {
            BONETRACK& track = keys->tracks[t];
            // Cleared even when no new hints will be built, because hints are addressed by
            // animation index and those of an earlier table would narrow the search to the wrong
            // frames.
            track.hints.clear();
            track.hints.shrink_to_fit();
            if (track.iIndexNum < 2 || !affordable)
                continue;
            const uint32_t mask = track.bFrameWidth == 2 ? 0xFFFFu : 0xFFFFFFFFu;
            track.hints.resize(m_Animations.size() * 2);
            for (size_t a = 0; a < m_Animations.size(); ++a) {
                const BONEANI& ani = m_Animations[a];
                const int32_t lo = std::min(ani.iStart, ani.iEnd), hi = std::max(ani.iStart, ani.iEnd);
                // Two slots per animation: 2a holds the record for the lowest frame and 2a + 1 the
                // one for the highest. Both bounds are passed as ~0u, the same values Sample uses
                // when a track has no hints.
                track.hints[2 * a] =
                    static_cast<uint32_t>(FindKeyRecord(static_cast<int32_t>(b), lo, t, ~0u, ~0u)) & mask;
                track.hints[2 * a + 1] =
                    static_cast<uint32_t>(FindKeyRecord(static_cast<int32_t>(b), hi, t, ~0u, ~0u)) & mask;
            }
        }
    }
}

// Replaces the animations that came from a table. A null path drops them, an empty or unopenable
// path changes nothing and returns 0, and a readable file returns 1 even when it holds no rows.
int CBoneGroup::LoadAnimateTable(const wchar_t* path) {
    if (!path) {
        // Animation 0 does not come from the table and survives each load and reset, which is why
        // the vector shrinks to one element and not to none.
        m_Animations.resize(1);
        m_AnimationIndex.clear();
        ResetWeights();
        for (BONE& bone : m_Bones)
            if (bone.keys)
                for (BONETRACK& track : bone.keys->tracks)
                    track.hints.clear();
        m_TablePath.clear();
        return 1;
    }
    if (!path[0])
        return 0;
    FILE* file = FileOpenW(path, L"r", FILE_LOCATION_DISK);
    if (!file)
        return 0;
    std::string text;
    char buffer[4096];
    size_t got;
    while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0)
        text.append(buffer, got);
    FileClose(file);
    const std::vector<AnimateTableRow> rows = ParseAnimateTable(text.data(), text.size());
    // A file without rows leaves the previous animations and their name index in place, although
    // the weights are still reset and the path is still stored.
    if (!rows.empty()) {
        m_Animations.resize(1);
        m_AnimationIndex.clear();
        const int32_t last = m_iFrameNum - 1;
        for (const AnimateTableRow& row : rows) {
            BONEANI ani;
            ani.name = row.name;
            // With 100 frames the last one is 99, so a row 90-150 becomes 90 to 99. The outer max
            // turns the -1 of an absent range into 0, and also keeps the result at 0 when the
            // group has no frames and last is -1.
            ani.iStart = std::max(0, std::min(row.iStart, last));
            ani.iEnd = std::max(0, std::min(row.iEnd, last));
            ani.fSpeed = row.fSpeed;
            ani.bBlendInPlay = row.bBlendInPlay;
            ani.bBlendOutPlay = row.bBlendOutPlay;
            ani.fBlendTime = row.fBlendTime;
            ani.extra = row.extra;
            m_Animations.push_back(ani);
            // Table rows start at index 1, after the kept animation 0. If a name occurs twice the
            // later row takes it, and the earlier one can be reached only by index.
            if (!ani.name.empty())
                m_AnimationIndex[ani.name] = static_cast<int32_t>(m_Animations.size() - 1);
        }
        BuildHints();
    }
    // Playing entries may still hold indices from the longer old list, so they are reset before
    // anything samples them.
    ResetWeights();
    m_TablePath = path;
    return 1;
}

// The common gate for instance numbers: null when the number is out of range or the slot is free.
// The pointer goes stale when CreateInstance grows the vector or ReleaseInstance empties it, so
// look it up again after such calls.
BONEINSTANCE* CBoneGroup::Used(int32_t instance) {
    if (instance < 0 || static_cast<size_t>(instance) >= m_Instances.size())
        return nullptr;
    BONEINSTANCE* slot = &m_Instances[static_cast<size_t>(instance)];
    return slot->bUsed ? slot : nullptr;
}

const BONEINSTANCE* CBoneGroup::Used(int32_t instance) const {
    // The cast only shares the lookup; the other overload modifies nothing.
    return const_cast<CBoneGroup*>(this)->Used(instance);
}

const BONESTATE* CBoneGroup::GetBoneState(int32_t instance, int32_t bone) const {
    const BONEINSTANCE* slot = Used(instance);
    return slot && bone >= 0 && bone < GetBoneNum() ? &slot->bones[static_cast<size_t>(bone)] : nullptr;
}

// Returns the lowest free slot, or appends one. With slots 0 and 2 used out of three, the result
// is 1. The search is skipped when the count shows that every slot is taken.
int32_t CBoneGroup::CreateInstance() {
    size_t index = m_Instances.size();
    if (static_cast<size_t>(m_iUsedInstances) < m_Instances.size()) {
        for (size_t i = 0; i < m_Instances.size(); ++i)
            if (!m_Instances[i].bUsed) {
                index = i;
                break;
            }
    }
    if (index == m_Instances.size())
        m_Instances.emplace_back();
    BONEINSTANCE& slot = m_Instances[index];
    slot = BONEINSTANCE();
    slot.bUsed = 1;
    // One state per bone. The other methods check a bone number against the group's bone count and
    // then index this vector directly, so the sizes must agree.
    slot.bones.resize(m_Bones.size());
    ++m_iUsedInstances;
    return static_cast<int32_t>(index);
}

void CBoneGroup::ReleaseInstance(int32_t instance) {
    if (instance < 0 || static_cast<size_t>(instance) >= m_Instances.size())
        return;
    BONEINSTANCE& slot = m_Instances[static_cast<size_t>(instance)];
    // Remembered before the slot is overwritten, so that releasing the same instance twice lowers
    // the count only once.
    const bool wasUsed = slot.bUsed != 0;
    slot = BONEINSTANCE();
    if (!wasUsed)
        return;
    // The vector is emptied only when the last instance goes. Erasing a single slot would shift
    // the numbers that other callers hold.
    if (--m_iUsedInstances == 0)
        m_Instances.clear();
}

// Applies fn to the chosen bones. A bone of -1 means all of them whatever recursive says; any
// other number out of range does nothing. The subtree is included only when recursive is exactly
// 1.
template <typename Fn>
void CBoneGroup::ForBones(int32_t bone, int32_t recursive, Fn fn) {
    if (bone == -1) {
        for (int32_t b = 0; b < GetBoneNum(); ++b)
            fn(b);
        return;
    }
    if (bone < 0 || bone >= GetBoneNum())
        return;
    // The bone, then its subtree in pre-order, with a stack of its own (chains can be long).
    std::vector<int32_t> pending(1, bone);
    while (!pending.empty()) {
        const int32_t at = pending.back();
        pending.pop_back();
        fn(at);
        if (recursive != 1)
            continue;
        // Children are pushed in reverse so that the first is popped first. Children 4 and 7 go on
        // as 7, 4, and bone 4 with its whole subtree is visited before 7.
        const std::vector<int32_t>& children = m_Bones[static_cast<size_t>(at)].children;
        for (auto child = children.rbegin(); child != children.rend(); ++child)
            pending.push_back(*child);
    }
}

// Turns a frame relative to the animation's start into the stored position. Reverse play stores
// the mirrored value and counts down: in a 10-frame range, frame 3 is stored as 7. PlayOne and
// SetBoneFrame both set positions through here.
float CBoneGroup::Normalise(const BONEANI& animation, float frame, bool loop, bool reverse) const {
    const int64_t L = Length(animation);
    if (L <= 0)
        return 0.0f;  // an empty range has no frame to stand on
    float v = reverse ? static_cast<float>(L) - frame : frame;
    const bool over = reverse ? v > static_cast<float>(L) : v >= static_cast<float>(L);
    if (over) {
        if (loop) {
            const int64_t t = Trunc(v);
            // Removes whole laps and keeps the fraction: with L = 10, 23.5 loses 20 and becomes
            // 3.5.
            v -= static_cast<float>(t - t % L);
        } else {
            // Without looping, the position rests at L, one past the last frame. SampleEntry
            // clamps that to the last frame when it reads the pose.
            v = static_cast<float>(L);
        }
    }
    // Runs after the upper wrap because that can land on 0, which a reversed loop must turn into
    // L. With L = 10 and frame -10, v goes from 20 to 0 and then to 10. In forward play -3 becomes
    // 7.
    const bool under = reverse ? v <= 0.0f : v < 0.0f;
    if (under)
        v = loop ? v + static_cast<float>(L * (Trunc(-v) / L + 1)) : 0.0f;
    return v;
}

// Builds the new entry and puts it at the front of the bone's list, where UpdateInstance and the
// frame getters expect the current animation. The caller must have validated the animation and
// bone indices.
void CBoneGroup::PlayOne(BONEINSTANCE& slot, int32_t bone, int32_t animation, int32_t loop, int32_t reverse,
                         float startFrame, int32_t userValue, int32_t blendInPlay, int32_t blendOutPlay,
                         float blendTime, float speed) {
    const BONEANI& ani = m_Animations[static_cast<size_t>(animation)];
    BONEANIWEIGHT entry;
    entry.iAnimation = animation;
    entry.bLoop = loop == 1;
    entry.bReverse = reverse != 0;
    entry.fFrame = Normalise(ani, startFrame, loop == 1, reverse != 0);
    entry.fRate = 1.0f;
    entry.iLoopCount = 0;
    entry.iUserValue = userValue;
    // A flag of -1, like a negative blend time below, takes the value from the animation's own
    // row.
    entry.bBlendInPlay = blendInPlay == -1 ? ani.bBlendInPlay : blendInPlay != 0;
    entry.bBlendOutPlay = blendOutPlay == -1 ? ani.bBlendOutPlay : blendOutPlay != 0;
    entry.fBlendTime = blendTime >= 0.0f ? blendTime : ani.fBlendTime;
    // A speed of zero or more scales the animation's own speed, so 0.5 on a row of 1.5 plays at
    // 0.75. A negative speed replaces it: -2 plays at 2 whatever the row says.
    entry.fSpeed = speed >= 0.0f ? speed * ani.fSpeed : -speed;

    std::vector<BONEANIWEIGHT>& list = slot.bones[static_cast<size_t>(bone)].weights;
    if (slot.bBlend && entry.fBlendTime > 0.0f) {
        // With nothing to fade from, the entry starts at full weight.
        if (list.empty()) {
            entry.fWeight = 1.0f;
            list.push_back(entry);
            return;
        }
        // Each old entry fades at a rate equal to its own weight, so all of them reach zero
        // together after one blend time. Old weights 0.6 and 0.4 lose 1 in total while the new
        // entry gains 1, which keeps the sum steady.
        for (BONEANIWEIGHT& old : list)
            old.fRate = -old.fWeight;
        entry.fWeight = 0.0f;
        // A front entry that has hardly any weight, such as one started since the last update, is
        // overwritten. Repeated plays between two updates therefore do not pile up entries.
        if (list.front().fWeight > 0.0001f)
            list.insert(list.begin(), entry);
        else
            list.front() = entry;
    } else {
        entry.fWeight = 1.0f;
        list.assign(1, entry);
    }
}

void CBoneGroup::PlayAnimate(int32_t instance, int32_t bone, int32_t animation, int32_t loop, int32_t reverse,
                             float startFrame, int32_t userValue, int32_t blendInPlay, int32_t blendOutPlay,
                             float blendTime, float speed, int32_t recursive) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot || animation < 0)
        return;
    // An index past the end plays the last animation; a negative one was refused above.
    animation = std::min(animation, static_cast<int32_t>(m_Animations.size()) - 1);
    ForBones(bone, recursive, [&](int32_t b) {
        PlayOne(*slot, b, animation, loop, reverse, startFrame, userValue, blendInPlay, blendOutPlay, blendTime, speed);
    });
}

// Advances one instance: frames moves the play positions and seconds moves the blend weights.
// Key-frame events are only collected while the bones are walked and are delivered after the loop,
// when all positions are final.
void CBoneGroup::UpdateInstance(int32_t instance, float frames, float seconds) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot)
        return;
    const bool wantEvents = slot->callbackFunction || slot->callbackObject;
    std::vector<_BoneCallbackStruct> events;
    for (size_t b = 0; b < slot->bones.size(); ++b) {
        BONESTATE& state = slot->bones[b];
        // States 3 and 4 freeze the weights as well as the position. States 1 and 2 pass here and
        // are stopped further down, so their fades go on while the position holds.
        if (state.iState >= 3 || state.weights.empty())
            continue;
        // The front entry's blend time governs the whole list, so old and new entries fade in
        // step. With T = 0.4 and 0.1 seconds, k is 0.25: a new entry rises from 0 to 0.25 and an
        // old one falls from 1 to 0.75.
        const float T = state.weights.front().fBlendTime;
        const float k = T <= 0.0f ? 1.0f : seconds / T;
        const size_t n = state.weights.size();
        // Counts down because a removed entry is replaced by the last one, which has then already
        // been handled. Counting up would skip the entry that was moved in.
        for (size_t i = n; i-- > 0;) {
            BONEANIWEIGHT& e = state.weights[i];
            e.fWeight = std::min(e.fWeight + k * e.fRate, 1.0f);
            // The front entry is kept even at zero weight, since that is where a fade-in begins
            // and the list must not become empty.
            if (i != 0 && e.fWeight <= 0.0001f) {
                state.weights[i] = state.weights.back();
                state.weights.pop_back();
                continue;
            }
            // A lone entry plays whatever its flags say. During a blend, the incoming entry
            // follows its blend-in flag and the outgoing ones follow their blend-out flag. n is
            // the count before any removals in this update.
            const bool plays = n < 2 || (i == 0 ? e.bBlendInPlay : e.bBlendOutPlay);
            if (state.iState != 0 || !plays)
                continue;
            const BONEANI& ani = m_Animations[static_cast<size_t>(e.iAnimation)];
            const int64_t L = Length(ani);
            if (L <= 0)
                continue;  // nothing to advance through
            const float before = e.fFrame;
            const float delta = frames * state.fSpeed * e.fSpeed;
            if (!e.bReverse) {
                e.fFrame += delta;
                if (e.fFrame >= static_cast<float>(L)) {
                    if (e.bLoop) {
                        // Several laps can pass in one step. With L = 10, a position of 23.5 gives
                        // q = 2, leaves 3.5 and adds 2 to the loop count.
                        const int64_t q = Trunc(e.fFrame) / L;
                        e.fFrame -= static_cast<float>(q * L);
                        e.iLoopCount = AddWraps(e.iLoopCount, q);
                    } else {
                        // The position stays at L, so each later forward step arrives here again
                        // and the count remains 1, the mark of a finished run.
                        e.fFrame = static_cast<float>(L);
                        e.iLoopCount = 1;
                    }
                }
            } else {
                e.fFrame -= delta;
                if (e.fFrame <= 0.0f) {
                    if (e.bLoop) {
                        // Reversed positions run from L down to just above 0, so reaching 0
                        // already counts as a lap. With L = 10, 0 becomes 10 and -3 becomes 7,
                        // each adding 1.
                        const int64_t q = Trunc(-e.fFrame) / L + 1;
                        e.fFrame += static_cast<float>(q * L);
                        e.iLoopCount = AddWraps(e.iLoopCount, q);
                    } else {
                        e.fFrame = 0.0f;
                        e.iLoopCount = 1;
                    }
                }
            }
            // Only the front entry raises events; animations that are fading out pass their key
            // frames silently.
            if (i != 0 || !wantEvents)
                continue;
            const float p = before + static_cast<float>(ani.iStart);
            // Key frames are absolute frames of the group, hence the addition of iStart above. The
            // early break relies on them coming in ascending order.
            for (const auto& key : state.keyFrames) {
                const float t = key.first;
                if (t < static_cast<float>(ani.iStart))
                    continue;
                if (t > static_cast<float>(ani.iEnd))
                    break;
                // u is the distance from the old position to the key in the direction of play.
                // Reversed play meets a frame at its far edge, hence the + 1: in range 0 to 9,
                // starting from 10, key 9 has u = 10 - 10 = 0 and is met at once.
                float u = e.bReverse ? p - (t + 1.0f) : t - p;
                if (u < 0.0f) {
                    if (!e.bLoop)
                        continue;
                    // A key behind the position is met on the next lap, one length further on.
                    // Without looping it is not met again and was skipped above.
                    u += static_cast<float>(L);
                }
                // The comparison is strict, so a key exactly at the end of this step is left for
                // the next one, where its distance is 0. It is thus not reported twice.
                if (u < delta) {
                    // Counts how often the step passes the key. With L = 10, delta = 25 and u = 3,
                    // it is passed at 3, 13 and 23: 22 / 10 + 1 = 3.
                    const int32_t count = e.bLoop ? AddWraps(0, Trunc(delta - u) / L + 1) : 1;
                    events.push_back({instance, static_cast<int32_t>(b), e.iAnimation, t,
                                      t - static_cast<float>(ani.iStart), count});
                }
            }
        }
    }
    // Cleared before the callbacks run, so one that calls ComputeBone gets matrices for the new
    // positions, and because slot must not be used once they have started.
    slot->bComputed = 0;
    // The callback may release the instance or touch the group: read the targets once, up front.
    BoneKeyFrameFunction function = slot->callbackFunction;
    CBoneKeyFrameCallback* object = slot->callbackObject;
    // Walks a local list of copied values, so changes that a callback makes to the group do not
    // disturb it. When both targets are set, only the function is called.
    for (const _BoneCallbackStruct& ev : events) {
        if (function)
            function(ev.iInstance, ev.iBone, ev.iAnimation, ev.fFrame, ev.fRelativeFrame, ev.iCount);
        else if (object)
            object->OnKeyFrame(ev.iInstance, ev.iBone, ev.iAnimation, ev.fFrame, ev.fRelativeFrame, ev.iCount);
    }
}

// Reads one bone's pose at one whole, absolute frame, from the stored frames or from the three key
// tracks. Where there is no data the outputs are all zeros, not an identity pose.
void CBoneGroup::Sample(int32_t bone, int32_t animation, int32_t frame, _POINT3* scale, _POINT4* rotation,
                        _POINT3* translation) const {
    const BONE& b = m_Bones[static_cast<size_t>(bone)];
    if (!b.keys) {
        if (frame >= 0 && static_cast<size_t>(frame) < b.frames.size()) {
            const BONEFRAME& f = b.frames[static_cast<size_t>(frame)];
            *scale = f.scale, *rotation = f.rotation, *translation = f.translation;
        } else {
            *scale = _POINT3(0, 0, 0), *rotation = _POINT4(0, 0, 0, 0), *translation = _POINT3(0, 0, 0);
        }
        return;
    }
    for (int t = 0; t < 3; ++t) {
        const BONETRACK& track = b.keys->tracks[t];
        uint32_t lo = ~0u, hi = ~0u;
        // A track has either no hints or two for each animation. Without them the bounds stay ~0u
        // and the search is not narrowed.
        if (track.hints.size() >= static_cast<size_t>(animation) * 2 + 2) {
            lo = track.hints[static_cast<size_t>(animation) * 2];
            hi = track.hints[static_cast<size_t>(animation) * 2 + 1];
        }
        const int32_t key = GetKeyIndex(bone, frame, t, lo, hi);
        const bool has = key >= 0 && key < track.iKeyNum;
        // Keys lie end to end, four floats for rotation and three for the others, so key 5 starts
        // at float 20 in the rotation track and at float 15 in the scale track.
        const float* k = has ? &track.keys[static_cast<size_t>(key) * (t == 1 ? 4 : 3)] : nullptr;
        if (t == 0)
            *scale = k ? _POINT3(k[0], k[1], k[2]) : _POINT3(0, 0, 0);
        else if (t == 1)
            *rotation = k ? _POINT4(k[0], k[1], k[2], k[3]) : _POINT4(0, 0, 0, 0);
        else
            *translation = k ? _POINT3(k[0], k[1], k[2]) : _POINT3(0, 0, 0);
    }
}

// Turns an entry's fractional position into a pose, blending two neighbouring frames if asked. The
// result is false only when the group has no frames, so for one group it is the same for each
// entry.
bool CBoneGroup::SampleEntry(int32_t bone, const BONEANIWEIGHT& entry, bool interpolate, _POINT3* scale,
                             _POINT4* rotation, _POINT3* translation) const {
    const BONEANI& ani = m_Animations[static_cast<size_t>(entry.iAnimation)];
    if (m_iFrameNum <= 0)
        return false;  // a group without frames has nothing to sample
    const int32_t lo = std::min(ani.iStart, ani.iEnd), hi = std::max(ani.iStart, ani.iEnd);
    // In range 10 to 19, position 3.25 gives frame 13. The clamp matters for a finished animation:
    // its position of 10 would give frame 20 and is held at 19. The 64-bit sum cannot overflow on
    // a huge position.
    const int64_t f0 = std::max<int64_t>(lo, std::min<int64_t>(hi, ani.iStart + Trunc(entry.fFrame)));
    Sample(bone, entry.iAnimation, static_cast<int32_t>(f0), scale, rotation, translation);
    const float phi = entry.fFrame - static_cast<float>(Trunc(entry.fFrame));
    if (!interpolate || phi == 0.0f)
        return true;
    // Past the last frame a loop blends toward its first: in range 10 to 19, position 9.5 mixes
    // frames 19 and 10 equally. Without looping both frames are the same and the pose is held.
    int64_t f1 = f0 < ani.iEnd ? f0 + 1 : (entry.bLoop ? ani.iStart : ani.iEnd);
    if (f1 == f0)
        return true;
    _POINT3 s1, t1;
    _POINT4 r1;
    Sample(bone, entry.iAnimation, static_cast<int32_t>(f1), &s1, &r1, &t1);
    *rotation = Slerp(*rotation, r1, phi);
    *scale = Lerp(*scale, s1, phi);
    *translation = Lerp(*translation, t1, phi);
    return true;
}

// Mixes all weight entries of a bone into one local matrix, from the oldest end of the list to the
// front. Scale and translation are plain weighted sums, not divided by the total, so weights that
// add up to less than 1 shrink both.
int CBoneGroup::ComputeBoneBlend(int32_t instance, int32_t bone, D3DXMATRIX* out) {
    BONEINSTANCE* slot = Used(instance);
    if (!out || !slot || bone < 0 || bone >= GetBoneNum())
        return 0;
    const BONESTATE& state = slot->bones[static_cast<size_t>(bone)];
    if (state.weights.empty())
        return 0;
    const size_t n = state.weights.size();
    _POINT3 s, t;
    _POINT4 r;
    const BONEANIWEIGHT& last = state.weights[n - 1];
    // This first sample decides whether the bone has a pose at all, so the result of the later
    // SampleEntry call need not be tested.
    if (!SampleEntry(bone, last, true, &s, &r, &t))
        return 0;
    float W = last.fWeight;
    _POINT3 scaleSum(s.x * W, s.y * W, s.z * W), transSum(t.x * W, t.y * W, t.z * W);
    _POINT4 Q = r;
    for (size_t i = n - 1; i-- > 0;) {
        const BONEANIWEIGHT& e = state.weights[i];
        // These entries are interpolated between frames only when they advance by less than one
        // frame per unit of step; at 1 or faster the whole frame is used as it is.
        SampleEntry(bone, e, state.fSpeed * e.fSpeed < 1.0f, &s, &r, &t);
        const float w = e.fWeight;
        const float W2 = W + w;
        // Q stands for all entries so far, with total weight W, so the new rotation moves toward Q
        // by Q's share. With W = 0.25 and w = 0.75 the factor is 0.25, which leaves the result
        // close to r. A zero total takes r alone and avoids the division.
        Q = Slerp(r, Q, W2 != 0.0f ? W / W2 : 0.0f);
        scaleSum = _POINT3(scaleSum.x + w * s.x, scaleSum.y + w * s.y, scaleSum.z + w * s.z);
        transSum = _POINT3(transSum.x + w * t.x, transSum.y + w * t.y, transSum.z + w * t.z);
        W = W2;
    }
    Compose(scaleSum, Q, transSum, out);
    return 1;
}

// Works up the bones in index order, which relies on a parent having a lower index than its
// children: its final matrix must be ready when a child multiplies by it. Returns how many bones
// were computed; a bone that yields no pose keeps its old matrices.
int CBoneGroup::ComputeBoneMatrix(int32_t instance) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot)
        return 0;
    int computed = 0;
    for (int32_t b = 0; b < GetBoneNum(); ++b) {
        BONESTATE& state = slot->bones[static_cast<size_t>(b)];
        if (ComputeBoneBlend(instance, b, &state.local) != 1)
            continue;
        // On the left of the product, this offset acts in the bone's own space before the animated
        // pose. It is stored into local, so GetBoneMatrix with kind 2 returns it included.
        if (state.bOffsetBefore)
            D3DXMatrixMultiply(&state.local, &state.offsetBefore, &state.local);
        // The child follows the parent's final matrix, not its world matrix, so an override set by
        // SetBoneMatrix carries down to the children.
        const int32_t parent = m_Bones[static_cast<size_t>(b)].iParentBoneID;
        if (parent < 0)
            state.world = state.local;
        else
            D3DXMatrixMultiply(&state.world, &state.local, &slot->bones[static_cast<size_t>(parent)].final);
        // The position is taken out first so that the offset turns and scales the bone about its
        // own origin instead of swinging it around the model's. A bone at (5, 0, 0) with an offset
        // translation of (0, 1, 0) ends at (5, 1, 0).
        if (state.bOffsetAfter) {
            const float x = state.world._41, y = state.world._42, z = state.world._43;
            state.world._41 = state.world._42 = state.world._43 = 0.0f;
            D3DXMatrixMultiply(&state.world, &state.world, &state.offsetAfter);
            state.world._41 += x, state.world._42 += y, state.world._43 += z;
        }
        // An overridden bone keeps the caller's matrix. World is still updated, so SetBoneMatrix
        // has a current value to go back to.
        if (!state.bOverride)
            state.final = state.world;
        ++computed;
    }
    return computed;
}

// Computes at most once between changes. UpdateInstance, SetBoneFrame and SetBoneOffsetMatrix
// clear the mark; a direct call to ComputeBoneMatrix neither checks nor sets it.
int CBoneGroup::ComputeBone(int32_t instance) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot)
        return 0;
    if (!slot->bComputed)
        ComputeBoneMatrix(instance);
    slot->bComputed = 1;
    return 1;
}

int CBoneGroup::IsComputeBone(int32_t instance) const {
    const BONEINSTANCE* slot = Used(instance);
    return slot && slot->bComputed ? 1 : 0;
}

// Samples an animation without an instance, by way of a temporary entry that only SampleEntry
// sees. The frame is relative to the animation's start, and no weight is applied.
bool CBoneGroup::LocalAt(int32_t animation, float frame, int32_t bone, D3DXMATRIX* out) const {
    BONEANIWEIGHT entry;
    entry.iAnimation = animation;
    entry.fFrame = frame;
    entry.bLoop = 0;  // no wrap toward the next frame
    _POINT3 s, t;
    _POINT4 r;
    if (!SampleEntry(bone, entry, true, &s, &r, &t))
        return false;
    Compose(s, r, t, out);
    return true;
}

// Gives a bone's matrix in model space for any animation and frame, leaving all instances alone.
// Offsets and overrides belong to instances and so have no part in it.
int CBoneGroup::GetAnimateBoneMatrix(int32_t animation, float frame, int32_t bone, D3DXMATRIX* out) const {
    if (!out || animation < 0 || static_cast<size_t>(animation) >= m_Animations.size() || bone < 0 ||
        bone >= GetBoneNum())
        return 0;
    if (!LocalAt(animation, frame, bone, out))
        return 0;
    // Parents have lower indices than their children, so the walk up ends.
    int32_t parent = m_Bones[static_cast<size_t>(bone)].iParentBoneID;
    // A second bound on the walk: it takes no more steps than there are bones, even if the parent
    // links formed a ring.
    int guard = GetBoneNum();
    while (parent >= 0 && parent < GetBoneNum() && guard-- > 0) {
        D3DXMATRIX p;
        if (!LocalAt(animation, frame, parent, &p))
            break;
        // Each ancestor is multiplied on the right, nearest first, the same order as local times
        // parent in ComputeBoneMatrix.
        D3DXMatrixMultiply(out, out, &p);
        parent = m_Bones[static_cast<size_t>(parent)].iParentBoneID;
    }
    return 1;
}

int CBoneGroup::GetAnimateBoneMatrixByName(int32_t animation, float frame, const char* bone, D3DXMATRIX* out) const {
    return GetAnimateBoneMatrix(animation, frame, GetBoneIndex(bone), out);
}

// Moves only the front entry; entries that are fading out keep their places. Negative bone numbers
// are left to ForBones, which accepts -1 for all bones.
void CBoneGroup::SetBoneFrame(int32_t instance, int32_t bone, float frame, int32_t recursive) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot || bone >= GetBoneNum())
        return;
    ForBones(bone, recursive, [&](int32_t b) {
        std::vector<BONEANIWEIGHT>& list = slot->bones[static_cast<size_t>(b)].weights;
        if (list.empty())
            return;
        BONEANIWEIGHT& e = list.front();
        e.fFrame = Normalise(m_Animations[static_cast<size_t>(e.iAnimation)], frame, e.bLoop != 0, e.bReverse != 0);
    });
    slot->bComputed = 0;
}

// Reports the front entry's position, or -1 when there is none. With absolute equal to 1 the
// stored position is added to the start frame. Otherwise reversed play is mirrored back, so a
// stored 7 of 10 frames reads as 3, the value SetBoneFrame was given.
float CBoneGroup::GetBoneFrame(int32_t instance, int32_t bone, int32_t absolute) const {
    const BONESTATE* state = GetBoneState(instance, bone);
    if (!state || state->weights.empty())
        return -1.0f;
    const BONEANIWEIGHT& e = state->weights.front();
    const BONEANI& ani = m_Animations[static_cast<size_t>(e.iAnimation)];
    if (absolute == 1)
        return e.fFrame + static_cast<float>(ani.iStart);
    if (e.bReverse)
        return static_cast<float>(Length(ani)) - e.fFrame;
    return e.fFrame;
}

// This factor multiplies the speed of each entry on the bone, including those that fade out. Zero
// stops the movement, but weights still change because they follow seconds.
void CBoneGroup::SetBoneSpeed(int32_t instance, int32_t bone, float speed, int32_t recursive) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot)
        return;
    ForBones(bone, recursive, [&](int32_t b) { slot->bones[static_cast<size_t>(b)].fSpeed = speed; });
}

// State 0 plays, 1 and 2 hold the position while fades continue, and 3 and 4 hold both. States 2
// and 4 also set the front entry's position to 0. Other values are ignored.
void CBoneGroup::SetBoneState(int32_t instance, int32_t bone, int32_t state, int32_t recursive) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot || state < 0 || state > 4)
        return;
    ForBones(bone, recursive, [&](int32_t b) {
        BONESTATE& s = slot->bones[static_cast<size_t>(b)];
        s.iState = state;
        if ((state == 2 || state == 4) && !s.weights.empty())
            s.weights.front().fFrame = 0.0f;
    });
}

// Kind 1 selects the offset applied before the pose, any other value the one applied after it. A
// null matrix switches the offset off but leaves the stored matrix as it was.
int CBoneGroup::SetBoneOffsetMatrix(int32_t instance, int32_t bone, const D3DXMATRIX* m, int32_t kind) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot || bone < 0 || bone >= GetBoneNum())
        return 0;
    BONESTATE& s = slot->bones[static_cast<size_t>(bone)];
    uint8_t& flag = kind == 1 ? s.bOffsetBefore : s.bOffsetAfter;
    D3DXMATRIX& target = kind == 1 ? s.offsetBefore : s.offsetAfter;
    flag = m ? 1 : 0;
    if (m)
        target = *m;
    slot->bComputed = 0;
    return 1;
}

// Returns 0 and leaves out untouched when the chosen offset is switched off, although a matrix may
// still be stored.
int CBoneGroup::GetBoneOffsetMatrix(int32_t instance, int32_t bone, D3DXMATRIX* out, int32_t kind) const {
    const BONESTATE* s = GetBoneState(instance, bone);
    if (!s || !out)
        return 0;
    if (!(kind == 1 ? s->bOffsetBefore : s->bOffsetAfter))
        return 0;
    *out = kind == 1 ? s->offsetBefore : s->offsetAfter;
    return 1;
}

// The override shows in the bone's final matrix at once, while its children follow at the next
// ComputeBoneMatrix. A null matrix ends the override and restores the world matrix last computed.
int CBoneGroup::SetBoneMatrix(int32_t instance, int32_t bone, const D3DXMATRIX* m) {
    BONEINSTANCE* slot = Used(instance);
    if (!slot || bone < 0 || bone >= GetBoneNum())
        return 0;
    BONESTATE& s = slot->bones[static_cast<size_t>(bone)];
    if (m) {
        s.bOverride = 1;
        s.final = *m;
    } else if (s.bOverride) {
        s.bOverride = 0;
        s.final = s.world;
    }
    return 1;
}

int CBoneGroup::SetBoneMatrixByName(int32_t instance, const char* bone, const D3DXMATRIX* m) {
    return SetBoneMatrix(instance, GetBoneIndex(bone), m);
}

// Kind 1 gives world, 2 gives local and anything else final. It returns what was last computed and
// starts no computation, so call ComputeBone first after an update.
int CBoneGroup::GetBoneMatrix(int32_t instance, int32_t bone, D3DXMATRIX* out, int32_t kind) const {
    const BONESTATE* s = GetBoneState(instance, bone);
    if (!s || !out)
        return 0;
    *out = kind == 1 ? s->world : kind == 2 ? s->local : s->final;
    return 1;
}

int CBoneGroup::GetBoneMatrixByName(int32_t instance, const char* bone, D3DXMATRIX* out, int32_t kind) const {
    return GetBoneMatrix(instance, GetBoneIndex(bone), out, kind);
}

// Affects later plays only: with the flag at 0, PlayOne replaces the list at once. Fades already
// under way continue.
void CBoneGroup::SetInstanceFlag(int32_t instance, uint8_t blendEnabled) {
    if (BONEINSTANCE* slot = Used(instance))
        slot->bBlend = blendEnabled;
}

// The object is stored as a bare pointer and is not deleted here, so it must live until it is
// cleared or the instance is released.
void CBoneGroup::SetInstanceCallback(int32_t instance, BoneKeyFrameFunction function, CBoneKeyFrameCallback* object) {
    if (BONEINSTANCE* slot = Used(instance)) {
        slot->callbackFunction = function;
        slot->callbackObject = object;
    }
}

void CBoneGroup::ClearInstanceCallback(int32_t instance) {
    SetInstanceCallback(instance, nullptr, nullptr);
}

// The frame is absolute within the group, not relative to an animation. Adding the same frame
// again changes nothing.
void CBoneGroup::AddFrameCallback(int32_t instance, int32_t bone, float frame) {
    BONEINSTANCE* slot = Used(instance);
    if (slot && bone >= 0 && bone < GetBoneNum())
        slot->bones[static_cast<size_t>(bone)].keyFrames[frame] = 1;
}

// The value must equal the one that was added, since the float itself is the key.
void CBoneGroup::RemoveFrameCallback(int32_t instance, int32_t bone, float frame) {
    BONEINSTANCE* slot = Used(instance);
    if (slot && bone >= 0 && bone < GetBoneNum())
        slot->bones[static_cast<size_t>(bone)].keyFrames.erase(frame);
}

// Compares case and all, unlike GetAnimateIndex. If two bones share a name, the one with the lower
// index is found.
int32_t CBoneGroup::FindBoneExact(const char* name) const {
    if (!name)
        return -1;
    for (size_t i = 0; i < m_Bones.size(); ++i)
        if (m_Bones[i].name == name)
            return static_cast<int32_t>(i);
    return -1;
}

// Links a mesh to an instance: flag 1 ties its skin bones by name, flag 2 hangs the whole mesh on
// the bone that bears its name. An instance of -1 asks for a new one. Returns the instance used,
// or -1 when neither link was made.
int32_t CBoneGroup::BindMesh(int32_t instance, CMesh* mesh, uint32_t flags, const TMeshBindNames& names) {
    if (!mesh)
        return -1;
    bool created = false;
    if (instance == -1) {
        instance = CreateInstance();
        created = true;
    } else if (instance < 0 || static_cast<size_t>(instance) >= m_Instances.size()) {
        return -1;
    }
    const bool used = m_Instances[static_cast<size_t>(instance)].bUsed != 0;
    bool bound = false;
    // A mesh that already has a skin group is left alone, so it must be unbound before it can move
    // to another.
    if ((flags & 1) && !mesh->m_pSkinGroup && used && names.iSkinBoneNum > 0 && names.lpSkinBones &&
        mesh->m_pSkinBones) {
        int32_t matched = 0;
        for (int32_t k = 0; k < names.iSkinBoneNum; ++k) {
            // A skin bone without a counterpart in the group gets -1. One match is enough for the
            // mesh to count as bound.
            mesh->m_pSkinBones[k].iBoneIndex = FindBoneExact(names.lpSkinBones[k]);
            if (mesh->m_pSkinBones[k].iBoneIndex >= 0)
                ++matched;
        }
        if (matched > 0) {
            mesh->m_pSkinGroup = this;
            mesh->m_iSkinInstance = instance;
            mesh->m_iSkinBoneNum = matched;
            bound = true;
        }
    }
    if ((flags & 2) && !mesh->m_pAttachGroup && used) {
        const int32_t bone = FindBoneExact(names.lpMeshName);
        if (bone >= 0) {
            mesh->m_iAttachBone = bone;
            mesh->m_pAttachGroup = this;
            mesh->m_iAttachInstance = instance;
            bound = true;
        }
    }
    if (bound) {
        // A mesh is listed once even if it is bound in two calls. The destructor walks this list
        // to cut the links.
        if (std::find(m_BoundMeshes.begin(), m_BoundMeshes.end(), mesh) == m_BoundMeshes.end())
            m_BoundMeshes.push_back(mesh);
        return instance;
    }
    // Only an instance made by this call is given back; one passed in still belongs to the caller.
    if (created)
        ReleaseInstance(instance);
    return -1;
}

// Undoes the links chosen by flags, but only those that point to this group. The names must
// describe the same number of skin bones as when binding, since that count bounds the reset loop.
void CBoneGroup::UnbindMesh(CMesh* mesh, uint32_t flags, const TMeshBindNames& names) {
    if (!mesh)
        return;
    if ((flags & 1) && mesh->m_pSkinGroup == this && mesh->m_iSkinInstance >= 0 &&
        static_cast<size_t>(mesh->m_iSkinInstance) < m_Instances.size()) {
        if (m_Instances[static_cast<size_t>(mesh->m_iSkinInstance)].bUsed && mesh->m_pSkinBones)
            for (int32_t k = 0; k < names.iSkinBoneNum; ++k)
                mesh->m_pSkinBones[k].iBoneIndex = -1;
        mesh->m_pSkinGroup = nullptr;
        mesh->m_iSkinInstance = -1;
        mesh->m_iSkinBoneNum = 0;
    }
    if ((flags & 2) && mesh->m_pAttachGroup == this && mesh->m_iAttachInstance >= 0 &&
        static_cast<size_t>(mesh->m_iAttachInstance) < m_Instances.size()) {
        if (m_Instances[static_cast<size_t>(mesh->m_iAttachInstance)].bUsed)
            mesh->m_iAttachBone = -1;
        mesh->m_pAttachGroup = nullptr;
        mesh->m_iAttachInstance = -1;
    }
    // The mesh leaves the list only when neither link remains. Dropping it earlier would let the
    // group be destroyed while the mesh still points to it.
    if (mesh->m_pSkinGroup != this && mesh->m_pAttachGroup != this)
        m_BoundMeshes.erase(std::remove(m_BoundMeshes.begin(), m_BoundMeshes.end(), mesh), m_BoundMeshes.end());
}

// Clears the links in the meshes that are still bound, so none keeps a pointer to the destroyed
// group. Each listed mesh is dereferenced here, so a mesh must be unbound before it is destroyed
// itself.
CBoneGroup::~CBoneGroup() {
    for (CMesh* mesh : m_BoundMeshes) {
        if (mesh->m_pSkinGroup == this) {
            mesh->m_pSkinGroup = nullptr;
            mesh->m_iSkinInstance = -1;
            mesh->m_iSkinBoneNum = 0;
        }
        if (mesh->m_pAttachGroup == this) {
            mesh->m_pAttachGroup = nullptr;
            mesh->m_iAttachInstance = -1;
            mesh->m_iAttachBone = -1;
        }
    }
}

// ---- The seam's entries ----

void UpdateBoneGroupInstance(CBoneGroup* group, UINT instance, float step, float time) {
    // The instance is unsigned, so a -1 passed by a caller becomes a huge number and fails this
    // comparison.
    if (group && instance < static_cast<UINT>(group->GetInstanceSlotNum()))
        group->UpdateInstance(static_cast<int32_t>(instance), step, time);
}

CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle* handle) {
    if (!handle || handle->iPoolIndex == -1)
        return nullptr;
    return GetBoneAnimationByIndex(static_cast<UINT>(handle->iPoolIndex));
}

// ---- Handles ----

TBoneGroupHandle* CreateBoneGroupHandle(const wchar_t* file, const char* group) {
    // Both fields start at -1, so the failure path below can use the ordinary release function: it
    // finds no group and skips the instance.
    TBoneGroupHandle* handle = new TBoneGroupHandle{-1, -1};
    handle->iPoolIndex = AcquireBoneAnimation(file, group);
    CBoneGroup* g = GetBoneGroupByHandle(handle);
    if (!g) {
        ReleaseBoneGroupHandle(handle);
        return nullptr;
    }
    handle->iInstance = g->CreateInstance();
    return handle;
}

void ReleaseBoneGroupHandle(TBoneGroupHandle* handle) {
    if (!handle)
        return;
    // The instance goes back before the pool reference, because the group may no longer exist once
    // that reference is released.
    if (CBoneGroup* g = GetBoneGroupByHandle(handle))
        g->ReleaseInstance(handle->iInstance);
    if (handle->iPoolIndex != -1)
        ReleaseBoneAnimation(static_cast<UINT>(handle->iPoolIndex));
    delete handle;
}

// Like the handle functions below, this resolves the group anew on each call and gives a neutral
// result when there is none. The table belongs to the group, so loading it affects every instance
// that shares the group.
int LoadAnimateTable(TBoneGroupHandle* handle, const wchar_t* path) {
    CBoneGroup* g = GetBoneGroupByHandle(handle);
    return g ? g->LoadAnimateTable(path) : 0;
}

int32_t GetBoneIndex(TBoneGroupHandle* handle, const char* name) {
    CBoneGroup* g = GetBoneGroupByHandle(handle);
    return g ? g->GetBoneIndex(name) : -1;
}

int ComputeBone(TBoneGroupHandle* handle) {
    CBoneGroup* g = GetBoneGroupByHandle(handle);
    return g ? g->ComputeBone(handle->iInstance) : 0;
}

void SetBoneSpeed(TBoneGroupHandle* handle, int32_t bone, float speed, int32_t recursive) {
    if (CBoneGroup* g = GetBoneGroupByHandle(handle))
        g->SetBoneSpeed(handle->iInstance, bone, speed, recursive);
}

void PlayAnimate(TBoneGroupHandle* handle, int32_t bone, int32_t animation, int32_t loop, int32_t reverse,
                 float startFrame, int32_t userValue, int32_t blendInPlay, int32_t blendOutPlay, float blendTime,
                 float speed, int32_t recursive) {
    if (CBoneGroup* g = GetBoneGroupByHandle(handle))
        g->PlayAnimate(handle->iInstance, bone, animation, loop, reverse, startFrame, userValue, blendInPlay,
                       blendOutPlay, blendTime, speed, recursive);
}

void SetBoneState(TBoneGroupHandle* handle, int32_t bone, int32_t state, int32_t recursive) {
    if (CBoneGroup* g = GetBoneGroupByHandle(handle))
        g->SetBoneState(handle->iInstance, bone, state, recursive);
}

int GetBoneMatrix(TBoneGroupHandle* handle, int32_t bone, D3DXMATRIX* out, int32_t kind) {
    CBoneGroup* g = GetBoneGroupByHandle(handle);
    return g ? g->GetBoneMatrix(handle->iInstance, bone, out, kind) : 0;
}

void SetInstanceFlag(TBoneGroupHandle* handle, uint8_t value) {
    if (CBoneGroup* g = GetBoneGroupByHandle(handle))
        g->SetInstanceFlag(handle->iInstance, value);
}

void UpdateInstance(TBoneGroupHandle* handle, float frames, float seconds) {
    if (CBoneGroup* g = GetBoneGroupByHandle(handle))
        g->UpdateInstance(handle->iInstance, frames, seconds);
}

}  // namespace D3D_Engine
