// A game's scoreboard: a TaharezLook multi-column list of 25 / 50 / 100 rows of four columns, all in view,
// whose script sets three cells of every row each frame (`setText` on the cells it keeps, then one
// `handleUpdatedItemData`), against the same list drawn unchanged, the two frames taking turns in the
// same run so that both meet the same load of a shared machine. A frame is the script's change (none in
// the unchanged one), the GUI's time pulse, its drawing, the present and a glFinish, so that the GL
// driver's rasterising threads (llvmpipe) count each frame's drawing in that frame. Counted a frame:
// wall time, the process's CPU time (llvmpipe's threads too) and the main thread's (the client's own
// code, with the driver's part on this thread); the counters give the changed frame's against the
// unchanged one's (wall_x, process_cpu_x, thread_cpu_x). Run it with --benchmark_min_time=2
// --benchmark_repetitions=3 --benchmark_counters_tabular=true for figures worth comparing.
#include <benchmark/benchmark.h>

#include "GuiBenchScene.h"
#include "d3d9/D3D9HeapTuning.h"
#include "gui/text/GuiString.h"

#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>

#include <GLES2/gl2.h>
#include <lua.hpp>

#include <time.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr int kColumns = 4;
// Taller than the header and 100 rows of the list's font.
constexpr int kScreenHeight = 2100;

GuiBenchScene* g_scene = nullptr;

double Seconds(clockid_t clock) {
    timespec now = {};
    clock_gettime(clock, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

lua_State* ScriptState() {
    auto* module = static_cast<CEGUI::LuaScriptModule*>(CEGUI::System::getSingleton().getScriptingModule());
    return module ? module->getLuaState() : nullptr;
}

bool RunScript(const std::string& code) {
    lua_State* L = ScriptState();
    if (L && luaL_loadstring(L, code.c_str()) == 0 && lua_pcall(L, 0, 0, 0) == 0)
        return true;
    if (L) {
        std::fprintf(stderr, "%s\n", lua_tostring(L, -1));
        lua_pop(L, 1);
    }
    return false;
}

// A scoreboard of `rows` rows, every row in view: name, kills, deaths and score.
CEGUI::MultiColumnList* Scoreboard(int rows) {
    auto* board = static_cast<CEGUI::MultiColumnList*>(
        CEGUI::WindowManager::getSingleton().createWindow("TaharezLook/MultiColumnList", "scoreboard"));
    board->setArea(CEGUI::UVector2(CEGUI::UDim(0, 20), CEGUI::UDim(0, 20)),
                   CEGUI::USize(CEGUI::UDim(0, 600), CEGUI::UDim(0, kScreenHeight - 40)));
    g_scene->root->addChild(board);
    const char* const names[kColumns] = {"Player", "Kills", "Deaths", "Score"};
    for (int j = 0; j < kColumns; ++j)
        board->addColumn(names[j], static_cast<CEGUI::uint>(j), CEGUI::UDim(j == 0 ? 0.4f : 0.2f, 0));
    for (int i = 0; i < rows; ++i) {
        const CEGUI::uint row = board->addRow();
        board->setItem(new CEGUI::ListboxTextItem(CEGUI::GuiStr("#cFFCC00tank " + std::to_string(i))), 0, row);
        for (int j = 1; j < kColumns; ++j)
            board->setItem(new CEGUI::ListboxTextItem(CEGUI::GuiStr(std::to_string(i * j))),
                           static_cast<CEGUI::uint>(j), row);
    }
    return board;
}

void Frame() {
    g_scene->gui->InjectTimePulse(0.016f);
    g_scene->gui->Render();
    g_scene->device->Present(nullptr, nullptr, nullptr, nullptr);
}

// What a kind of frame cost, summed over the frames measured.
struct FrameCost {
    double wall = 0.0, thread = 0.0, process = 0.0;
    int frames = 0;
};

// One frame, its cost added to `cost`: with `change`, the script sets the kills, deaths and score of
// every row first. False when the script failed (its error on the stack).
bool MeasuredFrame(lua_State* L, bool change, FrameCost* cost) {
    const double wall = Seconds(CLOCK_MONOTONIC);
    const double thread = Seconds(CLOCK_THREAD_CPUTIME_ID);
    const double process = Seconds(CLOCK_PROCESS_CPUTIME_ID);
    if (change) {
        lua_getglobal(L, "updateBoard");
        if (lua_pcall(L, 0, 0, 0) != 0)
            return false;
    }
    Frame();
    glFinish();
    cost->wall += Seconds(CLOCK_MONOTONIC) - wall;
    cost->thread += Seconds(CLOCK_THREAD_CPUTIME_ID) - thread;
    cost->process += Seconds(CLOCK_PROCESS_CPUTIME_ID) - process;
    ++cost->frames;
    return true;
}

// A scoreboard of `rows` rows: each iteration a frame with the script's change and a frame of the
// same list unchanged, by turns, so that both meet the same load of a shared machine. The counters
// are each kind's cost a frame (milliseconds) and the changed frame's against the unchanged one's.
void BM_Scoreboard(benchmark::State& state) {
    const int rows = static_cast<int>(state.range(0));
    CEGUI::MultiColumnList* board = Scoreboard(rows);
    // The script keeps the cells it sets, as a game's scoreboard does.
    if (!RunScript("local board = tolua.cast(CEGUI.System:getSingleton():getDefaultGUIContext():getRootWindow()"
                   ":getChild('scoreboard'), 'CEGUI::MultiColumnList')\n"
                   "local frame = 0\n"
                   "local cells = {}\n"
                   "for i = 0, board:getRowCount() - 1 do\n"
                   "  for j = 1, 3 do\n"
                   "    cells[#cells + 1] = board:getItemAtGridReference(CEGUI.MCLGridRef(i, j))\n"
                   "  end\n"
                   "end\n"
                   "function updateBoard()\n"
                   "  frame = frame + 1\n"
                   "  for k = 1, #cells do\n"
                   "    cells[k]:setText(tostring(frame * 7 + k))\n"
                   "  end\n"
                   "  board:handleUpdatedItemData()\n"
                   "end\n")) {
        state.SkipWithError("the script failed");
        return;
    }
    lua_State* L = ScriptState();
    Frame();
    Frame();
    FrameCost changed, unchanged;
    for (auto _ : state) {
        if (!MeasuredFrame(L, true, &changed) || !MeasuredFrame(L, false, &unchanged)) {
            state.SkipWithError(lua_tostring(L, -1));
            lua_pop(L, 1);
            break;
        }
    }
    if (changed.frames > 0 && unchanged.frames > 0) {
        const auto each = [](double total, int frames) { return total * 1e3 / frames; };
        state.counters["changed_ms"] = each(changed.wall, changed.frames);
        state.counters["unchanged_ms"] = each(unchanged.wall, unchanged.frames);
        state.counters["wall_x"] = changed.wall / unchanged.wall;
        state.counters["process_cpu_x"] = changed.process / unchanged.process;
        state.counters["thread_cpu_x"] = changed.thread / unchanged.thread;
        state.counters["changed_thread_ms"] = each(changed.thread, changed.frames);
        state.counters["unchanged_thread_ms"] = each(unchanged.thread, unchanged.frames);
    }
    RunScript("updateBoard = nil");
    CEGUI::WindowManager::getSingleton().destroyWindow(board);
    CEGUI::WindowManager::getSingleton().cleanDeadPool();
}

BENCHMARK(BM_Scoreboard)->Name("Scoreboard")->Arg(25)->Arg(50)->Arg(100)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    D3D9TuneHeapForFrames();
    auto scene = std::make_unique<GuiBenchScene>();
    scene->withScrollView = false;
    scene->width = 640;
    scene->height = kScreenHeight;
    if (!scene->Open()) {
        std::fprintf(stderr, "The GUI could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    // The font's glyph pages are made by the first frame that draws its text: not part of any figure.
    CEGUI::MultiColumnList* warm = Scoreboard(10);
    Frame();
    CEGUI::WindowManager::getSingleton().destroyWindow(warm);
    CEGUI::WindowManager::getSingleton().cleanDeadPool();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
