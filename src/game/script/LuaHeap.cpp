/*
 * Counts every byte Lua takes or returns in one LuaHeap, and uses that count both to refuse growth
 * and to decide when a full collection is worth its cost.
 */
#include "game/script/LuaHeap.h"

#include <lua.hpp>

#include <cstdlib>

void* LuaHeapAllocate(void* user, void* block, size_t oldSize, size_t newSize) {
    LuaHeap* heap = static_cast<LuaHeap*>(user);
    if (newSize == 0) {
        std::free(block);
        heap->used -= oldSize;
        return nullptr;
    }
    // Lua 5.1 gives a new block's old size as 0.
    if (newSize > oldSize) {
        const size_t bound = heap->limit + (heap->lending ? heap->limit / 32 : 0);
        // The first test keeps the subtraction from wrapping: use can exceed the bound once
        // lending ends or the limit is lowered.
        if (heap->used >= bound || newSize - oldSize > bound - heap->used) {
            heap->lending = true;
            return nullptr;
        }
    }
    void* moved = std::realloc(block, newSize);
    // The old block stays valid here, so the count must stay as it was.
    if (!moved)
        return nullptr;
    heap->used = heap->used - oldSize + newSize;
    return moved;
}

LuaHeap* FindLuaHeap(lua_State* L) {
    void* user = nullptr;
    return lua_getallocf(L, &user) == &LuaHeapAllocate ? static_cast<LuaHeap*>(user) : nullptr;
}

void CollectWhenHeapNearBound(lua_State* L) {
    LuaHeap* heap = FindLuaHeap(L);
    if (!heap)
        return;
    if (heap->used < heap->afterCollection)
        heap->afterCollection = heap->used;
    const size_t nearBound = heap->limit - heap->limit / 4;
    // With a limit of 64 MiB, this collects from 48 MiB on, after 8 MiB of growth.
    if (!heap->lending && (heap->used < nearBound || heap->used - heap->afterCollection < heap->limit / 8))
        return;
    // Cleared first, so that an allocation refused while finalizers run can set it again.
    heap->lending = false;
    lua_gc(L, LUA_GCCOLLECT, 0);
    heap->afterCollection = heap->used;
}

bool HeapNeedsCollection(lua_State* L) {
    const LuaHeap* heap = FindLuaHeap(L);
    return heap && heap->lending;
}
