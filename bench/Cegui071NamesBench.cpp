// What finding windows by their CEGUI 0.7 full names costs as the GUI grows: 1,000 / 4,000 / 16,000
// windows made by a script with full names ("Bench/Panel/W17"), then 1,000 look-ups by
// WindowManager:getWindow and 1,000 window:getName from a Lua loop. The baseline in the same run: the
// same loop calling window:getID, one of the library's own entries through the guard. A look-up is one
// search of the registry of full names, so its cost per call stays flat as the windows grow.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"

#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <lua.hpp>

#include <cstdio>
#include <string>

namespace {

constexpr int kCalls = 1000;

struct NamesScene : GuiBenchScene {
    lua_State* L = nullptr;
    int windows = 0;

    bool Init() {
        withScrollView = false;
        if (!Open())
            return false;
        auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
        L = module ? module->getLuaState() : nullptr;
        return L != nullptr && Run("benchWm = CEGUI.WindowManager:getSingleton() benchWindows = {}");
    }

    bool Run(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0)
            return true;
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }

    // Windows made by full name until there are `n`.
    bool Grow(int n) {
        if (n <= windows)
            return true;
        const bool made = Run("for i = " + std::to_string(windows + 1) + ", " + std::to_string(n) +
                              " do benchWindows[i] = benchWm:createWindow('DefaultWindow', 'Bench/Panel/W' .. i) end");
        windows = n;
        return made;
    }
};

NamesScene* g_scene = nullptr;

enum Call { kGetWindow, kGetName, kBaseline };

void BM_Names(benchmark::State& state, Call call) {
    if (!g_scene->Grow(static_cast<int>(state.range(0)))) {
        state.SkipWithError("the windows could not be made");
        return;
    }
    // The windows looked at are spread over all of them.
    const std::string step = std::to_string(state.range(0) / kCalls);
    const std::string body = call == kGetWindow ? "benchWm:getWindow('Bench/Panel/W' .. (i * " + step + "))"
                             : call == kGetName ? "benchWindows[i * " + step + "]:getName()"
                                                : "benchWindows[i * " + step + "]:getID()";
    const std::string loop = "for i = 1, " + std::to_string(kCalls) + " do local _ = " + body + " end";
    for (auto _ : state)
        if (!g_scene->Run(loop)) {
            state.SkipWithError("the script failed");
            return;
        }
    state.SetItemsProcessed(int64_t(state.iterations()) * kCalls);
}

BENCHMARK_CAPTURE(BM_Names, getWindow, kGetWindow)->Name("getWindow")->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK_CAPTURE(BM_Names, getName, kGetName)->Name("getName")->Arg(1000)->Arg(4000)->Arg(16000);
BENCHMARK_CAPTURE(BM_Names, baseline, kBaseline)->Name("getID (baseline)")->Arg(1000)->Arg(4000)->Arg(16000);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    NamesScene scene;
    if (!scene.Init()) {
        std::fprintf(stderr, "the GUI could not start\n");
        return 1;
    }
    g_scene = &scene;
    benchmark::RunSpecifiedBenchmarks();
    g_scene = nullptr;
    return 0;
}
