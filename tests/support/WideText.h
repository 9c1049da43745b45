#pragma once
// A narrow ASCII text widened character by character, for the wide paths and names the engine takes.
#include <string>

namespace testsupport {

inline std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

}  // namespace testsupport
