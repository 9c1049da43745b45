// A scroll view of 300 rows (TaharezLook static texts) scrolled a little every frame, as a finger
// drags it: the view draws only the rows in view (its filter flag, as scroll views start); the
// baseline is the same view drawing all its rows, clipped. Each frame redraws the GUI (the content
// moved). Counters: the device draws per frame. At the end the filtered frame is printed as a
// fraction of the baseline's. The machine's load varies: run it with --benchmark_min_time=3
// --benchmark_repetitions=3 for figures worth comparing.
#include <benchmark/benchmark.h>

#include "d3d9/D3D9Device.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "gui/GuiManager.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/ScrollView.h"
#include "platform/GLView.h"
#include "support/TempDir.h"

#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int kRows = 300;
constexpr float kRowHeight = 30.0f;

struct ScrollScene {
    std::unique_ptr<testsupport::TempDir> tmp;
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CGuiManager* gui = nullptr;
    CEGUI::ScrollView* scroll = nullptr;
    int frame = 0;

    bool Init() {
        tmp.reset(new testsupport::TempDir());
        tmp->write("docs/.keep", "");
        SetBundleDirectory(tmp->path().c_str());
        SetDocumentsDirectory((tmp->path() + "/docs").c_str());
        view = platform::GLView::CreateHeadless(kWidth, kHeight);
        if (!view || !view->MakeCurrent())
            return false;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = kWidth;
        parameters.BackBufferHeight = kHeight;
        parameters.Windowed = 1;
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters,
                                      &device) != D3D_OK)
            return false;
        CGameManager::GetGameManager(1);
        g_lpD3DDevice = device;
        gui = CGuiManager::GetGuiManager(true);
        if (!gui->Initialize(kWidth, kHeight))
            return false;
        CEGUI::SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        CEGUI::FontManager::getSingleton().createFromFile("DejaVuSans-12-NoScale.font");
        CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        context.setDefaultFont("DejaVuSans-12-NoScale");
        CEGUI::Window* root = windows.createWindow("DefaultWindow", "root");
        context.setRootWindow(root);
        scroll = static_cast<CEGUI::ScrollView*>(windows.createWindow("CEGUI/ScrollView", "view"));
        root->addChild(scroll);
        scroll->setPosition(CEGUI::UVector2(CEGUI::UDim(0, 40), CEGUI::UDim(0, 40)));
        scroll->initWithViewSize(CEGUI::Sizef(400, 360));
        for (int i = 0; i < kRows; ++i) {
            CEGUI::Window* row = windows.createWindow("TaharezLook/StaticText");
            row->setArea(CEGUI::UVector2(CEGUI::UDim(0, 0), CEGUI::UDim(0, kRowHeight * i)),
                         CEGUI::USize(CEGUI::UDim(0, 400), CEGUI::UDim(0, kRowHeight - 2)));
            row->setText(CEGUI::GuiStr("#cFFCC00row " + std::to_string(i) + "#n of the list"));
            scroll->addChild(row);
        }
        scroll->setContentSize(CEGUI::Sizef(400, kRowHeight * kRows));
        return true;
    }

    // One frame of a drag: the content a few pixels on (back and forth about the middle), drawn.
    void Frame() {
        scroll->setContainerPosition(0.0f, -4000.0f - static_cast<float>(frame++ % 40));
        gui->InjectTimePulse(0.0f);
        gui->Render();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    unsigned Draws() const { return gui->GetRenderer()->getDrawCount(); }

    ~ScrollScene() {
        if (gui) {
            gui->Release();
            gui->ReleaseInstance();
        }
        if (CGameManager* game = CGameManager::GetGameManager(0))
            game->ReleaseInstance();
        g_lpD3DDevice = nullptr;
        if (device)
            device->Release();
        if (d3d)
            d3d->Release();
        view.reset();
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
};

ScrollScene* g_scene = nullptr;

void Scroll(benchmark::State& state, bool filter) {
    g_scene->scroll->setFilterRenderFlag(filter);
    g_scene->Frame();
    const unsigned before = g_scene->Draws();
    for (auto _ : state)
        g_scene->Frame();
    state.counters["draws/frame"] =
        static_cast<double>(g_scene->Draws() - before) / static_cast<double>(state.iterations());
}

void BM_Filtered(benchmark::State& state) {
    Scroll(state, true);
}
void BM_AllChildren(benchmark::State& state) {
    Scroll(state, false);
}

BENCHMARK(BM_Filtered)->Name("ScrollView/RowsInView")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_AllChildren)->Name("Baseline/AllRows")->Unit(benchmark::kMicrosecond);

// Keeps each path's frame time over all its repetitions, to print the comparison at the end.
class FrameReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.iterations == 0)
                continue;
            Total& total = run.benchmark_name().rfind("ScrollView/", 0) == 0 ? filtered : all;
            total.seconds += run.real_accumulated_time;
            total.frames += static_cast<double>(run.iterations);
        }
    }
    struct Total {
        double seconds = 0.0;
        double frames = 0.0;
        double perFrame() const { return frames > 0.0 ? seconds / frames : 0.0; }
    };
    Total filtered, all;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    auto scene = std::make_unique<ScrollScene>();
    if (!scene->Init()) {
        std::fprintf(stderr, "The GUI and its scroll view could not be set up.\n");
        return 1;
    }
    g_scene = scene.get();
    FrameReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double filtered = reporter.filtered.perFrame();
    const double all = reporter.all.perFrame();
    if (filtered > 0.0 && all > 0.0)
        std::printf("A frame drawing the rows in view: %.0f us, drawing all rows: %.0f us (%.2f of it)\n",
                    filtered * 1e6, all * 1e6, filtered / all);
    g_scene = nullptr;
    scene.reset();
    benchmark::Shutdown();
    return 0;
}
