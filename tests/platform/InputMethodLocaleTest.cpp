// Which locale the X input method opens in, for the environments a player may start the client in.
#include "platform/InputMethodLocale.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <string>
#include <thread>

namespace {

TEST(InputMethodLocale, AnEnvironmentWithoutAnInstalledLocaleGetsCUtf8) {
    if (platform::InputMethodLocaleFor(nullptr, nullptr, nullptr).empty())
        GTEST_SKIP() << "C.UTF-8 is not installed";
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        const char* expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, "C.UTF-8"},          // nothing set: the C locale
        {"", "", "", "C.UTF-8"},                         // set empty is unset
        {nullptr, nullptr, "C", "C.UTF-8"},              // plain C
        {nullptr, nullptr, "POSIX", "C.UTF-8"},          //
        {nullptr, nullptr, "xx_XX.UTF-8", "C.UTF-8"},    // named but not installed
        {nullptr, nullptr, "C.UTF-8", ""},               // installed: kept
        {nullptr, "C.UTF-8", "xx_XX.UTF-8", ""},         // LC_CTYPE before LANG
        {nullptr, "xx_XX.UTF-8", "C.UTF-8", "C.UTF-8"},  //
        {"C", "C.UTF-8", "C.UTF-8", "C.UTF-8"},          // LC_ALL before both
        {"C.UTF-8", "C", nullptr, ""},                   //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.lcAll ? c.lcAll : "-") + " " + (c.lcCtype ? c.lcCtype : "-") + " " +
                     (c.lang ? c.lang : "-"));
        EXPECT_EQ(platform::InputMethodLocaleFor(c.lcAll, c.lcCtype, c.lang), c.expected);
    }
}

// The scope in a child process, which has one thread whatever the test binary runs: LC_ALL named
// while it lives and put back, never the process's locale; beside another thread, left alone.
int ScopeInChild() {
    setenv("LC_ALL", "xx_XX.UTF-8", 1);
    {
        const platform::ScopedInputMethodLocale scope;
        if (std::strcmp(std::getenv("LC_ALL"), "C.UTF-8") != 0)
            return 2;
        if (std::strcmp(std::setlocale(LC_CTYPE, nullptr), "C") != 0)
            return 3;
    }
    if (std::strcmp(std::getenv("LC_ALL"), "xx_XX.UTF-8") != 0)
        return 4;
    std::promise<void> release;
    std::thread other([done = release.get_future()]() mutable { done.wait(); });
    bool changed = false;
    {
        const platform::ScopedInputMethodLocale scope;
        changed = std::strcmp(std::getenv("LC_ALL"), "xx_XX.UTF-8") != 0;
    }
    release.set_value();
    other.join();
    return changed || std::strcmp(std::getenv("LC_ALL"), "xx_XX.UTF-8") != 0 ? 5 : 0;
}

TEST(InputMethodLocale, TheScopeSetsLcAllOnlyWhileItLivesAndTheProcessHasOneThread) {
    if (platform::InputMethodLocaleFor(nullptr, nullptr, nullptr).empty())
        GTEST_SKIP() << "C.UTF-8 is not installed";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(ScopeInChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not set alone; 3: the process's locale changed; 4: not put back; "
                                         "5: changed beside a thread";
}

// Set at the start while the client has one thread (checked in a child process, which has one
// whatever the test binary runs), refused beside another, and never the process's own locale.
int SetInChild() {
    setenv("LC_ALL", "xx_XX.UTF-8", 1);
    if (!platform::SetInputMethodLocaleWhileAlone() || std::strcmp(std::getenv("LC_ALL"), "C.UTF-8") != 0)
        return 2;
    if (std::strcmp(std::setlocale(LC_CTYPE, nullptr), "C") != 0)
        return 3;
    setenv("LC_ALL", "xx_XX.UTF-8", 1);
    std::promise<void> release;
    std::thread other([done = release.get_future()]() mutable { done.wait(); });
    const bool changed = platform::SetInputMethodLocaleWhileAlone();
    release.set_value();
    other.join();
    return changed || std::strcmp(std::getenv("LC_ALL"), "xx_XX.UTF-8") != 0 ? 4 : 0;
}

TEST(InputMethodLocale, LcAllIsSetOnlyWhileTheProcessHasOneThreadAndNeverTheProcessLocale) {
    if (platform::InputMethodLocaleFor(nullptr, nullptr, nullptr).empty())
        GTEST_SKIP() << "C.UTF-8 is not installed";
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        _exit(SetInChild());
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not set alone; 3: the process's locale changed; 4: set beside a thread";
}

}  // namespace
