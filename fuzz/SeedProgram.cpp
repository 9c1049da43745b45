// The entry of fuzz_seeds, the program that holds every seed writer (fuzz/CMakeLists.txt):
//
//   fuzz_seeds <corpus-root> [WRITER...]
//
// runs the writers named (every one when none is) on the corpus root, each as its own program ran, and fails
// when one does, or when a name is no writer's.
#include <cstdio>
#include <cstring>
#include <string>

#define SEED_WRITER(name) int fuzzseeds_##name##_main(int, char**);
#include "SeedWriterList.h"
#undef SEED_WRITER

namespace {

struct SeedWriter {
    const char* name;
    int (*main)(int, char**);
};

const SeedWriter kSeedWriters[] = {
#define SEED_WRITER(name) {#name, fuzzseeds_##name##_main},
#include "SeedWriterList.h"
#undef SEED_WRITER
};

const SeedWriter* FindWriter(const char* name) {
    for (const SeedWriter& writer : kSeedWriters)
        if (std::strcmp(writer.name, name) == 0)
            return &writer;
    return nullptr;
}

// The writer with the corpus root as its one argument, as its own program was run; true when it succeeded.
bool RunWriter(const SeedWriter& writer, const char* root) {
    std::string name = writer.name;
    std::string rootArgument = root;
    char* argv[] = {name.data(), rootArgument.data(), nullptr};
    const int status = writer.main(2, argv);
    if (status != 0)
        std::fprintf(stderr, "fuzz_seeds: %s failed (status %d)\n", writer.name, status);
    return status == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <corpus-root> [WRITER...]\n", argc > 0 ? argv[0] : "fuzz_seeds");
        return 2;
    }
    for (int i = 2; i < argc; ++i) {
        if (!FindWriter(argv[i])) {
            std::fprintf(stderr, "fuzz_seeds: no seed writer is named \"%s\". The writers:\n", argv[i]);
            for (const SeedWriter& writer : kSeedWriters)
                std::fprintf(stderr, "  %s\n", writer.name);
            return 2;
        }
    }
    bool ok = true;
    if (argc == 2) {
        for (const SeedWriter& writer : kSeedWriters)
            ok = RunWriter(writer, argv[1]) && ok;
    } else {
        for (int i = 2; i < argc; ++i)
            ok = RunWriter(*FindWriter(argv[i]), argv[1]) && ok;
    }
    return ok ? 0 : 1;
}
