#pragma once
// The terrain texture table (TTTable), a text file:
//   TTTable
//   TextureNum = <count>
//   "<name>" "<files>" "<parameters>"      one line per entry (blank lines are skipped)
// <files>: items split by '|': "d=<file>" (diffuse), "n=<file>" (normal map) or a bare file
// (diffuse); the key letter in either case. <parameters>: items "<letter>=<value>" split by '|'
// for the letters a, d, s, i, f, u, v, w (floats) and m (int); other letters are skipped. The
// name and each joined path have room for 127 characters: a longer one makes its line unreadable,
// never cut.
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
// name with '\\'. False with a clear error only for a text that is not a TTTable. Otherwise `out`
// holds one entry for each line the table has, up to the count it names; an entry whose line
// cannot be read (no quoted name, a name or path over 127 characters) keeps its place with the
// defaults and no files, so that the entries after it keep their ids. `skipped` (when given)
// receives one text for each such line and one for the entries named past the table's last line,
// each saying which and why.
bool ReadTextureTable(const char* text, size_t size, const wchar_t* textureDir, std::vector<TTexInfo>& out,
                      std::string& error, std::vector<std::string>* skipped = nullptr);

// The table's entry count from its text: 0 when it holds none, -1 when it is not a TTTable.
int ReadTextureTableCount(const char* text, size_t size);

// Entry `index` of the table into `out`: `index` when its line was read; -1 (out untouched) for a
// text that is not a TTTable, an index not below the count, a line the table does not hold or one
// that cannot be read.
int ReadTextureTableEntry(const char* text, size_t size, int index, const wchar_t* textureDir, TTexInfo& out);

}  // namespace D3D_Engine
