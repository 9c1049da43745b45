// What a freed block costs the script host while scripts hold other values: a data table's bytes
// (16 KB, 64 of its fields boxed by a script) freed with 20k / 80k / 320k unrelated values held,
// the host emptying the block's values, against the binding library boxing those 64 fields (what
// the script's reads of them cost) in the same run. And what a value the collector owns costs to
// make and collect (an iterator a loop lets go), 1,000 a run, beside 20k / 80k / 320k such values
// held: with the host's collector guards and the room its tables give back, against the binding
// library's own collection in the same run.
#include <benchmark/benchmark.h>

#include "game/script/ScriptCollectors.h"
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

constexpr char kOwnedType[] = "BenchOwned";

int DeleteOwned(lua_State* L) {
    delete static_cast<double*>(tolua_tousertype(L, 1, nullptr));
    return 0;
}

struct OwnedValues {
    lua_State* L = luaL_newstate();

    OwnedValues(size_t count, bool host) {
        tolua_open(L);
        tolua_module(L, nullptr, 0);
        tolua_beginmodule(L, nullptr);
        tolua_usertype(L, kOwnedType);
        tolua_cclass(L, kOwnedType, kOwnedType, "", DeleteOwned);
        tolua_endmodule(L);
        if (host)
            GuardScriptCollectors(L);
        lua_newtable(L);  // keeps the held values alive
        for (size_t i = 0; i < count; ++i) {
            tolua_pushusertype_and_takeownership(L, new double(0), kOwnedType);
            lua_rawseti(L, 1, static_cast<int>(i) + 1);
        }
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    ~OwnedValues() { lua_close(L); }

    // A loop's values let go as they are made; the collector runs as it would for a script.
    void MakeAndLetGo() {
        for (int i = 0; i < 1000; ++i) {
            tolua_pushusertype_and_takeownership(L, new double(i), kOwnedType);
            lua_pop(L, 1);
        }
    }
};

void BM_ValuesLetGo_Host(benchmark::State& state) {
    OwnedValues owned(static_cast<size_t>(state.range(0)), true);
    for (auto _ : state) {
        owned.MakeAndLetGo();
        GiveBackScriptTableRoom(owned.L);  // the host's call ends
    }
}

void BM_ValuesLetGo_Library(benchmark::State& state) {
    OwnedValues owned(static_cast<size_t>(state.range(0)), false);
    for (auto _ : state)
        owned.MakeAndLetGo();
}

}  // namespace

BENCHMARK(BM_ValuesLetGo_Host)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ValuesLetGo_Library)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFreed_Host)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TableFreed_FieldsBoxed)->Arg(20000)->Arg(80000)->Arg(320000)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
