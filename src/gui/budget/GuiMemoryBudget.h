#pragma once
// The budget of what scripts make the GUI library hold outside the scripts' heap. The heap's bound
// does not see this memory, so it has a bound of its own: one counter, kept as memory is taken and
// given back, never a walk. What it counts:
//   - every block the process allocates through operator new on a thread while counted GUI work runs
//     there (a script's call into the GUI, which parses the layout, look or animation text it hands
//     over; the GUI's update and drawing), at its size in the heap, given back when the block is
//     freed, on whatever thread and whenever that is (the client defines the global operator new and
//     delete in GuiMemoryBudget.cpp: CEGUI, its XML parser and the C++ standard library allocate
//     through them);
//   - what the GPU driver and FreeType hold, which allocate with malloc and so are not seen there:
//     the renderer's textures and texture targets, windows' rendering surfaces among them
//     (gui/renderer/Direct3D9Texture.cpp, Direct3D9RenderTarget.cpp), and the fonts the client's font
//     class makes (gui/text/GlyphPageFont.cpp), charged through ChargeGuiMemory and given back
//     through GiveGuiMemory.
// A block or a charge that would take the count past the bound is refused; a refusal reads the same
// wherever it comes from (GuiMemoryRefusal).
#include <cstddef>
#include <new>
#include <string>

namespace gui {

// 512 MiB.
constexpr size_t kGuiMemoryBudget = size_t{512} << 20;

// What a FreeType font holds beside its glyph pages (charged as textures): its face and the tables
// FreeType reads of its file, some 2 MB for a font of a few thousand glyphs. An estimate: FreeType
// allocates with malloc, which the count does not see.
constexpr size_t kGuiFontBytes = size_t{2} << 20;

// What a charge that would take the budget past its bound does, by what asks for it. "Noted": counted
// with its text (GuiMemoryRefusals), so that the script's call running fails with it even where the
// library catches what was thrown.
enum class GuiCharge {
    // What the GUI can go without (a texture, a texture target): refused; noted during a script's
    // call, logged otherwise.
    kDroppable,
    // What the client's own code needs whatever the scripts hold (a font): refused and noted during a
    // script's call, counted otherwise.
    kClientNeeds,
};

// Takes `bytes` for `what` ("the font 'x'"), or, past the budget, does what `kind` says. True when the
// bytes are charged, false when refused (nothing taken).
bool ChargeGuiMemory(size_t bytes, GuiCharge kind, const char* what);
void GiveGuiMemory(size_t bytes);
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
class GuiMemoryRefused : public std::bad_alloc {
public:
    const char* what() const noexcept override;
};

// Whether a script's call into the GUI library is running on this thread: a refusal then becomes
// that call's script error; otherwise (the GUI drawing, the client's own code) the object is left
// without its memory and the refusal is logged, or it is counted (see GuiCharge). A script's call is
// counted GUI work, but for a call that frees.
bool InsideScriptEntry();
// `counted` false for a call that frees what it names (a destroy entry): never refused, past the bound too.
void EnterScriptEntry(bool counted);
void LeaveScriptEntry(bool counted);
// Counted GUI work other than a script's call (the GUI's update and drawing), while it lives on this
// thread.
class CountedGuiWork {
public:
    CountedGuiWork();
    ~CountedGuiWork();
    CountedGuiWork(const CountedGuiWork&) = delete;
    CountedGuiWork& operator=(const CountedGuiWork&) = delete;
};
// Work inside counted work whose allocations are not counted while it lives on this thread: what an
// estimate charges instead (a font as it is made: CEGUI frees the font file's data, which the resource
// provider maps, as it never should, when the font's construction fails).
class UncountedGuiWork {
public:
    UncountedGuiWork();
    ~UncountedGuiWork();
    UncountedGuiWork(const UncountedGuiWork&) = delete;
    UncountedGuiWork& operator=(const UncountedGuiWork&) = delete;

private:
    int d_counted;
};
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

}  // namespace gui
