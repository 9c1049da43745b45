#include "gui/scripting/GuiScriptCast.h"

#include <CEGUI/CEGUI.h>
#include <cxxabi.h>
#include <lua.hpp>
#include <tolua++.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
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

std::string WithoutConst(const char* name) {
    return std::strncmp(name, "const ", 6) == 0 ? std::string(name + 6) : std::string(name);
}

// Whether `name` is a class of the scripts (it has a class table).
bool IsRegisteredClass(lua_State* L, const std::string& name) {
    luaL_getmetatable(L, name.c_str());
    const bool registered = lua_istable(L, -1);
    lua_pop(L, 1);
    return registered;
}

// Whether the class registered as `name` is one of the GUI's run-time typed classes.
bool IsRunTimeClass(lua_State* L, const std::string& name) {
    for (const char* root : kRunTimeRoots)
        if (name == root)
            return true;
    bool derived = false;
    luaL_getmetatable(L, name.c_str());                 // class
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

const std::string& Demangled(const std::type_info& type) {
    static std::map<const std::type_info*, std::string> names;
    auto it = names.find(&type);
    if (it != names.end())
        return it->second;
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    it = names.emplace(&type, status == 0 && name ? name : type.name()).first;
    std::free(name);
    return it->second;
}

// Looks for the part of class `name` within an object: the object's own type or one of its public
// bases. `part` ends as that part's start, null when there is none or more than one.
struct PartSearch {
    std::string name;
    const char* part = nullptr;
    bool ambiguous = false;
};

void FindPart(const std::type_info& type, const char* object, PartSearch* search) {
    if (Demangled(type) == search->name) {
        search->ambiguous = search->ambiguous || (search->part && search->part != object);
        search->part = object;
    }
    if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(&type)) {
        FindPart(*single->__base_type, object, search);
    } else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(&type)) {
        for (unsigned i = 0; i < multiple->__base_count; ++i) {
            const abi::__base_class_type_info& base = multiple->__base_info[i];
            if (!base.__is_public_p())
                continue;
            ptrdiff_t offset = base.__offset();
            if (base.__is_virtual_p()) {
                // The offset of a virtual base is kept in the object's virtual table.
                const char* table = *reinterpret_cast<const char* const*>(object);
                offset = *reinterpret_cast<const ptrdiff_t*>(table + offset);
            }
            FindPart(*base.__base_type, object + offset, search);
        }
    }
}

// What the scripts know an object of `type` as: the type, or the first of its bases along the first
// base of each that is a class of theirs (the client's window types wrap the library's).
std::string ScriptClassOf(lua_State* L, const std::type_info& type) {
    for (const std::type_info* at = &type; at;) {
        if (IsRegisteredClass(L, Demangled(*at)))
            return Demangled(*at);
        if (const auto* single = dynamic_cast<const abi::__si_class_type_info*>(at))
            at = single->__base_type;
        else if (const auto* multiple = dynamic_cast<const abi::__vmi_class_type_info*>(at))
            at = multiple->__base_count ? multiple->__base_info[0].__base_type : nullptr;
        else
            at = nullptr;
    }
    return Demangled(type);
}

// Whether tolua++'s cast would hand out a value of the object: it does for any object but null.
bool CastGivesAValue(lua_State* L) {
    if (lua_islightuserdata(L, 1))
        return lua_touserdata(L, 1) != nullptr;
    return lua_type(L, 1) == LUA_TUSERDATA && tolua_tousertype(L, 1, nullptr) != nullptr;
}

// tolua.cast(value, name), upvalue 1: tolua++'s own.
int CheckedCast(lua_State* L) {
    const char* target = lua_tostring(L, 2);
    // tolua++ makes the value with the class's metatable, which a name no class has does not have.
    if (lua_type(L, 2) == LUA_TSTRING && !IsRegisteredClass(L, target) && CastGivesAValue(L))
        return luaL_error(L, "error in function 'cast': no class of the scripts is named %s", target);
    if (lua_type(L, 1) == LUA_TUSERDATA && target && lua_getmetatable(L, 1)) {
        lua_rawget(L, LUA_REGISTRYINDEX);  // the value's class name
        const std::string source = lua_type(L, -1) == LUA_TSTRING ? WithoutConst(lua_tostring(L, -1)) : "";
        lua_pop(L, 1);
        const std::string wanted = WithoutConst(target);
        void* const object = tolua_tousertype(L, 1, nullptr);
        if (object && !source.empty() && IsRegisteredClass(L, wanted)) {
            if (IsRunTimeClass(L, source)) {
                // The object's virtual table: [-1] its whole type, [-2] the distance to its start.
                const char* const* table = *static_cast<const char* const* const*>(object);
                const auto* type = reinterpret_cast<const std::type_info*>(table[-1]);
                const char* whole = static_cast<const char*>(object) + reinterpret_cast<std::intptr_t>(table[-2]);
                PartSearch search;
                search.name = wanted;
                FindPart(*type, whole, &search);
                if (search.part && !search.ambiguous) {
                    tolua_pushusertype(L, const_cast<char*>(search.part), target);
                    return 1;
                }
                return luaL_error(L, "error in function 'cast': the object is a %s, not a %s",
                                  ScriptClassOf(L, *type).c_str(), wanted.c_str());
            }
            if (IsRunTimeClass(L, wanted))
                return luaL_error(L, "error in function 'cast': the object is a %s, not a %s", source.c_str(),
                                  wanted.c_str());
        }
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

}  // namespace

void InstallCheckedCast(lua_State* state) {
    if (!state)
        return;
    lua_getglobal(state, "tolua");
    if (lua_istable(state, -1)) {
        lua_getfield(state, -1, "cast");
        if (lua_iscfunction(state, -1) && lua_tocfunction(state, -1) != &CheckedCast) {
            lua_pushcclosure(state, &CheckedCast, 1);
            lua_setfield(state, -2, "cast");
        } else {
            lua_pop(state, 1);
        }
    }
    lua_pop(state, 1);
}

}  // namespace gui
