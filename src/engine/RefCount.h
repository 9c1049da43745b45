#pragma once
// Base of the engine's reference-counted records (render-state keys, primitive records,
// renderables, particles): a reference count that starts at 1 and a Release that deletes the
// object when the last reference goes.
#include <cstdint>

namespace D3D_Engine {

class RefCount {
public:
    RefCount() = default;
    RefCount(const RefCount&) = default;
    RefCount& operator=(const RefCount&) = default;
    virtual ~RefCount() = default;

    // Drops one reference; the object deletes itself when the count was 1. Returns the new count.
    virtual int32_t Release() {
        const int32_t count = --m_iRefCount;
        if (count == 0)
            delete this;
        return count;
    }

    int32_t m_iRefCount = 1;
};

}  // namespace D3D_Engine
