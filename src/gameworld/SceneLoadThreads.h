#pragma once
// The scene loading threads: each load runs on a thread of its own that is handed its scene when
// it starts (no shared hand-over slot), and every thread is joined. A scene waits for its threads
// before it is freed; an owner that gives up a loading scene hands it here (Abandon), and the
// scene is freed once its thread has ended (Reap each frame, or at the latest WaitAll at exit).
#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

class CSceneManager;

class CSceneLoadThreads {
public:
    static CSceneLoadThreads& Instance();

    CSceneLoadThreads() = default;
    ~CSceneLoadThreads();
    CSceneLoadThreads(const CSceneLoadThreads&) = delete;
    CSceneLoadThreads& operator=(const CSceneLoadThreads&) = delete;

    // Starts a thread that runs the scene's InitializeImpl and then settles its state: 1 or -1,
    // unless the owner set -2 meanwhile. False when the thread cannot be started.
    bool Start(CSceneManager* scene);
    // Waits for every thread loading `scene` (none: returns at once).
    void Wait(CSceneManager* scene);
    // Marks the scene cancelled (-2) and takes it over: it is deleted when its threads have ended.
    void Abandon(CSceneManager* scene);
    // Joins the threads that have ended and deletes the abandoned scenes no thread loads any more.
    void Reap();
    // Waits for every thread, then deletes the abandoned scenes.
    void WaitAll();
    // Whether a thread loads `scene` and has not ended yet.
    bool IsLoading(CSceneManager* scene);
    // Threads started and not joined yet.
    int GetThreadCount();

private:
    struct Load {
        std::thread thread;
        CSceneManager* scene = nullptr;
        std::shared_ptr<std::atomic<bool>> done;
    };
    static void Run(CSceneManager* scene, std::shared_ptr<std::atomic<bool>> done);

    std::mutex m_lock;
    std::list<Load> m_loads;
    std::list<CSceneManager*> m_abandoned;
};
