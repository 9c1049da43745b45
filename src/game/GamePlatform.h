#pragma once
// The game manager's platform bridge (its member m_Platform). The bridge belongs to the network
// layer, which sits above the game layer: it defines CGamePlatformPromotion and installs these
// hooks at start-up, before the game manager is made. Without them the game manager runs without
// a bridge (m_Platform stays null).
class CGamePlatformPromotion;

namespace game {

struct GamePlatformHooks {
    CGamePlatformPromotion* (*create)();
    void (*destroy)(CGamePlatformPromotion* platform);
    // CreateDevice hands over the host view controller.
    void (*setViewController)(CGamePlatformPromotion* platform, void* controller);
    // First thing in every frame: the queued account-service events.
    void (*logic)(CGamePlatformPromotion* platform);
    // The application became active (not through the bridge itself): the login statistics.
    void (*becameActive)(CGamePlatformPromotion* platform);
    // An URL the application was asked to open (UTF-8): the bridge's answer.
    bool (*openURL)(CGamePlatformPromotion* platform, const char* url);
};

// Null removes the hooks; the table must outlive its use.
void SetGamePlatformHooks(const GamePlatformHooks* hooks);
const GamePlatformHooks* GetGamePlatformHooks();

}  // namespace game
