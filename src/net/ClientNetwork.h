#pragma once
// The client's one TCP connection to the game server. The event loop runs on a thread of its own
// (libevent, with an asynchronous name lookup, so Connect never blocks on DNS); received bytes are
// cut into frames by the parser (net/PackageParse.h) and each body is queued, together with
// two-byte connected and closed notices, for the main thread. Logic, called once per frame on the
// main thread, first reads what has arrived on the socket itself, then takes the queue apart and
// calls the three handlers there, so all message handling happens on the main thread. The loop
// thread reads only while Logic has not run for a tenth of a second (a pause, or a caller that
// waits on the queue). Sending packs and encodes on the caller's thread and writes to the socket
// there when nothing waits before it, else hands the frame to the loop.
//
// Threads and locks:
// - Connect, Send, Logic and the quiet Close are main-thread calls (Send may come from any one
//   thread at a time). The network thread runs the loop and, on an error, end of stream, time-out
//   or broken frame it sees, closes the connection itself (Close(0)): the loop stops and a closed
//   notice is queued exactly once. What Logic reads ends the same way, closed from Logic. A close from the main thread wins over one in flight on the network
//   thread: then no notice is queued.
// - A close on the main thread stops the loop, joins the thread and only then frees the event
//   objects; a close on the network thread only stops the loop, and the next Connect, Close or the
//   destructor joins the finished thread and frees them. No callback runs on freed memory.
// - The queue lock is held only for one append or removal, never while a handler runs: handlers
//   may call Send, Close or Connect, and blocks queued meanwhile are handled in the same Logic.
//
// Bounds a server cannot break: the queue holds at most kMaxQueuedBytes of message bodies. A
// server that sends faster than the frames handle its messages fills it; the message that would
// pass the bound closes the connection from the network side (a printed line, then the closed
// notice after the messages already queued, which are all delivered). One Logic handles at most
// kMaxBlocksPerLogic blocks, so that a flood cannot hold a frame: the rest wait for the next.
//
// Notices are blocks of exactly two bytes starting 0xFE; Logic tells them from message bodies by
// the first byte alone, so the value 254 is reserved in the first byte of every body.
#include "foundation/Win32Types.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

class BasePackageParse;

// A byte buffer with read and write positions.
class Message_Block {
public:
    Message_Block() = default;
    virtual ~Message_Block();
    Message_Block(const Message_Block&) = delete;
    Message_Block& operator=(const Message_Block&) = delete;

    // Releases any old buffer and allocates size bytes; both positions stay as they are. 0, or -1
    // (no buffer, capacity 0) when the memory cannot be had.
    int init(unsigned long size);
    // Copies the bytes at the write position when they fit in what is left; false otherwise.
    bool append(const void* data, uint32_t length);

    BYTE* m_pBuffer = nullptr;
    uint32_t m_nCapacity = 0;
    uint32_t m_nReadPos = 0;
    uint32_t m_nWritePos = 0;
};

class ClientNetwork {
public:
    // The receive block: 15 bytes more than the largest frame (2 + 65535).
    static constexpr uint32_t kRecvBlockSize = 65552;
    static constexpr BYTE kControlByte = 0xFE;
    static constexpr BYTE kConnectedNotice = 1;
    static constexpr BYTE kClosedNotice = 2;
    // 64 MiB of waiting messages: a thousand of the largest frames, far more than a server sends
    // between two frames. Each block counts kBlockOverhead bytes beyond its body, so that a flood
    // of tiny frames is bounded as well.
    static constexpr size_t kMaxQueuedBytes = 64u * 1024u * 1024u;
    static constexpr size_t kBlockOverhead = 64;
    // Blocks one Logic handles (30 frames a second: 30000 messages a second).
    static constexpr size_t kMaxBlocksPerLogic = 1000;

    // Takes ownership of parser; null makes an EncryptPackageParse.
    explicit ClientNetwork(BasePackageParse* parser = nullptr);
    // Close(1), then frees the event objects and any blocks still queued.
    virtual ~ClientNetwork();
    ClientNetwork(const ClientNetwork&) = delete;
    ClientNetwork& operator=(const ClientNetwork&) = delete;

    // Closes any previous connection quietly and starts a new one to host (a name or an IPv4
    // address) and port. True when the attempt has started; its outcome arrives later as a
    // connected or closed notice. False when the port is out of range or the event objects cannot
    // be made.
    bool Connect(const char* host, int port);
    // quiet 1: closes without a notice (Connect, the manager's closeTCP, the destructor); quiet 0:
    // also queues the closed notice. Either way the transform keys and any partial frame are
    // reset; blocks already queued stay and are delivered before the notice.
    void Close(int quiet);
    // Frames, encodes and hands one body to the connection. False without a connection (before
    // Connect, after any close), for a body the parser cannot frame, or when the write fails. True
    // means handed over, not delivered; while connecting the bytes wait in the output buffer.
    bool Send(const BYTE* body, unsigned length);
    // Handles what is queued, oldest first, at most kMaxBlocksPerLogic blocks (main thread).
    void Logic();

    // True between a delivered connected notice and the next close.
    bool IsConnected() const;
    // Why the network side closed the connection last, for the player ("refused (nothing listens
    // on that port)", "no such host", "the server closed the connection", ...); meant for OnClose.
    std::string CloseReason() const;
    // The read and write time-outs of later connections, in seconds (3600 and 1800 by default;
    // a value of 0 or less switches that time-out off).
    void SetTimeouts(int readSeconds, int writeSeconds);
    // The number of blocks waiting for Logic.
    size_t GetQueuedBlockCount() const;
    BasePackageParse* GetParser() const;

protected:
    // The connection is up.
    virtual void OnConnect() {}
    // The connection was closed from the network side (error, end of stream, time-out, failed
    // connect, broken frame).
    virtual void OnClose() {}
    // One message body; the bytes are valid during the call only.
    virtual void OnReceive(const BYTE* data, unsigned length) {}

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

namespace net {
// Puts libevent into its pthread mode once per process, before any event base exists, and makes a
// write to a closed connection an error of that socket instead of a fatal SIGPIPE. Every
// ClientNetwork calls it; code that makes event bases of its own in the same process calls it
// first.
void UseEventThreads();
}  // namespace net
