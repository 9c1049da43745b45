/*
 * Keeps a table of terrain textures and loads each entry's images on demand. Load reads the whole
 * file into memory, parses it and fills m_entries with paths and parameters only; AddRef brings in
 * the images with the first reference and ReleaseRef drops them with the last. The reference
 * counts also guard the table itself, as Release and therefore Load refuse while one is not zero.
 * Images are made and freed through the loader given at construction.
 */
#include "world/terrain/TerrainTextureManager.h"

#include <sys/stat.h>

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"

namespace D3D_Engine {
namespace {

// A texture table is a few lines per texture: a larger file is not one.
constexpr long kMaxTableBytes = 1 << 20;

// These three wrap the engine's calls in the plain signatures that TerrainTextureLoader points to,
// with their extra arguments fixed.
Texture* LoadEngineTexture(const wchar_t* path) {
    return LoadTexture(path, FALSE);
}
Texture* CreateFlatNormal() {
    return CreateTexture(1, 1, 0.5f, 0.5f, 1.0f, 0.45f, FALSE);
}
void ReleaseEngineTexture(Texture* texture) {
    ReleaseTexture(texture);
}

}  // namespace

const TerrainTextureLoader& EngineTerrainTextureLoader() {
    static const TerrainTextureLoader loader = {LoadEngineTexture, CreateFlatNormal, ReleaseEngineTexture};
    return loader;
}

// The loader is copied, so the caller's struct need not outlive the manager.
CTerrainTextureManager::CTerrainTextureManager(const TerrainTextureLoader& loader)
    : m_loader(loader), m_shaderMode(g_VertexShaderVer > 1) {}

// Releases whatever is still loaded without looking at the counts, so pairs obtained from AddRef
// must not be used after this.
CTerrainTextureManager::~CTerrainTextureManager() {
    for (Entry& e : m_entries) {
        if (e.textures.diffuse)
            m_loader.release(e.textures.diffuse);
        if (e.textures.normal)
            m_loader.release(e.textures.normal);
    }
}

bool CTerrainTextureManager::ReadTable(const wchar_t* path, std::string& text, std::string& error) {
    FILE* f = path ? FileOpenW(path, L"rb", FILE_LOCATION_DISK) : nullptr;
    if (!f) {
        error = "cannot open the texture table";
        return false;
    }
    struct stat st;
    // The size is tested before the buffer is made, so an oversized file costs no memory. A file
    // of exactly 1 MiB passes, and an empty one counts as read.
    bool ok = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kMaxTableBytes;
    if (ok) {
        text.resize(static_cast<size_t>(st.st_size));
        ok = text.empty() || std::fread(&text[0], 1, text.size(), f) == text.size();
    }
    FileClose(f);
    if (!ok)
        error = "the texture table is not a readable file of at most 1 MiB";
    return ok;
}

int CTerrainTextureManager::ReadEntry(const wchar_t* path, int index, TTexInfo* out, const wchar_t* textureDir) {
    std::string text, error;
    // A count query on an unreadable file answers 0, while a query for an entry answers -1.
    if (!ReadTable(path, text, error))
        return index == -1 && !out ? 0 : -1;
    if (index == -1 && !out)
        return ReadTextureTableCount(text.data(), text.size());
    // Parsed into a local first, so `out` is untouched when the entry cannot be read.
    TTexInfo info;
    if (ReadTextureTableEntry(text.data(), text.size(), index, textureDir, info) != index)
        return -1;
    if (out)
        *out = info;
    return index;
}

int CTerrainTextureManager::Load(const wchar_t* path, const wchar_t* textureDir) {
    // Comes before any reading: a refused call keeps the old table and its last error.
    if (!Release())
        return 0;
    m_error.clear();
    std::string text;
    std::vector<TTexInfo> infos;
    std::vector<std::string> skipped;
    // The old entries are already gone here, so a failed read leaves an empty table.
    if (!ReadTable(path, text, m_error) ||
        !ReadTextureTable(text.data(), text.size(), textureDir, infos, m_error, &skipped))
        return 1;
    // An entry that cannot be read costs only its own texture: the others load, and the log says
    // which one to mend.
    std::string where;
    WideToUtf8String(path, where);
    for (const std::string& line : skipped) {
        OutputInfo(("Texture table " + where + ": " + line).c_str());
        m_error += (m_error.empty() ? "" : "; ") + line;
    }
    m_entries.resize(infos.size());
    for (size_t i = 0; i < infos.size(); ++i) {
        m_entries[i].info = infos[i];
        m_entries[i].diffusePath = infos[i].diffuse;
        m_entries[i].normalPath = infos[i].normal;
    }
    return 1;
}

// A failed load leaves a null pointer but still counts as a reference, and is not tried again
// until the count has been back at zero. The returned pointer refers into m_entries and holds as
// long as the reference does.
TTerrainTexturePair* CTerrainTextureManager::AddRef(int index) {
    if (index < 0 || index >= GetCount())
        return nullptr;
    Entry& e = m_entries[index];
    if (e.refCount == 0) {
        if (!e.textures.diffuse && !e.diffusePath.empty())
            e.textures.diffuse = m_loader.load(e.diffusePath.c_str());
        // The mode matters at the first reference: switching it on later adds no normal map to an
        // entry in use.
        if (m_shaderMode && !e.textures.normal)
            e.textures.normal =
                e.normalPath.empty() ? m_loader.createFlatNormal() : m_loader.load(e.normalPath.c_str());
    }
    ++e.refCount;
    return &e.textures;
}

int CTerrainTextureManager::ReleaseRef(int index) {
    if (index < 0 || index >= GetCount())
        return 0;
    Entry& e = m_entries[index];
    if (e.refCount == 0)
        return 0;
    if (--e.refCount == 0) {
        if (e.textures.diffuse)
            m_loader.release(e.textures.diffuse);
        if (e.textures.normal)
            m_loader.release(e.textures.normal);
        // Cleared so that the next AddRef sees null pointers and loads again.
        e.textures = TTerrainTexturePair();
    }
    return e.refCount;
}

const TTexInfo* CTerrainTextureManager::GetInfo(int index) const {
    return index >= 0 && index < GetCount() ? &m_entries[index].info : nullptr;
}

int CTerrainTextureManager::GetRefCount(int index) const {
    return index >= 0 && index < GetCount() ? m_entries[index].refCount : 0;
}

int CTerrainTextureManager::Release() {
    // All counts are checked before anything is cleared. Entries at zero have no textures left, so
    // clearing the vector suffices.
    for (const Entry& e : m_entries)
        if (e.refCount != 0)
            return 0;
    m_entries.clear();
    return 1;
}

}  // namespace D3D_Engine
