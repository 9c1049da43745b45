// The test HTTP server itself: a request it leaves unanswered on purpose is freed once the client
// hangs up, so the sanitizer run's leak check has nothing of it to report whichever side goes first.
#include "HttpTestServer.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>

namespace {

using nettest::HttpTestServer;

// Connects to the server's port; -1 when it cannot.
int Connect(const std::string& url) {
    const int port = std::stoi(url.substr(url.rfind(':') + 1));
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0)
        return fd;
    if (fd >= 0)
        close(fd);
    return -1;
}

template <class Condition>
bool WaitFor(Condition condition) {
    // The bound is for a machine that never gets there, not for a slow one.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return condition();
}

TEST(HttpTestServer, ARequestLeftUnansweredIsFreedOnceTheClientHangsUp) {
    HttpTestServer server;
    ASSERT_TRUE(server.ok());
    server.SetFile("half.bin", std::string(4096, 'h'));
    server.SetFile("mute.bin", "mute");
    server.SetUnanswered("mute.bin");
    const struct {
        const char* request;  // as the server records it
    } cases[] = {
        {"GET /stall/half.bin"},
        {"GET /silent/half.bin"},
        {"GET /files/mute.bin"},
        {"HEAD /files/mute.bin"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        const int fd = Connect(server.Url());
        ASSERT_GE(fd, 0);
        const std::string text = std::string(c.request) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ASSERT_EQ(send(fd, text.data(), text.size(), MSG_NOSIGNAL), static_cast<ssize_t>(text.size()));
        ASSERT_TRUE(WaitFor([&] {
            const auto requests = server.Requests();
            return std::count(requests.begin(), requests.end(), c.request) > 0;
        }));
        EXPECT_EQ(server.HeldRequests(), 1u) << "the server holds the request while the client waits";
        close(fd);
        // Under the sanitizers, what the server did not free shows as a leak at the binary's end.
        EXPECT_TRUE(WaitFor([&] { return server.HeldRequests() == 0; })) << "the server did not see the client hang up";
    }
}

}  // namespace
