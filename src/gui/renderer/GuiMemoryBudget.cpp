/*
 * Keeps one byte count for the whole process, shared between threads through atomics, beside
 * per-thread records of script calls and refusals. A charge enters through TakeGuiMemory, which
 * can refuse it, or CountGuiMemory, which cannot; GiveGuiMemory must later return the same amount.
 */
#include "gui/renderer/GuiMemoryBudget.h"

#include <atomic>
#include <string>

namespace gui {

namespace {

std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_budget{kGuiMemoryBudget};
thread_local int t_scriptEntries = 0;
thread_local unsigned long t_refusals = 0;
thread_local std::string t_lastRefusal;

}  // namespace

size_t GuiMemoryBudget() {
    return g_budget.load();
}

void SetGuiMemoryBudgetForTests(size_t bytes) {
    g_budget = bytes == 0 || bytes > kGuiMemoryBudget ? kGuiMemoryBudget : bytes;
}

bool TakeGuiMemory(size_t bytes) {
    const size_t budget = g_budget.load();
    size_t used = g_inUse.load();
    do {
        // Subtracting from the budget avoids an overflow of used + bytes: with a budget of 100 and
        // 30 asked, 70 in use fits and 71 is refused. A failed exchange reloads `used`, so the
        // test repeats on the fresh count.
        if (bytes > budget || used > budget - bytes)
            return false;
    } while (!g_inUse.compare_exchange_weak(used, used + bytes));
    return true;
}

void GiveGuiMemory(size_t bytes) {
    size_t used = g_inUse.load();
    // Stops at 0, because a wrapped unsigned count would make later charges fail.
    while (!g_inUse.compare_exchange_weak(used, used >= bytes ? used - bytes : 0)) {
    }
}

void CountGuiMemory(size_t bytes) {
    g_inUse += bytes;
}

size_t GuiMemoryInUse() {
    return g_inUse.load();
}

std::string GuiMemoryRefusal(const std::string& what, size_t bytes) {
    return what + " of " + std::to_string(bytes) + " bytes is refused: the GUI's memory for scripts holds " +
           std::to_string(g_inUse.load()) + " of its " + std::to_string(g_budget.load()) + " bytes";
}

bool InsideScriptEntry() {
    return t_scriptEntries > 0;
}

void NoteGuiMemoryRefusal(const std::string& text) {
    ++t_refusals;
    t_lastRefusal = text;
}

unsigned long GuiMemoryRefusals() {
    return t_refusals;
}

const char* LastGuiMemoryRefusal() {
    return t_lastRefusal.c_str();
}

void EnterScriptEntry() {
    ++t_scriptEntries;
}

void LeaveScriptEntry() {
    if (t_scriptEntries > 0)
        --t_scriptEntries;
}

}  // namespace gui
