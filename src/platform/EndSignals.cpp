#include "platform/EndSignals.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>
#include <cstddef>

namespace platform {

namespace {

// Written by the handler, read by the frame loop: a lock-free atomic is safe in a handler.
std::atomic<int> g_endSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "the end signal is set from a signal handler");
// Set by an end signal and by a script's os.exit alike, after the signal or the status beside it.
std::atomic<bool> g_endRequested{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the end request is set from a signal handler");
// Who ends the client once it is asked to: the frame loop, or the end grace without it.
enum EndTaker { kNobody = 0, kFrameLoop = 1, kGrace = 2 };
std::atomic<int> g_endTaker{kNobody};
std::atomic<int> g_statusAsked{-1};
// Posted by every end request, the signal handler's among them (sem_post is safe there), for the
// end grace's thread; made once, before the handler is installed or anything waits on it.
sem_t g_endPosted;
std::atomic<bool> g_endPostedMade{false};

bool MakeEndPosted() {
    static const bool made = sem_init(&g_endPosted, 0, 0) == 0;
    if (made)
        g_endPostedMade.store(true);
    return made;
}

void PostEndRequest() {
    if (g_endPostedMade.load())
        sem_post(&g_endPosted);
}

// SIGHUP: the terminal the client runs in was closed.
constexpr int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr size_t kEndSignalCount = sizeof(kEndSignals) / sizeof(kEndSignals[0]);
// Which of kEndSignals the handler was installed for: set before it is, read in the handler.
std::atomic<bool> g_caught[kEndSignalCount];
static_assert(std::atomic<bool>::is_always_lock_free, "what is caught is read in a signal handler");

void NoteEndSignal(int signal) {
    const int savedErrno = errno;  // the interrupted code's, which the calls below may change
    int none = 0;
    g_endSignal.compare_exchange_strong(none, signal);
    g_endRequested.store(true);
    PostEndRequest();
    // Any of them after this one ends the client at once (sigaction is safe in a handler); one
    // that was never caught keeps what it had.
    struct sigaction fallback = {};
    fallback.sa_handler = SIG_DFL;
    sigemptyset(&fallback.sa_mask);
    for (size_t i = 0; i < kEndSignalCount; ++i)
        if (g_caught[i].load())
            sigaction(kEndSignals[i], &fallback, nullptr);
    errno = savedErrno;
}

// A SIGHUP ignored when the client started (nohup) stays ignored: who started it so wants it to
// outlive its terminal. SIGINT and SIGTERM are asked for on purpose, and always end the client.
bool KeepsItsIgnore(int signal) {
    if (signal != SIGHUP)
        return false;
    struct sigaction old = {};
    return sigaction(signal, nullptr, &old) == 0 && (old.sa_flags & SA_SIGINFO) == 0 && old.sa_handler == SIG_IGN;
}

}  // namespace

void CatchEndSignals() {
    MakeEndPosted();
    struct sigaction action = {};
    action.sa_handler = NoteEndSignal;
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < kEndSignalCount; ++i)
        g_caught[i].store(!KeepsItsIgnore(kEndSignals[i]));
    // The first signal is noted and the frame loop ends in order; the handler then gives way to
    // the default for all of them, so that a second one, any, ends a client whose end is stuck.
    // The others are held while the handler runs. Calls the signal lands in go on rather than fail with
    // EINTR on whichever thread it reached.
    for (size_t i = 0; i < kEndSignalCount; ++i)
        if (g_caught[i].load())
            sigaddset(&action.sa_mask, kEndSignals[i]);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < kEndSignalCount; ++i)
        if (g_caught[i].load())
            sigaction(kEndSignals[i], &action, nullptr);
}

int EndSignal() {
    return g_endSignal.load();
}

bool EndRequested() {
    return g_endRequested.load();
}

int EndRequestWaiting() {
    return g_endRequested.load(std::memory_order_relaxed) && g_endTaker.load(std::memory_order_relaxed) != kFrameLoop
               ? 1
               : 0;
}

bool TakeUpEnd() {
    int nobody = kNobody;
    return g_endTaker.compare_exchange_strong(nobody, kFrameLoop) || nobody == kFrameLoop;
}

bool EndWithoutRequest() {
    // A request the loop has not seen (a signal during its last frame) is taken up now.
    if (g_endRequested.load() && !TakeUpEnd())
        return false;
    // The grace's thread starts its clock. With no request it has nothing to end the client for
    // (EndCutWithoutFrame), and nothing else reads this as a request: no script is stopped for it
    // before the grace has passed.
    PostEndRequest();
    return true;
}

bool EndCutWithoutFrame() {
    if (!g_endRequested.load())
        return false;
    int nobody = kNobody;
    return g_endTaker.compare_exchange_strong(nobody, kGrace) || nobody == kGrace;
}

void WaitForEndRequest() {
    if (!MakeEndPosted())
        return;
    while (sem_wait(&g_endPosted) != 0 && errno == EINTR) {
    }
    sem_post(&g_endPosted);  // it stays said for whoever waits next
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
    g_endRequested.store(true);
    PostEndRequest();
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
