// The frame-time line printed at the end of a run.
#include "platform/FrameTimes.h"

#include <gtest/gtest.h>

namespace {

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
              "after start");

    platform::FrameTimes one;
    one.AddFrame(0.010, 0.020, 0.100);
    EXPECT_EQ(one.Summary(),
              "1 frames: wall mean 10.0 ms, worst 10.0 ms (frame 1); process CPU 20.0 ms a frame overall; first "
              "frame done 0.10 s after start");

    // With the process's age at the start and the launch's end, the first frame is also told from
    // the process's start, split at the shell's start and the window's readiness.
    platform::FrameTimes started;
    started.SetStartUp(0.25, 0.40);
    started.AddFrame(0.300, 0.500, 0.700);
    EXPECT_EQ(started.Summary(),
              "1 frames: wall mean 300.0 ms, worst 300.0 ms (frame 1); process CPU 500.0 ms a frame overall; first "
              "frame done 0.70 s after start (0.95 s after the process started: 0.25 s before the shell, 0.40 s "
              "window and GL, 0.30 s to the first frame)");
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
