// The scene's sounds over the resource manager's audio pool and the game's audio system.
#include "gameworld/SceneAudio.h"

#include "engine/audio/AudioSystem.h"
#include "game/GameManager.h"
#include "resources/AudioInfo.h"
#include "resources/BasePool.h"
#include "resources/ResouceManager.h"

namespace {

// Forwards a scene's sound calls to two places: taking and putting back sounds and reading the
// switches go to the resource manager's audio pool, while calls on a held sound go straight to
// that CAudioInfo. The object keeps no state, and the pool is looked up anew on each call. Without
// a pool the switches read false, Get gives null and Put does nothing.
class PoolSceneAudio : public ISceneAudio {
public:
    bool HaveMusic() override {
        CAudioPool* pool = Pool();
        return pool && pool->HaveMusic();
    }
    bool HaveSoundEffect() override {
        CAudioPool* pool = Pool();
        return pool && pool->HaveSoundEffect();
    }
    CAudioInfo* Get(int audioId) override {
        CAudioPool* pool = Pool();
        return pool ? pool->Get(audioId, DataLoadType::ShareData, true) : nullptr;
    }
    void Put(CAudioInfo* sound) override {
        CAudioPool* pool = Pool();
        if (pool && sound)
            pool->Put(sound);
    }
    bool HaveNpcVoice() override {
        CAudioPool* pool = Pool();
        return pool && pool->HaveNpcVoice();
    }
    // This and the following calls on a sound use the pointer without a check, so a null result
    // from Get must be sorted out by the caller first; only Put accepts null.
    void UpdatePlayTime(CAudioInfo* sound, float dt) override { sound->UpdatePlayTime(dt); }
    int GetID(CAudioInfo* sound) override { return sound->GetID(); }
    void Play(CAudioInfo* sound, bool loop) override { sound->Play(loop); }
    void Stop(CAudioInfo* sound) override { sound->Stop(0, 0); }
    void SetVolume(CAudioInfo* sound, int volume) override { sound->SetVolume(volume, 0); }
    bool IsPlaying(CAudioInfo* sound) override { return sound->IsPlaying(); }
    bool Is3DSound(CAudioInfo* sound) override { return sound->Is3DSound(); }
    void SetCategory(CAudioInfo* sound, int category) override { sound->SetMusicFlag(category); }
    void Set3DAttributes(CAudioInfo* sound, const D3DXVECTOR3& position, const D3DXVECTOR3& velocity) override {
        sound->Set3DAttributes(&position, &velocity);
    }
    void Set3DMaxDistance(CAudioInfo* sound, float distance) override { sound->Set3DMaxDistence(distance); }
    void Set3DMinDistance(CAudioInfo* sound, float distance) override { sound->Set3DMinDistence(distance); }
    D3DXVECTOR3 GetListenerPosition() override {
        CGameManager* game = CGameManager::GetGameManager(0);
        D3D_Engine::AudioSystem* system = game ? game->GetAudioSystem() : nullptr;
        // Without a game manager or an audio system the origin stands in, so distance checks still
        // get a defined position.
        if (!system)
            return D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        D3D_Engine::AudioSystem::LISTENER listener;
        system->GetListener(listener);
        return D3DXVECTOR3(listener.vPosition[0], listener.vPosition[1], listener.vPosition[2]);
    }

private:
    static CAudioPool* Pool() {
        CResouceManager* manager = CResouceManager::GetResouceManager(0);
        return manager ? manager->GetAudioPool() : nullptr;
    }
};

}  // namespace

// The instance is a function static, built on the first call and living until the process ends.
// Callers share it and must not delete it.
ISceneAudio* GetPoolSceneAudio() {
    static PoolSceneAudio audio;
    return &audio;
}
