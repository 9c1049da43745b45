#pragma once
// The engine allocator: every engine pool, queue node and loader buffer comes from it. Blocks
// have the system allocator's natural alignment; the alignment, file and line arguments serve
// diagnostics only. Safe from any thread.
#include <cstddef>

// A block of at least `size` bytes (not cleared), or null for a size <= 0 or when memory runs out.
void* MemAlloc(long long size, size_t alignment = 0, const char* file = nullptr, int line = 0);
// A new block of `size` bytes holding the old block's first bytes (as many as both hold); the old
// block is freed. A size <= 0 frees the old block and returns null. If the new block cannot be
// had, the old block is freed too and null returned.
void* MemRealloc(void* block, long long size, size_t alignment = 0, const char* file = nullptr, int line = 0);
// Frees a block of MemAlloc/MemRealloc; null is ignored.
void MemFree(void* block);

// An engine-allocator block owned by a scope: freed when the scope ends.
struct MemBlock {
    explicit MemBlock(void* block = nullptr) : data(static_cast<unsigned char*>(block)) {}
    MemBlock(const MemBlock&) = delete;
    MemBlock& operator=(const MemBlock&) = delete;
    ~MemBlock() { MemFree(data); }
    unsigned char* data;
};
