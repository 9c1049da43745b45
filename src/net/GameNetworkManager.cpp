/*
 * Bridges the server connection and the scripts: SendJson wraps text into a body for Send, and the
 * handlers that Logic calls turn bodies and closes into script events. connectServer resets
 * m_bConnected and m_strServer, from which the handlers word the outcome. The hooks at the end let
 * the game manager make and delete the object.
 */
#include "net/GameNetworkManager.h"

#include "foundation/StreamSerialize.h"
#include "game/GameManager.h"
#include "game/GameNetwork.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Null without a game manager; the handlers then drop their event.
CLuaManager* ScriptHost() {
    CGameManager* game = CGameManager::GetGameManager(1);
    return game ? game->GetLuaManager() : nullptr;
}

}  // namespace

bool GameNetworkManager::Initialize() {
    m_bFlag = false;
    return true;
}

void GameNetworkManager::Release() {
    m_bFlag = false;
}

bool GameNetworkManager::connectServer(const char* host, int port) {
    m_bFlag = false;
    // Connect closes an earlier connection without OnClose, so the flag is cleared here; left
    // true, a failed new attempt would read as "connection closed".
    m_bConnected = false;
    m_strServer = std::string(host ? host : "") + ":" + std::to_string(port);
    return Connect(host, port);
}

void GameNetworkManager::Tell(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    CLuaManager::Log(line.c_str());
}

void GameNetworkManager::OnConnect() {
    m_bConnected = true;
    Tell("Game server " + m_strServer + ": connected");
}

void GameNetworkManager::closeTCP() {
    Close(1);
}

bool GameNetworkManager::SendJson(const char* json) {
    // At the limit the body is 4 + 4 + 65525 + 1 = 65534 bytes, 0xFFFE.
    if (!json || std::strlen(json) > kMaxJsonLength)
        return false;
    CStreamSerialize stream;
    const BYTE type = kJsonType;
    const BYTE subtype = kJsonSubtype;
    const WORD field = 0;
    stream.writeData(&type, 1);
    stream.writeData(&subtype, 1);
    stream.writeData(&field, 2);
    stream.writeStr(json);
    const char* bytes = stream.getCurPtr();
    if (!bytes)
        return false;
    return Send(reinterpret_cast<const BYTE*>(bytes), stream.getRemainSize());
}

void GameNetworkManager::OnClose() {
    // Said before the event, as a script handler may call connectServer, which replaces
    // m_strServer.
    Tell("Game server " + m_strServer + (m_bConnected ? ": connection closed: " : ": cannot connect: ") +
         CloseReason());
    m_bConnected = false;
    if (CLuaManager* host = ScriptHost())
        host->CallEvent(ScriptEvent::System, ScriptEvent::OnNetworkClose, nullptr);
}

void GameNetworkManager::OnReceive(const BYTE* data, unsigned length) {
    CStreamSerialize stream;
    // The stream only reads: the bytes stay the block's.
    if (!stream.setBuffer(const_cast<BYTE*>(data), static_cast<int>(length)))
        return;
    // Zeros match no JSON header, so a read that stores nothing leaves the body dropped.
    BYTE type = 0;
    BYTE subtype = 0;
    WORD field = 0;
    stream.readData(&type, 1);
    stream.readData(&subtype, 1);
    // Read only to move the stream past the header, to where the text begins.
    stream.readData(&field, 2);
    if (type != kJsonType || subtype != kJsonSubtype)
        return;
    if (CLuaManager* host = ScriptHost())
        host->CallEvent(ScriptEvent::System, ScriptEvent::OnRecvJson, &stream);
}

namespace net {

namespace {

GameNetworkManager* CreateNetwork() {
    return new GameNetworkManager();
}

// The destructor closes quietly, so scripts get no OnNetworkClose.
void DestroyNetwork(GameNetworkManager* network) {
    delete network;
}

bool InitializeNetwork(GameNetworkManager* network) {
    return network->Initialize();
}

const game::GameNetworkHooks kHooks = {CreateNetwork, DestroyNetwork, InitializeNetwork};

}  // namespace

void InstallGameNetwork() {
    game::SetGameNetworkHooks(&kHooks);
}

}  // namespace net
