#include "foundation/ThreadManager.h"

#include <vector>

ThreadManager::ThreadManager() : m_running(false) {}

ThreadManager::~ThreadManager() {
    std::lock_guard<std::mutex> guard(m_listLock);
    for (Thread& t : m_threads)
        if (!t.joined)
            pthread_detach(t.id);
    m_threads.clear();
}

void* ThreadManager::ThreadEntry(void* self) {
    static_cast<ThreadManager*>(self)->svc();
    return nullptr;
}

int ThreadManager::activate(int n) {
    SetRunning(true);
    int result = 1;
    for (int i = 0; i < n; ++i) {
        pthread_t id;
        if (pthread_create(&id, nullptr, ThreadEntry, this) != 0) {
            result = 0;  // reported; nothing is recorded for a thread that never started
            break;
        }
        std::lock_guard<std::mutex> guard(m_listLock);
        m_threads.push_back(Thread{id, false});
    }
    return result;
}

void ThreadManager::stop() {
    SetRunning(false);
    wait();
}

void ThreadManager::wait() {
    // Claim the threads under the lock, join them outside it (a joined thread may still need it).
    std::vector<pthread_t> toJoin;
    {
        std::lock_guard<std::mutex> guard(m_listLock);
        for (Thread& t : m_threads) {
            if (t.joined)
                continue;
            t.joined = true;
            if (pthread_equal(t.id, pthread_self()))
                pthread_detach(t.id);  // a worker stopping its own manager cannot wait for itself
            else
                toJoin.push_back(t.id);
        }
    }
    for (pthread_t id : toJoin)
        pthread_join(id, nullptr);
}

int ThreadManager::GetThreadCount() const {
    std::lock_guard<std::mutex> guard(m_listLock);
    int n = 0;
    for (const Thread& t : m_threads)
        n += t.joined ? 0 : 1;
    return n;
}
