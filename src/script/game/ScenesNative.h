#pragma once
// The native side of the scene entries (Scenes.pkg): the scene interface's entries whose script
// arguments differ from the native ones, the introductions this client does not have, and the
// sample's scene host.
#include "engine/EngineMath.h"
#include "engine/image/Texture.h"
#include "game/GameManager.h"
#include "game/IObject.h"
#include "game/Int64.h"
#include "game/Scene.h"
#include "game/SceneMeta.h"
#include "gameworld/SceneLoadThreads.h"
#include "gameworld/SceneManager.h"
#include "world/terrain/Terrain.h"

class CGameIntroduce;

// The class-less point types the scene entries take: the engine's three floats under the names
// scripts re-type their points to.
namespace D3D_Engine {
typedef _POINT3 POINT3;
}  // namespace D3D_Engine
typedef D3D_Engine::_POINT3 Vector3;

static inline void ScriptSceneDrawTexToRect(IScene* self, D3D_Engine::_POINT4 rect, D3D_Engine::Texture* texture,
                                            float angle, unsigned int colour, int mode, bool quad, float height,
                                            float lift) {
    self->DrawTexToRect(rect, texture, angle, colour, mode, quad, height, lift);
}

// The point stays as it is.
static inline bool ScriptSceneGetMousePosOnTerrain(IScene* self, D3D_Engine::POINT3* out) {
    return self->GetMousePosOnTerrain(out);
}

static inline IObject* ScriptScenePickSceneObject(IScene* self, Vector3* segment, float& distance,
                                                  unsigned int objectType, IObject* exclude, Int64 mask) {
    return self->PickSceneObject(segment, distance, objectType, exclude, mask);
}

static inline bool ScriptScenePick(IScene* self, Vector3* segment, unsigned int param,
                                   D3D_Engine::TerrainPickResult* result) {
    return self->Pick(segment, static_cast<float>(param), result) != 0;
}

static inline void ScriptSceneSetCameraPosition(IScene* self, D3D_Engine::_POINT3 position) {
    self->SetCameraPosition(position.x, position.y, position.z);
}

// nil reads as the origin.
static inline float ScriptSceneGetHeight(IScene* self, const Vector3* point) {
    return self->GetHeight(point ? *point : Vector3());
}

static inline void ScriptSceneSetLoadPosition(CSceneManager* self, Vector3 position) {
    self->SetLoadPosition(position.x, position.y, position.z);
}

static inline void ScriptSceneStartNpcIntroduce(CSceneManager*, int) {}
static inline void ScriptSceneStartIntroduce(CSceneManager*, CGameIntroduce*, int) {}
static inline void ScriptSceneEndIntroduce(CSceneManager*) {}
static inline CGameIntroduce* ScriptSceneGetCurIntroduce(CSceneManager*) {
    return nullptr;
}

static inline D3D_Engine::_POINT3 ScriptSetLightPositionAt(CSceneManager* self, D3D_Engine::_POINT3 position) {
    return self->SetLightPosition(position.x, position.y, position.z);
}

static inline CSceneManager* ScriptNewSceneManager() {
    return new CSceneManager();
}

static inline void ScriptSceneFree(CSceneManager* self) {
    // The game manager must not hand the freed scene out again. Only a loaded scene is parked
    // with a description of its own, so the loading path below never gets one.
    CGameManager* game = CGameManager::GetGameManager(0);
    CSimpleMetaScene* description = game ? game->ForgetScene(self) : nullptr;
    const int state = self->GetInitComplete();
    if (state == 0 && CSceneLoadThreads::Instance().IsLoading(self)) {
        CSceneLoadThreads::Instance().Abandon(self);
        return;
    }
    self->ReleaseAbandoned();
    delete self;
    delete description;
}

static inline void ScriptReapSceneLoads() {
    CSceneLoadThreads::Instance().Reap();
}
