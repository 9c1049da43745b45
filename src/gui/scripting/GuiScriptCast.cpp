#include "gui/scripting/GuiScriptCast.h"

#include "game/script/ScriptCasts.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/CEGUI.h>
#include <lua.hpp>

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <typeinfo>

namespace gui {

namespace {

template <typename Class>
constexpr const char* RunTimeClass(const char* name) {
    static_assert(std::is_polymorphic<Class>::value, "a class whose objects carry their type");
    return name;
}

// The GUI's classes whose objects carry their type: every class registered under one of these (or
// derived from one, as the scripts' class tables say) is polymorphic, so its objects begin with the
// pointer to their class's virtual table, which names the whole object's type and where it starts.
#define GUI_RUN_TIME_CLASS(name) RunTimeClass<CEGUI::name>("CEGUI::" #name)
const char* const kRunTimeRoots[] = {
    GUI_RUN_TIME_CLASS(Element),        GUI_RUN_TIME_CLASS(EventSet),
    GUI_RUN_TIME_CLASS(PropertySet),    GUI_RUN_TIME_CLASS(ListboxItem),
    GUI_RUN_TIME_CLASS(TreeItem),       GUI_RUN_TIME_CLASS(EventArgs),
    GUI_RUN_TIME_CLASS(Font),           GUI_RUN_TIME_CLASS(Image),
    GUI_RUN_TIME_CLASS(Texture),        GUI_RUN_TIME_CLASS(Renderer),
    GUI_RUN_TIME_CLASS(RenderTarget),   GUI_RUN_TIME_CLASS(GeometryBuffer),
    GUI_RUN_TIME_CLASS(WindowRenderer), GUI_RUN_TIME_CLASS(ResourceProvider),
    GUI_RUN_TIME_CLASS(RenderEffect),   GUI_RUN_TIME_CLASS(Interpolator),
    GUI_RUN_TIME_CLASS(System),         GUI_RUN_TIME_CLASS(GUIContext),
    GUI_RUN_TIME_CLASS(WindowManager),  GUI_RUN_TIME_CLASS(FontManager),
    GUI_RUN_TIME_CLASS(ImageManager),   GUI_RUN_TIME_CLASS(SchemeManager),
    GUI_RUN_TIME_CLASS(MouseCursor),    GUI_RUN_TIME_CLASS(GlobalEventSet),
    GUI_RUN_TIME_CLASS(Logger),         GUI_RUN_TIME_CLASS(RenderingSurface),
    GUI_RUN_TIME_CLASS(XMLParser),      GUI_RUN_TIME_CLASS(ImageCodec),
    GUI_RUN_TIME_CLASS(ScriptModule),
};
#undef GUI_RUN_TIME_CLASS

// Whether the class registered as `name` is one of the GUI's run-time typed classes: a root or a
// class derived from one, as the scripts' class tables say.
bool IsRunTimeClass(lua_State* L, const char* name) {
    for (const char* root : kRunTimeRoots)
        if (std::strcmp(name, root) == 0)
            return true;
    bool derived = false;
    luaL_getmetatable(L, name);                         // class
    lua_getfield(L, LUA_REGISTRYINDEX, "tolua_super");  // class supers
    if (lua_istable(L, -2) && lua_istable(L, -1)) {
        lua_pushvalue(L, -2);
        lua_rawget(L, -2);  // class supers its-supers
        if (lua_istable(L, -1))
            for (const char* root : kRunTimeRoots) {
                lua_getfield(L, -1, root);
                derived = derived || lua_toboolean(L, -1);
                lua_pop(L, 1);
            }
        lua_pop(L, 1);
    }
    lua_pop(L, 2);
    return derived;
}

// The run-time type of an object of a GUI class: its virtual table's [-1] is the whole object's
// type and [-2] the distance to the whole object's start.
bool GuiRunTimeType(lua_State* L, const char* className, void* object, void** whole, const std::type_info** wholeType) {
    if (!IsRunTimeClass(L, className))
        return false;
    const char* const* table = *static_cast<const char* const* const*>(object);
    *wholeType = reinterpret_cast<const std::type_info*>(table[-1]);
    *whole = static_cast<char*>(object) + reinterpret_cast<std::intptr_t>(table[-2]);
    return true;
}

// 0.8 sends the arguments of an element's events (Sized, Moved, ChildAdded, ...) as ElementEventArgs
// where 0.7 sent WindowEventArgs: a handler lent such arguments of a window reads them as the
// window's (CEGUI.toWindowEventArgs(args).window), as 0.7's handlers do.
void* GuiStandIn(lua_State*, void* whole, const std::type_info& wholeType, const char* wanted) {
    if (wholeType != typeid(CEGUI::ElementEventArgs) || std::strcmp(wanted, "CEGUI::WindowEventArgs") != 0)
        return nullptr;
    return LentWindowEventArgs(*static_cast<CEGUI::ElementEventArgs*>(whole));
}

}  // namespace

void InstallCheckedCast(lua_State* state) {
    scriptcasts::SetRunTimeTypes(&GuiRunTimeType);
    scriptcasts::SetStandInCast(&GuiStandIn);
    scriptcasts::InstallCheckedCast(state);
}

}  // namespace gui
