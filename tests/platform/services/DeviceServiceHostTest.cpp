// The device services on a machine without the desktop's buses: each service says so in one line
// and answers as for "off" or "not reachable"; the entries never wait for the services.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>

#include "platform/DeviceServices.h"
#include "platform/LocationManager.h"
#include "platform/services/DesktopBus.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/LocalNotifications.h"
#include "platform/services/MemoryPressure.h"
#include "platform/services/Reachability.h"
#include "support/TempDir.h"

namespace {

using testsupport::kBusWaitMs;

void IgnoreLocation(double, double, int) {}

TEST(DeviceServiceHost, WithoutTheDesktopsBusesEachServiceSaysSoAndAnswersOff) {
    // The test main points both bus addresses at nothing.
    testsupport::ServiceLines lines;
    testsupport::TempDir dir;
    dir.write("net/eth0/uevent", "INTERFACE=eth0\n");
    platform::SetKernelNetworkPaths(dir.write("route", "Iface\tDestination\tGateway\tFlags\tRefCnt\tUse\tMetric\tMask\n"
                                                       "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\n"),
                                    dir.write("ipv6_route", ""), dir.path() + "/net");
    platform::SetMemoryPressureSource(dir.path() + "/no-pressure", 0);
    platform::SetDeviceDocumentsDirectory(dir.path());
    platform::SetReachabilityStatus(-1);

    platform::StartDeviceServices(platform::DeviceServiceOptions());
    ASSERT_TRUE(platform::WaitForLocationProbe(kBusWaitMs));
    EXPECT_EQ(InitializeLocation(IgnoreLocation, 60.0f), 3);
    ASSERT_TRUE(platform::WaitForReachabilityStatus(1, kBusWaitMs));
    ASSERT_TRUE(platform::WaitForMemoryPressureSource("none", kBusWaitMs));
    PushNotification("Nobody listens", "00:00:00");
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    EXPECT_EQ(platform::ScheduledNotifications().size(), 1u);
    for (const char* line : {
             "The system bus cannot be reached",
             "NetworkManager cannot be asked without the system bus: the network type follows the kernel's routes",
             "GeoClue cannot be asked without the system bus: location services are off",
             "low-memory-monitor cannot be asked without the system bus and the kernel tells no memory pressure",
         })
        EXPECT_EQ(lines.Count(line), 1) << line << "\n" << lines.All();

    platform::StopDeviceServices();
    CancelNotification();
    platform::ResetLocation();
    platform::SetDeviceDocumentsDirectory("");
    testsupport::QuietMemoryPressure();
    platform::SetKernelNetworkPaths("", "", "");
    platform::SetReachabilityStatus(1);
}

// A session bus that lets the services connect and never answers (its daemon stopped): the
// services go on without it at their bound, in one line, and stopping never waits for it, before
// the bound (quietly: the services end anyway) or after. What was asked of the services while they
// waited for the bus is kept.
TEST(DeviceServiceHost, ASessionBusThatNeverAnswersHoldsUpNothing) {
    testsupport::PrivateBus session(testsupport::PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    session.Pause();
    testsupport::ServiceLines lines;
    testsupport::TempDir documents;
    platform::SetDeviceDocumentsDirectory(documents.path());
    const struct Case {
        int boundMs;
        const char* body;
    } cases[] = {
        {200, "Kept while the bus kept silent"},
        {600000, "Kept when the services stopped first"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.boundMs);
        platform::DeviceServiceOptions options;
        options.services = platform::kNotificationService;
        options.busAnswerMilliseconds = c.boundMs;
        platform::StartDeviceServices(options);
        PushNotification(c.body, "08:00:00");
        if (c.boundMs == 200) {
            EXPECT_EQ(platform::WaitForDesktopBuses(kBusWaitMs), static_cast<unsigned>(platform::kSessionBus));
            ASSERT_TRUE(
                lines.WaitFor("The session bus did not answer within 0.2 s: the desktop services on it are off"))
                << lines.All();
            ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
        }
        // Should the stop wait for the bus, the bus goes on after a while so that the test ends.
        std::future<void> stopped = std::async(std::launch::async, [] { platform::StopDeviceServices(); });
        if (stopped.wait_for(std::chrono::milliseconds(kBusWaitMs)) != std::future_status::ready) {
            ADD_FAILURE() << "the stop waits for the bus";
            session.Resume();
        }
        stopped.get();
        EXPECT_EQ(lines.Count("The session bus did not answer"), 1) << lines.All();
    }
    const std::string schedule = documents.read(platform::kNotificationScheduleFileName);
    for (const Case& c : cases)
        EXPECT_NE(schedule.find(c.body), std::string::npos) << c.body << "\n" << schedule;

    CancelNotification();
    platform::SetDeviceDocumentsDirectory("");
}

// A bus the shell already found silent is never connected to (its Hello would hold the end): the
// services on it are off from the start, said once with the shell's bound, even should the bus
// answer since.
TEST(DeviceServiceHost, ABusFoundSilentBeforeIsOffWithoutAConnect) {
    testsupport::PrivateBus session(testsupport::PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    testsupport::ServiceLines lines;
    platform::DeviceServiceOptions options;
    options.services = platform::kNotificationService;
    options.silentBuses = platform::kSessionBus;
    options.silentWithinMilliseconds = 250;
    platform::StartDeviceServices(options);
    EXPECT_EQ(platform::WaitForDesktopBuses(kBusWaitMs), static_cast<unsigned>(platform::kSessionBus));
    ASSERT_TRUE(lines.WaitFor("The session bus did not answer within 0.25 s: the desktop services on it are off"))
        << lines.All();
    EXPECT_TRUE(PushNotification("Kept without a bus", "08:00:00"));
    ASSERT_TRUE(platform::SyncDeviceServices(kBusWaitMs));
    platform::StopDeviceServices();
    EXPECT_EQ(lines.Count("The session bus did not answer"), 1) << lines.All();
    CancelNotification();
}

}  // namespace
