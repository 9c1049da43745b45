#include "support/BusDaemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testsupport {

BusDaemon::BusDaemon() {
    const std::string socket = m_dir.path() + "/bus";
    const std::string config =
        m_dir.write("bus.conf", "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
                                "1.0//EN\"\n \"http://www.freedesktop.org/standards/dbus/1.0/"
                                "busconfig.dtd\">\n<busconfig>\n  <type>session</type>\n  <listen>unix:path=" +
                                    socket +
                                    "</listen>\n  <auth>EXTERNAL</auth>\n  <policy context=\"default\">\n"
                                    "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                                    "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n"
                                    "  </policy>\n</busconfig>\n");
    const std::string configArgument = "--config-file=" + config;
    // Found before the fork: the child may only make calls that are safe between fork and exec.
    std::string program;
    const char* path = std::getenv("PATH");
    for (std::string rest = path ? path : "/usr/bin:/bin"; program.empty() && !rest.empty();) {
        const size_t colon = rest.find(':');
        const std::string candidate = rest.substr(0, colon) + "/dbus-daemon";
        if (access(candidate.c_str(), X_OK) == 0)
            program = candidate;
        rest = colon == std::string::npos ? std::string() : rest.substr(colon + 1);
    }
    if (program.empty()) {
        m_error = "dbus-daemon is not installed";
        return;
    }
    const char* argv[] = {program.c_str(), configArgument.c_str(), "--nofork", "--print-address=1", nullptr};
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        m_error = "no pipe for dbus-daemon's address";
        return;
    }
    const pid_t parent = getpid();
    m_pid = fork();
    if (m_pid == 0) {
        // The daemon ends with the test process
        // (SIGKILL: a stopped daemon would keep a SIGTERM pending for ever). Its complaints (run
        // as root, it cannot raise its file limit) are not the test's.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        dup2(fds[1], 1);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0)
            dup2(quiet, 2);
        execv(argv[0], const_cast<char* const*>(argv));
        _exit(127);
    }
    close(fds[1]);
    if (m_pid < 0) {
        close(fds[0]);
        m_error = "dbus-daemon did not start";
        return;
    }
    // The daemon prints its address once it listens (or ends, closing the pipe).
    std::string line;
    pollfd readable{fds[0], POLLIN, 0};
    while (poll(&readable, 1, 60000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n')
            break;
        line += c;
    }
    close(fds[0]);
    if (line.empty())
        m_error = "dbus-daemon printed no address";
    m_address = line;
}

BusDaemon::~BusDaemon() {
    if (m_pid <= 0)
        return;
    Resume();
    kill(m_pid, SIGTERM);
    while (waitpid(m_pid, nullptr, 0) < 0 && errno == EINTR) {
    }
}

void BusDaemon::Pause() {
    if (m_pid <= 0 || m_paused || kill(m_pid, SIGSTOP) != 0)
        return;
    // Stopped once this returns, not merely told to stop.
    int status = 0;
    while (waitpid(m_pid, &status, WUNTRACED) < 0 && errno == EINTR) {
    }
    m_paused = true;
}

void BusDaemon::Resume() {
    if (m_paused)
        kill(m_pid, SIGCONT);
    m_paused = false;
}

}  // namespace testsupport
