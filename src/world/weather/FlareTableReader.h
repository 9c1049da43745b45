#pragma once
// The FLARE table: per flare a name and its time slots; a slot has a background sprite drawn at
// the sun before the scene ("null" for none) and n foreground ghosts along the line from the sun
// through the screen centre, with the size of the sun's occlusion test.
//
//   FLARE
//   FlareNum = 1
//   Name = Sun
//   TimeNum = 1
//   Time:
//   Background:
//   File = sun.tga
//   Size = 0.2,1
//   Mode = SCREEN
//   Frontground = 1
//   OccultationSize = 0.05,1
//   File = ghost.tga
//   Size = 0.1,1
//   Mode = NORMAL
//   Length = 0.5
#include "world/weather/WeatherTables.h"

namespace D3D_Engine {

// True with `out` replaced; false with `error` set and `out` untouched when the first word is not
// "FLARE", a line does not match, a count is negative or does not fit the rest of the text, or a
// word or path is too long. Modes other than NORMAL and SCREEN read as NORMAL.
bool ParseFlareTable(const char* text, size_t size, const std::wstring& dir, std::vector<TFlareInfo>& out,
                     std::string& error);

}  // namespace D3D_Engine
