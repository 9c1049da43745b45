#pragma once
// Fixed pools of pre-allocated objects for the particle system: billboards, particles and emitters
// are taken from one block each instead of the heap. The pool neither constructs nor destroys its
// objects; the classes' factories construct in place and their Release destroys and gives back.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

namespace D3D_Engine {

// A bounded stack of values; the top index is -1 when empty.
template <typename T>
class FastStack {
public:
    explicit FastStack(int32_t capacity)
        : m_pItems(capacity > 0 ? new (std::nothrow) T[static_cast<size_t>(capacity)] : nullptr),
          m_nMaxSize(m_pItems ? capacity : 0) {}
    FastStack(const FastStack&) = delete;
    FastStack& operator=(const FastStack&) = delete;
    ~FastStack() { delete[] m_pItems; }

    // False when full.
    bool Push(const T& value) {
        if (m_nTop + 1 >= m_nMaxSize)
            return false;
        m_pItems[++m_nTop] = value;
        return true;
    }
    T Pop() { return m_pItems[m_nTop--]; }
    void Clear() { m_nTop = -1; }
    int32_t Top() const { return m_nTop; }
    int32_t MaxSize() const { return m_nMaxSize; }

private:
    T* m_pItems;
    int32_t m_nTop = -1;
    int32_t m_nMaxSize;
};

// n objects of one class in one block of n + 1; the object in stack slot 0 is never handed out, so
// a pool for n objects refuses the (n + 1)th request. Alloc and Free take a spin lock so that
// loading threads may create and release objects too.
template <typename T>
class ClassPool {
public:
    explicit ClassPool(int32_t n)
        : m_Stack(n >= 0 ? n + 1 : 0),
          m_pBlock(static_cast<T*>(::operator new(sizeof(T) * static_cast<size_t>(n >= 0 ? n + 1 : 0) + 1,
                                                  std::align_val_t(alignof(T)), std::nothrow))),
          m_nCount(m_pBlock && m_Stack.MaxSize() == n + 1 ? n + 1 : 0) {
        FreeAll();
    }
    ClassPool(const ClassPool&) = delete;
    ClassPool& operator=(const ClassPool&) = delete;
    ~ClassPool() { ::operator delete(m_pBlock, std::align_val_t(alignof(T))); }

    // Raw storage for one object, or null when only the reserved slot is left.
    T* Alloc() {
        Guard guard(m_Lock);
        if (m_Stack.Top() < 1)
            return nullptr;
        return m_Stack.Pop();
    }

    // Gives storage back; null and pointers that are not of this block are ignored, and so is a
    // pointer given back twice while the stack is full.
    void Free(T* p) {
        if (!p || !Owns(p))
            return;
        Guard guard(m_Lock);
        m_Stack.Push(p);
    }

    // Every object free again, handed out from the highest address down.
    void FreeAll() {
        Guard guard(m_Lock);
        m_Stack.Clear();
        for (int32_t i = 0; i < m_nCount; ++i)
            m_Stack.Push(m_pBlock + i);
    }

    bool Owns(const T* p) const { return m_nCount > 0 && p >= m_pBlock && p < m_pBlock + m_nCount; }
    // Objects that Alloc can still hand out.
    int32_t Available() const {
        Guard guard(m_Lock);
        return m_Stack.Top() > 0 ? m_Stack.Top() : 0;
    }
    int32_t Capacity() const { return m_nCount > 0 ? m_nCount - 1 : 0; }

private:
    struct Guard {
        explicit Guard(std::atomic_flag& lock) : m_Lock(lock) {
            while (m_Lock.test_and_set(std::memory_order_acquire)) {
            }
        }
        ~Guard() { m_Lock.clear(std::memory_order_release); }
        std::atomic_flag& m_Lock;
    };

    FastStack<T*> m_Stack;
    T* m_pBlock;
    int32_t m_nCount;
    mutable std::atomic_flag m_Lock = ATOMIC_FLAG_INIT;
};

}  // namespace D3D_Engine
