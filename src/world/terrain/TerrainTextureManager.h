#pragma once
// The terrain's texture table: one entry per texture of the TTTable, with its paths and rendering
// parameters, its textures loaded when the first user takes a reference and released with the
// last. The texture ids of the material cells index it. A missing table, or a file that is not a
// TTTable, leaves it empty (every index invalid); an entry whose line cannot be read has no
// textures and is named on the log, and the others load. Used by one thread at a time.
#include <string>
#include <vector>

#include "engine/image/Texture.h"
#include "world/terrain/TextureTable.h"

namespace D3D_Engine {

// How entries get their textures: the engine's loader by default; tests count calls instead.
struct TerrainTextureLoader {
    Texture* (*load)(const wchar_t* path);
    Texture* (*createFlatNormal)();  // 1 x 1, colour (0.5, 0.5, 1.0), alpha 0.45
    void (*release)(Texture* texture);
};
const TerrainTextureLoader& EngineTerrainTextureLoader();

// The textures of an entry: diffuse, then normal map (null while not loaded or missing).
struct TTerrainTexturePair {
    Texture* diffuse = nullptr;
    Texture* normal = nullptr;
};

class CTerrainTextureManager {
public:
    explicit CTerrainTextureManager(const TerrainTextureLoader& loader = EngineTerrainTextureLoader());
    ~CTerrainTextureManager();
    CTerrainTextureManager(const CTerrainTextureManager&) = delete;
    CTerrainTextureManager& operator=(const CTerrainTextureManager&) = delete;

    // Reads the table through the engine file layer; `textureDir` (or null) is joined in front of
    // the file names. Returns 1; a missing table or one that is not a TTTable leaves the manager
    // empty, with the reason in GetLastError. Each entry that cannot be read (and the entries the
    // count names past the last line) gets a line on the log and in GetLastError. A table that is
    // still referenced is not replaced (0).
    int Load(const wchar_t* path, const wchar_t* textureDir);
    // With index -1 and no output: the entry count (0 when the file cannot be opened, -1 when it is
    // not a TTTable). Otherwise `index` when the entry was read into `out`, else -1 (the entry alone
    // cannot be read: the others can).
    static int ReadEntry(const wchar_t* path, int index, TTexInfo* out, const wchar_t* textureDir);

    // One more reference to entry `index`, loading its textures at the first; null for a bad index.
    TTerrainTexturePair* AddRef(int index);
    // One reference less, releasing the textures with the last; the remaining count (0 also for a
    // bad index or an entry without references).
    int ReleaseRef(int index);
    const TTexInfo* GetInfo(int index) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    int GetRefCount(int index) const;
    // Frees the table: 1, or 0 (nothing freed) while an entry is still referenced.
    int Release();
    // Normal maps are loaded only in the engine's shader mode (on by default when the device's
    // vertex shader version is above 1).
    void SetShaderMode(bool shaders) { m_shaderMode = shaders; }
    const std::string& GetLastError() const { return m_error; }

private:
    struct Entry {
        std::wstring diffusePath;
        std::wstring normalPath;  // empty: none
        int refCount = 0;
        TTerrainTexturePair textures;
        TTexInfo info;
    };
    static bool ReadTable(const wchar_t* path, std::string& text, std::string& error);

    TerrainTextureLoader m_loader;
    std::vector<Entry> m_entries;
    bool m_shaderMode;
    std::string m_error;
};

}  // namespace D3D_Engine
