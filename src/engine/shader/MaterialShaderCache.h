#pragma once
// The material pixel-shader cache: one process-wide map from a recipe key (the 32-character
// upper-case MD5 digest of a sub-material's layer recipe) to the set of pixel shaders linked for
// that recipe and the number of sub-materials holding it. A builder asks the cache first, links
// only on a miss, offers what it linked, and gives its reference back on release.
//
// The cache never releases a shader: the records name the shaders and the holders release them
// when Release says they were the last. Every operation holds the cache's spin lock for its whole
// duration and calls nothing outside the cache under it, so the main thread and the engine
// loading thread may use it at the same time.
#include "foundation/SpinLock.h"

#include <cstdint>
#include <map>
#include <string>

class IDirect3DPixelShader9;

namespace D3D_Engine {

// Shader slots of a set: 0 main, 1..3 PRT variants for t0..t2, 4 OpenGL ES main, 5..7 OpenGL ES
// PRT variants for t0..t2.
constexpr int kMaterialShaderSlots = 8;

struct MATERIALPIXELSHADER {
    int32_t iRefCount = 0;  // holders of this set; 0 in a record that carries no set
    uint8_t bVariants = 0;  // the set includes the PRT variants (slots 1..3 and 5..7)
    IDirect3DPixelShader9* lpShaders[kMaterialShaderSlots] = {};
};

class MaterialPixelShaderCache {
public:
    MaterialPixelShaderCache() = default;
    MaterialPixelShaderCache(const MaterialPixelShaderCache&) = delete;
    MaterialPixelShaderCache& operator=(const MaterialPixelShaderCache&) = delete;

    // A hit (the key is stored, with variants or none wanted) raises the stored count and copies
    // the record into `out`; otherwise `out` keeps count 0 and the caller links the shaders. A
    // stored set without variants is left alone when variants are wanted.
    void Acquire(MATERIALPIXELSHADER& out, const char* key, bool wantVariants);
    // Offers a linked set. An absent key stores `offered` with count 1; a present key gains a
    // holder (its new count is written into `offered`) and, when `offered` has variants the
    // stored set lacks, takes over the offered shaders for its empty slots (those slots of
    // `offered` become null). `out` receives the stored record. When the count that comes back
    // is 2 or more, the caller releases every shader still in `offered`.
    void Insert(MATERIALPIXELSHADER& out, const char* key, MATERIALPIXELSHADER* offered);
    // Gives one reference back: the new count, or -1 for a null or absent key. At 1 or less the
    // entry goes and the count minus 1 comes back; below 1 the caller releases the shaders.
    int32_t Release(const char* key);

    // The number of keys stored.
    size_t GetCount();

private:
    CSpinLock m_Lock;
    std::map<std::string, MATERIALPIXELSHADER> m_Shaders;
};

// The engine's cache, made before main and kept until the process exits.
MaterialPixelShaderCache& GetMaterialPixelShaderCache();

}  // namespace D3D_Engine
