#include "gui/scripting/GuiResourceUse.h"

#include "foundation/ScriptValues.h"
#include "gui/animation/AnimateManager.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/renderer/ImageDrawBound.h"
#include "gui/richtext/IconImageManager.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/scripting/GuiListItems.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/windows/HandedEventArgs.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GUIContext.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/MouseCursor.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/ScriptModules/Lua/ScriptModule.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>

#include <atomic>
#include <cstring>
#include <map>
#include <memory>

namespace gui {

namespace {

// The maps of the font, image, scheme, window factory and window managers, by the address the
// script values of iterators over them are noted as parts of: an iterator stands on a map entry,
// freed with the font, image, scheme, factory or mapping it holds (or, in the window manager's list,
// moved when a window is made or destroyed). So every iterator over a map goes dead when the map
// lets go of an entry; the map's `walked` flag says whether one was handed out since the last time.
struct ResourceMap {
    const char* manager;
    std::atomic<bool> walked{false};
};
ResourceMap g_resourceMaps[] = {{"CEGUI::FontManager"},   {"CEGUI::ImageManager"},
                                {"CEGUI::SchemeManager"}, {"CEGUI::WindowFactoryManager"},
                                {"CEGUI::WindowManager"}, {"CEGUI::WidgetLookManager"}};
enum { kFontMap, kImageMap, kSchemeMap, kFactoryMap, kWindowMap, kLookMap };

void MapLostAnEntry(ResourceMap& map) {
    if (map.walked.exchange(false))
        ScriptValues::Gone(&map);
}

// The library's basic image, reporting its end to the scripts' values, and its making and end to the
// looks' index, which reads only images that are there.
class WatchedBasicImage : public CEGUI::BasicImage {
public:
    explicit WatchedBasicImage(const CEGUI::String& name) : BasicImage(name) { NoteImageMade(this); }
    explicit WatchedBasicImage(const CEGUI::XMLAttributes& attributes) : BasicImage(attributes) { NoteImageMade(this); }
    ~WatchedBasicImage() override {
        NoteImageGone(this);
        ScriptValues::Gone(static_cast<CEGUI::Image*>(this));
        MapLostAnEntry(g_resourceMaps[kImageMap]);
    }
    // An image made by name alone (ImageManager:create) has no texture until one is set: the
    // library would draw it through a null texture. Each draw is counted against the bound of a
    // window's drawing, where a look tiling an image of no size would draw it for ever.
    void render(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& area, const CEGUI::Rectf* clip,
                const CEGUI::ColourRect& colours) const override {
        gui::CountImageDraw();
        if (d_texture)
            BasicImage::render(buffer, area, clip, colours);
    }
};

// The fonts the font manager holds, by name: its events name a font only once it is freed.
struct FontWatch {
    std::map<CEGUI::String, const CEGUI::Font*> fonts;
    std::vector<CEGUI::Event::Connection> connections;
};

std::unique_ptr<FontWatch>& TheFontWatch() {
    static std::unique_ptr<FontWatch> watch;
    return watch;
}

// A script may fire these events on the font manager with arguments of another class: nothing to do then.
bool FontMade(const CEGUI::EventArgs& args) {
    const auto* made = HandedArgs<CEGUI::ResourceEventArgs>(args);
    CEGUI::FontManager& fonts = CEGUI::FontManager::getSingleton();
    if (made && TheFontWatch() && fonts.isDefined(made->resourceName))
        TheFontWatch()->fonts[made->resourceName] = &fonts.get(made->resourceName);
    return false;
}

bool FontFreed(const CEGUI::EventArgs& args) {
    const auto* freed = HandedArgs<CEGUI::ResourceEventArgs>(args);
    if (!freed || !TheFontWatch())
        return false;
    auto font = TheFontWatch()->fonts.find(freed->resourceName);
    if (font != TheFontWatch()->fonts.end()) {
        ScriptValues::Gone(font->second);
        TheFontWatch()->fonts.erase(font);
    }
    MapLostAnEntry(g_resourceMaps[kFontMap]);
    return false;
}

bool SchemeFreed(const CEGUI::EventArgs&) {
    NoteLooksChanged();
    MapLostAnEntry(g_resourceMaps[kSchemeMap]);
    // Its unloading removed the factories, aliases, mappings and looks it made.
    MapLostAnEntry(g_resourceMaps[kFactoryMap]);
    MapLostAnEntry(g_resourceMaps[kLookMap]);
    return false;
}

template <typename Key>
void Note(std::map<Key, std::string>& uses, const Key& key, const std::string& user) {
    uses.try_emplace(key, user);
}

// The GUI's contexts: the default one and those scripts made.
struct ContextsAccess : CEGUI::System {
    using CEGUI::System::d_guiContexts;
};

std::vector<CEGUI::GUIContext*> Contexts() {
    std::vector<CEGUI::GUIContext*> contexts;
    if (CEGUI::System* system = CEGUI::System::getSingletonPtr())
        for (CEGUI::GUIContext* context : system->*(&ContextsAccess::d_guiContexts))
            if (context)
                contexts.push_back(context);
    return contexts;
}

std::string WindowUser(const CEGUI::Window& window) {
    return "window '" + std::string(window.getNamePath().c_str()) + "'";
}

std::string ItemUser(const OwnedListItem& item) {
    return item.owner ? "an item of " + WindowUser(*item.owner) : std::string("a list item in no list");
}

}  // namespace

void InstallResourceWatch() {
    // The icons' pictures and atlas slots are freed and reused only when nothing here holds them.
    SetImageHolderCheck([]() -> ImageHolderCheck {
        auto use = std::make_shared<const GuiResourceUse>();
        return [use](const CEGUI::Image& image) { return !use->ImageUser(image).empty(); };
    });
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    if (images.isImageTypeAvailable("BasicImage"))
        images.removeImageType("BasicImage");
    images.addImageType<WatchedBasicImage>("BasicImage");

    TheFontWatch().reset(new FontWatch());
    CEGUI::FontManager& fonts = CEGUI::FontManager::getSingleton();
    for (const auto& font : CurrentFonts())
        TheFontWatch()->fonts[font.second] = font.first;
    for (const CEGUI::String* event :
         {&CEGUI::ResourceEventSet::EventResourceCreated, &CEGUI::ResourceEventSet::EventResourceReplaced})
        TheFontWatch()->connections.push_back(fonts.subscribeEvent(*event, CEGUI::Event::Subscriber(&FontMade)));
    TheFontWatch()->connections.push_back(
        fonts.subscribeEvent(CEGUI::ResourceEventSet::EventResourceDestroyed, CEGUI::Event::Subscriber(&FontFreed)));
    TheFontWatch()->connections.push_back(CEGUI::SchemeManager::getSingleton().subscribeEvent(
        CEGUI::ResourceEventSet::EventResourceDestroyed, CEGUI::Event::Subscriber(&SchemeFreed)));
}

void RemoveResourceWatch() {
    SetImageHolderCheck(nullptr);
    std::unique_ptr<FontWatch> watch = std::move(TheFontWatch());
    if (!watch)
        return;
    for (CEGUI::Event::Connection& connection : watch->connections)
        connection->disconnect();
    for (const auto& font : watch->fonts)
        ScriptValues::Gone(font.second);
    for (ResourceMap& map : g_resourceMaps)
        MapLostAnEntry(map);
    ForgetAllItemNames();
    NoteLooksChanged();
}

const void* ResourceMapWalkedBy(const char* manager) {
    if (std::strncmp(manager, "const ", 6) == 0)
        manager += 6;
    for (ResourceMap& map : g_resourceMaps) {
        if (std::strcmp(manager, map.manager) == 0) {
            map.walked = true;
            return &map;
        }
    }
    return nullptr;
}

void NoteWindowListChanged() {
    MapLostAnEntry(g_resourceMaps[kWindowMap]);
}

void NoteLibraryEntryRan(const char* entry) {
    static const char* const kFactoryRemovals[] = {"removeFactory",
                                                   "removeAllFactories",
                                                   "removeWindowTypeAlias",
                                                   "removeAllWindowTypeAliases",
                                                   "removeFalagardWindowMapping",
                                                   "removeAllFalagardWindowMappings"};
    if (g_resourceMaps[kFactoryMap].walked)
        for (const char* removal : kFactoryRemovals)
            if (std::strcmp(entry, removal) == 0)
                MapLostAnEntry(g_resourceMaps[kFactoryMap]);
    if (g_resourceMaps[kLookMap].walked &&
        (std::strcmp(entry, "eraseWidgetLook") == 0 || std::strcmp(entry, "eraseAllWidgetLooks") == 0))
        MapLostAnEntry(g_resourceMaps[kLookMap]);
}

const void* LooksHandedOut() {
    return &g_resourceMaps[kLookMap];
}

std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> CurrentFonts() {
    std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> fonts;
    if (CEGUI::FontManager* manager = CEGUI::FontManager::getSingletonPtr())
        for (CEGUI::FontManager::FontIterator i = manager->getIterator(); !i.isAtEnd(); ++i)
            fonts.emplace_back(i.getCurrentValue(), i.getCurrentKey());
    return fonts;
}

GuiResourceUse::GuiResourceUse(lua_State* scripts) : d_scripts(scripts) {
    const CEGUI::System* system = CEGUI::System::getSingletonPtr();
    if (!d_scripts && system)
        if (auto* module = dynamic_cast<CEGUI::LuaScriptModule*>(system->getScriptingModule()))
            d_scripts = module->getLuaState();
    // Every context draws with its default font and its mouse cursor's images.
    for (const CEGUI::GUIContext* context : Contexts()) {
        const bool own = context == &system->getDefaultGUIContext();
        Note(d_fonts, static_cast<const CEGUI::Font*>(context->getDefaultFont()),
             std::string(own ? "the GUI's default font" : "the default font of a GUI context a script made"));
        const CEGUI::MouseCursor& cursor = context->getMouseCursor();
        const std::string cursorUser = own ? "the mouse cursor" : "the mouse cursor of a GUI context a script made";
        Note(d_images, cursor.getImage(), cursorUser);
        Note(d_images, cursor.getDefaultImage(), cursorUser);
    }
    d_fonts.erase(nullptr);
    d_images.erase(nullptr);
    // The windows' own font and image properties, the list items and the looks are looked up in their
    // indexes as asked; the rest is read at the first question the indexes do not answer.
}

void GuiResourceUse::ReadTheRest() const {
    if (d_restRead)
        return;
    d_restRead = true;
    for (const auto& font : CurrentFonts())
        if (font.first->isPropertyPresent("ImageNamePrefix"))
            d_imagePrefixes.emplace_back(font.first->getProperty("ImageNamePrefix") + "/",
                                         "the font '" + std::string(font.second.c_str()) + "'");
    if (const AnimateManager* animations = AnimateManager::getSingletonPtr()) {
        std::set<CEGUI::String> names;
        animations->collectFrameImageNames(names);
        for (const CEGUI::String& name : names)
            Note(d_imageNames, name, std::string("an image animation"));
    }
}

std::string GuiResourceUse::FontUser(const CEGUI::Font& font) const {
    if (auto use = d_fonts.find(&font); use != d_fonts.end())
        return use->second;
    if (const CEGUI::Window* window = WindowUsingFont(font.getName()))
        return WindowUser(*window);
    if (const std::vector<OwnedListItem> items = ItemsNamingFont(font.getName()); !items.empty())
        return ItemUser(items.front());
    if (const CEGUI::Window* window = WindowNamingFontInText(font.getName()))
        return "the text of " + WindowUser(*window);
    return std::string();
}

std::string GuiResourceUse::ImageUser(const CEGUI::Image& image) const {
    if (auto use = d_images.find(&image); use != d_images.end())
        return use->second;
    const CEGUI::String& name = image.getName();
    if (const CEGUI::String look = LookDrawingImage(name); !look.empty())
        return "the look '" + std::string(look.c_str()) + "'";
    if (const CEGUI::Window* window = WindowUsingImage(name))
        return WindowUser(*window);
    if (const std::vector<OwnedListItem> items = ItemsNamingImage(name); !items.empty())
        return ItemUser(items.front());
    ReadTheRest();
    if (auto use = d_imageNames.find(name); use != d_imageNames.end())
        return use->second;
    for (const auto& prefix : d_imagePrefixes)
        if (name.compare(0, prefix.first.size(), prefix.first) == 0)
            return prefix.second;
    if (CEGUI::GetImageRefCount(&image) > 0)
        return "a reference the rich text or a script holds (addRef)";
    if (const CEGUI::Window* window = WindowNamingImageInText(name))
        return "the text of " + WindowUser(*window);
    return d_scripts ? MadeImageryNaming(d_scripts, name) : std::string();
}

void ReplaceFreedFonts(const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>>& freed) {
    if (freed.empty())
        return;
    CEGUI::FontManager& manager = CEGUI::FontManager::getSingleton();
    auto replacement = [&](const CEGUI::Font* font, bool* found) -> const CEGUI::Font* {
        *found = false;
        for (const auto& f : freed) {
            if (f.first == font) {
                *found = true;
                return manager.isDefined(f.second) ? &manager.get(f.second) : nullptr;
            }
        }
        return nullptr;
    };
    bool found = false;
    bool defaultFreed = false;
    for (CEGUI::GUIContext* context : Contexts()) {
        const CEGUI::Font* font = replacement(context->getDefaultFont(), &found);
        if (found)
            context->setDefaultFont(const_cast<CEGUI::Font*>(font));
        defaultFreed = defaultFreed || found;
    }
    // The windows whose own font was freed, or whose markup names it; every window when a default
    // font was (a window without a font of its own drew with it). The index holds windows it does not
    // own: they are the GUI's to change.
    std::set<CEGUI::Window*> windows;
    if (defaultFreed) {
        CEGUI::WindowManager& all = CEGUI::WindowManager::getSingleton();
        for (CEGUI::WindowManager::WindowIterator w = all.getIterator(); !w.isAtEnd(); ++w)
            windows.insert(w.getCurrentValue());
    } else {
        for (const auto& font : freed) {
            for (const CEGUI::Window* window : WindowsUsingFont(font.second))
                windows.insert(const_cast<CEGUI::Window*>(window));
            for (const CEGUI::Window* window : WindowsNamingFontInText(font.second))
                windows.insert(const_cast<CEGUI::Window*>(window));
        }
    }
    for (CEGUI::Window* window : windows) {
        const CEGUI::Font* font = replacement(window->getFont(false), &found);
        // Set again in any case: the text is parsed anew, and its markup's fonts looked up again.
        window->setFont(found ? font : window->getFont(false));
    }
    // The items parsed with a freed font: their own, their list's, or the default one.
    std::vector<OwnedListItem> items;
    if (defaultFreed) {
        items = AllItems();
    } else {
        for (const auto& font : freed) {
            const std::vector<OwnedListItem> naming = ItemsNamingFont(font.second);
            items.insert(items.end(), naming.begin(), naming.end());
        }
        for (const CEGUI::Window* window : windows) {
            const std::vector<OwnedListItem> owned = ItemsOwnedBy(window);
            items.insert(items.end(), owned.begin(), owned.end());
        }
    }
    std::set<const void*> done;
    for (const OwnedListItem& item : items)
        if (done.insert(item.Address()).second)
            SetItemFontAgain(item, freed);
}

}  // namespace gui
