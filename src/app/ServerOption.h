#pragma once
// The game server the client is started against: "--server HOST:PORT" on the command line. The
// scripts read it as the global table ClientOptions {serverHost = HOST, serverPort = PORT}, set on
// every new Lua state by OpenServerOption (one of the script packages); without the option the
// table is empty and the sample scripts stay offline.
#include <string>

struct lua_State;

namespace app {

// Takes "--server HOST:PORT" (or "--server=HOST:PORT") out of argv, keeping the other arguments
// in order, and stores it. Returns false with `error` set for a missing or malformed value (an
// empty host, a port outside 1..65535). The connection is IPv4: HOST is a name or an IPv4 address.
bool TakeServerOption(int* argc, char** argv, std::string* error);
// Stores the server directly (tests, hosts that start the client themselves); an empty host
// clears it.
void SetServerOption(const std::string& host, int port);
// The script package that publishes ClientOptions. Returns 1.
int OpenServerOption(lua_State* state);

}  // namespace app
