#pragma once
// The game manager's game-server connection (its member m_Network). The connection belongs to the
// network layer, which sits above the game layer: it defines GameNetworkManager and installs these
// hooks at start-up, before the game manager is made. Without them the game manager runs without a
// connection (m_Network stays null).
class GameNetworkManager;

namespace game {

struct GameNetworkHooks {
    GameNetworkManager* (*create)();               // a new connection object
    void (*destroy)(GameNetworkManager* network);  // closes it quietly and frees it
    bool (*initialize)(GameNetworkManager* network);
};

// Null removes the hooks; the table must outlive its use.
void SetGameNetworkHooks(const GameNetworkHooks* hooks);
const GameNetworkHooks* GetGameNetworkHooks();

}  // namespace game
