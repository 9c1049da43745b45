#include "gui/GuiAdditions.h"

#include "gui/PropertyAnimationManager.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>

#include <memory>

using namespace CEGUI;

namespace {
std::unique_ptr<PropertyAnimationManager> g_propertyAnimations;
}  // namespace

void StartGuiAdditions() {
    StopGuiAdditions();
    g_propertyAnimations.reset(new PropertyAnimationManager());
    PropertyAnimationManager::setDefaultResourceGroup("animations");
}

void StopGuiAdditions() {
    g_propertyAnimations.reset();
}

void PulseGuiAdditions(float seconds) {
    if (!g_propertyAnimations)
        return;
    try {
        g_propertyAnimations->stepInstances(seconds);
    } catch (const CEGUI::Exception& e) {
        Logger::getSingleton().logEvent("PropertyAnimationManager::stepInstances: " + e.getMessage(), Errors);
    }
}
