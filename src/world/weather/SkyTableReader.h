#pragma once
// The SKY table: per sky a name and its time slots, each naming a sky picture and a cloud picture
// ("NULL" for none) and a reflection picture that is kept but not drawn. File names are lower-cased
// and joined to the table's directory; nothing is loaded here.
//
//   SKY
//   SkyNum = 1
//   Name = Clear
//   TimeNum = 2
//   Time:
//   SkyFile = day.tga
//   CloudFile = NULL
//   ReflectFile = NULL
//   ...
#include "world/weather/WeatherTables.h"

namespace D3D_Engine {

// True with `out` replaced by the entries in file order. False with `error` set and `out`
// untouched when the first word is not "SKY", a line does not match, a count is negative or larger
// than the rest of the text can hold, or a word or path is too long.
bool ParseSkyTable(const char* text, size_t size, const std::wstring& dir, std::vector<TSkyInfo>& out,
                   std::string& error);

}  // namespace D3D_Engine
