#pragma once
// The text of a Lua suite file of tests/script/lua (empty when there is none).
#include <fstream>
#include <sstream>
#include <string>

namespace scripttest {

inline std::string ReadSuite(const std::string& name) {
    std::ifstream in(std::string(SCRIPT_TEST_LUA_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace scripttest
