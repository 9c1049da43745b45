#include "heap/CountedHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>

namespace heap {

namespace {

std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_bound{SIZE_MAX};
std::atomic<size_t> g_givenBackPastZero{0};
std::atomic<unsigned long> g_countedBlocks{0};
// The number of the counted block to refuse (CountedBlocks counts up to it), 0 for none.
std::atomic<unsigned long> g_refuseBlock{0};

// Counted work on this thread, and work inside it that must not fail.
thread_local int t_counted = 0;
thread_local int t_neverRefused = 0;
thread_local size_t t_floor = 0;
thread_local unsigned long t_refusals = 0;
// The last refusal's text: written where nothing may allocate (inside operator new).
thread_local char t_lastRefusal[192] = "";

const Policy kNoPolicy{SIZE_MAX, "the count", "a counted block", "a counted block (refused by the test mode)", nullptr};
std::atomic<const Policy*> g_policy{&kNoPolicy};

bool TakeWithin(size_t bytes, size_t bound) {
    size_t used = g_inUse.load(std::memory_order_relaxed);
    do {
        if (bytes > bound || used > bound - bytes)
            return false;
    } while (!g_inUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace

size_t InUse() {
    return g_inUse.load();
}

size_t Bound() {
    return g_bound.load();
}

void SetBound(size_t bytes) {
    const size_t largest = g_policy.load()->bound;
    g_bound = bytes == 0 || bytes > largest ? largest : bytes;
}

bool Take(size_t bytes) {
    const size_t bound = g_bound.load(std::memory_order_relaxed);
    return TakeWithin(bytes, t_floor > bound ? t_floor : bound);
}

void TakePastTheBound(size_t bytes) {
    g_inUse.fetch_add(bytes, std::memory_order_relaxed);
}

void Give(size_t bytes) {
    size_t used = g_inUse.load(std::memory_order_relaxed);
    while (!g_inUse.compare_exchange_weak(used, used >= bytes ? used - bytes : 0, std::memory_order_relaxed)) {
    }
    if (used < bytes)
        g_givenBackPastZero.fetch_add(bytes - used, std::memory_order_relaxed);
}

size_t GivenBackPastZero() {
    return g_givenBackPastZero.load();
}

bool Counting() {
    return t_counted > 0;
}

CountedWork::CountedWork() {
    ++t_counted;
}

CountedWork::~CountedWork() {
    --t_counted;
}

UncountedWork::UncountedWork() : d_counted(t_counted) {
    t_counted = 0;
}

UncountedWork::~UncountedWork() {
    t_counted = d_counted;
}

void EnterCountedWork() {
    ++t_counted;
}

void LeaveCountedWork() {
    if (t_counted > 0)
        --t_counted;
}

NeverRefusedWork::NeverRefusedWork() {
    ++t_neverRefused;
}

NeverRefusedWork::~NeverRefusedWork() {
    --t_neverRefused;
}

size_t SetThreadFloor(size_t floor) {
    const size_t before = t_floor;
    t_floor = floor;
    return before;
}

void SetPolicy(const Policy* policy) {
    g_policy = policy ? policy : &kNoPolicy;
    g_bound = g_policy.load()->bound;
}

const char* Refused::what() const noexcept {
    return t_lastRefusal;
}

void WriteRefusal(char* text, size_t size, const char* what, size_t bytes) {
    std::snprintf(text, size, "%s of %zu bytes is refused: %s holds %zu of its %zu bytes", what, bytes,
                  g_policy.load(std::memory_order_relaxed)->count, g_inUse.load(std::memory_order_relaxed),
                  g_bound.load(std::memory_order_relaxed));
}

void NoteRefusal(const char* what, size_t bytes) {
    ++t_refusals;
    WriteRefusal(t_lastRefusal, sizeof t_lastRefusal, what, bytes);
}

unsigned long Refusals() {
    return t_refusals;
}

const char* LastRefusal() {
    return t_lastRefusal;
}

unsigned long CountedBlocks() {
    return g_countedBlocks.load();
}

void RefuseCountedBlock(unsigned long n) {
    g_refuseBlock = n == 0 ? 0 : g_countedBlocks.load() + n;
}

bool RefusalPending() {
    return g_refuseBlock.load() > g_countedBlocks.load();
}

// ---- The blocks ---------------------------------------------------------------------------------------------
namespace {

struct BlockHead {
    size_t counted;
    size_t offset;  // from the start of the allocation to the block
};
static_assert(sizeof(BlockHead) == __STDCPP_DEFAULT_NEW_ALIGNMENT__, "the head keeps the blocks aligned");

constexpr size_t kHead = sizeof(BlockHead);

// What a block of `size` takes of the heap with its head: the allocator's own chunk (its size word, a
// multiple of 16, 32 at least), the alignment's room for an aligned one.
size_t HeapBytes(size_t size, size_t offset) {
    const size_t chunk = (size + offset + sizeof(size_t) + 15) & ~size_t{15};
    return chunk < 32 ? 32 : chunk;
}

// Whether a counted block of `bytes` may be had now, counting it if so; false with the refusal noted.
bool TakeBlock(size_t bytes) {
    // The numbers serve the test mode alone: a plain increment (an increment lost to another thread counting
    // at once would only shift the numbers) keeps the locked add off every counted block.
    const unsigned long number = g_countedBlocks.load(std::memory_order_relaxed) + 1;
    g_countedBlocks.store(number, std::memory_order_relaxed);
    const Policy* policy = g_policy.load(std::memory_order_relaxed);
    const char* refusal = nullptr;
    if (number == g_refuseBlock.load(std::memory_order_relaxed))
        refusal = policy->testBlock;
    else if (!Take(bytes))
        refusal = policy->block;
    else
        return true;
    NoteRefusal(refusal, bytes);
    // While an exception unwinds, in work that must not fail and where the caller cannot take it, a block
    // is counted past the bound: a throw there would end the process or leave the caller's objects broken.
    if (t_neverRefused == 0 && std::uncaught_exceptions() == 0 &&
        !(policy->cannotBeRefused && policy->cannotBeRefused()))
        return false;
    TakePastTheBound(bytes);
    return true;
}

}  // namespace

void* AllocateBlock(size_t size, size_t align, bool& refused) noexcept {
    refused = false;
    const size_t offset = align > kHead ? align : kHead;
    if (size > SIZE_MAX / 2)
        return nullptr;
    size_t counted = 0;
    if (t_counted > 0) {
        counted = HeapBytes(size, offset);
        if (!TakeBlock(counted)) {
            refused = true;
            return nullptr;
        }
    }
    void* start = nullptr;
    if (offset == kHead)
        start = std::malloc(size + offset);
    else if (posix_memalign(&start, align, size + offset) != 0)
        start = nullptr;
    if (!start) {
        if (counted)
            Give(counted);
        return nullptr;
    }
    char* block = static_cast<char*>(start) + offset;
    auto* head = reinterpret_cast<BlockHead*>(block) - 1;
    head->counted = counted;
    head->offset = offset;
    return block;
}

void FreeBlock(void* block) noexcept {
    if (!block)
        return;
    const BlockHead* head = static_cast<const BlockHead*>(block) - 1;
    if (head->counted)
        Give(head->counted);
    std::free(static_cast<char*>(block) - head->offset);
}

size_t BlockSize(const void* block) {
    const BlockHead* head = static_cast<const BlockHead*>(block) - 1;
    return malloc_usable_size(static_cast<char*>(const_cast<void*>(block)) - head->offset) - head->offset;
}

}  // namespace heap
