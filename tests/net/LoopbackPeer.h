#pragma once
// A game server of our own on 127.0.0.1: a libevent listener on an ephemeral port, running its
// loop on a thread of its own, speaking the framing with mirrored keys (a fresh parser per
// connection). It records the bodies it receives, can send framed bodies or raw bytes, close or
// reset the client, and echo JSON messages back with a prefix.
#include "foundation/Win32Types.h"

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nettest {

class LoopbackPeer {
public:
    LoopbackPeer();
    ~LoopbackPeer();

    bool ok() const { return m_port != 0; }
    int port() const { return m_port; }

    // Answer every received JSON message (3, 1) with one carrying prefix + the text.
    void SetEcho(const std::string& prefix);

    // Frames and encodes a body and writes it to the current client; false without one.
    bool Send(const std::string& body);
    // Writes bytes as they stand (already framed, or broken on purpose).
    bool SendRaw(const std::string& bytes);
    // Frames and encodes a body without writing it (the peer's send key rolls).
    std::string Frame(const std::string& body);
    // Closes the current client's socket once what was sent to it has been written.
    void CloseClient();
    // Resets the current client's connection at once: the socket is closed with a reset, what it
    // has not written is dropped.
    void ResetClient();

    // Waits (up to a generous limit) until the predicate holds; the predicate runs under the lock.
    bool WaitFor(const std::function<bool()>& predicate);
    bool WaitForBodies(size_t count);
    bool WaitForConnections(int count);
    bool WaitForClientClosed();
    std::vector<std::string> Bodies();
    int Connections();
    bool ClientClosed();

    // A JSON body (3, 1, 0, stream string).
    static std::string JsonBody(const std::string& text, BYTE type = 3, BYTE subtype = 1);

private:
    struct Impl;
    void RunOnLoop(std::function<void()> work);

    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

}  // namespace nettest
