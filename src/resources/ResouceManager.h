#pragma once
// The one object through which the game reaches its resources: the pools of every kind, the id
// allocator for runtime objects, and the loading thread that loads what the pools queue.
//
// The pools in their kind list (the meta type each is filled from):
//   animation sets 1, materials 4, role models 0, particle effects 2, sounds 5, effect packages 3.
// The effect-package kind has a slot in that list; its pool is installed with
// SetEffectPackagePool by the code that provides it, and the manager skips the slot while it is
// empty.
//
// Threads: everything runs on the main thread except the loading thread's ProcessLoadResouce.
// Initialize, Release and ReinitModelsAndEffects stop the loading thread before they change a pool
// and start it again afterwards; the script-bound ProcessLoadResouce is meant for use while the
// thread is stopped.
#include "foundation/Singleton.h"
#include "foundation/ThreadManager.h"
#include "resources/AnimatePool.h"
#include "resources/AudioInfo.h"
#include "resources/EffectInfo.h"
#include "resources/IDAllocator.h"
#include "resources/MaterialInfo.h"
#include "resources/ModelPool.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class CResouceManager;

class CLoadResouceThread : public ThreadManager {
public:
    ~CLoadResouceThread() override;
    // Starts exactly one thread whatever the count.
    int activate(int count) override;
    // Sets the stop flag and waits for the thread.
    void stop() override;
    // ProcessLoadResouce whenever work is queued (Wake), until stopped. Between wakes the thread
    // sleeps; it also looks once every kIdleCheckMs in case work came without a wake.
    int svc() override;
    // Work was queued: the thread runs ProcessLoadResouce again soon.
    void Wake();

    static constexpr int kIdleCheckMs = 100;
    std::atomic<bool> m_bStop{false};
    std::atomic<CResouceManager*> m_pManager{nullptr};

private:
    std::mutex m_wakeLock;
    std::condition_variable m_wakeSignal;
    bool m_woken = false;  // guarded by m_wakeLock
};

class CResouceManager : public SingletonT<CResouceManager, true> {
public:
    // The kinds in the order of the manager's pool list.
    enum Kind { KIND_ANIMATE, KIND_MATERIAL, KIND_MODEL, KIND_EFFECT, KIND_AUDIO, KIND_EFFECTPACKAGE, KIND_COUNT };
    // The meta type a kind's pool is filled from.
    static int GetMetaType(Kind kind);

    static CResouceManager* GetResouceManager(int create = 1);

    CResouceManager();
    // Stops the loading thread before the pools go.
    ~CResouceManager() override;

    // Fills the pools (model, material, animation, effect, sound, effect package), registers the
    // effect-package target names and starts the loading thread. False at the first pool that
    // fails: the pools before it stay loaded and no thread runs. Runs again after Release.
    bool Initialize(const char* path = "");
    // Stops the loading thread and empties every pool.
    void Release();
    CAnimatePool* GetAnimatePool() { return &m_AnimatePool; }
    CMaterialPool* GetMaterialPool() { return &m_MaterialPool; }
    CModelPool* GetModelPool() { return &m_ModelPool; }
    CEffectPool* GetEffectPool() { return &m_EffectPool; }
    CAudioPool* GetAudioPool() { return &m_AudioPool; }
    // Null until the effect-package pool is installed.
    CBasePool* GetEffectPackagePool() { return m_pEffectPackagePool.get(); }
    // Installs the effect-package pool (while the loading thread is stopped: before Initialize).
    void SetEffectPackagePool(std::unique_ptr<CBasePool> pool);
    CBasePool* GetPool(Kind kind);

    int GetID() { return m_IDAllocator.AllocID(); }
    void DeleteID(int id) { m_IDAllocator.FreeID(id); }
    void Logic(float dt);
    bool ProcessLoadResouce();
    // Wakes the loading thread: a pool queued an object to load.
    void WakeLoadThread() { m_LoadThread.Wake(); }
    void ResetLoadThread() { m_LoadThread.m_bStop.store(false); }
    bool ReinitModelsAndEffects(const char* path = "");
    bool IsLoadThreadRunning() const { return m_LoadThread.GetThreadCount() > 0 && !m_LoadThread.m_bStop.load(); }

private:
    bool StartThread();

    CAnimatePool m_AnimatePool;
    CMaterialPool m_MaterialPool;
    CModelPool m_ModelPool;
    CEffectPool m_EffectPool;
    CAudioPool m_AudioPool;
    std::unique_ptr<CBasePool> m_pEffectPackagePool;
    CIDAllocator m_IDAllocator;
    CLoadResouceThread m_LoadThread;
};

namespace resources {

// The name of an effect-package target: "target" followed by index + 1 ("target1" for 0),
// registered on first use. Main thread.
const std::string& GetEffectTargetName(int index);
// Registers the names of targets 0 .. count - 1.
void RegisterEffectTargetNames(int count);

// Installs the resource manager's creator in the game manager's start-up and the game layer's
// access to the animation pool.
void Install();

}  // namespace resources
