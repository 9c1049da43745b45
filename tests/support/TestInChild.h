#pragma once
// A test that needs a process of its own (another environment, or no thread but its own) runs in a
// child process started afresh from its binary, with its output going where this one's goes.
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Runs the named test of this binary (a GoogleTest filter) in a child process with this one's
// environment and `variable` ("NAME=value") set in it; the child's exit status, 0 when it passed
// (or skipped), -1 when it did not start or did not exit.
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
    char* argv[] = {self.data(), filterArgument.data(), brief.data(), nullptr};
    std::fflush(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
