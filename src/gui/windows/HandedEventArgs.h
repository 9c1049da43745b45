#pragma once
// What a handler of the client's reads of the arguments an event hands it. The library hands some
// events over without the window: a window that loses the mouse's capture because another window
// is activated gets "CaptureLost" with no window (a button's "Clicked" handler that activates an
// edit box does so), an activation may have no other window, a drag no item. And a script may fire
// any event, on a window or on the global event set, with arguments of any class or with none of
// their windows (`w:fireEvent("MouseButtonDown", CEGUI.WindowEventArgs(nil))`). Each reader answers
// null for arguments of another class or without the window, so a handler does nothing then.
#include <CEGUI/Element.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/Window.h>

namespace gui {

// The arguments as the class `Args`, or null where they are of another class.
template <typename Args>
const Args* HandedArgs(const CEGUI::EventArgs& args) {
    return dynamic_cast<const Args*>(&args);
}

// The window of a window's event (WindowEventArgs or a class derived from it), or null.
inline CEGUI::Window* HandedWindow(const CEGUI::EventArgs& args) {
    const auto* window = HandedArgs<CEGUI::WindowEventArgs>(args);
    return window ? window->window : nullptr;
}

// The element of an element's event (a size or place change, a child added) where it is a window,
// or null.
inline CEGUI::Window* HandedElementWindow(const CEGUI::EventArgs& args) {
    const auto* element = HandedArgs<CEGUI::ElementEventArgs>(args);
    return element ? dynamic_cast<CEGUI::Window*>(element->element) : nullptr;
}

// The arguments of a mouse event that has its window, or null.
inline const CEGUI::MouseEventArgs* HandedMouseArgs(const CEGUI::EventArgs& args) {
    const auto* mouse = HandedArgs<CEGUI::MouseEventArgs>(args);
    return mouse && mouse->window ? mouse : nullptr;
}

}  // namespace gui
