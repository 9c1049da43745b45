// Writes the engine's lookup tables as a C++ source (usage: engine_tables_gen OUTPUT.cpp): every
// entry as a hexadecimal float literal, exactly the float the entry function gives, so that the
// compiled tables hold the values a computation at start-up would have made.
#include "engine/LookupTableEntries.h"

#include <cstdio>

namespace {

// Sizes as engine/Engine.h declares them; the generated file includes that header, so a mismatch
// fails to build.
constexpr int kTan = 9000;
constexpr int kSin = 450001;
constexpr int kPow = 100;
constexpr int kSphere = 256;

// Writes COUNT entries; a two-dimensional table (ROW above 0) as rows of ROW entries, each row in
// its own braces as the array's type has it.
template <class Entry>
void WriteTable(std::FILE* out, const char* declaration, int count, int row, Entry entry) {
    std::fprintf(out, "%s = {\n", declaration);
    const int perRow = row > 0 ? row : count;
    for (int start = 0; start < count; start += perRow) {
        if (row > 0)
            std::fputs("{\n", out);
        const int end = start + perRow;
        for (int i = start; i < end; ++i)
            std::fprintf(out, "%af,%s", static_cast<double>(entry(i)),
                         (i - start) % 8 == 7 || i + 1 == end ? "\n" : "");
        if (row > 0)
            std::fputs("},\n", out);
    }
    std::fprintf(out, "};\n\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_tables_gen OUTPUT.cpp\n");
        return 2;
    }
    std::FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "engine_tables_gen: cannot write %s\n", argv[1]);
        return 1;
    }
    using namespace D3D_Engine::lookup;
    std::fprintf(out, "// Made by engine_tables_gen from engine/LookupTableEntries.h: do not edit.\n"
                      "#include \"engine/Engine.h\"\n\n");
    WriteTable(out, "float g_TanTable[D3D_Engine::kTanTableSize]", kTan, 0, TanEntry);
    WriteTable(out, "float g_SinTable[D3D_Engine::kSinTableSize]", kSin, 0, SinEntry);
    WriteTable(out, "float g_PowTable[D3D_Engine::kPowTableSize][D3D_Engine::kPowTableSize]", kPow * kPow, kPow,
               [](int i) { return PowEntry(i / kPow, i % kPow); });
    WriteTable(out, "float g_SphereTable[D3D_Engine::kSphereTableSize][D3D_Engine::kSphereTableSize]",
               kSphere * kSphere, kSphere, [](int i) { return SphereEntry(i / kSphere, i % kSphere); });
    const bool written = std::ferror(out) == 0;
    if (std::fclose(out) != 0 || !written) {
        std::fprintf(stderr, "engine_tables_gen: writing %s failed\n", argv[1]);
        return 1;
    }
    return 0;
}
