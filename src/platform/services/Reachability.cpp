/*
 * Works out how the machine reaches the network and hands the answer to SetReachabilityStatus as a
 * number: 0 for no route, 1 for a local network, 2 to 4 for mobile broadband. The watcher follows
 * NetworkManager when it is on the bus and the kernel's default routes otherwise. Signals, netlink
 * messages or a timer queue a refresh, which reads the whole state afresh instead of patching the
 * old one. With NetworkManager that takes a chain of asynchronous calls, and a serial number drops
 * answers that a later refresh or a change of source has overtaken.
 */
#include "platform/services/Reachability.h"

#include "platform/DeviceServices.h"
#include "platform/services/DeviceServiceHost.h"
#include "platform/services/ServiceLoop.h"
#include "platform/services/ServicePart.h"

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <sstream>

namespace platform {

namespace {

// NMConnectivityState and NMState values.
const uint32_t kConnectivityUnknown = 0;
const uint32_t kConnectivityPortal = 2;
const uint32_t kConnectivityFull = 4;
// The state stands in for connectivity only when that is unknown; values from this one upward
// count as routed.
const uint32_t kStateConnectedSite = 60;

// ModemManager's access technologies (MMModemAccessTechnology bits).
const uint32_t kSlowerCellular = (1u << 0) | (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4) | (1u << 10);
// Shares no bit with the slower set, and together they cover bits 0 to 17. The faster set is
// tested first, so a modem reporting bits of both counts as faster.
const uint32_t kFasterCellular = (1u << 5) | (1u << 6) | (1u << 7) | (1u << 8) | (1u << 9) | (1u << 11) | (1u << 12) |
                                 (1u << 13) | (1u << 14) | (1u << 15) | (1u << 16) | (1u << 17);

const char kDefaultIpv4Routes[] = "/proc/net/route";
const char kDefaultIpv6Routes[] = "/proc/net/ipv6_route";
const char kDefaultInterfaces[] = "/sys/class/net";

// One lock for the three paths, so a reader gets them all from the same call of the setter and
// never a mix.
struct KernelPaths {
    std::mutex lock;
    std::string ipv4 = kDefaultIpv4Routes;
    std::string ipv6 = kDefaultIpv6Routes;
    std::string interfaces = kDefaultInterfaces;
};

KernelPaths& KernelPathSettings() {
    static KernelPaths paths;
    return paths;
}

// NetworkManager's connection types for modems. Every other type, the empty string included, is
// treated as a local network.
bool IsMobileBroadband(const std::string& type) {
    return type == "gsm" || type == "cdma";
}

// An interface name as the kernel allows it, safe to put in a path.
bool IsInterfaceName(const std::string& name) {
    // Fifteen characters is the kernel's limit, its 16-byte name less the closing zero. The dot
    // names are refused because the name becomes a directory in a path, where they would lead
    // elsewhere.
    if (name.empty() || name.size() > 15 || name == "." || name == "..")
        return false;
    for (char c : name) {
        if (c == '/' || c <= ' ' || c == 0x7F)
            return false;
    }
    return true;
}

// Sixteen hex digits fill 64 bits, so longer text is refused. The whole text has to be used up:
// "0200" gives 512, "02g0" is refused. errno is cleared first because strtoull sets it on overflow
// but doesn't reset it on success.
bool ParseHex(const std::string& text, unsigned long long* out) {
    if (text.empty() || text.size() > 16)
        return false;
    char* end = nullptr;
    errno = 0;
    *out = std::strtoull(text.c_str(), &end, 16);
    return errno == 0 && *end == '\0';
}

// A route counts when the first bit is set and the second is not: flags 0003 pass, 0201 is up but
// rejects its traffic and is skipped.
const unsigned long long kRouteUp = 0x0001;
const unsigned long long kRouteReject = 0x0200;

// The interface of the IPv4 default route with the lowest metric, or "".
std::string Ipv4DefaultInterface(const std::string& path, unsigned long long* bestMetric) {
    std::ifstream in(path);
    std::string line, found;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string iface, destination, gateway, flags, refs, use, metric, mask;
        if (!(fields >> iface >> destination >> gateway >> flags >> refs >> use >> metric >> mask))
            continue;
        // Destination and mask start at 1, a value that cannot pass for a default route.
        unsigned long long dest = 1, flagBits = 0, maskBits = 1, metricValue = 0;
        if (!ParseHex(destination, &dest) || !ParseHex(flags, &flagBits) || !ParseHex(mask, &maskBits))
            continue;
        char* end = nullptr;
        // The metric is decimal in this table, while the destination, flags and mask are hex.
        metricValue = std::strtoull(metric.c_str(), &end, 10);
        if (dest != 0 || maskBits != 0 || !(flagBits & kRouteUp) || (flagBits & kRouteReject) || iface == "lo" ||
            !IsInterfaceName(iface))
            continue;
        // `found` being empty makes the first match win whatever the caller's metric held. The
        // comparison is strict, so of two routes with equal metrics the earlier line stays.
        if (found.empty() || metricValue < *bestMetric) {
            found = iface;
            *bestMetric = metricValue;
        }
    }
    return found;
}

// The interface of the IPv6 default route with the lowest metric, or "" (the kernel keeps an
// unreachable default route on the loopback interface: it does not count).
std::string Ipv6DefaultInterface(const std::string& path, unsigned long long* bestMetric) {
    // Unlike the IPv4 table this one has no header, so the first line is already a route.
    std::ifstream in(path);
    std::string line, found;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string destination, prefix, source, sourcePrefix, gateway, metric, refs, use, flags, iface;
        if (!(fields >> destination >> prefix >> source >> sourcePrefix >> gateway >> metric >> refs >> use >> flags >>
              iface))
            continue;
        unsigned long long prefixLength = 1, flagBits = 0, metricValue = 0;
        // The default route is 32 zeros with prefix length 0. The metric is hex here: 00000400
        // means 1024.
        if (destination != std::string(32, '0') || !ParseHex(prefix, &prefixLength) || prefixLength != 0 ||
            !ParseHex(flags, &flagBits) || !ParseHex(metric, &metricValue))
            continue;
        if (!(flagBits & kRouteUp) || (flagBits & kRouteReject) || iface == "lo" || !IsInterfaceName(iface))
            continue;
        if (found.empty() || metricValue < *bestMetric) {
            found = iface;
            *bestMetric = metricValue;
        }
    }
    return found;
}

// True when the interface's device type is "wwan" (a mobile broadband modem's network device).
bool IsWwanInterface(const std::string& directory) {
    // A missing or unreadable file gives false, so an interface that cannot be identified counts
    // as a local network.
    std::ifstream in(directory + "/uevent");
    std::string line;
    while (std::getline(in, line)) {
        if (line == "DEVTYPE=wwan")
            return true;
    }
    return false;
}

// The services' side: NetworkManager while it is on the bus, else the kernel's routes.
class ReachabilityWatcher : public services::ServicePart {
public:
    void Start(services::ServiceLoop& loop) override {
        m_loop = &loop;
        m_bus = loop.SystemBus();
        if (!m_bus) {
            UseKernel("NetworkManager cannot be asked without the system bus");
            return;
        }
        // Each callback takes down the other's source before setting up its own, so NetworkManager
        // may come and go any number of times during a run.
        m_watch = services::WatchName(
            m_bus, "org.freedesktop.NetworkManager", [this](const char* owner) { UseNetworkManager(owner); },
            [this]() { UseKernel("NetworkManager is not running"); });
    }

    void Stop() override {
        // The name watch ends first so that it cannot start a source again. Clearing m_loop makes
        // later QueueRefresh calls do nothing, and the serial raised in StopNetworkManager turns
        // away replies still to come.
        services::Unwatch(&m_watch);
        StopNetworkManager();
        StopKernel();
        m_loop = nullptr;
        m_bus = nullptr;
    }

private:
    void UseNetworkManager(const char* owner) {
        StopKernel();
        // Also clears m_usingNetworkManager, so the flag has to be set after this call.
        StopNetworkManager();
        m_owner = owner ? owner : "";
        m_usingNetworkManager = true;
        // The manager object announces every change of connectivity and of the primary
        // connection, as standard or as NetworkManager's own property signals.
        m_managerSignals =
            services::SubscribeSignal(m_bus, m_owner.c_str(), nullptr, nullptr, "/org/freedesktop/NetworkManager",
                                      [this](const char*, const char*, GVariant*) { QueueRefresh(); });
        // Read after subscribing: a change between the two then still arrives as a signal, where
        // the other order would lose it.
        Refresh();
    }

    void StopNetworkManager() {
        services::Unsubscribe(m_bus, &m_managerSignals);
        services::Unsubscribe(m_bus, &m_modemSignals);
        m_modemPath.clear();
        m_usingNetworkManager = false;
        ++m_serial;  // answers still on their way are stale
    }

    void UseKernel(const char* why) {
        // Has to come before the refresh at the end, which reads the kernel's routes only once
        // m_usingNetworkManager is false.
        StopNetworkManager();
        if (!m_saidKernel) {
            m_saidKernel = true;
            DeviceServiceSay(std::string(why) + ": the network type follows the kernel's routes");
        }
        if (m_netlink < 0) {
            // Route and link changes wake the watcher; without the socket, a slow poll.
            m_netlink = socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
            sockaddr_nl address = {};
            address.nl_family = AF_NETLINK;
            // Joins the groups for link changes and for route changes of both IP versions, so a
            // cable pulled or a default route replaced wakes the socket.
            address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
            if (m_netlink >= 0 && bind(m_netlink, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0) {
                m_kernelSource = services::AddFdWatch(m_netlink, G_IO_IN, [this](GIOCondition) {
                    char buffer[8192];
                    // The messages serve only as a wake-up, so their content is thrown away. The
                    // socket doesn't block, so the loop ends when it is empty; data left in it
                    // would wake the watch again at once.
                    while (recv(m_netlink, buffer, sizeof(buffer), 0) > 0) {
                    }
                    QueueRefresh();
                    return true;
                });
            } else {
                if (m_netlink >= 0)
                    close(m_netlink);
                // Back to -1 so that StopKernel doesn't close the same number a second time, when
                // it may belong to something else.
                m_netlink = -1;
                m_kernelSource = services::AddTimer(5000, [this]() {
                    QueueRefresh();
                    return true;
                });
            }
        }
        Refresh();
    }

    void StopKernel() {
        // The watch is removed before its socket is closed, so the loop isn't left polling a dead
        // descriptor.
        services::RemoveSource(&m_kernelSource);
        if (m_netlink >= 0)
            close(m_netlink);
        m_netlink = -1;
    }

    // Bursts of signals make one reading.
    void QueueRefresh() {
        // While one refresh is waiting, further signals add nothing: ten in a burst still lead to
        // one reading.
        if (m_refreshQueued || !m_loop)
            return;
        m_refreshQueued = true;
        m_loop->Post([this]() {
            // Cleared before the reading starts, so a change that arrives from here on queues a
            // new one rather than being swallowed.
            m_refreshQueued = false;
            Refresh();
        });
    }

    void Refresh() {
        // Each refresh takes a new number and thereby cancels the one before. If refresh 7 still
        // waits for the modem when 8 starts, the answer to 7 no longer matches m_serial and is
        // dropped, so an old state cannot overwrite a newer one.
        const unsigned serial = ++m_serial;
        if (!m_usingNetworkManager) {
            SetReachabilityStatus(KernelReachability());
            return;
        }
        services::CallMethod(m_bus, m_owner.c_str(), "/org/freedesktop/NetworkManager",
                             "org.freedesktop.DBus.Properties", "GetAll",
                             g_variant_new("(s)", "org.freedesktop.NetworkManager"), "(a{sv})",
                             [this, serial](GVariant* reply, const GError*) {
                                 if (serial != m_serial)
                                     return;
                                 // A failed call falls back to the kernel's routes for this
                                 // reading alone; NetworkManager stays the source and the next
                                 // signal asks it again.
                                 if (!reply) {
                                     SetReachabilityStatus(KernelReachability());
                                     return;
                                 }
                                 GVariant* props = g_variant_get_child_value(reply, 0);
                                 // A property missing from the reply leaves its default in place;
                                 // with both missing, connectivity unknown and state 0 give no
                                 // route.
                                 guint32 connectivity = kConnectivityUnknown, state = 0;
                                 const char* primary = nullptr;
                                 const char* type = nullptr;
                                 g_variant_lookup(props, "Connectivity", "u", &connectivity);
                                 g_variant_lookup(props, "State", "u", &state);
                                 g_variant_lookup(props, "PrimaryConnection", "&o", &primary);
                                 g_variant_lookup(props, "PrimaryConnectionType", "&s", &type);
                                 // The looked-up strings point into `props`, so they are copied
                                 // before it is released. "/" is the path that stands for no
                                 // connection.
                                 const std::string primaryType = type ? type : "";
                                 const std::string primaryPath = primary ? primary : "/";
                                 g_variant_unref(props);
                                 // The modem is asked only when its answer can matter, for a
                                 // routed mobile connection. Without a route the result is 0 and
                                 // on a local network 1, whatever the technology.
                                 if (IsMobileBroadband(primaryType) && primaryPath != "/" &&
                                     NetworkManagerReachability(connectivity, state, primaryType, 0) != 0)
                                     AskModem(serial, connectivity, state, primaryType, primaryPath);
                                 else
                                     Apply(serial, NetworkManagerReachability(connectivity, state, primaryType, 0));
                             });
    }

    // The primary connection's device, its modem in ModemManager, the modem's access technology.
    void AskModem(unsigned serial, uint32_t connectivity, uint32_t state, const std::string& type,
                  const std::string& connection) {
        // Shared end of the chain below. Any step that comes up short passes 0, which gives 2:
        // mobile broadband of unknown speed. The values are captured by copy because the replies
        // arrive after this method has returned.
        auto answer = [this, serial, connectivity, state, type](uint32_t technologies) {
            Apply(serial, NetworkManagerReachability(connectivity, state, type, technologies));
        };
        services::GetProperty(
            m_bus, m_owner.c_str(), connection.c_str(), "org.freedesktop.NetworkManager.Connection.Active", "Devices",
            [this, serial, answer](GVariant* devices) {
                // The serial is checked at every step, not just at the end, so an overtaken chain
                // stops asking and cannot move the modem subscription.
                if (serial != m_serial)
                    return;
                if (!devices || !g_variant_is_of_type(devices, G_VARIANT_TYPE("ao")) ||
                    g_variant_n_children(devices) == 0) {
                    answer(0);
                    return;
                }
                const char* device = nullptr;
                // Takes the first device of the connection. The pointer borrows from `devices`, so
                // it is used within this callback and not kept.
                g_variant_get_child(devices, 0, "&o", &device);
                services::GetProperty(m_bus, m_owner.c_str(), device, "org.freedesktop.NetworkManager.Device", "Udi",
                                      [this, serial, answer](GVariant* udi) {
                                          if (serial != m_serial)
                                              return;
                                          // The value becomes the object path of the next call, so
                                          // it has to be a valid one; text that isn't leaves the
                                          // speed unknown.
                                          if (!udi || !g_variant_is_of_type(udi, G_VARIANT_TYPE_STRING) ||
                                              !g_variant_is_object_path(g_variant_get_string(udi, nullptr))) {
                                              answer(0);
                                              return;
                                          }
                                          const std::string modem = g_variant_get_string(udi, nullptr);
                                          // Subscribed before the property is read, so a switch of
                                          // technology in between still triggers a refresh.
                                          WatchModem(modem);
                                          services::GetProperty(
                                              m_bus, "org.freedesktop.ModemManager1", modem.c_str(),
                                              "org.freedesktop.ModemManager1.Modem", "AccessTechnologies",
                                              [this, serial, answer](GVariant* technologies) {
                                                  if (serial != m_serial)
                                                      return;
                                                  const bool known =
                                                      technologies &&
                                                      g_variant_is_of_type(technologies, G_VARIANT_TYPE_UINT32);
                                                  answer(known ? g_variant_get_uint32(technologies) : 0);
                                              });
                                      });
            });
    }

    // A modem that changes its access technology (3G to LTE) changes the answer.
    void WatchModem(const std::string& path) {
        // Every refresh on mobile broadband passes through here, so the same modem keeps its
        // subscription; another one replaces it, which leaves one modem watched at a time.
        if (path == m_modemPath)
            return;
        services::Unsubscribe(m_bus, &m_modemSignals);
        m_modemPath = path;
        m_modemSignals = services::SubscribeSignal(
            m_bus, "org.freedesktop.ModemManager1", "org.freedesktop.DBus.Properties", "PropertiesChanged",
            path.c_str(), [this](const char*, const char*, GVariant* params) {
                if (!g_variant_is_of_type(params, G_VARIANT_TYPE("(sa{sv}as)")))
                    return;
                GVariant* changed = g_variant_get_child_value(params, 1);
                GVariant* technologies = g_variant_lookup_value(changed, "AccessTechnologies", nullptr);
                // Only the presence of the property matters, since the refresh reads the value
                // again. The lookup returns a reference of its own, which has to be released.
                if (technologies) {
                    g_variant_unref(technologies);
                    QueueRefresh();
                }
                g_variant_unref(changed);
            });
    }

    // Last gate before the status is published: the serial may have moved on while the chain was
    // under way.
    void Apply(unsigned serial, int status) {
        if (serial == m_serial)
            SetReachabilityStatus(status);
    }

    services::ServiceLoop* m_loop = nullptr;
    GDBusConnection* m_bus = nullptr;
    guint m_watch = 0;
    std::string m_owner;
    bool m_usingNetworkManager = false;
    guint m_managerSignals = 0;
    guint m_modemSignals = 0;
    std::string m_modemPath;
    // Raised by each refresh and each StopNetworkManager. Replies compare for equality with the
    // number they were sent under, so it must change before any new request goes out.
    unsigned m_serial = 0;
    bool m_refreshQueued = false;
    bool m_saidKernel = false;
    int m_netlink = -1;
    GSource* m_kernelSource = nullptr;
};

}  // namespace

// Connectivity 0 with state 70, type "gsm" and technology bit 14 gives 4; the same with no
// technology bits gives 2. Connectivity 1 gives 0 whatever the state, because the state is
// consulted only when connectivity is 0.
int NetworkManagerReachability(uint32_t connectivity, uint32_t state, const std::string& primaryType,
                               uint32_t accessTechnologies) {
    // A captive portal or a network without the Internet still routes to the host, as reachability
    // has always counted it; with connectivity checks off, NetworkManager's state tells.
    const bool routed = (connectivity >= kConnectivityPortal && connectivity <= kConnectivityFull) ||
                        (connectivity == kConnectivityUnknown && state >= kStateConnectedSite);
    if (!routed)
        return 0;
    if (!IsMobileBroadband(primaryType))
        return 1;
    if (accessTechnologies & kFasterCellular)
        return 4;
    if (accessTechnologies & kSlowerCellular)
        return 3;
    return 2;
}

int KernelReachability() {
    // The paths are copied under the lock and the files read without it, so a slow read doesn't
    // hold up the setter.
    std::string ipv4, ipv6, interfaces;
    {
        KernelPaths& paths = KernelPathSettings();
        std::lock_guard<std::mutex> guard(paths.lock);
        ipv4 = paths.ipv4;
        ipv6 = paths.ipv6;
        interfaces = paths.interfaces;
    }
    unsigned long long metric4 = 0, metric6 = 0;
    const std::string via4 = Ipv4DefaultInterface(ipv4, &metric4);
    const std::string via6 = Ipv6DefaultInterface(ipv6, &metric6);
    // Metrics rank routes within one IP version only. Between the two, an IPv4 default route wins
    // whatever its metric, and IPv6 decides when there is none.
    const std::string iface = via4.empty() ? via6 : via4;
    if (iface.empty())
        return 0;
    // A wireless or a wired interface is a local network: both give the Wi-Fi answer.
    return IsWwanInterface(interfaces + "/" + iface) ? 2 : 1;
}

// Each empty argument restores its own default, so a call naming just one path resets the other
// two. The watcher isn't woken: the new paths count from its next reading of the kernel.
void SetKernelNetworkPaths(const std::string& ipv4Routes, const std::string& ipv6Routes,
                           const std::string& interfaces) {
    KernelPaths& paths = KernelPathSettings();
    std::lock_guard<std::mutex> guard(paths.lock);
    paths.ipv4 = ipv4Routes.empty() ? kDefaultIpv4Routes : ipv4Routes;
    paths.ipv6 = ipv6Routes.empty() ? kDefaultIpv6Routes : ipv6Routes;
    paths.interfaces = interfaces.empty() ? kDefaultInterfaces : interfaces;
}

namespace services {

std::unique_ptr<ServicePart> MakeReachabilityWatcher() {
    return std::unique_ptr<ServicePart>(new ReachabilityWatcher());
}

}  // namespace services

}  // namespace platform
