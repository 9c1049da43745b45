#pragma once
// The field types of the game's data-table records as the game script package sees them: the
// records Array2 / Array3 / Array4 (two to four 32-bit cells x, y, z, w) and the variable-length
// vector MetaVector. Records and vectors are used in place inside loaded table buffers, so their
// layouts are fixed:
//   Array2/3/4: the cells one after the other, 4 bytes each, nothing between them;
//   MetaVector (20 bytes): byte length, byte capacity, ownership flag (int32 each), then the
//   element pointer. Tables store this field in 20 bytes with a 4-byte pointer slot and one
//   unread word after it; here the 8-byte pointer covers both, packed to 4 bytes so that the
//   field keeps its size and offsets. A null pointer with a positive length means that the
//   elements follow the 20-byte field directly.
#include "script/ToluaSupport.h"

#include <cstdint>

template <class A, class B>
struct Array2 {
    A x;
    B y;
};

template <class A, class B, class C>
struct Array3 {
    A x;
    B y;
    C z;
};

template <class A, class B, class C, class D>
struct Array4 {
    A x;
    B y;
    C z;
    D w;
};

#pragma pack(push, 4)
template <class T>
class MetaVector {
public:
    // Element count: the byte length over the element size, rounded down; a negative length
    // (a damaged table) counts as empty.
    int size() const { return m_iByteSize > 0 ? m_iByteSize / static_cast<int>(sizeof(T)) : 0; }

    // Element storage: the pointed array, else the bytes after the field, else none.
    T* Elements() {
        if (m_pData) {
            return m_pData;
        }
        return m_iByteSize > 0 ? reinterpret_cast<T*>(reinterpret_cast<char*>(this) + kFieldSize) : nullptr;
    }

    // Callers check the index against size() (the script entries do).
    T& operator[](int index) { return Elements()[index]; }

    static constexpr int kFieldSize = 20;

    int32_t m_iByteSize;
    int32_t m_iByteCapacity;
    int32_t m_iOwnsData;
    T* m_pData;
};
#pragma pack(pop)

static_assert(sizeof(Array2<int, float>) == 8, "Array2 is two 4-byte cells");
static_assert(sizeof(Array3<int, float, int>) == 12, "Array3 is three 4-byte cells");
static_assert(sizeof(Array4<int, float, int, float>) == 16, "Array4 is four 4-byte cells");
static_assert(sizeof(MetaVector<int>) == MetaVector<int>::kFieldSize, "MetaVector is a 20-byte field");

namespace clientscript {
// Script indexing of a data-table vector stays inside its elements.
template <class T>
inline bool ClientScriptIndexInRange(const MetaVector<T>* vector, int index) {
    return vector && index >= 0 && index < vector->size();
}
}  // namespace clientscript
