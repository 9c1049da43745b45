// Animations: the destroy entries of the animation manager, animations and affectors free what
// belongs to them as well; the values of all that went go dead. The image animation manager's
// entries check their arguments first, so that a wrong call names the entry, the argument and the
// value refused, with the entry's form.
#include "foundation/ScriptValues.h"
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Affector.h>
#include <CEGUI/Animation.h>
#include <CEGUI/AnimationManager.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

namespace gui {

namespace {

// The animation manager's, animations' and affectors' destroy entries free the animation, its
// affectors and their key frames, and the instances of it: the values of all that went go dead.
bool IsAnimationClass(const std::string& className) {
    return className == "CEGUI::AnimationManager" || className == "CEGUI::Animation" || className == "CEGUI::Affector";
}

// Every animation, affector, key frame and animation instance there is, sorted.
std::vector<const void*> AnimationObjects() {
    std::vector<const void*> objects;
    CEGUI::AnimationManager* manager = CEGUI::AnimationManager::getSingletonPtr();
    if (!manager)
        return objects;
    for (size_t a = 0; a < manager->getNumAnimations(); ++a) {
        const CEGUI::Animation* animation = manager->getAnimationAtIdx(a);
        objects.push_back(animation);
        for (size_t f = 0; f < animation->getNumAffectors(); ++f) {
            const CEGUI::Affector* affector = animation->getAffectorAtIdx(f);
            objects.push_back(affector);
            for (size_t k = 0; k < affector->getNumKeyFrames(); ++k)
                objects.push_back(affector->getKeyFrameAtIdx(k));
        }
    }
    for (size_t i = 0; i < manager->getNumAnimationInstances(); ++i)
        objects.push_back(manager->getAnimationInstanceAtIdx(i));
    std::sort(objects.begin(), objects.end());
    return objects;
}

// Upvalue 1: the guarded entry.
int AnimationDestroyingEntry(lua_State* L) {
    bool failed = false;
    {
        const std::vector<const void*> before = AnimationObjects();
        failed = CallWrappedEntryProtected(L);
        const std::vector<const void*> after = AnimationObjects();
        std::vector<const void*> gone;
        std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
        for (const void* object : gone) {
            ScriptValues::Gone(object);
            DischargeAnimationObject(object);
        }
    }
    return failed ? scripterrors::Raise(L) : lua_gettop(L);
}

int AnimationDestroyingKind(const GuardedEntryPlace& entry) {
    return entry.library && IsAnimationClass(entry.className) && std::strncmp(entry.name, "destroy", 7) == 0;
}

// ---- The image animation manager (the client's AnimateManager) ----------------------------------------
enum ImageAnimationKind { kPlayAnimate = 1, kCreateAnimates };

const char kPlayForm[] = "manager:playAnimate(window, name, left, top, right, bottom[, period[, autoRemove]])";
const char kCreateForm[] = "manager:create(fileName)";

// A value as a message names it: the string "Blink", the number 3, nil, a CEGUI::Window.
std::string DescribeValue(lua_State* L, int index) {
    switch (lua_type(L, index)) {
    case LUA_TNONE:
        return "missing";
    case LUA_TNIL:
        return "nil";
    case LUA_TBOOLEAN:
        return lua_toboolean(L, index) ? "the boolean true" : "the boolean false";
    case LUA_TNUMBER:
        return std::string("the number ") + lua_tostring(L, index);
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        const size_t shown = std::min<size_t>(length, 40);
        return "the string \"" + std::string(text, shown) + (shown < length ? "...\"" : "\"");
    }
    default: {
        std::string name = tolua_typename(L, index);
        lua_pop(L, 1);
        return "a " + name;
    }
    }
}

// The argument checks of the image animation manager's entries; then the entry.
int ImageAnimationEntry(lua_State* L) {
    const int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    const char* entry = kind == kPlayAnimate ? "playAnimate" : "create";
    const char* form = kind == kPlayAnimate ? kPlayForm : kCreateForm;
    auto refuse = [&](int index, const char* what, const char* expected) {
        // The value's description is a temporary string: the message is written before the error is raised.
        scripterrors::Message error;
        {
            const std::string value = DescribeValue(L, index);
            error.Format("error in function '%s': argument #%d (%s) is %s; %s expected, as in %s", entry, index, what,
                         value.c_str(), expected, form);
        }
        return error.Raise(L);
    };
    if (!LibraryObjectAt<void>(L, 1, "CEGUI::AnimateManager"))
        return refuse(1, "self", "the manager (CEGUI.AnimateManager:getSingleton(), called with a colon)");
    if (kind == kCreateAnimates) {
        if (lua_type(L, 2) != LUA_TSTRING)
            return refuse(2, "fileName", "a string");
        if (lua_gettop(L) > 2)
            return refuse(3, "nothing more", "no further argument");
        return CallWrappedEntry(L);
    }
    if (!LibraryObjectAt<void>(L, 2, "CEGUI::Window"))
        return refuse(2, "window", "a window");
    if (lua_type(L, 3) != LUA_TSTRING)
        return refuse(3, "name", "a string");
    static const char* const kArea[] = {"left", "top", "right", "bottom"};
    for (int i = 4; i <= 7; ++i)
        if (lua_type(L, i) != LUA_TNUMBER)
            return refuse(i, kArea[i - 4], "a number");
    if (lua_type(L, 8) != LUA_TNONE && lua_type(L, 8) != LUA_TNUMBER)
        return refuse(8, "period", "a number of milliseconds (-1: the file's PlayTime)");
    if (lua_type(L, 9) != LUA_TNONE && lua_type(L, 9) != LUA_TBOOLEAN)
        return refuse(9, "autoRemove", "a boolean");
    if (lua_gettop(L) > 9)
        return refuse(10, "nothing more", "no further argument");
    return CallWrappedEntry(L);
}

int ImageAnimationKindOf(const GuardedEntryPlace& entry) {
    if (entry.library || entry.className != "CEGUI::AnimateManager")
        return 0;
    if (std::strcmp(entry.name, "playAnimate") == 0)
        return kPlayAnimate;
    return std::strcmp(entry.name, "create") == 0 ? kCreateAnimates : 0;
}

const EntryWrapperRow kAnimationRows[] = {
    {&AnimationDestroyingKind, &AnimationDestroyingEntry, EntryWrapping::kAround},
    {&ImageAnimationKindOf, &ImageAnimationEntry, EntryWrapping::kAround},
};

}  // namespace

const EntryWrapperRows kAnimationEntryRows = {kAnimationRows, std::size(kAnimationRows)};

}  // namespace gui
