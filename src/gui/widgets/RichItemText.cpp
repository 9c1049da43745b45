#include "gui/widgets/RichItemText.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/richtext/RichTextWrap.h"
#include "gui/text/FontText.h"
#include "gui/widgets/StaticTextRenderer.h"
#include "gui/widgets/WidgetExtensions.h"
#include "gui/windows/WindowExt.h"

#include <CEGUI/Font.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Tooltip.h>
#include <CEGUI/widgets/Tree.h>

#include <unordered_map>
#include <vector>

namespace CEGUI {

namespace {

// CEGUI keeps an item's parsed text, and whether it is current, in protected members; member
// pointers named through these classes reach them on any item.
struct ListTextAccess : ListboxTextItem {
    static constexpr auto string = &ListTextAccess::d_renderedString;
    static constexpr auto valid = &ListTextAccess::d_renderedStringValid;
};
struct TreeTextAccess : TreeItem {
    static constexpr auto string = &TreeTextAccess::d_renderedString;
    static constexpr auto valid = &TreeTextAccess::d_renderedStringValid;
    static constexpr auto icon = &TreeTextAccess::d_iconImage;
};
struct TreeListAccess : Tree {
    static constexpr auto items = &TreeListAccess::d_listItems;
};
struct WindowTextAccess : Window {
    static constexpr auto string = &WindowTextAccess::d_renderedString;
    static constexpr auto valid = &WindowTextAccess::d_renderedStringValid;
};

// What the items of one list or tree were last parsed with: a change parses them all anew.
struct OwnerTextState {
    uint32_t wrap = 0;
    float indent = 0.0f;
    bool ignoreAlphaMod = false;
    bool ignoreColourMod = false;
};

std::unordered_map<const Window*, OwnerTextState>& OwnerStates() {
    static std::unordered_map<const Window*, OwnerTextState> states;
    return states;
}

std::vector<Event::Connection>& ItemConnections() {
    static std::vector<Event::Connection> connections;
    return connections;
}

// The owner's switches; an item without owner ignores the colour modulation.
void OwnerSwitches(const Window* owner, bool* ignoreAlphaMod, bool* ignoreColourMod) {
    if (!owner) {
        *ignoreAlphaMod = false;
        *ignoreColourMod = true;
        return;
    }
    const WindowExt* ext = FindWindowExt(owner);
    *ignoreAlphaMod = ext && ext->disabledTextAlphaMod;
    *ignoreColourMod = ext && ext->disabledTextColourMod;
}

// Items take the system's default custom parser: the rich one, unless a script put another there.
CGuiRenderedStringParser* ItemParser() {
    System* system = System::getSingletonPtr();
    return system && IsRichTextParser(system->getDefaultCustomRenderedStringParser()) ? GetRichTextParser() : nullptr;
}

bool HasRichParse(const RenderedString& rs) {
    const std::vector<RenderedStringComponent*>& components = RenderedStringComponents(rs);
    return components.empty() || AsRich(components.front()) != nullptr;
}

// Records what the owner's items are parsed with now; true when it differs from the last time.
bool OwnerStateChanged(const Window* owner, uint32_t wrap, float indent) {
    OwnerTextState now;
    now.wrap = wrap;
    now.indent = indent;
    OwnerSwitches(owner, &now.ignoreAlphaMod, &now.ignoreColourMod);
    auto it = OwnerStates().find(owner);
    if (it != OwnerStates().end() && it->second.wrap == now.wrap && it->second.indent == now.indent &&
        it->second.ignoreAlphaMod == now.ignoreAlphaMod && it->second.ignoreColourMod == now.ignoreColourMod)
        return false;
    OwnerStates()[owner] = now;
    return true;
}

RenderedString ParseItemText(CGuiRenderedStringParser& parser, const String& text, const Font* font,
                             const ColourRect& colours, const Window* owner, uint32_t wrap) {
    bool ignoreAlphaMod = false;
    bool ignoreColourMod = false;
    OwnerSwitches(owner, &ignoreAlphaMod, &ignoreColourMod);
    RenderedString rs = parser.parse(text, font, &colours, nullptr, ignoreAlphaMod, ignoreColourMod, true, false);
    WrapRenderedStringLines(rs, wrap, owner);
    return rs;
}

bool RefreshTreeList(const TreeItem::LBItemList& items, int depth, float areaWidth, float indent, float buttonColumn,
                     bool force) {
    bool changed = false;
    for (TreeItem* item : items) {
        const Image* icon = item->*TreeTextAccess::icon;
        const Font* font = item->getFont();
        const float iconWidth = icon && font ? GetFontLineHeight(*font) : 0.0f;
        const float width = areaWidth - static_cast<float>(depth) * indent - buttonColumn - iconWidth;
        changed = RefreshTreeItemText(item, WrapWidth(width), force) || changed;
        changed = RefreshTreeList(item->getItemList(), depth + 1, areaWidth, indent, buttonColumn, force) || changed;
    }
    return changed;
}

Window* EventWindowOf(const EventArgs& args) {
    return static_cast<const WindowEventArgs&>(args).window;
}

// Steps the time-dependent pieces of a parsed text; true when its picture changed (a countdown's
// text, or blinking text, whose alpha moves with every pulse).
bool TickParsedText(RenderedString& rs, float elapsed) {
    bool changed = false;
    for (RenderedStringComponent* c : RenderedStringComponents(rs)) {
        RichComponentBase* rich = AsRich(c);
        if (!rich || !rich->needsUpdate())
            continue;
        changed = rich->update(elapsed) || rich->isBlinking() || changed;
    }
    return changed;
}

bool TickTreeList(const TreeItem::LBItemList& items, float elapsed) {
    bool changed = false;
    for (TreeItem* item : items) {
        if (item->*TreeTextAccess::valid)
            changed = TickParsedText(item->*TreeTextAccess::string, elapsed) || changed;
        changed = TickTreeList(item->getItemList(), elapsed) || changed;
    }
    return changed;
}

bool TickListItem(ListboxItem* item, float elapsed) {
    auto* text = dynamic_cast<ListboxTextItem*>(item);
    return text && text->*ListTextAccess::valid && TickParsedText(text->*ListTextAccess::string, elapsed);
}

}  // namespace

bool RefreshListItemText(ListboxItem* item, uint32_t wrap, bool force) {
    auto* text = dynamic_cast<ListboxTextItem*>(item);
    CGuiRenderedStringParser* parser = ItemParser();
    if (!text || !parser || !text->isTextParsingEnabled())
        return false;
    RenderedString& rs = text->*ListTextAccess::string;
    bool& valid = text->*ListTextAccess::valid;
    if (!force && valid && HasRichParse(rs))
        return false;
    rs = ParseItemText(*parser, text->getTextVisual(), text->getFont(), text->getTextColours(), text->getOwnerWindow(),
                       wrap);
    valid = true;
    return true;
}

bool RefreshTreeItemText(TreeItem* item, uint32_t wrap, bool force) {
    CGuiRenderedStringParser* parser = ItemParser();
    if (!item || !parser)
        return false;
    RenderedString& rs = item->*TreeTextAccess::string;
    bool& valid = item->*TreeTextAccess::valid;
    if (!force && valid && HasRichParse(rs))
        return false;
    rs = ParseItemText(*parser, item->getTextVisual(), item->getFont(), item->getTextColours(), item->getOwnerWindow(),
                       wrap);
    valid = true;
    return true;
}

bool RefreshListItems(Window* window) {
    if (!ItemParser())
        return false;
    bool changed = false;
    if (auto* grid = dynamic_cast<MultiColumnList*>(window)) {
        const bool force = OwnerStateChanged(grid, 0, 0.0f);
        for (uint row = 0; row < grid->getRowCount(); ++row)
            for (uint column = 0; column < grid->getColumnCount(); ++column)
                changed =
                    RefreshListItemText(grid->getItemAtGridReference(MCLGridRef(row, column)), 0, force) || changed;
        if (changed)
            grid->handleUpdatedItemData();
    } else if (auto* list = dynamic_cast<Listbox*>(window)) {
        const uint32_t wrap = GetListboxItemWordWrap(list) && list->getWindowRenderer()
                                  ? WrapWidth(list->getListRenderArea().getWidth())
                                  : 0;
        const bool force = OwnerStateChanged(list, wrap, 0.0f);
        for (size_t i = 0; i < list->getItemCount(); ++i)
            changed = RefreshListItemText(list->getListboxItemFromIndex(i), wrap, force) || changed;
        if (changed)
            list->handleUpdatedItemData();
    }
    return changed;
}

bool RefreshTreeItems(Window* tree, const TreeItem::LBItemList& items, float itemAreaWidth, float levelIndent,
                      float buttonColumn) {
    if (!tree || !ItemParser())
        return false;
    const bool force = OwnerStateChanged(tree, WrapWidth(itemAreaWidth), levelIndent);
    return RefreshTreeList(items, 0, itemAreaWidth, levelIndent, buttonColumn, force);
}

void WrapTooltipText(Window* tooltip) {
    if (!dynamic_cast<Tooltip*>(tooltip) || !IsRichTextParser(&tooltip->getRenderedStringParser()))
        return;
    tooltip->*WindowTextAccess::valid = false;
    tooltip->getRenderedString();
    WrapRenderedStringLines(tooltip->*WindowTextAccess::string, WrapWidth(GetTooltipMaxWidth(tooltip)), tooltip);
}

bool TickWindowRichText(Window* window, float elapsed) {
    bool changed = false;
    if (window->*WindowTextAccess::valid)
        changed = TickParsedText(window->*WindowTextAccess::string, elapsed);
    if (auto* grid = dynamic_cast<MultiColumnList*>(window)) {
        for (uint row = 0; row < grid->getRowCount(); ++row)
            for (uint column = 0; column < grid->getColumnCount(); ++column)
                changed = TickListItem(grid->getItemAtGridReference(MCLGridRef(row, column)), elapsed) || changed;
    } else if (auto* list = dynamic_cast<Listbox*>(window)) {
        for (size_t i = 0; i < list->getItemCount(); ++i)
            changed = TickListItem(list->getListboxItemFromIndex(i), elapsed) || changed;
    } else if (auto* tree = dynamic_cast<Tree*>(window)) {
        changed = TickTreeList(tree->*TreeListAccess::items, elapsed) || changed;
    }
    return changed;
}

void RichItemText::Install() {
    GlobalEventSet& global = GlobalEventSet::getSingleton();
    std::vector<Event::Connection>& connections = ItemConnections();
    auto on = [&](const String& event, bool (*handler)(const EventArgs&)) {
        connections.push_back(global.subscribeEvent(event, Event::Subscriber(handler)));
    };
    // Before a list is drawn, and when its items change (before input finds them by their size).
    auto refresh = [](const EventArgs& args) {
        RefreshListItems(EventWindowOf(args));
        return false;
    };
    on("Window/" + Window::EventRenderingStarted, +refresh);
    on(Listbox::EventNamespace + "/" + Listbox::EventListContentsChanged, +refresh);
    on(MultiColumnList::EventNamespace + "/" + MultiColumnList::EventListContentsChanged, +refresh);
    // A tooltip's text is wrapped again when it or its font changes (CEGUI sizes the tooltip
    // after this, to the wrapped text).
    auto tooltipText = [](const EventArgs& args) {
        Window* window = EventWindowOf(args);
        if (auto* tip = dynamic_cast<Tooltip*>(window)) {
            WrapTooltipText(tip);
            tip->sizeSelf();
        }
        return false;
    };
    on("Window/" + Window::EventTextChanged, +tooltipText);
    on("Window/" + Window::EventFontChanged, +tooltipText);
    // Countdowns and blinking text of windows and items tick on the window's update; static texts
    // tick the text they lay out themselves.
    on("Window/" + Window::EventUpdated, [](const EventArgs& args) {
        const UpdateEventArgs& update = static_cast<const UpdateEventArgs&>(args);
        Window* window = update.window;
        if (!dynamic_cast<RichStaticTextRenderer*>(window->getWindowRenderer()) &&
            TickWindowRichText(window, update.d_timeSinceLastFrame))
            InvalidateWindow(window, false);
        return false;
    });
    on("Window/" + Window::EventDestructionStarted, [](const EventArgs& args) {
        OwnerStates().erase(EventWindowOf(args));
        return false;
    });
}

void RichItemText::Remove() {
    for (Event::Connection& c : ItemConnections())
        c->disconnect();
    ItemConnections().clear();
    OwnerStates().clear();
}

}  // namespace CEGUI
