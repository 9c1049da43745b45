#pragma once
// The servers the client is started against: "--server HOST:PORT" (the game server) and
// "--platform URL" (the platform server's base address, http or https) on the command line. The
// scripts read them as the global table ClientOptions {serverHost = HOST, serverPort = PORT,
// platformUrl = URL}, set on every new Lua state by OpenServerOption (one of the script
// packages); without the options the table is empty and the sample scripts stay offline.
// "--max-patch-size SIZE" sets the largest patch the client accepts from a patch server (its
// archive, and what its files unpack to) and the largest file a download writes (PatchLimits.h).
#include <string>

struct lua_State;

namespace app {

// Takes "--server HOST:PORT", "--platform URL" and "--max-patch-size SIZE" (or "--server=..." and
// so on) out of argv, keeping the other arguments in order, and stores them. Returns false with
// `error` set for a missing or malformed value (an empty host, a port outside 1..65535, a URL that
// is not http or https, a size that is not a whole number of bytes, K, M or G). The connection is
// IPv4: HOST is a name or an IPv4 address.
bool TakeServerOption(int* argc, char** argv, std::string* error);
// Store the servers directly (tests, hosts that start the client themselves); an empty host or
// URL clears it.
void SetServerOption(const std::string& host, int port);
void SetPlatformOption(const std::string& url);
// The script package that publishes ClientOptions. Returns 1.
int OpenServerOption(lua_State* state);

}  // namespace app
