#include "gui/windows/WindowResourceIndex.h"

#include "gui/budget/GuiMemoryBudget.h"
#include "gui/text/GuiString.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/Image.h>
#include <CEGUI/Property.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TypedProperty.h>
#include <CEGUI/Window.h>
#include <CEGUI/falagard/PropertyDefinitionBase.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Listbox.h>
#include <CEGUI/widgets/MultiColumnList.h>
#include <CEGUI/widgets/Tree.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace gui {

namespace {

class WatchedBase;
void RereadWindowResource(CEGUI::Window* window, WatchedBase* watched);

const CEGUI::String kFontType("Font");
const CEGUI::String kImageType("Image");

// What every stand-in shares: the property it stands for, and how many windows hold it.
class WatchedBase {
public:
    explicit WatchedBase(CEGUI::Property& inner)
        : d_inner(&inner), d_definition(dynamic_cast<CEGUI::PropertyDefinitionBase*>(&inner) != nullptr) {}
    virtual ~WatchedBase() = default;
    virtual CEGUI::Property& Self() = 0;

    CEGUI::Property* d_inner;
    bool d_definition;  // a look's property, which keeps a name it cannot resolve yet as a user string
    int d_holders = 0;
};

// A window's font or image property, passed on to the property it stands for; a write is noted.
template <typename T>
class WatchedProperty final : public CEGUI::TypedProperty<T>, public WatchedBase {
    using Typed = CEGUI::TypedProperty<T>;
    using Helper = typename Typed::Helper;

public:
    explicit WatchedProperty(CEGUI::Property& inner)
        : Typed(inner.getName(), inner.getHelp(), inner.getOrigin()), WatchedBase(inner),
          d_typed(dynamic_cast<Typed*>(&inner)) {
        this->d_dataType = inner.getDataType();
    }

    CEGUI::Property& Self() override { return *this; }

    CEGUI::String get(const CEGUI::PropertyReceiver* receiver) const override { return d_inner->get(receiver); }
    void set(CEGUI::PropertyReceiver* receiver, const CEGUI::String& value) override {
        const ReadAgainOnExit readAgain(receiver, this);
        d_inner->set(receiver, value);
    }
    void setNative(CEGUI::PropertyReceiver* receiver, typename Helper::pass_type value) override {
        const ReadAgainOnExit readAgain(receiver, this);
        if (d_typed)
            d_typed->setNative(receiver, value);
        else
            d_inner->set(receiver, Helper::toString(value));
    }
    typename Helper::safe_method_return_type getNative(const CEGUI::PropertyReceiver* receiver) const override {
        return d_typed ? d_typed->getNative(receiver) : Helper::fromString(d_inner->get(receiver));
    }
    bool isDefault(const CEGUI::PropertyReceiver* receiver) const override { return d_inner->isDefault(receiver); }
    CEGUI::String getDefault(const CEGUI::PropertyReceiver* receiver) const override {
        return d_inner->getDefault(receiver);
    }
    void writeXMLToStream(const CEGUI::PropertyReceiver* receiver, CEGUI::XMLSerializer& xml) const override {
        d_inner->writeXMLToStream(receiver, xml);
    }
    bool isReadable() const override { return d_inner->isReadable(); }
    bool isWritable() const override { return d_inner->isWritable(); }
    bool doesWriteXML() const override { return d_inner->doesWriteXML(); }
    // The property it stands for gave the window its first value as it was added; adding the
    // stand-in in its place must not give it again.
    void initialisePropertyReceiver(CEGUI::PropertyReceiver*) const override {}
    CEGUI::Property* clone() const override { return d_inner->clone(); }

protected:
    void setNative_impl(CEGUI::PropertyReceiver* receiver, typename Helper::pass_type value) override {
        setNative(receiver, value);
    }
    typename Helper::safe_method_return_type getNative_impl(const CEGUI::PropertyReceiver* receiver) const override {
        return getNative(receiver);
    }

private:
    // Reads the written value again once the write is done, whether it threw or not: a write
    // changes this property's value alone (a look's properties are written one by one as a
    // window is made, and reading all of the window's values at each write cost its making more
    // than the rest of the index).
    struct ReadAgainOnExit {
        ReadAgainOnExit(CEGUI::PropertyReceiver* receiver, WatchedBase* watched)
            : d_receiver(receiver), d_watched(watched) {}
        // A destructor must not throw: what the reading makes is counted past the GUI's memory bound
        // rather than refused (a refusal here, in the time pulse's animation or as a look's window is
        // made, would end the client), and a failure of the heap itself leaves the value as last read.
        ~ReadAgainOnExit() {
            const gui::NeverRefusedGuiWork mustNotFail;
            try {
                if (auto* window = dynamic_cast<CEGUI::Window*>(d_receiver))
                    RereadWindowResource(window, d_watched);
            } catch (...) {
            }
        }
        CEGUI::PropertyReceiver* d_receiver;
        WatchedBase* d_watched;
    };

    Typed* d_typed;
};

struct Use {
    WatchedBase* property;
    CEGUI::String value;
    bool font;
};

struct WindowEntry {
    std::vector<WatchedBase*> inUse;  // the stand-ins the window holds
    std::vector<Use> uses;            // their values as last read
    bool live = true;                 // its destruction has not started
    bool list = false;
    // What its text's markup names, each name once, sorted.
    std::vector<CEGUI::String> markupFonts;
    std::vector<CEGUI::String> markupImages;
};

using Users = std::map<CEGUI::String, std::map<const CEGUI::Window*, int>>;

struct Index {
    std::unordered_map<const CEGUI::Window*, WindowEntry> windows;
    std::unordered_map<const CEGUI::Property*, WatchedBase*> watched;   // by the property stood for
    std::unordered_map<const CEGUI::Property*, WatchedBase*> standIns;  // by the stand-in itself
    std::unordered_map<std::type_index, bool> listTypes;                // whether a window class is a list
    Users fontUsers;
    Users imageUsers;
    Users markupFontUsers;
    Users markupImageUsers;
    std::unordered_set<const CEGUI::Window*> lists;
};

// Never destroyed: windows freed as the program ends still let go of their stand-ins here.
Index& TheIndex() {
    static Index* index = new Index();
    return *index;
}

WatchedBase& WatchedFor(CEGUI::Property& inner) {
    Index& index = TheIndex();
    WatchedBase*& watched = index.watched[&inner];
    // A stand-in left for a property at this address that has gone (a look erased while windows
    // used its definitions) is not this property's: it lives on only for the windows holding it.
    if (watched &&
        (watched->Self().getName() != inner.getName() || watched->Self().getDataType() != inner.getDataType()))
        watched = nullptr;
    if (!watched) {
        if (inner.getDataType() == kFontType)
            watched = new WatchedProperty<CEGUI::Font*>(inner);
        else
            watched = new WatchedProperty<CEGUI::Image*>(inner);
        index.standIns[&watched->Self()] = watched;
    }
    return *watched;
}

void ReleaseStandIn(WatchedBase* watched) {
    if (--watched->d_holders > 0)
        return;
    Index& index = TheIndex();
    auto at = index.watched.find(watched->d_inner);
    if (at != index.watched.end() && at->second == watched)
        index.watched.erase(at);
    index.standIns.erase(&watched->Self());
    delete watched;
}

void AddToUseCount(Users& users, const CEGUI::String& name, const CEGUI::Window* window, int step) {
    auto named = users.find(name);
    if (named == users.end()) {
        if (step > 0)
            users[name][window] = step;
        return;
    }
    int& count = named->second[window];
    count += step;
    if (count <= 0) {
        named->second.erase(window);
        if (named->second.empty())
            users.erase(named);
    }
}

void CountUses(const CEGUI::Window* window, const WindowEntry& entry, int step) {
    Index& index = TheIndex();
    for (const Use& use : entry.uses)
        AddToUseCount(use.font ? index.fontUsers : index.imageUsers, use.value, window, step);
}

// The value a font or image property holds, as its name. A look's property that names an image or
// font not defined yet gives none, but keeps the name: the window uses what it names once defined.
CEGUI::String ValueOf(const CEGUI::Window& window, const WatchedBase& watched) {
    const CEGUI::Property& property = *watched.d_inner;
    CEGUI::String value;
    try {
        value = property.get(&window);
    } catch (const CEGUI::Exception&) {
    }
    if (value.empty() && watched.d_definition) {
        const CEGUI::String stored = property.getName() + CEGUI::PropertyDefinitionBase::UserStringNameSuffix;
        if (window.isUserStringDefined(stored))
            value = window.getUserString(stored);
    }
    return value;
}

// The value the window's stand-in `watched` leaves, or none when the window no longer holds it: a look
// taken off the window took its definitions with it (freed, should the look be defined anew) before
// the window is indexed again.
// `inUse` tells that the window's properties were just read and hold the stand-in.
CEGUI::String ValueInUse(const CEGUI::Window* window, WatchedBase* watched, bool inUse = false) {
    const CEGUI::String& name = watched->Self().getName();
    if (!inUse && (!window->isPropertyPresent(name) || window->getPropertyInstance(name) != &watched->Self()))
        return CEGUI::String();
    return ValueOf(*window, *watched);
}

void ReadUsesAgain(const CEGUI::Window* window, WindowEntry& entry, bool inUse = false) {
    CountUses(window, entry, -1);
    entry.uses.clear();
    if (!entry.live)
        return;
    for (WatchedBase* watched : entry.inUse) {
        CEGUI::String value = ValueInUse(window, watched, inUse);
        if (!value.empty())
            entry.uses.push_back({watched, std::move(value), watched->Self().getDataType() == kFontType});
    }
    CountUses(window, entry, +1);
}

void RereadWindowResource(CEGUI::Window* window, WatchedBase* watched) {
    Index& index = TheIndex();
    auto at = index.windows.find(window);
    if (at == index.windows.end() || !at->second.live)
        return;
    WindowEntry& entry = at->second;
    if (std::find(entry.inUse.begin(), entry.inUse.end(), watched) == entry.inUse.end())
        return;
    CEGUI::String value = ValueInUse(window, watched);
    auto use =
        std::find_if(entry.uses.begin(), entry.uses.end(), [watched](const Use& u) { return u.property == watched; });
    if (use != entry.uses.end() && use->value == value)
        return;
    const bool font = watched->Self().getDataType() == kFontType;
    Users& users = font ? index.fontUsers : index.imageUsers;
    if (use != entry.uses.end()) {
        AddToUseCount(users, use->value, window, -1);
        entry.uses.erase(use);
    }
    if (value.empty())
        return;
    AddToUseCount(users, value, window, +1);
    entry.uses.push_back({watched, std::move(value), font});
}

// Asked once per window class: four failed casts cost a window's entry more than the rest of it.
bool IsList(const CEGUI::Window* window) {
    auto known = TheIndex().listTypes.try_emplace(std::type_index(typeid(*window)), false);
    if (known.second)
        known.first->second =
            dynamic_cast<const CEGUI::Listbox*>(window) || dynamic_cast<const CEGUI::Combobox*>(window) ||
            dynamic_cast<const CEGUI::MultiColumnList*>(window) || dynamic_cast<const CEGUI::Tree*>(window);
    return known.first->second;
}

// Whether a property is of a font or an image; most are of neither, and their types' names rarely
// have the length of these.
bool IsFontOrImage(const CEGUI::String& type) {
    const size_t length = type.length();
    return (length == kFontType.length() && type == kFontType) || (length == kImageType.length() && type == kImageType);
}

void CountNames(Users& users, const std::vector<CEGUI::String>& names, const CEGUI::Window* window, int step) {
    for (const CEGUI::String& name : names)
        AddToUseCount(users, name, window, step);
}

// The fonts and images the window's text names, read again as its text, or whether it is parsed,
// changes. Most texts carry no markup; one that does is read once here, not at every question.
void NoteText(const CEGUI::Window* window, WindowEntry& entry) {
    std::vector<CEGUI::String> fonts, images;
    if (entry.live && window->isTextParsingEnabled()) {
        const CEGUI::String& text = window->getText();
        if (text.find('[') != CEGUI::String::npos)
            ReadMarkupNames(text, fonts, images);
    }
    CEGUI::SortUniqueStrings(fonts);
    CEGUI::SortUniqueStrings(images);
    if (fonts == entry.markupFonts && images == entry.markupImages)
        return;
    Index& index = TheIndex();
    CountNames(index.markupFontUsers, entry.markupFonts, window, -1);
    CountNames(index.markupImageUsers, entry.markupImages, window, -1);
    entry.markupFonts = std::move(fonts);
    entry.markupImages = std::move(images);
    CountNames(index.markupFontUsers, entry.markupFonts, window, +1);
    CountNames(index.markupImageUsers, entry.markupImages, window, +1);
}

// The name and the quoted value of a tag, scanned as the library's parser scans them with
// sscanf(" %127[^ =] = '%127[^']"): false when no name is scanned; `value` is left empty when
// only the name is.
bool ScanTag(const std::string& tag, std::string& name, std::string& value) {
    constexpr size_t kLongest = 127;
    auto space = [&tag](size_t at) { return at < tag.size() && std::isspace(static_cast<unsigned char>(tag[at])); };
    size_t at = 0;
    while (space(at))
        ++at;
    const size_t nameStart = at;
    while (at < tag.size() && tag[at] != ' ' && tag[at] != '=' && at - nameStart < kLongest)
        ++at;
    if (at == nameStart)
        return false;
    name = tag.substr(nameStart, at - nameStart);
    value.clear();
    while (space(at))
        ++at;
    if (at >= tag.size() || tag[at] != '=')
        return true;
    ++at;
    while (space(at))
        ++at;
    if (at >= tag.size() || tag[at] != '\'')
        return true;
    const size_t valueStart = ++at;
    while (at < tag.size() && tag[at] != '\'' && at - valueStart < kLongest)
        ++at;
    value = tag.substr(valueStart, at - valueStart);
    return true;
}

const CEGUI::Window* FirstUser(const Users& users, const CEGUI::String& name) {
    auto named = users.find(name);
    return named == users.end() || named->second.empty() ? nullptr : named->second.begin()->first;
}

}  // namespace

void IndexWindowResources(CEGUI::Window* window, bool onlyKnown) {
    Index& index = TheIndex();
    auto at = index.windows.find(window);
    if (at == index.windows.end()) {
        if (onlyKnown)
            return;
        at = index.windows.emplace(window, WindowEntry()).first;
        if (IsList(window)) {
            at->second.list = true;
            index.lists.insert(window);
        }
    }
    WindowEntry& entry = at->second;
    if (!entry.live)
        return;
    std::vector<WatchedBase*> inUse;
    std::vector<CEGUI::Property*> unwatched;
    for (CEGUI::PropertySet::PropertyIterator p = window->getPropertyIterator(); !p.isAtEnd(); ++p) {
        CEGUI::Property* property = p.getCurrentValue();
        if (!IsFontOrImage(property->getDataType()))
            continue;
        auto standIn = index.standIns.find(property);
        if (standIn != index.standIns.end())
            inUse.push_back(standIn->second);
        else
            unwatched.push_back(property);
    }
    for (CEGUI::Property* property : unwatched) {
        WatchedBase& watched = WatchedFor(*property);
        window->removeProperty(property->getName());
        window->addProperty(&watched.Self());
        inUse.push_back(&watched);
    }
    for (WatchedBase* watched : inUse)
        ++watched->d_holders;
    for (WatchedBase* watched : entry.inUse)
        ReleaseStandIn(watched);
    entry.inUse = std::move(inUse);
    ReadUsesAgain(window, entry, true);
    NoteText(window, entry);
}

void RereadWindowResources(CEGUI::Window* window) {
    auto at = TheIndex().windows.find(window);
    if (at != TheIndex().windows.end())
        ReadUsesAgain(window, at->second);
}

void NoteWindowText(CEGUI::Window* window) {
    auto at = TheIndex().windows.find(window);
    if (at != TheIndex().windows.end())
        NoteText(window, at->second);
}

void ForgetWindowResources(CEGUI::Window* window, bool freed) {
    Index& index = TheIndex();
    auto at = index.windows.find(window);
    if (at == index.windows.end())
        return;
    WindowEntry& entry = at->second;
    entry.live = false;
    ReadUsesAgain(window, entry);
    NoteText(window, entry);
    if (entry.list)
        index.lists.erase(window);
    entry.list = false;
    if (!freed)
        return;
    const std::vector<WatchedBase*> inUse = std::move(entry.inUse);
    index.windows.erase(at);
    for (WatchedBase* watched : inUse)
        ReleaseStandIn(watched);
}

std::vector<const CEGUI::Window*> WindowsUsingFont(const CEGUI::String& name) {
    std::vector<const CEGUI::Window*> windows;
    auto named = TheIndex().fontUsers.find(name);
    if (named != TheIndex().fontUsers.end())
        for (const auto& user : named->second)
            windows.push_back(user.first);
    return windows;
}

const CEGUI::Window* WindowUsingFont(const CEGUI::String& name) {
    return FirstUser(TheIndex().fontUsers, name);
}

const CEGUI::Window* WindowUsingImage(const CEGUI::String& name) {
    return FirstUser(TheIndex().imageUsers, name);
}

const CEGUI::Window* WindowNamingFontInText(const CEGUI::String& name) {
    return FirstUser(TheIndex().markupFontUsers, name);
}

const CEGUI::Window* WindowNamingImageInText(const CEGUI::String& name) {
    return FirstUser(TheIndex().markupImageUsers, name);
}

std::vector<const CEGUI::Window*> WindowsNamingFontInText(const CEGUI::String& name) {
    std::vector<const CEGUI::Window*> windows;
    auto named = TheIndex().markupFontUsers.find(name);
    if (named != TheIndex().markupFontUsers.end())
        for (const auto& user : named->second)
            windows.push_back(user.first);
    return windows;
}

std::vector<const CEGUI::Window*> ListWindows() {
    return {TheIndex().lists.begin(), TheIndex().lists.end()};
}

void ReadMarkupNames(const CEGUI::String& text, std::vector<CEGUI::String>& fonts, std::vector<CEGUI::String>& images) {
    size_t at = 0;
    while (at < text.length()) {
        const size_t open = text.find('[', at);
        if (open == CEGUI::String::npos)
            return;
        if (open != at && text[open - 1] == '\\') {  // an escaped '[' is text
            at = open + 1;
            continue;
        }
        const size_t close = text.find(']', open);
        if (close == CEGUI::String::npos)
            return;
        at = close + 1;
        const CEGUI::String tag = text.substr(open + 1, close - open - 1);
        if (tag.find('=') == CEGUI::String::npos)
            continue;
        std::string name, value;
        if (!ScanTag(tag.c_str(), name, value) || value.empty() || (name != "font" && name != "image"))
            continue;
        // The parser makes its strings of the scanned bytes, each byte a character.
        CEGUI::String named;
        for (const char byte : value)
            named += static_cast<CEGUI::utf32>(static_cast<unsigned char>(byte));
        (name == "font" ? fonts : images).push_back(std::move(named));
    }
}

// How many stand-ins exist (one per distinct property a window holds). Only the tests that count them
// declare it: no part of the client asks.
size_t WatchedPropertyCount();
size_t WatchedPropertyCount() {
    return TheIndex().watched.size();
}

}  // namespace gui
