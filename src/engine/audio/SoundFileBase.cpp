/*
 * Holds what both readers share: duration, the busy spin lock, the end of a streaming open and the
 * per-thread failure reason.
 */
#include "engine/audio/SoundFileBase.h"

#include <cstdarg>
#include <cstdio>
#include <thread>

CSoundFileBase::CSoundFileBase() = default;

CSoundFileBase::~CSoundFileBase() = default;

float CSoundFileBase::GetDuration() {
    const int bytesPerSecond = GetBytesPerSecond();
    if (bytesPerSecond == 0)
        return 0.0f;
    return static_cast<float>(GetSize()) / static_cast<float>(bytesPerSecond);
}

void CSoundFileBase::BeginBusy() {
    int32_t expected = 0;
    while (!m_iBusy.compare_exchange_weak(expected, 1, std::memory_order_acquire)) {
        // A failed exchange stores the value it saw here; left at 1, the next try would take a
        // flag still held.
        expected = 0;
        std::this_thread::yield();
    }
}

void CSoundFileBase::EndBusy() {
    m_iBusy.store(0, std::memory_order_release);
}

int CSoundFileBase::StartStream() {
    // No valid position equals -1, so CWave's SetPosition really seeks to the data.
    m_iPosition = -1;
    if (SetPosition(0) != 0) {
        Close();
        return SOUNDFILE_BAD_FILE;
    }
    return SOUNDFILE_OK;
}

namespace {
thread_local char t_openReason[160];
}  // namespace

const char* SoundFileOpenReason() {
    return t_openReason;
}

void SetSoundFileOpenReason(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(t_openReason, sizeof t_openReason, format, arguments);
    va_end(arguments);
}
