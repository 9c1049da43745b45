#pragma once
// The built client run as a player runs it, its standard output and error read by the test. The
// waits are bounded generously for a slow, loaded machine; a client that keeps within them is
// never timed.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace apptest {

using Clock = std::chrono::steady_clock;

// Bounds for a slow, loaded machine; a client that keeps within them is never timed.
const std::chrono::seconds kStartBound(180);
const std::chrono::seconds kEndBound(60);
// For each step of a script's work that a test waits on after the start (a case a frame): a loaded
// machine stretches each alike, so the wait grows with the steps, not one bound for them all.
const std::chrono::seconds kStepBound(180);

// The client started (on the current DISPLAY unless headless) with its standard output and error read by the test.
class RunningClient {
public:
    ~RunningClient() {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_output >= 0)
            close(m_output);
        if (m_input >= 0)
            close(m_input);
        if (m_pidfd >= 0)
            close(m_pidfd);
    }

    // Starts the client on `documents` at 320x180, with `extra` arguments after those, in the
    // test's environment changed by `environment`: "NAME=value" sets, "NAME" unsets. Its standard
    // input is a pipe the test holds open and never writes, as a terminal no one types into.
    bool Start(const std::string& documents, const std::vector<std::string>& extra = {},
               const std::vector<std::string>& environment = {}) {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        int input[2];
        if (pipe(input) != 0) {
            close(fds[0]);
            close(fds[1]);
            return false;
        }
        fcntl(input[1], F_SETFD, FD_CLOEXEC);
        m_input = input[1];
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, input[0], 0);
        posix_spawn_file_actions_addclose(&actions, input[0]);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
        posix_spawn_file_actions_addclose(&actions, fds[1]);
        std::vector<const char*> argv = {TANKCLIENT_PATH, "--documents", documents.c_str(), "--size", "320x180"};
        for (const std::string& argument : extra)
            argv.push_back(argument.c_str());
        argv.push_back(nullptr);
        // A sanitizer build's client ends without a leak report: Mesa and SDL keep a little to the end.
        const char* asan = std::getenv("ASAN_OPTIONS");
        std::vector<std::string> changes = environment;
        changes.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + (asan && *asan ? ":" : "") +
                          "detect_leaks=0");
        std::vector<std::string> variables;
        for (char** entry = environ; *entry; ++entry) {
            bool changed = false;
            for (const std::string& change : changes)
                changed = changed || SameName(*entry, change);
            if (!changed)
                variables.push_back(*entry);
        }
        for (const std::string& change : changes) {
            if (change.find('=') != std::string::npos)
                variables.push_back(change);
        }
        std::vector<char*> envp;
        for (std::string& variable : variables)
            envp.push_back(variable.data());
        envp.push_back(nullptr);
        const int spawned =
            posix_spawn(&m_pid, TANKCLIENT_PATH, &actions, nullptr, const_cast<char* const*>(argv.data()), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        close(input[0]);
        if (spawned != 0) {
            m_pid = -1;
            close(fds[0]);
            return false;
        }
        m_output = fds[0];
        return true;
    }

    // Reads the client's output until it holds `text`. False when the client ends first or the
    // bound passes.
    bool WaitForOutput(const char* text, std::chrono::seconds bound) {
        const Clock::time_point deadline = Clock::now() + bound;
        while (m_text.find(text) == std::string::npos) {
            if (Wait(deadline) != kOutput)
                return false;
        }
        return true;
    }

    // Waits for the client to end, reading its output, and collects the exit status. False when
    // the client is still running after the bound; it is then killed.
    bool WaitForEnd(std::chrono::seconds bound, int* status) {
        const Clock::time_point deadline = Clock::now() + bound;
        int what = kOutput;
        while (what == kOutput)
            what = Wait(deadline);
        if (what != kEnded)
            return false;
        // What the client wrote before it ended is all in the pipe (a helper it started may
        // still hold the pipe open: its end is not waited for).
        while (Read(0)) {
        }
        struct rusage usage {};
        const bool reaped = wait4(m_pid, status, 0, &usage) == m_pid;
        m_peakKiB = usage.ru_maxrss;
        m_pid = -1;
        return reaped;
    }

    // The most the client held of memory at once (its peak resident set), once WaitForEnd has reaped it.
    long PeakKiB() const { return m_peakKiB; }

    const std::string& Output() const { return m_text; }

    // The running client's process id, -1 once it has ended.
    pid_t Pid() const { return m_pid; }

    // Sends `signal` to the running client; false when it has ended.
    bool Signal(int signal) { return m_pid > 0 && kill(m_pid, signal) == 0; }

private:
    // Whether the variable `entry` ("NAME=value") is the one `change` names ("NAME=..." or "NAME").
    static bool SameName(const char* entry, const std::string& change) {
        const size_t length = change.find('=') == std::string::npos ? change.size() : change.find('=');
        return std::strncmp(entry, change.c_str(), length) == 0 && entry[length] == '=';
    }

    enum { kOutput, kEnded, kBoundPassed };

    // Waits until the client writes (its output is read) or ends, or the deadline passes.
    int Wait(Clock::time_point deadline) {
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return kBoundPassed;
            if (m_pidfd < 0)
                m_pidfd = static_cast<int>(syscall(SYS_pidfd_open, m_pid, 0));
            if (m_output < 0 && m_pidfd < 0)
                return kEnded;  // the output's end, and no other sign of the client's
            pollfd fds[2] = {{m_output, POLLIN, 0}, {m_pidfd, POLLIN, 0}};
            const int ready = poll(fds, 2, static_cast<int>(left));
            if (ready < 0 && errno != EINTR)
                return kBoundPassed;
            if (ready <= 0)
                continue;
            if (fds[0].revents && Read(0))
                return kOutput;
            if (fds[1].revents)
                return kEnded;
        }
    }

    // Reads what the output holds within `timeoutMs`; false at its end or when nothing came.
    bool Read(int timeoutMs) {
        if (m_output < 0)
            return false;
        pollfd readable{m_output, POLLIN, 0};
        if (poll(&readable, 1, timeoutMs) <= 0)
            return false;
        char buffer[4096];
        const ssize_t got = read(m_output, buffer, sizeof buffer);
        if (got <= 0) {
            close(m_output);
            m_output = -1;
            return false;
        }
        m_text.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    int m_output = -1;
    int m_input = -1;
    int m_pidfd = -1;
    long m_peakKiB = 0;
    std::string m_text;
};

// Runs xdotool with `arguments` on the test's display (the current DISPLAY); its standard output,
// or "<failed>".
inline std::string Xdotool(const std::string& arguments) {
    FILE* pipe = popen(("xdotool " + arguments + " 2>/dev/null").c_str(), "r");
    if (!pipe)
        return "<failed>";
    std::string out;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe))
        out += buffer;
    return pclose(pipe) == 0 ? out : "<failed>";
}

// How many times `what` stands in `text` (the client's output), counting overlapping places.
inline size_t CountIn(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// A start script that prints "the frames run" in the second frame: a test that ends the client by a signal
// sends it once the start is over.
constexpr const char kFramesRunScript[] =
    "local frames = 0\n"
    "function OnFrame()\n"
    "    frames = frames + 1\n"
    "    if frames == 2 then print('the frames run') io.stdout:flush() end\n"
    "    return true\n"
    "end\n"
    "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, \"OnFrame\")\n";

// Lua: the local table `cases`, each body a function of it.
inline std::string CaseFunctions(const std::vector<std::string>& bodies) {
    std::string script = "local cases = {\n";
    for (const std::string& body : bodies)
        script += "  function() " + body + " end,\n";
    return script + "}\n";
}

// Lua that runs each body as a function in a protected call and prints "case N: ok", or "case N: " and
// the error it raised, a line a case (N from 1).
inline std::string ScriptCases(const std::vector<std::string>& bodies) {
    return CaseFunctions(bodies) + "for i, case in ipairs(cases) do\n"
                                   "  local ok, message = pcall(case)\n"
                                   "  print('case ' .. i .. ': ' .. (ok and 'ok' or tostring(message)))\n"
                                   "end\n"
                                   "io.stdout:flush()\n";
}

// Lua that runs each body as ScriptCases does, one a frame from the frame after the first on: the client
// bounds its start until it shows its first frame, and work that takes as long as a loaded machine makes it
// is not the start's. The frame handler's first call, in the first frame after the start script, is passed over.
inline std::string ScriptCasesAfterFirstFrame(const std::vector<std::string>& bodies) {
    return CaseFunctions(bodies) +
           "local calls = 0\n"
           "function RunACaseAFrame()\n"
           "  calls = calls + 1\n"
           "  local i = calls - 1\n"
           "  if cases[i] then\n"
           "    local ok, message = pcall(cases[i])\n"
           "    print('case ' .. i .. ': ' .. (ok and 'ok' or tostring(message)))\n"
           "    io.stdout:flush()\n"
           "  end\n"
           "  return true\n"
           "end\n"
           "CGameManager:GetGameManager():RegistProcess(CGameManager.System, CGameManager.GameRunOnce, "
           "'RunACaseAFrame')\n";
}

// What the client printed, run headless for three frames with `script` as its start script; `status` is
// its end status, -1 where it did not start or end within the bounds (the output then says which).
inline std::string RunStartScript(const std::string& script, int* status,
                                  const std::vector<std::string>& environment = {}) {
    *status = -1;
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", script);
    RunningClient client;
    if (!client.Start(documents.path(), {"--headless", "--frames", "3"}, environment))
        return std::string("the client did not start: ") + TANKCLIENT_PATH;
    if (!client.WaitForEnd(kStartBound + kEndBound, status))
        return "the client did not end within its bounds:\n" + client.Output();
    return client.Output();
}

// The line case `n` printed ("case n: ..."), or "" where it printed none.
inline std::string CaseLine(const std::string& output, size_t n) {
    const std::string prefix = "case " + std::to_string(n) + ": ";
    const size_t at = output.find(prefix);
    return at == std::string::npos ? std::string() : output.substr(at, output.find('\n', at) - at);
}

// A client's run to its end: its end status (-1 where it did not start or end within the bounds, the
// output then says which), what it printed, and the most memory it held at once.
struct ClientRun {
    int status = -1;
    std::string output;
    long peakKiB = 0;
};

// Runs the client headless with `prelude` as the start of its start script and then the bodies as cases
// (ScriptCasesAfterFirstFrame), a frame each, and waits for each case's line in turn: the first within
// the start's bound, each next within a step's, then the end.
inline ClientRun RunScriptCasesAfterFirstFrame(const std::string& prelude, const std::vector<std::string>& bodies,
                                               const std::vector<std::string>& environment = {}) {
    ClientRun run;
    testsupport::TempDir documents;
    documents.write("gamedata/script/game.lua", prelude + ScriptCasesAfterFirstFrame(bodies));
    RunningClient client;
    // The first frame and a frame a case.
    if (!client.Start(documents.path(), {"--headless", "--frames", std::to_string(bodies.size() + 1)}, environment)) {
        run.output = std::string("the client did not start: ") + TANKCLIENT_PATH;
        return run;
    }
    // A client that ends early is told apart below, by its status and the lines it printed.
    std::string late;
    for (size_t n = 1; n <= bodies.size() && late.empty(); ++n) {
        const std::string line = "case " + std::to_string(n) + ": ";
        if (!client.WaitForOutput(line.c_str(), n == 1 ? kStartBound : kStepBound))
            late = "no \"" + line + "\" line within its bound; ";
    }
    if (!client.WaitForEnd(kEndBound, &run.status)) {
        run.status = -1;
        run.output = late + "the client did not end within its bounds:\n" + client.Output();
        return run;
    }
    run.output = client.Output();
    run.peakKiB = client.PeakKiB();
    return run;
}

// Runs `prelude` and then each case's body as a case (ScriptCases) in the client, and expects the client
// to end with status 0 and each case's line to hold its expected text.
struct ScriptCase {
    std::string body;
    std::string expected;
};
inline void ExpectCaseLines(const std::vector<ScriptCase>& cases, const std::string& output, int status) {
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string line = CaseLine(output, i + 1);
        ASSERT_FALSE(line.empty()) << "case " << i + 1 << "\n" << output;
        EXPECT_NE(line.find(cases[i].expected), std::string::npos) << line;
    }
}

inline std::vector<std::string> CaseBodies(const std::vector<ScriptCase>& cases) {
    std::vector<std::string> bodies;
    for (const ScriptCase& c : cases)
        bodies.push_back(c.body);
    return bodies;
}

inline void ExpectScriptCases(const std::string& prelude, const std::vector<ScriptCase>& cases,
                              const std::vector<std::string>& environment = {}) {
    int status = -1;
    const std::string output = RunStartScript(prelude + ScriptCases(CaseBodies(cases)), &status, environment);
    ExpectCaseLines(cases, output, status);
}

// The same with the cases run a frame each after the first frame (RunScriptCasesAfterFirstFrame): for cases
// whose work would take a loaded machine's client past the bound of its first frame.
inline void ExpectScriptCasesAfterFirstFrame(const std::string& prelude, const std::vector<ScriptCase>& cases,
                                             const std::vector<std::string>& environment = {}) {
    const ClientRun run = RunScriptCasesAfterFirstFrame(prelude, CaseBodies(cases), environment);
    ExpectCaseLines(cases, run.output, run.status);
}

}  // namespace apptest
