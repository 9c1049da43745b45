#pragma once
// The game manager's script host as the network script tests use it: Documents in a temp folder,
// the engine and game packages registered (with any the test adds), the game's stream pusher, and
// Run/Eval on the game's Lua state. Every global the set-up touches is reset in TearDown.
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/script/LuaManager.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace nettest {

class GameScriptTest : public ::testing::Test {
protected:
    // Documents in the temp folder; the engine and game packages, then `extra`; the game's pusher.
    void UseGameScripts(const std::vector<LuaPackageOpen>& extra = {}) {
        SetDocumentsDirectory(tmp.path().c_str());
        std::vector<LuaPackageOpen> packages = {tolua_EngineScript_open, tolua_GameScript_open};
        packages.insert(packages.end(), extra.begin(), extra.end());
        CLuaManager::SetScriptPackages(packages);
        CLuaManager::SetStreamPusher(PushGameScriptStream);
    }

    // The source tree's sample bundle as the bundle folder.
    void UseSampleBundle() {
        bundle = std::filesystem::absolute(CLIENT_SAMPLE_BUNDLE).lexically_normal();
        SetBundleDirectory(bundle.c_str());
    }

    // The game manager, its packages registered.
    void StartGame() {
        game = CGameManager::GetGameManager(1);
        game->GetLuaManager()->RegisterPackages();
    }

    // The game and whatever it started (a script that starts the GUI and the resources leaves them to
    // the client's shutdown).
    void ReleaseGame() { testsupport::ReleaseGameState(); }

    void TearDown() override {
        ReleaseGame();
        CLuaManager::SetScriptPackages({});
        CLuaManager::SetStreamPusher(nullptr);
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }

    lua_State* L() { return game->GetLuaManager()->GetLuaState(); }
    std::string Run(const std::string& code) { return gametest::RunLua(L(), code); }
    std::string Eval(const std::string& expression) { return gametest::EvalLua(L(), expression); }

    testsupport::TempDir tmp;
    std::string bundle;
    CGameManager* game = nullptr;
};

}  // namespace nettest
