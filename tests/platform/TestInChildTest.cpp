// A test run in a child process of its own passes only when the child ran it.
#include "support/TestInChild.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

constexpr char kInChild[] = "TEST_IN_CHILD_RUNS";

TEST(TestInChild, RunsTheNamedTestInAChild) {
    if (std::getenv(kInChild))
        return;  // the child's run
    EXPECT_EQ(testsupport::RunTestInChild("TestInChild.RunsTheNamedTestInAChild", std::string(kInChild) + "=1"), 0);
}

TEST(TestInChild, AFilterThatNamesNoTestFails) {
    EXPECT_EQ(testsupport::RunTestInChild("TestInChild.NoSuchTest", std::string(kInChild) + "=1"), -1);
}

}  // namespace
