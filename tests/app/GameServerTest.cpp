// The sample started with --server as a player starts it: what became of the connection, and why,
// is said once on the terminal and once in the script log, whether nothing listens at the address
// or a server takes the connection and then ends it. Headless, against listeners of the test's own
// on 127.0.0.1.
#include "RunningClient.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

namespace {

using apptest::kEndBound;
using apptest::kStartBound;
using apptest::RunningClient;

// A listening socket on an ephemeral port of 127.0.0.1; its port.
int Listen(int* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    *port = ntohs(address.sin_port);
    return fd;
}

TEST(GameServer, WhatBecameOfTheConnectionIsSaidOnceWithItsReason) {
    // A port nobody listens on: one just given up.
    int deadPort = 0;
    close(Listen(&deadPort));
    // A server that takes the connection and ends it at once: its end of the stream first, then,
    // once the client has closed too, the socket (closed with the client's greeting unread, the
    // socket would be reset rather than ended).
    int closingPort = 0;
    const int closing = Listen(&closingPort);
    ASSERT_GE(closing, 0);
    std::thread server([closing] {
        const int bound = 1000 * static_cast<int>(kStartBound.count());
        pollfd ready{closing, POLLIN, 0};
        if (poll(&ready, 1, bound) != 1)
            return;
        const int taken = accept(closing, nullptr, nullptr);
        if (taken < 0)
            return;
        shutdown(taken, SHUT_WR);
        char buffer[256];
        pollfd readable{taken, POLLIN, 0};
        while (poll(&readable, 1, bound) == 1 && read(taken, buffer, sizeof buffer) > 0) {
        }
        close(taken);
    });
    const struct Case {
        int port;
        std::vector<std::string> said;  // each line once, in order
    } cases[] = {
        {deadPort,
         {"Game server 127.0.0.1:" + std::to_string(deadPort) +
          ": cannot connect: refused (nothing listens on that port)"}},
        {closingPort,
         {"Game server 127.0.0.1:" + std::to_string(closingPort) + ": connected",
          "Game server 127.0.0.1:" + std::to_string(closingPort) +
              ": connection closed: the server closed the connection"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.said.back());
        testsupport::TempDir documents;
        RunningClient client;
        ASSERT_TRUE(client.Start(documents.path(), {"--headless", "--server", "127.0.0.1:" + std::to_string(c.port)}))
            << TANKCLIENT_PATH;
        ASSERT_TRUE(client.WaitForOutput(c.said.back().c_str(), kStartBound)) << client.Output();
        client.Signal(SIGTERM);
        int status = 0;
        ASSERT_TRUE(client.WaitForEnd(kEndBound, &status)) << client.Output();
        const std::string log = documents.read("lua_log.txt");
        for (const std::string* text : {&client.Output(), &log}) {
            size_t after = 0;
            for (const std::string& line : c.said) {
                EXPECT_EQ(apptest::CountIn(*text, line), 1u) << line << "\n" << *text;
                const size_t at = text->find(line);
                EXPECT_TRUE(at != std::string::npos && at >= after) << line << "\n" << *text;
                after = at == std::string::npos ? after : at;
            }
        }
    }
    server.join();
    close(closing);
}

}  // namespace
