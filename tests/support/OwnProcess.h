#pragma once
// A test that may end its process (a library's assertion, a crash after a fault it is there to find: the
// sweeps that refuse every allocation in turn) runs in a process of its own, so that the binary's other
// tests still run and report when it does. At the head of the test's body:
//
//     if (!testsupport::RunsInItsOwnProcess())
//         return;
//
// In the binary's own process it runs the test again, alone, in a child started afresh from the binary
// (TestInChild.h), fails when the child does (a failure, a signal, an abort) and answers false; in the
// child it answers true and the body goes on. The fixture's SetUp and TearDown run in both.
#include "support/TestInChild.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace testsupport {

inline bool RunsInItsOwnProcess() {
    static const char kVariable[] = "CLIENT_TEST_OWN_PROCESS";
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    if (const char* running = std::getenv(kVariable); running && name == running)
        return true;
    const int status = RunTestInChild(name, std::string(kVariable) + "=" + name);
    EXPECT_EQ(status, 0) << name << " failed in its own process: "
                         << (status < 0 ? "it ended by a signal or ran no test (its output is above)"
                                        : "its failures are above");
    return false;
}

}  // namespace testsupport
