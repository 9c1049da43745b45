// The main of every test binary: the environment every test expects, set before anything
// starts (an explicit setting from outside wins), and a check after every test that it put back
// what it started, so that a whole binary run in one process behaves as each test run alone.
#include <gtest/gtest.h>

#include "foundation/FileSystem.h"
#include "foundation/LiveObjects.h"
#include "foundation/Singleton.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// What a test can leave behind for the next one: registered singletons (the game's managers), live
// graphics devices and the file layer's directories, one entry each.
std::vector<std::string> ProcessState() {
    std::vector<std::string> state;
    for (ISingleton* singleton : ISingleton::GetRegistrySnapshot())
        state.push_back(std::string("singleton ") + singleton->GetTypeName());
    if (const std::string alive = LiveObjects::Describe(); !alive.empty())
        state.push_back("alive: " + alive);
    if (const std::string directories = DescribeFileDirectories(); !directories.empty())
        state.push_back("file directories: " + directories);
    return state;
}

// The entries of `after` that `before` does not hold, joined; empty when there are none (what a test
// took down of an earlier test's leftovers is no fault of its own).
std::string Added(const std::vector<std::string>& before, const std::vector<std::string>& after) {
    std::string out;
    for (const std::string& entry : after) {
        if (std::find(before.begin(), before.end(), entry) != before.end())
            continue;
        if (!out.empty())
            out += "; ";
        out += entry;
    }
    return out;
}

// A suite may set up shared state once (SetUpTestSuite) and take it down at its end: each test is held
// to the state its suite started it with, and the suite to the state before it.
class ProcessStateCheck : public testing::EmptyTestEventListener {
public:
    void OnTestSuiteStart(const testing::TestSuite&) override {
        m_beforeSuite = ProcessState();
        m_suiteStateTaken = false;
    }

    void OnTestStart(const testing::TestInfo&) override {
        if (!m_suiteStateTaken) {
            m_suiteState = ProcessState();
            m_suiteStateTaken = true;
        }
    }

    // End events reach the listeners in the reverse order of their appending: this one, appended after
    // the result printer, runs first, so a test failed here is printed as failed.
    void OnTestEnd(const testing::TestInfo&) override {
        const std::vector<std::string> now = ProcessState();
        if (const std::string added = Added(m_suiteState, now); !added.empty())
            ADD_FAILURE() << "the test left state behind (release it in the test or its fixture's TearDown, "
                             "e.g. with testsupport::ReleaseGameState from support/TestTeardown.h): "
                          << added;
        // Each leftover is reported once: the next test is held to what this one left.
        m_suiteState = now;
    }

    void OnTestSuiteEnd(const testing::TestSuite& suite) override {
        if (const std::string added = Added(m_beforeSuite, ProcessState()); !added.empty()) {
            std::fprintf(stderr, "[  LEAKED  ] %s left state behind after its last test: %s\n", suite.name(),
                         added.c_str());
            m_suiteLeaked = true;
        }
    }

    bool SuiteLeaked() const { return m_suiteLeaked; }

private:
    std::vector<std::string> m_beforeSuite;
    std::vector<std::string> m_suiteState;
    bool m_suiteStateTaken = false;
    bool m_suiteLeaked = false;
};

}  // namespace

int main(int argc, char** argv) {
    // Mesa hands out ES 3.2 when asked for 2.0; the client must see only what ES 2.0 has.
    setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
    // No sound card on test machines: OpenAL Soft's null backend.
    setenv("ALSOFT_DRIVERS", "null", 0);
    // The driver's on-disk shader cache in the build tree, never the user's: every test process, and every
    // client a test starts, finds the programs the run's earlier processes compiled (llvmpipe compiling each
    // anew took about half of a GL test binary's time). A link the cache answers allocates fewer blocks than
    // one it compiles, so a test that counts what a link allocates links programs no run has compiled before.
    setenv("MESA_SHADER_CACHE_DIR", CLIENT_TEST_SHADER_CACHE, 0);
    // Tests never reach the machine's own desktop services: the client's device services find no
    // bus unless a test starts a private one of its own.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/tankclient-tests-system-bus", 1);
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tankclient-tests-session-bus", 1);
    testing::InitGoogleTest(&argc, argv);
    auto* check = new ProcessStateCheck;
    testing::UnitTest::GetInstance()->listeners().Append(check);
    const int result = RUN_ALL_TESTS();
    return result != 0 || check->SuiteLeaked() ? 1 : 0;
}
