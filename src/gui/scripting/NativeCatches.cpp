/*
 * Answers whether an entry of CEGUI's Lua module catches the library's exceptions itself, from a
 * fixed table of qualified names. The query builds a key from class and entry name in the table's
 * own spelling, then searches the table by halves. The table is built on first use and is not
 * changed afterwards.
 */
#include "gui/scripting/NativeCatches.h"

#include <algorithm>

namespace gui {

// The order is std::string's byte order, which the binary search relies on: a new entry put out of
// place can make itself or others unfindable. Since ':' sorts before letters, the
// "CEGUI::Window::" entries come before the "CEGUI::WindowManager::" ones.
const std::vector<std::string>& LibraryEntriesThatCatch() {
    // Sorted.
    static const std::vector<std::string> entries = {
        "CEGUI::Affector::destroyKeyFrame",
        "CEGUI::Affector::getKeyFrameAtIdx",
        "CEGUI::Affector::getKeyFrameAtPosition",
        "CEGUI::Animation::autoSubscribe",
        "CEGUI::Animation::defineAutoSubscription",
        "CEGUI::Animation::destroyAffector",
        "CEGUI::Animation::getAffectorAtIdx",
        "CEGUI::Animation::undefineAutoSubscription",
        "CEGUI::AnimationInstance::setPosition",
        "CEGUI::AnimationInstance::setSpeed",
        "CEGUI::AnimationInstance::step",
        "CEGUI::AnimationManager::addInterpolator",
        "CEGUI::AnimationManager::createAnimation",
        "CEGUI::AnimationManager::destroyAnimation",
        "CEGUI::AnimationManager::destroyAnimationInstance",
        "CEGUI::AnimationManager::getAnimation",
        "CEGUI::AnimationManager::getAnimationAtIdx",
        "CEGUI::AnimationManager::getAnimationInstanceAtIdx",
        "CEGUI::AnimationManager::getInterpolator",
        "CEGUI::AnimationManager::instantiateAnimation",
        "CEGUI::AnimationManager::removeInterpolator",
        "CEGUI::BaseDim::getValue",
        "CEGUI::Element::addChild",
        "CEGUI::Element::subscribeEvent",
        "CEGUI::EventSet::subscribeEvent",
        "CEGUI::FontManager::createFreeTypeFont",
        "CEGUI::FontManager::createFromFile",
        "CEGUI::FontManager::createFromString",
        "CEGUI::FontManager::createPixmapFont",
        "CEGUI::NamedElement::getChildElement",
        "CEGUI::NamedElement::setName",
        "CEGUI::RenderTarget::subscribeEvent",
        "CEGUI::SchemeManager::createFromFile",
        "CEGUI::SchemeManager::createFromString",
        "CEGUI::Tree::ensureItemIsVisible",
        "CEGUI::Tree::findFirstItemWithID",
        "CEGUI::Tree::findFirstItemWithText",
        "CEGUI::Tree::findNextItemWithID",
        "CEGUI::Tree::findNextItemWithText",
        "CEGUI::Tree::insertItem",
        "CEGUI::Tree::setItemSelectState",
        "CEGUI::Window::getChild",
        "CEGUI::Window::getUserString",
        "CEGUI::Window::setLookNFeel",
        "CEGUI::Window::setWindowRenderer",
        "CEGUI::WindowManager::createWindow",
        "CEGUI::WindowManager::loadLayoutFromFile",
        "CEGUI::WindowManager::loadLayoutFromString",
    };
    return entries;
}

bool LibraryEntryCatches(const std::string& className, const char* name) {
    // Const and plain classes share one entry: "const CEGUI::Window" with "getChild" skips 6
    // characters and gives "CEGUI::Window::getChild". A class name shorter than the prefix just
    // compares unequal.
    const size_t start = className.compare(0, 6, "const ") == 0 ? 6 : 0;
    const std::string key = className.substr(start) + "::" + name;
    const std::vector<std::string>& entries = LibraryEntriesThatCatch();
    // Only the whole key matches, with no look at base classes: "CEGUI::Window" with
    // "subscribeEvent" is not found, though "CEGUI::EventSet::subscribeEvent" is listed.
    return std::binary_search(entries.begin(), entries.end(), key);
}

}  // namespace gui
