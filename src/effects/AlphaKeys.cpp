/*
 * Turns elapsed time into an alpha value, either for one linear ramp or for a track that chains a
 * start key, middle keys and an end key. The track's Update feeds the time step to the key of the
 * current state, copies out its alpha and moves on when that key reports it is finished. Between
 * keys it waits in the pause state, which restarts the next middle key. No path in Update leads to
 * the end key: the code that stops the track has to set STATE_END.
 */
#include "effects/AlphaKeys.h"

#include "effects/EffectXml.h"

int TAlphaKey::LoadXml(const TiXmlElement* element) {
    effects::ReadFloat(element, "CapTime", CapTime);
    effects::ReadFloat(element, "DurationTime", DurationTime);
    effects::ReadFloat(element, "StartAlpha", StartAlpha);
    effects::ReadFloat(element, "EndAlpha", EndAlpha);
    // The rate is derived from the fields above and has to be recomputed when they change: 0 to 1
    // over 0.5 gives a rate of 2.
    ComputeRate();
    return 1;
}

void TAlphaKey::Set(float capTime, float duration, float startAlpha, float endAlpha) {
    CapTime = capTime;
    DurationTime = duration;
    StartAlpha = startAlpha;
    EndAlpha = endAlpha;
    ComputeRate();
}

void TAlphaKey::ComputeRate() {
    // A key without a positive duration holds its start value: no rate, no division by zero.
    fRate = DurationTime > 0.0f ? (EndAlpha - StartAlpha) / DurationTime : 0.0f;
}

void TAlphaKey::Restart() {
    bRestart = true;
    bFinished = false;
    fTime = 0.0f;
}

void TAlphaKey::Update(float dt) {
    fTime += dt;
    // The first update after a restart loads StartAlpha and still takes its own step: 0 to 1 over
    // 2 with a dt of 0.5 gives 0.25 after one call.
    if (bRestart) {
        bRestart = false;
        fAlpha = StartAlpha;
    }
    if (DurationTime <= 0.0f)
        return;
    // The end is judged by the summed time, not by the alpha, so rounding in the steps can't keep
    // the key from landing exactly on EndAlpha.
    if (DurationTime <= fTime) {
        fAlpha = EndAlpha;
        bFinished = true;
        return;
    }
    fAlpha += fRate * dt;
    if (fAlpha > 1.0f)
        fAlpha = 1.0f;
    else if (fAlpha < 0.0f)
        fAlpha = 0.0f;
}

CAlphaTrack::CAlphaTrack(const CAlphaTrack& other)
    : m_StartKey(other.m_StartKey), m_EndKey(other.m_EndKey), m_MiddleKeys(other.m_MiddleKeys),
      m_bLoopAlpha(other.m_bLoopAlpha) {
    ChooseFirstState(false);
}

int CAlphaTrack::LoadXml(const TiXmlElement* element) {
    effects::ReadBool(element, "IsLoopAlpha", m_bLoopAlpha);
    if (const TiXmlElement* start = effects::FirstChild(element, "StartAlpha"))
        m_StartKey.LoadXml(start);
    if (const TiXmlElement* end = effects::FirstChild(element, "EndAlpha"))
        m_EndKey.LoadXml(end);
    // The middle keys are the first "MidAlpha" and every element after it, whatever its name.
    for (const TiXmlElement* middle = effects::FirstChild(element, "MidAlpha"); middle;
         middle = middle->NextSiblingElement()) {
        TAlphaKey key;
        key.LoadXml(middle);
        m_MiddleKeys.push_back(key);
    }
    // Loading doesn't choose the first state. Restart does, and so does copying the track.
    return 1;
}

void CAlphaTrack::ChooseFirstState(bool restartMiddle) {
    m_fTime = 0.0f;
    m_fMark = 0.0f;
    m_fAlpha = 1.0f;
    m_bFinished = false;
    if (m_StartKey.DurationTime > 0.0f) {
        m_iState = STATE_START;
        m_StartKey.Restart();
    } else if (m_MiddleKeys.empty()) {
        m_iState = STATE_IDLE;
    } else {
        // Without a start key the first middle key runs at once; its CapTime isn't waited for.
        m_iIndex = 0;
        m_iState = STATE_MIDDLE;
        if (restartMiddle)
            for (TAlphaKey& key : m_MiddleKeys)
                key.Restart();
    }
}

void CAlphaTrack::Restart() {
    ChooseFirstState(true);
}

bool CAlphaTrack::IsActive() const {
    if (m_StartKey.DurationTime > 0.0f || !m_MiddleKeys.empty())
        return true;
    return m_EndKey.DurationTime > 0.0f;
}

void CAlphaTrack::Update(float dt) {
    m_fTime += dt;
    const int count = static_cast<int>(m_MiddleKeys.size());
    switch (m_iState) {
    case STATE_START:
        m_StartKey.Update(dt);
        m_fAlpha = m_StartKey.fAlpha;
        if (m_StartKey.bFinished) {
            m_fMark = m_fTime;
            // This holds even with no middle keys: the pause state then finds index 0 out of range
            // and goes idle.
            m_iIndex = 0;
            m_iState = STATE_PAUSE;
        }
        break;
    case STATE_MIDDLE:
        if (m_iIndex < 0 || m_iIndex >= count) {
            m_iState = STATE_IDLE;
            break;
        }
        m_MiddleKeys[m_iIndex].Update(dt);
        m_fAlpha = m_MiddleKeys[m_iIndex].fAlpha;
        if (m_MiddleKeys[m_iIndex].bFinished) {
            m_fMark = m_fTime;
            m_iState = STATE_PAUSE;
            // The index moves on before the pause, so the pause waits for the coming key's
            // CapTime. When looping, that includes the first key's.
            if (++m_iIndex >= count) {
                if (m_bLoopAlpha)
                    m_iIndex = 0;
                else
                    m_iState = STATE_IDLE;
            }
        }
        break;
    case STATE_END:
        m_EndKey.Update(dt);
        m_fAlpha = m_EndKey.fAlpha;
        if (m_EndKey.bFinished)
            m_bFinished = true;
        break;
    case STATE_PAUSE:
        if (m_iIndex >= 0 && m_iIndex < count) {
            // If the previous key ended at 2.0 and CapTime is 0.5, the key restarts at the first
            // update that reaches 2.5 and begins its ramp one update later. Until then the alpha
            // stays where the previous key left it.
            if (m_MiddleKeys[m_iIndex].CapTime <= m_fTime - m_fMark) {
                m_MiddleKeys[m_iIndex].Restart();
                m_iState = STATE_MIDDLE;
            }
        } else {
            m_iState = STATE_IDLE;
        }
        break;
    default:
        break;
    }
}
