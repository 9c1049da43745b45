#include "gui/widgets/RichItemText.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/richtext/RichTextWindows.h"
#include "gui/richtext/RichTextWrap.h"
#include "gui/text/FontText.h"
#include "gui/widgets/StaticTextRenderer.h"
#include "gui/widgets/WidgetAdditions.h"
#include "gui/windows/HandedEventArgs.h"
#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/Font.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/ListboxTextItem.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Tooltip.h>
#include <CEGUI/widgets/Tree.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace CEGUI {

namespace {

// CEGUI keeps an item's parsed text, and whether it is current, in protected members; member
// pointers named through these classes reach them on any item.
struct ListTextAccess : ListboxTextItem {
    static constexpr auto string = &ListTextAccess::d_renderedString;
    static constexpr auto valid = &ListTextAccess::d_renderedStringValid;
    static constexpr auto parse = &ListTextAccess::parseTextString;
};
struct TreeTextAccess : TreeItem {
    static constexpr auto string = &TreeTextAccess::d_renderedString;
    static constexpr auto valid = &TreeTextAccess::d_renderedStringValid;
    static constexpr auto parse = &TreeTextAccess::parseTextString;
    static constexpr auto icon = &TreeTextAccess::d_iconImage;
};
struct WindowTextAccess : Window {
    static constexpr auto string = &WindowTextAccess::d_renderedString;
    static constexpr auto valid = &WindowTextAccess::d_renderedStringValid;
};

// What the items of one list or tree were last parsed with: a change parses them all anew.
struct OwnerTextState {
    uint32_t wrap = 0;
    float indent = 0.0f;
    const Font* font = nullptr;
    bool ignoreAlphaMod = false;
    bool ignoreColourMod = false;
};

// The items of each window whose parsed text holds ticking pieces (countdowns, blinking text): the
// only items a frame ticks. An item is noted when it is parsed and forgotten when it leaves.
struct TickingItems {
    std::unordered_set<const ListboxItem*> list;  // text items, all of them
    std::unordered_set<TreeItem*> tree;
};

std::unordered_map<const Window*, TickingItems>& Ticking() {
    static std::unordered_map<const Window*, TickingItems> ticking;
    return ticking;
}

bool HasTickingPieces(const RenderedString& rs) {
    for (const RenderedStringComponent* c : RenderedStringComponents(rs)) {
        const RichComponentBase* rich = AsRich(c);
        if (rich && rich->needsUpdate())
            return true;
    }
    return false;
}

template <typename Set, typename Item>
void NoteTicking(Set TickingItems::*set, const Window* owner, Item* item, const RenderedString& rs) {
    if (HasTickingPieces(rs)) {
        if (owner)
            (Ticking()[owner].*set).insert(item);
        return;
    }
    auto it = Ticking().find(owner);
    if (it != Ticking().end())
        (it->second.*set).erase(item);
}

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
    const WindowAdditionState* ext = FindWindowAdditionState(owner);
    *ignoreAlphaMod = ext && ext->disabledTextAlphaMod;
    *ignoreColourMod = ext && ext->disabledTextColourMod;
}

// Items take the system's default custom parser: the rich one, unless a script put another there.
CGuiRenderedStringParser* ItemParser() {
    System* system = System::getSingletonPtr();
    return system && IsRichTextParser(system->getDefaultCustomRenderedStringParser()) ? GetRichTextParser() : nullptr;
}

// A piece without size or picture that the client puts first in a parse it takes a stamp of when
// that parse holds no piece of its own first: the library's own parse (kept for items with text
// parsing off, or while the rich parser is not the default) or an empty one. CEGUI never makes a
// piece of this class, so a parse it makes anew differs from the stamped one by its first piece's
// class even where its pieces land at the addresses of the freed ones.
class ParseMark final : public RenderedStringComponent {
public:
    void draw(const Window*, GeometryBuffer&, const Vector2f&, const ColourRect*, const Rectf*, float,
              float) const override {}
    Sizef getPixelSize(const Window*) const override { return Sizef(0.0f, 0.0f); }
    bool canSplit() const override { return false; }
    RenderedStringComponent* split(const Window*, float, bool) override { return clone(); }
    RenderedStringComponent* clone() const override { return new ParseMark(*this); }
    size_t getSpaceCount() const override { return 0; }
    void setSelection(const Window*, float, float) override {}
};

bool IsParseMark(const RenderedStringComponent* component) {
    return dynamic_cast<const ParseMark*>(component) != nullptr;
}

// The parse is the client's (its first piece past a mark is rich) or holds no piece.
bool HasRichParse(const RenderedString& rs) {
    const std::vector<RenderedStringComponent*>& components = RenderedStringComponents(rs);
    const size_t first = !components.empty() && IsParseMark(components.front()) ? 1 : 0;
    return first == components.size() || AsRich(components[first]) != nullptr;
}

// Puts a mark first in a parse whose first piece is not one of the client's.
void MarkParse(RenderedString& rs) {
    std::vector<RenderedStringComponent*>& components = MutableRenderedStringComponents(rs);
    if (!components.empty() && (AsRich(components.front()) || IsParseMark(components.front())))
        return;
    std::vector<std::pair<size_t, size_t>>& lines = MutableRenderedStringLines(rs);
    lines.reserve(1);
    auto mark = std::make_unique<ParseMark>();
    // Room first, so that the insert cannot fail; the parse owns its pieces.
    components.reserve(components.size() + 1);
    components.insert(components.begin(), mark.release());
    if (lines.empty()) {
        lines.emplace_back(0, 1);
        return;
    }
    ++lines.front().second;
    for (size_t i = 1; i < lines.size(); ++i)
        ++lines[i].first;
}

ItemParseStamp StampOfParse(const RenderedString& rs, bool valid) {
    ItemParseStamp stamp;
    stamp.valid = valid;
    const std::vector<RenderedStringComponent*>& components = RenderedStringComponents(rs);
    stamp.count = components.size();
    if (!components.empty()) {
        const RenderedStringComponent& first = *components.front();
        stamp.first = &first;
        stamp.type = &typeid(first);
    }
    return stamp;
}

// Records what the owner's items are parsed with now; true when it differs from the last time.
bool OwnerStateChanged(const Window* owner, uint32_t wrap, float indent) {
    OwnerTextState now;
    now.wrap = wrap;
    now.indent = indent;
    now.font = owner ? owner->getFont() : nullptr;
    OwnerSwitches(owner, &now.ignoreAlphaMod, &now.ignoreColourMod);
    auto it = OwnerStates().find(owner);
    if (it != OwnerStates().end() && it->second.wrap == now.wrap && it->second.indent == now.indent &&
        it->second.font == now.font && it->second.ignoreAlphaMod == now.ignoreAlphaMod &&
        it->second.ignoreColourMod == now.ignoreColourMod)
        return false;
    OwnerStates()[owner] = now;
    return true;
}

std::vector<CGuiRenderedStringTimeComponent*> Countdowns(const RenderedString& rs) {
    std::vector<CGuiRenderedStringTimeComponent*> countdowns;
    for (RenderedStringComponent* c : RenderedStringComponents(rs))
        if (auto* time = dynamic_cast<CGuiRenderedStringTimeComponent*>(c))
            countdowns.push_back(time);
    return countdowns;
}

// The item's text parsed anew, wrapped at `wrap`. With `previous` (the parse of the same text being
// replaced, for a new width or new switches), its countdowns go on from where they were.
RenderedString ParseItemText(CGuiRenderedStringParser& parser, const String& text, const Font* font,
                             const ColourRect& colours, const Window* owner, uint32_t wrap,
                             const RenderedString* previous) {
    bool ignoreAlphaMod = false;
    bool ignoreColourMod = false;
    OwnerSwitches(owner, &ignoreAlphaMod, &ignoreColourMod);
    RenderedString rs = parser.parse(text, font, &colours, nullptr, ignoreAlphaMod, ignoreColourMod, true, false);
    if (previous) {
        const std::vector<CGuiRenderedStringTimeComponent*> before = Countdowns(*previous);
        const std::vector<CGuiRenderedStringTimeComponent*> after = Countdowns(rs);
        if (before.size() == after.size())
            for (size_t i = 0; i < after.size(); ++i) {
                after[i]->d_timeValue = before[i]->d_timeValue;
                after[i]->d_lastWidth = before[i]->d_lastWidth;
                after[i]->update(0.0f);
            }
    }
    WrapRenderedStringLines(rs, wrap, owner);
    return rs;
}

Window* EventWindowOf(const EventArgs& args) {
    return gui::HandedWindow(args);
}

// A tooltip's look sizes its box to the text's lines, frame around: the outline reaches a pixel past
// the glyphs on every side, which the glyphs' advances and the line's height leave out. The text is
// given that pixel all round, as padding of the pieces at the text's edges (each line's first and
// last piece, every piece of the first and last lines), so the box grows by it and the text is drawn
// a pixel in; the lines keep their spacing. A text without an outline is left as it is.
void MakeRoomForOutline(RenderedString& rs) {
    const std::vector<RenderedStringComponent*>& components = MutableRenderedStringComponents(rs);
    const std::vector<std::pair<size_t, size_t>>& lines = MutableRenderedStringLines(rs);
    const bool outlined = std::any_of(components.begin(), components.end(), [](const RenderedStringComponent* c) {
        const auto* text = dynamic_cast<const CGuiRenderedStringTextComponent*>(c);
        if (!text || text->getText().empty() || text->isLineBreak())
            return false;
        const ColourRect& edge = text->d_edgeColours;
        return edge.d_top_left.getARGB() != 0 || edge.d_top_right.getARGB() != 0 || edge.d_bottom_left.getARGB() != 0 ||
               edge.d_bottom_right.getARGB() != 0;
    });
    if (!outlined)
        return;
    for (size_t line = 0; line < lines.size(); ++line) {
        const size_t first = lines[line].first;
        const size_t end = std::min(first + lines[line].second, components.size());
        for (size_t i = first; i < end; ++i) {
            RenderedStringComponent* c = components[i];
            if (i == first)
                c->setLeftPadding(c->getLeftPadding() + 1.0f);
            if (i + 1 == end)
                c->setRightPadding(c->getRightPadding() + 1.0f);
            if (line == 0)
                c->setTopPadding(c->getTopPadding() + 1.0f);
            if (line + 1 == lines.size())
                c->setBottomPadding(c->getBottomPadding() + 1.0f);
        }
    }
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

// Forgets the noted items of `list` that are no longer in it.
template <typename List>
void ForgetItemsLeft(List* list) {
    auto it = Ticking().find(list);
    if (it == Ticking().end())
        return;
    std::unordered_set<const ListboxItem*>& items = it->second.list;
    for (auto item = items.begin(); item != items.end();)
        item = list->isListboxItemInList(*item) ? std::next(item) : items.erase(item);
}

}  // namespace

bool RefreshListItemText(ListboxItem* item, uint32_t wrap, bool force) {
    auto* text = dynamic_cast<ListboxTextItem*>(item);
    CGuiRenderedStringParser* parser = ItemParser();
    if (!text || !parser || !text->isTextParsingEnabled())
        return false;
    RenderedString& rs = text->*ListTextAccess::string;
    bool& valid = text->*ListTextAccess::valid;
    const bool current = valid && HasRichParse(rs);
    if (!force && current)
        return false;
    rs = ParseItemText(*parser, text->getTextVisual(), text->getFont(), text->getTextColours(), text->getOwnerWindow(),
                       wrap, current ? &rs : nullptr);
    valid = true;
    NoteTicking(&TickingItems::list, text->getOwnerWindow(), text, rs);
    return true;
}

bool RefreshTreeItemText(TreeItem* item, uint32_t wrap, bool force) {
    CGuiRenderedStringParser* parser = ItemParser();
    if (!item || !parser)
        return false;
    RenderedString& rs = item->*TreeTextAccess::string;
    bool& valid = item->*TreeTextAccess::valid;
    const bool current = valid && HasRichParse(rs);
    if (!force && current)
        return false;
    rs = ParseItemText(*parser, item->getTextVisual(), item->getFont(), item->getTextColours(), item->getOwnerWindow(),
                       wrap, current ? &rs : nullptr);
    valid = true;
    NoteTicking(&TickingItems::tree, item->getOwnerWindow(), item, rs);
    return true;
}

bool RefreshListItems(Window* window) {
    if (!ItemParser())
        return false;
    bool changed = false;
    if (auto* keeping = dynamic_cast<ItemKeepingList*>(window)) {
        changed = keeping->refreshItems();
    } else if (auto* grid = dynamic_cast<MultiColumnList*>(window)) {
        const bool force = OwnerStateChanged(grid, 0, 0.0f);
        for (uint row = 0; row < grid->getRowCount(); ++row)
            for (uint column = 0; column < grid->getColumnCount(); ++column)
                changed =
                    RefreshListItemText(grid->getItemAtGridReference(MCLGridRef(row, column)), 0, force) || changed;
        ForgetItemsLeft(grid);
        if (changed)
            grid->handleUpdatedItemData();
    } else if (auto* list = dynamic_cast<Listbox*>(window)) {
        const uint32_t wrap = GetListboxItemWordWrap(list) && list->getWindowRenderer()
                                  ? WrapWidth(list->getListRenderArea().getWidth())
                                  : 0;
        const bool force = OwnerStateChanged(list, wrap, 0.0f);
        for (size_t i = 0; i < list->getItemCount(); ++i)
            changed = RefreshListItemText(list->getListboxItemFromIndex(i), wrap, force) || changed;
        ForgetItemsLeft(list);
        if (changed)
            list->handleUpdatedItemData();
    }
    return changed;
}

bool RefreshTreeItemAt(TreeItem* item, int depth, float areaWidth, float levelIndent, float buttonColumn, bool force) {
    const Image* icon = item->*TreeTextAccess::icon;
    const Font* font = item->getFont();
    const float iconWidth = icon && font ? GetFontLineHeight(*font) : 0.0f;
    const float width = areaWidth - static_cast<float>(depth) * levelIndent - buttonColumn - iconWidth;
    return RefreshTreeItemText(item, WrapWidth(width), force);
}

bool ItemParseSettingsChanged(const Window* owner, uint32_t wrap, float indent) {
    return ItemParser() && OwnerStateChanged(owner, wrap, indent);
}

void ForgetTickingItem(const Window* owner, const ListboxItem* item) {
    auto it = Ticking().find(owner);
    if (it != Ticking().end())
        it->second.list.erase(item);
}

void ForgetTickingTreeItems(const Window* owner, const std::function<bool(const TreeItem*)>& gone) {
    auto it = Ticking().find(owner);
    if (it == Ticking().end())
        return;
    std::unordered_set<TreeItem*>& items = it->second.tree;
    for (auto item = items.begin(); item != items.end();)
        item = gone(*item) ? items.erase(item) : std::next(item);
}

bool HasTickingTreeItems(const Window* owner) {
    auto it = Ticking().find(owner);
    return it != Ticking().end() && !it->second.tree.empty();
}

ItemParseStamp StampOf(const ListboxItem* item) {
    const auto* text = dynamic_cast<const ListboxTextItem*>(item);
    // An item of another class is measured once.
    return text ? StampOfParse(text->*ListTextAccess::string, text->*ListTextAccess::valid) : ItemParseStamp();
}

ItemParseStamp StampOf(const TreeItem* item) {
    return StampOfParse(item->*TreeTextAccess::string, item->*TreeTextAccess::valid);
}

ItemParseStamp TakeStamp(ListboxItem* item) {
    auto* text = dynamic_cast<ListboxTextItem*>(item);
    if (!text)
        return ItemParseStamp();
    if (!(text->*ListTextAccess::valid))
        (text->*ListTextAccess::parse)();
    MarkParse(text->*ListTextAccess::string);
    return StampOf(text);
}

ItemParseStamp TakeStamp(TreeItem* item) {
    if (!(item->*TreeTextAccess::valid))
        (item->*TreeTextAccess::parse)();
    MarkParse(item->*TreeTextAccess::string);
    return StampOf(item);
}

void WrapTooltipText(Window* tooltip) {
    if (!dynamic_cast<Tooltip*>(tooltip) || !IsRichTextParser(&tooltip->getRenderedStringParser()))
        return;
    tooltip->*WindowTextAccess::valid = false;
    tooltip->getRenderedString();
    RenderedString& text = tooltip->*WindowTextAccess::string;
    WrapRenderedStringLines(text, WrapWidth(GetTooltipMaxWidth(tooltip)), tooltip);
    MakeRoomForOutline(text);
}

bool TickWindowRichText(Window* window, float elapsed) {
    bool changed = false;
    if (window->*WindowTextAccess::valid)
        changed = TickParsedText(window->*WindowTextAccess::string, elapsed);
    auto it = Ticking().find(window);
    if (it == Ticking().end())
        return changed;
    for (const ListboxItem* noted : it->second.list) {
        auto* item = const_cast<ListboxTextItem*>(static_cast<const ListboxTextItem*>(noted));
        if (item->*ListTextAccess::valid)
            changed = TickParsedText(item->*ListTextAccess::string, elapsed) || changed;
    }
    for (TreeItem* item : it->second.tree)
        if (item->*TreeTextAccess::valid)
            changed = TickParsedText(item->*TreeTextAccess::string, elapsed) || changed;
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
    // The client's lists bring their items up to date themselves when they change.
    auto contents = [](const EventArgs& args) {
        Window* window = EventWindowOf(args);
        if (!dynamic_cast<ItemKeepingList*>(window))
            RefreshListItems(window);
        return false;
    };
    on(Listbox::EventNamespace + "/" + Listbox::EventListContentsChanged, +contents);
    on(MultiColumnList::EventNamespace + "/" + MultiColumnList::EventListContentsChanged, +contents);
    // A tooltip's text is parsed and wrapped again when it, its font or its parsing changes (CEGUI
    // sizes the tooltip after this, to the wrapped text).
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
    on("Window/" + Window::EventTextParsingChanged, +tooltipText);
    // Countdowns and blinking text of windows and items tick on the window's update; static texts
    // tick the text they lay out themselves.
    on("Window/" + Window::EventUpdated, [](const EventArgs& args) {
        const UpdateEventArgs* update = gui::HandedArgs<UpdateEventArgs>(args);
        Window* window = update ? update->window : nullptr;
        if (window && !dynamic_cast<RichStaticTextRenderer*>(window->getWindowRenderer()) &&
            TickWindowRichText(window, update->d_timeSinceLastFrame))
            InvalidateWindow(window, false);
        return false;
    });
    on("Window/" + Window::EventDestructionStarted, [](const EventArgs& args) {
        OwnerStates().erase(EventWindowOf(args));
        Ticking().erase(EventWindowOf(args));
        return false;
    });
}

void RichItemText::Remove() {
    for (Event::Connection& c : ItemConnections())
        c->disconnect();
    ItemConnections().clear();
    OwnerStates().clear();
    Ticking().clear();
}

}  // namespace CEGUI
