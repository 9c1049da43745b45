#pragma once
// Frame times of a run, for the line the client prints when it ends: how many frames, the mean
// and worst wall time of a frame, the process's CPU time per frame (every thread, the GL
// driver's included) and when the first frame was done, from the client's start (the libraries'
// initialisation included), split at the shell's start and the window and GL's readiness. Runs
// compare by this line.
#include <chrono>
#include <string>

namespace platform {

class FrameTimes {
public:
    FrameTimes();
    // Around each frame.
    void BeginFrame();
    void EndFrame();

    int Frames() const { return m_frames; }
    // "90 frames: wall mean 30.1 ms, worst 95.0 ms (frame 1); after the first frame mean 29.5 ms,
    // worst 40.2 ms, process CPU 58.3 ms a frame; process CPU 60.1 ms a frame overall; first frame
    // done 0.85 s after the client started (0.24 s before the shell, 0.40 s window and GL, 0.21 s to
    // the first frame)"; "... first frame done 0.61 s after the shell started" where the client's
    // start or the window's readiness is not known.
    std::string Summary() const;

    // When the window and its GL context are ready (the shell's launch is over).
    void Launched();

    // Seconds the client's process image has run: from its first own code, which runs before any
    // library initialises (only the exec and the dynamic loader's mapping come before it). A
    // process that was a shell before it became the client counts from the client. Where that
    // moment was not noted (the code linked into a shared object), the process id's age.
    static double ProcessAgeSeconds();
    // Seconds since the process id was made, from the kernel's record (whose clock ticks are
    // 10 ms on most systems), whatever ran under it before; negative when it cannot be read.
    static double ProcessIdAgeSeconds();

    // The process's CPU time so far in seconds, all threads.
    static double ProcessCpuSeconds();

    // For tests: a frame of the given wall and CPU seconds, ending `sinceStart` after the start.
    void AddFrame(double wallSeconds, double cpuSeconds, double sinceStart);
    // For tests: the process's age at the start and the launch's end after the start, in seconds.
    void SetStartUp(double processAgeAtStart, double launchedAt);

private:
    using Clock = std::chrono::steady_clock;
    Clock::time_point m_start;
    Clock::time_point m_frameStart;
    double m_frameCpuStart = 0.0;
    int m_frames = 0;
    double m_wallTotal = 0.0;
    double m_cpuTotal = 0.0;
    double m_worst = 0.0;
    int m_worstFrame = 0;
    double m_firstWall = 0.0;
    double m_firstCpu = 0.0;
    double m_worstAfterFirst = 0.0;
    double m_firstDoneAt = 0.0;
    double m_processAgeAtStart = -1.0;
    double m_launchedAt = -1.0;
};

}  // namespace platform
