#include "platform/EndingWatch.h"

#include <gtest/gtest.h>
#include <pthread.h>

#include <future>

using platform::EndingWatch;

namespace {

struct Reports {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> texts;

    std::function<void(const std::string&)> Sink() {
        return [this](const std::string& text) {
            std::lock_guard<std::mutex> lock(mutex);
            texts.push_back(text);
            changed.notify_all();
        };
    }
    bool WaitForOne() {
        std::unique_lock<std::mutex> lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(60), [this] { return !texts.empty(); });
    }
};

}  // namespace

// An end stuck in a step past the bound is reported with the step and each thread, the stuck
// one by the name it was given, waiting where it waits.
TEST(EndingWatch, AnEndPastItsBoundNamesTheStepAndTheThreads) {
    std::promise<void> release;
    std::promise<void> named;
    std::thread stuck([&] {
        pthread_setname_np(pthread_self(), "stuck-joiner");
        named.set_value();
        release.get_future().wait();
    });
    named.get_future().wait();

    Reports reports;
    {
        EndingWatch watch(std::chrono::milliseconds(50), reports.Sink());
        watch.Stage("closing the GL view");
        watch.Stage("joining the stuck thread");
        ASSERT_TRUE(reports.WaitForOne());
    }
    release.set_value();
    stuck.join();

    ASSERT_EQ(reports.texts.size(), 1u);
    const std::string& report = reports.texts[0];
    EXPECT_NE(report.find("The client has not ended 0.1 s after it began to: it is still in joining the stuck "
                          "thread."),
              std::string::npos)
        << report;
    EXPECT_EQ(report.find("closing the GL view"), std::string::npos) << report;
    // The stuck thread sleeps on its future (a futex); the kernel names the function when it may.
    const size_t line = report.find("stuck-joiner state S waiting in ");
    EXPECT_NE(line, std::string::npos) << report;
}

// An end that completes within its bound reports nothing; nothing is watched before the first
// step.
TEST(EndingWatch, AnEndWithinItsBoundOrNeverBegunReportsNothing) {
    Reports reports;
    {
        EndingWatch idle(std::chrono::milliseconds(1), reports.Sink());
        EndingWatch ended(std::chrono::seconds(60), reports.Sink());
        ended.Stage("closing the game and the GUI");
        ended.Finish();
        ended.Stage("a step after the end");
    }
    EXPECT_TRUE(reports.texts.empty());
}
