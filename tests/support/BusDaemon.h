#pragma once
// A dbus-daemon of the test's own: a private configuration (any name may be owned, any call
// made), a socket in a directory of its own, and an end with the test process, also when the
// test crashes. Nothing points at it until the test does (its address()).
#include <sys/types.h>

#include <string>

#include "support/TempDir.h"

namespace testsupport {

class BusDaemon {
public:
    BusDaemon();
    ~BusDaemon();
    BusDaemon(const BusDaemon&) = delete;
    BusDaemon& operator=(const BusDaemon&) = delete;

    // False (with the reason in error()) when the daemon did not start.
    bool ok() const { return !m_address.empty(); }
    const std::string& error() const { return m_error; }
    const std::string& address() const { return m_address; }

    // Stops the daemon (SIGSTOP): it still lets clients connect and never answers them, as a
    // daemon that hangs does. Resume lets it go on; the destructor does too.
    void Pause();
    void Resume();

private:
    TempDir m_dir;
    pid_t m_pid = -1;
    bool m_paused = false;
    std::string m_address;
    std::string m_error;
};

}  // namespace testsupport
