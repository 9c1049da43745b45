#pragma once
// The Lua chunks of CEGUI 0.7.1's script surface (LegacyScriptSurface.h), one concern each. Each is
// run with the table of what they share (the helpers, define, entry, fail, lookup, imageName,
// context, originals) made by LegacyScriptSurface.cpp, after which it puts its entries into
// CEGUI's class tables. Only the files of gui/scripting/ include it.

namespace gui {

extern const char kLegacyWindowEntries[];  // LegacyWindowEntries.cpp
extern const char kLegacySystemEntries[];  // LegacySystemEntries.cpp
extern const char kLegacyValueEntries[];   // LegacyValueEntries.cpp
extern const char kLegacyWidgetEntries[];  // LegacyWidgetEntries.cpp
extern const char kLegacyImageEntries[];   // LegacyImageEntries.cpp

}  // namespace gui
