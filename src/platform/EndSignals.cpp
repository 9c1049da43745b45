#include "platform/EndSignals.h"

#include <signal.h>

#include <atomic>

namespace platform {

namespace {

// Written by the handler, read by the frame loop: a lock-free atomic is safe in a handler.
std::atomic<int> g_endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the end signal is set from a signal handler");
std::atomic<bool> g_endTakenUp{false};
std::atomic<int> g_statusAsked{-1};

// SIGHUP: the terminal the client runs in was closed.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};

void NoteEndSignal(int signal) {
    int none = 0;
    g_endSignal.compare_exchange_strong(none, signal);
    // Any of them after this one ends the client at once (sigaction is safe in a handler).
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
    // the default for all of them, so that a second one, any, ends a client whose end is stuck.
    // The others are held while the handler runs. Calls the signal lands in go on rather than fail with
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
    case SIGHUP:
        return "SIGHUP";
    default:
        return "a signal";
    }
}

void AskToEnd(int status) {
    int none = -1;
    g_statusAsked.compare_exchange_strong(none, status & 0xFF);
}

int EndStatusAsked() {
    return g_statusAsked.load();
}

int ExitStatusAfterSignal(int status) {
    const int signal = EndSignal();
    if (signal > 0)
        return 128 + signal;
    const int asked = EndStatusAsked();
    return asked >= 0 ? asked : status;
}

}  // namespace platform
