// What the checks around script entries cost, per call from a Lua loop: an entry of the GUI
// library's Lua module (a field getter and a function taking an object) behind the client's guard, against the same
// entry unguarded on a second state; and a field getter of the engine's generated package, against a
// plain table's field read in the same loop.
#include <benchmark/benchmark.h>

#include "gui/scripting/GuiScriptSupport.h"
#include "script/engine/EngineScriptPackage.h"

#include <CEGUI/DefaultLogger.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <lua.hpp>

#include <string>

namespace {

constexpr int kCallsPerRun = 1000;

struct LuaState {
    lua_State* L = luaL_newstate();
    CEGUI::LuaScriptModule* module = nullptr;
    ~LuaState() {
        if (module)
            CEGUI::LuaScriptModule::destroy(*module);
        lua_close(L);
    }
};

// The library's module opened on `state`, guarded or not.
void OpenGui(LuaState& state, bool guarded) {
    static CEGUI::DefaultLogger* logger = new CEGUI::DefaultLogger();  // the module logs as it opens
    benchmark::DoNotOptimize(logger);
    luaL_openlibs(state.L);
    state.module = &CEGUI::LuaScriptModule::create(state.L);
    state.module->createBindings();
    if (guarded)
        gui::GuardLibraryScriptEntries(state.L, "CEGUI");
}

// Runs `body` kCallsPerRun times per iteration from one Lua function.
void RunLoop(benchmark::State& bench, lua_State* L, const char* setup, const char* body) {
    const std::string code = std::string(setup) + "\nreturn function() local sum = 0 for i = 1, " +
                             std::to_string(kCallsPerRun) + " do sum = sum + " + body + " end return sum end";
    if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 1, 0) != 0) {
        bench.SkipWithError(lua_tostring(L, -1));
        return;
    }
    for (auto _ : bench) {
        lua_pushvalue(L, -1);
        if (lua_pcall(L, 0, 1, 0) != 0) {
            bench.SkipWithError(lua_tostring(L, -1));
            return;
        }
        benchmark::DoNotOptimize(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    bench.SetItemsProcessed(int64_t(bench.iterations()) * kCallsPerRun);
}

const char kGuiSetup[] = "local u = CEGUI.UDim(0.5, 2)";

// `call` on the library's module, guarded or not.
void BM_Gui(benchmark::State& bench, const char* call, bool guarded) {
    LuaState state;
    OpenGui(state, guarded);
    RunLoop(bench, state.L, kGuiSetup, call);
}
const char kFieldGetter[] = "u.scale";
const char kFunction[] = "CEGUI.CoordConverter:asAbsolute(u, 100)";
BENCHMARK_CAPTURE(BM_Gui, field_getter_library, kFieldGetter, false);
BENCHMARK_CAPTURE(BM_Gui, field_getter_guarded, kFieldGetter, true);
BENCHMARK_CAPTURE(BM_Gui, function_library, kFunction, false);
BENCHMARK_CAPTURE(BM_Gui, function_guarded, kFunction, true);

// A field of a field (`r.max.y`: values inside a rectangle the collector owns, noted as its parts and
// keeping it alive) with 1x, 4x and 16x as many rectangles alive: the guard's cost per read stays the
// same whatever the number of objects.
void BM_GuiInnerField(benchmark::State& bench, int live, bool guarded) {
    LuaState state;
    OpenGui(state, guarded);
    const std::string setup = "keep = {} for i = 1, " + std::to_string(live) +
                              " do keep[i] = CEGUI.URect(CEGUI.UDim(i, 0), CEGUI.UDim(0, 0), CEGUI.UDim(0, 0), "
                              "CEGUI.UDim(0, 3)) end local r = keep[1]";
    RunLoop(bench, state.L, setup.c_str(), "r.max.y.offset");
}
BENCHMARK_CAPTURE(BM_GuiInnerField, live1000_library, 1000, false);
BENCHMARK_CAPTURE(BM_GuiInnerField, live1000_guarded, 1000, true);
BENCHMARK_CAPTURE(BM_GuiInnerField, live4000_guarded, 4000, true);
BENCHMARK_CAPTURE(BM_GuiInnerField, live16000_guarded, 16000, true);

void BM_PackageFieldGetter(benchmark::State& bench, bool package) {
    LuaState state;
    luaL_openlibs(state.L);
    tolua_EngineScript_open(state.L);
    RunLoop(bench, state.L, "local p = D3D_Engine._POINT3_INT:new_local() p.x = 3 local t = {x = 3}",
            package ? "p.x" : "t.x");
}
BENCHMARK_CAPTURE(BM_PackageFieldGetter, table, false);
BENCHMARK_CAPTURE(BM_PackageFieldGetter, package, true);

}  // namespace

BENCHMARK_MAIN();
