// The game-server connection's costs against baselines in the same run:
// - framing: Pack + Encode of a body, and Parse of the frame (the transform undone in place),
//   against memcpy of the same bytes;
// - a request/response round trip on 127.0.0.1: through ClientNetwork (frame, encode, write to the
//   socket, then Logic called in a loop as the client's frames call it: read, parse, queue,
//   handle) against the same bytes written and read back over a plain blocking TCP socket pair. Both talk to the same kind of echo thread (blocking sockets);
//   only the one for ClientNetwork frames its answers with the transform.
#include "net/ClientNetwork.h"
#include "net/PackageParse.h"

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

std::vector<BYTE> Body(size_t size) {
    std::vector<BYTE> body(size);
    for (size_t i = 0; i < size; ++i)
        body[i] = static_cast<BYTE>(i * 31 + 7);
    body[0] = 3;  // never the notice byte
    return body;
}

void BM_FramePackEncode(benchmark::State& state) {
    const std::vector<BYTE> body = Body(static_cast<size_t>(state.range(0)));
    std::vector<BYTE> frame(body.size() + 2);
    EncryptPackageParse parser;
    for (auto _ : state) {
        const unsigned size = parser.Pack(frame.data(), body.data(), static_cast<unsigned>(body.size()));
        parser.Encode(frame.data(), size);
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_FrameParse(benchmark::State& state) {
    const std::vector<BYTE> body = Body(static_cast<size_t>(state.range(0)));
    std::vector<BYTE> wire(body.size() + 2);
    EncryptPackageParse sender;
    sender.Pack(wire.data(), body.data(), static_cast<unsigned>(body.size()));
    sender.Encode(wire.data(), static_cast<unsigned>(wire.size()));
    std::vector<BYTE> frame(wire.size());
    EncryptPackageParse receiver;
    for (auto _ : state) {
        // Parse decodes in place: each run starts from the wire bytes (the copy is the baseline's
        // whole work, so the difference is the parser's).
        std::memcpy(frame.data(), wire.data(), wire.size());
        receiver.Reset();
        unsigned frameSize = 0, bodyLength = 0;
        int error = 0;
        benchmark::DoNotOptimize(
            receiver.Parse(frame.data(), static_cast<unsigned>(frame.size()), &frameSize, &bodyLength, &error));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

void BM_FrameMemcpy(benchmark::State& state) {
    const std::vector<BYTE> body = Body(static_cast<size_t>(state.range(0)));
    std::vector<BYTE> frame(body.size() + 2);
    for (auto _ : state) {
        std::memcpy(frame.data() + 2, body.data(), body.size());
        benchmark::DoNotOptimize(frame.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}

bool ReadAll(int fd, void* data, size_t size) {
    BYTE* p = static_cast<BYTE*>(data);
    while (size) {
        const ssize_t n = read(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool WriteAll(int fd, const void* data, size_t size) {
    const BYTE* p = static_cast<const BYTE*>(data);
    while (size) {
        const ssize_t n = write(fd, p, size);
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void NoDelay(int fd) {
    int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
}

// A blocking echo server on 127.0.0.1 for one connection at a time: reads a 2-byte length and the
// body and writes them back, undoing and redoing the transform when `framed` is set.
class EchoServer {
public:
    explicit EchoServer(bool framed) : m_framed(framed) {
        m_listen = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        listen(m_listen, 4);
        socklen_t size = sizeof(address);
        getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &size);
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Serve(); });
    }
    ~EchoServer() {
        shutdown(m_listen, SHUT_RDWR);
        close(m_listen);
        m_thread.join();
    }
    int port() const { return m_port; }

private:
    void Serve() {
        const int fd = accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        NoDelay(fd);
        EncryptPackageParse parser;
        std::vector<BYTE> frame(0x10001);
        for (;;) {
            if (!ReadAll(fd, frame.data(), 2))
                break;
            const unsigned length = frame[0] | frame[1] << 8;
            if (!ReadAll(fd, frame.data() + 2, length))
                break;
            if (m_framed) {
                unsigned frameSize = 0, bodyLength = 0;
                int error = 0;
                parser.Parse(frame.data(), length + 2, &frameSize, &bodyLength, &error);
                parser.Encode(frame.data(), length + 2);
            }
            if (!WriteAll(fd, frame.data(), length + 2))
                break;
        }
        close(fd);
    }

    bool m_framed;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
};

class CountingNetwork : public ClientNetwork {
public:
    std::atomic<int> received{0};
    bool up = false;

protected:
    void OnConnect() override { up = true; }
    void OnReceive(const BYTE*, unsigned) override { ++received; }
};

void BM_RoundTripClientNetwork(benchmark::State& state) {
    const std::vector<BYTE> body = Body(static_cast<size_t>(state.range(0)));
    EchoServer server(true);
    CountingNetwork network;
    if (!network.Connect("127.0.0.1", server.port())) {
        state.SkipWithError("connect failed");
        return;
    }
    while (!network.up)
        network.Logic();
    int expected = 0;
    for (auto _ : state) {
        network.Send(body.data(), static_cast<unsigned>(body.size()));
        ++expected;
        while (network.received.load() < expected)
            network.Logic();
    }
    network.Close(1);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()) * 2);
}

// A blocking TCP socket to the echo server on loopback, without Nagle's delay; -1 when it fails.
int ConnectPlainSocket(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        close(fd);
        return -1;
    }
    NoDelay(fd);
    return fd;
}

// The body behind the frame's two length bytes, untransformed: what the plain sockets send.
std::vector<BYTE> PlainFrame(const std::vector<BYTE>& body) {
    std::vector<BYTE> frame(body.size() + 2);
    frame[0] = static_cast<BYTE>(body.size() & 0xFF);
    frame[1] = static_cast<BYTE>(body.size() >> 8);
    std::memcpy(frame.data() + 2, body.data(), body.size());
    return frame;
}

void BM_RoundTripBlockingSockets(benchmark::State& state) {
    const std::vector<BYTE> body = Body(static_cast<size_t>(state.range(0)));
    EchoServer server(false);
    const int fd = ConnectPlainSocket(server.port());
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::vector<BYTE> frame = PlainFrame(body);
    std::vector<BYTE> reply(frame.size());
    for (auto _ : state) {
        WriteAll(fd, frame.data(), frame.size());
        ReadAll(fd, reply.data(), reply.size());
        benchmark::DoNotOptimize(reply.data());
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()) * 2);
}

// The same bytes over a plain socket read the way Logic reads: a non-blocking recv again and
// again until the reply is whole, the caller never sleeping. The floor of a frame-driven reader:
// what ClientNetwork costs beyond it is its own; what this costs beyond the blocking pair is the
// polling (a system call per look, a thread that keeps its core).
void BM_RoundTripPollingSocket(benchmark::State& state) {
    const std::vector<BYTE> body = Body(static_cast<size_t>(state.range(0)));
    EchoServer server(false);
    const int fd = ConnectPlainSocket(server.port());
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    const std::vector<BYTE> frame = PlainFrame(body);
    std::vector<BYTE> reply(frame.size());
    for (auto _ : state) {
        WriteAll(fd, frame.data(), frame.size());
        size_t got = 0;
        while (got < reply.size()) {
            const ssize_t n = recv(fd, reply.data() + got, reply.size() - got, MSG_DONTWAIT);
            if (n > 0)
                got += static_cast<size_t>(n);
            else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
                break;
        }
        benchmark::DoNotOptimize(reply.data());
    }
    close(fd);
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()) * 2);
}

// One Logic when nothing has arrived, as most frames call it, against the one non-blocking recv it
// has to make to know that: the difference is Logic's own cost per call (locks, clock, queue).
void BM_LogicNothingArrived(benchmark::State& state) {
    EchoServer server(true);
    CountingNetwork network;
    if (!network.Connect("127.0.0.1", server.port())) {
        state.SkipWithError("connect failed");
        return;
    }
    while (!network.up)
        network.Logic();
    for (auto _ : state)
        network.Logic();
    network.Close(1);
}

void BM_RecvNothingArrived(benchmark::State& state) {
    EchoServer server(false);
    const int fd = ConnectPlainSocket(server.port());
    if (fd < 0) {
        state.SkipWithError("connect failed");
        return;
    }
    BYTE byte = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(recv(fd, &byte, 1, MSG_DONTWAIT));
    close(fd);
}

}  // namespace

BENCHMARK(BM_FramePackEncode)->Arg(64)->Arg(1024)->Arg(65534);
BENCHMARK(BM_FrameParse)->Arg(64)->Arg(1024)->Arg(65534);
BENCHMARK(BM_FrameMemcpy)->Arg(64)->Arg(1024)->Arg(65534);
BENCHMARK(BM_RoundTripClientNetwork)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RoundTripBlockingSockets)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_RoundTripPollingSocket)->Arg(64)->Arg(4096)->UseRealTime();
BENCHMARK(BM_LogicNothingArrived);
BENCHMARK(BM_RecvNothingArrived);

BENCHMARK_MAIN();
