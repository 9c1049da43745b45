// The multi-line edit box's setters that lay its text out (setCaretIndex, ensureCaretIsVisible,
// setWordWrapping, setShowVertScrollbar) cannot be carried out on a box without a font: a script
// calling one gets an error naming the box (the box itself takes its properties and events without
// a font, gui/widgets/StockEditbox.h).
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/widgets/MultiLineEditbox.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cstdio>
#include <cstring>
#include <iterator>

namespace gui {

namespace {

// Upvalue 1: the entry wrapped; 2: its name.
int LayingOutEntry(lua_State* L) {
    const auto* box =
        dynamic_cast<const CEGUI::MultiLineEditbox*>(LibraryObjectAt<CEGUI::Window>(L, 1, "const CEGUI::Window"));
    if (!box || box->getFont())
        return CallWrappedEntry(L);
    // The box's path is a temporary string: the message is written before the error is raised.
    char message[512];
    std::snprintf(message, sizeof message,
                  "error in function '%s': the multi-line edit box '%s' has no font to lay its text out with "
                  "(give it one, or load a font first)",
                  lua_tostring(L, lua_upvalueindex(2)), box->getNamePath().c_str());
    return scripterrors::RaiseFormatted(L, "%s", message);
}

int LayingOutKind(const GuardedEntryPlace& entry) {
    static const char* const kNames[] = {"setCaretIndex", "ensureCaretIsVisible", "setWordWrapping",
                                         "setShowVertScrollbar"};
    if (!entry.library || entry.className != "CEGUI::MultiLineEditbox")
        return 0;
    for (const char* name : kNames)
        if (std::strcmp(entry.name, name) == 0)
            return 1;
    return 0;
}

const EntryWrapperRow kFontlessRows[] = {
    {&LayingOutKind, &LayingOutEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kFontlessEntryRows = {kFontlessRows, std::size(kFontlessRows)};

}  // namespace gui
