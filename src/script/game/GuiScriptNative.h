#pragma once
// The native side of the GUI entries of the game package (Gui.pkg): the GUI manager and the
// client's window types, with the small shims of entries whose Lua form differs from the native
// call. GUI strings cross as UTF-8 Lua strings, as CEGUI's own Lua module passes them.
#include "gui/GuiManager.h"
#include "gui/text/GuiString.h"
#include "gui/widgets/EditboxText.h"

#include <string>

// The singleton, created when missing.
static inline CGuiManager* GuiScriptGetGuiManager() {
    return CGuiManager::GetGuiManager(true);
}

// Null clears the focus; a window that is no edit box leaves it unchanged.
static inline void SetFocusExitBox(CGuiManager* self, CEGUI::CEditboxText* box) {
    self->SetFocusExitBox(box);
}

// Both strings come back unchanged, caption first.
static inline void ShowSystemMsgBox(CGuiManager* self, std::string& caption, std::string& text) {
    self->ShowSystemMsgBox(caption, text);
}

static inline void setActualText(CEGUI::CEditboxText* self, std::string text, bool notify) {
    self->setActualText(CEGUI::GuiStr(text), notify);
}

static inline std::string getActualText(CEGUI::CEditboxText* self) {
    return CEGUI::GuiUtf8(self->getActualText());
}

static inline void setEmptyText(CEGUI::CEditboxText* self, std::string text) {
    self->setEmptyText(CEGUI::GuiStr(text));
}

static inline std::string getEmptyText(CEGUI::CEditboxText* self) {
    return CEGUI::GuiUtf8(self->getEmptyText());
}
