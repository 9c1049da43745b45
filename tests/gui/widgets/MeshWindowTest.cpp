// The mesh window on the running engine, its effects taken from the resource manager's effect
// package pool and loaded by its loading thread: a package (a beam) drawn into the window's render
// texture and shown as its picture (pixels read back), the derived field of view, "EffectEnd" with
// auto destroy giving the instance back, the render texture released once with the window; and the
// sample bundle's effect package 1 (a burst of sparks) shown and ended the same way.
#include "gui/widgets/MeshWindow.h"
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "game/script/LuaManager.h"
#include "gui/GuiManager.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "platform/GLView.h"
#include "resources/EffectPackageInfo.h"
#include "resources/ResouceManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/EffectPackageFixtures.h"
#include "support/MetaTableWriters.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>
#include <CEGUI/TextureTarget.h>
#include <CEGUI/WindowManager.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

using namespace CEGUI;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 160;

// The demo's beam alone, one second long: a link board from a point left of the view's centre to
// the target point below it (the tests' scene doubles stand in for meshes and emitters, so the
// package keeps to elements drawn by the scene content itself).
effectwrite::Package BeamPackage() {
    using namespace effectfixtures;
    effectwrite::Package p;
    p.hasLength = true;
    p.length = 1.0f;
    p.resources = {{0, kDemoBoard, effectwrite::kLinkboard, "beam.lbd"},
                   {0, kDemoAim, effectwrite::kTarget, "", "aim"},
                   {0, kDemoShake, effectwrite::kTarget, "", "start"}};
    int id = 1;
    p.events.push_back(effectwrite::Move(id++, kDemoShake, 0.0f, 0.0f, 0x20000, -1.5f, 0, 0.6f));
    p.events.push_back(effectwrite::Move(id++, kDemoAim, 0.0f, 0.0f, 0x20000, 0, 0, -1.2f));
    p.events.push_back(
        effectwrite::Ev(id++, effectwrite::kAttach, kDemoBoard, 0.0f, 0.0f, 0x20000, {static_cast<float>(kDemoShake)}));
    p.events.push_back(
        effectwrite::Ev(id++, effectwrite::kBind, kDemoBoard, 0.0f, 0.0f, 0, {static_cast<float>(kDemoAim)}));
    p.events.push_back(effectwrite::Ev(id++, effectwrite::kStart, kDemoBoard, 0.0f, 0.0f, 0, {1.0f}));
    return p;
}

class MeshWindowTest : public ::testing::Test {
protected:
    void TearDown() override {
        CLuaManager::SetScriptPackages({});
        testsupport::ReleaseGameState();
        view.reset();
    }

    // Starts the engine, the resource catalogues and pools and the GUI on the bundle `bundle`.
    void Start(const std::string& bundle) {
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(tmp.path().c_str());
        ASSERT_EQ(D3D_Engine::Init3D(nullptr, kWidth, kHeight, FALSE, 2, nullptr, 0xFFFFFFFF), 0u);
        const std::wstring fileRoot(bundle.begin(), bundle.end());
        SetFileRootDirectoryW(fileRoot.c_str());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        game = CGameManager::GetGameManager(1);
        game->GetLuaManager()->RegisterPackages();
        ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize(0));
        resources = CResouceManager::GetResouceManager(1);
        ASSERT_TRUE(resources->Initialize());
        gui = CGuiManager::GetGuiManager(true);
        ASSERT_TRUE(gui->Initialize(kWidth, kHeight));
        Window* root = WindowManager::getSingleton().createWindow("DefaultWindow", "root");
        System::getSingleton().getDefaultGUIContext().setRootWindow(root);
        mesh = static_cast<CMeshWindow*>(WindowManager::getSingleton().createWindow("CEGUI/MeshWindow", "mesh"));
        root->addChild(mesh);
        mesh->setArea(UVector2(UDim(0, 100), UDim(0, 60)), USize(UDim(0, 128), UDim(0, 80)));
        ASSERT_NE(mesh->getTextureTarget(), nullptr);
        mesh->subscribeEvent(CMeshWindow::EventEffectEnd, Event::Subscriber([this](const EventArgs&) {
                                 ++ends;
                                 return true;
                             }));
    }

    // Instances of effect package 1 handed out and not given back.
    int HandedOut() {
        const TPoolMember* member = resources->GetEffectPackagePool()->FindMember(1);
        return member ? member->iCount : -1;
    }

    // The resource manager's frame step until the window's instance is loaded (the loading thread
    // loads it meanwhile).
    void WaitForLoad() {
        for (int i = 0; i < 20000 && mesh->getEffect() && !mesh->getEffect()->GetCompleteFlag(); ++i) {
            resources->Logic(0.0f);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(mesh->getEffect() && mesh->getEffect()->GetCompleteFlag());
    }

    void Frame(float seconds) {
        D3D_Engine::SetBackgroundColor(0xFF000000);
        ASSERT_TRUE(D3D_Engine::BeginDraw(true));
        gui->InjectTimePulse(seconds);
        gui->Render();
        D3D_Engine::EndDraw(true);
    }
    // Pixels in the rectangle that `match` takes.
    template <typename Match>
    int Pixels(int x0, int y0, int x1, int y1, Match match) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                count += match(&pixels[(static_cast<size_t>(y) * kWidth + x) * 4]);
        return count;
    }
    // The demo beam's colour (magenta: red and blue well above green).
    int BeamPixels(int x0, int y0, int x1, int y1) {
        return Pixels(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 80 && p[2] > 50 && p[1] * 2 < p[0]; });
    }
    // Anything but the black background.
    int LitPixels(int x0, int y0, int x1, int y1) {
        return Pixels(x0, y0, x1, y1, [](const uint8_t* p) { return p[0] > 40 || p[1] > 40 || p[2] > 40; });
    }
    void SavePicture() {
        if (const char* path = std::getenv("MESH_WINDOW_PICTURE")) {
            const std::vector<uint8_t> pixels = view->ReadPixels();
            std::ofstream out(path, std::ios::binary);
            out << "P6\n256 160\n255\n";
            for (size_t i = 0; i < pixels.size(); i += 4)
                out.write(reinterpret_cast<const char*>(&pixels[i]), 3);
        }
    }

    testsupport::TempDir tmp;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
    CResouceManager* resources = nullptr;
    CGuiManager* gui = nullptr;
    CMeshWindow* mesh = nullptr;
    int ends = 0;
};

// A bundle whose effect package 1 is the beam.
void WriteBeamBundle(const std::string& folder) {
    ASSERT_TRUE(std::filesystem::create_directories(folder));
    ASSERT_TRUE(effectfixtures::WriteSampleBundle(folder));
    ASSERT_TRUE(effectfixtures::WriteBytes(folder + "/beam.epk", effectwrite::File(BeamPackage())));
    for (int type = 0; type < 7; ++type) {
        std::vector<metatables::RecordWriter> records;
        if (type == 3)
            records.push_back(metatables::RecordWriter::Main(1).String("beam.epk"));
        ASSERT_TRUE(
            metatables::WriteFileUnder(folder, metatables::CataloguePath(type), metatables::TableBytes(records)));
    }
    std::ifstream pack(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    ASSERT_TRUE(pack);
    std::ofstream(folder + "/shader.shp", std::ios::binary) << pack.rdbuf();
}

TEST_F(MeshWindowTest, AnEffectPackageOfThePoolIsDrawnIntoTheWindow) {
    const std::string folder = tmp.path() + "/bundle";
    ASSERT_NO_FATAL_FAILURE(WriteBeamBundle(folder));
    ASSERT_NO_FATAL_FAILURE(Start(folder));

    mesh->setCameraBody(D3D_Engine::_POINT3(0.0f, -8.0f, 0.5f));
    mesh->setCameraTarget(D3D_Engine::_POINT3(0.0f, 0.0f, 0.5f));
    mesh->setCameraHFOV(60.0f);
    mesh->setEffectID(1);
    ASSERT_NE(mesh->getEffect(), nullptr);
    EXPECT_EQ(mesh->getEffect()->GetType(), DataLoadType::CloneData);
    mesh->setEffectID(1);  // the same id keeps the instance
    EXPECT_EQ(HandedOut(), 1);
    mesh->setAutoDestroy(true);
    // Played before the loading thread has loaded it: the play waits for the load.
    mesh->playEffect(false);
    ASSERT_NO_FATAL_FAILURE(WaitForLoad());

    Frame(1.0f / 30.0f);
    SavePicture();
    // The package's beam shows inside the window's rectangle (100, 60)-(228, 140) only.
    EXPECT_GT(BeamPixels(100, 60, 228, 140), 10);
    EXPECT_EQ(BeamPixels(0, 0, kWidth, 60), 0);
    EXPECT_EQ(BeamPixels(0, 60, 100, kHeight), 0);
    // The vertical field follows from the horizontal one and the render texture's shape.
    const Sizef size = mesh->getTextureTarget()->getTexture().getSize();
    const double expected =
        2.0 * std::atan(size.d_height * std::tan(30.0 * 3.141592654 / 180.0) / size.d_width) * 180.0 / 3.141592654;
    EXPECT_NEAR(mesh->getCameraVFOV(), expected, 0.01);

    // Run the package out: "EffectEnd" once, then the instance is given back to the pool.
    for (int i = 0; i < 200 && mesh->getEffectID() != -1; ++i)
        gui->InjectTimePulse(0.1f);
    EXPECT_EQ(mesh->getEffectID(), -1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(mesh->getEffect(), nullptr);
    EXPECT_EQ(HandedOut(), 0);
    Frame(0.0f);
    EXPECT_EQ(BeamPixels(100, 60, 228, 140), 0);

    // Another id gives the instance back first; a destroyed window gives its instance back.
    mesh->setEffectID(1);
    EXPECT_EQ(HandedOut(), 1);
    mesh->setEffectID(7);  // no such package
    EXPECT_EQ(mesh->getEffect(), nullptr);
    EXPECT_EQ(HandedOut(), 0);
    mesh->setEffectID(1);
    EXPECT_EQ(HandedOut(), 1);
    WindowManager::getSingleton().destroyWindow(mesh);
    WindowManager::getSingleton().cleanDeadPool();
    EXPECT_EQ(HandedOut(), 0);
}

// The window's texture starts from the scene behind the window: where the effect does not draw,
// it holds the scene's pixels of the window's rectangle (a red block over a blue background, the
// block's corner inside the window), read back from the texture itself.
TEST_F(MeshWindowTest, TheTextureHoldsTheSceneBehindTheWindow) {
    const std::string folder = tmp.path() + "/bundle";
    ASSERT_NO_FATAL_FAILURE(WriteBeamBundle(folder));
    ASSERT_NO_FATAL_FAILURE(Start(folder));
    mesh->setCameraBody(D3D_Engine::_POINT3(0.0f, -8.0f, 0.5f));
    mesh->setCameraTarget(D3D_Engine::_POINT3(0.0f, 0.0f, 0.5f));
    mesh->setCameraHFOV(60.0f);
    mesh->setEffectID(1);
    mesh->playEffect(true);
    ASSERT_NO_FATAL_FAILURE(WaitForLoad());

    D3D_Engine::SetBackgroundColor(0xFF2040C0);
    ASSERT_TRUE(D3D_Engine::BeginDraw(true));
    const D3DRECT block = {60, 30, 140, 100};  // covers the window's corner (100, 60)-(140, 100)
    g_lpD3DDevice->Clear(1, &block, D3DCLEAR_TARGET, 0xFFD02010, 1.0f, 0);
    gui->InjectTimePulse(1.0f / 30.0f);
    gui->Render();
    D3D_Engine::EndDraw(true);
    SavePicture();

    IDirect3DTexture9* texture =
        static_cast<Direct3D9Texture&>(mesh->getTextureTarget()->getTexture()).getDeviceTexture();
    ASSERT_NE(texture, nullptr);
    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &surface), D3D_OK);
    D3DSURFACE_DESC desc;
    ASSERT_EQ(surface->GetDesc(&desc), D3D_OK);
    D3DLOCKED_RECT locked;
    ASSERT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // A render target reads back as GL keeps it: rows from the bottom, bytes red, green, blue.
    const auto texel = [&](int x, int y) {
        const auto* p = static_cast<const uint8_t*>(locked.pBits) +
                        static_cast<size_t>(desc.Height - 1 - static_cast<UINT>(y)) * locked.Pitch + x * 4;
        return static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
    };
    // Window pixel (x, y) shows screen pixel (100 + x, 60 + y): red inside the block, blue outside.
    int red = 0, blue = 0, black = 0;
    for (int y = 0; y < 80; y += 4)
        for (int x = 0; x < 128; x += 4) {
            const bool inBlock = x < 40 && y < 40;
            const uint32_t c = texel(x, y);
            red += inBlock && c == 0xD02010u;
            blue += !inBlock && c == 0x2040C0u;
            black += c == 0;
        }
    surface->UnlockRect();
    surface->Release();
    EXPECT_GT(red, 90);    // of 100 samples in the block
    EXPECT_GT(blue, 400);  // of 540 outside it; the beam covers some
    EXPECT_EQ(black, 0);
    // And on screen the window shows the same scene around the beam.
    EXPECT_GT(BeamPixels(100, 60, 228, 140), 10);
    EXPECT_EQ(Pixels(100, 60, 228, 140, [](const uint8_t* p) { return p[0] < 8 && p[1] < 8 && p[2] < 8; }), 0);
}

// The sample bundle's effect package 1, a burst of sparks, through the pool as a script drives
// the window: it shows in the window while it plays. The package has no length (its emitter runs
// until stopped), so it plays on; once stopped, its sparks burn out and "EffectEnd" fires.
TEST_F(MeshWindowTest, TheSampleBurstShowsAndEnds) {
    ASSERT_NO_FATAL_FAILURE(Start(CLIENT_SAMPLE_BUNDLE));
    mesh->setCameraBody(D3D_Engine::_POINT3(0.0f, -30.0f, 6.0f));
    mesh->setCameraTarget(D3D_Engine::_POINT3(0.0f, 0.0f, 6.0f));
    mesh->setCameraHFOV(60.0f);
    mesh->setAutoDestroy(true);
    mesh->setEffectID(1);
    mesh->playEffect(false);
    ASSERT_NO_FATAL_FAILURE(WaitForLoad());

    int lit = 0;
    for (int i = 0; i < 10; ++i) {
        Frame(1.0f / 30.0f);
        lit = std::max(lit, LitPixels(100, 60, 228, 140));
    }
    SavePicture();
    EXPECT_GT(lit, 20);
    EXPECT_EQ(LitPixels(0, 0, kWidth, 60), 0);
    EXPECT_EQ(LitPixels(0, 140, kWidth, kHeight), 0);
    for (int i = 0; i < 120; ++i)
        gui->InjectTimePulse(1.0f / 30.0f);
    EXPECT_EQ(ends, 0);
    EXPECT_TRUE(mesh->getEffect()->IsPlaying());

    mesh->getEffect()->Stop();
    for (int i = 0; i < 600 && mesh->getEffectID() != -1; ++i)
        Frame(0.1f);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(mesh->getEffectID(), -1);
    EXPECT_EQ(HandedOut(), 0);
    EXPECT_EQ(LitPixels(100, 60, 228, 140), 0);
}

}  // namespace
