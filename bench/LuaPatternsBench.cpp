// The client's pattern functions (their step count, depth bound and end look) against Lua 5.1's
// own on the same searches, at three subject sizes: a gsub over words, a gmatch over lines and a
// find that backtracks a little at every position.
#include "game/script/LuaPatterns.h"

#include <benchmark/benchmark.h>
#include <lua.hpp>

#include <string>

namespace {

lua_State* NewState(bool bounded) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    if (bounded)
        luapatterns::OpenBoundedPatterns(L);
    return L;
}

const char* const kSearches[] = {
    "return select(2, s:gsub('%w+', '<%0>'))",
    "local n = 0 for a, b in s:gmatch('(%w+) (%w+)\\n') do n = n + 1 end return n",
    "return s:find('(%w+)%s*=%s*(%d+);')",
};

void Run(benchmark::State& state, bool bounded) {
    lua_State* L = NewState(bounded);
    std::string text;
    while (text.size() < static_cast<size_t>(state.range(1)))
        text += "alpha beta\ngamma delta = x\n";
    lua_pushlstring(L, text.data(), text.size());
    lua_setglobal(L, "s");
    const char* search = kSearches[state.range(0)];
    luaL_loadstring(L, search);
    const int function = lua_gettop(L);
    for (auto _ : state) {
        lua_pushvalue(L, function);
        if (lua_pcall(L, 0, 1, 0) != 0)
            state.SkipWithError(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    lua_close(L);
}

void LuaOwn(benchmark::State& state) {
    Run(state, false);
}
void Bounded(benchmark::State& state) {
    Run(state, true);
}

void Sizes(benchmark::internal::Benchmark* b) {
    for (int search = 0; search < 3; search++)
        for (int size : {1 << 10, 1 << 15, 1 << 20})
            b->Args({search, size});
}

BENCHMARK(LuaOwn)->Apply(Sizes);
BENCHMARK(Bounded)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
