/*
 * Hands out ids from a counter and recycles freed ones, oldest first.
 */
#include "resources/IDAllocator.h"

void CIDAllocator::Initialize(int start, int max, int threshold) {
    m_iCounter = start;
    m_iMax = max;
    m_iStart = start;
    m_iThreshold = threshold;
    m_listFree.clear();
}

int CIDAllocator::AllocID() {
    if (!m_listFree.empty()) {
        const int waiting = static_cast<int>(m_listFree.size());
        // With a threshold of 2, a third waiting id starts reuse, unless the counter has already
        // reached the maximum.
        if (waiting > m_iThreshold || m_iCounter >= m_iMax) {
            const int id = m_listFree.front();
            m_listFree.pop_front();
            return id;
        }
    }
    if (m_iCounter < m_iMax)
        return ++m_iCounter;
    return -1;
}

void CIDAllocator::FreeID(int id) {
    m_listFree.push_back(id);
}
