#pragma once
// Script iterators over the standard maps that script entries hand out (std::map<K,V>): one
// position in the map, compared by position. A script walks a map with begin(), first(),
// second(), next() and == end(). The standard containers' script indexing is checked here too.
#include "script/ToluaSupport.h"

#include <map>
#include <vector>

template <class K, class V>
class MapIterator {
public:
    typedef typename std::map<K, V>::iterator iterator;

    MapIterator() = default;
    MapIterator(iterator position) : m_Position(position) {}  // from begin()/end()
    operator iterator() const { return m_Position; }          // for erase()

    K first() const { return m_Position->first; }
    V second() const { return m_Position->second; }
    void next() { ++m_Position; }
    bool operator==(const MapIterator& other) const { return m_Position == other.m_Position; }

private:
    iterator m_Position{};
};

namespace clientscript {
template <class T, class Allocator>
inline bool ClientScriptIndexInRange(const std::vector<T, Allocator>* vector, int index) {
    return vector && index >= 0 && static_cast<size_t>(index) < vector->size();
}
}  // namespace clientscript
