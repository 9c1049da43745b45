// What the script guard of list items costs when a script lets items go one at a time: a TaharezLook
// list box of 1,000 / 4,000 / 16,000 items emptied by removeItem from its first item on, and a
// multi-column list of 100 / 400 / 1,600 rows of 3 columns whose second column's items are each
// replaced by setItem (letting one item go and taking one in), both from a Lua loop on the GUI's
// guarded state. The baselines in the same run: the same loop calling the library's entries with the
// guard's wrappers peeled off, and the same calls made from C++. At the end each curve is printed as
// CPU microseconds per item; the guard's own share (guarded less unguarded) stays flat when the guard
// looks only at the items a call touches. The library's own cost grows with the list (it measures the
// list on each change). Run it with --benchmark_repetitions=5 for figures worth comparing (the least of the
// runs counts).
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"

#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <lua.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kColumns = 3;

struct ListScene : GuiBenchScene {
    lua_State* L = nullptr;

    bool Init() {
        withScrollView = false;
        if (!Open())
            return false;
        auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
        L = module ? module->getLuaState() : nullptr;
        return L != nullptr;
    }

    CEGUI::Window* Make(const char* type) {
        CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type, "list");
        window->setArea(CEGUI::UVector2(CEGUI::UDim(0, 40), CEGUI::UDim(0, 40)),
                        CEGUI::USize(CEGUI::UDim(0, 300), CEGUI::UDim(0, 360)));
        root->addChild(window);
        return window;
    }

    void Destroy(CEGUI::Window* window) {
        CEGUI::WindowManager::getSingleton().destroyWindow(window);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
    }

    // Runs `code` on the GUI's state; false (with the error shown) when it fails.
    bool Run(const std::string& code) {
        if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0)
            return true;
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
        return false;
    }
};

ListScene* g_scene = nullptr;

CEGUI::Listbox* FilledListbox(int n) {
    auto* list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
    for (int i = 0; i < n; ++i)
        list->addItem(new CEGUI::ListboxTextItem("item " + std::to_string(i)));
    return list;
}

CEGUI::MultiColumnList* FilledGrid(int rows) {
    auto* grid = static_cast<CEGUI::MultiColumnList*>(g_scene->Make("TaharezLook/MultiColumnList"));
    for (int c = 0; c < kColumns; ++c)
        grid->addColumn("c" + std::to_string(c), c, CEGUI::UDim(0.3f, 0));
    for (int r = 0; r < rows; ++r) {
        const CEGUI::uint row = grid->addRow();
        for (int c = 0; c < kColumns; ++c)
            grid->setItem(new CEGUI::ListboxTextItem("cell " + std::to_string(r)), c, row);
    }
    return grid;
}

// How a benchmark makes its calls: from a script through the guard, from a script straight to the
// library's entry (the guard's wrappers peeled off), or from C++.
enum Caller { kGuarded, kUnguarded, kNative };

// Sets the global `name` to the library's own entry `entry` of the class table `CEGUI.<className>`,
// under the guard's wrappers (each keeps the entry it wraps as its first upvalue).
bool SetPeeledEntry(lua_State* L, const char* name, const char* className, const char* entry) {
    lua_getglobal(L, "CEGUI");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    lua_getfield(L, -1, className);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 2);
        return false;
    }
    lua_getfield(L, -1, entry);
    while (lua_isfunction(L, -1) && lua_getupvalue(L, -1, 1) != nullptr) {
        if (!lua_isfunction(L, -1)) {
            lua_pop(L, 1);
            break;
        }
        lua_replace(L, -2);
    }
    const bool found = lua_iscfunction(L, -1);
    lua_setglobal(L, name);
    lua_pop(L, 2);
    return found;
}

// removeItem of every item of a list box of `n`, first to last.
void BM_RemoveItems(benchmark::State& state, Caller caller) {
    const bool script = caller != kNative;
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CEGUI::Listbox* list = FilledListbox(n);
        if (script &&
            !g_scene->Run("benchList = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                          ":getChild('list'), 'CEGUI::Listbox') benchItems = {} for i = 0, benchList:getItemCount() - "
                          "1 do benchItems[i + 1] = benchList:getListboxItemFromIndex(i) end")) {
            state.SkipWithError("the script failed");
            return;
        }
        state.ResumeTiming();
        if (script) {
            g_scene->Run(caller == kGuarded ? "for i = 1, #benchItems do benchList:removeItem(benchItems[i]) end"
                                            : "for i = 1, #benchItems do benchRemove(benchList, benchItems[i]) end");
        } else {
            while (list->getItemCount() > 0)
                list->removeItem(list->getListboxItemFromIndex(0));
        }
        state.PauseTiming();
        g_scene->Run("benchList = nil benchItems = nil collectgarbage()");
        g_scene->Destroy(list);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * n);
}

// setItem of a new item in place of each row's second item, in a multi-column list of `rows` rows.
void BM_ReplaceItems(benchmark::State& state, Caller caller) {
    const bool script = caller != kNative;
    const int rows = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CEGUI::MultiColumnList* grid = FilledGrid(rows);
        if (script && !g_scene->Run("benchGrid = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext()"
                                    ":getRootWindow():getChild('list'), 'CEGUI::MultiColumnList')")) {
            state.SkipWithError("the script failed");
            return;
        }
        state.ResumeTiming();
        if (script) {
            g_scene->Run(caller == kGuarded ? "for r = 0, benchGrid:getRowCount() - 1 do "
                                              "benchGrid:setItem(CEGUI.createListboxTextItem('new'), 1, r) end"
                                            : "for r = 0, benchGrid:getRowCount() - 1 do "
                                              "benchSet(benchGrid, CEGUI.createListboxTextItem('new'), 1, r) end");
        } else {
            for (CEGUI::uint r = 0, count = grid->getRowCount(); r < count; ++r)
                grid->setItem(new CEGUI::ListboxTextItem("new"), 1, r);
        }
        state.PauseTiming();
        g_scene->Run("benchGrid = nil collectgarbage()");
        g_scene->Destroy(grid);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * rows);
}

BENCHMARK_CAPTURE(BM_RemoveItems, guarded, kGuarded)
    ->Name("Listbox/removeItem/guarded")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RemoveItems, unguarded, kUnguarded)
    ->Name("Listbox/removeItem/unguarded")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_RemoveItems, library, kNative)
    ->Name("Listbox/removeItem/library")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplaceItems, guarded, kGuarded)
    ->Name("MultiColumnList/setItem/guarded")
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplaceItems, unguarded, kUnguarded)
    ->Name("MultiColumnList/setItem/unguarded")
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReplaceItems, library, kNative)
    ->Name("MultiColumnList/setItem/library")
    ->Arg(100)
    ->Arg(400)
    ->Arg(1600)
    ->Unit(benchmark::kMillisecond);

// Keeps each run's least CPU time per item by name and size over the repetitions, to print the curves
// at the end: CPU time and the least of several runs, as the machine these run on is shared.
class CurveReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const int size = std::stoi(run.run_name.args);
            const double each =
                run.cpu_accumulated_time / (static_cast<double>(run.iterations) * static_cast<double>(size)) * 1e6;
            auto [point, added] = curves[run.run_name.function_name].emplace(size, each);
            if (!added && each < point->second)
                point->second = each;
        }
    }
    std::map<std::string, std::map<int, double>> curves;  // microseconds per item
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<ListScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    if (!SetPeeledEntry(g_scene->L, "benchRemove", "Listbox", "removeItem") ||
        !SetPeeledEntry(g_scene->L, "benchSet", "MultiColumnList", "setItem")) {
        std::fprintf(stderr, "The library's entries could not be found.\n");
        return 1;
    }
    CurveReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (const char* curve : {"Listbox/removeItem", "MultiColumnList/setItem"}) {
        auto& points = reporter.curves;
        const auto& guarded = points[std::string(curve) + "/guarded"];
        const auto& unguarded = points[std::string(curve) + "/unguarded"];
        const auto& library = points[std::string(curve) + "/library"];
        std::printf("%s, CPU us per item (guarded script / unguarded script / C++ / the guard's share):\n", curve);
        for (const auto& [size, each] : guarded) {
            const auto bare = unguarded.find(size);
            const auto base = library.find(size);
            if (bare != unguarded.end() && base != library.end())
                std::printf("  %6d: %9.2f / %9.2f / %9.2f / %7.2f\n", size, each, bare->second, base->second,
                            each - bare->second);
        }
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
