// What the GUI's content costs a frame in which nothing changes, and what a window of the GUI costs
// to make, each beside the library's own work in the same run:
// - an idle frame (time pulse, drawing, present) with 400 / 1,600 / 6,400 hidden TaharezLook static
//   texts holding a link each, against the same frame with as many hidden texts without a link and
//   with none: the links of windows that do not change cost the frame nothing;
// - createWindow("TaharezLook/StaticText") and its destruction (and a button's and an edit box's)
//   with 0 / 1,000 / 4,000 static texts alive, through the client's GUI, against CEGUI 0.8.7 making
//   and destroying the same windows on its own: a null renderer, its own resource provider, XML
//   parser and window renderers, the same TaharezLook files. The stock system runs after the
//   client's GUI has ended (one CEGUI system at a time); CPU time of the main thread;
// - the destruction of a static text holding a link with 100 / 400 / 1,600 linked static texts
//   alive, against the library destroying a static text among as many on its own: a window's
//   destruction takes its own links out, not every link of the GUI.
#include "GuiBenchScene.h"
#include "gui/richtext/HyperLinkManager.h"

#include <CEGUI/DefaultLogger.h>
#include <CEGUI/DefaultResourceProvider.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <CEGUI/Scheme.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

CEGUI::WindowManager& Windows() {
    return CEGUI::WindowManager::getSingleton();
}

// One CEGUI system at a time: the client's GUI on a headless device, or the library alone.
class Systems {
public:
    static Systems& Get() {
        static Systems* systems = new Systems();
        return *systems;
    }

    GuiBenchScene& Client() {
        EndStock();
        if (!d_scene) {
            d_scene = new GuiBenchScene();
            d_scene->withScrollView = false;
            if (!d_scene->Open())
                std::abort();
        } else if (!d_scene->root) {
            if (!d_scene->StartGui())
                std::abort();
        }
        return *d_scene;
    }

    // CEGUI's own system with the same scheme; the root window it returns is its default context's.
    CEGUI::Window* Stock() {
        if (d_stockRoot)
            return d_stockRoot;
        if (d_scene && d_scene->root)
            d_scene->EndGui();
        // The library's own log goes nowhere, not into the working directory.
        if (!CEGUI::Logger::getSingletonPtr()) {
            d_stockLogger = new CEGUI::DefaultLogger();
            d_stockLogger->setLogFilename("/dev/null");
        }
        CEGUI::NullRenderer& renderer = CEGUI::NullRenderer::create();
        auto* provider = new CEGUI::DefaultResourceProvider();
        const std::string data = CLIENT_CEGUI_DATA_DIR;
        provider->setResourceGroupDirectory("schemes", data + "/schemes/");
        provider->setResourceGroupDirectory("imagesets", data + "/imagesets/");
        provider->setResourceGroupDirectory("fonts", data + "/fonts/");
        provider->setResourceGroupDirectory("looknfeels", data + "/looknfeel/");
        CEGUI::System::create(renderer, provider);
        CEGUI::Scheme::setDefaultResourceGroup("schemes");
        CEGUI::ImageManager::setImagesetDefaultResourceGroup("imagesets");
        CEGUI::Font::setDefaultResourceGroup("fonts");
        CEGUI::WidgetLookManager::setDefaultResourceGroup("looknfeels");
        CEGUI::SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        d_stockProvider = provider;
        d_stockRoot = Windows().createWindow("DefaultWindow", "root");
        CEGUI::System::getSingleton().getDefaultGUIContext().setRootWindow(d_stockRoot);
        return d_stockRoot;
    }

private:
    void EndStock() {
        if (!d_stockRoot)
            return;
        CEGUI::Renderer* renderer = CEGUI::System::getSingleton().getRenderer();
        CEGUI::System::destroy();
        CEGUI::NullRenderer::destroy(*static_cast<CEGUI::NullRenderer*>(renderer));
        delete d_stockProvider;
        d_stockProvider = nullptr;
        delete d_stockLogger;
        d_stockLogger = nullptr;
        d_stockRoot = nullptr;
    }

    GuiBenchScene* d_scene = nullptr;
    CEGUI::ResourceProvider* d_stockProvider = nullptr;
    CEGUI::Logger* d_stockLogger = nullptr;
    CEGUI::Window* d_stockRoot = nullptr;
};

// ---- An idle frame with hidden static texts ----------------------------------------------------------------
enum class Texts { None, Plain, Linked };

// range(0) TaharezLook static texts, drawn once while shown (a linked text's drawing notes its link's
// place) and then hidden; the frames that follow change nothing.
void IdleFrame(benchmark::State& state, Texts texts) {
    GuiBenchScene& scene = Systems::Get().Client();
    CEGUI::Window* holder = Windows().createWindow("DefaultWindow");
    scene.root->addChild(holder);
    std::vector<CEGUI::Window*> made;
    const int64_t count = texts == Texts::None ? 0 : state.range(0);
    for (int64_t i = 0; i < count; ++i) {
        CEGUI::Window* text = Windows().createWindow("TaharezLook/StaticText");
        const float x = static_cast<float>(i % 4) * 150.0f;
        const float y = static_cast<float>(i / 4 % 40) * 11.0f;
        text->setArea(CEGUI::UVector2(CEGUI::UDim(0, x), CEGUI::UDim(0, y)),
                      CEGUI::USize(CEGUI::UDim(0, 150), CEGUI::UDim(0, 24)));
        const std::string n = std::to_string(i);
        text->setText(CEGUI::GuiStr(texts == Texts::Linked ? "#aBlink " + n + "#aE" : "text " + n));
        holder->addChild(text);
        made.push_back(text);
    }
    scene.Draw();
    for (CEGUI::Window* text : made)
        text->hide();
    scene.Draw();
    const size_t links = CEGUI::HyperLinkManager::getSingleton().getLinkCount();
    if (texts == Texts::Linked && links < static_cast<size_t>(count))
        state.SkipWithError("the texts' links were not drawn");
    for (auto _ : state)
        scene.Draw();
    state.counters["links"] = static_cast<double>(links);
    Windows().destroyWindow(holder);
    Windows().cleanDeadPool();
    scene.Draw();
}
void BM_IdleFrame_HiddenLinkedTexts(benchmark::State& state) {
    IdleFrame(state, Texts::Linked);
}
void BM_IdleFrame_HiddenPlainTexts(benchmark::State& state) {
    IdleFrame(state, Texts::Plain);
}
void BM_IdleFrame_NoTexts(benchmark::State& state) {
    IdleFrame(state, Texts::None);
}
BENCHMARK(BM_IdleFrame_HiddenLinkedTexts)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame_HiddenPlainTexts)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdleFrame_NoTexts)->Arg(400)->Arg(1600)->Arg(6400)->Unit(benchmark::kMicrosecond);

// ---- A window made and destroyed ---------------------------------------------------------------------------
// range(0) static texts alive under `root` while the windows are made.
void MakeAndDestroy(benchmark::State& state, CEGUI::Window* root, const char* type) {
    CEGUI::Window* holder = Windows().createWindow("DefaultWindow");
    root->addChild(holder);
    for (int64_t i = 0; i < state.range(0); ++i)
        holder->addChild(Windows().createWindow("TaharezLook/StaticText"));
    for (auto _ : state) {
        CEGUI::Window* window = Windows().createWindow(type);
        root->addChild(window);
        Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }
    Windows().destroyWindow(holder);
    Windows().cleanDeadPool();
}

template <const char* Type>
void BM_Create_Client(benchmark::State& state) {
    MakeAndDestroy(state, Systems::Get().Client().root, Type);
}
template <const char* Type>
void BM_Create_Library(benchmark::State& state) {
    MakeAndDestroy(state, Systems::Get().Stock(), Type);
}

const char kStaticText[] = "TaharezLook/StaticText";
const char kButton[] = "TaharezLook/Button";
const char kEditbox[] = "TaharezLook/Editbox";

// The client's runs first, then the library's: the GUI changes hands once (twice with the
// destructions below).
BENCHMARK_TEMPLATE(BM_Create_Client, kStaticText)->Arg(0)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Create_Client, kButton)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Create_Client, kEditbox)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Create_Library, kStaticText)->Arg(0)->Arg(1000)->Arg(4000)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Create_Library, kButton)->Arg(0)->Unit(benchmark::kMicrosecond);
BENCHMARK_TEMPLATE(BM_Create_Library, kEditbox)->Arg(0)->Unit(benchmark::kMicrosecond);

// ---- A window with a link destroyed among many -------------------------------------------------------------
// range(0) TaharezLook static texts alive under a holder (in the client, each with a link drawn once
// and then hidden); each iteration makes one more static text (in the client with a link, drawn), out
// of the timing, and times its destruction alone.
void DestroyAmong(benchmark::State& state, GuiBenchScene* scene, CEGUI::Window* root) {
    CEGUI::Window* holder = Windows().createWindow("DefaultWindow");
    root->addChild(holder);
    for (int64_t i = 0; i < state.range(0); ++i) {
        CEGUI::Window* text = Windows().createWindow("TaharezLook/StaticText");
        text->setArea(CEGUI::UVector2(CEGUI::UDim(0, static_cast<float>(i % 4) * 150.0f),
                                      CEGUI::UDim(0, static_cast<float>(i / 4 % 40) * 11.0f)),
                      CEGUI::USize(CEGUI::UDim(0, 150), CEGUI::UDim(0, 24)));
        text->setText(CEGUI::GuiStr("#aBlink " + std::to_string(i) + "#aE"));
        holder->addChild(text);
    }
    if (scene) {
        scene->Draw();
        for (size_t i = 0; i < holder->getChildCount(); ++i)
            holder->getChildAtIdx(i)->hide();
    }
    const size_t links = scene ? CEGUI::HyperLinkManager::getSingleton().getLinkCount() : 0;
    if (scene && links < static_cast<size_t>(state.range(0)))
        state.SkipWithError("the texts' links were not drawn");
    for (auto _ : state) {
        state.PauseTiming();
        CEGUI::Window* window = Windows().createWindow("TaharezLook/StaticText");
        window->setArea(CEGUI::UVector2(CEGUI::UDim(0, 0), CEGUI::UDim(0, 0)),
                        CEGUI::USize(CEGUI::UDim(0, 150), CEGUI::UDim(0, 24)));
        window->setText(CEGUI::GuiStr("#aBlink new#aE"));
        root->addChild(window);
        if (scene)
            scene->Draw();
        state.ResumeTiming();
        Windows().destroyWindow(window);
        Windows().cleanDeadPool();
    }
    state.counters["links"] = static_cast<double>(links);
    Windows().destroyWindow(holder);
    Windows().cleanDeadPool();
    if (scene)
        scene->Draw();
}

void BM_DestroyLinked_Client(benchmark::State& state) {
    GuiBenchScene& scene = Systems::Get().Client();
    DestroyAmong(state, &scene, scene.root);
}
void BM_DestroyLinked_Library(benchmark::State& state) {
    DestroyAmong(state, nullptr, Systems::Get().Stock());
}
// A fixed count of destructions: the library alone makes a static text slower the more there are
// (tens of milliseconds each at a thousand), and each destruction needs one made.
BENCHMARK(BM_DestroyLinked_Client)->Arg(100)->Arg(400)->Arg(1600)->Iterations(60)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DestroyLinked_Library)->Arg(100)->Arg(400)->Arg(1600)->Iterations(60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
