/*
 * Holds a heap-allocated critical section from construction to destruction and forwards locking to
 * the critical-section functions.
 */
#include "foundation/SpinLock.h"

#include "foundation/Win32.h"

CSpinLock::CSpinLock() : m_pLock(new CRITICAL_SECTION) {
    InitializeCriticalSection(m_pLock);
}

CSpinLock::~CSpinLock() {
    DeleteCriticalSection(m_pLock);
    delete m_pLock;
}

void CSpinLock::Lock() {
    EnterCriticalSection(m_pLock);
}

void CSpinLock::Unlock() {
    LeaveCriticalSection(m_pLock);
}
