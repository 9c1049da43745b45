/*
 * Owns the pools of every resource kind and runs the thread that loads their queued objects. A
 * pool queues work and wakes the thread, whose loop calls back into the manager's
 * ProcessLoadResouce to serve each pool with pending entries. The main thread ticks the same pools
 * through Logic. Code that fills or empties pools stops the thread first, and StartThread must
 * clear the stop flag before a new one can run.
 */
#include "resources/ResouceManager.h"

#include "foundation/Profile.h"
#include "foundation/Win32.h"
#include "resources/EffectPackageInfo.h"

#include <map>

namespace {

// Indexed by Kind, so the order must follow the enum: KIND_MODEL is 2 and yields meta type 0.
const int kMetaTypes[CResouceManager::KIND_COUNT] = {1, 4, 0, 2, 5, 3};

std::map<int, std::string>& TargetNames() {
    static std::map<int, std::string> names;
    return names;
}

}  // namespace

// ---- CLoadResouceThread ----------------------------------------------------------------------

CLoadResouceThread::~CLoadResouceThread() {
    // Must finish before the lock and the condition variable are destroyed, because svc still uses
    // both.
    CLoadResouceThread::stop();
}

int CLoadResouceThread::activate(int) {
    return ThreadManager::activate(1);
}

// The flag is set before the wake so that a sleeping svc finds its wait condition true and leaves
// at once, not after the idle timeout.
void CLoadResouceThread::stop() {
    m_bStop.store(true);
    Wake();
    ThreadManager::stop();
}

void CLoadResouceThread::Wake() {
    {
        // Setting the flag under the lock keeps a wake from slipping in between svc's test of the
        // condition and its sleep. Several wakes before the next round merge into one.
        std::lock_guard<std::mutex> hold(m_wakeLock);
        m_woken = true;
    }
    m_wakeSignal.notify_one();
}

int CLoadResouceThread::svc() {
    while (!m_bStop.load()) {
        // The wake is taken before the work is looked at, so work queued while the pools are
        // being served wakes the next round instead of being lost.
        {
            std::lock_guard<std::mutex> hold(m_wakeLock);
            m_woken = false;
        }
        if (CResouceManager* manager = m_pManager.load())
            manager->ProcessLoadResouce();
        std::unique_lock<std::mutex> hold(m_wakeLock);
        // A wake that came during ProcessLoadResouce has already set m_woken, so this returns
        // without sleeping.
        m_wakeSignal.wait_for(hold, std::chrono::milliseconds(kIdleCheckMs),
                              [this] { return m_woken || m_bStop.load(); });
    }
    return 0;
}

// ---- CResouceManager -------------------------------------------------------------------------

int CResouceManager::GetMetaType(Kind kind) {
    return kind >= 0 && kind < KIND_COUNT ? kMetaTypes[kind] : -1;
}

CResouceManager* CResouceManager::GetResouceManager(int create) {
    return GetSingleton(create);
}

CResouceManager::CResouceManager() : m_pEffectPackagePool(new CEffectPackagePool()) {}

CResouceManager::~CResouceManager() {
    m_LoadThread.stop();
}

CBasePool* CResouceManager::GetPool(Kind kind) {
    switch (kind) {
    case KIND_ANIMATE:
        return &m_AnimatePool;
    case KIND_MATERIAL:
        return &m_MaterialPool;
    case KIND_MODEL:
        return &m_ModelPool;
    case KIND_EFFECT:
        return &m_EffectPool;
    case KIND_AUDIO:
        return &m_AudioPool;
    case KIND_EFFECTPACKAGE:
        return m_pEffectPackagePool.get();
    default:
        return nullptr;
    }
}

void CResouceManager::SetEffectPackagePool(std::unique_ptr<CBasePool> pool) {
    m_pEffectPackagePool = std::move(pool);
}

bool CResouceManager::StartThread() {
    // Both values must be in place before the thread starts: svc tests m_bStop first and would
    // return immediately if an earlier stop had left it true.
    m_LoadThread.m_pManager.store(this);
    m_LoadThread.m_bStop.store(false);
    return m_LoadThread.activate(1) != 0;
}

bool CResouceManager::Initialize(const char*) {
    // A second Initialize (after Release, or to reload) must not race a running loader, and a
    // stopped one must run again: otherwise asynchronous gets would never complete.
    m_LoadThread.stop();
    m_IDAllocator.Initialize(-1, 99999, 100);
    // Written out because the load order differs from the Kind order: models come first here,
    // animation sets third.
    static const Kind order[] = {KIND_MODEL, KIND_MATERIAL, KIND_ANIMATE, KIND_EFFECT, KIND_AUDIO, KIND_EFFECTPACKAGE};
    for (Kind kind : order) {
        CBasePool* pool = GetPool(kind);
        if (pool && !pool->LoadAll(GetMetaType(kind)))
            return false;
    }
    resources::RegisterEffectTargetNames(10);
    return StartThread();
}

void CResouceManager::Release() {
    // The thread stays stopped until Initialize or ReinitModelsAndEffects starts it again.
    m_LoadThread.stop();
    static const Kind order[] = {KIND_MODEL, KIND_MATERIAL, KIND_ANIMATE, KIND_EFFECT, KIND_AUDIO, KIND_EFFECTPACKAGE};
    for (Kind kind : order)
        if (CBasePool* pool = GetPool(kind))
            pool->ReleaseAll();
}

void CResouceManager::Logic(float dt) {
    Profile::ProfileSample sample("ResouceManagerLogic");
    for (int kind = 0; kind < KIND_COUNT; ++kind)
        if (CBasePool* pool = GetPool(static_cast<Kind>(kind)))
            pool->Logic(dt);
}

bool CResouceManager::ProcessLoadResouce() {
    // One pass in Kind order. Work queued for a kind already passed waits for the next round.
    for (int kind = 0; kind < KIND_COUNT; ++kind) {
        CBasePool* pool = GetPool(static_cast<Kind>(kind));
        if (pool && pool->GetPendingCount() > 0)
            pool->ProcessPending();
    }
    return true;
}

bool CResouceManager::ReinitModelsAndEffects(const char*) {
    m_LoadThread.stop();
    // All three pools are emptied before the first is refilled; materials, animation sets and
    // sounds keep their contents. A failed load returns with the thread still stopped.
    static const Kind order[] = {KIND_MODEL, KIND_EFFECT, KIND_EFFECTPACKAGE};
    for (Kind kind : order)
        if (CBasePool* pool = GetPool(kind))
            pool->ReleaseAll();
    for (Kind kind : order) {
        CBasePool* pool = GetPool(kind);
        if (pool && !pool->LoadAll(GetMetaType(kind)))
            return false;
    }
    return StartThread();
}

namespace resources {

const std::string& GetEffectTargetName(int index) {
    std::map<int, std::string>& names = TargetNames();
    auto it = names.find(index);
    if (it == names.end())
        it = names.emplace(index, "target" + std::to_string(static_cast<long long>(index) + 1)).first;
    return it->second;
}

void RegisterEffectTargetNames(int count) {
    for (int i = 0; i < count; ++i)
        GetEffectTargetName(i);
}

}  // namespace resources
