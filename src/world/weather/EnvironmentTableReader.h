#pragma once
// The ENVIRONMENT table: per environment a name and up to TimeNum time blocks, each opened by a
// line "Time:" and holding optional sections ("Fog:", "Light:", "Water:" ...) with their key lines.
// A block starts from the record default; a section left out takes its absent-section values.
// Sections are recognised in one fixed order, each at most once: a section placed out of that
// order is not recognised after a later one has been seen. Lines before a block's "Time:" are
// skipped; the end of the text ends the current environment.
//
//   ENVIRONMENT
//   EnvironmentNum = 1
//   Name = Day
//   TimeNum = 1
//   Time:
//   Fog:
//   Color = 0.5,0.6,0.7
//   Range = 10,900
//   Water:
//   Color = 0.1,0.3,0.4
//   Opacity = 0.8
//   Deep = 3
//   RefStr = 0.5
//   Height = 12
#include "world/weather/WeatherTables.h"

namespace D3D_Engine {

// The section names in the order a block is read.
extern const char* const kEnvironmentSectionOrder[27];

// True with `out` replaced; false with `error` set and `out` untouched when the first word is not
// "ENVIRONMENT", the count line or a "Name = " line does not match its pattern, the count does
// not fit the text, or a name is too long. A damaged environment (its TimeNum line or a key line
// that does not read as its pattern) ends there, keeping the blocks read before: the reader skips
// to the next "Name = " line and goes on, and `error` names each environment so ended (empty
// when none was).
bool ParseEnvironmentTable(const char* text, size_t size, std::vector<TEnvironmentInfo>& out, std::string& error);

}  // namespace D3D_Engine
