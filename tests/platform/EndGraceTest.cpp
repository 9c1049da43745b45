// The end grace ends a process whose main thread never takes the end request up, from its own
// thread: its duties in order, then the exit status of the orderly end. A request the frame loop
// takes up in time is left to it. Each case runs in a child of its own (the signals and the grace
// are the whole process's).
#include "platform/EndGrace.h"
#include "platform/EndSignals.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// Runs `child` in a child process, its standard output a pipe; the exit status and the output.
int RunInChild(void (*child)(), std::string* output) {
    std::fflush(nullptr);
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t pid = fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        alarm(30);  // a grace that never ends the child fails the test, not holds it
        child();
        _exit(99);
    }
    close(fds[1]);
    char buffer[1024];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        output->append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return status;
}

void EnableWithDuties() {
    platform::CatchEndSignals();
    platform::EnableEndGrace(std::chrono::milliseconds(200), {{"first", [] { std::printf("first duty\n"); }},
                                                              {"second", [] { std::printf("second duty\n"); }}});
    platform::StartEndGrace();
}

std::string g_openFile;  // a file the child leaves open with words in its buffer

// The main thread is stuck for good after the signal, with words in stdout's buffer and in an
// open file's.
void StuckMainThread() {
    EnableWithDuties();
    std::printf("buffered words\n");  // a pipe: nothing written yet
    FILE* file = std::fopen(g_openFile.c_str(), "w");
    if (!file)
        _exit(4);
    std::fputs("words of a file never closed", file);
    raise(SIGTERM);
    for (;;)
        pause();
}

// The main thread takes the end up at once, as the frame loop does, and ends with its own status.
void FrameLoopTakesItUp() {
    EnableWithDuties();
    raise(SIGTERM);
    if (!platform::TakeUpEnd())
        _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the grace
    std::printf("the orderly end\n");
    std::fflush(stdout);
    _exit(7);
}

// The frame loop ends on its own (its last frame): the grace runs from then as after a request the loop
// took up, and nothing waits for the loop as for a request (a script is not stopped for it).
void FrameLoopEndsOnItsOwn() {
    EnableWithDuties();
    if (!platform::EndWithoutRequest() || platform::EndPastGrace() || platform::EndRequestWaiting())
        _exit(3);
    std::this_thread::sleep_for(std::chrono::milliseconds(600));  // past the grace
    std::printf("past the grace: %s\n", platform::EndPastGrace() ? "yes" : "no");
    std::fflush(stdout);
    _exit(7);
}

TEST(EndGrace, AMainThreadThatNeverTakesTheEndUpIsLeftBehind) {
    testsupport::TempDir dir;
    g_openFile = dir.path() + "/open.txt";
    std::string output;
    const int status = RunInChild(StuckMainThread, &output);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM) << output;
    EXPECT_EQ(output,
              "buffered words\n"
              "SIGTERM asks the client to end, and the frame has not let it go 0.2 s later (a native call runs on): "
              "the client ends without it\n"
              "first duty\nsecond duty\n");
    EXPECT_EQ(dir.read("open.txt"), "words of a file never closed");
}

TEST(EndGrace, AnEndTheFrameLoopTakesUpIsLeftToIt) {
    std::string output;
    const int status = RunInChild(FrameLoopTakesItUp, &output);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 7) << output;
    EXPECT_EQ(output, "the orderly end\n");
}

TEST(EndGrace, TheFrameLoopsOwnEndKeepsTheGraceAndIsLeftToIt) {
    std::string output;
    const int status = RunInChild(FrameLoopEndsOnItsOwn, &output);
    ASSERT_TRUE(WIFEXITED(status)) << output;
    EXPECT_EQ(WEXITSTATUS(status), 7) << output;
    EXPECT_EQ(output, "past the grace: yes\n");
}

}  // namespace
