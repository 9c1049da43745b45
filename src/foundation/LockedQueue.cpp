/*
 * Passes request objects between threads through a singly linked list guarded by one critical
 * section. Push stamps a node with the current generation, and a checked Pop compares that stamp
 * with the counter, which changes when SetGeneration is called or the list is dropped. A node is
 * thus held back until the counter moves on by one, and is discarded if it is left longer.
 */
#include "foundation/LockedQueue.h"

#include "foundation/Clock.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"

CLockedQueue::CLockedQueue()
    : m_ready(false), m_count(0), m_generation(0), m_options(0), m_tail(nullptr), m_head(nullptr) {
    InitializeCriticalSection(&m_lock);
    m_ready.store(true, std::memory_order_release);
}

CLockedQueue::~CLockedQueue() {
    // Cleared before the lock is taken, so that Push, Pop and Clear calls starting from here on
    // turn back without entering it.
    m_ready.store(false, std::memory_order_release);
    Lock();
    DropNodes(true);
    m_options = 0;
    Unlock();
    DeleteCriticalSection(&m_lock);
}

void CLockedQueue::DropNodes(bool freeObjects) {
    Node* n = m_head;
    while (n) {
        Node* next = n->next;
        if (freeObjects)
            MemFree(n->object);
        MemFree(n);
        n = next;
    }
    m_head = m_tail = nullptr;
    m_count = 0;
    m_generation = 0;
}

void CLockedQueue::Lock() const {
    EnterCriticalSection(&m_lock);
}

void CLockedQueue::Unlock() const {
    LeaveCriticalSection(&m_lock);
}

int CLockedQueue::Push(void* object, DWORD value, DWORD param, int atBack) {
    if (!m_ready.load(std::memory_order_acquire) || !object)
        return 0;
    // Allocated and filled before the lock, which then covers the stamps and the linking alone.
    Node* n = static_cast<Node*>(MemAlloc(sizeof(Node)));
    if (!n)
        return 0;
    n->object = object;
    n->value = value;
    n->param = param;
    n->next = nullptr;
    Lock();
    n->time = (m_options & OPTION_TIMESTAMP) ? static_cast<float>(GetMachineTime(0)) : -1.0f;
    n->generation = m_generation;
    if (atBack == 1) {
        if (m_tail)
            m_tail->next = n;
        else
            m_head = n;
        m_tail = n;
    } else {
        n->next = m_head;
        m_head = n;
        if (!m_tail)
            m_tail = n;
    }
    ++m_count;
    Unlock();
    return 1;
}

void* CLockedQueue::Pop(DWORD* value, DWORD* param, float* time, int remove, int checkGeneration) {
    if (!m_ready.load(std::memory_order_acquire))
        return nullptr;
    Lock();
    Node* n = m_head;
    if (!n) {
        Unlock();
        return nullptr;
    }
    const DWORD g = m_generation;
    void* result = nullptr;
    // With the counter at 5, a head stamped 4 is delivered, one stamped 5 waits, and one stamped 3
    // is freed with its object.
    if (checkGeneration == 0 || n->generation + 1 == g) {
        // The new stamp outlives a peek: a checked Pop that follows in the same generation finds
        // the head not due and returns null.
        n->generation = g;
        if (value)
            *value = n->value;
        if (param)
            *param = n->param;
        if (time)
            *time = n->time;
        result = n->object;
        if (remove != 1) {
            Unlock();
            return result;  // a peek
        }
    } else if (n->generation == g) {
        Unlock();
        return nullptr;  // not due yet
    } else {
        MemFree(n->object);  // stale
    }
    m_head = n->next;
    if (!m_head)
        m_tail = nullptr;
    --m_count;
    Unlock();
    // The node is already unlinked, so no other thread can reach it and it can be freed outside
    // the lock.
    MemFree(n);
    return result;
}

void CLockedQueue::Clear(int freeObjects) {
    if (!m_ready.load(std::memory_order_acquire))
        return;
    Lock();
    DropNodes(freeObjects == 1);
    Unlock();
}

// Returns a copy taken under the lock; another thread may change the field before the caller looks
// at it.
template <class T>
T CLockedQueue::ReadLocked(const T& field) const {
    Lock();
    T value = field;
    Unlock();
    return value;
}

template <class T>
void CLockedQueue::WriteLocked(T& field, T value) {
    Lock();
    field = value;
    Unlock();
}

int CLockedQueue::GetCount() const {
    return ReadLocked(m_count);
}

DWORD CLockedQueue::GetGeneration() const {
    return ReadLocked(m_generation);
}

void CLockedQueue::SetGeneration(DWORD generation) {
    WriteLocked(m_generation, generation);
}

DWORD CLockedQueue::GetOptions() const {
    return ReadLocked(m_options);
}

void CLockedQueue::SetOptions(DWORD options) {
    WriteLocked(m_options, options);
}
