#pragma once
// Key frames and key-frame groups. A key frame is a list of elements that start together, are
// stopped together and end once all of them have stopped; it becomes active at its start time on
// the group clock, or at a frame of an action of the owner's current animation. A group schedules
// its key frames one after the other ("Order"), all together ("And"), or one chosen at random by
// weight ("And" with IsRandom), once or in a loop with a pause. Prototypes are read from the
// definition file; instances are copies, and the random choices are made when they are copied.
// Main thread only.
#include "game/IObject.h"

#include <string>
#include <vector>

class CEffect;
class CEffectElement;
class CEffectKeyFrameGroup;
class TiXmlElement;

class CEffectKeyFrame {
public:
    // One registration of the key frame at a frame of its action: the listener record belongs to
    // the key frame and is passed to the animation set, which calls it back.
    struct TFrameListener : IActionFrameListener {
        CEffectKeyFrame* pOwner = nullptr;
        bool OnActionFrame(int actionId, int frame) override;
    };
    struct TFrameSlot {
        int iFrame = -1;
        int iKind = 3;
        TFrameListener* pRecord = nullptr;
    };

    CEffectKeyFrame() = default;
    // The file values and a fresh element choice; run-time state starts afresh.
    CEffectKeyFrame(const CEffectKeyFrame& other);
    CEffectKeyFrame& operator=(const CEffectKeyFrame&) = delete;
    ~CEffectKeyFrame();

    // False when "StartTime" or "DurationTime" is missing (error names the element).
    bool LoadXml(const TiXmlElement* element, std::string* error);
    int Start(CEffectKeyFrameGroup* group);
    void Logic(float dt, float groupTime);
    void Render();
    void Stop(bool immediately);
    // Finishes, ends and deletes every element and withdraws this key frame's own listener
    // registrations. Safe to call again: a second call finds nothing of its own to remove.
    void End();
    void SetStartTime(float t);
    bool OnActionFrame(int actionId, int frame);
    float GetMaxTraceTime(const float* from, const float* to);

    bool IsFinished() const { return m_bFinished; }
    bool IsRenderComplete() const { return m_bRenderComplete; }
    bool IsActive() const { return m_bActive; }
    CEffectKeyFrameGroup* GetGroup() const { return m_pGroup; }
    const std::vector<CEffectElement*>& GetElements() const { return m_Elements; }
    int GetIndex() const { return m_iIndex; }

    float StartTime = 0.0f;
    float DurationTime = -1.0f;
    bool IsRandom = false;
    float Probability = 1.0f;
    std::wstring Description;
    bool IsBlockByBody = true;
    TFrameSlot StartListener;
    TFrameSlot EndListener;
    int KeyFrameAnimID = -1;

private:
    IObjectAnimate* OwnerAnimate() const;
    void AddFrameListener(TFrameSlot& slot);
    void RemoveFrameListener(TFrameSlot& slot);
    void BeginElements();
    void Trace(const std::string& event);

    std::vector<CEffectElement*> m_Elements;
    CEffectKeyFrameGroup* m_pGroup = nullptr;
    float m_fTime = 0.0f;
    bool m_bBegun = false;
    bool m_bFinished = false;
    bool m_bRenderComplete = false;
    bool m_bStopIssued = false;
    bool m_bActive = false;
    int m_iStopMode = -1;
    int m_iIndex = 0;  // position in the prototype group, for traces
    friend class CEffectKeyFrameGroup;
};

class CEffectKeyFrameGroup {
public:
    CEffectKeyFrameGroup() = default;
    // Copies the settings of a prototype group and selects its key frames.
    CEffectKeyFrameGroup(const CEffectKeyFrameGroup& prototype);
    CEffectKeyFrameGroup& operator=(const CEffectKeyFrameGroup&) = delete;
    ~CEffectKeyFrameGroup();

    bool LoadXml(const TiXmlElement* element, std::string* error);
    void SelectKeyFrames();
    void Start(CEffect* effect);
    void Logic(float dt, float effectElapsed);
    void Render();
    void Stop(bool immediately);
    void Clear();
    float GetMaxTraceTime(const float* from, const float* to);

    bool IsFinished() const { return m_bFinished; }
    bool IsRenderComplete() const { return m_bRenderComplete; }
    bool IsStopped() const { return m_bStopped; }
    CEffect* GetEffect() const { return m_pEffect; }
    const std::vector<CEffectKeyFrame*>& GetKeyFrames() const { return m_KeyFrames; }
    void SetIndex(int index) { m_iIndex = index; }
    int GetIndex() const { return m_iIndex; }

    std::string Type = "And";
    bool IsRandom = false;
    float EmptyProbability = 0.0f;
    float DelateTime = 0.0f;
    bool LoopFlag = false;
    bool IsEndless = false;

private:
    // Ends (twice: a second end must be harmless), deletes and removes key frame i.
    void DropKeyFrame(size_t i);
    void Trace(const std::string& event);

    std::vector<CEffectKeyFrame*> m_KeyFrames;
    float m_fTime = 0.0f;
    bool m_bFinished = false;
    bool m_bRenderComplete = false;
    bool m_bStopped = false;
    float m_fLoopCountdown = -1.0f;
    const CEffectKeyFrameGroup* m_pPrototype = nullptr;
    CEffect* m_pEffect = nullptr;
    int m_iIndex = 0;
};
