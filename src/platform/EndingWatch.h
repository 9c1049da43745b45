#pragma once
// A bound on how long the client may take to end, and one on how long it may take to start.
// Ending joins the game's threads, closes the audio device and GL, and runs the libraries'
// exit-time handlers, some of which join threads of their own; one of them waiting for something
// that never comes would leave a process that no longer draws or reads input and never ends.
// Starting connects to the display and the desktop's buses, which may never answer: a window that
// never shows and a process that never ends. A watch counts from the first step it is told of;
// past its bound it writes which step the client is in and what each of the process's threads is
// waiting in, and ends the process, so a hang is both bounded and explained.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace platform {

class EndingWatch {
public:
    // `expire` receives the report when the bound passes; it may end the process. The report says
    // "The client has not <goal> <bound> s after <since>: it is still in <stage>."
    EndingWatch(std::chrono::milliseconds bound, std::function<void(const std::string& report)> expire,
                const char* goal = "ended", const char* since = "it began to");
    ~EndingWatch();
    EndingWatch(const EndingWatch&) = delete;
    EndingWatch& operator=(const EndingWatch&) = delete;

    // The end has reached `stage` (a string that lives as long as the process). The first call
    // starts the count.
    void Stage(const char* stage);
    // As Stage, without starting the watch's thread: for steps that must run while the process has
    // no thread but the calling one (they change the environment). The thread starts at the next
    // Stage and counts from the first step either way.
    void StageBeforeThreads(const char* stage);
    // The end completed in the process's own code (a test's shell ends, the process goes on).
    void Finish();

    // The process's watch, enabled by the client's `main` only: the shell names its steps to it
    // either way. Past the bound it writes the report to the standard error and ends the
    // process with status 1.
    // Naming a step of the end also ends the start's watch: the end has a bound of its own.
    static void EnableForProcess(std::chrono::milliseconds bound);
    static void ProcessStage(const char* stage);

    // The process's watch on the start, enabled by the client's `main` only (it counts from
    // there): the shell names the steps of its start and says when the first frame was shown.
    // Past the bound it writes the report to the standard error and ends the process with
    // status 1.
    // Its thread starts at the first StartStage: until then the start's steps are named with
    // StartStageBeforeThreads, and a hang there is not cut (those steps are bounded themselves).
    static void EnableStartForProcess(std::chrono::milliseconds bound);
    static void StartStage(const char* stage);
    static void StartStageBeforeThreads(const char* stage);
    static void Started();

    // Each thread of this process: its name, its state and the kernel function it waits in.
    static std::string DescribeThreads();

private:
    void Watch();

    const std::chrono::milliseconds m_bound;
    const std::function<void(const std::string&)> m_expire;
    const char* const m_goal;
    const char* const m_since;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    const char* m_stage = nullptr;
    std::chrono::steady_clock::time_point m_began;
    bool m_finished = false;
    std::thread m_thread;
};

}  // namespace platform
