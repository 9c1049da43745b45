#pragma once
// The base of the long-running worker threads (resource loader, scene loader, patch updater,
// script worker). A subclass implements svc(), the body each started thread runs once; svc loops
// should leave when IsRunning() turns false.
#include <pthread.h>

#include <atomic>
#include <list>
#include <mutex>

class ThreadManager {
public:
    ThreadManager();
    // Neither stops nor joins: a subclass that owns running threads stops them first. Threads
    // never joined are detached so that their resources are returned when they end.
    virtual ~ThreadManager();

    // Sets the running flag and starts n threads, each running svc() once. Returns 1, or 0 when
    // a thread could not be started (the threads started before it keep running; call stop()).
    virtual int activate(int n);
    // Clears the running flag and waits for every started thread. Harmless to call again.
    virtual void stop();
    virtual int svc() = 0;

    // Waits for every started thread not waited for yet, leaving the running flag as it is.
    void wait();

    bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
    // Number of threads started and not yet waited for.
    int GetThreadCount() const;

protected:
    void SetRunning(bool running) { m_running.store(running, std::memory_order_release); }

private:
    struct Thread {
        pthread_t id;
        bool joined;
    };
    static void* ThreadEntry(void* self);

    mutable std::mutex m_listLock;  // guards m_threads (stop may come from another thread)
    std::list<Thread> m_threads;    // in creation order
    std::atomic<bool> m_running;
};
