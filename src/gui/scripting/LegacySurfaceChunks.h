#pragma once
// The Lua chunks of CEGUI 0.7.1's script surface (LegacyScriptSurface.h), one concern each, built
// into the client from gui/cegui071/lua/*.lua (cmake/EmbedLua.cmake). The shared chunk is run with the
// installer's helpers and makes what the others share (define, entry, fail, lookup, imageName,
// context); each other chunk is run with that table and puts its entries into CEGUI's class tables.
// Only the files of gui/scripting/ include it.

#include <cstddef>

namespace gui {

struct LegacySurfaceChunk {
    const char* name;           // the chunk name its errors carry: "=cegui071/window.lua"
    const unsigned char* text;  // size bytes (and a NUL after them)
    std::size_t size;
};

extern const LegacySurfaceChunk kCegui071Shared;
extern const LegacySurfaceChunk kCegui071Window;
extern const LegacySurfaceChunk kCegui071System;
extern const LegacySurfaceChunk kCegui071Value;
extern const LegacySurfaceChunk kCegui071Widget;
extern const LegacySurfaceChunk kCegui071Image;

}  // namespace gui
