#pragma once
// A read-only stream over a memory buffer, so that the image decoders can read a file held in
// memory as they read a file on disk. The buffer is neither copied nor owned. One reader each.
#include <cstddef>
#include <cstdint>

struct MemStream {
    const uint8_t* buffer;
    uint32_t size;
    uint32_t position;
};

// A new stream at position 0, or null when the record cannot be allocated.
MemStream* MemStreamOpen(const void* buffer, uint32_t size);
// Frees the stream record. Returns 1, 0 for null.
int MemStreamClose(MemStream* stream);
// Copies min(bytes left, elementSize x count) bytes and advances. Returns the number of BYTES
// copied (not elements); 0 for a null destination or stream.
size_t MemStreamRead(void* destination, size_t elementSize, size_t count, MemStream* stream);
// Origin 0: from the start, 1: from the position, 2: from the end; another origin keeps the
// position. The position is clamped to 0..size. Returns 0, 1 for a null stream.
int MemStreamSeek(MemStream* stream, long offset, int origin);
