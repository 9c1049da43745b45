#include "net/ClientNetwork.h"

#include "net/PackageParse.h"

#include <event2/buffer.h>
#include <event2/bufferevent.h>
#include <event2/dns.h>
#include <event2/event.h>
#include <event2/thread.h>
#include <sys/socket.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>

namespace net {

void UseEventThreads() {
    static std::once_flag once;
    std::call_once(once, [] {
        // A peer that closes while we write must give EPIPE on that socket, not end the process.
        std::signal(SIGPIPE, SIG_IGN);
        evthread_use_pthreads();
        evthread_enable_lock_debugging();
    });
}

}  // namespace net

Message_Block::~Message_Block() {
    delete[] m_pBuffer;
}

int Message_Block::init(unsigned long size) {
    delete[] m_pBuffer;
    m_pBuffer = nullptr;
    m_nCapacity = 0;
    if (size > UINT32_MAX)
        return -1;
    m_pBuffer = new (std::nothrow) BYTE[size ? size : 1];
    if (!m_pBuffer)
        return -1;
    m_nCapacity = static_cast<uint32_t>(size);
    return 0;
}

bool Message_Block::append(const void* data, uint32_t length) {
    if (!m_pBuffer || m_nWritePos > m_nCapacity || length > m_nCapacity - m_nWritePos)
        return false;
    if (length)
        std::memcpy(m_pBuffer + m_nWritePos, data, length);
    m_nWritePos += length;
    return true;
}

// One connection's event objects and loop thread. They are made by Connect on the main thread and
// freed only after the thread has been joined.
struct Session {
    event_base* base = nullptr;
    evdns_base* dns = nullptr;
    bufferevent* bev = nullptr;
    event* stop = nullptr;   // activated from the main thread to end the loop
    event* watch = nullptr;  // the loop's periodic look at who reads and at the read time-out
    std::thread thread;
};

// The connection whose loop runs on the calling thread, if any.
thread_local const void* t_loopOwner = nullptr;

struct ClientNetwork::Impl {
    explicit Impl(BasePackageParse* p) : parser(p) {}

    std::unique_ptr<BasePackageParse> parser;
    Message_Block recv;

    // The current session and whether it has been closed. Guarded by stateLock. Lock order: the
    // loop thread takes it inside its bufferevent callbacks (bufferevent lock held), so no
    // bufferevent call is made while holding it anywhere else.
    std::mutex stateLock;
    Session* session = nullptr;
    // The session's bufferevent until a close: Send writes to it, Logic reads from it. Written under
    // stateLock; read without it by Send and Logic, whose sendLock keeps the bufferevent alive.
    std::atomic<bufferevent*> live{nullptr};
    bool closing = false;
    // Why the network side closed the last connection, for the player; under stateLock.
    std::string closeReason;

    // Serialises Send (the send key must roll in the order frames are written) and keeps the
    // session's bufferevent alive while Send writes to it: only Reap frees it, under this lock.
    std::mutex sendLock;
    // Where Send builds a frame, kept from one Send to the next (under sendLock) so that sending
    // allocates nothing; a frame larger than kRecvBlockSize gets a buffer of its own.
    Message_Block sendFrame;

    mutable std::mutex queueLock;
    std::deque<std::unique_ptr<Message_Block>> queue;
    size_t queuedBytes = 0;  // bodies plus kBlockOverhead per block, guarded by queueLock
    // The queue's length, written under queueLock: Logic looks at it first and takes the lock only
    // when there is something to take, as most frames have nothing.
    std::atomic<size_t> queuedBlocks{0};

    std::atomic<bool> connected{false};
    // The socket has connected and not been closed since: Send may write to it directly.
    std::atomic<bool> socketUp{false};
    int readTimeout = 3600;
    int writeTimeout = 1800;

    // Who reads. While Logic runs (as the client calls it every frame) it reads the socket
    // itself: a message is handled in the first Logic after it arrives, without waking the loop
    // thread, handing it over and contending for the locks. The loop reads only while Logic has
    // not run for kLogicQuiet (a loading pause, a caller that waits on the queue), so that the
    // queue bound, the end of stream and errors are still seen without Logic. The loop's watch
    // switches between the two, on the loop thread (a read event is added and removed only
    // there). Reads on either thread happen under the bufferevent's lock: the bytes stay in order.
    static constexpr std::chrono::milliseconds kLogicQuiet{100};
    static constexpr timeval kWatchPeriod = {0, 50 * 1000};
    std::atomic<int64_t> lastLogic{INT64_MIN / 2};  // steady-clock nanoseconds
    // The last bytes from the server (or the connect), for the read time-out, which the watch
    // counts whichever thread reads.
    std::atomic<int64_t> lastArrival{0};
    bool loopReads = true;                       // under the bufferevent's lock
    bufferevent* watched = nullptr;              // set before the loop starts, cleared after the join
    std::chrono::seconds sessionReadTimeout{0};  // the current connection's, 0 for none
    int sessionWriteTimeout = 0;                 // the current connection's, in seconds, for its close's reason

    void QueueNotice(BYTE what);
    // Appends a block; a message body is refused (false) when the queue would pass kMaxQueuedBytes.
    // Notices are always queued.
    bool Queue(std::unique_ptr<Message_Block> block, bool bounded);
    // Loop thread: ends the connection (with a closed notice when notify is set) unless it is
    // already closing, and stops the loop. `why` is kept for CloseReason.
    void CloseFromLoop(bool notify, const std::string& why);
    // Main thread: takes the session out, stops its loop, joins and frees it.
    void Reap();
    int ParseAndQueue();
    // Main thread (Logic): reads what has arrived on the socket and queues its frames. False
    // when the connection has to close (end of stream, an error, a broken frame), with the
    // reason in logicCloseReason.
    bool ReadArrived();
    // Why Logic closes the connection; main thread only.
    std::string logicCloseReason;
    // Moves what the bufferevent has read into the receive block and queues its frames; false
    // when the connection has to close. Under the bufferevent's lock.
    bool TakeInput(bufferevent* bev);
    // Sender's thread, under sendLock: writes a frame, on the socket itself when nothing waits
    // in the output buffer, else (and whatever the socket does not take) through the loop.
    bool Write(bufferevent* bev, const BYTE* bytes, size_t length);
    void ResetReceive() { recv.m_nReadPos = recv.m_nWritePos = 0; }
    // Why reading what arrived failed, set where it fails; under the bufferevent's lock.
    std::string brokenInput;

    static void OnRead(bufferevent* bev, void* arg);
    static void OnWrite(bufferevent* bev, void* arg) {}
    static void OnEvent(bufferevent* bev, short what, void* arg);
    static void OnStop(evutil_socket_t, short, void* arg);
    static void OnWatch(evutil_socket_t, short, void* arg);
    static int64_t Now() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

bool ClientNetwork::Impl::Queue(std::unique_ptr<Message_Block> block, bool bounded) {
    const size_t size = block->m_nCapacity + kBlockOverhead;
    std::lock_guard<std::mutex> lock(queueLock);
    if (bounded && queuedBytes + size > kMaxQueuedBytes)
        return false;
    queuedBytes += size;
    queue.push_back(std::move(block));
    queuedBlocks.store(queue.size(), std::memory_order_release);
    return true;
}

void ClientNetwork::Impl::QueueNotice(BYTE what) {
    auto block = std::make_unique<Message_Block>();
    if (block->init(2) != 0)
        return;
    const BYTE notice[2] = {kControlByte, what};
    block->append(notice, 2);
    Queue(std::move(block), false);
}

void ClientNetwork::Impl::CloseFromLoop(bool notify, const std::string& why) {
    std::lock_guard<std::mutex> lock(stateLock);
    if (!session || closing)
        return;
    closing = true;
    closeReason = why;
    connected = false;
    socketUp = false;
    if (bufferevent* bev = live.load()) {
        // Called from the bufferevent's own callbacks, and libevent finalises a freed bufferevent
        // in its loop, which stops here: it is freed after the join. The peer sees the close now.
        bufferevent_setcb(bev, nullptr, nullptr, nullptr, nullptr);
        bufferevent_disable(bev, EV_READ | EV_WRITE);
        const evutil_socket_t fd = bufferevent_getfd(bev);
        if (fd >= 0)
            shutdown(fd, SHUT_RDWR);
        live = nullptr;
    }
    parser->Reset();
    ResetReceive();
    if (notify)
        QueueNotice(kClosedNotice);
    event_base_loopbreak(session->base);
}

void ClientNetwork::Impl::Reap() {
    Session* old = nullptr;
    {
        std::lock_guard<std::mutex> lock(stateLock);
        old = session;
        session = nullptr;
        live = nullptr;
        closing = false;
    }
    connected = false;
    socketUp = false;
    if (old) {
        if (old->thread.joinable()) {
            // An activated event stays active until the loop has run it, so the stop cannot be
            // lost even when the loop has not started yet.
            event_active(old->stop, EV_TIMEOUT, 0);
            old->thread.join();
        }
        if (old->bev)
            bufferevent_free(old->bev);
        if (old->dns)
            evdns_base_free(old->dns, 0);
        if (old->stop)
            event_free(old->stop);
        if (old->watch)
            event_free(old->watch);
        if (old->base)
            event_base_free(old->base);
        delete old;
    }
    // The loop is gone: the receive side is this thread's now.
    watched = nullptr;
    parser->Reset();
    ResetReceive();
}

bool ClientNetwork::Impl::Write(bufferevent* bev, const BYTE* bytes, size_t length) {
    // The bufferevent's lock keeps the loop from writing meanwhile, so the bytes stay in order.
    bufferevent_lock(bev);
    if (socketUp.load() && evbuffer_get_length(bufferevent_get_output(bev)) == 0) {
        const evutil_socket_t fd = bufferevent_getfd(bev);
        // A request goes out now instead of waiting for the loop thread to wake and write it.
        while (fd >= 0 && length > 0) {
            const ssize_t sent = ::send(fd, bytes, length, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (sent > 0) {
                bytes += sent;
                length -= static_cast<size_t>(sent);
            } else if (!(sent < 0 && errno == EINTR)) {
                // Full, or an error: the loop writes the rest and reports the error as it would.
                break;
            }
        }
    }
    const bool handed = length == 0 || bufferevent_write(bev, bytes, length) == 0;
    bufferevent_unlock(bev);
    return handed;
}

namespace {

// A socket's error number said for a player, the same whichever of the network thread or a frame's read
// met it.
std::string SocketErrorReason(int error, bool connected) {
    switch (error) {
    case ECONNREFUSED:
        return "refused (nothing listens on that port)";
    case ETIMEDOUT:
        return "timed out (no answer from the host)";
    case EHOSTUNREACH:
    case ENETUNREACH:
        return std::string("the host cannot be reached (") + std::strerror(error) + ")";
    case ECONNRESET:
        return "the server reset the connection";
    case 0:
    case EINPROGRESS:
    case EAGAIN:
        return connected ? "the connection failed" : "the connection could not be made";
    default:
        return std::strerror(error);
    }
}

// Why libevent ended a connection, said for a player: the name lookup's failure, the connect's
// (refused, timed out, unreachable), the server's close, a time-out.
std::string EventReason(bufferevent* bev, short what, bool connected, int writeTimeout) {
    if (const int lookup = bufferevent_socket_get_dns_error(bev)) {
        if (lookup == EVUTIL_EAI_NONAME)
            return "no such host";
        return std::string("the host name could not be looked up (") + evutil_gai_strerror(lookup) + ")";
    }
    if (what & BEV_EVENT_TIMEOUT)
        return connected ? "the server took nothing for " + std::to_string(writeTimeout) + " s (timed out)"
                         : "no answer within " + std::to_string(writeTimeout) + " s (timed out)";
    if ((what & BEV_EVENT_EOF) && !(what & BEV_EVENT_ERROR))
        return "the server closed the connection";
    // The socket's own error first: the error number of the call that failed may have been
    // overwritten on the way here.
    int error = 0;
    socklen_t size = sizeof error;
    const evutil_socket_t fd = bufferevent_getfd(bev);
    if (fd < 0 || getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error == 0)
        error = EVUTIL_SOCKET_ERROR();
    return SocketErrorReason(error, connected);
}

}  // namespace

void ClientNetwork::Impl::OnStop(evutil_socket_t, short, void* arg) {
    event_base_loopbreak(static_cast<event_base*>(arg));
}

void ClientNetwork::Impl::OnWatch(evutil_socket_t, short, void* arg) {
    Impl* impl = static_cast<Impl*>(arg);
    bufferevent* bev = impl->watched;
    bufferevent_lock(bev);
    if (impl->socketUp.load()) {
        const int64_t now = Now();
        const int64_t quiet = std::chrono::duration_cast<std::chrono::nanoseconds>(kLogicQuiet).count();
        const int64_t timeout = std::chrono::duration_cast<std::chrono::nanoseconds>(impl->sessionReadTimeout).count();
        if (timeout > 0 && now - impl->lastArrival.load() >= timeout) {
            impl->CloseFromLoop(true, "nothing came from the server for " +
                                          std::to_string(impl->sessionReadTimeout.count()) + " s");
        } else if (now - impl->lastLogic.load() < quiet) {
            if (impl->loopReads && bufferevent_disable(bev, EV_READ) == 0)
                impl->loopReads = false;
        } else if (!impl->loopReads && bufferevent_enable(bev, EV_READ) == 0) {
            impl->loopReads = true;
            // Bytes that came while neither read are read at the loop's next turn.
        }
    }
    bufferevent_unlock(bev);
}

void ClientNetwork::Impl::OnEvent(bufferevent* bev, short what, void* arg) {
    Impl* impl = static_cast<Impl*>(arg);
    if ((what & (BEV_EVENT_ERROR | BEV_EVENT_TIMEOUT)) || !(what & BEV_EVENT_CONNECTED)) {
        impl->CloseFromLoop(true, EventReason(bev, what, impl->socketUp.load(), impl->sessionWriteTimeout));
        return;
    }
    impl->lastArrival = Now();
    impl->socketUp = true;
    impl->QueueNotice(kConnectedNotice);
}

void ClientNetwork::Impl::OnRead(bufferevent* bev, void* arg) {
    Impl* impl = static_cast<Impl*>(arg);
    if (!impl->TakeInput(bev))
        impl->CloseFromLoop(true, impl->brokenInput);
}

bool ClientNetwork::Impl::TakeInput(bufferevent* bev) {
    evbuffer* input = bufferevent_get_input(bev);
    while (evbuffer_get_length(input) > 0) {
        const uint32_t room = recv.m_nCapacity - recv.m_nWritePos;
        const int moved = room ? evbuffer_remove(input, recv.m_pBuffer + recv.m_nWritePos, room) : 0;
        if (moved <= 0) {
            brokenInput = "what the server sent could not be read";
            return false;
        }
        recv.m_nWritePos += static_cast<uint32_t>(moved);
        lastArrival = Now();
        if (ParseAndQueue() < 0)
            return false;
    }
    return true;
}

bool ClientNetwork::Impl::ReadArrived() {
    lastLogic = Now();
    // The send lock keeps the bufferevent alive (only Reap frees it, under this lock).
    std::lock_guard<std::mutex> guard(sendLock);
    bufferevent* bev = live.load();
    if (!bev || !socketUp.load())
        return true;
    bufferevent_lock(bev);
    // First what the loop took in before it stopped reading.
    bool open = TakeInput(bev);
    const evutil_socket_t fd = open && socketUp.load() ? bufferevent_getfd(bev) : -1;
    while (fd >= 0) {
        const uint32_t room = recv.m_nCapacity - recv.m_nWritePos;
        const ssize_t got = room ? ::recv(fd, recv.m_pBuffer + recv.m_nWritePos, room, MSG_DONTWAIT) : -1;
        if (got < 0 && room && errno == EINTR)
            continue;
        if (got < 0 && room && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got > 0) {
            recv.m_nWritePos += static_cast<uint32_t>(got);
            lastArrival = Now();
        }
        // End of stream, an error or a broken frame: closed as the loop closes, after what was
        // queued.
        if (got == 0)
            brokenInput = "the server closed the connection";
        else if (got < 0)
            brokenInput = SocketErrorReason(errno, true);
        if (got <= 0 || ParseAndQueue() < 0) {
            open = false;
            break;
        }
        if (static_cast<uint32_t>(got) < room)
            break;  // nothing more has arrived
    }
    if (!open)
        logicCloseReason = brokenInput;
    bufferevent_unlock(bev);
    return open;
}

int ClientNetwork::Impl::ParseAndQueue() {
    Message_Block& block = recv;
    const unsigned header = parser->GetHeaderSize(0);
    int queued = 0;
    if (block.m_nWritePos - block.m_nReadPos >= header) {
        while (block.m_nWritePos > block.m_nReadPos) {
            unsigned frameSize = 0, bodyLength = 0;
            int error = 0;
            BYTE* body = parser->Parse(block.m_pBuffer + block.m_nReadPos, block.m_nWritePos - block.m_nReadPos,
                                       &frameSize, &bodyLength, &error);
            if (!body && error == -1) {
                std::printf("recv wrong package\n");
                brokenInput = "the server sent a broken frame";
                return -1;
            }
            if (!body)
                break;
            // A parser must not report more than it was given.
            if (frameSize == 0 || frameSize > block.m_nWritePos - block.m_nReadPos || bodyLength > frameSize) {
                std::printf("recv wrong package\n");
                brokenInput = "the server sent a broken frame";
                return -1;
            }
            if (bodyLength < header) {
                std::printf("recv wrong size package\n");
                brokenInput = "the server sent a frame too short for its header";
                return -1;
            }
            auto message = std::make_unique<Message_Block>();
            if (message->init(bodyLength) != 0) {
                brokenInput = "no memory for what the server sent";
                return -1;
            }
            message->append(body, bodyLength);
            if (!Queue(std::move(message), true)) {
                std::printf("recv flood: more than %zu bytes wait to be handled, connection closed\n",
                            static_cast<size_t>(kMaxQueuedBytes));
                brokenInput = "the server sent more than the client could take in";
                return -1;
            }
            block.m_nReadPos += frameSize;
            queued += static_cast<int>(bodyLength);
            if (block.m_nWritePos - block.m_nReadPos < header)
                break;
        }
    }
    const uint32_t rest = block.m_nWritePos - block.m_nReadPos;
    if (rest && block.m_nReadPos)
        std::memmove(block.m_pBuffer, block.m_pBuffer + block.m_nReadPos, rest);
    block.m_nWritePos = rest;
    block.m_nReadPos = 0;
    return queued;
}

ClientNetwork::ClientNetwork(BasePackageParse* parser)
    : m_impl(std::make_unique<Impl>(parser ? parser : new EncryptPackageParse())) {
    net::UseEventThreads();
    m_impl->recv.init(kRecvBlockSize);
}

ClientNetwork::~ClientNetwork() {
    Close(1);
}

bool ClientNetwork::Connect(const char* host, int port) {
    Close(1);
    if (!host || !host[0] || port <= 0 || port > 65535 || !m_impl->recv.m_pBuffer)
        return false;

    std::unique_ptr<Session> session(new Session());
    session->base = event_base_new();
    if (!session->base)
        return false;
    auto drop = [&session] {
        if (session->bev)
            bufferevent_free(session->bev);
        if (session->dns)
            evdns_base_free(session->dns, 0);
        if (session->stop)
            event_free(session->stop);
        if (session->watch)
            event_free(session->watch);
        event_base_free(session->base);
    };
    session->dns = evdns_base_new(session->base, EVDNS_BASE_INITIALIZE_NAMESERVERS);
    if (!session->dns)
        session->dns = evdns_base_new(session->base, 0);
    session->stop = event_new(session->base, -1, 0, Impl::OnStop, session->base);
    session->watch = event_new(session->base, -1, EV_PERSIST, Impl::OnWatch, m_impl.get());
    session->bev = bufferevent_socket_new(session->base, -1, BEV_OPT_CLOSE_ON_FREE | BEV_OPT_THREADSAFE);
    if (!session->dns || !session->stop || !session->watch || !session->bev ||
        event_add(session->watch, &Impl::kWatchPeriod) != 0) {
        drop();
        return false;
    }
    bufferevent_setcb(session->bev, Impl::OnRead, Impl::OnWrite, Impl::OnEvent, m_impl.get());
    bufferevent_enable(session->bev, EV_READ | EV_WRITE);
    const timeval writeTimeout = {m_impl->writeTimeout, 0};
    // The read time-out is the watch's: the loop's own would count only the loop's reads.
    bufferevent_set_timeouts(session->bev, nullptr, m_impl->writeTimeout > 0 ? &writeTimeout : nullptr);
    m_impl->sessionReadTimeout = std::chrono::seconds(m_impl->readTimeout > 0 ? m_impl->readTimeout : 0);
    m_impl->sessionWriteTimeout = m_impl->writeTimeout;
    m_impl->watched = session->bev;
    m_impl->loopReads = true;
    {
        // The loop does not run yet: nothing else touches the session.
        std::lock_guard<std::mutex> lock(m_impl->stateLock);
        m_impl->session = session.get();
        m_impl->live = session->bev;
        m_impl->closing = false;
    }
    if (bufferevent_socket_connect_hostname(session->bev, session->dns, AF_INET, host, port) != 0) {
        {
            std::lock_guard<std::mutex> lock(m_impl->stateLock);
            m_impl->session = nullptr;
            m_impl->live = nullptr;
        }
        m_impl->watched = nullptr;
        drop();
        return false;
    }
    Session* running = session.release();
    try {
        event_base* base = running->base;
        const Impl* owner = m_impl.get();
        running->thread = std::thread([base, owner] {
            t_loopOwner = owner;
            event_base_dispatch(base);
        });
    } catch (const std::system_error&) {
        std::printf("network thread could not be started\n");
    }
    return true;
}

void ClientNetwork::Close(int quiet) {
    if (t_loopOwner == m_impl.get()) {
        // Only the loop can be stopped from its own thread; the next main-thread close or Connect
        // joins the thread and frees the event objects.
        m_impl->CloseFromLoop(quiet == 0, "closed by the client");
        return;
    }
    std::lock_guard<std::mutex> sendLock(m_impl->sendLock);
    bool notify = false;
    {
        std::lock_guard<std::mutex> lock(m_impl->stateLock);
        notify = quiet == 0 && m_impl->session && !m_impl->closing;
        // A close made here for the network side is one Logic's read ended (or the caller's own).
        if (notify)
            m_impl->closeReason = m_impl->logicCloseReason.empty() ? "closed by the client" : m_impl->logicCloseReason;
        m_impl->logicCloseReason.clear();
    }
    m_impl->Reap();
    if (notify)
        m_impl->QueueNotice(kClosedNotice);
}

bool ClientNetwork::Send(const BYTE* body, unsigned length) {
    if (!body && length)
        return false;
    std::lock_guard<std::mutex> sendLock(m_impl->sendLock);
    bufferevent* bev = m_impl->live.load();
    if (!bev)
        return false;
    BasePackageParse* parser = m_impl->parser.get();
    const unsigned header = parser->GetHeaderSize(length);
    const uint64_t size = static_cast<uint64_t>(length) + header;
    if (size > UINT32_MAX)
        return false;
    Message_Block large;
    Message_Block& frame = size <= kRecvBlockSize ? m_impl->sendFrame : large;
    if (frame.m_nCapacity < size || !frame.m_pBuffer) {
        if (frame.init(&frame == &large ? size : kRecvBlockSize) != 0)
            return false;
    }
    frame.m_nReadPos = frame.m_nWritePos = 0;
    const unsigned packed = parser->Pack(frame.m_pBuffer, body, length);
    // The parser must not claim more than the buffer sized by its own header.
    if (packed == 0 || packed > size || !parser->Encode(frame.m_pBuffer, packed))
        return false;
    return m_impl->Write(bev, frame.m_pBuffer, packed);
}

void ClientNetwork::Logic() {
    if (!m_impl->ReadArrived())
        Close(0);
    for (size_t handled = 0; handled < kMaxBlocksPerLogic; ++handled) {
        std::unique_ptr<Message_Block> block;
        if (m_impl->queuedBlocks.load(std::memory_order_acquire) == 0)
            return;
        {
            std::lock_guard<std::mutex> lock(m_impl->queueLock);
            if (m_impl->queue.empty())
                return;
            block = std::move(m_impl->queue.front());
            m_impl->queue.pop_front();
            m_impl->queuedBytes -= block->m_nCapacity + kBlockOverhead;
            m_impl->queuedBlocks.store(m_impl->queue.size(), std::memory_order_release);
        }
        const uint32_t size = block->m_nWritePos - block->m_nReadPos;
        const BYTE* data = block->m_pBuffer + block->m_nReadPos;
        if (size >= 1 && data[0] == kControlByte) {
            if (size >= 2 && data[1] == kClosedNotice) {
                m_impl->connected = false;
                OnClose();
            } else if (size >= 2 && data[1] == kConnectedNotice) {
                m_impl->connected = true;
                OnConnect();
            }
        } else {
            OnReceive(data, size);
        }
    }
}

std::string ClientNetwork::CloseReason() const {
    std::lock_guard<std::mutex> lock(m_impl->stateLock);
    return m_impl->closeReason;
}

bool ClientNetwork::IsConnected() const {
    return m_impl->connected.load();
}

void ClientNetwork::SetTimeouts(int readSeconds, int writeSeconds) {
    m_impl->readTimeout = readSeconds;
    m_impl->writeTimeout = writeSeconds;
}

size_t ClientNetwork::GetQueuedBlockCount() const {
    std::lock_guard<std::mutex> lock(m_impl->queueLock);
    return m_impl->queue.size();
}

BasePackageParse* ClientNetwork::GetParser() const {
    return m_impl->parser.get();
}
