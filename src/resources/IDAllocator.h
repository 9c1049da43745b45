#pragma once
// Integer ids for live objects with delayed first-in first-out reuse: a freed id waits in a list
// and is handed out again only once more than `threshold` ids wait or the fresh range is used up.
// Main thread only.
#include <list>

class CIDAllocator {
public:
    // counter = start; fresh ids are start + 1 .. max. Forgets the freed ids.
    void Initialize(int start, int max, int threshold);
    // The next id, or -1 when none is left.
    int AllocID();
    // Queues the id for reuse. No check is made: an id never handed out or freed twice is taken.
    void FreeID(int id);

    int GetFreeCount() const { return static_cast<int>(m_listFree.size()); }

private:
    std::list<int> m_listFree;  // oldest first
    int m_iCounter = -1;
    int m_iMax = -1;
    int m_iStart = -1;
    int m_iThreshold = 0;
};
