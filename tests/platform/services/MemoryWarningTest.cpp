// Memory warnings from the desktop: low-memory-monitor on a private system bus (its dbusmock
// template), the kernel's memory pressure read from a file without it, one warning per episode,
// and the warning's way through the shell's frame to the game.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <string>

#include "platform/AppDelegate.h"
#include "platform/services/DesktopBus.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/MemoryPressure.h"
#include "support/FakeGameManager.h"
#include "support/FakeShellGui.h"
#include "support/TempDir.h"

namespace {

using testsupport::BusMock;
using testsupport::kBusWaitMs;
using testsupport::PrivateBus;

// Memory pressure goes in at one end and the game's warnings are counted at the other. Reports
// reach the service on its own thread, so a test waits until a source is chosen, causes a report,
// waits for the report count, and only then runs the queued events on its own thread, where the
// callback raises `warnings`. Time comes from `now`, which lets a test cross an episode's end
// without sleeping. The last test puts AppDelegate in the callback's place, with Tick doing the
// delivery.
class MemoryWarnings : public testing::Test {
protected:
    void SetUp() override {
        platform::SetMemoryPressureClock([this]() { return now.load(); });
    }
    void TearDown() override {
        // The services stop first, because their thread may still read the clock, whose lambda
        // points into this fixture.
        platform::StopDeviceServices();
        platform::SetMemoryPressureClock(nullptr);
        testsupport::QuietMemoryPressure();
    }
    void StartMonitor() {
        platform::DeviceServiceOptions options;
        options.services = platform::kMemoryWarningService;
        // A plain int is enough: the callback runs inside RunDeviceServiceEvents, on the test's
        // own thread.
        options.memoryWarning = [this]() { ++warnings; };
        platform::StartDeviceServices(options);
    }
    // Runs what the monitor handed to the main thread after its `count`th report.
    void AfterReports(int count) {
        // `count` is the total since the service started, not the number of new reports, so the
        // tests pass 1, 2, 3. A failed ASSERT leaves only this helper; the calling test goes on.
        ASSERT_TRUE(platform::WaitForMemoryPressureReports(count, kBusWaitMs));
        platform::RunDeviceServiceEvents();
    }

    // Milliseconds. Atomic because the test moves it on while the service's thread may be reading
    // it.
    std::atomic<int64_t> now{1000};
    int warnings = 0;
    testsupport::ServiceLines lines;
    PrivateBus system{PrivateBus::System};
};

TEST_F(MemoryWarnings, LowMemoryMonitorsWarningsRaiseOneWarningAnEpisode) {
    ASSERT_TRUE(system.ok()) << system.error();
    BusMock monitor(system, "low_memory_monitor");
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    StartMonitor();
    ASSERT_TRUE(platform::WaitForMemoryPressureSource("low-memory-monitor", kBusWaitMs));
    const char* path = "/org/freedesktop/LowMemoryMonitor";

    ASSERT_TRUE(monitor.Mock(path, "EmitWarning", g_variant_new("(y)", 50)));
    AfterReports(1);
    EXPECT_EQ(warnings, 1);
    // Worse within the episode: no second warning.
    now += 29000;
    // The clock stands at 30000, 29 s after the first report at 1000. The report is counted but
    // raises nothing.
    ASSERT_TRUE(monitor.Mock(path, "EmitWarning", g_variant_new("(y)", 255)));
    AfterReports(2);
    EXPECT_EQ(warnings, 1);
    // After 30 s of quiet, a new episode.
    now += 30001;
    // The clock is now 60001, which is 30001 ms after the second report and so just past the quiet
    // time.
    ASSERT_TRUE(monitor.Mock(path, "EmitWarning", g_variant_new("(y)", 100)));
    AfterReports(3);
    EXPECT_EQ(warnings, 2);
    // The service writes a line about the monitor only when it is absent.
    EXPECT_EQ(lines.Count("low-memory-monitor"), 0) << lines.All();
}

// The kernel's pressure file with `total` microseconds of stalls, replaced whole (as the kernel's
// file reads).
void WritePressure(testsupport::TempDir& dir, unsigned long long total) {
    // The averages stay at zero, so growth of `total` is the only sign of pressure a reader can
    // find.
    const std::string text = "some avg10=0.00 avg60=0.00 avg300=0.00 total=" + std::to_string(total) +
                             "\nfull avg10=0.00 avg60=0.00 avg300=0.00 total=0\n";
    const std::string temp = dir.write("memory.new", text);
    // Renaming within one directory swaps the file in a single step, so the 10 ms reader cannot
    // meet a half-written one.
    std::rename(temp.c_str(), (dir.path() + "/memory").c_str());
}

TEST_F(MemoryWarnings, WithoutLowMemoryMonitorTheKernelsPressureIsRead) {
    ASSERT_TRUE(system.ok()) << system.error();
    testsupport::TempDir dir;
    // The file has to exist before the service starts; its 1000 is the level from which later
    // growth counts.
    WritePressure(dir, 1000);
    // An ordinary file takes no trigger: it is read every 10 ms.
    platform::SetMemoryPressureSource(dir.path() + "/memory", 10);
    StartMonitor();
    ASSERT_TRUE(platform::WaitForMemoryPressureSource("kernel poll", kBusWaitMs));
    EXPECT_TRUE(
        lines.WaitFor("low-memory-monitor is not running: memory warnings follow the kernel's memory pressure"));

    WritePressure(dir, 1000 + 200000);  // 200 ms of stalls
    AfterReports(1);
    EXPECT_EQ(warnings, 1);
    now += 10000;
    WritePressure(dir, 1000 + 400000);
    // The second report comes 10 s after the first, within the same episode: reports rise to 2,
    // warnings stay at 1.
    AfterReports(2);
    EXPECT_EQ(warnings, 1);
    now += 30001;
    WritePressure(dir, 1000 + 600000);
    AfterReports(3);
    EXPECT_EQ(warnings, 2);
}

TEST_F(MemoryWarnings, WithoutAnySourceTheClientSaysThereAreNoWarnings) {
    ASSERT_TRUE(system.ok()) << system.error();
    testsupport::TempDir dir;
    // Nothing creates this path, and no mock is on the bus, so both sources fail.
    platform::SetMemoryPressureSource(dir.path() + "/missing", 10);
    StartMonitor();
    ASSERT_TRUE(platform::WaitForMemoryPressureSource("none", kBusWaitMs));
    EXPECT_TRUE(lines.WaitFor("low-memory-monitor is not running and the kernel tells no memory pressure"));
}

TEST_F(MemoryWarnings, TheShellRaisesTheWarningOnItsFrameWithItsLine) {
    ASSERT_TRUE(system.ok()) << system.error();
    BusMock monitor(system, "low_memory_monitor");
    ASSERT_TRUE(monitor.ok()) << monitor.error();
    testsupport::FakeGameManager game;
    testsupport::FakeGuiManager gui;
    testsupport::FakeShellGui shellGui{gui};
    platform::AppDelegate app{testsupport::FakeGameManager::Accessor, testsupport::FakeShellGui::Accessor};
    platform::ShellOptions options;
    options.headless = true;
    options.width = 64;
    options.height = 32;
    // StartMonitor is not used here: Launch itself starts the service, as the wait for the source
    // below shows.
    ASSERT_TRUE(app.Launch(options));
    ASSERT_TRUE(platform::WaitForMemoryPressureSource("low-memory-monitor", kBusWaitMs));
    // Whatever the launch called is dropped, so the counts below belong to the warning alone.
    game.calls.clear();

    ASSERT_TRUE(monitor.Mock("/org/freedesktop/LowMemoryMonitor", "EmitWarning", g_variant_new("(y)", 100)));
    ASSERT_TRUE(platform::WaitForMemoryPressureReports(1, kBusWaitMs));
    EXPECT_EQ(game.Count("OnMemoryWarning"), 0);  // not on the services' thread
    testing::internal::CaptureStdout();
    ASSERT_TRUE(app.Tick());
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(game.Count("OnMemoryWarning"), 1);
    // The number between these two texts depends on the process, so only its surroundings are
    // compared.
    EXPECT_THAT(out, testing::HasSubstr("Warning memory:"));
    EXPECT_THAT(out, testing::HasSubstr("MB\n"));
    app.Terminate();
}

}  // namespace
