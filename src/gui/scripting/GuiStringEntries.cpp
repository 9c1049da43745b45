// The CEGUI.String values scripts make hold their text outside the scripts' heap (four bytes a
// character, and its UTF-8 form once asked for): each is charged to the GUI's memory budget
// (gui/budget/GuiMemoryBudget.h) as it is made or grows, a call that would take it past the budget
// is refused before the library allocates, and what a string held is given back when it is freed
// (its collector or delete).
#include "game/script/ScriptErrors.h"
#include "gui/budget/GuiMadeObjectBudget.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/String.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>
#include <unordered_map>

namespace gui {

namespace {

std::unordered_map<const CEGUI::String*, size_t>& ChargedStrings() {
    static std::unordered_map<const CEGUI::String*, size_t> charged;
    return charged;
}

const CEGUI::String* ScriptStringAt(lua_State* L, int index) {
    return LibraryObjectAt<const CEGUI::String>(L, index, "const CEGUI::String");
}

size_t StringCharge(const CEGUI::String* string) {
    auto it = ChargedStrings().find(string);
    return it == ChargedStrings().end() ? 0 : it->second;
}

void Recharge(const CEGUI::String* string) {
    const size_t now = string->capacity() * kGuiBytesPerCharacter;
    size_t& charged = ChargedStrings()[string];
    RechargeGuiMemory(charged, now, GuiCharge::kMadeAlready, "a CEGUI.String");
    charged = now;
}

void Discharge(const CEGUI::String* string) {
    auto it = ChargedStrings().find(string);
    if (it != ChargedStrings().end()) {
        GiveGuiMemory(it->second);
        ChargedStrings().erase(it);
    }
}

enum StringEntry { kStringMade = 1, kStringSized, kStringDeleted, kStringOther };

// What the call may make the strings hold, at most: a count of characters the entry takes
// (constructor, reserve, resize), and the characters of the strings it is given.
double AskedBytes(lua_State* L, int kind) {
    double characters = 0.0;
    for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) == LUA_TNUMBER && (kind == kStringMade || kind == kStringSized) && i == 2) {
            const double n = lua_tonumber(L, i);
            characters += n >= 0.0 ? n : HUGE_VAL;  // a negative count is taken as the largest
        } else if (lua_type(L, i) == LUA_TSTRING) {
            characters += static_cast<double>(lua_objlen(L, i));
        } else if (const CEGUI::String* given = ScriptStringAt(L, i)) {
            characters += static_cast<double>(given->size());
        }
    }
    return characters * static_cast<double>(kGuiBytesPerCharacter);
}

// Upvalue 1: the entry wrapped; 2: its name; 3: its kind.
int StringEntryWrapper(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const CEGUI::String* self = ScriptStringAt(L, 1);
    if (kind == kStringDeleted) {
        if (CallWrappedEntryProtected(L))
            return scripterrors::Raise(L);
        if (self)
            Discharge(self);
        return lua_gettop(L);
    }
    // Asked before the library allocates: the string is charged what it holds once made (Recharge).
    const double asked = AskedBytes(L, kind);
    const double held = static_cast<double>(StringCharge(self));
    if (asked > held && (asked - held >= 1e19 || !GuiMemoryFits(static_cast<size_t>(asked - held))))
        return RaiseBudgetRefusal(L, "a CEGUI.String",
                                  asked < 1e19 ? static_cast<size_t>(asked) : static_cast<size_t>(-1));
    const int arguments = lua_gettop(L);
    const int results = CallWrappedEntry(L);
    // The strings the call made or changed: its own, a string it was given (swap), and what it returns.
    const int first = lua_gettop(L) - results + 1;
    for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
        if (i > arguments && i < first)
            continue;
        const CEGUI::String* string = ScriptStringAt(L, i);
        if (!string)
            continue;
        const bool made = i >= first && (kind == kStringMade || OwnedByCollector(L, string));
        if (made || ChargedStrings().count(string))
            Recharge(string);
    }
    return results;
}

int StringEntryKind(const GuardedEntryPlace& entry) {
    if (!entry.library || (entry.className != "CEGUI::String" && entry.className != "const CEGUI::String"))
        return 0;
    const char* n = entry.name;
    if (std::strcmp(n, "new") == 0 || std::strcmp(n, "new_local") == 0 || std::strcmp(n, ".call") == 0)
        return kStringMade;
    if (std::strcmp(n, "reserve") == 0 || std::strcmp(n, "resize") == 0)
        return kStringSized;
    if (std::strcmp(n, "delete") == 0)
        return kStringDeleted;
    return kStringOther;
}

// Upvalue 1: the class's collector.
int StringCollector(lua_State* L) {
    if (lua_type(L, 1) == LUA_TUSERDATA && lua_objlen(L, 1) >= sizeof(void*))
        Discharge(*static_cast<CEGUI::String**>(lua_touserdata(L, 1)));
    const int arguments = lua_gettop(L);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, arguments, 0);
    return 0;
}

const EntryWrapperRow kStringRows[] = {
    {&StringEntryKind, &StringEntryWrapper, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kStringEntryRows = {kStringRows, std::size(kStringRows)};

void GuardStringCollectors(lua_State* L) {
    for (const char* type : {"CEGUI::String", "const CEGUI::String"}) {
        luaL_getmetatable(L, type);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, ".collector");
            if (lua_iscfunction(L, -1) && lua_tocfunction(L, -1) != &StringCollector) {
                lua_pushcclosure(L, &StringCollector, 1);
                lua_setfield(L, -2, ".collector");
            } else {
                lua_pop(L, 1);
            }
        }
        lua_pop(L, 1);
    }
}

}  // namespace gui
