#include "gui/text/FreeTypeHeap.h"

#include "heap/CountedHeap.h"

#include FT_MODULE_H

#include <cstring>

namespace gui {

namespace {

void* Allocate(FT_Memory, long size) {
    bool refused = false;
    return size > 0 ? heap::AllocateBlock(static_cast<size_t>(size), 0, refused) : nullptr;
}

void Free(FT_Memory, void* block) {
    heap::FreeBlock(block);
}

// A new block, the old one's bytes copied: FreeType keeps the old block where the new one is refused.
void* Reallocate(FT_Memory memory, long size, long newSize, void* block) {
    void* moved = Allocate(memory, newSize);
    if (!moved)
        return nullptr;
    if (block) {
        std::memcpy(moved, block, static_cast<size_t>(size < newSize ? size : newSize));
        heap::FreeBlock(block);
    }
    return moved;
}

FT_MemoryRec_ g_memory{nullptr, &Allocate, &Free, &Reallocate};

}  // namespace

FT_Memory CountedFreeTypeMemory() {
    return &g_memory;
}

}  // namespace gui

// FreeType's own pair, as its documentation gives them, on the counted heap's memory, which lives as long
// as the process (FreeType's FT_Done_FreeType would free it).
FT_Error FT_Init_FreeType(FT_Library* library) {
    const FT_Error error = FT_New_Library(gui::CountedFreeTypeMemory(), library);
    if (error != FT_Err_Ok)
        return error;
    FT_Add_Default_Modules(*library);
    FT_Set_Default_Properties(*library);
    return FT_Err_Ok;
}

FT_Error FT_Done_FreeType(FT_Library library) {
    return library ? FT_Done_Library(library) : FT_Err_Invalid_Library_Handle;
}
