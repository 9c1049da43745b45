// What a freed block costs the script host while scripts hold other values: a data table's bytes
// (16 KB, 64 of its fields boxed by a script) freed with 20k / 80k / 320k unrelated values held,
// the host emptying the block's values, against the binding library boxing those 64 fields (what
// the script's reads of them cost) in the same run.
#include <benchmark/benchmark.h>

#include "game/script/ScriptValueBoxes.h"

#include <lua.hpp>
#include <tolua++.h>

#include <vector>

namespace {

constexpr size_t kTableBytes = 16 * 1024;
constexpr int kFieldsBoxed = 64;
constexpr char kType[] = "BenchValue";

struct HeldValues {
    lua_State* L = luaL_newstate();
    std::vector<double> unrelated;
    std::vector<char> table = std::vector<char>(kTableBytes);

    explicit HeldValues(size_t count) : unrelated(count) {
        tolua_open(L);
        tolua_usertype(L, kType);
        lua_newtable(L);  // keeps the boxes alive
        for (size_t i = 0; i < count; ++i) {
            tolua_pushusertype(L, &unrelated[i], kType);
            lua_rawseti(L, 1, static_cast<int>(i) + 1);
        }
    }
    ~HeldValues() { lua_close(L); }

    // The script's reads of the table's fields: a box for each, held.
    void BoxFields() {
        lua_newtable(L);
        for (int i = 0; i < kFieldsBoxed; ++i) {
            tolua_pushusertype(L, &table[static_cast<size_t>(i) * (kTableBytes / kFieldsBoxed)], kType);
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, LUA_REGISTRYINDEX, "bench_fields");
    }
};

void BM_TableFreed_Host(benchmark::State& state) {
    HeldValues held(static_cast<size_t>(state.range(0)));
    held.BoxFields();
    EmptyScriptValues(held.L, held.table.data(), kTableBytes);  // the first range measures the tables
    for (auto _ : state) {
        state.PauseTiming();
        held.BoxFields();
        state.ResumeTiming();
        EmptyScriptValues(held.L, held.table.data(), kTableBytes);
    }
}

void BM_TableFreed_FieldsBoxed(benchmark::State& state) {
    HeldValues held(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        held.BoxFields();
        state.PauseTiming();
        EmptyScriptValues(held.L, held.table.data(), kTableBytes);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_TableFreed_Host)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFreed_FieldsBoxed)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
