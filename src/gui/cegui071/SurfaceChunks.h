#pragma once
// The Lua chunks of CEGUI 0.7.1's script surface (gui/cegui071/ScriptSurface.h), one concern each, built
// into the client from gui/cegui071/lua/*.lua (cmake/EmbedLua.cmake). The shared chunk is run with the
// installer's helpers and makes what the others share (define, entry, fail, lookup, imageName,
// context); each other chunk, one a concern, is run with that table and puts its entries into
// CEGUI's class tables. The concerns are named once, in the list of src/gui/CMakeLists.txt, which
// makes kConcernChunks. Only the files of gui/cegui071/ include it (cmake/Layers.cmake), and the
// surface's tests.

#include <cstddef>

namespace gui::cegui071 {

struct SurfaceChunk {
    const char* name;           // the chunk name its errors carry: "=cegui071/window.lua"
    const unsigned char* text;  // size bytes (and a NUL after them)
    std::size_t size;
};

extern const SurfaceChunk kSharedChunk;
// The concerns' chunks, in the order they run.
extern const SurfaceChunk* const kConcernChunks[];
extern const std::size_t kConcernChunkCount;

}  // namespace gui::cegui071
