// The entry of fuzz_targets, the program that holds every fuzz target (fuzz/CMakeLists.txt): libFuzzer calls one
// LLVMFuzzerTestOneInput a program, so this one passes each input to the target chosen at start-up, by the name
// the program runs under (the build tree's link fuzz/<Name> -> fuzz_targets runs the target <Name>). A target's
// own LLVMFuzzerInitialize runs as it did in a program of its own; no other target's code runs.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define FUZZ_TARGET(name)                                                                                              \
    extern "C" int fuzz_##name##_TestOneInput(const uint8_t*, size_t);                                                 \
    extern "C" __attribute__((weak)) int fuzz_##name##_Initialize(int*, char***);
#include "FuzzTargetList.h"
#undef FUZZ_TARGET

namespace {

struct FuzzTarget {
    const char* name;
    int (*testOneInput)(const uint8_t*, size_t);
    int (*initialize)(int*, char***);  // null for a target without one (a weak reference left unresolved)
};

const FuzzTarget kFuzzTargets[] = {
#define FUZZ_TARGET(name) {#name, fuzz_##name##_TestOneInput, fuzz_##name##_Initialize},
#include "FuzzTargetList.h"
#undef FUZZ_TARGET
};

const FuzzTarget* g_target = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    const char* path = *argc > 0 ? (*argv)[0] : "";
    const char* slash = std::strrchr(path, '/');
    const char* name = slash ? slash + 1 : path;
    for (const FuzzTarget& target : kFuzzTargets) {
        if (std::strcmp(target.name, name) == 0) {
            g_target = &target;
            return target.initialize ? target.initialize(argc, argv) : 0;
        }
    }
    std::fprintf(stderr,
                 "fuzz_targets: no fuzz target is named \"%s\": run the program under a target's name (the build "
                 "tree's fuzz/<Name>, a link to fuzz_targets). The targets:\n",
                 name);
    for (const FuzzTarget& target : kFuzzTargets)
        std::fprintf(stderr, "  %s\n", target.name);
    std::exit(2);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return g_target->testOneInput(data, size);
}
