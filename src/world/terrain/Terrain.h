#pragma once
// The ground of a battle map: D3D_Engine::CTerrain reads its TERRAIN table, streams heights,
// materials and grass round the viewer through the block streamers, keeps the height blocks of the
// view range as a 3 x 3 centre and rings of coarser levels of detail, and answers heights, normals,
// picks, light levels and materials at world positions. The world is z-up; positions are world x
// and y in 0 .. WorldSize x VertexStep.
//
// Threads: Load runs on the scene loading thread, everything else on the main thread. The engine
// loading thread reaches a terrain only through the PRT request map (g_PRTRequestMap, under
// g_PRTRequestCriticalSection) and then reads the PRT slots, which are atomic, and pushes into the
// terrain's locked result queue.
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/EngineMath.h"
#include "foundation/LockedQueue.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/streaming/PreLoadGrassBlock.h"
#include "world/streaming/PreLoadHmpBlock.h"
#include "world/streaming/PreLoadMtlBlock.h"
#include "world/streaming/TerrainSurface.h"
#include "world/terrain/TerrainConfig.h"
#include "world/terrain/TerrainLightingFile.h"
#include "world/terrain/TerrainTextureManager.h"
#include "world/terrain/TerrainWeather.h"

class IDirect3DTexture9;

namespace D3D_Engine {

class ShapeAABB;
struct TRenderData;

class CTerrain;
class CPathFinding2;
struct TerrainRenderData;
struct TerrainRenderInfo;
struct TGroundSnow;
struct TMaterialRenderCell;
class CTerrainRenderBlock;

enum : DWORD {
    TERRAIN_INIT_FLAGS_EDIT = 1,
    TERRAIN_INIT_FLAGS_PHYSICS = 2,
    TERRAIN_INIT_FLAGS_PRELOAD = 4,
};
enum { LIGHTING_PHONG = 0, LIGHTING_PRT = 1 };
enum : DWORD { PRT_AMBIENT_SCALE = 1, PRT_SUN_SCALE = 2, PRT_AMBIENT_CONTRAST = 4, PRT_SUN_CONTRAST = 8 };
enum { PRT_PARAM_TERRAIN = 0, PRT_PARAM_GRASS = 1 };
// Brush modes of SetHeight and SetTexLayer.
enum {
    TERRAIN_DRAW_MODE = 0,
    TERRAIN_ERASE_MODE = 1,
    TERRAIN_ERASE_BASE_MODE = 2,
    TERRAIN_BASE_MODE = 3,
    TERRAIN_SMOOTH_MODE = 4,
};

// Pick flags.
enum : DWORD {
    TERRAIN_PICK_TERRAIN = 0x1,
    TERRAIN_PICK_OBJECT_MASK = 0xFE,
    TERRAIN_PICK_ALL_HITS = 0x10000000,
    TERRAIN_PICK_FACE_BACK = 0x1000000,
    TERRAIN_PICK_FACE_BOTH = 0x40000000,
    TERRAIN_PICK_SEGMENT = 0x80000000,
};

// Seconds spent in each step of SetPosition; -1 when the step did not run.
struct TerrainUpdateInfo {
    float fHeightBlocks = -1.0f;
    float fMaterialBlocks = -1.0f;
    float fObjects = -1.0f;
    float fGrassBlocks = -1.0f;
    float fHeightCache = -1.0f;
    float fMaterialCache = -1.0f;
    float fReserved = 0.0f;
    float fGrassCache = -1.0f;
};

struct ObjectPickResult {
    int32_t id[3] = {-1, -1, -1};  // -1, -1, -1 for the terrain
    _POINT3 point;
    _POINT3 normal;
    float value = 0.0f;  // distance (picks) or height (height queries)
};

struct TerrainPickResult {
    uint8_t code = 0;  // 0 nothing, 1 terrain, 4 object (height queries)
    _POINT3 terrainPoint;
    _POINT3 terrainNormal;
    DWORD objectAnswer = 0;
    _POINT3 objectPoint;
    _POINT3 objectNormal;
    int32_t objectId[2] = {-1, -1};
    _POINT3 point;
    _POINT3 normal;
    int32_t id[2] = {-1, -1};
    int32_t object = -1;  // the winning object's index, -1 when the terrain won or nothing was hit
};

struct TrianglePickResult {
    int32_t object = -1;  // -1 for the terrain
    int32_t unused = 0;
    int32_t triangle = 0;
    _POINT3 segment[2];
    _POINT3 normal;
};

struct BOUNDINGBOX {
    _POINT3 vMin;
    _POINT3 vMax;
};
typedef BOUNDINGBOX* LPBOUNDINGBOX;

// Ring walks on a square of side n (centre n / 2). GetPositionByRing packs row | col << 16;
// GetRingByPosition packs k | i << 16.
unsigned GetPositionByRing(int k, int i, int n);
unsigned GetRingByPosition(int row, int col, int n);
// Level-of-detail arithmetic of a block of `size` vertices per side.
int GetLODLevel(int k);
int GetMaxLevel(int size);
int GetVertexNum(int size, int level);
int GetTriangleNum(int size, int level);

// One height block of the store: where it stands, its level of detail and seams, and the origin
// it was last filled from. Its mesh comes from the height cache's answer for that origin.
class CTerrainBlock {
public:
    // Sizes the block; false when its mesh would not fit 16-bit indices.
    bool Create(int size, int level, int texWarp, int vertexStep);
    void Release();
    // Refills from the cache's answer unless the origin is unchanged and `force` is clear. True
    // when it refilled.
    bool Update(int x, int y, const TPLBlockRef<TerrainHeightData>& data, bool centre, bool force);

    int m_iRow = 0, m_iCol = 0;  // store position
    int m_iLevel = 0;
    int m_iSeam = 0;  // 1 left, 2 top, 4 right, 8 bottom: borders a coarser ring
    int m_iOriginX = -1, m_iOriginY = -1;
    bool m_bHasData = false;
    bool m_bCentre = false;
    int m_iSize = 0;
    int m_iVertexNum = 0;
    int m_iTriangleNum = 0;
    int m_iFills = 0;  // refills since Create
    float m_fMinZ = 0.0f, m_fMaxZ = 0.0f;
};

// One material block: the texture layers of the material cell at its origin.
struct CTerrainMtlBlock {
    int m_iOriginX = -1, m_iOriginY = -1;
    int m_iLayerNum = 0;
    uint32_t m_dwTexIDs = 0;
    bool m_bHasData = false;
    int m_iFills = 0;  // refills after edits
};

// One grass block: the grass cell at its origin (world units).
struct CTerrainGrassBlock {
    int m_iOriginX = -1, m_iOriginY = -1;
    int m_iItemNum = 0;
    bool m_bHasData = false;
    int m_iFills = 0;
};

// The description the grass blocks are built with.
struct TerrainGrassInfo {
    const std::wstring* pszGrassColorFile;
    int iGrassTypeNum;
    const float* pGrassTypeAspect;
    const TerrainGrassUV* pGrassTypeUV;
};

// A PRT slot of one height block; the loading thread reads it, so every field is atomic.
struct TerrainPRTSlot {
    std::atomic<int> count{0};
    std::atomic<int> state{0};  // 2 = waiting for its texture
    std::atomic<IDirect3DTexture9*> texture{nullptr};
};

class CTerrain {
public:
    CTerrain();
    ~CTerrain();
    CTerrain(const CTerrain&) = delete;
    CTerrain& operator=(const CTerrain&) = delete;

    // ---- Object and configuration ----
    int Load(const wchar_t* szFile, DWORD dwFlags);
    int LoadConfig(const wchar_t* szFile);
    int Init(DWORD dwFlags);
    int Release();
    // The last failure in words (table, lighting file, streamers, ranges); empty when none.
    const std::string& GetLastError() const { return m_error; }
    const TerrainConfig& GetConfig() const { return m_cfg; }

    bool IsInit() const { return m_bInit; }
    DWORD GetTerrainGUID() const { return m_dwTerrainGUID; }
    void Lock(bool lock) { m_bLock = lock; }
    bool IsLock() const { return m_bLock; }
    void SetRenderSign(bool sign) { m_bRenderSign = sign; }
    bool GetRenderSign() const { return m_bRenderSign; }
    bool GetEditMode() const { return m_bEditMode; }
    bool GetPhysics() const { return m_bPhysics; }
    bool GetPreload() const { return m_bPreload; }
    int GetWorldSize() const { return m_cfg.worldSize * m_cfg.vertexStep; }
    int GetVertexStep() const { return m_cfg.vertexStep; }
    int GetHeightBlockSize() const { return m_cfg.blockSize * m_cfg.vertexStep; }
    int GetTexWarp() const { return m_bInit ? m_cfg.texWarp : 0; }
    const wchar_t* GetBaseDir() const { return m_szBaseDir.c_str(); }
    void SetTimeCounter(float t) { m_fTimeCounter = t; }
    float GetTimeCounter() const { return m_fTimeCounter; }
    void SetNeedUpdatePhysicsBlock(bool need) { m_bNeedUpdatePhysicsBlock = need; }
    bool GetNeedUpdatePhysicsBlock() const { return m_bNeedUpdatePhysicsBlock; }
    void SetLightingSource(int source) { m_iLightingSource = source; }
    int GetLightingSource() const { return m_iLightingSource; }
    CPreLoadHmpBlock& GetHeightCache() { return m_HmpBlock; }
    CPreLoadMtlBlock& GetMaterialCache() { return m_MtlBlock; }
    CPreLoadGrassBlock& GetGrassCache() { return m_GrassBlock; }
    CTerrainTextureManager* GetTextureManager() { return &m_TexTable; }
    TerrainGrassInfo* GetGrassInfo() { return &m_GrassInfo; }
    // The brushes' view of this terrain.
    const ITerrainSurface& GetSurface() const { return *m_pSurface; }

    // ---- Streaming and levels of detail ----
    unsigned GetPositionByRing(int k, int i) const;
    unsigned GetRingByPosition(int row, int col) const;
    int SetRange(int iRange, int iLevel);
    int SetGrassRange(int iRange);
    bool SetPosition(float x, float y, float z, int iParam, TerrainUpdateInfo* pInfo = nullptr, bool bForce = false);
    CTerrainBlock* GetHeightBlockByPosition(float x, float y);
    CTerrainBlock* GetHeightBlockByPosition(int row, int col);
    RECT GetVisualBlockRect() const;
    int GetRange() const { return m_iRange; }
    int GetRingBlockNum() const { return static_cast<int>(m_RingBlocks.size()); }
    int GetGrassBlockNum() const { return m_iGrassBlockNum; }
    // The grass block of grass store position (row, col); null outside.
    const CTerrainGrassBlock* GetGrassBlock(int row, int col) const;
    // The material block of store position (row, col); null outside.
    const CTerrainMtlBlock* GetMtlBlock(int row, int col) const;

    // ---- Heights and picks ----
    float GetTerrainHeight(float x, float y) const;
    _POINT3 GetTerrainNormal(float x, float y) const;
    float GetHeight(float x, float y, TerrainPickResult* pResult, std::vector<ObjectPickResult>* pList, int iParam);
    _POINT3 GetNormal(float x, float y, std::vector<ObjectPickResult>* pList, int iParam);
    bool Pick(const _POINT3 ray[2], DWORD dwFlags, TerrainPickResult* pResult, std::vector<ObjectPickResult>* pList,
              int iParam);
    // The ray through a screen point (pixels) of the current camera; false without a camera.
    bool Pick(float fScreenX, float fScreenY, DWORD dwFlags, TerrainPickResult* pResult,
              std::vector<ObjectPickResult>* pList, int iParam);
    bool TrianglePick(const _POINT3 tri[3], DWORD dwFlags, std::vector<TrianglePickResult>* pList = nullptr);
    bool AABBPick(LPBOUNDINGBOX pBox, DWORD dwFlags, std::vector<TrianglePickResult>* pList = nullptr);

    // ---- Lighting, materials and grass ----
    TerrainMaterialData GetMaterial(float x, float y) const;
    DWORD GetLighting(float x, float y, float height, bool vertexLightOnly) const;
    int GetBlockTexNum(float x, float y) const;
    int GetBlockTexID(float x, float y, unsigned layer) const;
    bool SetGrass(unsigned mode, _POINT2 center, int radius, float a, float b, int c, _POINT2 d, std::vector<int>* list,
                  float e = 0.5f);
    std::vector<int> GetUseMaterialList();
    std::vector<int> GetUseGrassList();
    int GetLightingSize() const { return m_Lighting.size; }

    // ---- Update, saving and settings ----
    void Update(float dt);
    DWORD GetModify() const;
    DWORD GetSaveRequire(float x, float y) const;
    bool SaveHmpFromPLBlock();
    bool SaveMatFromPLBlock();
    bool SaveGrassFromPLBlock();
    _POINT2_INT GetPLBlockPos() const;
    int GetPLBlockSize() const;
    RECT GetPLBlockRect() const;
    DWORD WorldToPLBlock(float x, float y) const;
    DWORD WorldToVisualBlock(float x, float y) const;
    float GetCollisionMapRadius() const { return m_cfg.collisionMapRadius; }
    int SetCollisionMapRadius(float r) {
        m_cfg.collisionMapRadius = r;
        return 1;
    }
    int GetTexMaskBlockSize() const { return m_cfg.texMaskSize * m_cfg.vertexStep; }
    int GetSceneBlockSize() const { return m_cfg.sceneBlockSize; }
    int SetWaterTexSize(float size);
    int SetWaterTexSpeed(int speed);
    int SetWaterMaskType(int type);
    int SetCloudShadowSize(int size);
    int SetTexWarp(int warp);
    float GetWaterTexSize() const { return m_bInit ? m_cfg.waterTexSize : 0.0f; }
    int GetWaterTexSpeed() const { return m_bInit ? m_cfg.waterTexSpeed : 0; }
    int GetWaterMaskType() const { return m_bInit ? m_cfg.waterMaskType : 0; }
    int GetCloudShadowSize() const { return m_bInit ? m_cfg.cloudShadowSize : 0; }

    // ---- Weather (regions, rain, snow) ----
    CTerrainRegionManager* GetRegionManager() { return m_bInit ? &m_Weather.Regions() : nullptr; }
    CTerrainRain* GetTerrainRain() { return &m_Weather.GroundRain(); }
    CWeatherRain* GetWeatherRain() { return &m_Weather.FallingRain(); }
    // The rain and snow switches and their settings (TerrainWeatherSwitches.cpp). The setters
    // store into the table values and re-create the effect they change; they answer 1 even when
    // the effect cannot be made (nothing is drawn for it then). The getters answer 0, false or -1
    // while the terrain is not loaded.
    int SetTerrainRainEnable(bool enable);
    int SetTerrainRainBumpTexSize(float size);
    int SetTerrainRainBumpWaterTexSize(float size);
    int SetTerrainRainDistance(float distance);
    int SetWeatherRainEnable(bool enable);
    int SetWeatherRainTexSize(float size);
    int SetWeatherRainHeight(float height);
    int SetWeatherRainRadius(float radius);
    int SetSnowEnable(bool enable);
    int SetSnowMatID(int id);
    bool GetTerrainRainEnable() const { return m_bInit && m_cfg.terrainRain != 0; }
    float GetTerrainRainBumpTexSize() const { return m_bInit ? m_cfg.terrainRainBumpTexSize : 0.0f; }
    float GetTerrainRainBumpWaterTexSize() const { return m_bInit ? m_cfg.terrainRainBumpWaterTexSize : 0.0f; }
    float GetTerrainRainDistance() const { return m_bInit ? m_cfg.terrainRainDistance : 0.0f; }
    bool GetWeatherRainEnable() const { return m_bInit && m_cfg.weatherRain != 0; }
    float GetWeatherRainTexSize() const { return m_bInit ? m_cfg.weatherRainTexSize : 0.0f; }
    float GetWeatherRainHeight() const { return m_bInit ? m_cfg.weatherRainHeight : 0.0f; }
    float GetWeatherRainRadius() const { return m_bInit ? m_cfg.weatherRainRadius : 0.0f; }
    bool GetSnowEnable() const { return m_bInit && m_cfg.snow != 0; }
    int GetSnowMatID() const { return m_bInit ? m_cfg.snowMatID : -1; }
    // The cloud shadow and radiosity textures of the table; null when none is loaded.
    Texture* GetCloudShadowTex() const { return m_Weather.GetCloudShadowTexture(); }
    Texture* GetRadiosityTex() const { return m_Weather.GetRadiosityTexture(); }
    // The grass colour texture the grass pass draws with (loaded at the first ask or draw); null
    // when the table names none or the terrain is not loaded.
    Texture* GetGrassColorTexture();
    // Appends one record per drawn ground block of the view range whose square the box overlaps
    // in plan: the block's buffers, its triangle list and its placement. False without blocks or
    // when the box misses the view range.
    bool GetRenderData(const ShapeAABB& box, std::vector<TRenderData>* list);
    CTerrainWeather& GetWeather() { return m_Weather; }
    const CTerrainWeather& GetWeather() const { return m_Weather; }
    float GetPRTRenderParam(DWORD which, int index) { return m_Weather.GetPRTRenderParam(which, index); }

    // PRT slots (one per height block of the map; none on devices without terrain PRT).
    int GetPRTSlotNum() const { return static_cast<int>(m_PRTSlots.size()); }
    TerrainPRTSlot* GetPRTSlot(int index) {
        return index >= 0 && index < static_cast<int>(m_PRTSlots.size()) ? m_PRTSlots[static_cast<size_t>(index)].get()
                                                                         : nullptr;
    }
    CLockedQueue* GetRequestQueue() { return &m_RequestQueue; }

    // ---- Objects placed on the terrain (TerrainObjects.cpp) ----
    CTerrainObjectManager* GetObjectManager() { return &m_ObjectManager; }
    int AddObject(const wchar_t* file, const char* meshName, const TObjectAABB* box, const D3DXMATRIX* matrix,
                  int group, int prtNumber = -1);
    int SaveObject();
    int ReduceObjectTable(int flags);
    void SetSceneRange(int range, unsigned triangleCellLimit);
    // ---- Drawing (TerrainRender*.cpp, TerrainCollisionOverlay.cpp, TerrainPRT.cpp) ----
    TerrainRenderInfo Render(DWORD dwFlags, DWORD dwShow);
    int HighLightBlock(float x, float y, DWORD color);
    int RenderDecal(float x0, float y0, float x1, float y1, Texture* pTex, float fAngle, DWORD dwFlags, DWORD color,
                    int iFrame, int iParam, int iBlend, const float* pHeightRange, float fFade);
    // The decal on the ground blocks alone (flags bit 0); RenderDecal then asks the objects (flags'
    // low byte above 1), iParam being their height offset.
    int RenderGroundDecal(float x0, float y0, float x1, float y1, Texture* pTex, float fAngle, DWORD dwFlags,
                          DWORD color, int iFrame, int iBlend, const float* pHeightRange, float fFade);
    int SetCollisionTexture(CPathFinding2* map, unsigned size);
    void ReleaseCollisionTexture();
    int UpdateCollisionTexture(float x, float y, bool force);
    int RenderCollisionTexture();
    // Draws the render blocks whose area meets the box (world units) with the shaders already set:
    // the ground rain's batches. The number drawn.
    int DrawRenderBlocksIn(const _POINT3& boxMin, const _POINT3& boxMax);
    // The render block that mirrors a height block, filled and current; null when it cannot be.
    CTerrainRenderBlock* GetRenderBlock(CTerrainBlock* block);
    // The light map a block draws with: its PRT slot's texture, else a white texture (always for
    // index -1). Applies the dynamic loading rule to the slot first.
    IDirect3DTexture9* GetBlockPRTTexture(int iIndex, CTerrainBlock* pBlock);
    // The dynamic PRT rule for one slot: with bUnload a far block's texture is dropped (the slot
    // waits again), without it a waiting slot loads once its block is near.
    int UpdateShadowBlockTex(int iIndex, CTerrainBlock* pBlock, int bUnload);
    // One more user of the PRT slot of the block under a world point: the first user loads its
    // light map (at once, or through the loading thread for RENDER_TEROBJMGR). The slot index, or
    // -1 without slots or outside the map.
    int GetShadowBlockTex(float x, float y, DWORD dwFlags);
    // One user less; the texture leaves at the next block change when nobody took it again.
    int PutShadowBlockTex(float x, float y);
    // The light-map file of block (bx, by): "<height tile directory>/<bx>_<by>.dds".
    std::wstring GetPRTFileName(int bx, int by) const;
    // Bakes the light map of each listed block (origins in world units) at r x r texels and writes
    // it beside the height tiles: sunlight per texel, shadowed by the terrain (flags bit 4) with
    // rays of `shadowDistance`, softened by `falloff`. The number of texels baked; the terrain is
    // left at the last block.
    int PRTBuilder(std::vector<_POINT2_INT> blocks, int resolution, int, int flags, _POINT3 sunDirection, float, float,
                   int, float, float shadowDistance, float, float falloff);
    // The terrain (bit 1) and grass (bit 4) lit by their light maps alone, in one pass; 0 when not
    // loaded.
    int PRTRender(unsigned flags);
    // Editing (vertex units inside, world units outside): the height brush (mode 0 raises by fValue
    // with power iParam2, strength iParam3, band fValue2, stroke iParam, slope range pOpt, height
    // band pOpt2; mode 4 smooths with kernel fValue / VertexStep), the texture-layer brush (mode 0
    // paints texture iLayer with power fValue and strength fValue2, 1 and 2 erase, 3 sets the
    // base layer) and removing a layer from the block under a point. The blocks of the store under
    // the brush's square are refilled; 1, or 0 when the square misses the store.
    int SetHeight(int iMode, int iParam, const _POINT2& pos, int iRadius, int iParam2, int iParam3, float fValue,
                  float fValue2, const _POINT2* pOpt, const _POINT4* pOpt2);
    int SetTexLayer(DWORD dwMode, int iLayer, const _POINT2& pos, int iRadius, float fValue, float fValue2,
                    const _POINT2* pOpt, const _POINT4* pOpt2);
    int RemoveTexLayer(float x, float y, int iLayer);
    // Refills the height block at vertex (x, y) from the cache (bit 0 of dwFlags) when it lies
    // within a block of the view range.
    int RefreshHeightBlock(int x, int y, DWORD dwFlags);
    // Physics slots: the table is never created here, so all three answer 0.
    int GetPhysicsBlock(float x, float y);
    int PutPhysicsBlock(float x, float y);
    int RefreshPhysicsBlock(int bForce);
    // The frame's passes before and after Render: 0 when not loaded, else 1.
    int Render_PreProcess(DWORD dwUnused, DWORD dwShow, const _POINT3* pCamera);
    // Render_PreProcess for a caller that calls Render at once: the sky's layers are then drawn
    // by Render right after the opaque ground, behind it, for the same pixels.
    int Render_PreProcessBehindGround(DWORD dwUnused, DWORD dwShow, const _POINT3* pCamera);
    int Render_PostProcess(DWORD dwFlags, DWORD dwShow);
    // What the water asks of the terrain while it draws (Render_PostProcess hands both to the
    // weather): the reflection, with the camera already mirrored, of the ground (mode bit 0) and of
    // the objects marked for reflections (bit 1); and the water mask, the objects marked for it
    // written into the stencil only.
    void RenderWaterReflection(int mode);
    void RenderWaterMask();
    // Device loss: the light maps are dropped (counts and states kept) and reloaded after reset.
    void OnLost();
    void OnReset();

    // Process-wide: the next GUID Init hands out (tests wind it on to check the wrap).
    static void SetNextGUID(DWORD guid);

private:
    friend class TerrainSurfaceView;
    // The ground decal on the fixed-function path, over blocks [bx0, bx1] x [by0, by1]: texture
    // rows u and v (world position to decal square), colour and alpha; height range as the shader
    // path's block skip.
    void DrawGroundDecalFixed(IDirect3DTexture9* texture, const float rowU[4], const float rowV[4],
                              const float colour[4], int bx0, int bx1, int by0, int by1, const float* heightRange,
                              float fade);
    // The fixed-function path's second sweep over the visible blocks: the ground's cover by the
    // water into the destination alpha, through the light ramp.
    void LightRampSweep(TerrainRenderData& r, float step);
    void ReleaseBlocks();
    void ReleaseGrassBlocks();
    bool RefillBlock(CTerrainBlock& block, int ox, int oy, bool centre, bool force);
    void MovePRTSlot(const CTerrainBlock& block, int oldX, int oldY, bool hadData);
    static void ReleaseTextureOf(TerrainPRTSlot& slot);
    bool CellData(int col, int row) const;
    void CellTriangles(int col, int row, _POINT3 first[3], _POINT3 second[3]) const;
    bool HeightSample(int x, int y, TerrainHeightData& out) const;
    // The samples at the four vertices around world (x, y), in the order (i, j), (i + 1, j),
    // (i, j + 1), (i + 1, j + 1), and the weights a, b of the first column and row.
    void CornerSamples(float x, float y, TerrainHeightData s[4], float* a, float* b) const;
    // Tests the cells under the grid-space span x0..x1, y0..y1 (cut to the store) against the
    // triangles `tris`; `box` (with pBox) adds the edges of cell triangles inside the box.
    void TerrainPickCells(float x0, float x1, float y0, float y1, const _POINT3 (*tris)[3], int triNum, bool box,
                          const LPBOUNDINGBOX pBox, std::vector<TrianglePickResult>* pList, bool& found);
    void ReleasePRTSlots();
    void LoadObjects();
    void UpdateObjects(float dt);
    // Hands the engine's current camera and the weather's fog distance to the object manager.
    void SetObjectView();
    // The snow emitters follow the camera while snow is on.
    void UpdateSnow(float dt);
    // One object pass of the frame (flags as the object manager reads them); its counters go to
    // the info and its time to the object time.
    void RenderObjects(DWORD flags, TerrainRenderInfo& info);
    // A served object PRT request: 1 when an object took its texture.
    int TakeObjectPRTTexture(const TLoadRequest* request);
    TerrainRenderData& RenderData();
    // `lightMapPass`: the light-map picture's grass (PRTRender): blended over what is drawn,
    // tested at half alpha, the wind at speed 1.
    void RenderGrass(bool shaders, bool lightMapPass = false);
    // The steps of Render's ground pass: the material cells sized to the range; the shader path
    // (constants, then the visible blocks grouped by program); the fixed path (one pass per layer).
    void PrepareMaterialCells();
    // Block b's material cell, rebuilt where its layers changed or it was built for the other path;
    // null for a block without layers.
    TMaterialRenderCell* CurrentMaterialCell(const CTerrainBlock& b, bool shaders);
    void SetGroundShaderConstants(DWORD flags);
    void RenderGroundShader(DWORD flags, TerrainRenderInfo& info);
    void DrawGroundBlocksShader(const TGroundSnow& snow, TerrainRenderInfo& info);
    void RenderGroundFixed(DWORD flags, TerrainRenderInfo& info);
    void DrawGroundBlockFixed(CTerrainBlock& b, const TGroundSnow& snow, TerrainRenderInfo& info);
    bool TerrainPRTSupported() const;
    // Under dynamic light-map loading: far blocks drop their light maps (the per-frame update).
    void UnloadFarPRT();
    bool EditedBlocks(float vx, float vy, int radius, int& bx0, int& bx1, int& by0, int& by1) const;
    int RefreshMaterialBlock(int ox, int oy);
    float BakeTexel(float x, float y, const _POINT3& L, int flags, float shadowDistance, float falloff);
    void LoadPRTSlotNow(int index);
    bool RequestPRTSlot(int index);
    void ReleaseRender();

    bool m_bInit = false;
    DWORD m_dwTerrainGUID = 0xFFFFFFFF;
    CLockedQueue m_RequestQueue;
    bool m_bLock = false;
    bool m_bRenderSign = false;
    bool m_bEditMode = false;
    bool m_bPhysics = false;
    bool m_bPreload = false;
    bool m_bNeedUpdatePhysicsBlock = false;
    std::wstring m_szBaseDir;
    TerrainConfig m_cfg;
    int m_iBlockNum = 0;
    int m_iCentreRow = 0, m_iCentreCol = 0;
    CTerrainBlock m_CentreBlocks[9];
    std::vector<CTerrainBlock> m_RingBlocks;
    CTerrainTextureManager m_TexTable;
    int m_iMtlRow = 0, m_iMtlCol = 0;
    std::vector<CTerrainMtlBlock> m_MtlBlocks;
    int m_iGrassRow = 0, m_iGrassCol = 0;
    int m_iGrassBlockNum = 0;
    int m_iGrassRange = 0;
    bool m_bGrassRangeSet = false;
    std::vector<CTerrainGrassBlock> m_GrassBlocks;
    std::vector<float> m_GrassTypeAspect;
    TerrainGrassInfo m_GrassInfo{};
    CPreLoadHmpBlock m_HmpBlock;
    CPreLoadMtlBlock m_MtlBlock;
    CPreLoadGrassBlock m_GrassBlock;
    int m_iRange = 0;
    bool m_bRangeSet = false;
    float m_fLastX = -1.0f, m_fLastY = -1.0f, m_fLastZ = 0.0f;
    float m_fTimeCounter = 0.0f;
    int m_iLightingSource = LIGHTING_PHONG;
    TerrainLightingGrid m_Lighting;
    std::vector<std::unique_ptr<TerrainPRTSlot>> m_PRTSlots;
    std::vector<TerrainPRTSlot*> m_ReleasedSlots;
    std::unique_ptr<ITerrainSurface> m_pSurface;
    CTerrainWeather m_Weather;
    CTerrainObjectManager m_ObjectManager;
    std::unique_ptr<TerrainRenderData> m_pRender;
    std::string m_error;
};

}  // namespace D3D_Engine
