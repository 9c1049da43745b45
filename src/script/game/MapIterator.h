#pragma once
// Script iterators over the standard maps that script entries hand out (std::map<K,V>): one
// key in one map, compared by map and key. A script walks a map with begin(), first(),
// second(), next() and == end(). The standard containers' script indexing is checked here too.
#include "foundation/ScriptValues.h"
#include "script/ToluaSupport.h"

#include <cstdint>
#include <map>
#include <stdexcept>
#include <vector>

// An iterator knows its map and stands on a key, not on a tree node: scripts keep iterators
// across changes of the map and past its owner's end, so an iterator holds no pointer into the
// tree. Reading or stepping past the end, reading an entry that was erased meanwhile, using an
// iterator whose map is gone (its owner reports the map freed, foundation/ScriptValues.h), or
// erasing the end or another map's entry, is a script error (a native exception the binding turns
// into one) instead of a read of freed memory or a corrupted tree. next() after its entry was
// erased goes to the entry after its key, so erasing the current entry while walking is safe.
template <class K, class V>
class MapIterator {
public:
    typedef std::map<K, V> map_type;
    typedef typename map_type::iterator iterator;

    MapIterator() = default;
    MapIterator(map_type* map, iterator position)
        : m_Map(map), m_Serial(ScriptValues::Watch(map)), m_AtEnd(position == map->end()) {
        if (!m_AtEnd)
            m_Key = position->first;
    }

    K first() const { return Entry()->first; }
    V second() const { return Entry()->second; }
    void next() {
        map_type& map = Map();
        if (m_AtEnd)
            throw std::out_of_range("the iterator is at the end of its map");
        const iterator after = map.upper_bound(m_Key);
        m_AtEnd = after == map.end();
        if (!m_AtEnd)
            m_Key = after->first;
    }
    // Compares map, end and key; touches neither map.
    bool operator==(const MapIterator& other) const {
        if (m_Map != other.m_Map || m_Serial != other.m_Serial || m_AtEnd != other.m_AtEnd)
            return false;
        const typename map_type::key_compare less{};
        return m_AtEnd || (!less(m_Key, other.m_Key) && !less(other.m_Key, m_Key));
    }

    // This iterator's entry, for erasing it from `map`.
    iterator EntryOf(const map_type* map) const {
        if (map != m_Map)
            throw std::invalid_argument("the iterator belongs to another map");
        return Entry();
    }

private:
    map_type& Map() const {
        if (!m_Map)
            throw std::out_of_range("the iterator is at the end of its map");
        if (ScriptValues::WatchedSerial(m_Map) != m_Serial)
            throw std::logic_error("the iterator's map is gone");
        return *m_Map;
    }

    iterator Entry() const {
        map_type& map = Map();
        if (m_AtEnd)
            throw std::out_of_range("the iterator is at the end of its map");
        const iterator found = map.find(m_Key);
        if (found == map.end())
            throw std::out_of_range("the iterator's entry was erased");
        return found;
    }

    map_type* m_Map = nullptr;  // compared, and used only while its serial is still watched
    uint64_t m_Serial = 0;
    bool m_AtEnd = true;
    K m_Key{};
};

// begin, end and erase of the maps scripts walk (bound with the map as self).
template <class K, class V>
MapIterator<K, V> ScriptMapBegin(std::map<K, V>* map) {
    return MapIterator<K, V>(map, map->begin());
}
template <class K, class V>
MapIterator<K, V> ScriptMapEnd(std::map<K, V>* map) {
    return MapIterator<K, V>(map, map->end());
}
template <class K, class V>
void ScriptMapErase(std::map<K, V>* map, const MapIterator<K, V>& position) {
    map->erase(position.EntryOf(map));
}

namespace clientscript {
template <class T, class Allocator>
inline bool ClientScriptIndexInRange(const std::vector<T, Allocator>* vector, int index) {
    return vector && index >= 0 && static_cast<size_t>(index) < vector->size();
}
}  // namespace clientscript
