#include "app/ServerOption.h"

#include <lua.hpp>

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace app {

namespace {

std::mutex g_lock;
std::string g_host;
int g_port = 0;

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

bool TakeServerOption(int* argc, char** argv, std::string* error) {
    int out = 1;
    for (int i = 1; i < *argc; ++i) {
        const char* arg = argv[i];
        const char* value = nullptr;
        if (std::strcmp(arg, "--server") == 0) {
            if (i + 1 >= *argc) {
                *error = "--server needs HOST:PORT";
                return false;
            }
            value = argv[++i];
        } else if (std::strncmp(arg, "--server=", 9) == 0) {
            value = arg + 9;
        } else {
            argv[out++] = argv[i];
            continue;
        }
        std::string host;
        int port = 0;
        if (!ParseServer(value, &host, &port)) {
            *error = std::string("bad --server value '") + value + "' (HOST:PORT)";
            return false;
        }
        SetServerOption(host, port);
    }
    *argc = out;
    argv[out] = nullptr;
    return true;
}

void SetServerOption(const std::string& host, int port) {
    std::lock_guard<std::mutex> lock(g_lock);
    g_host = host;
    g_port = host.empty() ? 0 : port;
}

int OpenServerOption(lua_State* state) {
    std::string host;
    int port = 0;
    {
        std::lock_guard<std::mutex> lock(g_lock);
        host = g_host;
        port = g_port;
    }
    lua_newtable(state);
    if (!host.empty()) {
        lua_pushlstring(state, host.data(), host.size());
        lua_setfield(state, -2, "serverHost");
        lua_pushinteger(state, port);
        lua_setfield(state, -2, "serverPort");
    }
    lua_setglobal(state, "ClientOptions");
    return 1;
}

}  // namespace app
