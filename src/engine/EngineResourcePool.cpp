#include "engine/EngineResourcePool.h"

#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/SceneServices.h"
#include "engine/audio/Ogg.h"
#include "engine/audio/Wave.h"
#include "engine/image/Texture.h"
#include "engine/image/TextureFrameLoaders.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

namespace D3D_Engine {

// The slots of one key: nearly always one, kept without an allocation.
class PoolSlotList {
public:
    void clear() {
        m_size = 0;
        m_more.clear();
    }
    void push_back(UINT slot) {
        if (m_size < kInline)
            m_inline[m_size] = slot;
        else
            m_more.push_back(slot);
        ++m_size;
    }
    size_t size() const { return m_size; }
    // Only lists of more than one are sorted: then into the vector whole.
    UINT* begin() { return m_size <= kInline ? m_inline : Spill(); }
    UINT* end() { return begin() + m_size; }

private:
    static constexpr size_t kInline = 4;
    UINT* Spill() {
        if (m_more.size() != m_size)
            m_more.insert(m_more.begin(), m_inline, m_inline + kInline);
        return m_more.data();
    }
    UINT m_inline[kInline] = {};
    std::vector<UINT> m_more;
    size_t m_size = 0;
};

// An open-addressing table of (key, slot) pairs, where a key may stand with several slots. A look-up
// usually touches one cache line: with tens of thousands of entries in a pool, the misses of a
// node-based map were most of a request's cost.
class PoolSlotTable {
public:
    // Adds the pair; false when memory runs out (nothing changed then).
    bool Add(uint64_t key, UINT slot) {
        if ((m_used + 1) * 10 > m_cells.size() * 7 && !Grow())
            return false;
        size_t i = Home(key);
        while (m_cells[i].state == kFull)
            i = (i + 1) & (m_cells.size() - 1);
        if (m_cells[i].state == kEmpty)
            ++m_used;
        m_cells[i] = Cell{key, slot, kFull};
        ++m_full;
        return true;
    }
    void Remove(uint64_t key, UINT slot) {
        if (m_cells.empty())
            return;
        for (size_t i = Home(key); m_cells[i].state != kEmpty; i = (i + 1) & (m_cells.size() - 1))
            if (m_cells[i].state == kFull && m_cells[i].key == key && m_cells[i].slot == slot) {
                m_cells[i].state = kGone;
                --m_full;
                return;
            }
    }
    // The key's slots, lowest first, into `out` (cleared first).
    template <class Out>
    void Find(uint64_t key, Out& out) const {
        out.clear();
        if (m_cells.empty())
            return;
        for (size_t i = Home(key); m_cells[i].state != kEmpty; i = (i + 1) & (m_cells.size() - 1))
            if (m_cells[i].state == kFull && m_cells[i].key == key)
                out.push_back(m_cells[i].slot);
        if (out.size() > 1)
            std::sort(out.begin(), out.end());
    }
    // The first slot found for the key, or -1.
    int64_t FindOne(uint64_t key) const {
        if (m_cells.empty())
            return -1;
        for (size_t i = Home(key); m_cells[i].state != kEmpty; i = (i + 1) & (m_cells.size() - 1))
            if (m_cells[i].state == kFull && m_cells[i].key == key)
                return m_cells[i].slot;
        return -1;
    }

private:
    enum : uint32_t { kEmpty = 0, kFull = 1, kGone = 2 };
    struct Cell {
        uint64_t key;
        UINT slot;
        uint32_t state;
    };
    size_t Home(uint64_t key) const {
        // The keys are hashes or pointers: mixed once more, so that either spreads over the cells.
        key ^= key >> 33;
        key *= 0xFF51AFD7ED558CCDULL;
        key ^= key >> 33;
        return static_cast<size_t>(key) & (m_cells.size() - 1);
    }
    bool Grow() {
        size_t size = 16;
        while (size * 7 < (m_full + 1) * 20)
            size *= 2;
        std::vector<Cell> cells;
        try {
            cells.assign(size, Cell{0, 0, kEmpty});
        } catch (const std::bad_alloc&) {
            return false;
        }
        cells.swap(m_cells);
        m_used = m_full = 0;
        for (const Cell& cell : cells)
            if (cell.state == kFull) {
                size_t i = Home(cell.key);
                while (m_cells[i].state != kEmpty)
                    i = (i + 1) & (m_cells.size() - 1);
                m_cells[i] = cell;
                ++m_used;
                ++m_full;
            }
        return true;
    }
    std::vector<Cell> m_cells;
    size_t m_used = 0;  // cells full or emptied since the last growth
    size_t m_full = 0;
};

// What a pool keeps beside its slot array (see TResourcePool::lpIndex). Every member changes only
// under the pool lock.
struct TPoolIndex {
    // A hash of each occupied slot's key, with the slot (equal keys share a slot while it lives, but
    // a failed or dying entry may stand beside a new one of its key). Emitter slots without a file
    // name are not here: they never match.
    PoolSlotTable byKey;
    // Each texture frame handed out, by its address, with the slot that held it when it was noted:
    // checked against the slot before it is trusted.
    PoolSlotTable byPayload;
    // The empty slots below the capacity, as a min-heap: a claim takes the lowest, as a scan from
    // the first slot would. Its capacity is kept at the slot array's, so a push never allocates.
    std::vector<UINT> freeSlots;
};

TResourcePool g_BoneAnimationPool;
TResourcePool g_EmitterDataPool;
TResourcePool g_MaterialPool;
TResourcePool g_MeshDataPool;
TResourcePool g_TextureFramePool;
TResourcePool g_SoundFilePool;

namespace {

// The pools are constant-initialised (usable before any static initialiser runs); this one only
// arranges for them to be cleared at process exit. Only the bone-group and sound-file pools are
// cleared there: their records are plain memory. The emitter, material, mesh-data and
// texture-frame pools are cleared by the engine's release; when the process ends without it
// (`exit` from a library while the game runs) their records would reach the material shader
// cache, the device and the loading thread, which are other objects with static storage that
// may be destroyed (or locked by another thread) by then: the system takes that memory back.
struct PoolExitClear {
    PoolExitClear() {
        std::atexit([] {
            ClearBoneAnimationPool(&g_BoneAnimationPool);
            ClearSoundFilePool(&g_SoundFilePool);
        });
    }
} g_PoolExitClear;

enum class Kind { Bone, Emitter, Material, Mesh, Frame, Sound };

enum : int32_t { LOAD_DONE = 0, LOAD_RUNNING = 1, LOAD_FAILED = 2 };

constexpr UINT kGrowStep = 256;

void Pause(int& spins) {
    if (++spins > 64)
        std::this_thread::yield();
}

template <class T>
void TakeFlag(std::atomic<T>& flag) {
    int spins = 0;
    for (;;) {
        T expected = 0;
        if (flag.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
            return;
        Pause(spins);
    }
}

template <class T>
void DropFlag(std::atomic<T>& flag) {
    flag.store(0, std::memory_order_release);
}

class PoolLock {
public:
    explicit PoolLock(TResourcePool* pool) : m_pool(pool) {
        TakeFlag(m_pool->iLock);
        m_pool->uLockTakes.fetch_add(1, std::memory_order_relaxed);
    }
    ~PoolLock() { Unlock(); }
    PoolLock(const PoolLock&) = delete;
    PoolLock& operator=(const PoolLock&) = delete;
    void Unlock() {
        if (m_held) {
            m_held = false;
            DropFlag(m_pool->iLock);
        }
    }

private:
    TResourcePool* m_pool;
    bool m_held = true;
};

// Waits (with the pool lock held) until a claimed entry's load has finished or failed; the
// publisher never needs the pool lock, and a failing loader marks the entry before it asks for it.
// Only for entries that are published or being finished (a request for a key still loading waits
// without the lock: FindOrClaim).
int32_t WaitLoaded(TPoolEntry* entry) {
    int spins = 0;
    int32_t state;
    while ((state = entry->bLoading.load(std::memory_order_acquire)) == LOAD_RUNNING)
        Pause(spins);
    return state;
}

// ---- Keys ----

struct Key {
    wchar_t* lpWide = nullptr;  // owned lower-cased copy until it moves into an entry
    char* lpName = nullptr;
    DWORD dwKind = 0;
    DWORD dwColor = 0;
    DWORD dwParam = 0;
    int32_t iWidth = 0;
    int32_t iHeight = 0;

    Key() = default;
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        MemFree(lpWide);
        MemFree(lpName);
    }
};

wchar_t* CopyLowerWide(const wchar_t* text) {
    const size_t length = std::wcslen(text);
    auto* copy = static_cast<wchar_t*>(MemAlloc(static_cast<long long>((length + 1) * sizeof(wchar_t))));
    if (!copy)
        return nullptr;
    std::wmemcpy(copy, text, length + 1);
    return WStrLwr(copy);
}

// The whole name is kept: a name cut to a fixed buffer could make two different keys equal.
char* CopyLowerNarrow(const char* text) {
    const size_t length = std::strlen(text);
    auto* copy = static_cast<char*>(MemAlloc(static_cast<long long>(length + 1)));
    if (!copy)
        return nullptr;
    std::memcpy(copy, text, length + 1);
    return _strlwr(copy);
}

bool KeysMatch(Kind kind, const TPoolEntry* entry, const Key& key) {
    switch (kind) {
    case Kind::Bone:
    case Kind::Material:
    case Kind::Mesh:
        return WStrCmp(entry->lpKey, key.lpWide) == 0 && std::strcmp(entry->lpName, key.lpName) == 0;
    case Kind::Emitter:
        // An empty or absent file name never matches: every such request makes its own default.
        return key.lpWide && key.lpWide[0] && entry->lpKey && entry->lpKey[0] && WStrCmp(entry->lpKey, key.lpWide) == 0;
    case Kind::Frame:
        if (entry->dwKind != key.dwKind || entry->dwParam != key.dwParam)
            return false;
        if (key.dwKind == 0)
            return entry->dwColor == key.dwColor && entry->iWidth == key.iWidth && entry->iHeight == key.iHeight;
        if (WStrCmp(entry->lpKey, key.lpWide) != 0)
            return false;
        return key.dwKind == 1 || (entry->iWidth == key.iWidth && entry->iHeight == key.iHeight);
    case Kind::Sound:
        return entry->dwParam == key.dwParam && WStrCmp(entry->lpKey, key.lpWide) == 0;
    }
    return false;
}

bool HasId(Kind kind) {
    return kind == Kind::Emitter || kind == Kind::Material || kind == Kind::Mesh;
}

// ---- The index of keys ----

// The fields a key is compared by (KeysMatch), hashed alike for a request and an entry.
struct KeyFields {
    const wchar_t* lpWide;
    const char* lpName;
    DWORD dwKind;
    DWORD dwColor;
    DWORD dwParam;
    int32_t iWidth;
    int32_t iHeight;
};

KeyFields FieldsOf(const Key& key) {
    return {key.lpWide, key.lpName, key.dwKind, key.dwColor, key.dwParam, key.iWidth, key.iHeight};
}

KeyFields FieldsOf(const TPoolEntry* entry) {
    return {entry->lpKey, entry->lpName, entry->dwKind, entry->dwColor, entry->dwParam, entry->iWidth, entry->iHeight};
}

// An emitter without a file name never matches another request: it is not indexed.
bool Indexed(Kind kind, const KeyFields& key) {
    return kind != Kind::Emitter || (key.lpWide && key.lpWide[0]);
}

constexpr uint64_t kHashPrime = 1099511628211ULL;

void HashIn(uint64_t& hash, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        hash ^= (value >> (i * 8)) & 0xFF;
        hash *= kHashPrime;
    }
}

void HashWide(uint64_t& hash, const wchar_t* text) {
    for (; text && *text; ++text)
        HashIn(hash, static_cast<uint32_t>(*text));
}

uint64_t KeyHash(Kind kind, const KeyFields& key) {
    uint64_t hash = 14695981039346656037ULL;
    HashIn(hash, static_cast<uint64_t>(kind));
    switch (kind) {
    case Kind::Bone:
    case Kind::Material:
    case Kind::Mesh:
        HashWide(hash, key.lpWide);
        for (const char* c = key.lpName; c && *c; ++c)
            HashIn(hash, static_cast<unsigned char>(*c));
        break;
    case Kind::Emitter:
        HashWide(hash, key.lpWide);
        break;
    case Kind::Frame:
        HashIn(hash, key.dwKind);
        HashIn(hash, key.dwParam);
        if (key.dwKind == 0) {
            HashIn(hash, key.dwColor);
        } else {
            HashWide(hash, key.lpWide);
        }
        if (key.dwKind != 1) {
            HashIn(hash, static_cast<uint32_t>(key.iWidth));
            HashIn(hash, static_cast<uint32_t>(key.iHeight));
        }
        break;
    case Kind::Sound:
        HashIn(hash, key.dwParam);
        HashWide(hash, key.lpWide);
        break;
    }
    return hash;
}

// The pool's index, made at its first use; null when memory runs out. Pool lock held.
TPoolIndex* IndexOf(TResourcePool* pool) {
    if (!pool->lpIndex)
        pool->lpIndex = new (std::nothrow) TPoolIndex;
    return pool->lpIndex;
}

// Adds an occupied slot to the index of keys; false when memory runs out (nothing changed then).
bool IndexSlot(TPoolIndex* index, Kind kind, const KeyFields& key, UINT slot) {
    return !Indexed(kind, key) || index->byKey.Add(KeyHash(kind, key), slot);
}

void PushFreeSlot(TPoolIndex* index, UINT slot) {
    // Reserved to the capacity when the array grew: no allocation here.
    index->freeSlots.push_back(slot);
    std::push_heap(index->freeSlots.begin(), index->freeSlots.end(), std::greater<UINT>());
}

// Takes an emptied slot's entry out of the index and puts the slot among the empty ones. Pool
// lock held, the slot already null.
void UnindexSlot(TPoolIndex* index, Kind kind, const TPoolEntry* entry, UINT slot) {
    const KeyFields key = FieldsOf(entry);
    if (Indexed(kind, key))
        index->byKey.Remove(KeyHash(kind, key), slot);
    if (kind == Kind::Frame && entry->bFrameNoted)
        index->byPayload.Remove(reinterpret_cast<uintptr_t>(entry->lpData.load(std::memory_order_relaxed)), slot);
    PushFreeSlot(index, slot);
}

// Notes the slot of a texture frame handed out, once, so that its release finds it; false when
// memory runs out. Pool lock held.
bool NoteFrame(TPoolIndex* index, TPoolEntry* entry, const void* frame, UINT slot) {
    if (entry->bFrameNoted)
        return true;
    if (!index->byPayload.Add(reinterpret_cast<uintptr_t>(frame), slot))
        return false;
    entry->bFrameNoted = true;
    return true;
}

// ---- Payloads ----

// A hit on a live slot, or an add-ref: build what the flags ask for and the payload lacks. Runs
// with the pool lock held.
void BuildMissing(Kind kind, void* payload, DWORD flags) {
    if (kind == Kind::Material) {
        auto* material = static_cast<MATERIAL*>(payload);
        if ((flags & POOLFLAG_BUILD_SHADERS) && !material->bBuilt.load(std::memory_order_acquire))
            BuildMaterialShaders(material, flags, -1);
    } else if (kind == Kind::Mesh) {
        auto* mesh = static_cast<TMeshData*>(payload);
        if ((flags & POOLFLAG_BUILD_BUFFERS) && !mesh->bBuilt.load(std::memory_order_acquire))
            SceneContent().BuildMeshBuffers(mesh, flags, -1);
    }
}

// Takes and drops the busy flag of the payloads that have one.
void TakeBusy(Kind kind, void* payload) {
    if (kind == Kind::Material)
        TakeFlag(static_cast<MATERIAL*>(payload)->bBusy);
    else if (kind == Kind::Mesh)
        TakeFlag(static_cast<TMeshData*>(payload)->iBusy);
    else if (kind == Kind::Sound)
        static_cast<CSoundFileBase*>(payload)->BeginBusy();
}

void DropBusy(Kind kind, void* payload) {
    if (kind == Kind::Material)
        DropFlag(static_cast<MATERIAL*>(payload)->bBusy);
    else if (kind == Kind::Mesh)
        DropFlag(static_cast<TMeshData*>(payload)->iBusy);
    else if (kind == Kind::Sound)
        static_cast<CSoundFileBase*>(payload)->EndBusy();
}

void FreeFramePayload(TEXTUREFRAME* frame) {
    if (frame->lpTexture)
        frame->lpTexture->Release();
    MemFree(frame->lpFileName);
    MemFree(frame);
}

void DestroyPayload(Kind kind, void* payload) {
    switch (kind) {
    case Kind::Bone:
        SceneContent().FreeBoneGroup(static_cast<CBoneGroup*>(payload));
        break;
    case Kind::Emitter:
        SceneContent().FreeEmitterData(static_cast<TEmitterData*>(payload));
        break;
    case Kind::Material:
        DestroyMaterial(static_cast<MATERIAL*>(payload));
        break;
    case Kind::Mesh:
        SceneContent().FreeMeshData(static_cast<TMeshData*>(payload));
        break;
    case Kind::Frame:
        FreeFramePayload(static_cast<TEXTUREFRAME*>(payload));
        break;
    case Kind::Sound: {
        auto* reader = static_cast<CSoundFileBase*>(payload);
        reader->Close();
        delete reader;
        break;
    }
    }
}

void FreeEntry(TPoolEntry* entry) {
    MemFree(entry->lpKey);
    MemFree(entry->lpName);
    delete entry;
}

// ---- Slots ----

// Takes the lowest empty slot, growing the array by 256 when there is none; -1 when memory runs
// out (nothing changed then). Pool lock held.
int TakeEmptySlot(TResourcePool* pool) {
    TPoolIndex* index = IndexOf(pool);
    if (!index)
        return -1;
    if (index->freeSlots.empty()) {
        const unsigned long long grown = static_cast<unsigned long long>(pool->uCapacity) + kGrowStep;
        if (grown > 0x7FFFFFFFULL)
            return -1;
        try {
            index->freeSlots.reserve(static_cast<size_t>(grown));
        } catch (const std::bad_alloc&) {
            return -1;
        }
        auto** slots = static_cast<TPoolEntry**>(MemAlloc(static_cast<long long>(grown * sizeof(TPoolEntry*))));
        if (!slots)
            return -1;
        if (pool->uCapacity)
            std::memcpy(slots, pool->lpSlots, pool->uCapacity * sizeof(TPoolEntry*));
        std::memset(slots + pool->uCapacity, 0, kGrowStep * sizeof(TPoolEntry*));
        MemFree(pool->lpSlots);
        pool->lpSlots = slots;
        const UINT first = pool->uCapacity;
        pool->uCapacity = static_cast<UINT>(grown);
        for (UINT i = first; i < pool->uCapacity; ++i)
            PushFreeSlot(index, i);
    }
    std::pop_heap(index->freeSlots.begin(), index->freeSlots.end(), std::greater<UINT>());
    const UINT slot = index->freeSlots.back();
    index->freeSlots.pop_back();
    return static_cast<int>(slot);
}

// Puts a new loading entry holding the key into slot `slot`, taken by TakeEmptySlot; on failure
// the slot is empty again. Pool lock held.
TPoolEntry* ClaimSlot(TResourcePool* pool, Kind kind, int slot, Key& key) {
    TPoolIndex* index = pool->lpIndex;
    auto* entry = new (std::nothrow) TPoolEntry;
    if (!entry || !IndexSlot(index, kind, FieldsOf(key), static_cast<UINT>(slot))) {
        delete entry;
        PushFreeSlot(index, static_cast<UINT>(slot));
        return nullptr;
    }
    entry->lpKey = key.lpWide;
    entry->lpName = key.lpName;
    key.lpWide = nullptr;
    key.lpName = nullptr;
    entry->dwKind = key.dwKind;
    entry->dwColor = key.dwColor;
    entry->dwParam = key.dwParam;
    entry->iWidth = key.iWidth;
    entry->iHeight = key.iHeight;
    entry->bLoading.store(LOAD_RUNNING, std::memory_order_relaxed);
    pool->lpSlots[slot] = entry;
    ++pool->iUsedCount;
    return entry;
}

struct Lookup {
    int iSlot = -1;                 // the hit, or the claimed slot
    TPoolEntry* lpEntry = nullptr;  // claimed entry (null on a hit or a failure)
    void* lpHit = nullptr;          // payload of a hit
};

// Step one of every acquire: a live slot of the key gets one more reference; otherwise a new
// slot is claimed for the caller's load. A slot of the key that another thread still loads is
// waited for with the pool lock let go (the lookup starts again once that load has ended), so that
// requests for other keys, and that loader's own requests, go on meanwhile.
Lookup FindOrClaim(TResourcePool* pool, Kind kind, Key& key, DWORD flags) {
    for (int spins = 0;; Pause(spins)) {
        Lookup result;
        PoolLock lock(pool);
        TPoolIndex* index = IndexOf(pool);
        if (!index)
            return result;
        const KeyFields fields = FieldsOf(key);
        bool loading = false;
        if (Indexed(kind, fields)) {
            // The slots of this key's hash, lowest first: the first live one of the key is the hit.
            PoolSlotList candidates;
            index->byKey.Find(KeyHash(kind, fields), candidates);
            for (UINT i : candidates) {
                TPoolEntry* entry = pool->lpSlots[i];
                if (!KeysMatch(kind, entry, key))
                    continue;
                const int32_t state = entry->bLoading.load(std::memory_order_acquire);
                if (state == LOAD_RUNNING) {
                    loading = true;
                    break;
                }
                if (state != LOAD_DONE)
                    continue;  // a failed load: its thread removes it
                void* payload = entry->lpData.load(std::memory_order_acquire);
                if (kind == Kind::Frame) {
                    if (!payload || !NoteFrame(index, entry, payload, i))
                        continue;
                    ++static_cast<TEXTUREFRAME*>(payload)->iRefCount;
                } else {
                    if (entry->iRefCount <= 0)
                        continue;
                    BuildMissing(kind, payload, flags);
                    ++entry->iRefCount;
                }
                result.iSlot = static_cast<int>(i);
                result.lpHit = payload;
                return result;
            }
        }
        if (loading)
            continue;  // the lock goes with this pass's scope
        const int slot = TakeEmptySlot(pool);
        if (slot < 0)
            return result;
        TPoolEntry* entry = ClaimSlot(pool, kind, slot, key);
        if (!entry)
            return result;
        result.iSlot = slot;
        result.lpEntry = entry;
        return result;
    }
}

int NextId(TResourcePool* pool) {
    TakeFlag(pool->iIdLock);
    const int id = pool->iNextId++;
    DropFlag(pool->iIdLock);
    return id;
}

// The end of a load that ran outside the lock: publish the payload, or free the claimed slot.
// Returns whether the payload was published.
bool FinishLoad(TResourcePool* pool, Kind kind, int slot, TPoolEntry* entry, void* payload, DWORD flags) {
    if (!payload) {
        // Marked first, so that a thread that waits on this entry with the pool lock held moves on.
        entry->bLoading.store(LOAD_FAILED, std::memory_order_release);
        {
            PoolLock lock(pool);
            // A clear in between has already dropped the slot (but never frees a failed entry).
            if (static_cast<UINT>(slot) < pool->uCapacity && pool->lpSlots[slot] == entry) {
                pool->lpSlots[slot] = nullptr;
                --pool->iUsedCount;
                UnindexSlot(pool->lpIndex, kind, entry, static_cast<UINT>(slot));
            }
        }
        FreeEntry(entry);
        return false;
    }
    if (HasId(kind))
        entry->iId = NextId(pool);
    if (kind == Kind::Material) {
        auto* material = static_cast<MATERIAL*>(payload);
        material->iIndex = slot;
        material->iId = entry->iId;
    } else if (kind == Kind::Mesh) {
        auto* mesh = static_cast<TMeshData*>(payload);
        mesh->iIndex = slot;
        mesh->iId = entry->iId;
    } else if (kind == Kind::Frame) {
        static_cast<TEXTUREFRAME*>(payload)->iIndex = slot;
    }
    if (kind != Kind::Frame)
        entry->iRefCount = 1;
    entry->lpData.store(payload, std::memory_order_release);
    // Builds run before the loading flag drops, so no second requester sees an unbuilt record.
    if (kind == Kind::Material && (flags & POOLFLAG_BUILD_SHADERS))
        BuildMaterialShaders(static_cast<MATERIAL*>(payload), flags, -1);
    else if (kind == Kind::Mesh && (flags & POOLFLAG_BUILD_BUFFERS))
        SceneContent().BuildMeshBuffers(static_cast<TMeshData*>(payload), flags, -1);
    entry->bLoading.store(LOAD_DONE, std::memory_order_release);
    if (kind == Kind::Frame) {
        // Noted only now: a requester that waited for this load notes it itself once the flag has
        // dropped (NoteFrame notes a frame once). A clear in between has dropped the slot, and
        // maybe reused it.
        PoolLock lock(pool);
        if (static_cast<UINT>(slot) < pool->uCapacity && pool->lpSlots[slot] == entry &&
            entry->lpData.load(std::memory_order_relaxed) == payload &&
            !NoteFrame(pool->lpIndex, entry, payload, static_cast<UINT>(slot)))
            OutputInfo("Texture frame pool: out of memory noting a frame; it stays loaded until the pool is cleared.");
    }
    return true;
}

// The live entry at `index`, waiting for a load in progress there; null when there is none.
// Pool lock held.
TPoolEntry* LiveEntry(TResourcePool* pool, UINT index) {
    if (index >= pool->uCapacity)
        return nullptr;
    TPoolEntry* entry = pool->lpSlots[index];
    if (!entry || WaitLoaded(entry) != LOAD_DONE || !entry->lpData.load(std::memory_order_acquire))
        return nullptr;
    return entry;
}

// Removes slot `index` (its entry and key copies) with the payload's busy flag taken, so that no
// holder of the record is cut off. Pool lock held; the caller destroys the payload afterwards.
void RemoveSlot(TResourcePool* pool, Kind kind, UINT index, void* payload) {
    TPoolEntry* entry = pool->lpSlots[index];
    TakeBusy(kind, payload);
    pool->lpSlots[index] = nullptr;
    --pool->iUsedCount;
    UnindexSlot(pool->lpIndex, kind, entry, index);
    FreeEntry(entry);
    DropBusy(kind, payload);
}

int ReleaseByIndex(TResourcePool* pool, Kind kind, UINT index) {
    PoolLock lock(pool);
    TPoolEntry* entry = LiveEntry(pool, index);
    if (!entry || entry->iRefCount <= 0)
        return 0;
    if (--entry->iRefCount > 0)
        return 1;
    void* payload = entry->lpData.load(std::memory_order_relaxed);
    RemoveSlot(pool, kind, index, payload);
    lock.Unlock();
    DestroyPayload(kind, payload);
    return 1;
}

void* GetByIndex(TResourcePool* pool, Kind kind, UINT index, BOOL busy) {
    PoolLock lock(pool);
    if (index >= pool->uCapacity || !pool->lpSlots[index])
        return nullptr;
    // A record still being built by its loader is handed out: the loading thread must reach a
    // material or a mesh whose build its own queue holds.
    void* payload = pool->lpSlots[index]->lpData.load(std::memory_order_acquire);
    if (payload && busy)
        TakeBusy(kind, payload);
    return payload;
}

int AddRefByIndex(TResourcePool* pool, Kind kind, UINT index, DWORD flags) {
    PoolLock lock(pool);
    TPoolEntry* entry = LiveEntry(pool, index);
    if (!entry || entry->iRefCount <= 0)
        return -1;
    BuildMissing(kind, entry->lpData.load(std::memory_order_relaxed), flags);
    ++entry->iRefCount;
    return static_cast<int>(index);
}

void ClearPool(TResourcePool* pool, Kind kind) {
    if (!pool->bValid.exchange(0, std::memory_order_acq_rel))
        return;
    PoolLock lock(pool);
    for (UINT i = 0; i < pool->uCapacity; ++i) {
        TPoolEntry* entry = pool->lpSlots[i];
        if (!entry)
            continue;
        pool->lpSlots[i] = nullptr;
        if (WaitLoaded(entry) != LOAD_DONE)
            continue;  // the failed load's thread frees its entry
        void* payload = entry->lpData.load(std::memory_order_acquire);
        TakeBusy(kind, payload);
        FreeEntry(entry);
        DropBusy(kind, payload);
        DestroyPayload(kind, payload);
    }
    MemFree(pool->lpSlots);
    pool->lpSlots = nullptr;
    pool->iUsedCount = 0;
    pool->uCapacity = 0;
    delete pool->lpIndex;
    pool->lpIndex = nullptr;
    // Empty and usable again: the engine may start anew (a new device), and what it pools then must be
    // cleared by its own release, or frames holding the old device's textures would be handed out.
    pool->bValid.store(1, std::memory_order_release);
}

// Acquire for the pools that count in the entry; `load` runs outside the lock.
template <class Load>
int AcquireIndex(TResourcePool* pool, Kind kind, Key& key, DWORD flags, Load load) {
    Lookup found = FindOrClaim(pool, kind, key, flags);
    if (!found.lpEntry)
        return found.iSlot;  // a hit, or -1
    void* payload = load();
    return FinishLoad(pool, kind, found.iSlot, found.lpEntry, payload, flags) ? found.iSlot : -1;
}

bool MakeKey(Key& key, const wchar_t* file, const char* name) {
    key.lpWide = CopyLowerWide(file);
    if (!key.lpWide)
        return false;
    if (name) {
        key.lpName = CopyLowerNarrow(name);
        if (!key.lpName)
            return false;
    }
    return true;
}

int AcquireMaterialKind(TResourcePool* pool, const wchar_t* file, const char* name, DWORD flags, bool mesh) {
    if (!pool || !file || !name)
        return -1;
    Key key;
    if (!MakeKey(key, file, name))
        return -1;
    // The material loaders get the path and the name as the caller gave them.
    return AcquireIndex(pool, Kind::Material, key, flags, [&]() -> void* {
        return mesh ? SceneContent().LoadMeshMaterial(file, name) : SceneContent().LoadMaterial(file, name, flags);
    });
}

TEXTUREFRAME* AcquireFrame(TResourcePool* pool, Key& key, TEXTUREFRAME* (*load)(const void*), const void* context) {
    Lookup found = FindOrClaim(pool, Kind::Frame, key, 0);
    if (!found.lpEntry)
        return static_cast<TEXTUREFRAME*>(found.lpHit);
    TEXTUREFRAME* frame = load(context);
    return FinishLoad(pool, Kind::Frame, found.iSlot, found.lpEntry, frame, 0) ? frame : nullptr;
}

// The slot of the frame's live entry, or -1. Pool lock held. The frame is looked for among the
// pool's own entries before anything of it is read: a caller may still hold a frame that a clear
// of the pool has freed (a texture released after the engine's release), and its slot index can
// then no longer be trusted, nor even read. Only the pointer's value is looked up.
int LiveFrameSlot(TResourcePool* pool, const TEXTUREFRAME* frame) {
    if (!pool->lpIndex)
        return -1;
    const int64_t noted = pool->lpIndex->byPayload.FindOne(reinterpret_cast<uintptr_t>(frame));
    if (noted < 0)
        return -1;
    const UINT slot = static_cast<UINT>(noted);
    TPoolEntry* entry = slot < pool->uCapacity ? pool->lpSlots[slot] : nullptr;
    // A frame handed out has been published; its loader may still be finishing the entry.
    if (!entry || entry->lpData.load(std::memory_order_acquire) != frame)
        return -1;
    return WaitLoaded(entry) == LOAD_DONE ? static_cast<int>(slot) : -1;
}

struct FrameLoadArgs {
    const wchar_t* lpPath;
    const DWORD* lpPixels;
    DWORD dwColor;
    int iWidth;
    int iHeight;
    BOOL bMip;
};

CSoundFileBase* OpenSoundFile(const wchar_t* path, bool stream) {
    const size_t length = std::wcslen(path);
    CSoundFileBase* reader = nullptr;
    if (length > 3) {
        const wchar_t* ext = path + length - 3;
        if (std::wcscmp(ext, L"wav") == 0)
            reader = new (std::nothrow) CWave;
        else if (std::wcscmp(ext, L"ogg") == 0)
            reader = new (std::nothrow) COgg;
    }
    std::string narrow;
    if (!reader) {
        WideToUtf8String(path, narrow);
        char text[600];
        std::snprintf(text, sizeof(text), "Sound file %s is neither wav nor ogg!", narrow.c_str());
        OutputInfo(text);
        return nullptr;
    }
    SetSoundFileOpenReason("%s", "");
    const int result = stream ? reader->OpenStream(path) : reader->Open(path);
    if (result != 0) {
        delete reader;
        WideToUtf8String(path, narrow);
        char text[600];
        const char* reason = SoundFileOpenReason();
        if (*reason)
            std::snprintf(text, sizeof(text), "Sound file %s open error %d: %s!", narrow.c_str(), result, reason);
        else
            std::snprintf(text, sizeof(text), "Sound file %s open error %d!", narrow.c_str(), result);
        OutputInfo(text);
        return nullptr;
    }
    return reader;
}

}  // namespace

// ---- Bone groups ----

int AcquireBoneAnimation(TResourcePool* pool, const wchar_t* file, const char* name) {
    if (!pool || !file || !name)
        return -1;
    Key key;
    if (!MakeKey(key, file, name))
        return -1;
    const wchar_t* path = key.lpWide;
    const char* group = key.lpName;
    // The loader reads the copies: the entry owns them from the claim until its slot is freed.
    return AcquireIndex(pool, Kind::Bone, key, 0,
                        [path, group]() -> void* { return SceneContent().LoadBoneGroupByName(path, group); });
}

int ReleaseBoneAnimation(TResourcePool* pool, UINT index) {
    return pool ? ReleaseByIndex(pool, Kind::Bone, index) : 0;
}

CBoneGroup* GetBoneAnimationByIndex(TResourcePool* pool, UINT index) {
    return pool ? static_cast<CBoneGroup*>(GetByIndex(pool, Kind::Bone, index, 0)) : nullptr;
}

void ClearBoneAnimationPool(TResourcePool* pool) {
    if (pool)
        ClearPool(pool, Kind::Bone);
}

// ---- Emitter definitions ----

int AcquireEmitterData(TResourcePool* pool, const wchar_t* file) {
    if (!pool)
        return -1;
    Key key;
    if (!MakeKey(key, file ? file : L"", nullptr))
        return -1;
    const wchar_t* path = key.lpWide;
    return AcquireIndex(pool, Kind::Emitter, key, 0, [path]() -> void* {
        return path[0] ? SceneContent().LoadEmitterData(path) : SceneContent().CreateEmitterData();
    });
}

int ReleaseEmitterData(TResourcePool* pool, UINT index) {
    return pool ? ReleaseByIndex(pool, Kind::Emitter, index) : 0;
}

TEmitterData* GetEmitterDataByIndex(TResourcePool* pool, UINT index) {
    return pool ? static_cast<TEmitterData*>(GetByIndex(pool, Kind::Emitter, index, 0)) : nullptr;
}

int AddRefEmitterData(TResourcePool* pool, UINT index) {
    return pool ? AddRefByIndex(pool, Kind::Emitter, index, 0) : -1;
}

void ClearEmitterDataPool(TResourcePool* pool) {
    if (pool)
        ClearPool(pool, Kind::Emitter);
}

// ---- Materials ----

int AcquireMaterial(TResourcePool* pool, const wchar_t* file, const char* name, DWORD flags) {
    return AcquireMaterialKind(pool, file, name, flags, false);
}

int AcquireMeshMaterial(TResourcePool* pool, const wchar_t* file, const char* meshName, DWORD flags) {
    return AcquireMaterialKind(pool, file, meshName, flags, true);
}

int DuplicateMaterial(TResourcePool* pool, UINT source, DWORD flags) {
    if (!pool)
        return -1;
    PoolLock lock(pool);
    TPoolEntry* original = LiveEntry(pool, source);
    if (!original || original->iRefCount <= 0)
        return -1;
    Key key;
    std::wstring wide = std::wstring(original->lpKey) + L"_Duplicate";
    std::string narrow = std::string(original->lpName) + "_Duplicate";
    if (!MakeKey(key, wide.c_str(), narrow.c_str()))
        return -1;
    // No lookup: a duplicate always gets a slot of its own.
    const int slot = TakeEmptySlot(pool);
    if (slot < 0)
        return -1;
    const char* name = key.lpName;
    TPoolEntry* entry = ClaimSlot(pool, Kind::Material, slot, key);
    if (!entry)
        return -1;
    MATERIAL* copy =
        SceneContent().CloneMaterial(static_cast<MATERIAL*>(original->lpData.load(std::memory_order_relaxed)), name);
    lock.Unlock();
    return FinishLoad(pool, Kind::Material, slot, entry, copy, flags) ? slot : -1;
}

int ReleaseMaterial(TResourcePool* pool, UINT index) {
    return pool ? ReleaseByIndex(pool, Kind::Material, index) : 0;
}

MATERIAL* GetMaterialByIndex(TResourcePool* pool, UINT index, BOOL lock) {
    return pool ? static_cast<MATERIAL*>(GetByIndex(pool, Kind::Material, index, lock)) : nullptr;
}

int AddRefMaterial(TResourcePool* pool, UINT index, DWORD flags) {
    return pool ? AddRefByIndex(pool, Kind::Material, index, flags) : -1;
}

void ClearMaterialPool(TResourcePool* pool) {
    if (pool)
        ClearPool(pool, Kind::Material);
}

// ---- Mesh data ----

int AcquireMeshData(TResourcePool* pool, const wchar_t* file, const char* meshName, DWORD flags) {
    if (!pool || !file || !meshName)
        return -1;
    Key key;
    if (!MakeKey(key, file, meshName))
        return -1;
    const wchar_t* path = key.lpWide;
    const char* name = key.lpName;
    return AcquireIndex(pool, Kind::Mesh, key, flags,
                        [path, name, flags]() -> void* { return SceneContent().LoadMeshData(path, name, flags); });
}

int ReleaseMeshData(TResourcePool* pool, UINT index) {
    return pool ? ReleaseByIndex(pool, Kind::Mesh, index) : 0;
}

TMeshData* GetMeshDataByIndex(TResourcePool* pool, UINT index, BOOL lock) {
    return pool ? static_cast<TMeshData*>(GetByIndex(pool, Kind::Mesh, index, lock)) : nullptr;
}

int AddRefMeshData(TResourcePool* pool, UINT index, DWORD flags) {
    return pool ? AddRefByIndex(pool, Kind::Mesh, index, flags) : -1;
}

namespace {
template <class Visit>
void ForEachPublished(TResourcePool* pool, Visit visit) {
    PoolLock lock(pool);
    for (UINT i = 0, seen = 0; i < pool->uCapacity && seen < static_cast<UINT>(pool->iUsedCount); ++i) {
        TPoolEntry* entry = pool->lpSlots[i];
        if (!entry)
            continue;
        ++seen;
        if (entry->bLoading.load(std::memory_order_acquire) != LOAD_DONE)
            continue;
        if (void* payload = entry->lpData.load(std::memory_order_acquire))
            visit(payload);
    }
}
}  // namespace

void OnLostMeshDataPool(TResourcePool* pool) {
    if (pool)
        ForEachPublished(pool, [](void* payload) { SceneContent().OnLostMeshData(static_cast<TMeshData*>(payload)); });
}

void OnResetMeshDataPool(TResourcePool* pool) {
    if (pool)
        ForEachPublished(pool, [](void* payload) { SceneContent().OnResetMeshData(static_cast<TMeshData*>(payload)); });
}

void ClearMeshDataPool(TResourcePool* pool) {
    if (pool)
        ClearPool(pool, Kind::Mesh);
}

// ---- Texture frames ----

TEXTUREFRAME* AcquireTextureFrame(TResourcePool* pool, const wchar_t* path, BOOL mip) {
    if (!pool || !path)
        return nullptr;
    Key key;
    if (!MakeKey(key, path, nullptr))
        return nullptr;
    key.dwKind = 1;
    key.dwParam = mip ? 0x80000000u : 0;
    FrameLoadArgs args{key.lpWide, nullptr, 0, 0, 0, mip};
    return AcquireFrame(
        pool, key,
        [](const void* context) {
            const auto* a = static_cast<const FrameLoadArgs*>(context);
            return LoadTextureFrameByType(a->lpPath, a->bMip);
        },
        &args);
}

TEXTUREFRAME* AcquireDataTextureFrame(TResourcePool* pool, const wchar_t* name, const DWORD* pixels, int width,
                                      int height, BOOL mip) {
    if (!pool || !name)
        return nullptr;
    Key key;
    if (!MakeKey(key, name, nullptr))
        return nullptr;
    key.dwKind = 2;
    key.dwParam = mip ? 0x80000000u : 0;
    key.iWidth = width;
    key.iHeight = height;
    FrameLoadArgs args{nullptr, pixels, 0, width, height, mip};
    return AcquireFrame(
        pool, key,
        [](const void* context) {
            const auto* a = static_cast<const FrameLoadArgs*>(context);
            return CreateDataTextureFrame(a->lpPixels, a->iWidth, a->iHeight, a->bMip);
        },
        &args);
}

TEXTUREFRAME* AcquireColorTextureFrame(TResourcePool* pool, DWORD argb, int width, int height, BOOL mip) {
    if (!pool)
        return nullptr;
    Key key;
    key.dwKind = 0;
    key.dwColor = argb;
    key.dwParam = mip ? 0x80000000u : 0;
    key.iWidth = width;
    key.iHeight = height;
    FrameLoadArgs args{nullptr, nullptr, argb, width, height, mip};
    return AcquireFrame(
        pool, key,
        [](const void* context) {
            const auto* a = static_cast<const FrameLoadArgs*>(context);
            return CreateColorTextureFrame(a->dwColor, a->iWidth, a->iHeight, a->bMip);
        },
        &args);
}

int ReleaseTextureFrame(TResourcePool* pool, TEXTUREFRAME* frame) {
    if (!pool || !frame)
        return 0;
    PoolLock lock(pool);
    const int slot = LiveFrameSlot(pool, frame);
    if (slot < 0)
        return 0;
    if (--frame->iRefCount > 0)
        return 1;
    RemoveSlot(pool, Kind::Frame, static_cast<UINT>(slot), frame);
    lock.Unlock();
    FreeFramePayload(frame);
    return 1;
}

TEXTUREFRAME* AddRefTextureFrame(TResourcePool* pool, TEXTUREFRAME* frame) {
    if (!pool || !frame)
        return nullptr;
    PoolLock lock(pool);
    // Only a pooled frame can be released again through the pool: anything else gets no reference.
    if (LiveFrameSlot(pool, frame) < 0)
        return nullptr;
    ++frame->iRefCount;
    return frame;
}

void OnLostTextureFramePool(TResourcePool* pool) {
    if (!pool)
        return;
    ForEachPublished(pool, [](void* payload) {
        auto* frame = static_cast<TEXTUREFRAME*>(payload);
        if (frame->lpFileName && frame->lpTexture) {
            frame->lpTexture->Release();
            frame->lpTexture = nullptr;
        }
    });
}

void OnResetTextureFramePool(TResourcePool* pool) {
    if (!pool)
        return;
    ForEachPublished(pool, [](void* payload) {
        auto* frame = static_cast<TEXTUREFRAME*>(payload);
        if (!frame->lpFileName)
            return;
        if (frame->lpTexture) {
            frame->lpTexture->Release();
            frame->lpTexture = nullptr;
        }
        if (!g_lpD3DDevice)
            return;
        // The result is not looked at: a frame that does not come back stays without a texture.
        D3DXCreateTextureFromFileExW(g_lpD3DDevice, frame->lpFileName, D3DX_DEFAULT, D3DX_DEFAULT,
                                     static_cast<UINT>(frame->iLevels), 0, D3DFMT_FROM_FILE, D3DPOOL_DEFAULT,
                                     D3DX_FILTER_LINEAR, GetTextureMipFilter(frame->iWidth, frame->iHeight), 0, nullptr,
                                     nullptr, &frame->lpTexture);
    });
}

void ClearTextureFramePool(TResourcePool* pool) {
    if (pool)
        ClearPool(pool, Kind::Frame);
}

// ---- Sound files ----

int AcquireSoundFile(TResourcePool* pool, const wchar_t* path, DWORD flags) {
    if (!pool || !path)
        return -1;
    Key key;
    if (!MakeKey(key, path, nullptr))
        return -1;
    key.dwParam = flags & POOLFLAG_SOUND_STREAM;
    const wchar_t* lower = key.lpWide;
    const bool stream = key.dwParam != 0;
    return AcquireIndex(pool, Kind::Sound, key, 0, [lower, stream]() -> void* { return OpenSoundFile(lower, stream); });
}

int ReleaseSoundFile(TResourcePool* pool, UINT index) {
    return pool ? ReleaseByIndex(pool, Kind::Sound, index) : 0;
}

CSoundFileBase* GetSoundFileByIndex(TResourcePool* pool, UINT index, BOOL lock) {
    return pool ? static_cast<CSoundFileBase*>(GetByIndex(pool, Kind::Sound, index, lock)) : nullptr;
}

void ClearSoundFilePool(TResourcePool* pool) {
    if (pool)
        ClearPool(pool, Kind::Sound);
}

}  // namespace D3D_Engine
