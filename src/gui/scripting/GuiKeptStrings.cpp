// The strings a script hands the GUI library that the library keeps: a window's name or tooltip, a
// property's value, a list item's or a tree item's text, a column's heading, an image's, a texture's or
// an animation's name, a type alias, an event's name in the System's or the global event set. Each is
// kept outside the scripts' heap (four bytes a character, and its UTF-8 form beside them), so each is
// charged to the GUI's memory budget (gui/budget/GuiMemoryBudget.h) by its length, as a window's text
// is, whatever entry it comes through. Which entries keep what they are given is not listed: a call
// given long strings is refused before the library takes them when they would pass the budget, and the
// heap is measured across it. Where it grew by the strings' length or more, beyond what the budget
// counted during the call and what the script's own heap grew, the library kept them: they are charged
// by their length, or by what the heap grew where that is more (a window's name is kept in the name
// path of each window below it), to the object that keeps them (the object the call made and returned,
// or else the object it was called on: the event set for a subscription), and given back when that
// object goes (ScriptValues reports it gone; what no object a script has a value of keeps goes with the
// GUI). A call on an object that holds such a charge is measured too: what the heap gave back then (a
// tooltip emptied, an event removed) gives back its charge.
#include "foundation/ScriptValues.h"
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMadeObjectBudget.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/String.h>

extern "C" {
#include <lua.h>
}

#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
#define CLIENT_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CLIENT_SANITIZER_HEAP 1
#endif
#endif
#ifdef CLIENT_SANITIZER_HEAP
#include <sanitizer/allocator_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <mutex>
#include <string>
#include <unordered_map>

namespace gui {

namespace {

// Calls given fewer characters than this are not measured: what such strings hold is within what
// the objects they name are charged.
constexpr size_t kMeasuredCharacters = 256;
// What is given back for each byte the heap gave back: the library's strings hold four bytes a
// character where each character is charged kGuiBytesPerCharacter.
constexpr size_t kGivenBackPerFreedByte = kGuiBytesPerCharacter / 4;

std::mutex g_keptLock;
// Each keeper's charge, by the address scripts know it by.
std::unordered_map<const void*, size_t> g_keepers;
// Whether there are keepers: what objects' ends look at before they take the lock.
std::atomic<bool> g_anyKeepers{false};
// What strings kept by nothing a script has a value of hold: given back when the GUI ends.
size_t g_keptByTheGui = 0;

// The native heap in use, mapped blocks with it (under AddressSanitizer, the sanitizer's allocator's).
size_t HeapInUse() {
#ifdef CLIENT_SANITIZER_HEAP
    return __sanitizer_get_current_allocated_bytes();
#else
    // Large blocks are mapped apart from the arenas: a long string's characters among them.
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

// The script heap, which the measure leaves out (a handler the call fired may have grown it).
size_t ScriptHeap(lua_State* L) {
    return static_cast<size_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<size_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

const void* ObjectAt(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA || lua_objlen(L, index) < sizeof(void*))
        return nullptr;
    return *static_cast<void* const*>(lua_touserdata(L, index));
}

// Whether the value at `index` is a CEGUI.String (a class no other derives from).
bool IsStringValue(lua_State* L, int index) {
    if (!lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    const bool string =
        name && (std::strcmp(name, "CEGUI::String") == 0 || std::strcmp(name, "const CEGUI::String") == 0);
    lua_pop(L, 1);
    return string;
}

// The characters of the strings the call is given: Lua's strings and CEGUI.String values.
size_t CharactersGiven(lua_State* L) {
    size_t characters = 0;
    for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) == LUA_TSTRING) {
            characters += lua_objlen(L, i);
        } else if (lua_type(L, i) == LUA_TUSERDATA && IsStringValue(L, i)) {
            if (const void* string = ObjectAt(L, i))
                characters += static_cast<const CEGUI::String*>(string)->size();
        }
    }
    return characters;
}

size_t ChargeOf(const void* keeper) {
    if (!keeper || !g_anyKeepers.load(std::memory_order_acquire))
        return 0;
    std::lock_guard<std::mutex> guard(g_keptLock);
    auto it = g_keepers.find(keeper);
    return it == g_keepers.end() ? 0 : it->second;
}

// An object gone (ScriptValues), or a block of them: what it kept is given back.
void KeeperGone(const void* first, size_t bytes) {
    if (!g_anyKeepers.load(std::memory_order_acquire))
        return;
    size_t given = 0;
    {
        std::lock_guard<std::mutex> guard(g_keptLock);
        if (bytes == 0) {
            auto it = g_keepers.find(first);
            if (it == g_keepers.end())
                return;
            given = it->second;
            g_keepers.erase(it);
        } else {
            const auto begin = reinterpret_cast<uintptr_t>(first);
            for (auto it = g_keepers.begin(); it != g_keepers.end();) {
                if (reinterpret_cast<uintptr_t>(it->first) - begin >= bytes) {
                    ++it;
                    continue;
                }
                given += it->second;
                it = g_keepers.erase(it);
            }
        }
        g_anyKeepers.store(!g_keepers.empty(), std::memory_order_release);
    }
    GiveGuiMemory(given);
}

bool IsConnectionValue(lua_State* L, int index) {
    if (!lua_getmetatable(L, index))
        return false;
    lua_rawget(L, LUA_REGISTRYINDEX);
    const char* name = lua_tostring(L, -1);
    const bool connection = name && std::strstr(name, "CEGUI::EventConnection") != nullptr;
    lua_pop(L, 1);
    return connection;
}

// The object that keeps what the call kept: the first object of the library's among its results
// (`results` at the top of the stack) other than `self` and a subscription's connection (the event set
// keeps the event), or else `self`.
const void* KeeperOf(lua_State* L, int results, const void* self) {
    for (int i = lua_gettop(L) - results + 1, top = lua_gettop(L); i <= top; ++i) {
        const void* object = ObjectAt(L, i);
        if (object && object != self && !IsConnectionValue(L, i))
            return object;
    }
    return self;
}

void Charge(const void* keeper, size_t bytes) {
    static std::once_flag observing;
    std::call_once(observing, [] { ScriptValues::SetGoneObserver(&KeeperGone); });
    // Made already: counted past the budget too (the call asked for its strings' length before).
    ChargeGuiMemory(bytes, GuiCharge::kMadeAlready, "a string kept by the library");
    std::lock_guard<std::mutex> guard(g_keptLock);
    if (!keeper) {
        g_keptByTheGui += bytes;
        return;
    }
    g_keepers[keeper] += bytes;
    g_anyKeepers.store(true, std::memory_order_release);
}

void GiveBack(const void* keeper, size_t bytes) {
    size_t given = 0;
    {
        std::lock_guard<std::mutex> guard(g_keptLock);
        auto it = g_keepers.find(keeper);
        if (it == g_keepers.end())
            return;
        given = std::min(bytes, it->second);
        it->second -= given;
        if (it->second == 0)
            g_keepers.erase(it);
        g_anyKeepers.store(!g_keepers.empty(), std::memory_order_release);
    }
    GiveGuiMemory(given);
}

enum KeptStringsEntryKind { kKeeps = 1, kFrees };

// Upvalue 1: the entry wrapped; 2: its name; 3: its kind.
int KeptStringsEntry(lua_State* L) {
    // A window's text set as a property is charged as its text is (NoteWindowTextChanged).
    if (std::strcmp(lua_tostring(L, lua_upvalueindex(2)), "setProperty") == 0 && lua_type(L, 2) == LUA_TSTRING &&
        std::strcmp(lua_tostring(L, 2), "Text") == 0)
        return CallWrappedEntry(L);
    const size_t characters = CharactersGiven(L);
    const void* self = ObjectAt(L, 1);
    // An entry that removes or destroys what it names keeps nothing: it takes no room, and what the heap
    // gives back during it is given back.
    const bool measured = characters >= kMeasuredCharacters && lua_tointeger(L, lua_upvalueindex(3)) != kFrees;
    if (!measured && ChargeOf(self) == 0)
        return CallWrappedEntry(L);
    const size_t asked = measured ? characters * kGuiBytesPerCharacter : 0;
    if (!GuiMemoryFits(asked)) {
        char what[96];
        std::snprintf(what, sizeof what, "a string kept by the library (%zu characters)", characters);
        return RaiseBudgetRefusal(L, what, asked);
    }
    const size_t heapBefore = HeapInUse();
    const size_t budgetBefore = GuiMemoryInUse();
    const size_t scriptBefore = ScriptHeap(L);
    if (CallWrappedEntryProtected(L))
        return scripterrors::Raise(L);
    const auto heap = static_cast<long long>(HeapInUse()) - static_cast<long long>(heapBefore) -
                      (static_cast<long long>(ScriptHeap(L)) - static_cast<long long>(scriptBefore));
    const auto budget = static_cast<long long>(GuiMemoryInUse()) - static_cast<long long>(budgetBefore);
    const long long unaccounted = heap - std::max(budget, 0LL);
    if (measured && unaccounted >= static_cast<long long>(characters)) {
        Charge(KeeperOf(L, lua_gettop(L), self), std::max(asked, static_cast<size_t>(unaccounted)));
    } else if (heap < 0 && self) {
        const long long freed = -heap - std::max(-budget, 0LL);
        if (freed > 0)
            GiveBack(self, static_cast<size_t>(freed) * kGivenBackPerFreedByte);
    }
    return lua_gettop(L);
}

int KeptStringsKind(const GuardedEntryPlace& entry) {
    // What only reads (getChild, isPropertyPresent, getPropertyIterator) keeps nothing.
    for (const char* prefix : {"get", "is", "has", "find"})
        if (std::strncmp(entry.name, prefix, std::strlen(prefix)) == 0)
            return 0;
    for (const char* prefix : {"remove", "destroy", "delete", "unload", "reset", "clear", "undefine"})
        if (std::strncmp(entry.name, prefix, std::strlen(prefix)) == 0)
            return kFrees;
    // CEGUI.String values are charged as they are made; windows' texts and user strings as they are
    // set; a layout's, an animation definition's and a script's text is read, not kept.
    if (entry.className == "CEGUI::String" || entry.className == "const CEGUI::String")
        return 0;
    for (const char* name : {"setText", "appendText", "insertText", "setUserString", "loadLayoutFromString",
                             "loadAnimationsFromString", "executeScriptString"})
        if (std::strcmp(entry.name, name) == 0)
            return 0;
    return kKeeps;
}

const EntryWrapperRow kKeptStringRows[] = {
    {&KeptStringsKind, &KeptStringsEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kKeptStringEntryRows = {kKeptStringRows, std::size(kKeptStringRows)};

void DischargeKeptStrings(const void* keeper) {
    KeeperGone(keeper, 0);
}

void ForgetKeptStrings() {
    size_t bytes = 0;
    {
        std::lock_guard<std::mutex> guard(g_keptLock);
        for (const auto& keeper : g_keepers)
            bytes += keeper.second;
        bytes += g_keptByTheGui;
        g_keepers.clear();
        g_anyKeepers.store(false, std::memory_order_release);
        g_keptByTheGui = 0;
    }
    GiveGuiMemory(bytes);
}

}  // namespace gui
