#pragma once
// The GUI manager started on a headless device with the game's Lua state and a temporary bundle.
#include "gui/GuiTestSupport.h"

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "gui/GuiManager.h"
#include "gui/richtext/IconImageManager.h"
#include "platform/NativeTextInput.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/TempDir.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowManager.h>
#include <lua.hpp>

#include <filesystem>
#include <string>

// Lua that defines try(f): "ok", or the error f raised (without the position Lua puts before it).
inline constexpr char kLuaTry[] = R"(
    function try(f)
        local ok, err = pcall(f)
        return ok and "ok" or (string.gsub(tostring(err), "^[^\n:]*:%d+: ", ""))
    end
)";

class GuiManagerTest : public guitest::DeviceFixture {
protected:
    void SetUp() override { Start(64, 48, 1024, 768); }

    void Start(int deviceWidth, int deviceHeight, int guiWidth, int guiHeight) {
        StartDevice(deviceWidth, deviceHeight);
        if (HasFatalFailure())
            return;
        docs = tmp.path() + "/docs";
        std::filesystem::create_directories(docs);
        SetBundleDirectory(tmp.path().c_str());
        SetDocumentsDirectory(docs.c_str());
        const std::wstring root(tmp.path().begin(), tmp.path().end());
        SetFileRootDirectoryW(root.c_str());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        game = CGameManager::GetGameManager(1);
        game->GetLuaManager()->RegisterPackages();
        game->SetViewController(static_cast<platform::NativeTextDelegate*>(&controller));
        g_lpD3DDevice = device;
        gui = CGuiManager::GetGuiManager(true);
        ASSERT_TRUE(gui->Initialize(guiWidth, guiHeight));
    }

    void TearDown() override {
        // Icons are loaded on demand (the icon list, rich text's icon markup); their manager goes first,
        // while the GUI its imagesets belong to still runs.
        if (CImageManager* icons = CImageManager::GetImageManager(false))
            icons->ReleaseInstance();
        if (gui) {
            gui->Release();
            gui->ReleaseInstance();
        }
        NativeTextInput_RemoveAll();
        g_lpD3DDevice = nullptr;
        if (CGameManager* g = CGameManager::GetGameManager(0))
            g->ReleaseInstance();
        CLuaManager::SetScriptPackages({});
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
        DeviceFixture::TearDown();
    }

    CEGUI::GUIContext& Context() { return CEGUI::System::getSingleton().getDefaultGUIContext(); }
    CEGUI::WindowManager& Windows() { return CEGUI::WindowManager::getSingleton(); }

    // Runs Lua in the game's state; the error text, or "" on success.
    std::string Run(const std::string& code) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        if (luaL_loadbuffer(L, code.data(), code.size(), "=test") != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return error;
        }
        return "";
    }
    std::string Global(const char* name) {
        lua_State* L = game->GetLuaManager()->GetLuaState();
        lua_getglobal(L, name);
        const char* s = lua_tostring(L, -1);
        std::string out = s ? s : "<nil>";
        lua_pop(L, 1);
        return out;
    }

    testsupport::TempDir tmp;
    std::string docs;
    platform::NativeTextDelegate controller;
    CGameManager* game = nullptr;
    CGuiManager* gui = nullptr;
};

// The GUI manager on a square display of kSize pixels, drawn 1:1 into the device, with the
// TaharezLook scheme loaded and an empty root window; Draw reads the picture back.
class TaharezSheetTest : public GuiManagerTest {
protected:
    static constexpr int kSize = 256;

    void SetUp() override {
        Start(kSize, kSize, kSize, kSize);
        if (HasFatalFailure())
            return;
        CEGUI::SchemeManager::getSingleton().createFromFile("TaharezLook.scheme");
        root = Windows().createWindow("DefaultWindow", "root");
        Context().setRootWindow(root);
    }

    // The picture after a time pulse and a drawing over black (RGBA, top row first).
    std::vector<uint8_t> Draw() {
        gui->InjectTimePulse(0.0f);
        ClearTo(0xFF000000);
        gui->Render();
        return view->ReadPixels();
    }

    CEGUI::Window* root = nullptr;
};
