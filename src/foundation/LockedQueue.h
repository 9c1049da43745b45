#pragma once
// The spin-locked request queue between a producer (the main thread) and a loading thread.
// Request objects are allocated with MemAlloc by the pusher; the queue owns them until popped
// and frees what it still holds with MemFree. Every operation holds the queue's lock for its
// whole duration and never calls back into the caller.
#include <atomic>

#include "foundation/Win32Types.h"

class CLockedQueue {
public:
    enum { OPTION_TIMESTAMP = 1 };  // stamp nodes with GetMachineTime at push

    CLockedQueue();
    // Frees every node and every object still queued.
    ~CLockedQueue();
    CLockedQueue(const CLockedQueue&) = delete;
    CLockedQueue& operator=(const CLockedQueue&) = delete;

    // Queues `object` at the back (atBack 1) or the front (any other value), stamped with the
    // current generation. Returns 1; 0 for a null object, a queue not ready or no memory.
    int Push(void* object, DWORD value, DWORD param, int atBack);
    // The head's object, or null when empty. Without checkGeneration the head is delivered; with
    // it, only a head pushed in the previous generation is (one of the current generation is left
    // alone; an older one is dropped and its object freed, and null returned). remove 1 takes the
    // delivered node off the queue (the caller then owns the object); otherwise it is a peek.
    // value, param and time receive the node's words when given.
    void* Pop(DWORD* value, DWORD* param, float* time, int remove, int checkGeneration);
    // Drops every node (freeing the objects too when freeObjects is 1); count and generation 0.
    void Clear(int freeObjects);

    int GetCount() const;
    DWORD GetGeneration() const;
    void SetGeneration(DWORD generation);
    DWORD GetOptions() const;
    void SetOptions(DWORD options);

private:
    struct Node {
        void* object;
        DWORD generation;
        DWORD value;
        DWORD param;
        float time;
        Node* next;
    };

    void Lock() const;
    void Unlock() const;
    // Under the lock: frees every node (and its object when freeObjects), leaving the queue
    // empty with count and generation 0.
    void DropNodes(bool freeObjects);
    // One field read or written under the lock.
    template <class T>
    T ReadLocked(const T& field) const;
    template <class T>
    void WriteLocked(T& field, T value);

    std::atomic<bool> m_ready;
    int m_count;
    DWORD m_generation;
    DWORD m_options;
    Node* m_tail;
    Node* m_head;
    mutable CRITICAL_SECTION m_lock;
};
