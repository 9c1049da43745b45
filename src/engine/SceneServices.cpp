/*
 * Holds the one registered scene content in a service slot, through which the engine core reaches
 * it.
 */
#include "engine/SceneServices.h"

#include "engine/ServiceSlot.h"

namespace D3D_Engine {

namespace {

ServiceSlot<ISceneContent> g_sceneContent;

}  // namespace

void SetSceneContent(ISceneContent* content) {
    g_sceneContent.Set(content);
}

ISceneContent& SceneContent() {
    return g_sceneContent.Get();
}

}  // namespace D3D_Engine
