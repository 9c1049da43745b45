// The network type from the desktop: NetworkManager on a private system bus (its dbusmock
// template), ModemManager for a modem's access technology, and the kernel's routes without them.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/DeviceServices.h"
#include "platform/services/DesktopBus.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/Reachability.h"
#include "support/TempDir.h"

namespace {

using testsupport::BusMock;
using testsupport::kBusWaitMs;
using testsupport::PrivateBus;

// A network type is reached in two steps: a source yields a status number, and GetNetworkType
// turns that into the type the game sees: 0 no network, 1 local network, 2 wide area, 3 2G, 4 3G.
// NetworkManagerReachability and KernelReachability are first tried directly with tables of cases.
// The bus tests then run the whole service and wait for a status before asking for the type,
// because the status changes on the service's thread. Status and kernel paths are shared by the
// whole process, so the tests set them back when done.
const uint32_t kGsm = 1u << 1, kEdge = 1u << 4, kHspa = 1u << 8, kEvdoA = 1u << 12, kLte = 1u << 14;

TEST(Reachability, NetworkManagersViewGivesTheNetworkType) {
    struct Case {
        // In these rows 1 means no network whatever the type, while 2, 3 and 4 all count as
        // connected. With 0 the answer is left to `state`.
        uint32_t connectivity;
        // Decides only when connectivity is 0: then 70 is a network, while 50 and 0 are none.
        uint32_t state;
        const char* type;
        // A bit mask, several bits at once being allowed. The fastest class present wins: EDGE
        // with LTE gives 3G, the highest class these rows expect, and an empty mask on a modem
        // leaves the plain wide-area type.
        uint32_t technologies;
        int networkType;
    } cases[] = {
        {4, 70, "802-11-wireless", 0, platform::NetworkTypeWifi},
        {4, 70, "802-3-ethernet", 0, platform::NetworkTypeWifi},  // any local network
        {4, 70, "vpn", 0, platform::NetworkTypeWifi},
        {2, 60, "802-11-wireless", 0, platform::NetworkTypeWifi},  // a captive portal still routes
        {3, 60, "802-3-ethernet", 0, platform::NetworkTypeWifi},
        {1, 20, "802-11-wireless", 0, platform::NetworkTypeNoNet},
        {1, 20, "gsm", kLte, platform::NetworkTypeNoNet},
        {0, 70, "802-3-ethernet", 0, platform::NetworkTypeWifi},   // checks off: the state tells
        {0, 50, "802-3-ethernet", 0, platform::NetworkTypeNoNet},  // a local link only
        {0, 0, "", 0, platform::NetworkTypeNoNet},
        {4, 70, "gsm", 0, platform::NetworkTypeWan},  // the modem does not say
        {4, 70, "gsm", kGsm | kEdge, platform::NetworkType2G},
        {4, 70, "gsm", kHspa, platform::NetworkType3G},
        {4, 70, "cdma", kEvdoA, platform::NetworkType3G},
        {4, 70, "gsm", kEdge | kLte, platform::NetworkType3G},
    };
    for (const Case& c : cases) {
        // Going through the stored status tests both steps together: the mapping to a number and
        // the number's mapping to a type.
        platform::SetReachabilityStatus(
            platform::NetworkManagerReachability(c.connectivity, c.state, c.type, c.technologies));
        EXPECT_EQ(GetNetworkType(nullptr), c.networkType)
            << c.connectivity << " " << c.state << " " << c.type << " " << c.technologies;
    }
    // Later tests in this process find the status at 1, the same value the bus fixture's TearDown
    // leaves.
    platform::SetReachabilityStatus(1);
}

const char kRouteHeader[] = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Builds one line in the layout of the kernel's IPv4 route table. Addresses and masks are hex with
// the network's first byte written last, so mask 00FFFFFF covers 24 bits. The metric is decimal
// here, unlike in the IPv6 table.
std::string Ipv4Route(const char* iface, const char* destination, const char* flags, int metric, const char* mask) {
    return std::string(iface) + "\t" + destination + "\t0101A8C0\t" + flags + "\t0\t0\t" + std::to_string(metric) +
           "\t" + mask + "\t0\t0\t0\n";
}

// The IPv6 table differs from the IPv4 one: no header line, spaces between fields, the interface
// last, and prefix length and metric in hex. Prefix "40" is thus 64 bits and metric "00000400" is
// 1024.
std::string Ipv6Route(const char* destination, const char* prefix, const char* metric, const char* flags,
                      const char* iface) {
    return std::string(destination) + " " + prefix + " 00000000000000000000000000000000 00 " +
           "fe800000000000000000000000000001 " + metric + " 00000001 00000000 " + flags + " " + iface + "\n";
}

// Gives the kernel reader a small copy of the files it needs: two route tables and a directory
// with one entry for each interface. A case only swaps the tables; the three interfaces stay the
// same throughout.
class KernelReachability : public testing::Test {
protected:
    void SetUp() override {
        // The empty file is there only so that the `wireless` directory exists.
        dir.write("net/wlan0/wireless/.present", "");
        dir.write("net/wlan0/uevent", "DEVTYPE=wlan\nINTERFACE=wlan0\n");
        // No DEVTYPE line: an interface without a special kind counts as wired.
        dir.write("net/eth0/uevent", "INTERFACE=eth0\n");
        dir.write("net/wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
    }
    void TearDown() override { platform::SetKernelNetworkPaths("", "", ""); }
    void Use(const std::string& ipv4, const std::string& ipv6) {
        // Both tables are rewritten for each case, so no route is left over from the case before.
        platform::SetKernelNetworkPaths(dir.write("route", ipv4), dir.write("ipv6_route", ipv6), dir.path() + "/net");
    }

    testsupport::TempDir dir;
};

TEST_F(KernelReachability, TheDefaultRoutesInterfaceGivesTheAnswer) {
    // 32 hex digits are the 128 bits of an all-zero address; together with prefix 00 that is the
    // IPv6 default route.
    const std::string zero6(32, '0');
    // Up, but bound to one subnet. It must not pass for a default route, which has zero
    // destination and zero mask.
    const std::string subnet = Ipv4Route("eth0", "0000A8C0", "0001", 100, "00FFFFFF");
    struct Case {
        const char* name;
        std::string ipv4;
        std::string ipv6;
        // Wired and wireless both give 1, so only mobile broadband, with 2, shows that the
        // interface's kind was read.
        int status;
    } cases[] = {
        {"no routes", kRouteHeader, "", 0},
        {"a subnet only", kRouteHeader + subnet, "", 0},
        {"wired", kRouteHeader + subnet + Ipv4Route("eth0", "00000000", "0003", 100, "00000000"), "", 1},
        {"wireless", kRouteHeader + Ipv4Route("wlan0", "00000000", "0003", 600, "00000000"), "", 1},
        {"mobile broadband", kRouteHeader + Ipv4Route("wwan0", "00000000", "0003", 700, "00000000"), "", 2},
        {"the lowest metric wins",
         kRouteHeader + Ipv4Route("wwan0", "00000000", "0003", 700, "00000000") +
             Ipv4Route("eth0", "00000000", "0003", 100, "00000000"),
         "", 1},
        {"a route that is down", kRouteHeader + Ipv4Route("eth0", "00000000", "0002", 100, "00000000"), "", 0},
        {"IPv6 only", kRouteHeader, Ipv6Route(zero6.c_str(), "00", "00000400", "00000003", "wwan0"), 2},
        {"IPv6's unreachable default on the loopback", kRouteHeader,
         Ipv6Route(zero6.c_str(), "00", "ffffffff", "00200200", "lo"), 0},
        {"an IPv6 prefix route", kRouteHeader,
         Ipv6Route("fe800000000000000000000000000000", "40", "00000100", "00000001", "eth0"), 0},
        {"unreadable tables", "", "", 0},
    };
    for (const Case& c : cases) {
        Use(c.ipv4, c.ipv6);
        // Order in the table does not matter: with wwan0 listed first at metric 700 and eth0
        // second at 100, eth0 wins and the status is 1. The lowest flag bit means up, so 0003
        // counts and 0002 does not; the loopback's 00200200 lacks it too.
        EXPECT_EQ(platform::KernelReachability(), c.status) << c.name;
    }
}

class ReachabilityOnTheBus : public testing::Test {
protected:
    // No source gives -1, so a wait can succeed only once the service has set a status itself.
    // Starting from the usual 1, a wait for 1 would pass at once.
    void SetUp() override { platform::SetReachabilityStatus(-1); }
    // The service is stopped before paths and status are put back, or it could still overwrite the
    // status afterwards.
    void TearDown() override {
        platform::StopDeviceServices();
        platform::SetKernelNetworkPaths("", "", "");
        platform::SetReachabilityStatus(1);
    }
    void StartReachability() {
        platform::DeviceServiceOptions options;
        options.services = platform::kReachabilityService;
        platform::StartDeviceServices(options);
    }

    testsupport::ServiceLines lines;
    PrivateBus system{PrivateBus::System};
};

const char kManager[] = "/org/freedesktop/NetworkManager";
const char kManagerInterface[] = "org.freedesktop.NetworkManager";

// One property of the mock's manager changed with the standard signal.
GVariant* ManagerUpdate(const char* name, GVariant* value) {
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", name, value);
    // The `a{sv}` in the format consumes the builder, so it needs no clearing here.
    return g_variant_new("(sa{sv})", kManagerInterface, &props);
}

TEST_F(ReachabilityOnTheBus, FollowsNetworkManagerAndTheModemsTechnology) {
    ASSERT_TRUE(system.ok()) << system.error();
    // Held by pointer so that the test can take NetworkManager off the bus halfway through.
    auto nm = std::make_unique<BusMock>(system, "networkmanager");
    ASSERT_TRUE(nm->ok()) << nm->error();
    const char* active = "/org/freedesktop/NetworkManager/ActiveConnection/1";
    // Both properties are in place before the service starts, so its first look already finds a
    // wired connection. No object exists yet at the path that PrimaryConnection names.
    ASSERT_TRUE(
        nm->Mock(kManager, "AddProperty",
                 g_variant_new("(ssv)", kManagerInterface, "PrimaryConnection", g_variant_new_object_path(active))));
    ASSERT_TRUE(nm->Mock(
        kManager, "AddProperty",
        g_variant_new("(ssv)", kManagerInterface, "PrimaryConnectionType", g_variant_new_string("802-3-ethernet"))));
    StartReachability();
    ASSERT_TRUE(platform::WaitForReachabilityStatus(1, kBusWaitMs));
    EXPECT_EQ(GetNetworkType("www.example.com"), platform::NetworkTypeWifi);

    // The template's own property signal: no connectivity.
    ASSERT_TRUE(nm->Mock(kManager, "SetConnectivity", g_variant_new("(u)", 1u))) << nm->error();
    ASSERT_TRUE(platform::WaitForReachabilityStatus(0, kBusWaitMs));
    EXPECT_EQ(GetNetworkType(nullptr), platform::NetworkTypeNoNet);

    // Mobile broadband whose modem cannot be asked: the wide-area network.
    ASSERT_TRUE(
        nm->Mock(kManager, "UpdateProperties", ManagerUpdate("PrimaryConnectionType", g_variant_new_string("gsm"))));
    // While connectivity was still 1, the change of type to gsm left the status at 0. This second
    // update brings the connection up and moves it to 2.
    ASSERT_TRUE(nm->Mock(kManager, "UpdateProperties", ManagerUpdate("Connectivity", g_variant_new_uint32(4))));
    ASSERT_TRUE(platform::WaitForReachabilityStatus(2, kBusWaitMs));
    EXPECT_EQ(GetNetworkType(nullptr), platform::NetworkTypeWan);

    // The connection's device is a modem of ModemManager's, on LTE: the faster class.
    const char* device = "/org/freedesktop/NetworkManager/Devices/modem0";
    const char* modem = "/org/freedesktop/ModemManager1/Modem/0";
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    const char* devices[] = {device, nullptr};
    // With length -1 the array is read up to its null entry.
    g_variant_builder_add(&props, "{sv}", "Devices", g_variant_new_objv(devices, -1));
    // The null in the builder's place stands for an empty array: the object gets no methods.
    ASSERT_TRUE(nm->Mock(kManager, "AddObject",
                         g_variant_new("(ssa{sv}a(ssss))", active, "org.freedesktop.NetworkManager.Connection.Active",
                                       &props, nullptr)));
    // The call above used up the builder's contents, so it must be initialised again before it
    // takes new entries.
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    // Udi carries the modem's object path, the link from NetworkManager's device to ModemManager's
    // object.
    g_variant_builder_add(&props, "{sv}", "Udi", g_variant_new_string(modem));
    ASSERT_TRUE(
        nm->Mock(kManager, "AddObject",
                 g_variant_new("(ssa{sv}a(ssss))", device, "org.freedesktop.NetworkManager.Device", &props, nullptr)));
    BusMock mm(system, "org.freedesktop.ModemManager1", modem, "org.freedesktop.ModemManager1.Modem");
    ASSERT_TRUE(mm.ok()) << mm.error();
    ASSERT_TRUE(mm.Mock(modem, "AddProperty",
                        g_variant_new("(ssv)", "org.freedesktop.ModemManager1.Modem", "AccessTechnologies",
                                      g_variant_new_uint32(kLte))));
    // Going from 4 to 3 still means connected, but it is a change that makes the client look
    // again, now that the whole chain exists: active connection, device, Udi, modem,
    // AccessTechnologies. LTE then gives status 4.
    ASSERT_TRUE(nm->Mock(kManager, "UpdateProperties", ManagerUpdate("Connectivity", g_variant_new_uint32(3))));
    ASSERT_TRUE(platform::WaitForReachabilityStatus(4, kBusWaitMs));
    EXPECT_EQ(GetNetworkType(nullptr), platform::NetworkType3G);

    // The modem falls back to EDGE: ModemManager's signal alone changes the answer.
    GVariantBuilder changed;
    g_variant_builder_init(&changed, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&changed, "{sv}", "AccessTechnologies", g_variant_new_uint32(kEdge));
    ASSERT_TRUE(
        mm.Mock(modem, "UpdateProperties", g_variant_new("(sa{sv})", "org.freedesktop.ModemManager1.Modem", &changed)));
    ASSERT_TRUE(platform::WaitForReachabilityStatus(3, kBusWaitMs));
    EXPECT_EQ(GetNetworkType(nullptr), platform::NetworkType2G);

    // NetworkManager goes away: the kernel's routes answer, and the client says so once.
    testsupport::TempDir dir;
    dir.write("net/wwan0/uevent", "DEVTYPE=wwan\n");
    // The routes are ready before NetworkManager goes. They point to wwan0, which yields 2, while
    // the status is still 3, so the last wait cannot pass before the switch.
    platform::SetKernelNetworkPaths(
        dir.write("route", std::string(kRouteHeader) + Ipv4Route("wwan0", "00000000", "0003", 700, "00000000")),
        dir.write("ipv6_route", ""), dir.path() + "/net");
    // None of the changes above may have written the line; it belongs to NetworkManager's
    // disappearance.
    EXPECT_EQ(lines.Count("NetworkManager"), 0) << lines.All();
    nm.reset();
    ASSERT_TRUE(lines.WaitFor("NetworkManager is not running: the network type follows the kernel's routes"));
    ASSERT_TRUE(platform::WaitForReachabilityStatus(2, kBusWaitMs));
}

TEST_F(ReachabilityOnTheBus, WithoutNetworkManagerTheKernelsRoutesAnswer) {
    ASSERT_TRUE(system.ok()) << system.error();
    testsupport::TempDir dir;
    dir.write("net/eth0/uevent", "INTERFACE=eth0\n");
    // Set before the service starts, since with no mock on the bus the kernel's tables are its
    // first and only source.
    platform::SetKernelNetworkPaths(
        dir.write("route", std::string(kRouteHeader) + Ipv4Route("eth0", "00000000", "0003", 100, "00000000")),
        dir.write("ipv6_route", ""), dir.path() + "/net");
    StartReachability();
    ASSERT_TRUE(platform::WaitForReachabilityStatus(1, kBusWaitMs));
    EXPECT_TRUE(lines.WaitFor("NetworkManager is not running: the network type follows the kernel's routes"));
    // WaitFor shows that the line came; the count shows that it was not repeated.
    EXPECT_EQ(lines.Count("NetworkManager"), 1);
}

}  // namespace
