#pragma once
// The budget of what scripts make the GUI library hold outside the scripts' heap: the renderer's
// textures and texture targets (windows' rendering surfaces among them) and the CEGUI.String values
// scripts make. The heap's bound does not see this memory, so it has a bound of its own: making or
// growing one of these past it is refused (a script error when a script's call asked for it), and
// what is freed is given back. A counter kept as they are made and freed, never a walk.
#include <cstddef>
#include <string>

namespace gui {

// 512 MiB.
constexpr size_t kGuiMemoryBudget = size_t{512} << 20;

// What a window holds, charged while it lives: a DefaultWindow with its properties, events and
// cached geometry takes some 17 KB of the process's heap.
constexpr size_t kGuiWindowBytes = size_t{16} << 10;
// What a FreeType font holds beside its glyph pages (charged as textures): its face and the tables
// FreeType reads of its file, some 2 MB for a font of a few thousand glyphs.
constexpr size_t kGuiFontBytes = size_t{2} << 20;
// What a script's animation objects hold while they live, charged above what they take: an animation
// instance (its saved property values, its event connections and bookkeeping, a few hundred bytes) and
// an animation, an affector or a key frame it defines (its name, property, interpolator and values).
constexpr size_t kGuiAnimationInstanceBytes = size_t{2} << 10;
constexpr size_t kGuiAnimationPartBytes = size_t{1} << 10;
// What an event subscription holds until it is disconnected or its window goes: the bound slot, the
// subscriber, the script's functor with its registry references, and the event's entry for it.
constexpr size_t kGuiSubscriptionBytes = size_t{512};

// The budget in force: kGuiMemoryBudget, unless a test set a smaller one (0 sets it back), so that
// its bounds are tried without holding hundreds of megabytes.
size_t GuiMemoryBudget();
void SetGuiMemoryBudgetForTests(size_t bytes);

// Takes `bytes` from the budget: false, and nothing taken, when that would pass it.
bool TakeGuiMemory(size_t bytes);
void GiveGuiMemory(size_t bytes);
// Counts `bytes` already taken (a size known only once made), even past the budget.
void CountGuiMemory(size_t bytes);
size_t GuiMemoryInUse();

// "<what> of N bytes is refused: the GUI's memory for scripts holds M of its B bytes".
std::string GuiMemoryRefusal(const std::string& what, size_t bytes);

// Whether a script's call into the GUI library is running on this thread: a refusal then becomes
// that call's script error (the renderer throws); otherwise (the GUI drawing, the client's own code)
// the object is left without its memory and the refusal is logged.
bool InsideScriptEntry();
// Each refusal inside a script's call is counted, with its text: a refusal the library caught and
// passed over (a layout's property) is raised by the script's call when it returns.
void NoteGuiMemoryRefusal(const std::string& text);
unsigned long GuiMemoryRefusals();
const char* LastGuiMemoryRefusal();
void EnterScriptEntry();
void LeaveScriptEntry();

}  // namespace gui
