// The scene loading threads.
#include "gameworld/SceneLoadThreads.h"

#include "engine/LoadStop.h"
#include "game/camera/CameraManager.h"
#include "gameworld/SceneManager.h"

#include <cstdio>
#include <exception>
#include <new>
#include <vector>

CSceneLoadThreads& CSceneLoadThreads::Instance() {
    static CSceneLoadThreads threads;
    return threads;
}

CSceneLoadThreads::~CSceneLoadThreads() {
    WaitAll();
}

void CSceneLoadThreads::Run(CSceneManager* scene, std::shared_ptr<std::atomic<bool>> done) {
    // An exception leaving a thread's function ends the process: a load that throws (a grid too
    // large to allocate, anything else) is a failed load with its reason printed.
    int loaded = 0;
    // An owner that gives the scene up (the client's end among them) waits for this thread: the
    // load's long steps stop once it has (a picture's decode between two rows).
    const D3D_Engine::LoadStopScope givenUp([scene] { return scene->GetInitComplete() == -2; });
    try {
        loaded = scene->InitializeImpl();
    } catch (const std::bad_alloc&) {
        std::printf("Scene loading failed: not enough memory\n");
    } catch (const std::exception& e) {
        std::printf("Scene loading failed: %s\n", e.what());
    } catch (...) {
        std::printf("Scene loading failed: native exception\n");
    }
    // The owner may cancel (-2) at any time; that state is kept.
    scene->SettleLoad(loaded ? 1 : -1);
    done->store(true, std::memory_order_release);
}

bool CSceneLoadThreads::Start(CSceneManager* scene) {
    if (!scene)
        return false;
    Reap();
    std::lock_guard<std::mutex> guard(m_lock);
    Load load;
    load.scene = scene;
    load.done = std::make_shared<std::atomic<bool>>(false);
    try {
        load.thread = std::thread(&CSceneLoadThreads::Run, scene, load.done);
    } catch (...) {
        return false;
    }
    m_loads.push_back(std::move(load));
    return true;
}

void CSceneLoadThreads::Wait(CSceneManager* scene) {
    std::list<Load> finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_loads.begin(); it != m_loads.end();) {
            if (it->scene == scene) {
                finished.push_back(std::move(*it));
                it = m_loads.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (Load& load : finished)
        if (load.thread.joinable())
            load.thread.join();
}

void CSceneLoadThreads::Abandon(CSceneManager* scene) {
    if (!scene)
        return;
    // A scene given up keeps no link to the game's camera manager: it is freed later, possibly
    // after the game manager and its cameras are gone.
    if (CCameraManager* cameras = scene->GetCameraManager()) {
        if (cameras->GetScene() == scene)
            cameras->SetScene(nullptr);
        scene->SetCameraManager(nullptr);
    }
    scene->SetInitComplete(-2);
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (CSceneManager* held : m_abandoned)
            if (held == scene)
                return;
        m_abandoned.push_back(scene);
    }
    Reap();
}

void CSceneLoadThreads::Reap() {
    std::vector<CSceneManager*> idle;
    std::list<Load> finished;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (auto it = m_loads.begin(); it != m_loads.end();) {
            if (it->done->load(std::memory_order_acquire)) {
                finished.push_back(std::move(*it));
                it = m_loads.erase(it);
            } else {
                ++it;
            }
        }
        for (auto it = m_abandoned.begin(); it != m_abandoned.end();) {
            bool loading = false;
            for (const Load& load : m_loads)
                loading = loading || load.scene == *it;
            if (loading) {
                ++it;
            } else {
                idle.push_back(*it);
                it = m_abandoned.erase(it);
            }
        }
    }
    for (Load& load : finished)
        load.thread.join();
    // Outside the lock: a scene's destructor waits through this object.
    for (CSceneManager* scene : idle) {
        scene->ReleaseAbandoned();
        delete scene;
    }
}

void CSceneLoadThreads::WaitAll() {
    std::list<Load> all;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        all.swap(m_loads);
    }
    for (Load& load : all)
        if (load.thread.joinable())
            load.thread.join();
    Reap();
}

int CSceneLoadThreads::GetThreadCount() {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_loads.size());
}

bool CSceneLoadThreads::IsLoading(CSceneManager* scene) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const Load& load : m_loads)
        if (load.scene == scene && !load.done->load(std::memory_order_acquire))
            return true;
    return false;
}
