#include "platform/EndSignals.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {

// Written by the handler, read by the frame loop: a lock-free atomic is safe in a handler.
std::atomic<int> g_endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the end signal is set from a signal handler");

void NoteEndSignal(int signal) {
    int none = 0;
    g_endSignal.compare_exchange_strong(none, signal);
}

}  // namespace

void CatchEndSignals() {
    struct sigaction action = {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    // The first signal is noted and the frame loop ends in order; the handler then gives way to
    // the default, so that a second one ends a client whose end is stuck. Calls the signal lands
    // in go on rather than fail with EINTR on whichever thread it reached.
    action.sa_flags = SA_RESETHAND | SA_RESTART;
    for (int signal : {SIGINT, SIGTERM})
        sigaction(signal, &action, nullptr);
}

int EndSignal() {
    return g_endSignal.load();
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
