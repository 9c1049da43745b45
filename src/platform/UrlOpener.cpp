// OpenUrl: the desktop's opener (xdg-open) run as a child of the client, without a shell, and
// waited for on a thread of its own, so that the frame never waits for it and its outcome is
// logged as it is. xdg-open hands the URL to the browser and returns; on a desktop without one it
// exits 3, which is a failure to report, not an opened page.
#include "platform/DeviceServices.h"
#include "platform/services/DeviceServiceHost.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <strings.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

extern char** environ;

namespace {

const char kUrlOpener[] = "xdg-open";

// The openers still running, counted for those who wait for their outcome. Made once and never
// destroyed: a waiting thread may still hold it while the process ends.
struct RunningOpeners {
    std::mutex lock;
    std::condition_variable ended;
    int count = 0;
};

RunningOpeners& Openers() {
    static RunningOpeners* openers = new RunningOpeners;
    return *openers;
}

// The URL as the log shows it: control characters made visible.
std::string ShownUrl(const std::string& url) {
    std::string shown;
    shown.reserve(url.size());
    for (char ch : url) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (c < 0x20 || c == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof(escaped), "\\x%02X", c);
            shown += escaped;
        } else {
            shown += ch;
        }
    }
    return shown;
}

// "http://" or "https://" (any case) followed by something.
bool IsWebUrl(const std::string& url) {
    for (const char* scheme : {"http://", "https://"}) {
        const size_t n = std::strlen(scheme);
        if (url.size() > n && strncasecmp(url.c_str(), scheme, n) == 0)
            return true;
    }
    return false;
}

void LogOpenerOutcome(const std::string& shown, const std::string& failure) {
    if (failure.empty())
        platform::DeviceServiceSay("OpenUrl: opened " + shown);
    else
        platform::DeviceServiceSay("OpenUrl: the desktop's opener failed for " + shown + ": " + failure);
}

// How the opener ended, as the log tells it; empty when it succeeded. The exit statuses are
// xdg-open's own (xdg-open(1)).
std::string OpenerFailure(int waitStatus) {
    std::string text = kUrlOpener;
    if (WIFSIGNALED(waitStatus)) {
        const int signal = WTERMSIG(waitStatus);
        const char* name = sigabbrev_np(signal);
        return text + " was ended by signal " + std::to_string(signal) +
               (name ? std::string(" (SIG") + name + ")" : "");
    }
    const int status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
    if (status == 0)
        return std::string();
    text += " exited with status " + std::to_string(status);
    switch (status) {
    case 1:
        return text + " (it was called wrongly)";
    case 2:
        return text + " (what it was given does not exist)";
    case 3:
        return text + " (no application to open it was found: is a web browser installed?)";
    case 4:
        return text + " (the application failed)";
    default:
        return text;
    }
}

// Starts the opener with the URL as its one argument, found on the PATH and run without a shell.
// It gets none of the client's descriptors but standard output and error (its input reads
// nothing), no blocked signals and the default action for every signal: a browser it starts keeps
// no lock or log file of the client open. Returns 0 and the process, or the error.
int SpawnOpener(const std::string& url, pid_t* pid) {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attributes;
    if (int error = posix_spawn_file_actions_init(&actions))
        return error;
    if (int error = posix_spawnattr_init(&attributes)) {
        posix_spawn_file_actions_destroy(&actions);
        return error;
    }
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    int error = posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!error)
        error = posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    if (!error)
        error = posix_spawnattr_setsigmask(&attributes, &none);
    if (!error)
        error = posix_spawnattr_setsigdefault(&attributes, &all);
    if (!error)
        error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!error) {
        std::string program = kUrlOpener;
        std::string argument = url;
        char* argv[] = {program.data(), argument.data(), nullptr};
        error = posix_spawnp(pid, kUrlOpener, &actions, &attributes, argv, environ);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return error;
}

void OpenerEnded() {
    RunningOpeners& openers = Openers();
    {
        std::lock_guard<std::mutex> guard(openers.lock);
        --openers.count;
    }
    openers.ended.notify_all();
}

// Waits for the opener on its own thread and logs how it ended.
void WaitForOpener(pid_t pid, const std::string& shown) {
    int status = 0;
    pid_t ended;
    do {
        ended = waitpid(pid, &status, 0);
    } while (ended < 0 && errno == EINTR);
    if (ended == pid) {
        LogOpenerOutcome(shown, OpenerFailure(status));
    } else {
        platform::DeviceServiceSay(std::string("OpenUrl: ") + kUrlOpener + " was started for " + shown +
                                   ", but how it ended cannot be read: " + std::strerror(errno));
    }
    OpenerEnded();
}

}  // namespace

bool OpenUrl(const std::string& url) {
    const std::string shown = ShownUrl(url);
    if (!IsWebUrl(url) || url.find('\0') != std::string::npos) {
        platform::DeviceServiceSay("OpenUrl: refused " + shown + " (only http and https URLs are opened)");
        return false;
    }
    RunningOpeners& openers = Openers();
    {
        std::lock_guard<std::mutex> guard(openers.lock);
        ++openers.count;
    }
    pid_t pid = -1;
    if (const int error = SpawnOpener(url, &pid)) {
        LogOpenerOutcome(shown, std::string(kUrlOpener) + " cannot be run: " + std::strerror(error));
        OpenerEnded();
        return false;
    }
    try {
        std::thread(WaitForOpener, pid, shown).detach();
    } catch (const std::system_error& e) {
        // Without a thread to wait on it, the opener's status stays unread until the client ends.
        platform::DeviceServiceSay(std::string("OpenUrl: ") + kUrlOpener + " was started for " + shown +
                                   ", but how it ends cannot be followed: " + e.what());
        OpenerEnded();
    }
    return true;
}

namespace platform {

bool WaitForUrlOpeners(int timeoutMs) {
    RunningOpeners& openers = Openers();
    std::unique_lock<std::mutex> guard(openers.lock);
    return openers.ended.wait_for(guard, std::chrono::milliseconds(timeoutMs), [&] { return openers.count == 0; });
}

}  // namespace platform
