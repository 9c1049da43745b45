// The environment changes only while the process has one thread: a getenv on another thread would
// race with it. Checked in a child process, which starts with one thread whatever the test binary
// runs.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/EnvironmentChange.h"

namespace {

const char kName[] = "TANKCLIENT_TEST_ALONE";

bool Is(const char* expected) {
    const char* value = std::getenv(kName);
    return expected ? value && std::strcmp(value, expected) == 0 : value == nullptr;
}

// The child's checks; the first that fails is its exit status.
int ChangeInChild() {
    if (platform::CountProcessThreads() != 1)
        return 2;
    if (!platform::ChangeEnvironmentAlone(kName, "alone") || !Is("alone"))
        return 3;
    std::mutex lock;
    std::condition_variable released;
    bool release = false;
    std::thread other([&] {
        std::unique_lock<std::mutex> hold(lock);
        released.wait(hold, [&] { return release; });
    });
    int status = 0;
    if (platform::CountProcessThreads() != 2)
        status = 4;
    else if (platform::ChangeEnvironmentAlone(kName, "with another thread") || !Is("alone"))
        status = 5;
    else if (platform::ChangeEnvironmentAlone(kName, nullptr) || !Is("alone"))
        status = 6;
    {
        std::lock_guard<std::mutex> hold(lock);
        release = true;
    }
    released.notify_all();
    other.join();
    if (status == 0 && (!platform::ChangeEnvironmentAlone(kName, nullptr) || !Is(nullptr)))
        status = 7;
    return status;
}

TEST(EnvironmentChange, OnlyWhileTheProcessHasOneThread) {
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(ChangeInChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: more than one thread in the child; 3: refused alone; 4: the second "
                                         "thread not counted; 5, 6: changed beside another thread; 7: refused "
                                         "alone again";
}

}  // namespace
