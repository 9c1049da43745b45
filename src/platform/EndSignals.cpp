#include "platform/EndSignals.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {

// Written by the handler, read by the frame loop: a lock-free atomic is safe in a handler.
std::atomic<int> g_endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the end signal is set from a signal handler");
std::atomic<bool> g_endTakenUp{false};

constexpr int kEndSignals[] = {SIGINT, SIGTERM};

void NoteEndSignal(int signal) {
    int none = 0;
    g_endSignal.compare_exchange_strong(none, signal);
    // Either signal after this one ends the client at once (sigaction is safe in a handler).
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (int each : kEndSignals)
        sigaction(each, &fallback, nullptr);
}

}  // namespace

void CatchEndSignals() {
    struct sigaction action = {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    // The first signal is noted and the frame loop ends in order; the handler then gives way to
    // the default for both, so that a second one, either, ends a client whose end is stuck. The
    // other is held while the handler runs. Calls the signal lands in go on rather than fail with
    // EINTR on whichever thread it reached.
    for (int signal : kEndSignals)
        sigaddset(&action.sa_mask, signal);
    action.sa_flags = SA_RESTART;
    for (int signal : kEndSignals)
        sigaction(signal, &action, nullptr);
}

int EndSignal() {
    return g_endSignal.load();
}

int EndSignalWaiting() {
    return g_endTakenUp.load(std::memory_order_relaxed) ? 0 : g_endSignal.load(std::memory_order_relaxed);
}

void EndTakenUp() {
    g_endTakenUp.store(true);
}

const char* EndSignalName(int signal) {
    switch (signal) {
    case SIGINT:
        return "SIGINT";
    case SIGTERM:
        return "SIGTERM";
    default:
        return "a signal";
    }
}

int ExitStatusAfterSignal(int status) {
    const int signal = EndSignal();
    return signal > 0 ? 128 + signal : status;
}

}  // namespace platform
