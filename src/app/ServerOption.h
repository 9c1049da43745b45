#pragma once
// The servers the client is started against: "--server HOST:PORT" (the game server) and
// "--platform URL" (the platform server's base address, http or https) on the command line. The
// scripts read them as the global table ClientOptions {serverHost = HOST, serverPort = PORT,
// platformUrl = URL}, set on every new Lua state by OpenServerOption (one of the script
// packages); without the options the table is empty and the sample scripts stay offline.
// "--max-patch-size SIZE" sets the largest patch the client accepts from a patch server (its
// archive, and what its files unpack to) and the largest file a download writes (PatchLimits.h).
#include "platform/CommandLine.h"

#include <string>
#include <vector>

struct lua_State;

namespace app {

// The command line's rows for "--server HOST:PORT", "--platform URL" and "--max-patch-size SIZE"
// (platform/CommandLine.h), each storing what it reads. A malformed value is refused with one
// line: an empty host, a port outside 1..65535, a URL that is not http or https, a size that is not
// a whole number of bytes, K, M or G. The connection is IPv4: HOST is a name or an IPv4 address.
std::vector<platform::CommandOption> ServerCommandOptions();
// Store the servers directly (tests, hosts that start the client themselves); an empty host or
// URL clears it.
void SetServerOption(const std::string& host, int port);
void SetPlatformOption(const std::string& url);
// The script package that publishes ClientOptions. Returns 1.
int OpenServerOption(lua_State* state);

}  // namespace app
