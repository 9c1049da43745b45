/*
 * Puts the engine's allocation calls on the C heap; a reallocation takes a fresh block, copies and
 * frees the old one.
 */
#include "foundation/Memory.h"

#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

void* MemAlloc(long long size, size_t, const char*, int) {
    if (size <= 0)
        return nullptr;
    return std::malloc(static_cast<size_t>(size));
}

void* MemRealloc(void* block, long long size, size_t alignment, const char* file, int line) {
    void* fresh = MemAlloc(size, alignment, file, line);
    if (block) {
        if (fresh) {
            // The old request's size is not stored, so the usable size, which may be larger,
            // limits the copy.
            size_t keep = std::min(static_cast<size_t>(size), malloc_usable_size(block));
            std::memcpy(fresh, block, keep);
        }
        MemFree(block);
    }
    return fresh;
}

void MemFree(void* block) {
    std::free(block);
}
