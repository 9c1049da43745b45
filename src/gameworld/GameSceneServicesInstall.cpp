/*
 * Connects game code to scenes and sound through one service object that forwards each call. Scene
 * calls go to the CSceneManager passed in or, for abandoned scenes, to the load threads; sound
 * calls go to the installed audio, or to the pool's when none was given. The object keeps no state
 * apart from that audio pointer. Installing sets the audio and then publishes the object, and
 * uninstalling reverses the order.
 */
#include "gameworld/GameSceneServicesInstall.h"

#include "game/GameSceneServices.h"
#include "gameworld/GameObject.h"
#include "gameworld/SceneAudio.h"
#include "gameworld/SceneLoadThreads.h"
#include "gameworld/SceneManager.h"

namespace {

class SceneServices : public IGameSceneServices {
public:
    ISceneAudio* audio = nullptr;

    // Resolved anew on each call, so a change of the installed audio applies to the next sound
    // call.
    ISceneAudio* Audio() { return audio ? audio : GetPoolSceneAudio(); }

    CSceneManager* NewScene() override {
        CSceneManager* scene = new CSceneManager();
        // The override is handed over only at creation, so scenes that already exist keep their
        // audio when another one is installed later.
        if (audio)
            scene->SetAudio(audio);
        return scene;
    }
    void DeleteScene(CSceneManager* scene) override { delete scene; }
    // Unlike DeleteScene, this passes the scene to the load threads instead of deleting it here;
    // ReleaseAbandonedScenes then waits for them.
    void AbandonScene(CSceneManager* scene) override { CSceneLoadThreads::Instance().Abandon(scene); }
    void ReleaseAbandonedScenes() override { CSceneLoadThreads::Instance().WaitAll(); }
    CSimpleMetaScene* GetMetaScene(CSceneManager* scene) override { return scene->GetMetaScene(); }
    int GetLoadState(CSceneManager* scene) override { return scene->GetInitComplete(); }
    void Prepare(CSceneManager* scene, CSimpleMetaScene* info, int sceneParam, const D3D_Engine::_POINT3& at,
                 CCameraManager* cameras, CAudioInfo* music) override {
        scene->SetLoadPosition(at.x, at.y, at.z);
        scene->SetSceneID(info, sceneParam);
        scene->SetCameraManager(cameras);
        scene->SetBackgroundMusic(-2, music);
    }
    int Initialize(CSceneManager* scene, D3D_Engine::CTerrain* terrain) override { return scene->Initialize(terrain); }
    int InitializeImpl(CSceneManager* scene) override { return scene->InitializeImpl(); }
    void OnInitComplete(CSceneManager* scene, bool introduce) override {
        scene->OnInitComplete();
        if (introduce)
            scene->CheckAndStartGameIntroduce();
    }
    int Reset(CSceneManager* scene, int sceneParam) override { return scene->Reset(sceneParam); }
    void Release(CSceneManager* scene, bool releaseTerrain, bool releaseMusic) override {
        scene->Release(releaseTerrain, releaseMusic);
    }
    void ClearForReturn(CSceneManager* scene) override {
        scene->ClearAllObjects();
        scene->ClearTerrainObjRectStates();
    }
    CAudioInfo* GetBackgroundMusic(CSceneManager* scene) override { return scene->GetBackgroundMusic(); }
    void SetBackgroundMusic(CSceneManager* scene, CAudioInfo* music) override { scene->SetBackgroundMusic(-2, music); }
    D3D_Engine::CTerrain* GetTerrain(CSceneManager* scene) override { return scene->GetTerrainPtr(); }
    Int64 GenObjectID(CSceneManager* scene) override { return scene->GenObjectID(); }
    // Plays the effect on the scene's first object and marks it as the combine effect. When its
    // rendering completes, that object's LogicEffects calls OnCombineRealEnd on the current
    // camera. Returns false, with nothing marked, if the scene is empty or the effect does not
    // start.
    bool PlayCombineEffect(CSceneManager* scene, int effectId) override {
        if (scene->m_Objects.empty())
            return false;
        // The cast yields null both for a null entry and for an object of another class, so one
        // test covers the two.
        CGameObject* first = dynamic_cast<CGameObject*>(scene->m_Objects.begin()->second);
        if (!first)
            return false;
        const int effect = first->PlayEffect(effectId, static_cast<const CGameObject::EffectTargets*>(nullptr), -1.0f,
                                             -1.0f, -1.0f, 1);
        if (effect < 0)
            return false;
        first->SetEffectEndEffectID(effect, true);
        return true;
    }

    bool HaveSoundEffect() override { return Audio()->HaveSoundEffect(); }
    bool HaveNpcVoice() override { return Audio()->HaveNpcVoice(); }
    CAudioInfo* GetSound(int id) override { return Audio()->Get(id); }
    void PutSound(CAudioInfo* sound) override {
        // A null sound is dropped here; the other sound calls pass the pointer on as it is.
        if (sound)
            Audio()->Put(sound);
    }
    int GetSoundID(CAudioInfo* sound) override { return Audio()->GetID(sound); }
    void Play(CAudioInfo* sound, bool loop) override { Audio()->Play(sound, loop); }
    void Stop(CAudioInfo* sound) override { Audio()->Stop(sound); }
    bool IsPlaying(CAudioInfo* sound) override { return Audio()->IsPlaying(sound); }
    void SetVolume(CAudioInfo* sound, int volume) override { Audio()->SetVolume(sound, volume); }
    void SetCategory(CAudioInfo* sound, int category) override { Audio()->SetCategory(sound, category); }
    bool Is3DSound(CAudioInfo* sound) override { return Audio()->Is3DSound(sound); }
    void Set3D(CAudioInfo* sound, const D3D_Engine::_POINT3& position, const D3D_Engine::_POINT3& velocity,
               float minDistance, float maxDistance) override {
        ISceneAudio* a = Audio();
        a->Set3DMinDistance(sound, minDistance);
        a->Set3DMaxDistance(sound, maxDistance);
        a->Set3DAttributes(sound, D3DXVECTOR3(position.x, position.y, position.z),
                           D3DXVECTOR3(velocity.x, velocity.y, velocity.z));
    }
    void UpdatePlayTime(CAudioInfo* sound, float dt) override { Audio()->UpdatePlayTime(sound, dt); }
};

// One static instance serves the whole program, so the pointer handed out below stays valid until
// static destruction and nobody has to delete it.
SceneServices g_services;

}  // namespace

namespace gameworld {

// The audio is borrowed, not owned, and must outlive the installation. Null selects the pool's
// audio. Installing again simply replaces the pointer.
void InstallGameSceneServices(ISceneAudio* audio) {
    g_services.audio = audio;
    game::SetGameSceneServices(&g_services);
}

void UninstallGameSceneServices() {
    // Withdrawn before the audio is cleared, so the published object is not left falling back to
    // the pool's audio in between.
    game::SetGameSceneServices(nullptr);
    g_services.audio = nullptr;
}

}  // namespace gameworld
