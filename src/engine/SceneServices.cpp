#include "engine/SceneServices.h"

#include <atomic>

namespace D3D_Engine {

namespace {

ISceneContent g_noSceneContent;
std::atomic<ISceneContent*> g_sceneContent{nullptr};

}  // namespace

void SetSceneContent(ISceneContent* content) {
    g_sceneContent.store(content, std::memory_order_release);
}

ISceneContent& SceneContent() {
    ISceneContent* content = g_sceneContent.load(std::memory_order_acquire);
    return content ? *content : g_noSceneContent;
}

}  // namespace D3D_Engine
