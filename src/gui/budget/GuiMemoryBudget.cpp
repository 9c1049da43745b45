#include "gui/budget/GuiMemoryBudget.h"

#include "gui/budget/LibraryFreesFirst.h"

#include <CEGUI/Logger.h>

#include <cstdlib>
#include <string>

namespace gui {

namespace {

thread_local int t_scriptEntries = 0;
// The floor of the bound each script entry running on this thread set aside as it began (a call that
// frees sets one, a call that makes clears it), for its end to set back.
constexpr int kKeptFloors = 32;
thread_local size_t t_floorsBefore[kKeptFloors];

// The budget's policy over the process's counted heap: its bound, its words in a refusal, and where a block
// must be counted past the bound rather than refused (LibraryFreesFirst.h).
const heap::Policy kPolicy{
    kGuiMemoryBudget,
    "the GUI's memory for scripts",
    "a block of the GUI's heap",
    "a block of the GUI's heap (refused by the test mode of refusals at every allocation)",
    &InsideALibraryFunctionThatFreesFirst,
};

// The policy is the heap's as the process starts, before any counted work. A program run by a test takes a
// smaller bound, and the test mode of refusals, from its environment (CLIENT_GUI_MEMORY_BUDGET in bytes;
// CLIENT_GUI_REFUSE_ALLOCATION, the number of the counted block to refuse), as SetGuiMemoryBudgetForTests and
// RefuseCountedGuiBlock set them in-process.
struct GivenToTheHeap {
    GivenToTheHeap() {
        // Found now, so that nothing is looked up where a block is about to be refused.
        size_t functions = 0;
        LibraryFunctionsThatFreeFirst(&functions);
        heap::SetPolicy(&kPolicy);
        if (const char* text = std::getenv("CLIENT_GUI_MEMORY_BUDGET"))
            heap::SetBound(std::strtoull(text, nullptr, 10));
        if (const char* text = std::getenv("CLIENT_GUI_REFUSE_ALLOCATION"))
            heap::RefuseCountedBlock(std::strtoul(text, nullptr, 10));
    }
} g_givenToTheHeap;

}  // namespace

bool ChargeGuiMemory(size_t bytes, GuiCharge kind, const char* what) {
    if (heap::Take(bytes))
        return true;
    const bool script = InsideScriptEntry();
    if (script) {
        NoteGuiMemoryRefusal(what, bytes);
    } else if (kind == GuiCharge::kDroppable) {
        if (CEGUI::Logger* logger = CEGUI::Logger::getSingletonPtr())
            logger->logEvent(GuiMemoryRefusal(what, bytes).c_str(), CEGUI::Errors);
    }
    if (kind == GuiCharge::kClientNeeds && !script) {
        heap::TakePastTheBound(bytes);
        return true;
    }
    return false;
}

void GiveGuiMemory(size_t bytes) {
    heap::Give(bytes);
}

size_t GuiMemoryGivenBackPastZero() {
    return heap::GivenBackPastZero();
}

bool GuiMemoryFits(size_t bytes) {
    const size_t budget = heap::Bound();
    const size_t used = heap::InUse();
    return bytes <= budget && used <= budget - bytes;
}

size_t GuiMemoryInUse() {
    return heap::InUse();
}

size_t GuiMemoryBudget() {
    return heap::Bound();
}

void SetGuiMemoryBudgetForTests(size_t bytes) {
    heap::SetBound(bytes);
}

void WriteGuiMemoryRefusal(char* text, size_t size, const char* what, size_t bytes) {
    heap::WriteRefusal(text, size, what, bytes);
}

std::string GuiMemoryRefusal(const char* what, size_t bytes) {
    char text[400];
    WriteGuiMemoryRefusal(text, sizeof text, what, bytes);
    return text;
}

bool InsideScriptEntry() {
    return t_scriptEntries > 0;
}

void EnterScriptEntry(bool counted) {
    const size_t before = heap::SetThreadFloor(counted ? 0 : heap::Bound() + kFreeingCallRoom);
    if (t_scriptEntries >= 0 && t_scriptEntries < kKeptFloors)
        t_floorsBefore[t_scriptEntries] = before;
    ++t_scriptEntries;
    heap::EnterCountedWork();
}

void LeaveScriptEntry(bool) {
    if (t_scriptEntries > 0) {
        --t_scriptEntries;
        heap::LeaveCountedWork();
        heap::SetThreadFloor(t_scriptEntries < kKeptFloors ? t_floorsBefore[t_scriptEntries] : 0);
    }
}

unsigned long GuiMemoryRefusals() {
    return heap::Refusals();
}

const char* LastGuiMemoryRefusal() {
    return heap::LastRefusal();
}

void NoteGuiMemoryRefusal(const char* what, size_t bytes) {
    heap::NoteRefusal(what, bytes);
}

size_t AllocatedBlockSize(const void* block) {
    return heap::BlockSize(block);
}

void RefuseCountedGuiBlock(unsigned long n) {
    heap::RefuseCountedBlock(n);
}

unsigned long CountedGuiBlocks() {
    return heap::CountedBlocks();
}

}  // namespace gui
