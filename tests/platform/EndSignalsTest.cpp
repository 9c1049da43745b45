// The end signals are caught for the whole process, so each case runs in a child of its own.
#include "platform/EndSignals.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

bool IgnoresHangUp() {
    struct sigaction now = {};
    return sigaction(SIGHUP, nullptr, &now) == 0 && (now.sa_flags & SA_SIGINFO) == 0 && now.sa_handler == SIG_IGN;
}

// Started with SIGHUP ignored (nohup), the client outlives its terminal: the hang-up is no end
// request, and still ignored after another signal asked the client to end. An exit status
// other than 0 tells which step failed.
int HangUpIgnoredInChild() {
    signal(SIGHUP, SIG_IGN);
    platform::CatchEndSignals();
    if (!IgnoresHangUp())
        return 2;
    raise(SIGHUP);
    if (platform::EndSignal() != 0)
        return 3;
    raise(SIGTERM);
    if (platform::EndSignal() != SIGTERM)
        return 4;
    if (!IgnoresHangUp())
        return 5;
    raise(SIGHUP);
    return 0;
}

TEST(EndSignals, AHangUpIgnoredAtTheStartStaysIgnored) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(HangUpIgnoredInChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: caught; 3: taken as an end request; 4: SIGTERM not noted; 5: no longer "
                                         "ignored after SIGTERM";
}

}  // namespace
