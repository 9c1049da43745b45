// Installing a generated 7z patch (at size k: 500k small files of 0.5-4 KiB and k files of 4 MiB,
// LZMA2; k = 1, 3, 9) with InstallPatch, which unpacks into its staging folder, syncs the staged
// files and its journal, moves everything into place and syncs the folders, against the same
// install without any sync and the 7-Zip command line ("7zz x", or "7z x") extracting the same
// archive into an empty folder, in the same run. All are wall times (7z runs as its own
// process); InstallPatch's CPU time is reported alongside. Run it on a disk, not a tmpfs, for the
// syncs to cost what they cost.
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "net/PatchArchiveWriter.h"
#include "net/PatchUpdate.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

struct PatchFixture {
    fs::path dir;
    std::string archive;
    explicit PatchFixture(int k) {
        dir = fs::temp_directory_path() / ("patchbench-" + std::to_string(::getpid()) + "-" + std::to_string(k));
        fs::create_directories(dir / "bundle");
        fs::create_directories(dir / "docs");
        std::mt19937 rng(7);
        std::vector<std::pair<std::string, std::string>> adds;
        for (int i = 0; i < 500 * k; ++i) {
            std::string bytes(512 + rng() % 3584, '\0');
            for (char& c : bytes)
                c = static_cast<char>('a' + rng() % 8);  // compressible, like text data
            adds.push_back({"data\\d" + std::to_string(i % 20) + "\\f" + std::to_string(i) + ".txt", bytes});
        }
        for (int i = 0; i < k; ++i) {
            std::string bytes(4u << 20, '\0');
            for (size_t k = 0; k < bytes.size(); k += 4) {
                const uint32_t r = rng();
                std::memcpy(&bytes[k], &r, 4);  // not compressible, like textures
            }
            adds.push_back({"data\\big" + std::to_string(i) + ".bin", bytes});
        }
        archive = (dir / "docs" / "patch.tmp").string();
        std::ofstream(archive, std::ios::binary) << nettest::MakePatch(8, adds, {}, {});
    }
    ~PatchFixture() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

PatchFixture& Fixture(int k) {
    static std::map<int, std::unique_ptr<PatchFixture>> fixtures;
    auto& f = fixtures[k];
    if (!f)
        f = std::make_unique<PatchFixture>(k);
    return *f;
}

// state.range(0): the size k; state.range(1): 1 with the syncs, 0 without.
void BM_InstallPatch(benchmark::State& state) {
    PatchFixture& f = Fixture(static_cast<int>(state.range(0)));
    PatchCommitProbe probe;
    probe.sync = state.range(1) != 0;
    SetPatchCommitProbe(&probe);
    SetBundleDirectory((f.dir / "bundle").c_str());
    SetDocumentsDirectory((f.dir / "docs").c_str());
    std::wstring root;
    Utf8ToWideString((f.dir / "bundle").c_str(), root);
    TPatchUpdateStruct patch;
    patch.paths[TPatchUpdateStruct::PATH_ROOT] = root;
    patch.paths[TPatchUpdateStruct::PATH_VERSION] = root + L"/versionid.dat";
    patch.paths[TPatchUpdateStruct::PATH_PATCH] = root + L"/patch.tmp";
    patch.targetVersion = 8;
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(f.dir / "docs" / "data", ec);
        state.ResumeTiming();
        TPatchResult result;
        if (!InstallPatch(&patch, &result))
            state.SkipWithError("install failed");
    }
    SetPatchCommitProbe(nullptr);
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
}
BENCHMARK(BM_InstallPatch)
    ->ArgsProduct({{1, 3, 9}, {1, 0}})
    ->ArgNames({"k", "sync"})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();

void BM_SevenZipExtract(benchmark::State& state) {
    PatchFixture& f = Fixture(static_cast<int>(state.range(0)));
    const fs::path out = f.dir / "7z-out";
    // Debian's 7zip package installs the tool as 7zz; p7zip-full's is 7z.
    const char* tool = std::system("command -v 7zz >/dev/null 2>&1") == 0 ? "7zz" : "7z";
    const std::string command =
        std::string(tool) + " x -y -bd -o" + out.string() + " " + f.archive + " >/dev/null 2>&1";
    for (auto _ : state) {
        state.PauseTiming();
        std::error_code ec;
        fs::remove_all(out, ec);
        fs::create_directories(out);
        state.ResumeTiming();
        if (std::system(command.c_str()) != 0) {
            state.SkipWithError("7z x failed (is Debian's 7zip installed?)");
            break;
        }
    }
}
BENCHMARK(BM_SevenZipExtract)->Arg(1)->Arg(3)->Arg(9)->ArgName("k")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
