#pragma once
// A short busy-waiting lock for the many small critical sections of the system. It is the same
// kind of lock as a critical section: NOT recursive, so a thread must never lock it twice.
#include "foundation/Win32Types.h"

class CSpinLock {
public:
    CSpinLock();
    ~CSpinLock();
    CSpinLock(const CSpinLock&) = delete;
    CSpinLock& operator=(const CSpinLock&) = delete;

    void Lock();
    void Unlock();

private:
    CRITICAL_SECTION* m_pLock;  // the lock word, on the heap
};
