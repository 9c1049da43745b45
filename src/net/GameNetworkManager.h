#pragma once
// The game's side of the server connection: a ClientNetwork whose handlers turn messages and
// closes into script events, with the operations scripts call (through the game manager's
// m_Network) to connect, disconnect, send JSON text and drain the queue once per frame.
//
// Every body starts with a 4-byte header: an 8-bit type, an 8-bit subtype and a 16-bit field
// (written 0, not examined). A body of type 3, subtype 1 carries JSON text as a stream string and
// raises (System, OnRecvJson) with the stream positioned after the header; other bodies are
// dropped. A close from the network side raises (System, OnNetworkClose) once; closeTCP raises
// nothing. What became of the connection (connected; not made, or closed, and why) is said once on
// the terminal and in the script log, for the player. Everything here runs on the main thread,
// inside Logic or in the scripts' calls.
#include "net/ClientNetwork.h"

#include <string>

class GameNetworkManager : public ClientNetwork {
public:
    enum : BYTE { kJsonType = 3, kJsonSubtype = 1 };
    // The longest JSON text one frame carries: 0xFFFE less the header and the string's count
    // and terminating zero.
    static constexpr unsigned kMaxJsonLength = 0xFFFE - 4 - 4 - 1;

    GameNetworkManager() = default;

    // Always true; opens nothing.
    bool Initialize();
    // Does nothing: an open connection stays open.
    void Release();
    // Connect: true when the attempt has started.
    virtual bool connectServer(const char* host, int port);
    // The quiet close: no OnNetworkClose follows.
    virtual void closeTCP();
    // Sends the header (3, 1, 0) and the text as a stream string. False without a connection, for
    // a null text or one longer than kMaxJsonLength, or when the write fails.
    bool SendJson(const char* json);

protected:
    void OnConnect() override;
    void OnClose() override;
    void OnReceive(const BYTE* data, unsigned length) override;

private:
    // One line on the terminal and in the script log.
    static void Tell(const std::string& line);

    bool m_bFlag = false;
    bool m_bConnected = false;  // since the last connected notice
    std::string m_strServer;    // HOST:PORT of the last connectServer
};

namespace net {
// Installs the game manager's hooks that make, initialise and free its GameNetworkManager
// (game/GameNetwork.h). Call once at start-up, before the game manager is made.
void InstallGameNetwork();
}  // namespace net
