// The probe the shell asks, before any thread of its own starts, whether each desktop bus answers:
// a bus that lets it connect and keeps silent is told from one that answers or refuses, within
// the bound, for each kind of address a D-Bus client connects to.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

#include "platform/services/BusProbe.h"
#include "platform/services/DesktopBus.h"
#include "support/BusDaemon.h"

namespace {

using platform::BusProbeResult;
using platform::ProbeBusAddress;

constexpr int kSilentBoundMs = 200;
constexpr int kAnswerBoundMs = 20000;

// A socket that listens and never takes anyone in, as a stopped bus: its address, or "".
class DeafListener {
public:
    explicit DeafListener(bool tcp) {
        m_fd = socket(tcp ? AF_INET : AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        if (tcp) {
            sockaddr_in address = {};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_fd, 4) != 0 ||
                getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
                return;
            m_address = "tcp:host=127.0.0.1,port=" + std::to_string(ntohs(address.sin_port)) + ",family=ipv4";
        } else {
            const std::string name = "tankclient-tests-deaf-bus-" + std::to_string(getpid());
            sockaddr_un address = {};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path + 1, name.data(), name.size());
            const socklen_t size = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
            if (bind(m_fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(m_fd, 4) != 0)
                return;
            m_address = "unix:abstract=" + name;
        }
    }
    ~DeafListener() {
        if (m_fd >= 0)
            close(m_fd);
    }
    DeafListener(const DeafListener&) = delete;
    DeafListener& operator=(const DeafListener&) = delete;
    const std::string& address() const { return m_address; }

private:
    int m_fd = -1;
    std::string m_address;
};

// Every byte of the address's path escaped, as an address may write it.
std::string EscapedPath(const std::string& address) {
    const std::string prefix = "unix:path=";
    const size_t end = address.find(',');
    std::string escaped = prefix;
    for (size_t i = prefix.size(); i < (end == std::string::npos ? address.size() : end); ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", static_cast<unsigned>(static_cast<unsigned char>(address[i])));
        escaped += hex;
    }
    return escaped;
}

TEST(BusProbe, TellsABusThatAnswersFromOneThatKeepsSilentOrRefuses) {
    testsupport::BusDaemon bus;
    ASSERT_TRUE(bus.ok()) << bus.error();
    DeafListener deafUnix(false);
    DeafListener deafTcp(true);
    ASSERT_FALSE(deafUnix.address().empty());
    ASSERT_FALSE(deafTcp.address().empty());
    const struct Case {
        std::string address;
        BusProbeResult expected;
    } answering[] = {
        {bus.address(), BusProbeResult::kAnswered},
        {EscapedPath(bus.address()), BusProbeResult::kAnswered},
        // A list is tried in turn: the first entry that lets the probe connect decides.
        {"unix:path=/nonexistent/tankclient-bus;unix:tmpdir=/tmp;" + bus.address(), BusProbeResult::kAnswered},
        {bus.address() + ";" + deafUnix.address(), BusProbeResult::kAnswered},
        {"unix:path=/nonexistent/tankclient-bus", BusProbeResult::kRefused},
        {"unix:tmpdir=/tmp;nonsense;unix:path=%zz;tcp:host=127.0.0.1", BusProbeResult::kRefused},
        {"", BusProbeResult::kRefused},
    };
    for (const Case& c : answering) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ProbeBusAddress(c.address, kAnswerBoundMs), c.expected);
    }

    bus.Pause();
    const Case silent[] = {
        {bus.address(), BusProbeResult::kSilent},
        {deafUnix.address(), BusProbeResult::kSilent},
        {deafTcp.address(), BusProbeResult::kSilent},
        {"unix:path=/nonexistent/tankclient-bus;" + deafTcp.address(), BusProbeResult::kSilent},
    };
    for (const Case& c : silent) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(ProbeBusAddress(c.address, kSilentBoundMs), c.expected);
    }
}

// The buses are found where D-Bus clients find them; a missing one holds up nobody.
TEST(BusProbe, NamesTheDesktopBusesThatKeepSilent) {
    // The test main points both addresses at nothing.
    EXPECT_EQ(platform::ProbeDesktopBuses(platform::kBothDesktopBuses, kSilentBoundMs), 0u);
    testsupport::PrivateBus session(testsupport::PrivateBus::Session);
    ASSERT_TRUE(session.ok()) << session.error();
    EXPECT_EQ(platform::DesktopBusAddress(platform::kSessionBus), session.address());
    EXPECT_EQ(platform::ProbeDesktopBuses(platform::kBothDesktopBuses, kAnswerBoundMs), 0u);
    session.Pause();
    EXPECT_EQ(platform::ProbeDesktopBuses(platform::kBothDesktopBuses, kSilentBoundMs),
              static_cast<unsigned>(platform::kSessionBus));
    EXPECT_EQ(platform::ProbeDesktopBuses(platform::kSystemBus, kSilentBoundMs), 0u);
}

}  // namespace
