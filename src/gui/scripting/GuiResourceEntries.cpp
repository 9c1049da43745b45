// Fonts, images and schemes: the managers' entries that free them are refused for what the GUI uses
// (GuiResourceUse.h), and a font replaced by a create entry is replaced in what held it.
//
// FontManager:createFreeTypeFont makes the client's FreeType font (text/GlyphPageFont.h), as font
// files do, with the same bound on its size (text/FontSizeBound.h).
#include "game/script/ScriptErrors.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/scripting/GuiResourceUse.h"
#include "gui/scripting/GuiScriptGuardInternal.h"
#include "gui/text/GlyphPageFont.h"
#include "gui/text/GuiString.h"
#include "gui/windows/WindowResourceIndex.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Font.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/falagard/FrameComponent.h>
#include <CEGUI/falagard/ImageryComponent.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/WidgetLookFeel.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace gui {

namespace {

// Windows, looks and list items hold plain pointers to fonts and images (GuiResourceUse.h): the
// managers' destroy entries are refused for a font or image in use, and a font replaced by a create
// entry (XREA_REPLACE) is replaced in what held it. A scheme's unloading takes its window types,
// window renderers, looks, fonts and images away at once: refused while windows exist. The values of
// what goes go dead as it is freed (InstallResourceWatch).
enum ResourceClass { kNoResources, kFonts, kImages, kSchemes };

ResourceClass ResourceClassOf(const std::string& className) {
    if (className == "CEGUI::FontManager")
        return kFonts;
    if (className == "CEGUI::ImageManager")
        return kImages;
    return className == "CEGUI::SchemeManager" || className == "CEGUI::Scheme" ? kSchemes : kNoResources;
}

bool FreesResources(ResourceClass kind, const char* name) {
    if (kind == kNoResources)
        return false;
    return std::strncmp(name, "destroy", 7) == 0 || std::strcmp(name, "unloadResources") == 0 ||
           (kind != kImages && std::strncmp(name, "create", 6) == 0);
}

// The fonts a destroy entry of the font manager would destroy: destroy(name), destroy(font),
// destroyAll().
std::vector<const CEGUI::Font*> FontsToDestroy(lua_State* L) {
    std::vector<const CEGUI::Font*> fonts;
    CEGUI::FontManager& manager = CEGUI::FontManager::getSingleton();
    if (lua_type(L, 2) == LUA_TSTRING) {
        if (manager.isDefined(LuaGuiString(L, 2)))
            fonts.push_back(&manager.get(LuaGuiString(L, 2)));
    } else if (const auto* font = LibraryObjectAt<const CEGUI::Font>(L, 2, "const CEGUI::Font")) {
        fonts.push_back(font);
    } else if (lua_gettop(L) < 2) {
        for (const auto& named : CurrentFonts())
            fonts.push_back(named.first);
    }
    return fonts;
}

// The images of destroy(name), destroy(image), destroyAll() and destroyImageCollection(prefix, ...).
std::vector<const CEGUI::Image*> ImagesToDestroy(lua_State* L, const char* entry) {
    std::vector<const CEGUI::Image*> images;
    CEGUI::ImageManager& manager = CEGUI::ImageManager::getSingleton();
    const bool collection = std::strcmp(entry, "destroyImageCollection") == 0;
    if (lua_type(L, 2) == LUA_TSTRING && !collection) {
        if (manager.isDefined(LuaGuiString(L, 2)))
            images.push_back(&manager.get(LuaGuiString(L, 2)));
        return images;
    }
    if (const auto* image = LibraryObjectAt<const CEGUI::Image>(L, 2, "const CEGUI::Image")) {
        images.push_back(image);
        return images;
    }
    if (collection && lua_type(L, 2) != LUA_TSTRING)
        return images;
    const CEGUI::String prefix = collection ? LuaGuiString(L, 2) + "/" : CEGUI::String();
    for (CEGUI::ImageManager::ImageIterator i = manager.getIterator(); !i.isAtEnd(); ++i)
        if (i.getCurrentKey().compare(0, prefix.size(), prefix) == 0)
            images.push_back(i.getCurrentValue().first);
    return images;
}

bool AnyWindow() {
    CEGUI::WindowManager* windows = CEGUI::WindowManager::getSingletonPtr();
    return windows && !windows->getIterator().isAtEnd();
}

// Whether a number argument asks for XREA_REPLACE (the create entries' last argument).
bool ReplacesExisting(lua_State* L) {
    for (int i = 2, top = lua_gettop(L); i <= top; ++i)
        if (lua_type(L, i) == LUA_TNUMBER && lua_tointeger(L, i) == CEGUI::XREA_REPLACE)
            return true;
    return false;
}

// ---- Imagery a script made ----------------------------------------------------------------------------------
// An imagery or frame component, an imagery section or a look a script makes (new, new_local) holds
// pointers to the images it is given, and a section or a look holds copies of the components added
// to it: destroyed under them, the next read or drawing (getImage, render, the look added to the
// manager) uses freed memory. Only the script reaches them, through the value it was given, so they
// are kept by that value in a table with weak keys: the entry goes with the value, and an emptied
// value (collected, deleted) is passed over. What they name is read as an image is to be destroyed.
constexpr char kMadeImageryKey[] = "client_gui_made_imagery";

enum MadeImagery { kNoImagery, kImageryComponent, kFrameComponent, kImagerySection, kLook };

// Counts the makings and changes of imagery (MadeImageryNames below).
uint64_t g_imageryChanges = 1;

void ImageryChanged() {
    ++g_imageryChanges;
}

MadeImagery MadeImageryOf(const std::string& className) {
    if (className == "CEGUI::ImageryComponent")
        return kImageryComponent;
    if (className == "CEGUI::FrameComponent")
        return kFrameComponent;
    if (className == "CEGUI::ImagerySection")
        return kImagerySection;
    return className == "CEGUI::WidgetLookFeel" ? kLook : kNoImagery;
}

int ImageryMakingKind(const GuardedEntryPlace& entry) {
    if (!entry.library || (std::strcmp(entry.name, "new") != 0 && std::strcmp(entry.name, "new_local") != 0 &&
                           std::strcmp(entry.name, ".call") != 0))
        return 0;
    return MadeImageryOf(entry.className);
}

// Upvalues: 1 the entry, 2 its name, 3 its kind (MadeImagery). The value made is noted.
int ImageryMakingEntry(lua_State* L) {
    const int results = CallWrappedEntry(L);
    if (results < 1 || lua_type(L, -1) != LUA_TUSERDATA)
        return results;
    lua_getfield(L, LUA_REGISTRYINDEX, kMadeImageryKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_newtable(L);
        lua_pushliteral(L, "k");
        lua_setfield(L, -2, "__mode");
        lua_setmetatable(L, -2);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kMadeImageryKey);
    }
    lua_pushvalue(L, -2);
    lua_pushvalue(L, lua_upvalueindex(3));
    lua_rawset(L, -3);
    lua_pop(L, 1);
    ImageryChanged();
    return results;
}

// The images an imagery value names, each given to `named` until it returns true; true then. An image
// no longer there (LookImageIndex.h) is not read.
template <typename Named>
bool AnyImage(const CEGUI::Image* image, Named& named) {
    return image && IsImageThere(image) && named(image->getName());
}

template <typename Named>
bool AnyFrameImage(const CEGUI::FrameComponent& frame, Named& named) {
    for (int part = 0; part < CEGUI::FIC_FRAME_IMAGE_COUNT; ++part)
        if (AnyImage(frame.getImage(static_cast<CEGUI::FrameImageComponent>(part)), named))
            return true;
    return false;
}

template <typename Named>
bool AnySectionImage(CEGUI::ImagerySection& section, Named& named) {
    for (const CEGUI::ImageryComponent* imagery : section.getImageryComponentPointers())
        if (AnyImage(imagery->getImage(), named))
            return true;
    for (const CEGUI::FrameComponent* frame : section.getFrameComponentPointers())
        if (AnyFrameImage(*frame, named))
            return true;
    return false;
}

template <typename Named>
bool AnyMadeImage(MadeImagery kind, void* object, Named& named) {
    switch (kind) {
    case kImageryComponent:
        return AnyImage(static_cast<CEGUI::ImageryComponent*>(object)->getImage(), named);
    case kFrameComponent:
        return AnyFrameImage(*static_cast<CEGUI::FrameComponent*>(object), named);
    case kImagerySection:
        return AnySectionImage(*static_cast<CEGUI::ImagerySection*>(object), named);
    case kLook:
        for (const auto& section : static_cast<CEGUI::WidgetLookFeel*>(object)->getImagerySectionMap())
            if (AnySectionImage(*section.second, named))
                return true;
        return false;
    default:
        return false;
    }
}

const char* MadeImageryUser(MadeImagery kind) {
    switch (kind) {
    case kImageryComponent:
        return "an imagery component a script made";
    case kFrameComponent:
        return "a frame component a script made";
    case kImagerySection:
        return "an imagery section a script made";
    default:
        return "a look a script made";
    }
}

// Each live value in the table of imagery made (at the top of the stack) given to `visit` with its
// object and kind, until it returns true: true then, with the key and table left on the stack.
template <typename Visit>
bool VisitMadeImagery(lua_State* L, Visit visit) {
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        void* object = lua_type(L, -2) == LUA_TUSERDATA ? *static_cast<void**>(lua_touserdata(L, -2)) : nullptr;
        const auto kind = static_cast<MadeImagery>(lua_tointeger(L, -1));
        lua_pop(L, 1);
        if (object && visit(object, kind))
            return true;
    }
    return false;
}

// The names the imagery values scripts made held when last read, so that asking about an image none
// of them names reads none of them. They hold while no imagery is made or changed (ImageryChanged):
// a value collected or deleted since only names less. A name found is looked up in the values
// themselves, which tell who holds it now. Kept by the table's address (the coroutines of a state
// share it); a table is only made as imagery is, which counts as a change.
struct MadeImageryNames {
    const void* table = nullptr;
    uint64_t change = 0;
    std::set<CEGUI::String> names;
};

MadeImageryNames& TheMadeImageryNames() {
    static MadeImageryNames names;
    return names;
}

// Whether any imagery value scripts made names `name`, as far as the names read last tell; they are
// read again first when they may have changed. The table is at the top of the stack.
bool MadeImageryMayName(lua_State* L, const CEGUI::String& name) {
    MadeImageryNames& known = TheMadeImageryNames();
    const void* table = lua_topointer(L, -1);
    if (known.table != table || known.change != g_imageryChanges) {
        known.names.clear();
        auto note = [&known](const CEGUI::String& named) {
            known.names.insert(named);
            return false;
        };
        VisitMadeImagery(L, [&note](void* object, MadeImagery kind) { return AnyMadeImage(kind, object, note); });
        known.table = table;
        known.change = g_imageryChanges;
    }
    return known.names.count(name) != 0;
}

}  // namespace

std::string MadeImageryNaming(lua_State* L, const CEGUI::String& name) {
    // Asked from outside an entry too (the icon manager's pulse), where no room is promised.
    if (!lua_checkstack(L, 4))
        return "the imagery scripts made (not looked over: no room on the scripts' stack)";
    lua_getfield(L, LUA_REGISTRYINDEX, kMadeImageryKey);
    if (!lua_istable(L, -1) || !MadeImageryMayName(L, name)) {
        lua_pop(L, 1);
        return std::string();
    }
    auto same = [&name](const CEGUI::String& named) { return named == name; };
    MadeImagery holder = kNoImagery;
    if (VisitMadeImagery(L, [&](void* object, MadeImagery kind) {
            holder = kind;
            return AnyMadeImage(kind, object, same);
        })) {
        lua_pop(L, 2);  // the key, the table
        return MadeImageryUser(holder);
    }
    lua_pop(L, 1);
    return std::string();
}

namespace {

// Upvalue 1: the guarded entry; 2: its name; 3: its class (ResourceClass).
int ResourceFreeingEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const auto kind = static_cast<ResourceClass>(lua_tointeger(L, lua_upvalueindex(3)));
    const bool creates = std::strncmp(entry, "create", 6) == 0;
    scripterrors::Message error;
    if (kind == kSchemes) {
        if ((!creates || ReplacesExisting(L)) && AnyWindow())
            error.Format("error in function '%s': a scheme is not unloaded while windows exist (they may use its "
                         "window types, looks, fonts and images)",
                         entry);
    } else if (kind == kFonts && !creates) {
        const std::vector<const CEGUI::Font*> fonts = FontsToDestroy(L);
        // Looking over every window and look is done only when something is to be destroyed.
        const std::optional<GuiResourceUse> use = fonts.empty() ? std::nullopt : std::make_optional<GuiResourceUse>();
        for (const CEGUI::Font* font : fonts) {
            const std::string user = use->FontUser(*font);
            if (!user.empty()) {
                error.Format("error in function '%s': the font '%s' is in use (%s)", entry, font->getName().c_str(),
                             user.c_str());
                break;
            }
        }
    } else if (kind == kImages) {
        // destroyImageCollection(prefix, deleteTexture = true) also destroys the texture named prefix,
        // which images outside the collection may show.
        CEGUI::Renderer* renderer = CEGUI::System::getSingleton().getRenderer();
        if (std::strcmp(entry, "destroyImageCollection") == 0 && lua_type(L, 2) == LUA_TSTRING &&
            (lua_isnoneornil(L, 3) || lua_toboolean(L, 3)) && renderer->isTextureDefined(LuaGuiString(L, 2))) {
            if (const CEGUI::Image* other =
                    ImageShowing(&renderer->getTexture(LuaGuiString(L, 2)), LuaGuiString(L, 2) + "/"))
                error.Format("error in function '%s': the image '%s', outside the collection, shows its texture", entry,
                             other->getName().c_str());
        }
        const std::vector<const CEGUI::Image*> images =
            error ? std::vector<const CEGUI::Image*>() : ImagesToDestroy(L, entry);
        const std::optional<GuiResourceUse> use = images.empty() ? std::nullopt : std::make_optional<GuiResourceUse>(L);
        for (const CEGUI::Image* image : images) {
            const std::string user = use->ImageUser(*image);
            if (!user.empty()) {
                error.Format("error in function '%s': the image '%s' is in use (%s)", entry, image->getName().c_str(),
                             user.c_str());
                break;
            }
        }
    }
    if (error)
        return error.Raise(L);
    if (kind != kFonts || !creates)
        return CallWrappedEntry(L);
    // A font replaced under its name: what held the old one takes the new one.
    bool failed = false;
    {
        const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> before = CurrentFonts();
        failed = CallWrappedEntryProtected(L);
        const std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> after = CurrentFonts();
        std::vector<std::pair<const CEGUI::Font*, CEGUI::String>> freed;
        for (const auto& font : before)
            if (std::none_of(after.begin(), after.end(), [&](const auto& f) { return f.first == font.first; }))
                freed.push_back(font);
        ReplaceFreedFonts(freed);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int ResourceFreeingKind(const GuardedEntryPlace& entry) {
    const ResourceClass kind = ResourceClassOf(entry.className);
    return entry.library && FreesResources(kind, entry.name) ? kind : kNoResources;
}

// A window's setters that give it an image, or a look's property its value, past its properties (the
// resource index reads a window's fonts and images as its properties are written): the window's
// values are read again after them.
int ResourceSettingKind(const GuardedEntryPlace& entry) {
    static const struct {
        const char* className;
        const char* name;
    } kSetters[] = {{"CEGUI::Window", "setMouseCursor"},
                    {"CEGUI::Window", "setUserString"},
                    {"CEGUI::DragContainer", "setDragCursorImage"},
                    {"CEGUI::MultiLineEditbox", "setSelectionBrushImage"}};
    if (entry.library)
        for (const auto& setter : kSetters)
            if (entry.className == setter.className && std::strcmp(entry.name, setter.name) == 0)
                return 1;
    return 0;
}

// Upvalues as ResourceFreeingEntry's. None of the setters fires an event, so the window outlives the call.
int ResourceSettingEntry(lua_State* L) {
    CEGUI::Window* window = LibraryObjectAt<CEGUI::Window>(L, 1, "CEGUI::Window");
    const bool failed = CallWrappedEntryProtected(L);
    if (window)
        RereadWindowResources(window);
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

// The entries that change what the looks draw (gui/looks/LookImageIndex.h): the look manager's add
// and erase entries, and those that change a look's sections and components in place (imagery a
// script made is read as asked, above; a look's own parts are told apart from it only by their
// owner, which the value does not name, so any such change has every look read again).
enum LookChange { kLookAdded = 1, kLookErased, kLooksChanged };

int LookChangeKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    if (entry.className == "CEGUI::WidgetLookManager") {
        if (std::strcmp(entry.name, "addWidgetLook") == 0)
            return kLookAdded;
        if (std::strcmp(entry.name, "eraseWidgetLook") == 0)
            return kLookErased;
        return std::strcmp(entry.name, "eraseAllWidgetLooks") == 0 ? kLooksChanged : 0;
    }
    const bool changes = std::strncmp(entry.name, "set", 3) == 0 || std::strncmp(entry.name, "add", 3) == 0 ||
                         std::strncmp(entry.name, "clear", 5) == 0;
    return changes && MadeImageryOf(entry.className) != kNoImagery ? kLooksChanged : 0;
}

// Upvalues as ResourceFreeingEntry's; 3: the change (LookChange).
int LookChangeEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    bool failed = false;
    {  // the look's name is gone before a failure is raised
        CEGUI::String name;
        if (kind == kLookAdded) {
            if (const auto* look = LibraryObjectAt<CEGUI::WidgetLookFeel>(L, 2, "const CEGUI::WidgetLookFeel"))
                name = look->getName();
        } else if (kind == kLookErased && lua_type(L, 2) == LUA_TSTRING) {
            name = LuaGuiString(L, 2);
        }
        failed = CallWrappedEntryProtected(L);
        // An erase that failed leaves the look: it is read again as it stands.
        if (kind == kLooksChanged)
            ImageryChanged();  // a set, add or clear of imagery, a script's own perhaps
        if (kind == kLooksChanged || (kind == kLookAdded && name.empty()))
            NoteLooksChanged();
        else
            NoteLookDefined(name);
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

const EntryWrapperRow kResourceRows[] = {
    {&ResourceFreeingKind, &ResourceFreeingEntry, EntryWrapping::kAround},
    {&ResourceSettingKind, &ResourceSettingEntry, EntryWrapping::kOutside},
    {&ImageryMakingKind, &ImageryMakingEntry, EntryWrapping::kOutside},
    {&LookChangeKind, &LookChangeEntry, EntryWrapping::kOutside},
};

}  // namespace

const EntryWrapperRows kResourceEntryRows = {kResourceRows, std::size(kResourceRows)};

CEGUI::String LuaGuiString(lua_State* L, int index) {
    // A value that is no string (nil) is the empty string: the library's String takes no null.
    const char* text = lua_tostring(L, index);
    if (!text)
        return CEGUI::String();
    return CEGUI::LibraryStr(text);
}

namespace {

// A basic image's texture has no getter.
struct ShownTextureAccess : CEGUI::BasicImage {
    using CEGUI::BasicImage::d_texture;
};

}  // namespace

const CEGUI::Image* ImageShowing(const void* texture, const CEGUI::String& exceptPrefix) {
    CEGUI::ImageManager* images = CEGUI::ImageManager::getSingletonPtr();
    if (!images || !texture)
        return nullptr;
    for (CEGUI::ImageManager::ImageIterator i = images->getIterator(); !i.isAtEnd(); ++i) {
        const auto* basic = dynamic_cast<const CEGUI::BasicImage*>(i.getCurrentValue().first);
        if (basic && basic->*(&ShownTextureAccess::d_texture) == texture &&
            (exceptPrefix.empty() || i.getCurrentKey().compare(0, exceptPrefix.size(), exceptPrefix) != 0))
            return basic;
    }
    return nullptr;
}

namespace {

// The whole number at `index` (`fallback` when absent) when it is one of 0..last, the values of an
// enumeration; else -1 (a fraction, NaN, or a number no int holds).
int EnumerationArgument(lua_State* L, int index, int fallback, int last) {
    const lua_Number value = tolua_tonumber(L, index, fallback);
    return value >= 0 && value <= last && value == std::floor(value) ? static_cast<int>(value) : -1;
}

// FontManager:createFreeTypeFont(name, points, antialiased, file [, group [, autoScaled [,
// nativeResolution [, action]]]]), with the library's own argument check and defaults.
int CreateFreeTypeFontEntry(lua_State* L) {
    tolua_Error err;
    if (!tolua_isusertype(L, 1, "CEGUI::FontManager", 0, &err) || !tolua_isstring(L, 2, 0, &err) ||
        !tolua_isnumber(L, 3, 0, &err) || !tolua_isboolean(L, 4, 0, &err) || !tolua_isstring(L, 5, 0, &err) ||
        !tolua_isstring(L, 6, 1, &err) || !tolua_isnumber(L, 7, 1, &err) ||
        !tolua_isusertype(L, 8, "const CEGUI::Size<float>", 1, &err) || !tolua_isnumber(L, 9, 1, &err) ||
        !tolua_isnoobj(L, 10, &err)) {
        tolua_error(L, "#ferror in function 'createFreeTypeFont'.", &err);
        return 0;
    }
    const int autoScaled = EnumerationArgument(L, 7, CEGUI::ASM_Disabled, CEGUI::ASM_Both);
    const int action = EnumerationArgument(L, 9, CEGUI::XREA_RETURN, CEGUI::XREA_THROW);
    if (autoScaled < 0 || action < 0)
        return scripterrors::RaiseFormatted(L, "error in function 'createFreeTypeFont': argument #%d is not a %s",
                                            autoScaled < 0 ? 7 : 9,
                                            autoScaled < 0 ? "CEGUI.ASM_ constant" : "CEGUI.XREA_ constant");
    const auto* native = LibraryObjectAt<const CEGUI::Sizef>(L, 8, "const CEGUI::Size<float>");
    CEGUI::Font& font = CEGUI::GlyphPageFont::create(
        LuaGuiString(L, 2), static_cast<float>(lua_tonumber(L, 3)), lua_toboolean(L, 4) != 0, LuaGuiString(L, 5),
        lua_isnoneornil(L, 6) ? CEGUI::String() : LuaGuiString(L, 6), static_cast<CEGUI::AutoScaledMode>(autoScaled),
        native ? *native : CEGUI::Sizef(640.0f, 480.0f), static_cast<CEGUI::XMLResourceExistsAction>(action));
    tolua_pushusertype(L, &font, "CEGUI::Font");
    return 1;
}

}  // namespace

bool IsLibraryStandIn(lua_CFunction function) {
    return function == &CreateFreeTypeFontEntry;
}

void InstallLibraryStandIns(lua_State* L) {
    lua_getfield(L, -1, "FontManager");
    if (lua_istable(L, -1)) {
        lua_pushliteral(L, "createFreeTypeFont");
        lua_pushcfunction(L, &CreateFreeTypeFontEntry);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
}

}  // namespace gui
