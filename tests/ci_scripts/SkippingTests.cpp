// A GoogleTest binary for the tests of scripts/test-binaries: one test passes, one skips for the reason the
// tests' list of allowed skips names, SKIPPING_TESTS makes one skip for another reason or one skip that is
// not listed at all, and one is disabled (a filter that selects it alone runs nothing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

bool Asked(const char* what) {
    const char* value = std::getenv("SKIPPING_TESTS");
    return value && std::string(value) == what;
}

TEST(Skipping, Passes) {
    SUCCEED();
}

TEST(Skipping, SkipsOnThisPlatform) {
    if (Asked("another reason"))
        GTEST_SKIP() << "a reason the list does not give";
    GTEST_SKIP() << "a platform's reason";
}

TEST(Skipping, DISABLED_WaitsForItsFix) {
    FAIL() << "a disabled test ran";
}

TEST(Skipping, RunsUnlessAsked) {
    if (Asked("unlisted"))
        GTEST_SKIP() << "not on this machine";
}

}  // namespace
