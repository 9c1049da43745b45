#include "app/ServerOption.h"

#include "net/PatchLimits.h"

#include <lua.hpp>

#include <cctype>
#include <cstdlib>
#include <mutex>

namespace app {

namespace {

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
    for (unsigned char c : value)
        if (c <= ' ' || c == 0x7f)
            return false;
    *url = value;
    while (url->size() > scheme + 3 && url->back() == '/')
        url->pop_back();
    return true;
}

bool ParseServer(const std::string& value, std::string* host, int* port) {
    const size_t colon = value.rfind(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 >= value.size())
        return false;
    const std::string name = value.substr(0, colon);
    const std::string digits = value.substr(colon + 1);
    if (name.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int number = std::atoi(digits.c_str());
    if (number < 1 || number > 65535)
        return false;
    *host = name;
    *port = number;
    return true;
}

}  // namespace

std::vector<platform::CommandOption> ServerCommandOptions() {
    return {
        {"--server", "HOST:PORT", "connects the sample's network script to a game server",
         [](const std::string& value, std::string* error) {
             std::string host;
             int port = 0;
             if (!ParseServer(value, &host, &port)) {
                 *error = "bad --server value '" + value + "' (HOST:PORT)";
                 return false;
             }
             SetServerOption(host, port);
             return true;
         }},
        {"--platform", "URL", "the platform server's base address (http or https)",
         [](const std::string& value, std::string* error) {
             std::string url;
             if (!ParsePlatformUrl(value, &url)) {
                 *error = "bad --platform value '" + value + "' (an http or https URL)";
                 return false;
             }
             SetPlatformOption(url);
             return true;
         }},
        {"--max-patch-size", "SIZE", "the largest patch accepted, in bytes or with K, M or G (default 4G)",
         [](const std::string& value, std::string* error) {
             int64_t bytes = 0;
             if (!ParsePatchSize(value.c_str(), &bytes)) {
                 *error = "bad --max-patch-size value '" + value + "' (bytes, or a number with K, M or G)";
                 return false;
             }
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
    lua_setglobal(state, "ClientOptions");
    return 1;
}

}  // namespace app
