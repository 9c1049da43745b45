// Long lists and trees of rich items, as a friends list or a shop gives them: a TaharezLook list box
// and tree built with 1,000 / 4,000 / 10,000 items up to their first frame, and an idle frame (a time
// pulse and a render with nothing changed) with 40 / 4,000 rich items in a list. A combo box filled
// with 1,000 / 4,000 / 16,000 items up to its first frame, and emptied item by item from the end; a
// multi-column list of 3 columns filled with 500 / 2,000 / 8,000 rows up to its first frame, every
// row's middle cell set anew, and its rows removed one by one from the end. A script changing the
// text of an item in the middle of a combo box or of a multi-column list of 1,000 / 4,000 / 16,000
// items or rows and calling handleUpdatedListItemData / handleUpdatedItemData (a cost a call, flat
// when only the changed item is measured). The baselines in the
// same run: parsing the same item texts with the rich parser and nothing else (what building must
// cost at least, linear in the items), the script's text change alone (what the update calls cost at
// least), and the idle frame's update of the same GUI without the list. At the
// end each curve is printed as the cost per item at each size against the smallest size's (1.00:
// linear; the idle frame as its time less the baseline's), the median of the repetitions. Run it
// with --benchmark_min_time=1 --benchmark_repetitions=3 for figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9HeapTuning.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "gui/GuiManager.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/text/GuiString.h"
#include "platform/GLView.h"
#include "support/TempDir.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Tree.h>
#include <CEGUI/widgets/TreeItem.h>

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// The benchmarks' GUI without its scroll view, with windows placed at (40, 40), 300 x 360.
struct GuiScene : GuiBenchScene {
    bool Init() {
        withScrollView = false;
        return Open();
    }

    CEGUI::Window* Make(const char* type) {
        CEGUI::Window* window = CEGUI::WindowManager::getSingleton().createWindow(type);
        window->setArea(CEGUI::UVector2(CEGUI::UDim(0, 40), CEGUI::UDim(0, 40)),
                        CEGUI::USize(CEGUI::UDim(0, 300), CEGUI::UDim(0, 360)));
        root->addChild(window);
        return window;
    }

    void Frame() {
        gui->InjectTimePulse(0.016f);
        gui->Render();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
};

GuiScene* g_scene = nullptr;

CEGUI::String ItemText(int i) {
    return CEGUI::GuiStr("#cFFCC00player " + std::to_string(i) + "#n level " + std::to_string(i % 60) +
                         " #c00FF00online");
}

// A list box filled with `n` items, then its first frame.
void BM_ListBuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto* list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
        for (int i = 0; i < n; ++i)
            list->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
        g_scene->Frame();
        state.PauseTiming();
        CEGUI::WindowManager::getSingleton().destroyWindow(list);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
        state.ResumeTiming();
    }
}

// A tree filled with `n` items: one in ten at the top level, open, with the other nine below it.
void BM_TreeBuild(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        auto* tree = static_cast<CEGUI::Tree*>(g_scene->Make("TaharezLook/Tree"));
        CEGUI::TreeItem* parent = nullptr;
        for (int i = 0; i < n; ++i) {
            auto* item = new CEGUI::TreeItem(ItemText(i));
            if (i % 10 == 0) {
                tree->addItem(item);
                item->toggleIsOpen();
                parent = item;
            } else {
                parent->addItem(item);
            }
        }
        g_scene->Frame();
        state.PauseTiming();
        CEGUI::WindowManager::getSingleton().destroyWindow(tree);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
        state.ResumeTiming();
    }
}

void DestroyWindow(CEGUI::Window* window) {
    CEGUI::WindowManager::getSingleton().destroyWindow(window);
    CEGUI::WindowManager::getSingleton().cleanDeadPool();
}

CEGUI::Combobox* FilledCombo(int n) {
    auto* combo = static_cast<CEGUI::Combobox*>(g_scene->Make("TaharezLook/Combobox"));
    for (int i = 0; i < n; ++i)
        combo->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
    return combo;
}

// A combo box filled with `n` items, then its first frame.
void BM_ComboFill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CEGUI::Combobox* combo = FilledCombo(n);
        g_scene->Frame();
        state.PauseTiming();
        DestroyWindow(combo);
        state.ResumeTiming();
    }
}

// A combo box of `n` items emptied item by item from the end.
void BM_ComboRemove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CEGUI::Combobox* combo = FilledCombo(n);
        g_scene->Frame();
        state.ResumeTiming();
        for (int i = n - 1; i >= 0; --i)
            combo->removeItem(combo->getListboxItemFromIndex(static_cast<size_t>(i)));
        state.PauseTiming();
        DestroyWindow(combo);
        state.ResumeTiming();
    }
}

CEGUI::MultiColumnList* FilledGrid(int rows) {
    auto* grid = static_cast<CEGUI::MultiColumnList*>(g_scene->Make("TaharezLook/MultiColumnList"));
    grid->addColumn("Name", 0, CEGUI::UDim(0.4f, 0));
    grid->addColumn("Level", 1, CEGUI::UDim(0.3f, 0));
    grid->addColumn("State", 2, CEGUI::UDim(0.3f, 0));
    for (int i = 0; i < rows; ++i) {
        const CEGUI::uint row = grid->addRow();
        grid->setItem(new CEGUI::ListboxTextItem(CEGUI::GuiStr("#cFFCC00player " + std::to_string(i))), 0, row);
        grid->setItem(new CEGUI::ListboxTextItem(CEGUI::GuiStr("level " + std::to_string(i % 60))), 1, row);
        grid->setItem(new CEGUI::ListboxTextItem(CEGUI::GuiStr("#c00FF00online")), 2, row);
    }
    return grid;
}

// A multi-column list filled with `n` rows of 3 columns, then its first frame.
void BM_GridFill(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        CEGUI::MultiColumnList* grid = FilledGrid(n);
        g_scene->Frame();
        state.PauseTiming();
        DestroyWindow(grid);
        state.ResumeTiming();
    }
}

// Every row's middle cell of a list of `n` rows set to a new item, then a frame.
void BM_GridUpdate(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CEGUI::MultiColumnList* grid = FilledGrid(n);
        g_scene->Frame();
        state.ResumeTiming();
        for (int i = 0; i < n; ++i)
            grid->setItem(new CEGUI::ListboxTextItem(CEGUI::GuiStr("level " + std::to_string(i % 70 + 1))), 1,
                          static_cast<CEGUI::uint>(i));
        g_scene->Frame();
        state.PauseTiming();
        DestroyWindow(grid);
        state.ResumeTiming();
    }
}

// A list of `n` rows emptied row by row from the end.
void BM_GridRemove(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        CEGUI::MultiColumnList* grid = FilledGrid(n);
        g_scene->Frame();
        state.ResumeTiming();
        for (int i = n - 1; i >= 0; --i)
            grid->removeRow(static_cast<CEGUI::uint>(i));
        state.PauseTiming();
        DestroyWindow(grid);
        state.ResumeTiming();
    }
}

// Runs `code` on the GUI's Lua state; false (with the error shown) when it fails.
bool RunScript(const std::string& code) {
    auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
    lua_State* L = module ? module->getLuaState() : nullptr;
    if (!L)
        return false;
    if (luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0)
        return true;
    std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
    lua_pop(L, 1);
    return false;
}

// What a script's change of one item costs in a list of `n` items (`kind`: 0 a combo box, 1 a
// multi-column list, 2 the combo box's text change alone): the item in the middle gets one of two
// texts in turn, then the list is told; one call an iteration.
void ScriptItemUpdate(benchmark::State& state, int kind) {
    const int n = static_cast<int>(state.range(0));
    CEGUI::Window* list = kind == 1 ? static_cast<CEGUI::Window*>(FilledGrid(n)) : FilledCombo(n);
    list->setName("updated");
    g_scene->Frame();
    const std::string cast = kind == 1 ? "CEGUI::MultiColumnList" : "CEGUI::Combobox";
    const std::string item = kind == 1
                                 ? "list:getItemAtGridReference(CEGUI.MCLGridRef(" + std::to_string(n / 2) + ", 0))"
                                 : "list:getListboxItemFromIndex(" + std::to_string(n / 2) + ")";
    const std::string tell = kind == 0   ? "list:handleUpdatedListItemData()"
                             : kind == 1 ? "list:handleUpdatedItemData()"
                                         : "";
    if (!RunScript("local list = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                   ":getChild('updated'), '" +
                   cast + "')\nlocal item = " + item +
                   "\nlocal texts, k = {'#cFFCC00player 1#n level 7', '#c00FF00player two#n level 12'}, 0\n"
                   "function updateItem() k = 1 - k item:setText(texts[k + 1]) " +
                   tell + " end")) {
        state.SkipWithError("the script failed");
        DestroyWindow(list);
        return;
    }
    auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
    lua_State* L = module->getLuaState();
    for (auto _ : state) {
        lua_getglobal(L, "updateItem");
        if (lua_pcall(L, 0, 0, 0) != 0) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    g_scene->Frame();
    RunScript("updateItem = nil");
    DestroyWindow(list);
}

// The least building costs: each item's text parsed once.
void BM_ParseItems(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CEGUI::CGuiRenderedStringParser* parser = CEGUI::GetRichTextParser();
    const CEGUI::ColourRect colours(CEGUI::Colour(0xFFFFFFFF));
    for (auto _ : state)
        for (int i = 0; i < n; ++i)
            benchmark::DoNotOptimize(parser->parse(ItemText(i), nullptr, &colours, nullptr, false, true, true, false));
}

// The update of a frame with nothing changed (where the GUI ticks countdowns and blinking text), a
// list of `n` rich items shown (0: no list). The draw of such a frame replays the geometry kept from
// the last one, the same for both sizes (the view shows as many rows of either).
void BM_IdleFrame(benchmark::State& state) {
    const int n = static_cast<int>(state.range(0));
    CEGUI::Listbox* list = nullptr;
    if (n > 0) {
        list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
        for (int i = 0; i < n; ++i)
            list->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
    }
    g_scene->Frame();
    g_scene->Frame();
    for (auto _ : state)
        g_scene->gui->InjectTimePulse(0.016f);
    if (list) {
        CEGUI::WindowManager::getSingleton().destroyWindow(list);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
    }
}

BENCHMARK(BM_ListBuild)->Name("Listbox/Build")->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TreeBuild)->Name("Tree/Build")->Arg(1000)->Arg(4000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseItems)
    ->Name("Baseline/Parse")
    ->Arg(500)
    ->Arg(1000)
    ->Arg(2000)
    ->Arg(4000)
    ->Arg(8000)
    ->Arg(10000)
    ->Arg(16000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComboFill)->Name("Combobox/Fill")->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComboRemove)->Name("Combobox/Remove")->Arg(1000)->Arg(4000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridFill)->Name("MultiColumnList/Fill")->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridUpdate)->Name("MultiColumnList/Update")->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GridRemove)->Name("MultiColumnList/Remove")->Arg(500)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IdleFrame)->Name("Listbox/IdleFrame")->Arg(40)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame)->Name("Baseline/IdleFrame")->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScriptItemUpdate, combo, 0)
    ->Name("ScriptUpdate/Combobox")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScriptItemUpdate, grid, 1)
    ->Name("ScriptUpdate/MultiColumnList")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(ScriptItemUpdate, text, 2)
    ->Name("Baseline/ScriptItemText")
    ->Arg(1000)
    ->Arg(4000)
    ->Arg(16000)
    ->Unit(benchmark::kMicrosecond);

// Keeps each run's time per iteration by name and size, to print the curves at the end.
class CurveReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            const std::string name = run.benchmark_name();
            const size_t slash = name.rfind('/');
            Point& p = curves[name.substr(0, slash)][std::stoi(name.substr(slash + 1))];
            p.runs.push_back(run.real_accumulated_time / static_cast<double>(run.iterations));
        }
    }
    // The median of a size's repetitions (--benchmark_repetitions): a run after tens of thousands
    // of kilobyte items were freed can cost 2 to 5 times another, as the C library's allocator sorts
    // the freed blocks into its bins on the next allocations.
    struct Point {
        std::vector<double> runs;
        double each() const {
            if (runs.empty())
                return 0.0;
            std::vector<double> sorted = runs;
            std::sort(sorted.begin(), sorted.end());
            return sorted[sorted.size() / 2];
        }
    };
    std::map<std::string, std::map<int, Point>> curves;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    // The heap as the client tunes it.
    D3D9TuneHeapForFrames();
    auto scene = std::make_unique<GuiScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    // The first frame that draws text makes the font's glyph pages: not part of any curve.
    {
        auto* list = static_cast<CEGUI::Listbox*>(g_scene->Make("TaharezLook/Listbox"));
        for (int i = 0; i < 40; ++i)
            list->addItem(new CEGUI::ListboxTextItem(ItemText(i)));
        g_scene->Frame();
        CEGUI::WindowManager::getSingleton().destroyWindow(list);
        CEGUI::WindowManager::getSingleton().cleanDeadPool();
    }
    CurveReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double idleBase = reporter.curves["Baseline/IdleFrame"][0].each();
    for (const auto& [name, points] : reporter.curves) {
        if (points.size() < 2)
            continue;
        const bool idle = name == "Listbox/IdleFrame";
        // A cost a call: flat at 1.00.
        const bool perCall = name.rfind("ScriptUpdate/", 0) == 0 || name == "Baseline/ScriptItemText";
        const auto& first = *points.begin();
        std::printf("%s:", name.c_str());
        for (const auto& [size, point] : points) {
            if (idle)
                std::printf("  %d items %.1f us over the baseline", size, (point.each() - idleBase) * 1e6);
            else if (perCall)
                std::printf("  %d items %.1f us a call (%.2f of %d's)", size, point.each() * 1e6,
                            point.each() / first.second.each(), first.first);
            else
                std::printf("  %d items %.1f ms (%.2f per item of %d's)", size, point.each() * 1e3,
                            point.each() / size / (first.second.each() / first.first), first.first);
        }
        std::printf("\n");
    }
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
