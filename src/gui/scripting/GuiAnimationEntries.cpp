// Animations: the destroy entries of the animation manager, animations and affectors free what
// belongs to them as well; the values of all that went go dead.
#include "foundation/ScriptValues.h"
#include "gui/scripting/GuiScriptGuardInternal.h"

#include <CEGUI/Affector.h>
#include <CEGUI/Animation.h>
#include <CEGUI/AnimationManager.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
}

#include <algorithm>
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
        for (const void* object : gone)
            ScriptValues::Gone(object);
    }
    return failed ? lua_error(L) : lua_gettop(L);
}

int AnimationDestroyingKind(const GuardedEntryPlace& entry) {
    return entry.library && IsAnimationClass(entry.className) && std::strncmp(entry.name, "destroy", 7) == 0;
}

const EntryWrapperRow kAnimationRows[] = {
    {&AnimationDestroyingKind, &AnimationDestroyingEntry, EntryWrapping::kAround},
};

}  // namespace

const EntryWrapperRows kAnimationEntryRows = {kAnimationRows, std::size(kAnimationRows)};

}  // namespace gui
