// A test run in a process of its own: its body runs in a child, and a child that ends fails the test while
// the binary goes on.
#include "support/OwnProcess.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(OwnProcess, TheBodyRunsInAChildOfItsOwn) {
    if (!testsupport::RunsInItsOwnProcess())
        return;
    EXPECT_STREQ(std::getenv("CLIENT_TEST_OWN_PROCESS"), "OwnProcess.TheBodyRunsInAChildOfItsOwn");
}

TEST(OwnProcess, AChildThatEndsFailsTheTestAndTheBinaryGoesOn) {
    if (std::getenv("CLIENT_TEST_OWN_PROCESS"))
        std::abort();  // the child's body
    EXPECT_NONFATAL_FAILURE(static_cast<void>(testsupport::RunsInItsOwnProcess()), "ended by a signal");
}

}  // namespace
