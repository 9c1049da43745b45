#pragma once
// GL ES 3 paths under test. Every test binary runs with MESA_GLES_VERSION_OVERRIDE=2.0 (the
// client must work with what ES 2.0 has), and Mesa reads it once a process: a test of a path that
// needs GL ES 3 runs in a child process of its own binary, without the override.
#include "support/TestInChild.h"

#include <GLES2/gl2.h>

#include <cstdio>
#include <string>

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
    return RunTestInChild(filter, "MESA_GLES_VERSION_OVERRIDE=3.2");
}

}  // namespace testsupport
