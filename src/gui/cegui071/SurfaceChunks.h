#pragma once
// The Lua chunks of CEGUI 0.7.1's script surface (gui/cegui071/ScriptSurface.h), one concern each, built
// into the client from gui/cegui071/lua/*.lua (cmake/EmbedLua.cmake). The shared chunk is run with the
// installer's helpers and makes what the others share (define, entry, fail, lookup, imageName,
// context); each other chunk is run with that table and puts its entries into CEGUI's class tables.
// Only the files of gui/scripting/ include it.

#include <cstddef>

namespace gui::cegui071 {

struct SurfaceChunk {
    const char* name;           // the chunk name its errors carry: "=cegui071/window.lua"
    const unsigned char* text;  // size bytes (and a NUL after them)
    std::size_t size;
};

extern const SurfaceChunk kSharedChunk;
extern const SurfaceChunk kWindowChunk;
extern const SurfaceChunk kSystemChunk;
extern const SurfaceChunk kValueChunk;
extern const SurfaceChunk kWidgetChunk;
extern const SurfaceChunk kImageChunk;

}  // namespace gui::cegui071
