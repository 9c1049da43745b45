#pragma once
// The native side of the GUI entries of the game package (Gui.pkg): the GUI manager and the
// client's window types, with the small shims of entries whose Lua form differs from the native
// call.
#include "gui/GuiManager.h"
#include "gui/richtext/HyperLinkManager.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/EditboxText.h"

#include <CEGUI/RenderedStringTextComponent.h>
#include <lua.hpp>

#include <string>

// The singleton, created when missing.
static inline CGuiManager* GuiScriptGetGuiManager() {
    return CGuiManager::GetGuiManager(true);
}

// Null clears the focus; a window that is no edit box leaves it unchanged.
static inline void SetFocusExitBox(CGuiManager* self, CEGUI::CEditboxText* box) {
    self->SetFocusExitBox(box);
}

// Both strings come back unchanged, caption first. The box shows each whole, as the script's
// string holds it: the binding's copies end at a NUL byte.
static inline void ShowSystemMsgBox(CGuiManager* self, lua_State* L, std::string& caption, std::string& text) {
    size_t length = 0;
    if (const char* whole = lua_type(L, 2) == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr)
        caption.assign(whole, length);
    if (const char* whole = lua_type(L, 3) == LUA_TSTRING ? lua_tolstring(L, 3, &length) : nullptr)
        text.assign(whole, length);
    self->ShowSystemMsgBox(caption, text);
}

// The field's whole text, read back from its control: the box's own string, which scripts may keep
// while the box lives (its later readings update it).
static inline CEGUI::String& getActualText(CEGUI::CEditboxText* self) {
    return const_cast<CEGUI::String&>(self->getActualText());
}

// The whole text of the link a hyperlink event is about (every piece of a wrapped link gives it);
// "" for an image link or another event.
static inline std::string GuiScriptHyperLinkText(const CEGUI::EventArgs& args) {
    const auto* link = dynamic_cast<const CEGUI::HyperLinkEventArgs*>(&args);
    const auto* text = link ? dynamic_cast<const CEGUI::RenderedStringTextComponent*>(link->component) : nullptr;
    return text ? CEGUI::GuiUtf8(CEGUI::HyperLinkManager::LinkName(text)) : std::string();
}
