#pragma once
// What a window holds of the process's heap while it lives, by its look: its properties' values, its
// events, its window renderer, the geometry it caches of the look's imagery once drawn, and the windows
// the look makes inside it (a frame window's title bar, a list's scrollbars), which are made with it and
// go with it. The figures of CEGUI's stock looks are measured (made and drawn, the heap before and
// after; tests/gui/looks/WindowBytesTest.cpp keeps them true): a window of one of them is charged its
// look's figure, and the windows its look made inside it nothing more. A window of another look, or of
// none, is charged a DefaultWindow's (kGuiWindowBytes, gui/budget/GuiMemoryBudget.h), and so is each
// window its look makes.
#include <CEGUI/String.h>

#include <cstddef>

namespace gui {

// What a window of the stock look `look` holds with the windows the look makes inside it; 0 for a look
// that is not measured (and for "").
size_t MeasuredLookBytes(const CEGUI::String& look);

}  // namespace gui
