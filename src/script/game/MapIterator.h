#pragma once
// Script iterators over the standard maps that script entries hand out (std::map<K,V>): one
// position in one map, compared by map and position. A script walks a map with begin(), first(),
// second(), next() and == end(). The standard containers' script indexing is checked here too.
#include "script/ToluaSupport.h"

#include <iterator>
#include <map>
#include <stdexcept>
#include <vector>

// An iterator knows its map: reading or stepping past the end, or erasing the end or another
// map's entry, is a script error (a native exception the binding turns into one) instead of a
// read of the map's header or a corrupted tree.
template <class K, class V>
class MapIterator {
public:
    typedef std::map<K, V> map_type;
    typedef typename map_type::iterator iterator;

    MapIterator() = default;
    MapIterator(map_type* map, iterator position) : m_Map(map), m_Position(position) {}

    K first() const { return Entry()->first; }
    V second() const { return Entry()->second; }
    void next() { m_Position = std::next(Entry()); }
    bool operator==(const MapIterator& other) const { return m_Map == other.m_Map && m_Position == other.m_Position; }

    // This iterator's entry, for erasing it from `map`.
    iterator EntryOf(const map_type* map) const {
        if (map != m_Map)
            throw std::invalid_argument("the iterator belongs to another map");
        return Entry();
    }

private:
    iterator Entry() const {
        if (!m_Map || m_Position == m_Map->end())
            throw std::out_of_range("the iterator is at the end of its map");
        return m_Position;
    }

    map_type* m_Map = nullptr;
    iterator m_Position{};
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
