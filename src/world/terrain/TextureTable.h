#pragma once
// The terrain texture table (TTTable), a text file:
//   TTTable
//   TextureNum = <count>
//   "<name>" "<files>" "<parameters>"      one line per entry (blank lines are skipped)
// <files>: items split by '|': "d=<file>" (diffuse), "n=<file>" (normal map) or a bare file
// (diffuse); the key letter in either case. <parameters>: items "<letter>=<value>" split by '|'
// for the letters a, d, s, i, f, u, v, w (floats) and m (int); other letters are skipped. The
// name and each joined path have room for 127 characters: longer ones are refused, never cut.
#include <cstddef>
#include <string>
#include <vector>

namespace D3D_Engine {

constexpr int kTexInfoChars = 128;

struct TTexInfo {
    wchar_t diffuse[kTexInfoChars] = {};
    wchar_t normal[kTexInfoChars] = {};  // empty: no normal map
    char name[kTexInfoChars] = {};
    float a = 1.0f;
    float d = 1.0f;
    float s = 1.0f;
    float i = 0.0f;
    float o = 0.0f;  // accepted in the file, never set
    float f = 30.0f;
    float u = 0.0f;
    float v = 0.0f;
    float w = 1.0f;
    int m = -1;
};

// Reads the whole table from text. `textureDir` (null for none) is joined in front of every file
// name with '\'. False with a clear error (naming the line) for a table that is not a TTTable, an
// entry count the lines do not hold, or a line with an unreadable or over-long field.
bool ReadTextureTable(const char* text, size_t size, const wchar_t* textureDir, std::vector<TTexInfo>& out,
                      std::string& error);

// The table's entry count from its text: 0 when it holds none, -1 when it is not a TTTable.
int ReadTextureTableCount(const char* text, size_t size);

}  // namespace D3D_Engine
