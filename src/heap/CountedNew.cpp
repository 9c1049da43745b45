// The global allocation functions of the process, every form, on the counted heap (heap/CountedHeap.h).
// Defined in the executable (this library is linked whole), they are the ones the shared libraries
// (CEGUI, the C++ standard library) bind to as well.
#include "heap/CountedHeap.h"

#include <new>

namespace heap {

namespace {

// Tells the two nulls of AllocateBlock apart: a refusal by the count becomes Refused, whose text
// is the one just noted on this thread, and an allocator that has nothing left becomes a plain
// bad_alloc.
void* New(size_t size, size_t align) {
    bool refused = false;
    if (void* block = AllocateBlock(size, align, refused))
        return block;
    if (refused)
        throw Refused();
    throw std::bad_alloc();
}

// Drops `refused`, since a caller here sees null in both cases; the refusal's text is still noted
// on the thread.
void* NewNothrow(size_t size, size_t align) noexcept {
    bool refused = false;
    return AllocateBlock(size, align, refused);
}

}  // namespace

}  // namespace heap

// An align of 0 falls below the head's size, so AllocateBlock puts the block right behind its head
// and uses malloc. In counted work a block of 40 then counts (40 + 16 + 8 + 15) rounded down to
// 16s, that is 64 bytes.
void* operator new(size_t size) {
    return heap::New(size, 0);
}
void* operator new[](size_t size) {
    return heap::New(size, 0);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return heap::NewNothrow(size, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return heap::NewNothrow(size, 0);
}
// An alignment above the head's size becomes the block's offset: at 64, the block starts 64 bytes
// into its allocation and the head fills the last 16 before it.
void* operator new(size_t size, std::align_val_t align) {
    return heap::New(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align) {
    return heap::New(size, static_cast<size_t>(align));
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return heap::NewNothrow(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return heap::NewNothrow(size, static_cast<size_t>(align));
}
// Each form of delete may ignore size and alignment, as the head holds the counted bytes and the
// offset.
void operator delete(void* block) noexcept {
    heap::FreeBlock(block);
}
void operator delete[](void* block) noexcept {
    heap::FreeBlock(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    heap::FreeBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    heap::FreeBlock(block);
}
void operator delete(void* block, size_t) noexcept {
    heap::FreeBlock(block);
}
void operator delete[](void* block, size_t) noexcept {
    heap::FreeBlock(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    heap::FreeBlock(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    heap::FreeBlock(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    heap::FreeBlock(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    heap::FreeBlock(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    heap::FreeBlock(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    heap::FreeBlock(block);
}
