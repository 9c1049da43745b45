// The frame-time line printed at the end of a run.
#include "platform/FrameTimes.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>

extern char** environ;

namespace {

// The standard output of `argv` run to its end; empty when it cannot start or fails.
std::string OutputOf(const char* const* argv) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got = 0;
    while (spawned == 0 && (got = read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<size_t>(got));
    close(fds[0]);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "";
    return out;
}

TEST(FrameTimes, SummarySeparatesTheFirstFrameFromTheRest) {
    platform::FrameTimes times;
    EXPECT_EQ(times.Summary(), "0 frames");
    times.AddFrame(0.400, 0.900, 0.620);  // the first frame carries the loading
    times.AddFrame(0.030, 0.060, 0.650);
    times.AddFrame(0.050, 0.080, 0.700);
    times.AddFrame(0.040, 0.070, 0.740);
    EXPECT_EQ(times.Frames(), 4);
    EXPECT_EQ(times.Summary(),
              "4 frames: wall mean 130.0 ms, worst 400.0 ms (frame 1); after the first frame mean 40.0 ms, worst "
              "50.0 ms, process CPU 70.0 ms a frame; process CPU 277.5 ms a frame overall; first frame done 0.62 s "
              "after the shell started");

    platform::FrameTimes one;
    one.AddFrame(0.010, 0.020, 0.100);
    EXPECT_EQ(one.Summary(),
              "1 frames: wall mean 10.0 ms, worst 10.0 ms (frame 1); process CPU 20.0 ms a frame overall; first "
              "frame done 0.10 s after the shell started");

    // With the process's age at the start and the launch's end, the first frame is told from the
    // client's start alone, split at the shell's start and the window's readiness.
    platform::FrameTimes started;
    started.SetStartUp(0.25, 0.40);
    started.AddFrame(0.300, 0.500, 0.700);
    EXPECT_EQ(started.Summary(),
              "1 frames: wall mean 300.0 ms, worst 300.0 ms (frame 1); process CPU 500.0 ms a frame overall; first "
              "frame done 0.95 s after the client started (0.25 s before the shell, 0.40 s window and GL, 0.30 s to "
              "the first frame)");
}

TEST(FrameTimes, ProcessAgeCountsFromTheProcessStart) {
    // The kernel's start record is coarse (clock ticks): a field read from the wrong place gives a
    // negative age or one of days.
    const double age = platform::FrameTimes::ProcessAgeSeconds();
    ASSERT_GE(age, 0.0);
    EXPECT_LT(age, 3600.0);
    const double later = platform::FrameTimes::ProcessAgeSeconds();
    EXPECT_GE(later + 0.011, age);
}

// A shell that waits a second and then replaces itself with the client (as scripts/run does after
// a build): the client's age counts from its own start, not from the shell's.
TEST(FrameTimes, AProcessThatWasAShellFirstCountsFromTheClientsStart) {
    const char* argv[] = {"/bin/sh", "-c", "sleep 1 && exec \"$0\"", PROCESS_AGE_PROBE_PATH, nullptr};
    const std::string out = OutputOf(argv);
    double image = -1.0, pid = -1.0;
    ASSERT_EQ(std::sscanf(out.c_str(), "image %lf pid %lf", &image, &pid), 2) << out;
    EXPECT_GE(image, 0.0);
    // The second the shell slept lies between the process id's start and the client's (the
    // kernel's record is in 10 ms ticks).
    EXPECT_GE(pid - image, 0.98) << out;
}

TEST(FrameTimes, MeasuredFramesCountTheProcessCpu) {
    platform::FrameTimes times;
    times.BeginFrame();
    const double before = platform::FrameTimes::ProcessCpuSeconds();
    volatile double sink = 0.0;
    // Work until the process's CPU clock has moved, however coarse it is.
    while (platform::FrameTimes::ProcessCpuSeconds() <= before)
        sink = sink + 1.0;
    times.EndFrame();
    EXPECT_EQ(times.Frames(), 1);
    EXPECT_GT(before, 0.0);
    EXPECT_NE(times.Summary().find("1 frames"), std::string::npos);
}

}  // namespace
