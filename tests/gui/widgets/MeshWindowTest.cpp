// The mesh window on the running engine: an effect package (its beam) drawn into the window's render texture
// and shown as its picture (pixels read back), the derived field of view, "EffectEnd" with auto
// destroy, and the render texture released once with the window.
#include "gui/widgets/MeshWindow.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/LuaManager.h"
#include "gui/GuiManager.h"
#include "platform/GLView.h"
#include "scene/effectpackage/EffectPackage.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/EffectPackageFixtures.h"
#include "support/TempDir.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>
#include <CEGUI/Texture.h>
#include <CEGUI/TextureTarget.h>
#include <CEGUI/WindowManager.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

using namespace CEGUI;

namespace {

constexpr int kWidth = 256;
constexpr int kHeight = 160;

int g_handedOut = 0;
D3D_Engine::CEffectPackage* GetDemo(int id) {
    if (id != 1)
        return nullptr;
    D3D_Engine::CEffectPackage* package = D3D_Engine::CreateEffectPackage(L"beam.epk");
    g_handedOut += package != nullptr;
    return package;
}
void PutDemo(D3D_Engine::CEffectPackage* package) {
    --g_handedOut;
    D3D_Engine::FreeEffectPackage(package);
}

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
    void SetUp() override {
        folder = tmp.path();
        ASSERT_TRUE(effectfixtures::WriteSampleBundle(folder));
        ASSERT_TRUE(effectfixtures::WriteBytes(folder + "/beam.epk", effectwrite::File(BeamPackage())));
        std::ifstream pack(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        ASSERT_TRUE(pack);
        std::ofstream(folder + "/shader.shp", std::ios::binary) << pack.rdbuf();
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        SetBundleDirectory(folder.c_str());
        SetDocumentsDirectory(folder.c_str());
        ASSERT_EQ(D3D_Engine::Init3D(nullptr, kWidth, kHeight, FALSE, 2, nullptr, 0xFFFFFFFF), 0u);
        const std::wstring root(folder.begin(), folder.end());
        SetFileRootDirectoryW(root.c_str());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        game = CGameManager::GetGameManager(1);
        game->GetLuaManager()->RegisterPackages();
        gui = CGuiManager::GetGuiManager(true);
        ASSERT_TRUE(gui->Initialize(kWidth, kHeight));
        CMeshWindow::setEffectSource(&GetDemo, &PutDemo);
    }
    void TearDown() override {
        CMeshWindow::setEffectSource(nullptr, nullptr);
        if (gui) {
            gui->Release();
            gui->ReleaseInstance();
        }
        if (CGameManager* g = CGameManager::GetGameManager(0))
            g->ReleaseInstance();
        CLuaManager::SetScriptPackages({});
        D3D_Engine::ReleaseEngine();
        view.reset();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    void Frame(float seconds) {
        D3D_Engine::SetBackgroundColor(0xFF000000);
        ASSERT_TRUE(D3D_Engine::BeginDraw(true));
        gui->InjectTimePulse(seconds);
        gui->Render();
        D3D_Engine::EndDraw(true);
    }
    // Pixels of the demo beam's colour (magenta: red and blue well above green) in the rectangle.
    int BeamPixels(int x0, int y0, int x1, int y1) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        int count = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * kWidth + x) * 4];
                count += p[0] > 80 && p[2] > 50 && p[1] * 2 < p[0];
            }
        return count;
    }

    testsupport::TempDir tmp;
    std::string folder;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
    CGuiManager* gui = nullptr;
};

TEST_F(MeshWindowTest, AnEffectPackageIsDrawnIntoTheWindow) {
    Window* root = WindowManager::getSingleton().createWindow("DefaultWindow", "root");
    System::getSingleton().getDefaultGUIContext().setRootWindow(root);
    auto* mesh = static_cast<CMeshWindow*>(WindowManager::getSingleton().createWindow("CEGUI/MeshWindow", "mesh"));
    root->addChild(mesh);
    mesh->setArea(UVector2(UDim(0, 100), UDim(0, 60)), USize(UDim(0, 128), UDim(0, 80)));
    ASSERT_NE(mesh->getTextureTarget(), nullptr);
    mesh->setCameraBody(D3D_Engine::_POINT3(0.0f, -8.0f, 0.5f));
    mesh->setCameraTarget(D3D_Engine::_POINT3(0.0f, 0.0f, 0.5f));
    mesh->setCameraHFOV(60.0f);
    int ends = 0;
    mesh->subscribeEvent(CMeshWindow::EventEffectEnd, Event::Subscriber([&](const EventArgs&) {
                             ++ends;
                             return true;
                         }));
    mesh->setEffectID(1);
    ASSERT_NE(mesh->getEffect(), nullptr);
    mesh->setEffectID(1);  // the same id keeps the instance
    EXPECT_EQ(g_handedOut, 1);
    mesh->setAutoDestroy(true);
    mesh->playEffect(false);

    Frame(1.0f / 30.0f);
    if (const char* path = std::getenv("MESH_WINDOW_PICTURE")) {
        const std::vector<uint8_t> pixels = view->ReadPixels();
        std::ofstream out(path, std::ios::binary);
        out << "P6\n256 160\n255\n";
        for (size_t i = 0; i < pixels.size(); i += 4)
            out.write(reinterpret_cast<const char*>(&pixels[i]), 3);
    }
    // The package's beam shows inside the window's rectangle (100, 60)-(228, 140) only.
    EXPECT_GT(BeamPixels(100, 60, 228, 140), 10);
    EXPECT_EQ(BeamPixels(0, 0, kWidth, 60), 0);
    EXPECT_EQ(BeamPixels(0, 60, 100, kHeight), 0);
    // The vertical field follows from the horizontal one and the render texture's shape.
    const Sizef size = mesh->getTextureTarget()->getTexture().getSize();
    const double expected =
        2.0 * std::atan(size.d_height * std::tan(30.0 * 3.141592654 / 180.0) / size.d_width) * 180.0 / 3.141592654;
    EXPECT_NEAR(mesh->getCameraVFOV(), expected, 0.01);

    // Run the package out: "EffectEnd" once, then the effect is given back.
    for (int i = 0; i < 200 && mesh->getEffectID() != -1; ++i)
        gui->InjectTimePulse(0.1f);
    EXPECT_EQ(mesh->getEffectID(), -1);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(g_handedOut, 0);
    Frame(0.0f);
    EXPECT_EQ(BeamPixels(100, 60, 228, 140), 0);

    mesh->setEffectID(1);
    WindowManager::getSingleton().destroyWindow(mesh);
    WindowManager::getSingleton().cleanDeadPool();
    EXPECT_EQ(g_handedOut, 0);
}

}  // namespace
