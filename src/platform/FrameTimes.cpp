#include "platform/FrameTimes.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

// Seconds after boot on the clock the kernel's process records use; negative when unreadable.
double SecondsSinceBoot() {
    timespec now = {};
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0)
        return -1.0;
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// When the client's own image began to run. The kernel records only when the process id was
// made: a shell that builds for minutes and then replaces itself with the client would count
// its minutes too. The executable's pre-initialisers run first in the new image, right after
// the dynamic loader has mapped the libraries and before any of them initialises.
std::atomic<double> g_imageStartedAt{-1.0};

void NoteImageStart(int, char**, char**) {
    g_imageStartedAt.store(SecondsSinceBoot());
}

// Only an executable runs pre-initialisers; linked into a shared object the kernel's record serves.
__attribute__((section(".preinit_array"), used)) void (*const g_noteImageStart)(int, char**, char**) = NoteImageStart;

}  // namespace

FrameTimes::FrameTimes() : m_start(Clock::now()), m_frameStart(m_start), m_processAgeAtStart(ProcessAgeSeconds()) {}

double FrameTimes::ProcessAgeSeconds() {
    const double startedAt = g_imageStartedAt.load();
    const double now = SecondsSinceBoot();
    if (startedAt >= 0.0 && now >= startedAt)
        return now - startedAt;
    return ProcessIdAgeSeconds();
}

double FrameTimes::ProcessIdAgeSeconds() {
    // Field 22 of /proc/self/stat is the start in clock ticks after boot; the name in field 2 may
    // hold spaces and parentheses, so the fields are counted after its last ')'.
    FILE* file = std::fopen("/proc/self/stat", "r");
    if (!file)
        return -1.0;
    char text[1024];
    const size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    text[length] = '\0';
    const char* field = std::strrchr(text, ')');
    for (int i = 2; field && i < 22; ++i)
        field = std::strchr(field + 1, ' ');
    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const double now = SecondsSinceBoot();
    if (!field || ticksPerSecond <= 0 || now < 0.0)
        return -1.0;
    const double started = static_cast<double>(std::strtoull(field + 1, nullptr, 10)) / ticksPerSecond;
    const double age = now - started;
    return age >= 0.0 ? age : -1.0;
}

void FrameTimes::Launched() {
    m_launchedAt = std::chrono::duration<double>(Clock::now() - m_start).count();
}

void FrameTimes::SetStartUp(double processAgeAtStart, double launchedAt) {
    m_processAgeAtStart = processAgeAtStart;
    m_launchedAt = launchedAt;
}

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
    char line[512];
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
        std::snprintf(line + length, sizeof line - static_cast<size_t>(length), "; process CPU %.1f ms a frame overall",
                      m_cpuTotal / m_frames * 1e3);
    length = static_cast<int>(std::strlen(line));
    // One figure from one start: the client's own where its age at the shell's start is known, split at
    // the shell's start and the window's readiness; else the shell's.
    if (static_cast<size_t>(length) < sizeof line) {
        if (m_processAgeAtStart >= 0.0 && m_launchedAt >= 0.0 && m_launchedAt <= m_firstDoneAt)
            std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                          "; first frame done %.2f s after the client started (%.2f s before the shell, %.2f s "
                          "window and GL, %.2f s to the first frame)",
                          m_processAgeAtStart + m_firstDoneAt, m_processAgeAtStart, m_launchedAt,
                          m_firstDoneAt - m_launchedAt);
        else
            std::snprintf(line + length, sizeof line - static_cast<size_t>(length),
                          "; first frame done %.2f s after the shell started", m_firstDoneAt);
    }
    return line;
}

}  // namespace platform
