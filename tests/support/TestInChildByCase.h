#pragma once
// A test of cases that may end its process (a library's assertion, a fault) runs in a child process of its
// binary, so that such an end is one failure of that test, named by its case, and the binary's later tests
// still run. The test's cases after the one that ended a child run in another, which passes over the cases
// before them:
//
//     class Calls : public testsupport::ByCaseInChild<SomeFixture> { ... };
//     TEST_F(Calls, Each) {
//         if (!Here())
//             return;  // the binary's own process: the test ran in its children
//         for (const Call& call : calls) {
//             const testsupport::ChildCase running(call.text);
//             if (!running)
//                 continue;  // a child before this one reached it
//             ...
//         }
//     }
#include "support/TestInChild.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace testsupport {

namespace bycase {

// "cases passed over:path of the progress file" in a child; unset in the binary's own process.
constexpr const char kVariable[] = "TEST_CHILD_BY_CASE";

struct ChildState {
    bool child = false;
    unsigned long passOver = 0;
    std::string progress;
    unsigned long cases = 0;  // cases begun in this test so far, passed over or run
};

inline ChildState& State() {
    static ChildState state;
    return state;
}

// The progress file's one line: "begun N what" while case N runs, "ended N" after it.
inline void Note(const std::string& line) {
    const int file = open(State().progress.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (file < 0)
        return;
    const ssize_t written = write(file, line.data(), line.size());
    (void)written;
    close(file);
}

inline std::string ReadProgress(const std::string& path) {
    std::string text;
    if (FILE* file = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
            text.append(buffer, n);
        std::fclose(file);
    }
    return text;
}

}  // namespace bycase

// In the binary's own process: runs the running test in children of the binary, as many as cases end
// them, reports how they ended as the test's failures, and answers false (the test does nothing more
// here). In such a child: true, the test runs there.
inline bool RunsHereByCase() {
    bycase::ChildState& state = bycase::State();
    state.cases = 0;
    if (const char* given = std::getenv(bycase::kVariable)) {
        char* end = nullptr;
        state.child = true;
        state.passOver = std::strtoul(given, &end, 10);
        state.progress = *end == ':' ? end + 1 : "";
        return true;
    }
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name = std::string(test->test_suite_name()) + "." + test->name();
    for (unsigned long passOver = 0;;) {
        char path[] = "/tmp/test-child-by-case-XXXXXX";
        const int file = mkstemp(path);
        if (file < 0) {
            ADD_FAILURE() << "no file for the child's progress";
            return false;
        }
        close(file);
        const int status =
            RunTestInChild(name, std::string(bycase::kVariable) + "=" + std::to_string(passOver) + ":" + path);
        const std::string progress = bycase::ReadProgress(path);
        unlink(path);
        if (status == 0)
            return false;
        if (status > 0) {
            ADD_FAILURE() << "the test failed in its child process: its failures are above";
            return false;
        }
        // "begun N what": case N ended the child; the cases after it run in another.
        char* end = nullptr;
        const unsigned long reached =
            progress.compare(0, 6, "begun ") == 0 ? std::strtoul(progress.c_str() + 6, &end, 10) : 0;
        if (reached > passOver && *end == ' ') {
            ADD_FAILURE() << "case " << reached
                          << " ended the test's process (its child's output is above): " << end + 1;
            passOver = reached;
            continue;
        }
        ADD_FAILURE() << "the test's process ended "
                      << (!progress.empty() ? "after case " + progress.substr(6) + ", before the next"
                          : passOver == 0   ? std::string("before any case of it began")
                                            : "before case " + std::to_string(passOver + 1))
                      << ": its child's output is above";
        return false;
    }
}

// A case of a test that runs in a child (RunsHereByCase): false when an earlier child reached it, which
// passes it over. It runs for as long as the scope.
class ChildCase {
public:
    explicit ChildCase(const std::string& what) {
        bycase::ChildState& state = bycase::State();
        m_index = ++state.cases;
        m_runs = !state.child || m_index > state.passOver;
        if (state.child && m_runs)
            bycase::Note("begun " + std::to_string(m_index) + " " + what);
    }
    ~ChildCase() {
        if (bycase::State().child && m_runs)
            bycase::Note("ended " + std::to_string(m_index));
    }
    ChildCase(const ChildCase&) = delete;
    ChildCase& operator=(const ChildCase&) = delete;

    explicit operator bool() const { return m_runs; }

private:
    unsigned long m_index = 0;
    bool m_runs = true;
};

// A fixture whose tests run in a child each (RunsHereByCase): it is set up and taken down there only. A
// test begins with `if (!Here()) return;`.
template <typename Fixture>
class ByCaseInChild : public Fixture {
protected:
    void SetUp() override {
        m_here = RunsHereByCase();
        if (m_here)
            Fixture::SetUp();
    }
    void TearDown() override {
        if (m_here)
            Fixture::TearDown();
    }
    bool Here() const { return m_here; }

private:
    bool m_here = false;
};

}  // namespace testsupport
