#pragma once
// A test that needs a process of its own (another environment, or no thread but its own) runs in a
// child process started afresh from its binary, with its output going where this one's goes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// How many tests the child's report (GoogleTest's JSON output at `path`) says ran; -1 without one.
inline int TestsInChildReport(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return -1;
    std::string report;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
        report.append(buffer, n);
    std::fclose(file);
    // The whole run's count comes first, before any suite's.
    const char kKey[] = "\"tests\": ";
    const size_t at = report.find(kKey);
    return at == std::string::npos ? -1 : std::atoi(report.c_str() + at + sizeof kKey - 1);
}

// Runs the named test of this binary (a GoogleTest filter) in a child process with this one's
// environment and `variable` ("NAME=value") set in it; the child's exit status, 0 when it passed
// (or skipped), -1 when it did not start or did not exit, or ran no test (a filter that names none).
inline int RunTestInChild(const std::string& filter, const std::string& variable) {
    const size_t nameLength = variable.find('=') + 1;
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, variable.c_str(), nameLength) != 0)
            variables.emplace_back(*entry);
    variables.push_back(variable);
    std::vector<char*> envp;
    for (std::string& entry : variables)
        envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filterArgument = "--gtest_filter=" + filter;
    std::string brief = GTEST_FLAG_GET(brief) ? "--gtest_brief=1" : "--gtest_brief=0";
    // The child's report says whether the filter found the test: a filter that finds none passes.
    char reportPath[] = "/tmp/test-in-child-XXXXXX";
    const int reportFile = mkstemp(reportPath);
    if (reportFile < 0)
        return -1;
    close(reportFile);
    std::string report = std::string("--gtest_output=json:") + reportPath;
    char* argv[] = {self.data(), filterArgument.data(), brief.data(), report.data(), nullptr};
    std::fflush(nullptr);
    pid_t child = 0;
    int status = 0;
    const bool exited = posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) == 0 &&
                        waitpid(child, &status, 0) == child && WIFEXITED(status);
    const int tests = TestsInChildReport(reportPath);
    unlink(reportPath);
    if (!exited)
        return -1;
    if (tests < 1) {
        std::fprintf(stderr, "no test of this binary matches %s\n", filter.c_str());
        return -1;
    }
    return WEXITSTATUS(status);
}

}  // namespace testsupport
