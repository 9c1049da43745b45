#pragma once
// The game manager as the application shell sees it: the shell drives platform::IGameManager,
// and this adapter forwards to CGameManager (the shell may not depend on the game layer).
#include "platform/IGameManager.h"

class CGameManager;

namespace app {

class GameManagerShell : public platform::IGameManager {
public:
    // The accessor the shell is given (create 1 constructs the game manager). After Shutdown it
    // answers null, so that nothing makes a second game manager.
    static platform::IGameManager* Accessor(int create);
    // Releases the game manager (its script host, input and sound) and then the engine. The GL
    // context the engine was started on must be current.
    static void Shutdown();

    void SetViewController(void* viewController) override;
    int CreateDevice(void* viewController, int width, int height, const RECT* viewport) override;
    // Clears the device flag and, the view going away with its context, shuts the game down.
    void ReleaseDevice() override;
    void RunOnce() override;
    void Render() override;
    void FingerBegin(float x, float y) override;
    void FingerMove(float x, float y, float previousX, float previousY) override;
    void FingerEnd(float x, float y, float previousX, float previousY) override;
    void FingerCancel() override;
    void PointerHover(float x, float y) override;
    void PointerLeave() override;
    void MouseWheel(float x, float y, float steps) override;
    void OnBecomeActive(int flag) override;
    int OnMemoryWarning() override;
    // Passed to the game manager's platform bridge; its answer is not used.
    void HandleOpenURL(const char* url) override;
    float GetTranslateY() const override;
    void SetTranslateY(float y) override;

private:
    explicit GameManagerShell(CGameManager* game) : m_game(game) {}

    CGameManager* m_game;
};

}  // namespace app
