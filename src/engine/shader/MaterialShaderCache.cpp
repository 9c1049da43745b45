/*
 * Keeps reference-counted sets of linked pixel shaders by recipe key. A builder calls Acquire,
 * links the shaders itself when the count comes back 0, and passes them to Insert; each successful
 * Acquire or Insert is balanced by one Release. The lock is dropped between these calls, so two
 * threads can miss on one key and both link it, which Insert settles by looking the key up again.
 */
#include "engine/shader/MaterialShaderCache.h"

namespace D3D_Engine {

namespace {

class CacheLock {
public:
    explicit CacheLock(CSpinLock& lock) : m_lock(lock) { m_lock.Lock(); }
    ~CacheLock() { m_lock.Unlock(); }
    CacheLock(const CacheLock&) = delete;
    CacheLock& operator=(const CacheLock&) = delete;

private:
    CSpinLock& m_lock;
};

MaterialPixelShaderCache g_MaterialPixelShaderCache;

}  // namespace

MaterialPixelShaderCache& GetMaterialPixelShaderCache() {
    return g_MaterialPixelShaderCache;
}

void MaterialPixelShaderCache::Acquire(MATERIALPIXELSHADER& out, const char* key, bool wantVariants) {
    out.iRefCount = 0;
    if (!key)
        return;
    CacheLock lock(m_Lock);
    const auto found = m_Shaders.find(key);
    if (found == m_Shaders.end())
        return;
    MATERIALPIXELSHADER& stored = found->second;
    if (!stored.bVariants && wantVariants)
        return;
    ++stored.iRefCount;
    out = stored;
}

void MaterialPixelShaderCache::Insert(MATERIALPIXELSHADER& out, const char* key, MATERIALPIXELSHADER* offered) {
    out.iRefCount = 0;
    if (!key || !offered)
        return;
    CacheLock lock(m_Lock);
    const auto found = m_Shaders.find(key);
    if (found == m_Shaders.end()) {
        offered->iRefCount = 1;
        out = m_Shaders.emplace(key, *offered).first->second;
        return;
    }
    MATERIALPIXELSHADER& stored = found->second;
    offered->iRefCount = ++stored.iRefCount;
    if (offered->bVariants && offered->bVariants != stored.bVariants) {
        // Moving a shader nulls it in the offer, so the caller's release of the leftovers spares
        // what the cache now holds.
        for (int slot = 0; slot < kMaterialShaderSlots; ++slot) {
            if (!stored.lpShaders[slot]) {
                stored.lpShaders[slot] = offered->lpShaders[slot];
                offered->lpShaders[slot] = nullptr;
            }
        }
        stored.bVariants = 1;
    }
    out = stored;
}

int32_t MaterialPixelShaderCache::Release(const char* key) {
    if (!key)
        return -1;
    CacheLock lock(m_Lock);
    const auto found = m_Shaders.find(key);
    if (found == m_Shaders.end())
        return -1;
    const int32_t count = found->second.iRefCount;
    if (count > 1) {
        found->second.iRefCount = count - 1;
        return count - 1;
    }
    // The entry goes under the lock, so no later Acquire can hand out a set its last holder is
    // about to release.
    m_Shaders.erase(found);
    return count - 1;
}

size_t MaterialPixelShaderCache::GetCount() {
    CacheLock lock(m_Lock);
    return m_Shaders.size();
}

}  // namespace D3D_Engine
