#pragma once
// GL ES 3 paths under test. Every test binary runs with MESA_GLES_VERSION_OVERRIDE=2.0 (the
// client must work with what ES 2.0 has), and Mesa reads it once a process: a test of a path that
// needs GL ES 3 runs in a child process of its own binary, without the override.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <spawn.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace testsupport {

// Whether the current GL context is GL ES 3 or later.
inline bool ContextIsGlesThree() {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int major = 0;
    return version && std::sscanf(version, "OpenGL ES %d", &major) == 1 && major >= 3;
}

// Runs the named test of this binary (a GoogleTest filter) in a child process whose Mesa hands out
// GL ES 3; the child's exit status, 0 when it passed (or skipped, without GL ES 3 at all).
inline int RunTestOnGlesThree(const std::string& filter) {
    std::vector<std::string> variables;
    for (char** entry = environ; *entry; ++entry)
        if (std::strncmp(*entry, "MESA_GLES_VERSION_OVERRIDE=", 27) != 0)
            variables.emplace_back(*entry);
    variables.emplace_back("MESA_GLES_VERSION_OVERRIDE=3.2");
    std::vector<char*> envp;
    for (std::string& variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe", filterArgument = "--gtest_filter=" + filter;
    char* argv[] = {self.data(), filterArgument.data(), nullptr};
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp.data()) != 0)
        return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

}  // namespace testsupport
