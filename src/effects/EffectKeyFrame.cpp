/*
 * Runs the timed part of an effect: a group holds key frames, a key frame holds elements, and
 * Start, Logic, Render and Stop pass down that chain. A group copies its key frames from a
 * prototype, so a looping group can draw a new set for each round. A key frame becomes active by
 * group time or by an action frame of the owner's animation. Stopped elements are deleted, a key
 * frame left without elements is finished and is dropped by its group, and an empty group finishes
 * or loops. Start must come before Logic, because it sets the back pointers to group and effect
 * that the steps rely on.
 */
#include "effects/EffectKeyFrame.h"

#include "effects/Effect.h"
#include "effects/EffectElement.h"
#include "effects/EffectRandom.h"
#include "effects/EffectXml.h"
#include "effects/TrailElement.h"
#include "foundation/Profile.h"
#include "foundation/text/StringConvert.h"

#include <utility>

namespace {

// The longest of the parts' trace times (negative ones left out); -1 when none has one.
template <class Parts, class TraceTime>
float LongestTraceTime(const Parts& parts, TraceTime&& traceTime) {
    // Zero counts as a time: -1, 0.5 and 2 give 2, while -1 and 0 give 0.
    float best = -1.0f;
    for (auto* part : parts) {
        const float t = traceTime(part);
        if (t >= 0.0f && t > best)
            best = t;
    }
    return best;
}

}  // namespace

// ---- Key frames ------------------------------------------------------------------------------

bool CEffectKeyFrame::TFrameListener::OnActionFrame(int actionId, int frame) {
    return pOwner ? pOwner->OnActionFrame(actionId, frame) : true;
}

// Only the listeners' frame numbers are copied, not their records: each key frame deletes its own
// records, so a shared one would be freed twice. Run-time state and Description are not carried
// over either.
CEffectKeyFrame::CEffectKeyFrame(const CEffectKeyFrame& other)
    : StartTime(other.StartTime), DurationTime(other.DurationTime), IsRandom(other.IsRandom),
      Probability(other.Probability), IsBlockByBody(other.IsBlockByBody), KeyFrameAnimID(other.KeyFrameAnimID),
      m_iIndex(other.m_iIndex) {
    StartListener.iFrame = other.StartListener.iFrame;
    EndListener.iFrame = other.EndListener.iFrame;
    ElementFactory* factory = ElementFactory::GetElementFactory(1);
    const int n = static_cast<int>(other.m_Elements.size());
    if (!IsRandom) {
        for (const CEffectElement* source : other.m_Elements) {
            CEffectElement* copy = factory->CloneElement(source);
            // One failed copy ends the loop, so the elements after it are left out too.
            if (!copy)
                break;
            copy->SetKeyFrame(this);
            m_Elements.push_back(copy);
        }
    } else if (n > 0) {
        // A random key frame keeps at most one element. With three elements a draw of 3 leaves the
        // copy empty, and an empty key frame finishes in its first active Logic.
        const int i = effects::RandRange(0, n);  // n: none of them
        if (i < n)
            if (CEffectElement* copy = factory->CloneElement(other.m_Elements[i])) {
                copy->SetKeyFrame(this);
                m_Elements.push_back(copy);
            }
    }
}

// The listener records are freed here without being withdrawn from the owner's animation, so a
// started key frame needs End before it is deleted, as Clear and DropKeyFrame do.
CEffectKeyFrame::~CEffectKeyFrame() {
    for (CEffectElement* element : m_Elements) {
        element->End();
        delete element;
    }
    m_Elements.clear();
    delete StartListener.pRecord;
    delete EndListener.pRecord;
}

// Only a missing StartTime or DurationTime fails the load; the results of the other reads are not
// checked. Elements that cannot be made or read are left out without an error.
bool CEffectKeyFrame::LoadXml(const TiXmlElement* e, std::string* error) {
    using namespace effects;
    if (!ReadFloat(e, "StartTime", StartTime) || !ReadFloat(e, "DurationTime", DurationTime)) {
        if (error)
            *error = Where(e) + " lacks a readable StartTime or DurationTime";
        return false;
    }
    ReadBool(e, "IsRandom", IsRandom);
    ReadFloat(e, "Probability", Probability);
    ReadWide(e, "Description", Description);
    ReadBool(e, "IsBlockByBody", IsBlockByBody);
    ReadInt(e, "KeyFrameAnimID", KeyFrameAnimID);
    if (const TiXmlElement* info = FirstChild(e, "KeyFrameInfo")) {
        ReadInt(info, "StartIndex", StartListener.iFrame);
        ReadInt(info, "EndIndex", EndListener.iFrame);
    }
    ElementFactory* factory = ElementFactory::GetElementFactory(1);
    for (const TiXmlElement* child = FirstChild(e, "Element"); child; child = child->NextSiblingElement()) {
        std::wstring type;
        ReadWide(child, "Type", type);
        CEffectElement* element = factory->CreateElement(type);
        if (element && element->LoadXml(child) == 1) {
            element->SetKeyFrame(this);
            // The index counts kept elements only: if the second of three is dropped, the others
            // get 0 and 1.
            element->SetIndex(static_cast<int>(m_Elements.size()));
            m_Elements.push_back(element);
        } else {
            delete element;
        }
    }
    return true;
}

void CEffectKeyFrame::Trace(const std::string& event) {
    if (m_pGroup && m_pGroup->GetEffect())
        m_pGroup->GetEffect()->TraceEvent("keyframe " + std::to_string(m_pGroup->GetIndex()) + "." +
                                          std::to_string(m_iIndex) + " " + event);
}

// Null while the group, the effect or its owner is missing; callers then leave the animation
// alone.
IObjectAnimate* CEffectKeyFrame::OwnerAnimate() const {
    CEffect* effect = m_pGroup ? m_pGroup->GetEffect() : nullptr;
    IObject* owner = effect ? effect->GetOwner() : nullptr;
    return owner ? owner->GetCurrentAnimate(effect->GetMountsFlag()) : nullptr;
}

void CEffectKeyFrame::AddFrameListener(TFrameSlot& slot) {
    IObjectAnimate* animate = OwnerAnimate();
    if (!animate)
        return;
    // Withdraws an earlier record first, so adding twice to the same slot neither leaks it nor
    // leaves it registered.
    RemoveFrameListener(slot);
    slot.pRecord = new TFrameListener();
    slot.pRecord->pOwner = this;
    if (!animate->AddActionFrameListener(KeyFrameAnimID, slot.iFrame, slot.pRecord)) {
        // A refused record belongs to nobody else, so it is freed here; the null slot then makes
        // RemoveFrameListener do nothing.
        delete slot.pRecord;
        slot.pRecord = nullptr;
    }
}

void CEffectKeyFrame::RemoveFrameListener(TFrameSlot& slot) {
    // Only this key frame's own record is withdrawn; without one there is nothing of ours to
    // remove, and other listeners of the same action and frame must stay.
    if (!slot.pRecord)
        return;
    if (KeyFrameAnimID != -1)
        if (IObjectAnimate* animate = OwnerAnimate())
            animate->RemoveActionFrameListener(KeyFrameAnimID, slot.iFrame, slot.pRecord);
    // Freed only after the animation was asked to drop it, since that call still passes the
    // pointer.
    delete slot.pRecord;
    slot.pRecord = nullptr;
}

int CEffectKeyFrame::Start(CEffectKeyFrameGroup* group) {
    // Must be set first: OwnerAnimate and Trace both reach the effect through the group.
    m_pGroup = group;
    if (KeyFrameAnimID != -1) {
        if (StartListener.iFrame != -1)
            AddFrameListener(StartListener);
        if (EndListener.iFrame != -1)
            AddFrameListener(EndListener);
    }
    m_fTime = 0.0f;
    Trace("start");
    for (size_t i = 0; i < m_Elements.size();) {
        // An element that returns 0 is deleted without End. Erasing moves the next element into
        // slot i, so i advances only when the element is kept.
        if (m_Elements[i]->Start(this) == 0) {
            Trace("element dropped");
            delete m_Elements[i];
            m_Elements.erase(m_Elements.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
    return 1;
}

void CEffectKeyFrame::BeginElements() {
    for (CEffectElement* element : m_Elements) {
        // Stop mode 2 comes from Stop(true) and lets nothing begin. Mode 1 comes from Stop(false)
        // and holds back just the elements that stop immediately; the rest still begin.
        if (element->IsBegun() || m_iStopMode == 2)
            continue;
        if (m_iStopMode == 1 && element->GetIsStopImmediately())
            continue;
        element->Begin();
        // A step of zero length runs the element's logic once without advancing its time.
        element->Logic(0.0f);
    }
}

void CEffectKeyFrame::Logic(float dt, float groupTime) {
    Profile::ProfileSample sample("CEffectKeyFrame::Logic");
    // With both an action and a start frame set, StartTime does not activate the key frame; it
    // waits for OnActionFrame.
    const bool byAction = KeyFrameAnimID != -1 && StartListener.iFrame != -1;
    if (!byAction && StartTime <= groupTime && !m_bActive) {
        m_bActive = true;
        Trace("active");
    }
    if (!m_bActive)
        return;
    m_fTime += dt;
    // OnActionFrame sets this flag itself after an action frame, so elements it has begun are not
    // begun again here.
    if (!m_bBegun) {
        m_bBegun = true;
        Trace("begin");
        BeginElements();
    }
    const bool endless = m_pGroup && m_pGroup->IsEndless;
    // The end is measured in group time: StartTime 1 and DurationTime 2 stop the elements once the
    // group reaches 3. A duration of zero or less means no timed stop, endless groups skip it, and
    // m_bStopIssued keeps it to one call.
    if (DurationTime > 0.0f && StartTime + DurationTime <= groupTime && !m_bStopIssued && !endless) {
        m_bStopIssued = true;
        Trace("stop");
        for (CEffectElement* element : m_Elements)
            element->Stop(false);
    }
    // Stays true unless a running element without a sound ID, or a trail still fading, is found.
    // Elements with a sound ID do not hold it back.
    bool renderComplete = true;
    for (size_t i = 0; i < m_Elements.size();) {
        CEffectElement* element = m_Elements[i];
        if (!element->IsStopped()) {
            element->Logic(dt);
            renderComplete = renderComplete && element->GetSoundID() != -1;
        } else if (endless && !m_pGroup->IsStopped()) {
            // In an endless group stopped elements are kept, without Finish or End, until the
            // group itself is stopped.
            renderComplete = renderComplete && element->GetSoundID() != -1;
        } else {
            // While a trail fades this runs again on each step, so a trail's Finish has to bear
            // repeated calls.
            element->Finish();
            // A finished trail keeps running until its ribbon has faded out.
            const CTrailElement* trail = dynamic_cast<const CTrailElement*>(element);
            if (trail && !trail->IsTrailFaded() && !trail->GetIsStopImmediately()) {
                element->Logic(dt);
                renderComplete = false;
                ++i;
                continue;
            }
            element->End();
            delete element;
            m_Elements.erase(m_Elements.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        ++i;
    }
    if (m_Elements.empty() && !m_bFinished) {
        // Clearing this makes Render skip the finished key frame.
        m_bBegun = false;
        m_bFinished = true;
        Trace("finished");
    }
    // Once set, this is not cleared by later steps.
    if (renderComplete)
        m_bRenderComplete = true;
}

void CEffectKeyFrame::Render() {
    if (!m_bBegun)
        return;
    for (CEffectElement* element : m_Elements)
        element->Render();
}

void CEffectKeyFrame::Stop(bool immediately) {
    // The mode is remembered so that BeginElements can hold back elements that had not begun when
    // the stop came.
    m_iStopMode = immediately ? 2 : 1;
    for (CEffectElement* element : m_Elements)
        element->Stop(immediately);
}

// Can be called repeatedly: the first call empties the element list and both listener slots, so a
// further call, or the destructor, finds nothing left to release.
void CEffectKeyFrame::End() {
    for (CEffectElement* element : m_Elements) {
        element->Finish();
        element->End();
        delete element;
    }
    m_Elements.clear();
    RemoveFrameListener(StartListener);
    RemoveFrameListener(EndListener);
}

// Lets an Order group start the next key frame at its current time, replacing the StartTime from
// the file. With the group at 4.2, the test StartTime <= groupTime then passes at once.
void CEffectKeyFrame::SetStartTime(float t) {
    StartTime = t;
    m_fTime = 0.0f;
}

// Frames of other actions are ignored. With start frame 5 and end frame 12, frame 5 begins the
// elements and frame 12 stops them; if both numbers are equal, the start wins.
bool CEffectKeyFrame::OnActionFrame(int actionId, int frame) {
    if (actionId != KeyFrameAnimID)
        return true;
    m_bBegun = true;
    m_bActive = true;
    if (frame == StartListener.iFrame) {
        Trace("action frame " + std::to_string(frame) + " begins");
        for (CEffectElement* element : m_Elements) {
            element->Begin();
            element->Logic(0.0f);
        }
    } else {
        Trace("action frame " + std::to_string(frame) + " stops");
        for (CEffectElement* element : m_Elements)
            element->Stop(false);
    }
    return true;
}

float CEffectKeyFrame::GetMaxTraceTime(const float* from, const float* to) {
    return LongestTraceTime(m_Elements, [&](CEffectElement* element) { return element->GetTraceTime(from, to); });
}

// ---- Groups ----------------------------------------------------------------------------------

CEffectKeyFrameGroup::CEffectKeyFrameGroup(const CEffectKeyFrameGroup& prototype)
    : Type(prototype.Type), IsRandom(prototype.IsRandom), EmptyProbability(prototype.EmptyProbability),
      DelateTime(prototype.DelateTime), LoopFlag(prototype.LoopFlag), IsEndless(prototype.IsEndless),
      m_pPrototype(&prototype), m_iIndex(prototype.m_iIndex) {
    // The prototype is kept by pointer and read again at each loop, so it must outlive this copy.
    SelectKeyFrames();
}

CEffectKeyFrameGroup::~CEffectKeyFrameGroup() {
    Clear();
}

bool CEffectKeyFrameGroup::LoadXml(const TiXmlElement* e, std::string* error) {
    using namespace effects;
    ReadString(e, "Type", Type);
    ReadBool(e, "IsRandom", IsRandom);
    ReadFloat(e, "EmptyProbability", EmptyProbability);
    ReadFloat(e, "DelateTime", DelateTime);
    // Logic counts the delay down to exactly 0 and uses -1 for a countdown not yet started, so a
    // negative delay would never let the group loop.
    if (DelateTime < 0.0f)
        DelateTime = 0.0f;
    ReadBool(e, "IsEndless", IsEndless);
    ReadBool(e, "LoopFlag", LoopFlag);
    int index = 0;
    for (const TiXmlElement* child = FirstChild(e, "KeyFrame"); child; child = child->NextSiblingElement()) {
        CEffectKeyFrame* keyFrame = new CEffectKeyFrame();
        // Copies keep this number, so traces name a key frame by its place in the file even when
        // only some were chosen.
        keyFrame->m_iIndex = index++;
        if (!keyFrame->LoadXml(child, error)) {
            delete keyFrame;
            return false;
        }
        keyFrame->m_pGroup = this;
        m_KeyFrames.push_back(keyFrame);
    }
    return true;
}

void CEffectKeyFrameGroup::SelectKeyFrames() {
    Clear();
    if (!m_pPrototype)
        return;
    const std::vector<CEffectKeyFrame*>& source = m_pPrototype->m_KeyFrames;
    // Order and plain And take all key frames, a random And takes at most one, and any other Type
    // leaves the group empty.
    if (Type == "Order" || (Type == "And" && !IsRandom)) {
        for (const CEffectKeyFrame* keyFrame : source)
            m_KeyFrames.push_back(new CEffectKeyFrame(*keyFrame));
    } else if (Type == "And" && !source.empty()) {
        const int n = static_cast<int>(source.size());
        std::vector<std::pair<int, float>> weights;
        for (int i = 0; i < n; ++i)
            weights.emplace_back(i, source[i]->Probability);
        // The extra entry stands for choosing nothing: with two key frames, a pick of 2 leaves the
        // group empty for this round.
        weights.emplace_back(n, EmptyProbability);
        const int chosen = effects::RandWeightedPick(weights);
        if (chosen >= 0 && chosen < n)
            m_KeyFrames.push_back(new CEffectKeyFrame(*source[chosen]));
    }
}

void CEffectKeyFrameGroup::Trace(const std::string& event) {
    if (m_pEffect)
        m_pEffect->TraceEvent("group " + std::to_string(m_iIndex) + " " + event);
}

void CEffectKeyFrameGroup::Start(CEffect* effect) {
    m_fTime = 0.0f;
    m_pEffect = effect;
    // Marks the countdown as not started, so each loop waits the full delay again.
    m_fLoopCountdown = -1.0f;
    std::string chosen;
    for (CEffectKeyFrame* keyFrame : m_KeyFrames)
        chosen += " " + std::to_string(keyFrame->m_iIndex);
    Trace("start (" + Type + ", key frames:" + (chosen.empty() ? std::string(" none") : chosen) + ")");
    for (CEffectKeyFrame* keyFrame : m_KeyFrames)
        keyFrame->Start(this);
}

// Later key frames move down one place, so a caller must look at index i again instead of
// advancing.
void CEffectKeyFrameGroup::DropKeyFrame(size_t i) {
    CEffectKeyFrame* keyFrame = m_KeyFrames[i];
    keyFrame->End();
    keyFrame->End();
    keyFrame->Trace("removed");
    delete keyFrame;
    m_KeyFrames.erase(m_KeyFrames.begin() + static_cast<std::ptrdiff_t>(i));
}

// The time passed in is ignored; key frames are given the group's own time, which Start sets back
// to zero.
void CEffectKeyFrameGroup::Logic(float dt, float) {
    m_fTime += dt;
    bool renderComplete;
    if (Type == "Order") {
        Profile::ProfileSample sample("Order");
        // Taken before any drop: an Order group can be render complete only when a single key
        // frame is left, and if that one is still running it must be complete itself.
        renderComplete = m_KeyFrames.size() == 1;
        if (!m_KeyFrames.empty()) {
            if (m_KeyFrames.front()->IsFinished()) {
                DropKeyFrame(0);
                if (!m_KeyFrames.empty()) {
                    m_KeyFrames.front()->SetStartTime(m_fTime);
                    // The next key frame runs in the same step, so no step is lost between the
                    // two.
                    m_KeyFrames.front()->Logic(dt, m_fTime);
                }
            } else {
                m_KeyFrames.front()->Logic(dt, m_fTime);
                if (!m_KeyFrames.front()->IsRenderComplete())
                    renderComplete = false;
            }
        }
    } else {
        Profile::ProfileSample sample("Order else");
        renderComplete = true;
        for (size_t i = 0; i < m_KeyFrames.size();) {
            CEffectKeyFrame* keyFrame = m_KeyFrames[i];
            // An endless group keeps running finished key frames until Stop is called, and only
            // then drops them.
            if (keyFrame->IsFinished() && IsEndless && !m_bStopped) {
                keyFrame->Logic(dt, m_fTime);
                renderComplete = renderComplete && keyFrame->IsRenderComplete();
            } else if (keyFrame->IsFinished()) {
                DropKeyFrame(i);
                continue;
            } else {
                keyFrame->Logic(dt, m_fTime);
                renderComplete = renderComplete && keyFrame->IsRenderComplete();
            }
            ++i;
        }
    }
    if (m_KeyFrames.empty()) {
        if (m_bStopped || !LoopFlag) {
            if (!m_bFinished)
                Trace("finished");
            m_bFinished = true;
        } else {
            if (m_fLoopCountdown == -1.0f)
                m_fLoopCountdown = DelateTime;
            // With a delay of 1 and steps of 0.4 the countdown goes 0.6, 0.2, 0, so the group
            // loops on the third step. The clamp to 0 is needed because the test below is for
            // exact equality; a delay of 0 loops in the same step.
            if (m_fLoopCountdown > 0.0f) {
                m_fLoopCountdown -= dt;
                if (m_fLoopCountdown < 0.0f)
                    m_fLoopCountdown = 0.0f;
            }
            if (m_fLoopCountdown == 0.0f) {
                Trace("loops");
                // Selection comes before Start, which passes itself only to the key frames already
                // in the list.
                SelectKeyFrames();
                Start(m_pEffect);
            }
        }
    }
    if (renderComplete)
        m_bRenderComplete = true;
}

void CEffectKeyFrameGroup::Render() {
    // Only the front key frame of an Order group is running; the others wait their turn.
    if (Type == "Order") {
        if (!m_KeyFrames.empty())
            m_KeyFrames.front()->Render();
        return;
    }
    for (CEffectKeyFrame* keyFrame : m_KeyFrames)
        keyFrame->Render();
}

void CEffectKeyFrameGroup::Stop(bool immediately) {
    // Besides stopping the current key frames, this ends looping and lets Logic drop the finished
    // key frames of an endless group.
    m_bStopped = true;
    Trace(immediately ? "stop (immediately)" : "stop");
    for (CEffectKeyFrame* keyFrame : m_KeyFrames)
        keyFrame->Stop(immediately);
}

void CEffectKeyFrameGroup::Clear() {
    for (CEffectKeyFrame* keyFrame : m_KeyFrames) {
        // End withdraws the frame listeners from the owner's animation, which the destructor does
        // not do.
        keyFrame->End();
        delete keyFrame;
    }
    m_KeyFrames.clear();
}

// The result is the longest single time, not a sum, even for an Order group whose key frames run
// one after another; -1 when none has a trajectory.
float CEffectKeyFrameGroup::GetMaxTraceTime(const float* from, const float* to) {
    return LongestTraceTime(m_KeyFrames,
                            [&](CEffectKeyFrame* keyFrame) { return keyFrame->GetMaxTraceTime(from, to); });
}
