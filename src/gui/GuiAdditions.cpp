/*
 * Registers the client's extra widgets with CEGUI and runs its animation managers.
 * StartGuiAdditions needs CEGUI's factory managers to exist already, and PulseGuiAdditions then
 * advances the animations with each time pulse.
 */
#include "gui/GuiAdditions.h"

#include "gui/animation/AnimateManager.h"
#include "gui/animation/PropertyAnimationManager.h"
#include "gui/widgets/AddedWindowTypes.h"
#include "gui/widgets/MeshWindow.h"
#include "gui/widgets/ScrollView.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/TplWindowRendererFactory.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/WindowRendererManager.h>

#include <memory>

using namespace CEGUI;

namespace {
std::unique_ptr<PropertyAnimationManager> g_propertyAnimations;
std::unique_ptr<gui::AnimateManager> g_animates;

// CEGUI refuses a second factory under a name in use. The factories stay registered after
// StopGuiAdditions, so a later start relies on this check.
template <typename T>
void AddWindowType() {
    if (!WindowFactoryManager::getSingleton().isFactoryPresent(T::WidgetTypeName))
        WindowFactoryManager::addFactory<TplWindowFactory<T>>();
}

template <typename T>
void AddRendererType() {
    if (!WindowRendererManager::getSingleton().isFactoryPresent(T::TypeName))
        WindowRendererManager::addFactory<TplWindowRendererFactory<T>>();
}
}  // namespace

void StartGuiAdditions() {
    // Ends an earlier run first, so that two starts in a row do not leave two property animation
    // managers.
    StopGuiAdditions();
    g_animates.reset(new gui::AnimateManager());
    g_propertyAnimations.reset(new PropertyAnimationManager());
    PropertyAnimationManager::setDefaultResourceGroup("animations");
    gui::AnimateManager::setDefaultResourceGroup("animations");
    AddWindowType<CProgressText>();
    AddRendererType<CFalagardExProgressText>();
    AddWindowType<MenuCheckItem>();
    AddRendererType<FalagardMenuCheckItem>();
    AddWindowType<CMeshWindow>();
    AddWindowType<ScrollView>();
    AddWindowType<PageScrollView>();
    // Every "DefaultWindow" can be a scroll view's content (the views make theirs of that type).
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    // AddWindowType would keep the factory already present, so the old one is removed to let
    // ScrollViewContent take over the name.
    if (factories.isFactoryPresent(ScrollViewContent::WidgetTypeName))
        factories.removeFactory(ScrollViewContent::WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ScrollViewContent>>();
    ScrollView::StartFilteredRendering();
}

// Without g_propertyAnimations a pulse returns at once, so calling PulseGuiAdditions after this
// does nothing.
void StopGuiAdditions() {
    ScrollView::StopFilteredRendering();
    g_propertyAnimations.reset();
}

void PulseGuiAdditions(float seconds) {
    if (!g_propertyAnimations)
        return;
    g_animates->invalidatePlayingWindows();
    try {
        g_propertyAnimations->stepInstances(seconds);
    } catch (const CEGUI::Exception& e) {
        // The failure costs only the rest of this step; the next pulse steps the animations again.
        Logger::getSingleton().logEvent("PropertyAnimationManager::stepInstances: " + e.getMessage(), Errors);
    }
}
