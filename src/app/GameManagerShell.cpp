#include "app/GameManagerShell.h"

#include "game/GameGui.h"

#include "engine/EngineStartup.h"
#include "game/GameManager.h"
#include "net/AssetsManager.h"
#include "resources/ResouceManager.h"

#include <memory>

namespace app {

namespace {

bool g_shutDown = false;
std::unique_ptr<GameManagerShell> g_shell;

}  // namespace

platform::IGameManager* GameManagerShell::Accessor(int create) {
    if (g_shutDown)
        return nullptr;
    // The adapter follows the game manager singleton, so that it never forwards to one released
    // (tests release theirs between cases).
    CGameManager* game = CGameManager::GetGameManager(create);
    if (!game)
        return nullptr;
    if (!g_shell)
        g_shell.reset(new GameManagerShell(game));
    g_shell->m_game = game;
    return g_shell.get();
}

void GameManagerShell::Shutdown() {
    if (g_shutDown)
        return;
    g_shutDown = true;
    if (g_shell)
        g_shell->m_game = nullptr;
    // The GUI holds the script state and device objects: it goes first.
    if (game::IGameGui* gui = game::GetGameGui(0))
        gui->Release();
    // The resources stop their loading thread and give back their engine data and sounds while
    // the engine and the audio system still exist.
    if (CResouceManager* resources = CResouceManager::GetResouceManager(0))
        resources->Release();
    if (CGameManager* game = CGameManager::GetGameManager(0))
        game->ReleaseInstance();
    D3D_Engine::ReleaseEngine();
}

void GameManagerShell::SetViewController(void* viewController) {
    if (m_game)
        m_game->SetViewController(viewController);
}

int GameManagerShell::CreateDevice(void* viewController, int width, int height, const RECT* viewport) {
    if (!m_game)
        return 0;
    // The documents directory is this client's now (the shell holds its lock): what a patch update
    // cut short by an earlier run left behind goes before anything downloads again.
    static bool leftoversRemoved = false;
    if (!leftoversRemoved) {
        leftoversRemoved = true;
        RemoveGamePatchLeftovers();
    }
    return m_game->CreateDevice(viewController, width, height, viewport);
}

void GameManagerShell::ReleaseDevice() {
    if (!m_game)
        return;
    m_game->ReleaseDevice();
    // The shell releases the device only when its view, and the GL context with it, goes away.
    Shutdown();
}

void GameManagerShell::RunOnce() {
    if (m_game)
        m_game->RunOnce();
}

void GameManagerShell::Render() {
    if (m_game)
        m_game->Render();
}

// The positions keep their fractions: the game manager takes the Translate offset off before it
// cuts them to whole pixels.
void GameManagerShell::FingerBegin(float x, float y) {
    if (m_game)
        m_game->FingerBegin(x, y);
}

void GameManagerShell::FingerMove(float x, float y, float previousX, float previousY) {
    if (m_game)
        m_game->FingerMove(x, y, previousX, previousY);
}

void GameManagerShell::FingerEnd(float x, float y, float previousX, float previousY) {
    if (m_game)
        m_game->FingerEnd(x, y, previousX, previousY);
}

void GameManagerShell::FingerCancel() {
    if (m_game)
        m_game->FingerCancel();
}

void GameManagerShell::PointerHover(float x, float y) {
    if (m_game)
        m_game->PointerHover(x, y);
}

void GameManagerShell::PointerLeave() {
    if (m_game)
        m_game->PointerLeave();
}

void GameManagerShell::MouseWheel(float x, float y, float steps) {
    if (m_game)
        m_game->MouseWheel(x, y, steps);
}

void GameManagerShell::OnBecomeActive(int flag) {
    if (m_game)
        m_game->OnBecomeActive(flag);
}

int GameManagerShell::OnMemoryWarning() {
    return m_game ? m_game->OnMemoryWarning() : 1;
}

void GameManagerShell::HandleOpenURL(const char* url) {
    if (m_game)
        m_game->HandleOpenURL(url);
}

float GameManagerShell::GetTranslateY() const {
    return Translate.y;
}

void GameManagerShell::SetTranslateY(float y) {
    Translate.y = y;
}

}  // namespace app
