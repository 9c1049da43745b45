#pragma once
// The resources a pool keeps "fake-loaded": fetched ahead as private copies so that they are ready
// when a scene asks for them, each with a tag. A tag can be marked; the next taker of the marked
// entry gets it when the id matches, and otherwise it goes back to the pool.
#include <cstddef>
#include <utility>
#include <vector>

namespace resources {

template <class T>
class FakeGlobalList {
public:
    void Add(T* resource, int tag) { m_entries.emplace_back(resource, tag); }

    // True when there are entries and all of them have completed.
    bool AllComplete() const {
        if (m_entries.empty())
            return false;
        for (const auto& entry : m_entries)
            if (!entry.first->GetCompleteFlag())
                return false;
        return true;
    }

    // Hands every entry to `put` (the pool's Put) and empties the list.
    template <class Put>
    void Release(Put put) {
        std::vector<std::pair<T*, int>> entries;
        entries.swap(m_entries);
        for (const auto& entry : entries)
            put(entry.first);
    }

    // Marks the last entry with `tag`; nothing changes when none has it.
    void MarkTag(int tag) {
        for (int i = static_cast<int>(m_entries.size()) - 1; i >= 0; --i)
            if (m_entries[static_cast<std::size_t>(i)].second == tag) {
                m_tagIndex = i;
                return;
            }
    }

    // Takes the marked entry out: it is returned when its id is `id`; otherwise nobody takes it
    // over and it goes back through `put`. The mark is cleared either way.
    template <class Put>
    T* TakeTagged(int id, Put put) {
        if (m_tagIndex < 0)
            return nullptr;
        if (m_tagIndex >= static_cast<int>(m_entries.size())) {
            m_tagIndex = -1;
            return nullptr;
        }
        T* resource = m_entries[static_cast<std::size_t>(m_tagIndex)].first;
        m_entries.erase(m_entries.begin() + m_tagIndex);
        m_tagIndex = -1;
        if (resource->GetID() == id)
            return resource;
        put(resource);
        return nullptr;
    }

    int Count() const { return static_cast<int>(m_entries.size()); }
    int TagIndex() const { return m_tagIndex; }

private:
    std::vector<std::pair<T*, int>> m_entries;
    int m_tagIndex = -1;
};

}  // namespace resources
