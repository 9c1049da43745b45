#include "platform/FrameTimes.h"

#include <time.h>

#include <cstdio>

namespace platform {

FrameTimes::FrameTimes() : m_start(Clock::now()), m_frameStart(m_start) {}

double FrameTimes::ProcessCpuSeconds() {
    timespec now = {};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now) != 0)
        return 0.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void FrameTimes::BeginFrame() {
    m_frameStart = Clock::now();
    m_frameCpuStart = ProcessCpuSeconds();
}

void FrameTimes::EndFrame() {
    const Clock::time_point end = Clock::now();
    AddFrame(std::chrono::duration<double>(end - m_frameStart).count(), ProcessCpuSeconds() - m_frameCpuStart,
             std::chrono::duration<double>(end - m_start).count());
}

void FrameTimes::AddFrame(double wallSeconds, double cpuSeconds, double sinceStart) {
    ++m_frames;
    m_wallTotal += wallSeconds;
    m_cpuTotal += cpuSeconds;
    if (m_frames == 1) {
        m_firstWall = wallSeconds;
        m_firstCpu = cpuSeconds;
        m_firstDoneAt = sinceStart;
    } else if (wallSeconds > m_worstAfterFirst) {
        m_worstAfterFirst = wallSeconds;
    }
    if (wallSeconds > m_worst) {
        m_worst = wallSeconds;
        m_worstFrame = m_frames;
    }
}

std::string FrameTimes::Summary() const {
    if (m_frames == 0)
        return "0 frames";
    char line[320];
    int length = std::snprintf(line, sizeof line, "%d frames: wall mean %.1f ms, worst %.1f ms (frame %d)", m_frames,
                               m_wallTotal / m_frames * 1e3, m_worst * 1e3, m_worstFrame);
    if (m_frames > 1 && length > 0 && static_cast<size_t>(length) < sizeof line) {
        const int rest = m_frames - 1;
        length += std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                                "; after the first frame mean %.1f ms, worst %.1f ms, process CPU %.1f ms a frame",
                                (m_wallTotal - m_firstWall) / rest * 1e3, m_worstAfterFirst * 1e3,
                                (m_cpuTotal - m_firstCpu) / rest * 1e3);
    }
    if (length > 0 && static_cast<size_t>(length) < sizeof line)
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                      "; process CPU %.1f ms a frame overall; first frame done %.2f s after start",
                      m_cpuTotal / m_frames * 1e3, m_firstDoneAt);
    return line;
}

}  // namespace platform
