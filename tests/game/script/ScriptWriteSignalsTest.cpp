// A script's write into a file that takes it slowly leaves the end signals to the process's other
// threads: the signal's handler (and with it the end's grace) runs at once, not once the write call
// under way is over (a FUSE mount runs one write call to its end before its thread takes a signal).
#include "game/script/LuaManager.h"
#include "support/LuaTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

namespace {

std::atomic<long> g_handledOn{0};

void NoteHandler(int) {
    g_handledOn = syscall(SYS_gettid);
}

class ScriptWriteSignals : public gametest::ScriptHostTest {};

TEST_F(ScriptWriteSignals, AnEndSignalDuringAScriptsWriteIsTakenByAnotherThread) {
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(signal);
        struct sigaction action = {};
        action.sa_handler = &NoteHandler;
        action.sa_flags = SA_RESTART;
        struct sigaction previous = {};
        ASSERT_EQ(sigaction(signal, &action, &previous), 0);
        g_handledOn = 0;
        const long writer = syscall(SYS_gettid);
        // The script's standard output is a pipe that takes nothing until the signal was handled: the
        // write waits in the kernel meanwhile.
        int pipeEnds[2];
        ASSERT_EQ(pipe(pipeEnds), 0);
        fcntl(pipeEnds[0], F_SETFL, O_NONBLOCK);
        std::fflush(stdout);
        const int savedOutput = dup(STDOUT_FILENO);
        dup2(pipeEnds[1], STDOUT_FILENO);
        close(pipeEnds[1]);
        std::atomic<bool> done{false};
        std::thread reader([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            kill(getpid(), signal);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (g_handledOn == 0 && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            char buffer[1 << 16];
            while (!done) {
                if (read(pipeEnds[0], buffer, sizeof buffer) <= 0)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        });
        const std::string run = Run("io.write(('x'):rep(2^20)) io.stdout:flush()");
        std::fflush(stdout);
        dup2(savedOutput, STDOUT_FILENO);
        close(savedOutput);
        done = true;
        reader.join();
        close(pipeEnds[0]);
        sigaction(signal, &previous, nullptr);
        EXPECT_EQ(run, "");
        EXPECT_NE(g_handledOn.load(), 0) << "the signal was not handled";
        EXPECT_NE(g_handledOn.load(), writer) << "the writing thread took the signal";
    }
}

}  // namespace
