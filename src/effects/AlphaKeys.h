#pragma once
// Alpha keys: linear ramps of an alpha value over a duration. An effect element fades itself with a
// list of keys; an effect fades its owner with an alpha track: a fade-in key, middle keys with pauses
// between them (optionally looping) and a fade-out key that runs once the effect is stopped.
#include <vector>

class TiXmlElement;

struct TAlphaKey {
    float CapTime = 0.0f;        // pause before a middle key, from the end of the previous key
    float DurationTime = -1.0f;  // <= 0: the key holds StartAlpha and never ends
    float StartAlpha = 1.0f;
    float EndAlpha = 1.0f;
    float fRate = 0.0f;
    float fAlpha = 0.0f;
    bool bRestart = true;
    bool bFinished = false;
    float fTime = 0.0f;

    // Reads "CapTime", "DurationTime", "StartAlpha", "EndAlpha" (missing ones keep their value).
    int LoadXml(const TiXmlElement* element);
    void Set(float capTime, float duration, float startAlpha, float endAlpha);
    void Restart();
    void Update(float dt);

private:
    void ComputeRate();
};

class CAlphaTrack {
public:
    enum State { STATE_IDLE = -1, STATE_START = 0, STATE_MIDDLE = 1, STATE_END = 2, STATE_PAUSE = 3 };

    CAlphaTrack() = default;
    // A fresh run of the source's keys.
    CAlphaTrack(const CAlphaTrack& other);
    CAlphaTrack& operator=(const CAlphaTrack&) = delete;

    // Reads an "OwnerAlpha" element; always 1.
    int LoadXml(const TiXmlElement* element);
    void Restart();
    // Whether the track has any key that changes the alpha.
    bool IsActive() const;
    void Update(float dt);

    float GetAlpha() const { return m_fAlpha; }
    bool IsFinished() const { return m_bFinished; }
    int GetState() const { return m_iState; }
    // The effect starts the fade-out key when it is stopped.
    void SetState(int state) { m_iState = state; }
    const TAlphaKey& GetStartKey() const { return m_StartKey; }
    const TAlphaKey& GetEndKey() const { return m_EndKey; }
    const std::vector<TAlphaKey>& GetMiddleKeys() const { return m_MiddleKeys; }
    bool IsLoopAlpha() const { return m_bLoopAlpha; }
    // Replaces the middle keys (tracks built in code rather than read); Restart before use.
    void SetMiddleKeys(const std::vector<TAlphaKey>& keys, bool loop) {
        m_MiddleKeys = keys;
        m_bLoopAlpha = loop;
    }

private:
    void ChooseFirstState(bool restartMiddle);

    TAlphaKey m_StartKey;
    TAlphaKey m_EndKey;
    std::vector<TAlphaKey> m_MiddleKeys;
    bool m_bLoopAlpha = false;
    float m_fTime = 0.0f;
    float m_fMark = 0.0f;
    float m_fAlpha = 1.0f;
    int m_iIndex = -1;
    int m_iState = STATE_START;
    bool m_bFinished = false;
};
