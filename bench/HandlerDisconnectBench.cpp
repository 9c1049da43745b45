// Scripts' handlers of one event of a window, 2,000 / 6,000 / 20,000 of them, each disconnected by the
// script in turn (timed), against subscribing as many in the same run (Baseline/Subscribe). The client
// holds an event's handlers in a list of its own: a disconnection must not walk that list each time, or
// disconnecting them all grows with the square of their number where subscribing them grows with it.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"

#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <lua.hpp>

#include <cstdio>
#include <memory>
#include <string>

namespace {

lua_State* ScriptState() {
    auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
    return module ? module->getLuaState() : nullptr;
}

bool Call(benchmark::State& state, lua_State* L, const char* function, int count) {
    lua_getglobal(L, function);
    lua_pushinteger(L, count);
    if (lua_pcall(L, 1, 0, 0) == 0)
        return true;
    state.SkipWithError(lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
}

const char kScript[] = R"(
local window = CEGUI.WindowManager:getSingleton():createWindow("DefaultWindow", "HandlerDisconnectBench")
local connections = {}
function subscribeHandlers(n)
  for i = 1, n do connections[i] = window:subscribeEvent("Shown", function() end) end
end
function disconnectHandlers(n)
  for i = 1, n do connections[i]:disconnect() end
  connections = {}
end
)";

// Each iteration subscribes `count` handlers and disconnects them, one of the two halves timed.
void Run(benchmark::State& state, bool timeDisconnect) {
    lua_State* L = ScriptState();
    const int count = static_cast<int>(state.range(0));
    for (auto _ : state) {
        if (timeDisconnect)
            state.PauseTiming();
        if (!Call(state, L, "subscribeHandlers", count))
            return;
        if (timeDisconnect)
            state.ResumeTiming();
        else
            state.PauseTiming();
        if (!Call(state, L, "disconnectHandlers", count))
            return;
        if (!timeDisconnect)
            state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * count);
}

void BM_Subscribe(benchmark::State& state) {
    Run(state, false);
}
void BM_Disconnect(benchmark::State& state) {
    Run(state, true);
}

BENCHMARK(BM_Subscribe)->Name("Baseline/Subscribe")->Arg(2000)->Arg(6000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Disconnect)->Name("GUI/Disconnect")->Arg(2000)->Arg(6000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<GuiBenchScene>();
    scene->withScrollView = false;
    lua_State* L = scene->Open() ? ScriptState() : nullptr;
    if (!L || luaL_dostring(L, kScript) != 0) {
        std::fprintf(stderr, "The GUI could not be set up: %s\n", L ? lua_tostring(L, -1) : "no script state");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
