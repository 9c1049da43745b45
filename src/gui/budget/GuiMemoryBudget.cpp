#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Logger.h>

#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

namespace gui {

namespace {

std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_budget{kGuiMemoryBudget};
thread_local int t_scriptEntries = 0;
// Counted GUI work running on this thread, script entries among it.
thread_local int t_counted = 0;
thread_local unsigned long t_refusals = 0;
// The last refusal's text: written where nothing may allocate (inside operator new).
thread_local char t_lastRefusal[192] = "";

// The client run by a test takes a smaller budget from its environment (bytes), as
// SetGuiMemoryBudgetForTests sets one in-process.
struct BudgetFromEnvironment {
    BudgetFromEnvironment() {
        if (const char* text = std::getenv("CLIENT_GUI_MEMORY_BUDGET"))
            SetGuiMemoryBudgetForTests(std::strtoull(text, nullptr, 10));
    }
} g_budgetFromEnvironment;

bool TakeGuiMemory(size_t bytes) {
    const size_t budget = g_budget.load(std::memory_order_relaxed);
    size_t used = g_inUse.load(std::memory_order_relaxed);
    do {
        if (bytes > budget || used > budget - bytes)
            return false;
    } while (!g_inUse.compare_exchange_weak(used, used + bytes, std::memory_order_relaxed));
    return true;
}

}  // namespace

bool ChargeGuiMemory(size_t bytes, GuiCharge kind, const char* what) {
    if (TakeGuiMemory(bytes))
        return true;
    const bool script = InsideScriptEntry();
    if (script) {
        NoteGuiMemoryRefusal(what, bytes);
    } else if (kind == GuiCharge::kDroppable) {
        if (CEGUI::Logger* logger = CEGUI::Logger::getSingletonPtr())
            logger->logEvent(GuiMemoryRefusal(what, bytes).c_str(), CEGUI::Errors);
    }
    if (kind == GuiCharge::kClientNeeds && !script) {
        g_inUse += bytes;
        return true;
    }
    return false;
}

void GiveGuiMemory(size_t bytes) {
    size_t used = g_inUse.load(std::memory_order_relaxed);
    while (!g_inUse.compare_exchange_weak(used, used >= bytes ? used - bytes : 0, std::memory_order_relaxed)) {
    }
}

bool GuiMemoryFits(size_t bytes) {
    const size_t budget = g_budget.load();
    const size_t used = g_inUse.load();
    return bytes <= budget && used <= budget - bytes;
}

size_t GuiMemoryInUse() {
    return g_inUse.load();
}

size_t GuiMemoryBudget() {
    return g_budget.load();
}

void SetGuiMemoryBudgetForTests(size_t bytes) {
    g_budget = bytes == 0 || bytes > kGuiMemoryBudget ? kGuiMemoryBudget : bytes;
}

void WriteGuiMemoryRefusal(char* text, size_t size, const char* what, size_t bytes) {
    std::snprintf(text, size, "%s of %zu bytes is refused: the GUI's memory for scripts holds %zu of its %zu bytes",
                  what, bytes, g_inUse.load(std::memory_order_relaxed), g_budget.load(std::memory_order_relaxed));
}

std::string GuiMemoryRefusal(const char* what, size_t bytes) {
    char text[400];
    WriteGuiMemoryRefusal(text, sizeof text, what, bytes);
    return text;
}

const char* GuiMemoryRefused::what() const noexcept {
    return t_lastRefusal;
}

bool InsideScriptEntry() {
    return t_scriptEntries > 0;
}

void EnterScriptEntry(bool counted) {
    ++t_scriptEntries;
    t_counted += counted ? 1 : 0;
}

void LeaveScriptEntry(bool counted) {
    if (t_scriptEntries > 0) {
        --t_scriptEntries;
        t_counted -= counted && t_counted > 0 ? 1 : 0;
    }
}

CountedGuiWork::CountedGuiWork() {
    ++t_counted;
}

CountedGuiWork::~CountedGuiWork() {
    --t_counted;
}

UncountedGuiWork::UncountedGuiWork() : d_counted(t_counted) {
    t_counted = 0;
}

UncountedGuiWork::~UncountedGuiWork() {
    t_counted = d_counted;
}

unsigned long GuiMemoryRefusals() {
    return t_refusals;
}

const char* LastGuiMemoryRefusal() {
    return t_lastRefusal;
}

void NoteGuiMemoryRefusal(const char* what, size_t bytes) {
    ++t_refusals;
    WriteGuiMemoryRefusal(t_lastRefusal, sizeof t_lastRefusal, what, bytes);
}

// ---- The counted heap ---------------------------------------------------------------------------------
// Every block operator new returns has a head before it: what the block was counted (0: not counted) and
// where the allocation holding it starts. The free gives the count back, whatever thread frees it.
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

// The block of `size` at `align` (at least the default), or null where the heap or the budget refuses
// it (the budget's refusal noted).
void* AllocateBlock(size_t size, size_t align, bool& refused) {
    refused = false;
    const size_t offset = align > kHead ? align : kHead;
    if (size > SIZE_MAX / 2)
        return nullptr;
    size_t counted = 0;
    if (t_counted > 0) {
        counted = HeapBytes(size, offset);
        if (!TakeGuiMemory(counted)) {
            NoteGuiMemoryRefusal("a block of the GUI's heap", counted);
            // While an exception unwinds, a destructor's allocation is counted past the bound: a throw
            // there would end the process.
            if (std::uncaught_exceptions() == 0) {
                refused = true;
                return nullptr;
            }
            g_inUse.fetch_add(counted, std::memory_order_relaxed);
        }
    }
    void* start = nullptr;
    if (offset == kHead)
        start = std::malloc(size + offset);
    else if (posix_memalign(&start, align, size + offset) != 0)
        start = nullptr;
    if (!start) {
        GiveGuiMemory(counted);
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
        GiveGuiMemory(head->counted);
    std::free(static_cast<char*>(block) - head->offset);
}

void* New(size_t size, size_t align) {
    bool refused = false;
    if (void* block = AllocateBlock(size, align, refused))
        return block;
    if (refused)
        throw GuiMemoryRefused();
    throw std::bad_alloc();
}

void* NewNothrow(size_t size, size_t align) noexcept {
    bool refused = false;
    return AllocateBlock(size, align, refused);
}

}  // namespace

size_t AllocatedBlockSize(const void* block) {
    const BlockHead* head = static_cast<const BlockHead*>(block) - 1;
    return malloc_usable_size(static_cast<char*>(const_cast<void*>(block)) - head->offset) - head->offset;
}

}  // namespace gui

// The global allocation functions of the process, every form: defined in the executable, they are the
// ones the shared libraries (CEGUI, the C++ standard library) bind to as well.
void* operator new(size_t size) {
    return gui::New(size, 0);
}
void* operator new[](size_t size) {
    return gui::New(size, 0);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    return gui::NewNothrow(size, 0);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
    return gui::NewNothrow(size, 0);
}
void* operator new(size_t size, std::align_val_t align) {
    return gui::New(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align) {
    return gui::New(size, static_cast<size_t>(align));
}
void* operator new(size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return gui::NewNothrow(size, static_cast<size_t>(align));
}
void* operator new[](size_t size, std::align_val_t align, const std::nothrow_t&) noexcept {
    return gui::NewNothrow(size, static_cast<size_t>(align));
}
void operator delete(void* block) noexcept {
    gui::FreeBlock(block);
}
void operator delete[](void* block) noexcept {
    gui::FreeBlock(block);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
    gui::FreeBlock(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
    gui::FreeBlock(block);
}
void operator delete(void* block, size_t) noexcept {
    gui::FreeBlock(block);
}
void operator delete[](void* block, size_t) noexcept {
    gui::FreeBlock(block);
}
void operator delete(void* block, std::align_val_t) noexcept {
    gui::FreeBlock(block);
}
void operator delete[](void* block, std::align_val_t) noexcept {
    gui::FreeBlock(block);
}
void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    gui::FreeBlock(block);
}
void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept {
    gui::FreeBlock(block);
}
void operator delete(void* block, size_t, std::align_val_t) noexcept {
    gui::FreeBlock(block);
}
void operator delete[](void* block, size_t, std::align_val_t) noexcept {
    gui::FreeBlock(block);
}
