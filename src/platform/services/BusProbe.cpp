#include "platform/services/BusProbe.h"

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform {

namespace {

using Clock = std::chrono::steady_clock;

// What one step with the bus came to.
enum class Step { kDone, kFailed, kTimedOut };

class Socket {
public:
    explicit Socket(int fd) : m_fd(fd) {}
    ~Socket() {
        if (m_fd >= 0)
            close(m_fd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int fd() const { return m_fd; }

private:
    int m_fd;
};

// A place one entry of an address names.
struct Target {
    sockaddr_storage address = {};
    socklen_t length = 0;
    std::string nonceFile;  // nonce-tcp: the file whose 16 bytes open the conversation
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value of an address with its %XX escapes undone; false when an escape is malformed.
bool Unescape(const std::string& value, std::string* out) {
    out->clear();
    for (size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '%') {
            out->push_back(value[i]);
            continue;
        }
        const int high = i + 2 < value.size() ? HexDigit(value[i + 1]) : -1;
        const int low = high >= 0 ? HexDigit(value[i + 2]) : -1;
        if (low < 0)
            return false;
        out->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return true;
}

// The value of `key` in "transport:key=value,key=value"; false when the entry lacks it.
bool Value(const std::string& keys, const char* key, std::string* out) {
    const std::string wanted = std::string(key) + "=";
    for (size_t start = 0; start <= keys.size();) {
        size_t end = keys.find(',', start);
        if (end == std::string::npos)
            end = keys.size();
        if (keys.compare(start, wanted.size(), wanted) == 0 && start + wanted.size() <= end)
            return Unescape(keys.substr(start + wanted.size(), end - start - wanted.size()), out);
        start = end + 1;
    }
    return false;
}

// The places `entry` names, in the order a client tries them; none for a transport that cannot
// be connected to here (a listening address, an unknown or malformed one).
std::vector<Target> Targets(const std::string& entry) {
    std::vector<Target> targets;
    const size_t colon = entry.find(':');
    if (colon == std::string::npos)
        return targets;
    const std::string transport = entry.substr(0, colon);
    const std::string keys = entry.substr(colon + 1);
    if (transport == "unix") {
        std::string path;
        const bool abstract = !Value(keys, "path", &path);
        if (abstract && !Value(keys, "abstract", &path))
            return targets;
        Target target;
        sockaddr_un* unixAddress = reinterpret_cast<sockaddr_un*>(&target.address);
        unixAddress->sun_family = AF_UNIX;
        const size_t room = sizeof(unixAddress->sun_path) - 1;
        if (path.empty() || path.size() > room)
            return targets;
        // A path ends with a NUL; an abstract name starts with one and is as long as it is.
        std::memcpy(unixAddress->sun_path + (abstract ? 1 : 0), path.data(), path.size());
        target.length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + 1);
        targets.push_back(target);
        return targets;
    }
    if (transport != "tcp" && transport != "nonce-tcp")
        return targets;
    std::string host = "localhost";
    std::string port;
    std::string family;
    std::string nonceFile;
    if (!Value(keys, "port", &port) || (transport == "nonce-tcp" && !Value(keys, "noncefile", &nonceFile)))
        return targets;
    Value(keys, "host", &host);
    Value(keys, "family", &family);
    addrinfo hints = {};
    hints.ai_family = family == "ipv4" ? AF_INET : family == "ipv6" ? AF_INET6 : AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0)
        return targets;
    for (const addrinfo* each = found; each; each = each->ai_next) {
        Target target;
        if (each->ai_addrlen > sizeof(target.address))
            continue;
        std::memcpy(&target.address, each->ai_addr, each->ai_addrlen);
        target.length = each->ai_addrlen;
        target.nonceFile = nonceFile;
        targets.push_back(target);
    }
    freeaddrinfo(found);
    return targets;
}

// Waits until `fd` is ready for `events` (or in error) or the deadline passes; false at the deadline.
bool Ready(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd watched = {fd, events, 0};
        const int ready = poll(&watched, 1, left > 0 ? static_cast<int>(left) : 0);
        if (ready > 0)
            return true;
        if (ready == 0)
            return false;
        if (errno != EINTR)
            return true;  // the call that follows meets the fault
    }
}

Step Connect(const Target& target, Clock::time_point deadline, int* out) {
    const int fd = socket(target.address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return Step::kFailed;
    *out = fd;
    if (connect(fd, reinterpret_cast<const sockaddr*>(&target.address), target.length) == 0)
        return Step::kDone;
    // A local socket whose queue is full: the bus takes no one in, as a stopped bus does.
    if (errno == EAGAIN)
        return Step::kTimedOut;
    if (errno != EINPROGRESS)
        return Step::kFailed;
    if (!Ready(fd, POLLOUT, deadline))
        return Step::kTimedOut;
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0 ? Step::kDone : Step::kFailed;
}

Step Send(int fd, const std::string& bytes, Clock::time_point deadline) {
    for (size_t done = 0; done < bytes.size();) {
        const ssize_t n = send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            if (!Ready(fd, POLLOUT, deadline))
                return Step::kTimedOut;
        } else {
            return Step::kFailed;
        }
    }
    return Step::kDone;
}

// Appends what the bus sends next to `got`; kFailed when it hung up.
Step Receive(int fd, Clock::time_point deadline, std::string* got) {
    for (;;) {
        char buffer[512];
        const ssize_t n = recv(fd, buffer, sizeof buffer, 0);
        if (n > 0) {
            got->append(buffer, static_cast<size_t>(n));
            return Step::kDone;
        }
        if (n == 0 || (errno != EINTR && errno != EAGAIN))
            return Step::kFailed;
        if (errno == EAGAIN && !Ready(fd, POLLIN, deadline))
            return Step::kTimedOut;
    }
}

// The 16 bytes a nonce-tcp bus expects first; false when the file cannot give them.
bool ReadNonce(const std::string& path, std::string* nonce) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return false;
    char bytes[16];
    const ssize_t n = read(fd, bytes, sizeof bytes);
    close(fd);
    if (n != static_cast<ssize_t>(sizeof bytes))
        return false;
    nonce->assign(bytes, sizeof bytes);
    return true;
}

void Align(std::string* message, size_t to) {
    while (message->size() % to != 0)
        message->push_back('\0');
}

void PutUint32(std::string* message, uint32_t value, size_t at) {
    for (int i = 0; i < 4; ++i)
        (*message)[at + static_cast<size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// One header field: its code and a string-like value (signature 's' or 'o'), 8-aligned.
void PutField(std::string* message, char code, char type, const char* value) {
    Align(message, 8);
    message->append({code, 1, type, 0});
    const size_t at = message->size();
    message->append(4, '\0');
    PutUint32(message, static_cast<uint32_t>(std::strlen(value)), at);
    message->append(value);
    message->push_back('\0');
}

// The bus's first call, org.freedesktop.DBus.Hello, as a little-endian message without a body.
std::string HelloMessage() {
    std::string message = {'l', 1 /* method call */, 0, 1 /* protocol version */};
    message.append(12, '\0');  // body length 0, serial, the fields' length
    PutUint32(&message, 1, 8);
    const size_t fieldsStart = message.size();
    PutField(&message, 1, 'o', "/org/freedesktop/DBus");  // path
    PutField(&message, 6, 's', "org.freedesktop.DBus");   // destination
    PutField(&message, 2, 's', "org.freedesktop.DBus");   // interface
    PutField(&message, 3, 's', "Hello");                  // member
    PutUint32(&message, static_cast<uint32_t>(message.size() - fieldsStart), 12);
    Align(&message, 8);
    return message;
}

// The conversation a D-Bus client opens with: a NUL, AUTH EXTERNAL as the process's user, and once
// the bus takes it, BEGIN and Hello. Any word from the bus is an answer.
BusProbeResult Converse(int fd, const Target& target, Clock::time_point deadline) {
    std::string opening;
    if (!target.nonceFile.empty() && !ReadNonce(target.nonceFile, &opening))
        return BusProbeResult::kRefused;
    char uid[32];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(getuid()));
    opening += std::string(1, '\0') + "AUTH EXTERNAL ";
    for (const char* c = uid; *c; ++c) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned>(static_cast<unsigned char>(*c)));
        opening += hex;
    }
    opening += "\r\n";
    Step step = Send(fd, opening, deadline);
    std::string reply;
    while (step == Step::kDone && reply.find("\r\n") == std::string::npos && reply.size() < 4096)
        step = Receive(fd, deadline, &reply);
    if (step != Step::kDone)
        return step == Step::kTimedOut ? BusProbeResult::kSilent : BusProbeResult::kRefused;
    // A bus that refuses EXTERNAL (over tcp) is alive: its client goes on with another mechanism.
    if (reply.compare(0, 3, "OK ") != 0)
        return BusProbeResult::kAnswered;
    step = Send(fd, "BEGIN\r\n" + HelloMessage(), deadline);
    std::string answer;
    if (step == Step::kDone)
        step = Receive(fd, deadline, &answer);
    if (step == Step::kTimedOut)
        return BusProbeResult::kSilent;
    return step == Step::kDone ? BusProbeResult::kAnswered : BusProbeResult::kRefused;
}

}  // namespace

std::string DesktopBusAddress(DesktopBus bus) {
    if (bus == kSystemBus) {
        const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
        if (address && *address)
            return address;
        return "unix:path=/var/run/dbus/system_bus_socket";
    }
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return address;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) {
        const std::string path = std::string(runtime) + "/bus";
        struct stat info;
        if (stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode))
            return "unix:path=" + path;
    }
    return std::string();
}

BusProbeResult ProbeBusAddress(const std::string& address, int boundMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(boundMs > 0 ? boundMs : 0);
    for (size_t start = 0; start < address.size();) {
        size_t end = address.find(';', start);
        if (end == std::string::npos)
            end = address.size();
        for (const Target& target : Targets(address.substr(start, end - start))) {
            int fd = -1;
            const Step connected = Connect(target, deadline, &fd);
            const Socket socket(fd);
            if (connected == Step::kTimedOut)
                return BusProbeResult::kSilent;
            if (connected == Step::kDone)
                return Converse(socket.fd(), target, deadline);
        }
        start = end + 1;
    }
    return BusProbeResult::kRefused;
}

unsigned ProbeDesktopBuses(unsigned buses, int boundMs) {
    unsigned silent = 0;
    for (DesktopBus bus : {kSystemBus, kSessionBus}) {
        if (!(buses & bus))
            continue;
        const std::string address = DesktopBusAddress(bus);
        if (!address.empty() && ProbeBusAddress(address, boundMs) == BusProbeResult::kSilent)
            silent |= bus;
    }
    return silent;
}

}  // namespace platform
