#pragma once
// A headless GUI for the GUI benchmarks: a device on a surfaceless GL view (640 x 480 unless set
// before Open), the client's GUI manager with TaharezLook and a DejaVu font, a root window and,
// unless left out, a scroll view of 400 x 360 pixels at (40, 40) whose rows are TaharezLook static
// texts of 30 pixels. The GUI can be ended and started again on the same device.
#include "d3d9/D3D9Device.h"
#include "d3d9/Direct3D9.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "gui/GuiManager.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/ScrollView.h"
#include "platform/GLView.h"
#include "platform/NativeTextDelegate.h"
#include "support/TempDir.h"

#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>

#include <cstdlib>
#include <memory>
#include <string>

struct GuiBenchScene {
    static constexpr int kWidth = 640;
    static constexpr int kHeight = 480;
    static constexpr float kRowHeight = 30.0f;

    int width = kWidth;
    int height = kHeight;
    bool withScrollView = true;
    // The view controller the game manager hands text fields to (set before Open), if any.
    platform::NativeTextDelegate* textController = nullptr;

    std::unique_ptr<testsupport::TempDir> tmp;
    std::unique_ptr<platform::GLView> view;
    IDirect3D9* d3d = nullptr;
    IDirect3DDevice9* device = nullptr;
    CGuiManager* gui = nullptr;
    CEGUI::Window* root = nullptr;
    const CEGUI::Font* font = nullptr;
    CEGUI::ScrollView* scroll = nullptr;
    int rows = 0;

    bool Open() {
        tmp.reset(new testsupport::TempDir());
        tmp->write("docs/.keep", "");
        SetBundleDirectory(tmp->path().c_str());
        SetDocumentsDirectory((tmp->path() + "/docs").c_str());
        view = platform::GLView::CreateHeadless(width, height);
        if (!view || !view->MakeCurrent())
            return false;
        d3d = Direct3DCreate9(D3D_SDK_VERSION);
        D3DPRESENT_PARAMETERS parameters = {};
        parameters.BackBufferWidth = width;
        parameters.BackBufferHeight = height;
        parameters.Windowed = 1;
        if (!d3d || d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_MIXED_VERTEXPROCESSING, &parameters,
                                      &device) != D3D_OK)
            return false;
        CGameManager* game = CGameManager::GetGameManager(1);
        if (textController)
            game->SetViewController(textController);
        g_lpD3DDevice = device;
        gui = CGuiManager::GetGuiManager(true);
        return StartGui();
    }

    // The GUI with its root window and, unless left out, an empty scroll view.
    bool StartGui() {
        if (!gui->Initialize(width, height))
            return false;
        CEGUI::SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        font = &CEGUI::FontManager::getSingleton().createFromFile("DejaVuSans-12-NoScale.font");
        CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
        CEGUI::GUIContext& context = CEGUI::System::getSingleton().getDefaultGUIContext();
        context.setDefaultFont(font->getName());
        root = windows.createWindow("DefaultWindow", "root");
        context.setRootWindow(root);
        rows = 0;
        if (!withScrollView)
            return true;
        scroll = static_cast<CEGUI::ScrollView*>(windows.createWindow("CEGUI/ScrollView", "view"));
        root->addChild(scroll);
        scroll->setPosition(CEGUI::UVector2(CEGUI::UDim(0, 40), CEGUI::UDim(0, 40)));
        scroll->initWithViewSize(CEGUI::Sizef(400, 360));
        return true;
    }

    // Rows below the last one, the content grown to hold them.
    void AddRows(int count) {
        CEGUI::WindowManager& windows = CEGUI::WindowManager::getSingleton();
        for (int end = rows + count; rows < end; ++rows) {
            CEGUI::Window* row = windows.createWindow("TaharezLook/StaticText");
            row->setArea(CEGUI::UVector2(CEGUI::UDim(0, 0), CEGUI::UDim(0, kRowHeight * static_cast<float>(rows))),
                         CEGUI::USize(CEGUI::UDim(0, 400), CEGUI::UDim(0, kRowHeight - 2)));
            row->setText(CEGUI::GuiStr("#cFFCC00row " + std::to_string(rows) + "#n of the list"));
            scroll->addChild(row);
        }
        scroll->setContentSize(CEGUI::Sizef(400, kRowHeight * static_cast<float>(rows)));
    }

    void Draw() {
        gui->InjectTimePulse(0.0f);
        gui->Render();
        device->Present(nullptr, nullptr, nullptr, nullptr);
    }

    // The GUI's end: every window destroyed with the GUI system.
    void EndGui() {
        gui->Release();
        root = nullptr;
        font = nullptr;
        scroll = nullptr;
    }

    ~GuiBenchScene() {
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

// One GUI without the scroll view for a whole benchmark run (its end and start are measured elsewhere);
// the run stops where it cannot be opened.
inline GuiBenchScene& SharedGuiBenchScene() {
    static GuiBenchScene* scene = [] {
        auto* s = new GuiBenchScene();
        s->withScrollView = false;
        if (!s->Open())
            std::abort();
        return s;
    }();
    return *scene;
}
