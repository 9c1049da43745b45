#pragma once
// How the reachability status (platform::SetReachabilityStatus: 0 not reachable, 1 Wi-Fi, 2
// wide-area network, 3 the slower and 4 the faster cellular class) is read from the desktop.
//
// NetworkManager: no connectivity is 0; otherwise the primary connection's type decides: mobile
// broadband is the wide-area network, or its class where the modem tells its access technology
// (GSM, GPRS, EDGE, 1xRTT: the slower; UMTS and HSPA, EV-DO, LTE, 5G: the faster); every other
// network (Wi-Fi, wired, bridges, VPNs) gives the Wi-Fi answer, since a local network is what
// that answer stands for.
//
// Without NetworkManager, the kernel's routes: no default route is 0; a default route through a
// mobile broadband interface (sysfs's wwan device type) is the wide-area network, through any
// other (wireless or wired) the Wi-Fi answer.
#include <cstdint>
#include <string>

namespace platform {

// NetworkManager's connectivity (NMConnectivityState) and state (NMState), the primary
// connection's type ("802-11-wireless", "gsm", ...), and ModemManager's access technologies of
// its modem (0 when unknown) to the reachability status.
int NetworkManagerReachability(uint32_t connectivity, uint32_t state, const std::string& primaryType,
                               uint32_t accessTechnologies);

// The reachability status from the kernel's routes and interfaces.
int KernelReachability();

// Where KernelReachability reads: the IPv4 and IPv6 routing tables ("/proc/net/route",
// "/proc/net/ipv6_route") and the interfaces ("/sys/class/net"); tests point them at fixtures.
// Empty texts restore the defaults.
void SetKernelNetworkPaths(const std::string& ipv4Routes, const std::string& ipv6Routes, const std::string& interfaces);

}  // namespace platform
