#pragma once
// What the game manager needs of the scenes and of the pooled sounds to switch scenes and play
// sound effects and voices. Scenes (CSceneManager) and sounds (CAudioInfo) belong to layers above
// the game layer: the scene layer installs its implementation at start-up (gameworld/
// GameSceneServicesInstall.h). Without one the manager creates no scene and plays no sound.
#include "engine/EngineMath.h"
#include "game/Int64.h"

class CAudioInfo;
class CCameraManager;
class CSceneManager;
class CSimpleMetaScene;
namespace D3D_Engine {
class CTerrain;
}

class IGameSceneServices {
public:
    virtual ~IGameSceneServices() = default;

    // ---- Scenes ----
    virtual CSceneManager* NewScene() = 0;
    // Frees a scene that no loading thread loads any more.
    virtual void DeleteScene(CSceneManager* scene) = 0;
    // Marks a scene that is still loading cancelled (-2) and gives it up: it is freed once its
    // loading thread has ended.
    virtual void AbandonScene(CSceneManager* scene) = 0;
    // Waits for the loading threads and frees every scene given up: the game manager's release
    // calls it, so that no scene outlives the engine and its device.
    virtual void ReleaseAbandonedScenes() = 0;
    virtual CSimpleMetaScene* GetMetaScene(CSceneManager* scene) = 0;
    virtual int GetLoadState(CSceneManager* scene) = 0;
    // Load position, description and line id, camera manager and the music handed over.
    virtual void Prepare(CSceneManager* scene, CSimpleMetaScene* info, int sceneParam, const D3D_Engine::_POINT3& at,
                         CCameraManager* cameras, CAudioInfo* music) = 0;
    virtual int Initialize(CSceneManager* scene, D3D_Engine::CTerrain* terrain) = 0;
    virtual int InitializeImpl(CSceneManager* scene) = 0;
    // The loaded scene is shown: OnInitComplete (and the introduction check when asked).
    virtual void OnInitComplete(CSceneManager* scene, bool introduce) = 0;
    virtual int Reset(CSceneManager* scene, int sceneParam) = 0;
    virtual void Release(CSceneManager* scene, bool releaseTerrain, bool releaseMusic) = 0;
    // A kept scene shown again: its objects leave and its terrain-object rectangle states go.
    virtual void ClearForReturn(CSceneManager* scene) = 0;
    virtual CAudioInfo* GetBackgroundMusic(CSceneManager* scene) = 0;
    virtual void SetBackgroundMusic(CSceneManager* scene, CAudioInfo* music) = 0;
    virtual D3D_Engine::CTerrain* GetTerrain(CSceneManager* scene) = 0;
    virtual Int64 GenObjectID(CSceneManager* scene) = 0;
    // The scene's first object (lowest id) plays effect `effectId` and, when that effect ends,
    // calls the current game camera's OnCombineRealEnd. False when the scene holds no object, the
    // first is no game object or the effect did not start (no call will come then).
    virtual bool PlayCombineEffect(CSceneManager* scene, int effectId) = 0;

    // ---- Pooled sounds ----
    virtual bool HaveSoundEffect() = 0;
    virtual bool HaveNpcVoice() = 0;
    // A sound of that id from the pool, or null.
    virtual CAudioInfo* GetSound(int id) = 0;
    virtual void PutSound(CAudioInfo* sound) = 0;
    virtual int GetSoundID(CAudioInfo* sound) = 0;
    virtual void Play(CAudioInfo* sound, bool loop) = 0;
    virtual void Stop(CAudioInfo* sound) = 0;
    virtual bool IsPlaying(CAudioInfo* sound) = 0;
    // Hundredths of a decibel: 0 full, -10000 silent.
    virtual void SetVolume(CAudioInfo* sound, int volume) = 0;
    // 1 sound effect, 2 voice.
    virtual void SetCategory(CAudioInfo* sound, int category) = 0;
    virtual bool Is3DSound(CAudioInfo* sound) = 0;
    virtual void Set3D(CAudioInfo* sound, const D3D_Engine::_POINT3& position, const D3D_Engine::_POINT3& velocity,
                       float minDistance, float maxDistance) = 0;
    virtual void UpdatePlayTime(CAudioInfo* sound, float dt) = 0;
};

namespace game {
// Null removes the services; the object must outlive its use.
void SetGameSceneServices(IGameSceneServices* services);
IGameSceneServices* GetGameSceneServices();
}  // namespace game
