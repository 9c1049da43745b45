// The renderer's objects: a script destroys only the textures, geometry buffers and texture targets
// a script made, and none the GUI draws with.
#include "foundation/ScriptValues.h"
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Renderer.h>
#include <CEGUI/Size.h>
#include <CEGUI/System.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <iterator>
#include <string>
#include <unordered_set>

namespace gui {

namespace {

// The GUI draws with the renderer's textures (imagesets', fonts' glyph pages, windows' surfaces),
// geometry buffers (every window's) and texture targets (rendering windows, mesh windows): a script
// destroys only what a script made through the renderer's create entries, and no texture an image
// shows; the destroyAll entries and the destruction of the GUI's own renderer are refused. A value of
// what a script destroyed is dead.
enum RendererCall { kNotRenderer, kRendererMakes, kRendererFrees, kRendererFreesAll, kRendererGoes };

RendererCall RendererCallKind(const std::string& className, const char* name) {
    if (className != "CEGUI::Renderer" && className != "CEGUI::Direct3D9Renderer")
        return kNotRenderer;
    for (const char* made : {"createTexture", "createGeometryBuffer", "createTextureTarget"})
        if (std::strcmp(name, made) == 0)
            return kRendererMakes;
    for (const char* freed : {"destroyTexture", "destroyGeometryBuffer", "destroyTextureTarget"})
        if (std::strcmp(name, freed) == 0)
            return kRendererFrees;
    if (std::strncmp(name, "destroyAll", 10) == 0)
        return kRendererFreesAll;
    return std::strcmp(name, "destroy") == 0 ? kRendererGoes : kNotRenderer;
}

std::unordered_set<const void*>& ScriptMadeRendererObjects() {
    static std::unordered_set<const void*> made;
    return made;
}

// The object a renderer entry is given: the first value of a library class after the renderer
// itself (`self`), or the texture a name names.
const void* RendererArgument(lua_State* L, CEGUI::Renderer* renderer) {
    for (int i = 1, top = lua_gettop(L); i <= top; ++i) {
        if (lua_type(L, i) == LUA_TSTRING && renderer && renderer->isTextureDefined(LuaGuiString(L, i)))
            return &renderer->getTexture(LuaGuiString(L, i));
        if (lua_type(L, i) == LUA_TUSERDATA && lua_objlen(L, i) >= sizeof(void*)) {
            const void* object = *static_cast<void**>(lua_touserdata(L, i));
            if (object && object != renderer)
                return object;
        }
    }
    return nullptr;
}

// The most pixels a texture a script makes by size may hold: 4096 x 4096 (64 MB as RGBA). A frame
// that makes a texture of the largest size the device takes (16384 x 16384, a gigabyte) stalls for
// many seconds.
constexpr double kMaxScriptTexturePixels = 4096.0 * 4096.0;

// Why a size given to createTexture(name, size [, format]) cannot be made, or false. Each side is
// a finite number of at least 1 and at most the renderer's largest texture, and the texture
// holds at most kMaxScriptTexturePixels.
bool TextureSizeRefused(lua_State* L, const CEGUI::Renderer* renderer, char* message, size_t size, const char* entry) {
    for (int i = 2, top = lua_gettop(L); i <= top; ++i) {
        const auto* asked = LibraryObjectAt<const CEGUI::Sizef>(L, i, "const CEGUI::Size<float>");
        if (!asked)
            continue;
        const double width = asked->d_width, height = asked->d_height;
        const double largest = renderer ? renderer->getMaxTextureSize() : 0.0;
        const char* why = nullptr;
        if (!std::isfinite(width) || !std::isfinite(height) || width < 1.0 || height < 1.0)
            why = "each side is a number of at least 1";
        else if (width > largest || height > largest)
            why = "a side is larger than the device's largest texture";
        else if (width * height > kMaxScriptTexturePixels)
            why = "a texture a script makes holds at most 4096 x 4096 pixels";
        if (why) {
            std::snprintf(
                message, size,
                "error in function '%s': a texture of %g x %g cannot be made: %s (the device's largest is %.0f a side)",
                entry, width, height, why, largest);
            return true;
        }
    }
    return false;
}

// Upvalue 1: the guarded entry; 2: its name; 3: its kind (RendererCall).
int RendererEntry(lua_State* L) {
    const char* entry = lua_tostring(L, lua_upvalueindex(2));
    const auto kind = static_cast<RendererCall>(lua_tointeger(L, lua_upvalueindex(3)));
    CEGUI::Renderer* running = CEGUI::System::getSingletonPtr() ? CEGUI::System::getSingleton().getRenderer() : nullptr;
    CEGUI::Renderer* self = LibraryObjectAt<CEGUI::Renderer>(L, 1, "const CEGUI::Renderer");
    const void* object = RendererArgument(L, self ? self : running);
    if (kind == kRendererFreesAll && self == running)
        return scripterrors::RaiseFormatted(L, "error in function '%s': the GUI draws with them", entry);
    // The renderer a destroy entry is given: its values go dead with it (the objects it made go as it frees them).
    const CEGUI::Renderer* going = nullptr;
    for (int i = 1, top = lua_gettop(L); kind == kRendererGoes && i <= top; ++i) {
        const CEGUI::Renderer* given = LibraryObjectAt<CEGUI::Renderer>(L, i, "const CEGUI::Renderer");
        if (given && given == running)
            return scripterrors::RaiseFormatted(L, "error in function '%s': the GUI draws with this renderer", entry);
        going = going ? going : given;
    }
    if (kind == kRendererFrees && object && self == running) {
        if (!ScriptMadeRendererObjects().count(object))
            return scripterrors::RaiseFormatted(
                L, "error in function '%s': the GUI's own (a script destroys only what it made)", entry);
        if (ImageShowing(object))
            return scripterrors::RaiseFormatted(
                L, "error in function '%s': an image shows the texture (destroy the image first)", entry);
    }
    char message[300];
    if (kind == kRendererMakes && std::strcmp(entry, "createTexture") == 0 &&
        TextureSizeRefused(L, self ? self : running, message, sizeof message, entry))
        return scripterrors::RaiseFormatted(L, "%s", message);
    const int results = CallWrappedEntry(L);
    if (kind == kRendererMakes && results > 0 && lua_type(L, -1) == LUA_TUSERDATA && lua_objlen(L, -1) >= sizeof(void*))
        ScriptMadeRendererObjects().insert(*static_cast<void**>(lua_touserdata(L, -1)));
    if (kind == kRendererFrees && object) {
        ScriptMadeRendererObjects().erase(object);
        ScriptValues::Gone(object);
    }
    if (going)
        ScriptValues::Gone(going);
    return results;
}

int RendererRowKind(const GuardedEntryPlace& entry) {
    return RendererCallKind(entry.className, entry.name);
}

const EntryWrapperRow kRendererRows[] = {
    {&RendererRowKind, &RendererEntry, EntryWrapping::kAround},
};

}  // namespace

const EntryWrapperRows kRendererEntryRows = {kRendererRows, std::size(kRendererRows)};

void ForgetScriptMadeRendererObjects() {
    ScriptMadeRendererObjects().clear();
}

}  // namespace gui
