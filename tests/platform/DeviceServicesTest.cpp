#include <gtest/gtest.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "platform/DeviceServices.h"
#include "support/TempDir.h"

namespace {

TEST(DeviceServicesTest, NetworkTypeMapsTheConfiguredReachability) {
    EXPECT_EQ(GetNetworkType("www.example.com"), platform::NetworkTypeWifi);  // the default
    struct Case {
        int status;
        int type;
    } cases[] = {{0, 0}, {1, 3}, {2, 4}, {3, 1}, {4, 2}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        platform::SetReachabilityStatus(c.status);
        EXPECT_EQ(GetNetworkType(nullptr), c.type) << c.status;
    }
    platform::SetReachabilityStatus(1);
}

TEST(DeviceServicesTest, DeviceIdIsMadeOnceAndKeptInTheDocumentsDirectory) {
    testsupport::TempDir dir;
    platform::SetDeviceDocumentsDirectory(dir.path());
    const std::string id = GetNetworkMac();
    ASSERT_EQ(id.size(), 36u);
    EXPECT_EQ(id[8], '-');
    EXPECT_EQ(id[14], '4');
    EXPECT_EQ(dir.read(platform::kDeviceIdFileName), id + "\n");
    EXPECT_EQ(GetNetworkMac(), id);

    platform::SetDeviceDocumentsDirectory(dir.path());  // as on a later start
    EXPECT_EQ(GetNetworkMac(), id);

    // A damaged file gives way to a new id.
    dir.write(platform::kDeviceIdFileName, "not an id\n");
    platform::SetDeviceDocumentsDirectory(dir.path());
    const std::string renewed = GetNetworkMac();
    EXPECT_NE(renewed, id);
    EXPECT_EQ(renewed.size(), 36u);
    EXPECT_EQ(dir.read(platform::kDeviceIdFileName), renewed + "\n");

    // Another install has another id; without a place to keep it, it lasts for the process.
    testsupport::TempDir other;
    platform::SetDeviceDocumentsDirectory(other.path());
    EXPECT_NE(GetNetworkMac(), renewed);
    platform::SetDeviceDocumentsDirectory(other.path() + "/missing/dir");
    const std::string loose = GetNetworkMac();
    EXPECT_EQ(loose.size(), 36u);
    EXPECT_EQ(GetNetworkMac(), loose);
    platform::SetDeviceDocumentsDirectory("");
}

TEST(DeviceServicesTest, MemoryComesFromStatmAndFailsToItsMarkers) {
    EXPECT_GT(GetUsedMemory(), 0.0);
    EXPECT_GT(GetUseMemory(), 0.0);
    EXPECT_LT(GetUseMemory(), 2147483647.0);

    testsupport::TempDir dir;
    const double page = static_cast<double>(sysconf(_SC_PAGESIZE));
    platform::SetStatmPath(dir.write("statm", "5000 2048 100 1 0 300 0\n"));
    EXPECT_DOUBLE_EQ(GetUsedMemory(), 2048.0 * page / 1024.0 / 1024.0);
    for (const char* bad : {"", "garbage", "12", "-"}) {
        platform::SetStatmPath(dir.write("bad", bad));
        EXPECT_EQ(GetUsedMemory(), 0.0) << bad;
        EXPECT_EQ(GetUseMemory(), 2147483647.0) << bad;
    }
    platform::SetStatmPath(dir.path() + "/missing");
    EXPECT_EQ(GetUsedMemory(), 0.0);
    EXPECT_EQ(GetUseMemory(), 2147483647.0);
    platform::SetStatmPath("/proc/self/statm");
}

TEST(DeviceServicesTest, DeviceTexts) {
    struct utsname name;
    ASSERT_EQ(uname(&name), 0);
    EXPECT_EQ(GetDeviceInfo(), name.machine);
    EXPECT_EQ(GetSystemVersion(), name.release);
    EXPECT_FALSE(GetVersion().empty());
    EXPECT_EQ(SetVisibleViewLayout(5), 5);

    platform::SetMainScreen(0.0f, 0.0f, 1.0f);
    EXPECT_EQ(GetDeviceResolution(), "0x0");  // no screen
    platform::SetMainScreen(320.0f, 568.0f, 2.0f);
    EXPECT_EQ(GetDeviceResolution(), "1136x640");
    platform::SetMainScreen(1024.5f, 768.0f, 1.0f);
    EXPECT_EQ(GetDeviceResolution(), "768x1024");
    platform::SetMainScreen(0.0f, 0.0f, 1.0f);

    // Notifications and the badge do nothing, whatever they are given.
    PushNotification("body", "25:99:99");
    PushNotification("", "");
    CancelNotification();
}

TEST(DeviceServicesTest, OpenUrlOnlyLogsTheUrl) {
    testing::internal::CaptureStdout();
    OpenUrl("https://example.com/a?b=1;$(touch x)\n\x1b[2J");
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "OpenUrl: https://example.com/a?b=1;$(touch x)\\x0A\\x1B[2J\n");
}

}  // namespace
