/*
 * Parses the command-line values for the servers and the patch size, and hands the server settings
 * on to Lua. Each option's handler parses into locals and stores them only once the value is
 * accepted, so a refused one changes no setting and fills in the error line instead. Host, port
 * and URL are kept here under one mutex, while the size goes to the patch limits. OpenServerOption
 * publishes what is stored when it runs, so a later change does not reach a table already made.
 */
#include "app/ServerOption.h"

#include "net/PatchLimits.h"

#include <lua.hpp>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace app {

namespace {

// Guards the three values below. Host and port are written under one lock, so that a reader never
// pairs a new host with an old port.
std::mutex g_lock;
std::string g_host;
int g_port = 0;
std::string g_platformUrl;

// Without the final slash: the scripts append "/platform.php" and the like.
bool ParsePlatformUrl(const std::string& value, std::string* url) {
    const size_t scheme = value.find("://");
    if (scheme == std::string::npos || scheme + 3 >= value.size())
        return false;
    std::string name = value.substr(0, scheme);
    for (char& c : name)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (name != "http" && name != "https")
        return false;
    // Unsigned, because bytes from 0x80 up could be negative as plain char and be refused as
    // control characters.
    for (unsigned char c : value)
        if (c <= ' ' || c == 0x7f)
            return false;
    *url = value;
    while (url->size() > scheme + 3 && url->back() == '/')
        url->pop_back();
    return true;
}

// A port outside 1..65535 sets `why` to say so.
bool ParseServer(const std::string& value, std::string* host, int* port, std::string* why) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size())
        return false;
    const std::string name = value.substr(0, colon);
    const std::string digits = value.substr(colon + 1);
    if (name.empty() || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // More than five digits count as 0, which keeps atoi from overflowing and sends 123456 to the
    // range refusal below.
    const int number = digits.size() > 5 ? 0 : std::atoi(digits.c_str());
    if (number < 1 || number > 65535) {
        *why = "the port is a number from 1 to 65535";
        return false;
    }
    *host = name;
    *port = number;
    return true;
}

// Why a size the option refuses is out of its bounds; "" for text that is no size at all.
std::string PatchSizeRange(const std::string& value) {
    const size_t digits = value.find_first_not_of("0123456789");
    if (digits == 0 || value.empty() ||
        (digits != std::string::npos && (digits + 1 != value.size() || !std::strchr("kKmMgG", value[digits]))))
        return std::string();
    // Without a suffix `digits` is npos, as is this search when the text is all zeros. So "0" and
    // "00K" (2 >= 2) are too small, while "9999999999G" (0 against 10) can only be too large.
    return value.find_first_not_of('0') >= digits ? "the size is at least 1 byte" : "the size is at most 2^62 bytes";
}

}  // namespace

std::vector<platform::CommandOption> ServerCommandOptions() {
    return {
        {"--server", "HOST:PORT", "connects the sample's network script to a game server",
         [](const std::string& value, std::string* error) {
             std::string host, why;
             int port = 0;
             if (!ParseServer(value, &host, &port, &why)) {
                 *error = "--server takes HOST:PORT, not \"" + value + "\"" + (why.empty() ? "" : ": " + why);
                 return false;
             }
             SetServerOption(host, port);
             return true;
         }},
        {"--platform", "URL", "the platform server's base address (http or https)",
         [](const std::string& value, std::string* error) {
             std::string url;
             if (!ParsePlatformUrl(value, &url)) {
                 *error = "--platform takes an http or https URL, not \"" + value + "\"";
                 return false;
             }
             SetPlatformOption(url);
             return true;
         }},
        {"--max-patch-size", "SIZE", "the largest patch accepted, in bytes or with K, M or G (default 4G)",
         [](const std::string& value, std::string* error) {
             int64_t bytes = 0;
             if (!ParsePatchSize(value.c_str(), &bytes)) {
                 const std::string why = PatchSizeRange(value);
                 *error = "--max-patch-size takes a size in bytes, or a number with K, M or G, not \"" + value + "\"" +
                          (why.empty() ? "" : ": " + why);
                 return false;
             }
             // Starts from the current limits, so that just the two sizes set here change.
             PatchLimits limits = GetPatchLimits();
             limits.maxDownloadBytes = bytes;
             limits.maxUnpackedBytes = bytes;
             SetPatchLimits(limits);
             return true;
         }},
    };
}

void SetServerOption(const std::string& host, int port) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_host = host;
    g_port = host.empty() ? 0 : port;
}

void SetPlatformOption(const std::string& url) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_platformUrl = url;
}

int OpenServerOption(lua_State* state) {
    std::string host, platformUrl;
    int port = 0;
    {
        // The copy has its own scope so that the lock is released before the Lua calls, which can
        // raise an error and leave this function early.
        std::lock_guard<std::mutex> lock(g_lock);
        host = g_host;
        port = g_port;
        platformUrl = g_platformUrl;
    }
    lua_newtable(state);
    if (!host.empty()) {
        lua_pushlstring(state, host.data(), host.size());
        lua_setfield(state, -2, "serverHost");
        lua_pushinteger(state, port);
        lua_setfield(state, -2, "serverPort");
    }
    if (!platformUrl.empty()) {
        lua_pushlstring(state, platformUrl.data(), platformUrl.size());
        lua_setfield(state, -2, "platformUrl");
    }
    // Set even when empty, so that a script can index ClientOptions and read nil for an option not
    // given.
    lua_setglobal(state, "ClientOptions");
    return 1;
}

}  // namespace app
