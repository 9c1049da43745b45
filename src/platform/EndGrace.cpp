#include "platform/EndGrace.h"

#include "platform/EndSignals.h"
#include "platform/EndingWatch.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace platform {

namespace {

struct Grace {
    std::chrono::milliseconds grace{0};
    std::vector<EndDuty> duties;
};

// Set once by EnableEndGrace, before the thread that reads it starts; never destroyed: the thread
// may still run while the process ends.
Grace* g_grace = nullptr;
std::atomic<bool> g_pastGrace{false};

// Flushes a standard stream unless another thread holds it (the stuck main thread may be inside a
// write to it): what it holds then is lost rather than the end held.
void FlushUnlessHeld(FILE* stream) {
    if (ftrylockfile(stream) != 0)
        return;
    fflush_unlocked(stream);
    funlockfile(stream);
}

// Writes a line to the standard output without stdio, whose locks the stuck thread may hold.
void SayUnbuffered(const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(STDOUT_FILENO, text.data() + done, text.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

std::string Seconds(std::chrono::milliseconds time) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(time.count()) / 1000.0);
    return text;
}

void Watch(const Grace& grace) {
    WaitForEndRequest();
    const auto deadline = std::chrono::steady_clock::now() + grace.grace;
    while (std::chrono::steady_clock::now() < deadline && EndRequestWaiting())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // A frame loop that took the end up ends in order on the main thread; it learns when the grace
    // has passed (EndPastGrace).
    if (!EndRequestWaiting())
        std::this_thread::sleep_until(deadline);
    g_pastGrace = true;
    if (!EndCutWithoutFrame())
        return;
    const int signal = EndSignal();
    const std::string asker = signal ? std::string(EndSignalName(signal)) + " asks" : std::string("A script asks");
    FlushUnlessHeld(stdout);
    SayUnbuffered(asker + " the client to end, and the frame has not let it go " + Seconds(grace.grace) +
                  " s later (a native call runs on): the client ends without it\n");
    for (const EndDuty& duty : grace.duties) {
        EndingWatch::ProcessStage(duty.what);
        if (duty.run)
            duty.run();
    }
    EndingWatch::ProcessStage("ending without the frame");
    // Every open stream (the scripts' files among them) gives what it holds to its file. A stream
    // the stuck thread holds (a read of the terminal holds the standard input) holds the flush
    // there: the end waits a quarter of a second for it, then goes on without it.
    FlushUnlessHeld(stdout);
    struct Flushed {
        std::mutex lock;
        std::condition_variable done;
        bool flushed = false;
    };
    auto flushed = std::make_shared<Flushed>();
    std::thread([flushed] {
        std::fflush(nullptr);
        std::lock_guard<std::mutex> guard(flushed->lock);
        flushed->flushed = true;
        flushed->done.notify_all();
    }).detach();
    {
        std::unique_lock<std::mutex> lock(flushed->lock);
        flushed->done.wait_for(lock, std::chrono::milliseconds(250), [&] { return flushed->flushed; });
    }
    // Nothing of the main thread's is run or freed: it is still inside its call.
    _exit(ExitStatusAfterSignal(1));
}

}  // namespace

void EnableEndGrace(std::chrono::milliseconds grace, std::vector<EndDuty> duties) {
    if (g_grace)
        return;
    g_grace = new Grace{grace, std::move(duties)};
}

bool EndPastGrace() {
    return g_pastGrace.load();
}

void StartEndGrace() {
    static std::once_flag once;
    if (!g_grace)
        return;
    std::call_once(once, [] { std::thread([] { Watch(*g_grace); }).detach(); });
}

}  // namespace platform
