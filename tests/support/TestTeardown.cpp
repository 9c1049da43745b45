#include "support/TestTeardown.h"

#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "foundation/FileSystem.h"
#include "foundation/Singleton.h"
#include "game/GameGui.h"
#include "game/GameManager.h"
#include "resources/ResouceManager.h"

#include <algorithm>
#include <vector>

namespace testsupport {

void ReleaseGameState() {
    // The client's shutdown: the GUI holds the script state and device objects, so it goes first; the
    // resources stop their loading thread and give back their engine data and sounds while the engine
    // and the audio system still exist; then the game manager with its scenes and audio system.
    // (The GUI manager is found in the registry: a test need not have installed its accessor.)
    for (ISingleton* singleton : ISingleton::GetRegistrySnapshot())
        if (auto* gui = dynamic_cast<game::IGameGui*>(singleton))
            gui->Release();
    if (CResouceManager* resources = CResouceManager::GetResouceManager(0))
        resources->Release();
    if (CGameManager* gameManager = CGameManager::GetGameManager(0))
        gameManager->ReleaseInstance();
    // What the client leaves to the end of the process goes now, newest first (a release may take
    // others with it).
    for (;;) {
        const std::vector<ISingleton*> alive = ISingleton::GetRegistrySnapshot();
        if (alive.empty())
            break;
        alive.back()->ReleaseInstance();
        if (ISingleton::GetRegistrySnapshot().size() >= alive.size())
            break;  // it would not go: leave it to the test main's report
    }
    D3D_Engine::ReleaseEngine();
    // The engine's start recorded the working directory that texture loads go back to.
    g_szEngineWorkDir[0] = L'\0';
    SetFileRootDirectoryW(nullptr);
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
}

}  // namespace testsupport
