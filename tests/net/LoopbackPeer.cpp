/*
 * A TCP server on the loopback address that talks to one client at a time and keeps the frame
 * bodies it receives. A libevent loop on its own thread accepts, reads and frees the client.
 * Public calls that touch the client queue a job with RunOnLoop and block until the loop has run
 * it. The recorded state is shared under one mutex, and a single condition variable tells waiting
 * callers that it changed.
 */
#include "LoopbackPeer.h"

#include "net/ClientNetwork.h"
#include "net/PackageParse.h"

#include <arpa/inet.h>
#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/event.h>
#include <event2/listener.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <deque>

namespace nettest {

struct LoopbackPeer::Impl {
    event_base* base = nullptr;
    evconnlistener* listener = nullptr;
    event* wake = nullptr;
    std::thread thread;

    std::mutex lock;
    // Serves both the WaitFor callers and the callers blocked in RunOnLoop, so it is signalled
    // with notify_all: waking one waiter could pick the wrong one.
    std::condition_variable changed;
    std::deque<std::function<void()>> work;  // run on the loop thread
    bufferevent* client = nullptr;           // loop thread only
    EncryptPackageParse parser;              // loop thread only (Frame: under the lock)
    std::string pending;                     // received bytes not yet framed (loop thread)
    // Grows over the whole life of the peer: a new connection does not clear it, nor the
    // connection count.
    std::vector<std::string> bodies;
    int connections = 0;
    bool clientClosed = false;
    bool echo = false;
    std::string echoPrefix;

    // Runs on the loop thread with the lock not held, since it takes the lock itself. With no
    // client it still sets clientClosed and wakes the waiters.
    void DropClient() {
        if (client) {
            bufferevent_free(client);
            client = nullptr;
        }
        std::lock_guard<std::mutex> guard(lock);
        clientClosed = true;
        changed.notify_all();
    }

    // The caller holds the lock, because OnRead parses with the same parser. The frame is two
    // bytes longer than the body, so a body of 12 bytes gives 14, and it is encoded in place after
    // packing.
    std::string FrameLocked(const std::string& body) {
        std::string frame(body.size() + 2, '\0');
        BYTE* out = reinterpret_cast<BYTE*>(&frame[0]);
        parser.Pack(out, reinterpret_cast<const BYTE*>(body.data()), static_cast<unsigned>(body.size()));
        parser.Encode(out, static_cast<unsigned>(frame.size()));
        return frame;
    }

    static void OnAccept(evconnlistener*, evutil_socket_t fd, sockaddr*, int, void* arg) {
        Impl* impl = static_cast<Impl*>(arg);
        // A new connection replaces the one before. This comes before the guard below, as
        // DropClient locks the same mutex.
        impl->DropClient();
        impl->client = bufferevent_socket_new(impl->base, fd, BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE);
        bufferevent_setcb(impl->client, OnRead, nullptr, OnEvent, impl);
        bufferevent_enable(impl->client, EV_READ | EV_WRITE);
        // Half a frame left by the former client would otherwise be read as the start of the new
        // stream.
        impl->pending.clear();
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->parser.Reset();
        impl->clientClosed = false;
        ++impl->connections;
        impl->changed.notify_all();
    }

    static void OnEvent(bufferevent*, short what, void* arg) {
        if (what & (BEV_EVENT_EOF | BEV_EVENT_ERROR))
            static_cast<Impl*>(arg)->DropClient();
    }

    static void OnRead(bufferevent* bev, void* arg) {
        Impl* impl = static_cast<Impl*>(arg);
        evbuffer* input = bufferevent_get_input(bev);
        const size_t length = evbuffer_get_length(input);
        std::string bytes(length, '\0');
        evbuffer_remove(input, &bytes[0], length);
        impl->pending += bytes;
        std::vector<std::string> replies;
        std::unique_lock<std::mutex> guard(impl->lock);
        // One read may carry several frames or only part of one. With 20 bytes pending and a first
        // frame of 14, the erase leaves 6 for the next round; when Parse returns null, the rest
        // waits for more input.
        while (impl->pending.size() >= 2) {
            unsigned frameSize = 0, bodyLength = 0;
            int error = 0;
            BYTE* body =
                impl->parser.Parse(reinterpret_cast<BYTE*>(&impl->pending[0]),
                                   static_cast<unsigned>(impl->pending.size()), &frameSize, &bodyLength, &error);
            if (!body)
                break;
            // Copied out before the erase shifts the buffer that Parse was given.
            std::string plain(reinterpret_cast<char*>(body), bodyLength);
            impl->pending.erase(0, frameSize);
            impl->bodies.push_back(plain);
            // The text starts after the 8 header bytes that JsonBody writes. It is read up to its
            // first zero byte, and a body of exactly 8 bytes echoes the prefix alone.
            if (impl->echo && plain.size() >= 8 && plain[0] == 3 && plain[1] == 1) {
                const char* text = plain.c_str() + 8;
                replies.push_back(impl->FrameLocked(JsonBody(impl->echoPrefix + text)));
            }
        }
        // A waiter may wake on the new body before its echo has been written.
        impl->changed.notify_all();
        guard.unlock();
        for (const std::string& reply : replies)
            bufferevent_write(bev, reply.data(), reply.size());
    }

    static void OnWake(evutil_socket_t, short, void* arg) {
        Impl* impl = static_cast<Impl*>(arg);
        // Drains the whole queue, since several activations may arrive as a single callback.
        for (;;) {
            std::function<void()> job;
            {
                std::lock_guard<std::mutex> guard(impl->lock);
                if (impl->work.empty())
                    return;
                job = std::move(impl->work.front());
                impl->work.pop_front();
            }
            // Runs unlocked: the jobs take the lock themselves, and the mutex is not recursive.
            job();
        }
    }
};

LoopbackPeer::LoopbackPeer() : m_impl(std::make_unique<Impl>()) {
    // Comes before the base is made: libevent gives a base its locks only if threading is already
    // set up, and RunOnLoop activates an event from other threads.
    net::UseEventThreads();
    Impl* impl = m_impl.get();
    impl->base = event_base_new();
    sockaddr_in address;
    std::memset(&address, 0, sizeof(address));
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one, which getsockname reads back below.
    address.sin_port = 0;
    impl->listener = evconnlistener_new_bind(impl->base, Impl::OnAccept, impl,
                                             LEV_OPT_CLOSE_ON_FREE | LEV_OPT_REUSEABLE | LEV_OPT_THREADSAFE, 16,
                                             reinterpret_cast<sockaddr*>(&address), sizeof(address));
    impl->wake = event_new(impl->base, -1, EV_PERSIST, Impl::OnWake, impl);
    if (!impl->listener || !impl->wake)
        return;
    event_add(impl->wake, nullptr);  // keeps the loop alive while idle
    sockaddr_in bound;
    socklen_t size = sizeof(bound);
    getsockname(evconnlistener_get_fd(impl->listener), reinterpret_cast<sockaddr*>(&bound), &size);
    m_port = ntohs(bound.sin_port);
    impl->thread = std::thread([impl] { event_base_dispatch(impl->base); });
}

LoopbackPeer::~LoopbackPeer() {
    Impl* impl = m_impl.get();
    if (impl->thread.joinable()) {
        // The break takes effect after the running callback returns, so the job still reports
        // itself done and this call comes back.
        RunOnLoop([impl] {
            impl->DropClient();
            event_base_loopbreak(impl->base);
        });
        impl->thread.join();
    }
    if (impl->client)
        bufferevent_free(impl->client);
    if (impl->listener)
        evconnlistener_free(impl->listener);
    if (impl->wake)
        event_free(impl->wake);
    event_base_free(impl->base);
}

// Needs the loop running, and must not be called from the loop thread, which would wait for
// itself. The job may capture the caller's locals by reference, because the caller stays here
// until it has finished.
void LoopbackPeer::RunOnLoop(std::function<void()> work) {
    Impl* impl = m_impl.get();
    bool done = false;
    {
        std::lock_guard<std::mutex> guard(impl->lock);
        impl->work.push_back([impl, &done, work] {
            work();
            std::lock_guard<std::mutex> inner(impl->lock);
            done = true;
            impl->changed.notify_all();
        });
    }
    event_active(impl->wake, EV_TIMEOUT, 0);
    std::unique_lock<std::mutex> guard(impl->lock);
    impl->changed.wait(guard, [&done] { return done; });
}

void LoopbackPeer::SetEcho(const std::string& prefix) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    m_impl->echo = true;
    m_impl->echoPrefix = prefix;
}

std::string LoopbackPeer::Frame(const std::string& body) {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->FrameLocked(body);
}

// True means the frame was queued for output, not that the client has received it; false when no
// client is connected.
bool LoopbackPeer::Send(const std::string& body) {
    bool sent = false;
    Impl* impl = m_impl.get();
    RunOnLoop([impl, &body, &sent] {
        if (!impl->client)
            return;
        std::string frame;
        {
            std::lock_guard<std::mutex> guard(impl->lock);
            frame = impl->FrameLocked(body);
        }
        sent = bufferevent_write(impl->client, frame.data(), frame.size()) == 0;
    });
    return sent;
}

bool LoopbackPeer::SendRaw(const std::string& bytes) {
    bool sent = false;
    Impl* impl = m_impl.get();
    RunOnLoop([impl, &bytes, &sent] {
        if (impl->client)
            sent = bufferevent_write(impl->client, bytes.data(), bytes.size()) == 0;
    });
    return sent;
}

// Polls in separate jobs so that the loop can write in between. After 2000 tries, at least 2
// seconds, it closes even if output is left.
void LoopbackPeer::CloseClient() {
    Impl* impl = m_impl.get();
    // What was sent before goes out first: freeing the bufferevent would drop its output.
    for (int i = 0; i < 2000; ++i) {
        bool drained = true;
        RunOnLoop([impl, &drained] {
            drained = !impl->client || evbuffer_get_length(bufferevent_get_output(impl->client)) == 0;
        });
        if (drained)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    RunOnLoop([impl] { impl->DropClient(); });
}

// Unlike CloseClient it does not wait for queued output. The option has to be set before
// DropClient closes the socket.
void LoopbackPeer::ResetClient() {
    Impl* impl = m_impl.get();
    RunOnLoop([impl] {
        // A linger of 0 s makes the close send a reset (RST) instead of the orderly end (FIN).
        if (impl->client) {
            const linger hard = {1, 0};
            setsockopt(bufferevent_getfd(impl->client), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        impl->DropClient();
    });
}

// The predicate runs with the lock held, so it reads the fields directly; calling Bodies() or
// another locking method from it would deadlock. Returns the predicate's last value after at most
// 20 seconds.
bool LoopbackPeer::WaitFor(const std::function<bool()>& predicate) {
    std::unique_lock<std::mutex> guard(m_impl->lock);
    return m_impl->changed.wait_for(guard, std::chrono::seconds(20), predicate);
}

bool LoopbackPeer::WaitForBodies(size_t count) {
    return WaitFor([this, count] { return m_impl->bodies.size() >= count; });
}

bool LoopbackPeer::WaitForConnections(int count) {
    return WaitFor([this, count] { return m_impl->connections >= count; });
}

// The next accept clears the flag, so this tells about the latest connection only.
bool LoopbackPeer::WaitForClientClosed() {
    return WaitFor([this] { return m_impl->clientClosed; });
}

std::vector<std::string> LoopbackPeer::Bodies() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->bodies;
}

int LoopbackPeer::Connections() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->connections;
}

bool LoopbackPeer::ClientClosed() {
    std::lock_guard<std::mutex> guard(m_impl->lock);
    return m_impl->clientClosed;
}

std::string LoopbackPeer::JsonBody(const std::string& text, BYTE type, BYTE subtype) {
    std::string body;
    body.push_back(static_cast<char>(type));
    body.push_back(static_cast<char>(subtype));
    body.append(2, '\0');
    // Counts the closing zero byte and is stored in host byte order. For "hi" it is 3, and the
    // body is 8 + 2 + 1 = 11 bytes.
    const uint32_t count = static_cast<uint32_t>(text.size() + 1);
    body.append(reinterpret_cast<const char*>(&count), 4);
    body.append(text);
    body.push_back('\0');
    return body;
}

}  // namespace nettest
