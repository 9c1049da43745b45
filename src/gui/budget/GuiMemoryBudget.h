#pragma once
// The budget of what scripts make the GUI library hold outside the scripts' heap. The heap's bound
// does not see this memory, so it has a bound of its own: making or growing one of these past it is
// refused (a script error when a script's call asked for it), and what is freed is given back. A
// counter kept as they are made and freed, never a walk. What is charged, and where:
//   - the renderer's textures and texture targets, windows' rendering surfaces among them
//     (gui/renderer/Direct3D9Texture.cpp, Direct3D9RenderTarget.cpp);
//   - the fonts the client's font class makes (gui/text/GlyphPageFont.cpp);
//   - the property animations and their instances (gui/animation/PropertyAnimationManager.cpp);
//   - the CEGUI.String values scripts make (gui/scripting/GuiStringEntries.cpp);
//   - windows, their texts and user strings, the library's animation objects scripts make and
//     event subscriptions (gui/budget/GuiMadeObjectBudget.h).
// Every one is charged through ChargeGuiMemory (RechargeGuiMemory for a size that changes) and given
// back through GiveGuiMemory; a refusal reads the same wherever it comes from (GuiMemoryRefusal).
#include <cstddef>
#include <string>

namespace gui {

// 512 MiB.
constexpr size_t kGuiMemoryBudget = size_t{512} << 20;

// What a character of a string the library keeps costs: four bytes of UTF-32 and the UTF-8 form
// CEGUI.String keeps beside them once asked for (c_str()).
constexpr size_t kGuiBytesPerCharacter = 8;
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

// What a charge that would take the budget past its bound does, by what asks for it. "Noted": counted
// with its text (GuiMemoryRefusals), so that the script's call running fails with it even where the
// library catches what was thrown.
enum class GuiCharge {
    // A script's entry asking before it lets the library make anything: refused, not noted (the entry
    // raises the refusal itself, its text from GuiMemoryRefusal).
    kBeforeEntry,
    // What the GUI can go without (a texture, a texture target): refused; noted during a script's
    // call, logged otherwise.
    kDroppable,
    // What the client's own code needs whatever the scripts hold (a font, an animation): refused and
    // noted during a script's call, counted otherwise.
    kClientNeeds,
    // What is made already (a window, a size known only once made): counted; noted during a script's
    // call, which fails with it.
    kMadeAlready,
};

// The one way to charge the budget: takes `bytes` for `what` ("a window", "the font 'x'"), or, past
// the budget, does what `kind` says. True when the bytes are charged, false when refused (nothing
// taken).
bool ChargeGuiMemory(size_t bytes, GuiCharge kind, const char* what);
// A charge whose size changes from `held` to `bytes` (a text set anew): what it shrinks by is given
// back, what it grows by is charged as ChargeGuiMemory does, and a refusal names `bytes`. False when
// refused: `held` stays charged.
bool RechargeGuiMemory(size_t held, size_t bytes, GuiCharge kind, const char* what);
void GiveGuiMemory(size_t bytes);
// Whether `bytes` would be taken now, nothing taken: for a script's entry that asks before the library
// makes what is charged as it is made (a window, a window's text), so that the call is refused before
// the library allocates and what it makes is charged once.
bool GuiMemoryFits(size_t bytes);
size_t GuiMemoryInUse();

// The budget in force: kGuiMemoryBudget, unless a test set a smaller one (0 sets it back), so that
// its bounds are tried without holding hundreds of megabytes.
size_t GuiMemoryBudget();
void SetGuiMemoryBudgetForTests(size_t bytes);

// "<what> of N bytes is refused: the GUI's memory for scripts holds M of its B bytes".
std::string GuiMemoryRefusal(const char* what, size_t bytes);

// Whether a script's call into the GUI library is running on this thread: a refusal then becomes
// that call's script error; otherwise (the GUI drawing, the client's own code) the object is left
// without its memory and the refusal is logged, or it is counted (see GuiCharge).
bool InsideScriptEntry();
void EnterScriptEntry();
void LeaveScriptEntry();
// Each refusal noted inside a script's call is counted, with its text: a refusal the library caught
// and passed over (a layout's property) is raised by the script's call when it returns.
unsigned long GuiMemoryRefusals();
const char* LastGuiMemoryRefusal();

}  // namespace gui
