#pragma once
// The engine's shared resource pools: bone groups, particle-emitter definitions, materials, mesh
// data, texture frames and sound-file readers. Each pool maps a key (the lower-cased wide file
// name, plus a lower-cased item name or a parameter word for some pools) to one loaded payload
// with a reference count; a second request for the same key shares the first one's slot and the
// last release frees the payload.
//
// Every operation takes the pool first; the overloads without a pool use the engine's global
// pool of that kind. Slot indices are unsigned: -1 (and anything else beyond the capacity) names
// no slot. Loaders run outside the pool lock, so a long load never blocks requests for other
// keys; a thread that asks for a key that is still loading waits for that load (with the pool
// lock let go) instead of starting its own. A failed load is never handed out: the slot is
// freed again and every caller gets -1 (null).
//
// Locks: the pool lock guards the slot array, the counts and the entries' keys; the id lock
// guards the next id and is never held together with the pool lock. Materials, mesh data and
// sound readers carry a busy flag (0 free, 1 taken); the lock order is pool lock, then busy flag,
// so a thread that holds a busy flag must not call into that pool until it has given it back.
#include "foundation/Win32Types.h"

#include <atomic>
#include <cstdint>

struct TEXTUREFRAME;
struct TMeshData;
struct TEmitterData;
class CSoundFileBase;

namespace D3D_Engine {

struct TPoolIndex;

class CBoneGroup;
struct MATERIAL;

// Flags read by the material and mesh-data pools (the whole word goes on to the builders).
enum : DWORD {
    POOLFLAG_BUILD_BUFFERS = 0x1000000,  // build the mesh's GPU buffers
    POOLFLAG_BUILD_SHADERS = 0x2000000,  // build the material's pixel shaders
    POOLFLAG_SOUND_STREAM = 0x2000,      // sound files: open for streaming (part of the key)
};

// One occupied slot.
struct TPoolEntry {
    int32_t iId = 0;           // emitter, material and mesh-data pools: id of the finished load
    wchar_t* lpKey = nullptr;  // owned lower-cased wide file name (null for colour frames)
    char* lpName = nullptr;    // owned lower-cased item name (bone, material, mesh-data pools)
    // The payload; null while loading. Stored (release) once the payload's slot index, id and
    // the entry's count are written, so a reader that loads it (acquire) sees them.
    std::atomic<void*> lpData{nullptr};
    int32_t iRefCount = 0;  // not used by texture frames: a frame carries its own count
    // 1 from the claim of the slot until the load has finished (0) or failed (2). A failed entry
    // is removed by the thread whose load failed; everyone else passes over it.
    std::atomic<int32_t> bLoading{0};
    // Texture frames: kind 0 solid colour, 1 file, 2 caller pixels.
    DWORD dwKind = 0;
    DWORD dwColor = 0;  // kind 0: the ARGB colour that is the key
    // Texture frames: 0x80000000 with the mip flag; sound files: the stream flag (0 or 0x2000).
    DWORD dwParam = 0;
    int32_t iWidth = 0;  // colour and pixel frames: the full size takes part in the key
    int32_t iHeight = 0;
    bool bFrameNoted = false;  // texture frames: the frame stands in the pool's index (pool lock held)
};

// One pool.
struct TResourcePool {
    std::atomic<int32_t> iLock{0};  // pool spin lock, 0 = free
    // Times the lock was taken. A requester waiting for a key another thread loads takes and leaves the lock
    // once a pass, too briefly to be seen held when the two threads share a core: tests count its passes.
    std::atomic<uint32_t> uLockTakes{0};
    int32_t iNextId = 0;              // next id (emitter, material, mesh-data pools)
    std::atomic<int32_t> iIdLock{0};  // spin lock of the next id
    std::atomic<uint8_t> bValid{1};   // 0 while a clear runs: a second clear meanwhile does nothing
    int32_t iUsedCount = 0;           // occupied slots
    UINT uCapacity = 0;               // slots in the array
    TPoolEntry** lpSlots = nullptr;   // null for an empty slot
    // Kept beside the slots under the pool lock, so that a lookup, a claim and a release reach only
    // the slots of their key: the slots of each key, the slot of each texture frame handed out, and
    // the empty slots. Made at the first request, freed by a clear.
    TPoolIndex* lpIndex = nullptr;

    constexpr TResourcePool() = default;
    TResourcePool(const TResourcePool&) = delete;
    TResourcePool& operator=(const TResourcePool&) = delete;
};

// The engine's pools. Each is cleared at process exit; the engine release clears the emitter,
// mesh-data, material and texture-frame pools before that.
extern TResourcePool g_BoneAnimationPool;
extern TResourcePool g_EmitterDataPool;
extern TResourcePool g_MaterialPool;
extern TResourcePool g_MeshDataPool;
extern TResourcePool g_TextureFramePool;
extern TResourcePool g_SoundFilePool;

// ---- Bone groups: key (file, group name) ----
int AcquireBoneAnimation(TResourcePool* pool, const wchar_t* file, const char* name);
// 1 when the index named a live slot, else 0; the last release frees the group.
int ReleaseBoneAnimation(TResourcePool* pool, UINT index);
CBoneGroup* GetBoneAnimationByIndex(TResourcePool* pool, UINT index);
void ClearBoneAnimationPool(TResourcePool* pool);

// ---- Emitter definitions: key (file); an empty or null file always makes a new default slot ----
int AcquireEmitterData(TResourcePool* pool, const wchar_t* file);
int ReleaseEmitterData(TResourcePool* pool, UINT index);
TEmitterData* GetEmitterDataByIndex(TResourcePool* pool, UINT index);
// The index with its count raised, or -1 for a slot without a payload.
int AddRefEmitterData(TResourcePool* pool, UINT index);
void ClearEmitterDataPool(TResourcePool* pool);

// ---- Materials: key (file, material or mesh name), one key space for both ----
int AcquireMaterial(TResourcePool* pool, const wchar_t* file, const char* name, DWORD flags);
int AcquireMeshMaterial(TResourcePool* pool, const wchar_t* file, const char* meshName, DWORD flags);
// A new slot holding a private copy named "<name>_duplicate"; -1 when the source names no live
// slot or the copy fails.
int DuplicateMaterial(TResourcePool* pool, UINT source, DWORD flags);
int ReleaseMaterial(TResourcePool* pool, UINT index);
// With lock = 1 the material's busy flag is taken too (the caller clears it).
MATERIAL* GetMaterialByIndex(TResourcePool* pool, UINT index, BOOL lock);
int AddRefMaterial(TResourcePool* pool, UINT index, DWORD flags);
void ClearMaterialPool(TResourcePool* pool);

// ---- Mesh data: key (file, mesh name) ----
int AcquireMeshData(TResourcePool* pool, const wchar_t* file, const char* meshName, DWORD flags);
int ReleaseMeshData(TResourcePool* pool, UINT index);
// With lock = 1 the record's busy flag is taken too (the caller clears it).
TMeshData* GetMeshDataByIndex(TResourcePool* pool, UINT index, BOOL lock);
int AddRefMeshData(TResourcePool* pool, UINT index, DWORD flags);
void OnLostMeshDataPool(TResourcePool* pool);
void OnResetMeshDataPool(TResourcePool* pool);
void ClearMeshDataPool(TResourcePool* pool);

// ---- Texture frames: key (kind, file name / pixel name / colour, size, mip flag) ----
TEXTUREFRAME* AcquireTextureFrame(TResourcePool* pool, const wchar_t* path, BOOL mip);
TEXTUREFRAME* AcquireDataTextureFrame(TResourcePool* pool, const wchar_t* name, const DWORD* pixels, int width,
                                      int height, BOOL mip);
TEXTUREFRAME* AcquireColorTextureFrame(TResourcePool* pool, DWORD argb, int width, int height, BOOL mip);
// 0 for null or a frame that no live slot of the pool holds (for instance one a clear has
// already freed: it is not read), else 1 (also when it was freed).
int ReleaseTextureFrame(TResourcePool* pool, TEXTUREFRAME* frame);
// Raises the count of a pooled frame; gives the frame (null for null).
TEXTUREFRAME* AddRefTextureFrame(TResourcePool* pool, TEXTUREFRAME* frame);
// Device loss: frames loaded from files drop their textures; reset reloads them.
void OnLostTextureFramePool(TResourcePool* pool);
void OnResetTextureFramePool(TResourcePool* pool);
void ClearTextureFramePool(TResourcePool* pool);

// ---- Sound files: key (file, stream flag 0x2000); "wav" and "ogg" files ----
int AcquireSoundFile(TResourcePool* pool, const wchar_t* path, DWORD flags);
int ReleaseSoundFile(TResourcePool* pool, UINT index);
// With lock = 1 the reader's busy flag is taken too (the caller gives it back with EndBusy).
CSoundFileBase* GetSoundFileByIndex(TResourcePool* pool, UINT index, BOOL lock);
void ClearSoundFilePool(TResourcePool* pool);

// ---- The same on the engine's global pools ----
inline int AcquireBoneAnimation(const wchar_t* file, const char* name) {
    return AcquireBoneAnimation(&g_BoneAnimationPool, file, name);
}
inline int ReleaseBoneAnimation(UINT index) {
    return ReleaseBoneAnimation(&g_BoneAnimationPool, index);
}
inline CBoneGroup* GetBoneAnimationByIndex(UINT index) {
    return GetBoneAnimationByIndex(&g_BoneAnimationPool, index);
}
inline void ClearBoneAnimationPool() {
    ClearBoneAnimationPool(&g_BoneAnimationPool);
}

inline int AcquireEmitterData(const wchar_t* file) {
    return AcquireEmitterData(&g_EmitterDataPool, file);
}
inline int ReleaseEmitterData(UINT index) {
    return ReleaseEmitterData(&g_EmitterDataPool, index);
}
inline TEmitterData* GetEmitterDataByIndex(UINT index) {
    return GetEmitterDataByIndex(&g_EmitterDataPool, index);
}
inline int AddRefEmitterData(UINT index) {
    return AddRefEmitterData(&g_EmitterDataPool, index);
}
inline void ClearEmitterDataPool() {
    ClearEmitterDataPool(&g_EmitterDataPool);
}

inline int AcquireMaterial(const wchar_t* file, const char* name, DWORD flags) {
    return AcquireMaterial(&g_MaterialPool, file, name, flags);
}
inline int AcquireMeshMaterial(const wchar_t* file, const char* meshName, DWORD flags) {
    return AcquireMeshMaterial(&g_MaterialPool, file, meshName, flags);
}
inline int DuplicateMaterial(UINT source, DWORD flags) {
    return DuplicateMaterial(&g_MaterialPool, source, flags);
}
inline int ReleaseMaterial(UINT index) {
    return ReleaseMaterial(&g_MaterialPool, index);
}
inline MATERIAL* GetMaterialByIndex(UINT index, BOOL lock) {
    return GetMaterialByIndex(&g_MaterialPool, index, lock);
}
inline int AddRefMaterial(UINT index, DWORD flags) {
    return AddRefMaterial(&g_MaterialPool, index, flags);
}
inline void ClearMaterialPool() {
    ClearMaterialPool(&g_MaterialPool);
}

inline int AcquireMeshData(const wchar_t* file, const char* meshName, DWORD flags) {
    return AcquireMeshData(&g_MeshDataPool, file, meshName, flags);
}
inline int ReleaseMeshData(UINT index) {
    return ReleaseMeshData(&g_MeshDataPool, index);
}
inline TMeshData* GetMeshDataByIndex(UINT index, BOOL lock) {
    return GetMeshDataByIndex(&g_MeshDataPool, index, lock);
}
inline int AddRefMeshData(UINT index, DWORD flags) {
    return AddRefMeshData(&g_MeshDataPool, index, flags);
}
inline void OnLostMeshDataPool() {
    OnLostMeshDataPool(&g_MeshDataPool);
}
inline void OnResetMeshDataPool() {
    OnResetMeshDataPool(&g_MeshDataPool);
}
inline void ClearMeshDataPool() {
    ClearMeshDataPool(&g_MeshDataPool);
}

inline TEXTUREFRAME* AcquireTextureFrame(const wchar_t* path, BOOL mip) {
    return AcquireTextureFrame(&g_TextureFramePool, path, mip);
}
inline TEXTUREFRAME* AcquireDataTextureFrame(const wchar_t* name, const DWORD* pixels, int width, int height,
                                             BOOL mip) {
    return AcquireDataTextureFrame(&g_TextureFramePool, name, pixels, width, height, mip);
}
inline TEXTUREFRAME* AcquireColorTextureFrame(DWORD argb, int width, int height, BOOL mip) {
    return AcquireColorTextureFrame(&g_TextureFramePool, argb, width, height, mip);
}
inline int ReleaseTextureFrame(TEXTUREFRAME* frame) {
    return ReleaseTextureFrame(&g_TextureFramePool, frame);
}
inline TEXTUREFRAME* AddRefTextureFrame(TEXTUREFRAME* frame) {
    return AddRefTextureFrame(&g_TextureFramePool, frame);
}
inline void OnLostTextureFramePool() {
    OnLostTextureFramePool(&g_TextureFramePool);
}
inline void OnResetTextureFramePool() {
    OnResetTextureFramePool(&g_TextureFramePool);
}
inline void ClearTextureFramePool() {
    ClearTextureFramePool(&g_TextureFramePool);
}

inline int AcquireSoundFile(const wchar_t* path, DWORD flags) {
    return AcquireSoundFile(&g_SoundFilePool, path, flags);
}
inline int ReleaseSoundFile(UINT index) {
    return ReleaseSoundFile(&g_SoundFilePool, index);
}
inline CSoundFileBase* GetSoundFileByIndex(UINT index, BOOL lock) {
    return GetSoundFileByIndex(&g_SoundFilePool, index, lock);
}
inline void ClearSoundFilePool() {
    ClearSoundFilePool(&g_SoundFilePool);
}

}  // namespace D3D_Engine
