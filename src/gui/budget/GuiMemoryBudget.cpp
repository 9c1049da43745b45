#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Logger.h>

#include <atomic>
#include <string>

namespace gui {

namespace {

std::atomic<size_t> g_inUse{0};
std::atomic<size_t> g_budget{kGuiMemoryBudget};
thread_local int t_scriptEntries = 0;
thread_local unsigned long t_refusals = 0;
thread_local std::string t_lastRefusal;

bool TakeGuiMemory(size_t bytes) {
    const size_t budget = g_budget.load();
    size_t used = g_inUse.load();
    do {
        if (bytes > budget || used > budget - bytes)
            return false;
    } while (!g_inUse.compare_exchange_weak(used, used + bytes));
    return true;
}

// Past the budget: `bytes` to charge, `named` the size the refusal names.
bool ChargePastBudget(size_t bytes, size_t named, GuiCharge kind, const char* what) {
    if (kind == GuiCharge::kBeforeEntry)
        return false;
    const bool script = InsideScriptEntry();
    const bool counted = kind == GuiCharge::kMadeAlready || (kind == GuiCharge::kClientNeeds && !script);
    if (counted)
        g_inUse += bytes;
    if (script) {
        ++t_refusals;
        t_lastRefusal = GuiMemoryRefusal(what, named);
    } else if (kind == GuiCharge::kDroppable) {
        if (CEGUI::Logger* logger = CEGUI::Logger::getSingletonPtr())
            logger->logEvent(GuiMemoryRefusal(what, named).c_str(), CEGUI::Errors);
    }
    return counted;
}

}  // namespace

bool ChargeGuiMemory(size_t bytes, GuiCharge kind, const char* what) {
    return TakeGuiMemory(bytes) || ChargePastBudget(bytes, bytes, kind, what);
}

bool RechargeGuiMemory(size_t held, size_t bytes, GuiCharge kind, const char* what) {
    if (bytes <= held) {
        GiveGuiMemory(held - bytes);
        return true;
    }
    return TakeGuiMemory(bytes - held) || ChargePastBudget(bytes - held, bytes, kind, what);
}

void GiveGuiMemory(size_t bytes) {
    size_t used = g_inUse.load();
    while (!g_inUse.compare_exchange_weak(used, used >= bytes ? used - bytes : 0)) {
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

std::string GuiMemoryRefusal(const char* what, size_t bytes) {
    return std::string(what) + " of " + std::to_string(bytes) +
           " bytes is refused: the GUI's memory for scripts holds " + std::to_string(g_inUse.load()) + " of its " +
           std::to_string(g_budget.load()) + " bytes";
}

bool InsideScriptEntry() {
    return t_scriptEntries > 0;
}

void EnterScriptEntry() {
    ++t_scriptEntries;
}

void LeaveScriptEntry() {
    if (t_scriptEntries > 0)
        --t_scriptEntries;
}

unsigned long GuiMemoryRefusals() {
    return t_refusals;
}

const char* LastGuiMemoryRefusal() {
    return t_lastRefusal.c_str();
}

}  // namespace gui
