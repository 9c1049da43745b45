#pragma once
// D3D_Engine::CTerrainObjectManager: everything placed on a terrain besides the ground. Objects
// show one model each (a P3D mesh, a particle emitter or an effect package), may play a bone-group
// animation, may belong to a group, and are filed in a square grid of object blocks streamed round
// the viewer: an object is referenced while a loaded block holds it; its first reference makes its
// instance, animation, PRT texture and collision triangles, the last frees them.
//
// Objects, models and animation records are addressed by index; indices change only when
// ReduceObjectTable compacts the tables. Pointers to records do not survive a table growing.
//
// Threads: everything runs on the thread that drives the terrain. The engine loading thread
// reads objects only through CheckPRTTextureRequest, inside g_PRTRequestCriticalSection (the
// terrain registry lock), which AddObject and ReduceObjectTable hold while they reallocate or
// compact the object table. The fields that test reads are atomic, so the driving thread may
// change them outside the lock.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/Engine.h"
#include "engine/EngineMath.h"
#include "foundation/NumberConversions.h"
#include "world/objects/TerrainModelServices.h"
#include "world/objects/TerrainObjectTable.h"

class IDirect3DTexture9;
class IDirect3DVertexBuffer9;
class IDirect3DIndexBuffer9;

namespace clientfiles {
class ClientFileGuard;
}

namespace D3D_Engine {

class CTerrain;
class CBoneGroup;
class Texture;
class ShapeAABB;
struct ObjectPickResult;
struct TrianglePickResult;

// Counts the objects' PRT textures on the engine's meter. Scripts may write any int there: a count
// at an end of the range stays there instead of overflowing.
inline void StepMeter(int32_t& counter, int step) {
    counter = NumberConversions::SaturateToInt32(static_cast<double>(counter) + step);
}

// What an object pick reads and fills of the terrain's pick record: in, whether the reference
// point (the terrain's own hit, x and y read) is valid; out, the hit class (0 = no hit), the
// distance, point, normal and the two details of the nearest object hit.
struct TObjectPickRecord {
    uint8_t byClass = 0;
    _POINT3 vReference;
    float fDist = -1.0f;
    _POINT3 vPoint;
    _POINT3 vNormal{0.0f, 0.0f, 1.0f};
    int32_t iDetail[2] = {-1, -1};
    int32_t iObject = -1;  // the object of the nearest hit
};

// Query flags of the object picks.
enum : DWORD {
    OBJECT_PICK_SEGMENT = 0x80000000,
    OBJECT_PICK_CULL = 0x40000000,
    OBJECT_PICK_ALL = 0x10000000,
    OBJECT_PICK_MASK = 0x20000000,
    OBJECT_PICK_CULL_BACK = 0x01000000,
};

// Pass flags of the object drawing.
enum : DWORD {
    OBJECT_PASS_BLENDED = 0x1,          // replay of the blended list
    OBJECT_PASS_HIGHLIGHT = 0x80,       // highlighted objects into the stencil only
    OBJECT_PASS_WALK = 0x100,           // added while the block walk collects
    OBJECT_PASS_BOXES = 0x2000,         // boxes drawn after the models
    OBJECT_PASS_SHADOW = 0x800,         // replay of the shadow casters
    OBJECT_PASS_NOZWRITE = 0x100000,    // replay of the no-depth-write list
    OBJECT_PASS_NEAR = 0x400000,        // rings 0 and 1 only, objects marked for it
    OBJECT_PASS_NOFRAMES = 0x10000000,  // texture frames stay still
};

// Counters one drawing pass fills: [2] objects in the table, [3] objects listed straight away,
// [4] objects the models drew, [5] models listed, [6] models that drew something.
struct TObjectRenderStats {
    int32_t iCounter[8] = {};
};

// Fills the unset texels (value -2) of a w x h grid of (value, second value) pairs from their
// set neighbours in `src`: value -(mean |value| + 0.5), second value their mean; (-0.5, 0) when
// no neighbour is set. Set texels are copied.
void FillPRTTexels(const float* src, float* dst, int w, int h);
// The texture matrix of an object's texture-coordinate animation at time t (frames) for one
// channel's (u speed, v speed, turn speed in degrees): turned about (0.5, 0.5), then moved by the
// fractional parts of the travelled distances; the identity when all three are 0.
D3DXMATRIX UVAnimationMatrix(const float trans[3], float t);
class CTerrainObjectManager;

enum : uint32_t {
    OBJECT_HIDE_FLAG_MASK = 0x00FFFFFF,
    OBJECT_HIDE_FLAG_EFFECT = 0x10000000,
    OBJECT_HIDE_FLAG_EMITTER = 0x20000000,
    OBJECT_HIDE_FLAG_MODEL = 0x40000000,
    OBJECT_HIDE_FLAG_INVHIDE = 0x80000000,
};
enum : uint32_t { TOVF_OVERVR = 0x1, TOVF_OVERVRREFLECT = 0x2, TOVF_PRTLOAD = 0x4, TOVF_OVERPRTRELEASE = 0x8 };
enum : uint32_t { OBJECT_REDUCE_ANIMATE_MODEL = 0x1, OBJECT_REDUCE_OBJECT = 0x2, OBJECT_REDUCE_GROUP = 0x4 };

// An atomic that vectors can copy (copies happen under the registry lock).
template <class T>
struct TSharedValue : std::atomic<T> {
    TSharedValue(T v = T()) : std::atomic<T>(v) {}
    TSharedValue(const TSharedValue& o) : std::atomic<T>(o.load()) {}
    TSharedValue& operator=(const TSharedValue& o) {
        this->store(o.load());
        return *this;
    }
    TSharedValue& operator=(T v) {
        this->store(v);
        return *this;
    }
};

struct TObjectAABB {
    _POINT3 vMin, vMax;
    // The box of the eight corners transformed by m (row vectors).
    TObjectAABB Transform(const D3DXMATRIX& m) const;
};

struct TObjectBone {
    int32_t iBone = -1;  // bone-group bone of the same name, -1 none
    D3DXMATRIX Matrix;
};

struct TObjectShadow {
    bool bMade = false;
    int32_t iCounts[2] = {0, 0};
    IDirect3DVertexBuffer9* pVB = nullptr;
    IDirect3DIndexBuffer9* pIB = nullptr;
};

struct TTerrainObject {
    TSharedValue<uint8_t> bUsed{0};
    DWORD dwFlags = 0;
    int32_t iID = 0;
    int32_t iModel = -1;
    TSharedValue<int32_t> iPRTNumber{-1};
    int32_t iAnimate = -1;
    int32_t iAnimation = -1;
    D3DXMATRIX World;
    TObjectAABB LocalBox;
    int32_t iGroup = -1;
    DWORD dwRenderFlags = 0;
    int32_t iAlpha = 255;
    int32_t iVisibleRange = 0;
    int32_t iRandomValue = -1;
    float UVTrans[3][3] = {};
    D3DXMATRIX Base;
    D3DXMATRIX Placement;
    TSharedValue<int16_t> sPRTFlag{0};
    int16_t sPRTSize = 128;
    TSharedValue<int32_t> iPRTState{0};  // 0 none, 1 wanted, 2 requested or loaded
    TSharedValue<IDirect3DTexture9*> pPRTTexture{nullptr};
    DWORD dwBitMark = 0;
    DWORD dwHideMark = 0;
    int32_t iPhysicsA = 1;
    float fPhysicsB = 0.0f;
    int32_t iCollisionGroup = -1;
    void* pInstance = nullptr;
    CBoneGroup* pBoneGroup = nullptr;
    int32_t iBoneInstance = -1;
    std::vector<TObjectBone> Bones;
    int32_t iMatchedBones = 0;
    int32_t iAttachBone = -1;
    D3DXMATRIX BoneMatrix;
    int32_t iBatch = 0;
    TSharedValue<int32_t> iRefCount{0};
    uint8_t bTriBuild = 1;
    int32_t iTriX0 = -1, iTriY0 = -1, iTriX1 = 0, iTriY1 = 0;
    std::vector<uint16_t> TriMarks;
    uint16_t wTriMark = 0;
    int32_t iTriNum = 0;
    int32_t iMeshDataIndex = -1, iMaterialIndex = -1;
    TObjectShadow Shadow;
    DWORD dwFrameBits = 0;

    TTerrainObject();
    // A fresh mark for one query; marks wrap after 0xFFFE, clearing every triangle's mark.
    uint16_t ClearTriMark();
};

struct TTerrainModelBatch {
    int32_t iAnimate = -1, iAnimation = -1;
    int32_t iObjectNum = 0;
    int32_t iListed = 0;
    std::vector<int32_t> Listed;  // capacity = object count
    int32_t iSplit[2] = {0, 0};
};

struct TTerrainModel {
    std::wstring Path;
    std::string MeshName;
    int32_t iPRTUVChannel = -1;
    std::vector<int32_t> Objects;
    DWORD dwFlags = 0;
    int32_t iRenderOrder = 0;
    std::vector<TTerrainModelBatch> Batches;
    std::vector<int32_t> ListedBatches;
    int32_t iListedBatchNum = 0;
    int32_t iRefCount = 0;
    int32_t iKind = TERRAIN_MODEL_NONE;
    bool bResident = false;
    void* pResource = nullptr;

    // Kind from the extension, the mesh name of emitters and packages, and with `resident` the
    // resource now.
    void Init(bool resident);
    int AddRef(DWORD buildFlags);
    int Release();
    // 1 when the resource could be freed (unreferenced), else 0.
    int Free();
    void* CreateInstance();
    void ReleaseInstance(void* instance);
};

struct TTerrainAnimateEntry {
    int32_t iAnimation = 0;
    DWORD dwFlags = 0;
    std::vector<int32_t> Objects;
    int32_t iRefCount = 0;
    int32_t iInstance = -1;
    float fTime = 0.0f;
    float fSpeed = 1.0f;
};

struct TTerrainAnimate {
    std::wstring BonPath;
    std::string GroupName;
    std::wstring TablePath;  // empty for none
    uint32_t dwWord = 0;
    std::vector<TTerrainAnimateEntry> Entries;
    int32_t iRefCount = 0;
    CBoneGroup* pBoneGroup = nullptr;

    int AddRef(int entry);
    int Release(int entry);
    void Update(float frames);
};

struct TTerrainGroup {
    std::vector<int32_t> Objects;
};

class CTerrainObjectBlock {
public:
    bool bLoaded = false;
    int32_t iOriginX = 0, iOriginY = 0;
    std::vector<int32_t> Objects;
    TObjectAABB Box;

    void Load(CTerrainObjectManager& m, DWORD farFlag);
    void Unload(CTerrainObjectManager& m);
    void Clear(CTerrainObjectManager& m);
    int AddObject(int index, CTerrainObjectManager& m);
    int RemoveObject(int index, CTerrainObjectManager& m);
    int CollectUpdate(CTerrainObjectManager& m, bool outside);
    // Lists the block's visible objects for drawing (CollectRenderObject on each); with a
    // rectangle (x0, y0, x1, y1) or a height band (two heights and a margin) objects wholly
    // outside are skipped. The number listed straight away.
    int CollectRender(CTerrainObjectManager& m, DWORD flags, const float* rect, const float* band, float margin);
};

struct TTerrainTriangle {
    int32_t iIndex = 0;
    int32_t iAttribute = 0;
    float v[3][3] = {};
};

struct TTerrainTriEntry {
    int32_t iObject = 0;
    std::vector<TTerrainTriangle> Triangles;
};

struct TTerrainTriCell {
    float fCollisionMin = 0.0f, fCollisionMax = 0.0f;
    int32_t bCollisionSet = 0;
    float fPickMin = 0.0f, fPickMax = 0.0f;
    int32_t bPickSet = 0;
    std::vector<TTerrainTriEntry> Entries;
};

// What the per-frame update reads of its surroundings; the terrain fills it from the engine's
// camera and the weather's fog far distance.
struct TObjectViewInfo {
    bool bCamera = false;
    _POINT3 vCameraPos;
    D3DXMATRIX View;
    float fFogFar = 0.0f;  // 0 without weather
    // Whether the box (local corners, world matrix) is in the camera's frustum; everything passes
    // without a camera.
    bool (*inFrustum)(const _POINT3* vMin, const _POINT3* vMax, const D3DXMATRIX* world) = nullptr;
};

class CTerrainObjectManager {
public:
    CTerrainObjectManager();
    ~CTerrainObjectManager();
    CTerrainObjectManager(const CTerrainObjectManager&) = delete;
    CTerrainObjectManager& operator=(const CTerrainObjectManager&) = delete;

    // ---- Objects, models and groups ----
    int AddObject(const wchar_t* file, const char* meshName, const TObjectAABB* box, const D3DXMATRIX* matrix,
                  int group, DWORD flags, int prtNumber);
    TObjectAABB GetObjectAABB(int index, int world) const;
    const D3DXMATRIX* GetObjectTransform(int index) const;
    int GetObjectGroup(int index) const;
    const TTerrainGroup* GetGroup(int group) const;
    int SetObjectRenderState(int index, DWORD renderFlags, int alpha);
    // Render flags in the low 32 bits, alpha in the high ones; 0 for a bad index.
    uint64_t GetObjectRenderState(int index) const;
    int SetObjectVisible(int index, int visible);
    std::vector<int> GetObjectIndexByID(int id) const;
    DWORD TestObjectFlag(int index, DWORD mask) const;
    void SetVisibleItem(DWORD mask) { m_dwVisibleItem = mask; }
    // The bit-mark filter the terrain's picks use when their flags keep the manager's own (0:
    // every object).
    void SetPickMask(DWORD mask) { m_dwPickMask = mask; }
    DWORD GetPickMask() const { return m_dwPickMask; }
    DWORD GetVisibleItem() const { return m_dwVisibleItem; }
    // Whether a visible object passes the VisibleItem kind filter.
    bool PassVisibleItem(const TTerrainObject& o) const;

    // ---- Table files ----
    // A null path or a file that cannot be opened leaves that table empty; a file that is refused
    // leaves it empty too and its reason is kept (GetLastError). A save refused for a table that is
    // one of the client's own files keeps its reason too; each Load and Save clears the last one.
    int Load(int worldSize, int blockSize, const wchar_t* modelTable, const wchar_t* objectTable,
             const wchar_t* modelDir, const wchar_t* animateTable, const wchar_t* animateDir, const wchar_t* prtDir,
             CTerrain* terrain);
    int Save(const wchar_t* modelTable, const wchar_t* objectTable, const wchar_t* modelDir,
             const wchar_t* animateTable, const wchar_t* animateDir);
    int Release();
    const std::string& GetLastError() const { return m_error; }
    int ReduceObjectTable(int flags);

    // ---- Streaming and update ----
    void SetSceneRange(int range, unsigned triangleCellLimit);
    int SetPosition(float x, float y, int tag, int nearRadius, int force);
    int SetObjectTransform(int index, const D3DXMATRIX* matrix);
    int AddRefObject(int index, DWORD farFlag);
    int ReleaseObject(int index);
    int ReloadObject(int index);
    void NewMarkFrame();
    int Update(float dt);
    void SetViewInfo(const TObjectViewInfo& info) { m_View = info; }
    const TObjectViewInfo& GetViewInfo() const { return m_View; }
    // The fog far distance of the weather's current environment (0 without weather).
    void SetFogFarDistance(float distance) { m_View.fFogFar = distance; }
    bool MarkUpdate(int index, bool outside);

    // ---- PRT textures ----
    // Whether a queued request is still wanted: its object exists with the request's PRT number,
    // is used and referenced, has a PRT flag, waits in state 2 and has no texture yet. Inline: the
    // engine loading thread's seam reaches it without linking the world.
    int CheckPRTTextureRequest(const TLoadRequest* request) const {
        if (!request || request->iIndex < 0 || request->iIndex >= GetObjectNum() || request->iID == -1)
            return 0;
        const TTerrainObject& o = m_Objects[size_t(request->iIndex)];
        return o.iPRTNumber.load() == request->iID && o.bUsed.load() && o.iRefCount.load() > 0 && o.sPRTFlag.load() &&
                       o.iPRTState.load() == 2 && !o.pPRTTexture.load()
                   ? 1
                   : 0;
    }
    int OnPRTTextureLoaded(const TLoadRequest* request);
    void OnLost();
    void OnReset();
    void RequestPRTTexture(int index);
    void LoadPRTTexture(int index);
    std::wstring PRTFileName(int number, const wchar_t* extension) const;

    // ---- Drawing ----
    // One drawing pass over the objects round the viewer (or a replay of a deferred list): 1 when
    // it ran, 0 without a scene range or when the list to replay is empty.
    int Render(DWORD flags, TObjectRenderStats* stats);
    int CollectRenderObject(int index, DWORD flags);
    int ListRenderObject(int index);
    void RenderListShader(DWORD flags, TObjectRenderStats* stats);
    void RenderListFixed(DWORD flags, TObjectRenderStats* stats);
    // The shadow casters' stencil volumes, the shadow they cast, then the list drawn as usual.
    void RenderShadowVolumes(DWORD flags, TObjectRenderStats* stats);
    // Draws one listed model's batches and empties them; the number of listed objects.
    int RenderModel(int model, DWORD flags);
    int GetDeferredNum(int list) const { return list >= 0 && list < 3 ? m_iDeferredNum[list] : 0; }
    int GetModelRenderFront() const { return m_iModelRenderFront; }
    int GetModelRenderBack() const { return m_iModelRenderBack; }
    const TTerrainModelBatch* GetBatch(int model, int batch) const {
        const TTerrainModel* m = GetModel(model);
        return m && batch >= 0 && batch < static_cast<int>(m->Batches.size()) ? &m->Batches[size_t(batch)] : nullptr;
    }
    // ---- Decals and the PRT pass ----
    // Projects frame `frame` of `texture` straight down onto the objects standing in the
    // rectangle (x0, y0, x1, y1), turned by `angle` degrees about its centre, tinted by `colour`
    // (ARGB), each object raised by `heightOffset`; blend mode in the low three bits; with a
    // height band (two heights) objects beyond it by more than `margin` are left out. 0 without
    // texture or scene range, for an empty rectangle or one outside the loaded blocks; else 1.
    int RenderDecal(const float rect[4], Texture* texture, float angle, DWORD colour, int frame, float heightOffset,
                    DWORD blendMode, const float* band, float margin);
    void RenderDecalListShader(float heightOffset);
    void RenderDecalListFixed(float heightOffset);
    // One listed model's objects with the decal; the model's listed count, its batches emptied.
    int RenderDecalModelShader(int model, float heightOffset);
    int RenderDecalModelFixed(int model, float heightOffset);
    // The objects round the viewer in the current camera's view, drawn for the terrain's PRT
    // pass (black, with their coverage). 1, or 0 without a scene range.
    int PRTRender();
    // Draws the model render list in the PRT pass and empties it.
    void FlushInstances();
    // One listed model in the PRT pass; the model's listed count, its batches emptied.
    int RenderModelInstances(int model);

    // Markers at the emitters and effect packages drawn (both paths) while on.
    void SetObjectMarker(bool on) { m_bObjectMarker = on; }
    bool GetObjectMarker() const { return m_bObjectMarker; }
    // The marker of one object in the current camera's view; the number of lines drawn.
    int DrawMarker(const TTerrainObject& o);

    // The model order the last list draw used (tests and tools).
    const std::vector<int32_t>& GetLastDrawOrder() const { return m_LastDrawOrder; }

    // ---- Picks ----
    // Nearest object hit of a ray (through seg[1]) or segment (OBJECT_PICK_SEGMENT): its distance,
    // or -1. `record` (or null) gives the reference point and gets the hit; every hit goes to
    // `results` when given. A non-zero bitMark admits only objects having all its bits.
    float Pick(const _POINT3 seg[2], DWORD flags, TObjectPickRecord* record, std::vector<ObjectPickResult>* results,
               DWORD bitMark);
    // The highest surface of a visible collision object under (x, y): 1 when there is one.
    int GetHeight(float x, float y, float* height, _POINT3* normal, int* detail0, int* detail1, int* object,
                  std::vector<ObjectPickResult>* results, int faceMode);
    int TrianglePick(const _POINT3 tri[3], DWORD flags, std::vector<TrianglePickResult>* results);
    int AABBPick(const ShapeAABB& box, DWORD flags, std::vector<TrianglePickResult>* results);

    // ---- Collision triangles ----
    int BuildObjectTriangles(int index);
    int ClearObjectTriangles(int index);
    void AddTriangle(int index, const TTerrainTriangle& triangle, DWORD objectFlags);

    // ---- State (read by the drawing, the picks, tools and tests) ----
    int GetObjectNum() const { return static_cast<int>(m_Objects.size()); }
    const TTerrainObject* GetObject(int index) const { return Valid(index) ? &m_Objects[size_t(index)] : nullptr; }
    int GetModelNum() const { return static_cast<int>(m_Models.size()); }
    const TTerrainModel* GetModel(int i) const { return i >= 0 && i < GetModelNum() ? &m_Models[size_t(i)] : nullptr; }
    int GetAnimateNum() const { return static_cast<int>(m_Animates.size()); }
    const TTerrainAnimate* GetAnimate(int i) const {
        return i >= 0 && i < GetAnimateNum() ? &m_Animates[size_t(i)] : nullptr;
    }
    int GetGroupNum() const { return static_cast<int>(m_Groups.size()); }
    int GetBlockNum() const { return m_iBlockNum; }
    int GetBlockSize() const { return m_iBlockSize; }
    const CTerrainObjectBlock* GetBlock(int bx, int by) const {
        return bx >= 0 && by >= 0 && bx < m_iBlockNum && by < m_iBlockNum
                   ? &m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)]
                   : nullptr;
    }
    int GetLoadedBlockNum() const { return m_iLoadedBlockNum; }
    long long GetRingSize() const { return m_iRingSize; }
    int GetSceneRange() const { return m_iSceneRange; }
    int GetNextPRTNumber() const { return m_iNextPRTNumber; }
    int GetLargestBatch() const { return m_iLargestBatch; }
    float GetSceneTime() const { return m_fSceneTime; }
    int GetTriCellSize() const { return m_iTriCellSize; }
    int GetTriCellNum() const { return m_iTriCellNum; }
    const TTerrainTriCell* GetTriCell(int x, int y) const {
        return x >= 0 && y >= 0 && x < m_iTriCellNum && y < m_iTriCellNum
                   ? &m_TriCells[size_t(x) + size_t(y) * size_t(m_iTriCellNum)]
                   : nullptr;
    }
    const std::vector<int32_t>& GetUpdateList() const { return m_UpdateList; }
    const wchar_t* GetPRTDir() const { return m_PRTDir.c_str(); }
    void SetPhysics(bool physics) { m_bPhysics = physics; }
    // Whether the engine loading thread may serve requests (tests switch it off).
    void SetLoadThreadAvailable(int available) { m_iLoadThreadOverride = available; }

    static constexpr float kAnimationRate = 30.0f;

private:
    friend class CTerrainObjectBlock;
    bool Valid(int index) const { return index >= 0 && index < GetObjectNum(); }
    bool Used(int index) const { return Valid(index) && m_Objects[size_t(index)].bUsed.load(); }
    bool ValidAnimation(const TTerrainObject& o) const;
    bool TrianglesWanted(const TTerrainObject& o) const;
    bool LoadThreadAvailable() const;
    bool PRTAllowed() const;
    // Objects cast stencil shadow volumes only while the engine's settings ask for them and its
    // second render target (the effect depth surface) exists; otherwise casters are drawn plain.
    static bool ShadowVolumesOn();
    void BlockRange(const TObjectAABB& box, int& x0, int& y0, int& x1, int& y1, bool floorDivide) const;
    void BuildBlocks();
    void FileObjectInBlocks(int index);
    void PoseObject(int index);
    void ReleasePRT(TTerrainObject& o);
    void ReleaseShadow(TTerrainObject& o);
    void ResizeObjectLists();
    void CreateInstanceBuffer();
    void ReleaseInstanceBuffer();
    void ReduceObjects();
    void ReducePRTFiles();
    // Deletes a file of the PRT folder unless it is one of the client's own files: the folder is
    // named by the terrain's table, which a script may have written.
    static bool DeletePRTFile(clientfiles::ClientFileGuard& guard, const std::wstring& path);
    void ReduceGroups();
    void ReduceAnimatesAndModels();
    void ComputeCellRanges(TTerrainTriCell& cell) const;
    void MergeRenderList();
    int DrawRenderList(DWORD flags, TObjectRenderStats* stats);
    void DrawListInPass(DWORD flags, TObjectRenderStats* stats);
    void Defer(int list, int index);
    bool TerrainLightingAvailable() const;
    // The pose the batch's first listed object lends to the batch (`boneMap` holds its bones).
    TerrainMeshPose BatchPose(const TTerrainModelBatch& b, std::vector<int32_t>& boneMap) const;
    // The per-object state of listed object u of the batch drawn in pass `flags`.
    void ObjectDrawState(const TTerrainModel& model, const TTerrainModelBatch& b, int u, DWORD flags, D3DXMATRIX uv[3],
                         TerrainMeshDraw& draw) const;
    // Draws a listed mesh model's batches in a lean pass (TERRAIN_MESH_PASS_*) and empties them;
    // the listed count.
    int DrawModelPass(int model, int pass, float heightOffset, const D3DXMATRIX* decal);
    int EmptyModelBatches(TTerrainModel& model);
    // Lists the objects of the blocks (x0..x1, y0..y1) that lie in the view for a lean pass.
    int CollectPass(int x0, int y0, int x1, int y1, const float* rect, const float* band, float margin);
    struct PickQuery;
    bool PickAdmits(const TTerrainObject& o, DWORD bitMark) const;
    bool StampObject(int index);
    TObjectAABB CullingBox(int bx, int by, int firstX, int firstY, int lastX, int lastY) const;
    // The ring window round a position: its centre block and the blocks of the map it covers
    // (firstX..lastX, firstY..lastY; none when first > last), worked out in 64 bits.
    struct RingWindow {
        long long cx = 0, cy = 0;
        int firstX = 0, firstY = 0, lastX = -1, lastY = -1;
    };
    RingWindow WindowAt(float x, float y) const;
    // The walk outwards from the viewer's block, ring by ring up to ring `lastRing` (the block
    // itself is ring 0; at most the rings of the ring size): visit(block, column, row, box) for every block of
    // the map on the way that holds objects, with its culling box (TerrainObjectRingWalk.h).
    template <class Visit>
    void WalkRings(long long lastRing, Visit&& visit);
    // Whether a hit on collision triangle `triangle` of the object passes its mesh's pick mask.
    bool TriangleMaskPasses(const TTerrainObject& o, int triangle, const _POINT3 tri[3], const _POINT3& hit) const;
    void PickBlock(PickQuery& q, int bx, int by);
    void PickBlockTriangles(PickQuery& q, int bx, int by);
    void PickRecord(PickQuery& q, int object, float dist, const _POINT3& point, const _POINT3& normal, int d0, int d1,
                    uint8_t hitClass);
    int TriangleQuery(const _POINT3 (*tris)[3], int triNum, bool box, const _POINT3& bmin, const _POINT3& bmax,
                      DWORD flags, std::vector<TrianglePickResult>* results);

    std::wstring m_ModelDir, m_AnimateDir, m_PRTDir;
    bool m_bPhysics = false;
    bool m_bPreload = false;
    std::vector<TTerrainModel> m_Models;
    float m_fSceneTime = 0.0f;
    std::vector<TTerrainAnimate> m_Animates;
    std::vector<TTerrainGroup> m_Groups;
    std::vector<TTerrainObject> m_Objects;
    std::vector<uint8_t> m_Stamps;
    uint8_t m_byStamp = 0;
    // The objects a pick left to its triangle search, one byte per object, set during a pick and
    // cleared at its end (so kept from pick to pick rather than made anew for each). Picks already
    // share the stamps and the triangle marks, so one manager's picks run one at a time.
    std::vector<uint8_t> m_PickOnList;
    bool m_bCollecting = false;
    std::vector<int32_t> m_UpdateList;
    std::vector<int32_t> m_ModelRenderList;
    int32_t m_iModelRenderFront = 0, m_iModelRenderBack = 0;
    std::vector<int32_t> m_Deferred[3];
    int32_t m_iDeferredNum[3] = {0, 0, 0};
    DWORD m_dwHideMask = 0;
    int32_t m_iNextPRTNumber = 0;
    float m_fLastX = -1.0f, m_fLastY = -1.0f;
    int32_t m_iLastTag = -1;
    bool m_bHasLast = false;
    int32_t m_iSceneRange = 0;
    int64_t m_iRingSize = 0;  // a script's range may make it wider than an int
    int32_t m_iBlockNum = 0, m_iWorldSize = 0, m_iBlockSize = 0;
    std::vector<CTerrainObjectBlock> m_Blocks;
    DWORD m_dwVisibleItem = 1;
    DWORD m_dwPickMask = 0;
    int32_t m_iLoadedBlockNum = 0;
    int32_t m_iLargestBatch = 0;
    IDirect3DVertexBuffer9* m_pInstanceVB = nullptr;
    int32_t m_iTriCellSize = 0, m_iTriCellNum = 0;
    std::vector<TTerrainTriCell> m_TriCells;
    CTerrain* m_pTerrain = nullptr;
    TObjectViewInfo m_View;
    int m_iLoadThreadOverride = -1;
    std::string m_error;
    std::vector<int32_t> m_LastDrawOrder;
    bool m_bObjectMarker = false;
    D3DXMATRIX m_DecalMatrix;  // the decal being drawn: world position to its coordinates
    bool m_bModelDrew = false;
};

}  // namespace D3D_Engine
