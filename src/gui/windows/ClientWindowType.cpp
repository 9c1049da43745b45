#include "gui/windows/ClientWindowType.h"

#include "gui/windows/DrawFailures.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/widgets/All.h>

#include <unordered_set>

namespace CEGUI {

namespace {

template <typename T>
void RegisterOver() {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    if (factories.isFactoryPresent(T::WidgetTypeName))
        factories.removeFactory(T::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientWindowType<T>>>();
}

template <typename... T>
void RegisterAllOver() {
    (RegisterOver<T>(), ...);
}

std::unordered_set<const Window*>& LeftOutOfDrawing() {
    static std::unordered_set<const Window*> windows;
    return windows;
}

}  // namespace

void DrawOwnGeometry(Window* window, void (*draw)(Window*, const RenderingContext&), const RenderingContext& ctx) {
    gui::WindowDrawFailures* failures = gui::WindowDrawFailures::Current();
    if (!failures) {
        draw(window, ctx);
        return;
    }
    try {
        draw(window, ctx);
    } catch (const Exception& e) {
        failures->NoteFailure(window, e.getMessage().c_str());
    }
}

void LeaveOutOfDrawing(const Window* window) {
    LeftOutOfDrawing().insert(window);
}

void TakeBackIntoDrawing(const Window* window) {
    LeftOutOfDrawing().erase(window);
}

bool IsLeftOutOfDrawing(const Window* window) {
    const std::unordered_set<const Window*>& out = LeftOutOfDrawing();
    if (out.empty())
        return false;
    for (const Window* w = window; w; w = w->getParent()) {
        if (w->getRenderingSurface())
            return false;
        if (out.count(w))
            return true;
    }
    return false;
}

void RegisterClientWindowTypes() {
    // The library's standard window types, but for the list box, the tree, the edit boxes and the
    // tab control, whose classes are the client's (widgets/).
    RegisterAllOver<ClippedContainer, ComboDropList, Combobox, DefaultWindow, DragContainer, FrameWindow,
                    GridLayoutContainer, GroupBox, HorizontalLayoutContainer, ItemEntry, ItemListbox, LayoutCell,
                    ListHeader, ListHeaderSegment, MenuItem, Menubar, MultiColumnList, PopupMenu, ProgressBar,
                    PushButton, RadioButton, ScrollablePane, Scrollbar, ScrolledContainer, Slider, Spinner, TabButton,
                    Thumb, Titlebar, ToggleButton, Tooltip, VerticalLayoutContainer>();
}

}  // namespace CEGUI
