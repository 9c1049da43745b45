#pragma once
// The budget of what scripts make the GUI library hold outside the scripts' heap. The heap's bound
// does not see this memory, so it has a bound of its own: one counter, kept as memory is taken and
// given back, never a walk. The counter, its bound and the rule for what is counted on a thread are
// the process's counted heap (heap/CountedHeap.h); this is the GUI's policy over it. What it counts:
//   - every block the process allocates through operator new on a thread while counted GUI work runs
//     there (a script's call into the GUI, which parses the layout, look or animation text it hands
//     over, a call that frees among them; the GUI's update and drawing), at its size in the heap,
//     given back when the block is freed, on whatever thread and whenever that is (CEGUI, its XML
//     parser and the C++ standard library allocate through the counted heap's operator new); and
//     PCRE's and FreeType's blocks, which they allocate through the counted heap
//     (gui/text/GuiRegexMatcher.h, gui/text/FreeTypeHeap.h);
//   - what the GPU driver holds, which allocates with malloc and so is not seen there: the
//     renderer's textures and texture targets, windows' rendering surfaces among them
//     (gui/renderer/Direct3D9Texture.cpp, Direct3D9RenderTarget.cpp), and the font files the fonts
//     share (gui/system/GuiResourceProvider.h), charged through ChargeGuiMemory and given back
//     through GiveGuiMemory.
// A block or a charge that would take the count past the bound is refused; a refusal reads the same
// wherever it comes from (GuiMemoryRefusal).
#include "heap/CountedHeap.h"

#include <cstddef>
#include <new>
#include <string>

namespace gui {

// 1 GiB: the largest screens a game builds stand within it with room (a scroll view of 2,000 of
// TaharezLook's static texts holds some 520 MiB; docs/gui.md has what each stock window holds).
constexpr size_t kGuiMemoryBudget = size_t{1} << 30;

// What a charge that would take the budget past its bound does, by what asks for it. "Noted": counted
// with its text (GuiMemoryRefusals), so that the script's call running fails with it even where the
// library catches what was thrown.
enum class GuiCharge {
    // What the GUI can go without (a texture, a texture target): refused; noted during a script's
    // call, logged otherwise.
    kDroppable,
    // What the client's own code needs whatever the scripts hold (a font file): refused and noted during
    // a script's call, counted otherwise.
    kClientNeeds,
};

// Takes `bytes` for `what` ("the font file 'x'"), or, past the budget, does what `kind` says. True when the
// bytes are charged, false when refused (nothing taken).
bool ChargeGuiMemory(size_t bytes, GuiCharge kind, const char* what);
// Gives back what a charge took. A charge given back twice is a fault the count cannot hold (it stays
// at zero): GuiMemoryGivenBackPastZero shows it.
void GiveGuiMemory(size_t bytes);
size_t GuiMemoryGivenBackPastZero();
// Whether `bytes` would be taken now, nothing taken.
bool GuiMemoryFits(size_t bytes);
size_t GuiMemoryInUse();

// The budget in force: kGuiMemoryBudget, unless a test set a smaller one (0 sets it back), so that
// its bounds are tried without holding hundreds of megabytes. The client's CLIENT_GUI_MEMORY_BUDGET
// environment variable sets it the same way, for the tests that run the client.
size_t GuiMemoryBudget();
void SetGuiMemoryBudgetForTests(size_t bytes);

// "<what> of N bytes is refused: the GUI's memory for scripts holds M of its B bytes".
std::string GuiMemoryRefusal(const char* what, size_t bytes);
// The same written into `text` (of `size` bytes), nothing allocated.
void WriteGuiMemoryRefusal(char* text, size_t size, const char* what, size_t bytes);

// What a counted block refused throws: std::bad_alloc, its text the refusal.
using GuiMemoryRefused = heap::Refused;

// Whether a script's call into the GUI library is running on this thread: a refusal then becomes
// that call's script error; otherwise (the GUI drawing, the client's own code) the object is left
// without its memory and the refusal is logged, or it is counted (see GuiCharge). A script's call is
// counted GUI work, a call that frees too.
bool InsideScriptEntry();
// `counted` false for a call that frees what it names (a destroy entry): it is let in past the bound,
// and what it makes is counted against the bound with room above it (kFreeingCallRoom) for what it
// makes on its way before it frees, so that a call that frees can free, while calls that make more
// than they free (a grid's cells emptied, each given a stand-in window) are refused as any call is
// once they have taken the room.
void EnterScriptEntry(bool counted);
void LeaveScriptEntry(bool counted);
constexpr size_t kFreeingCallRoom = size_t{16} << 20;
// Counted GUI work other than a script's call (the GUI's update and drawing), while it lives on this
// thread.
using CountedGuiWork = heap::CountedWork;
// Work inside counted work whose allocations are not counted while it lives on this thread: what a
// charge stands for instead (a font file read, charged its size once for the fonts that share it).
using UncountedGuiWork = heap::UncountedWork;
// Work that must not fail while it lives on this thread (a noexcept destructor's): what it makes is
// counted past the bound, never refused.
using NeverRefusedGuiWork = heap::NeverRefusedWork;
// Each refusal noted on this thread is counted, with its text: a refusal the library caught and passed
// over (a layout's property) is raised by the script's call when it returns.
unsigned long GuiMemoryRefusals();
const char* LastGuiMemoryRefusal();
// Notes the refusal of `what` of `bytes` as a counted block's refusal is noted, for a call refused
// before it starts.
void NoteGuiMemoryRefusal(const char* what, size_t bytes);

// The usable size of a block operator new returned (malloc_usable_size of the block as its caller
// sees it).
size_t AllocatedBlockSize(const void* block);

// The test mode of refusals at every allocation: the `n`th counted block from now (1: the next) is
// refused, once, as a block past the bound is; 0 ends it (heap::RefuseCountedBlock). A process started
// with CLIENT_GUI_REFUSE_ALLOCATION=N in its environment refuses its Nth counted block.
void RefuseCountedGuiBlock(unsigned long n);
// Counted blocks made in the process so far: how far a sweep of the mode reaches.
unsigned long CountedGuiBlocks();

}  // namespace gui
