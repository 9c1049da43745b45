// Which locale the X input method opens in, for the environments a player may start the client in.
#include "platform/InputMethodLocale.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <string>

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

TEST(InputMethodLocale, TheScopeSetsLcAllOnlyWhileItLivesAndNeverTheProcessLocale) {
    const char* saved = std::getenv("LC_ALL");
    const std::string savedValue = saved ? saved : "";
    setenv("LC_ALL", "xx_XX.UTF-8", 1);
    {
        const platform::ScopedInputMethodLocale scope;
        EXPECT_STREQ(std::getenv("LC_ALL"), "C.UTF-8");
        EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "C");
    }
    EXPECT_STREQ(std::getenv("LC_ALL"), "xx_XX.UTF-8");
    if (saved)
        setenv("LC_ALL", savedValue.c_str(), 1);
    else
        unsetenv("LC_ALL");
}

}  // namespace
