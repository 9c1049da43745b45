// The terrain object: configuration, start-up and release, the per-frame update, saving and the
// settings, and the world's side of the engine seam.
#include "world/terrain/Terrain.h"

#include <cstdint>
#include <cstdio>
#include <mutex>

#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/NumberConversions.h"
#include "foundation/ScriptValues.h"
#include "foundation/Win32.h"
#include "world/streaming/StreamedTerrainSurface.h"
#include "world/terrain/TerrainRender.h"
#include "world/terrain/WorldFile.h"

namespace D3D_Engine {

namespace {

// Guards g_nextGUID, which Init and SetNextGUID both change.
std::mutex g_guidLock;
DWORD g_nextGUID = 0;

// Makes a file name fit for the narrow error text; characters beyond ASCII become '?', so the
// result must not be used to open a file.
std::string Narrow(const std::wstring& w) {
    std::string s;
    for (wchar_t c : w)
        s.push_back(c < 128 ? static_cast<char>(c) : '?');
    return s;
}

// Accepts null, so callers can pass the result of an exchange or a request parameter unchecked.
void ReleaseTexture(IDirect3DTexture9* texture) {
    if (texture)
        texture->Release();
}

}  // namespace

// The brushes' view of the terrain: its own queries.
class TerrainSurfaceView : public ITerrainSurface {
public:
    // Keeps a reference to the terrain that owns it and reads the configuration at each call, so
    // changed sizes show without building the view again.
    explicit TerrainSurfaceView(const CTerrain& t) : m_t(t) {}
    int GetHeightBlockSize() const override { return m_t.m_cfg.blockSize; }
    int GetTexMaskSize() const override { return m_t.m_cfg.texMaskSize; }
    float GetVertexStep() const override { return static_cast<float>(m_t.m_cfg.vertexStep); }
    float GetTerrainHeight(float x, float y) const override { return m_t.GetTerrainHeight(x, y); }
    void GetTerrainNormal(float x, float y, float& nx, float& ny, float& nz) const override {
        const _POINT3 n = m_t.GetTerrainNormal(x, y);
        nx = n.x;
        ny = n.y;
        nz = n.z;
    }
    int GetMaterial(float x, float y, TerrainMaterialData& out) const override {
        // The step is an integer used as a divisor below, so a step under 1 gets the same answer
        // as a terrain that is not loaded.
        if (!m_t.m_bInit || m_t.m_cfg.vertexStep < 1)
            return 0;
        const float s = static_cast<float>(m_t.m_cfg.vertexStep);
        return m_t.m_MtlBlock.GetMaterialData(NumberConversions::SaturateToInt32(x / s),
                                              NumberConversions::SaturateToInt32(y / s), &out);
    }

private:
    const CTerrain& m_t;
};

CTerrain::CTerrain() : m_pSurface(std::make_unique<TerrainSurfaceView>(*this)) {
    m_GrassInfo = {&m_cfg.grassColorFile, 0, nullptr, nullptr};
}

CTerrain::~CTerrain() {
    // Owners call Release first; a terrain still loaded must at least leave the request map so
    // that the loading thread never reaches freed memory.
    if (m_bInit)
        Release();
    // The terrain and its parts held by value (texture table, grass, weather, object manager).
    ScriptValues::GoneRange(this, sizeof(*this));
    // The ring blocks lie in the vector's own storage, outside the terrain object, so their range
    // has to be reported separately.
    ScriptValues::GoneRange(m_RingBlocks.data(), m_RingBlocks.size() * sizeof(CTerrainBlock));
}

// 0xFFFFFFFF stands for a terrain without an id, so it is replaced by 0 and never handed out.
void CTerrain::SetNextGUID(DWORD guid) {
    std::lock_guard<std::mutex> lock(g_guidLock);
    g_nextGUID = guid == 0xFFFFFFFFu ? 0 : guid;
}

// Init runs only when the configuration was read and parsed; otherwise m_error holds what
// LoadConfig found.
int CTerrain::Load(const wchar_t* szFile, DWORD dwFlags) {
    if (LoadConfig(szFile) != 1)
        return 0;
    return Init(dwFlags);
}

int CTerrain::LoadConfig(const wchar_t* szFile) {
    m_error.clear();
    if (m_bInit) {
        m_error = "the terrain is loaded: release it first";
        return 0;
    }
    // Reset before anything can fail. After a missing name or an unreadable file the sizes are 0,
    // not those of the previous map.
    m_cfg.blockSize = m_cfg.worldSize = 0;
    m_cfg.collisionMapRadius = 1.0f;
    m_cfg.waterTexSize = 0.0f;
    m_cfg.waterTexSpeed = m_cfg.waterMaskType = 0;
    m_cfg.snow = m_cfg.terrainRain = m_cfg.weatherRain = 0;
    m_cfg.snowMatID = -1;
    if (!szFile) {
        m_error = "no TERRAIN table named";
        return 0;
    }
    wchar_t current[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, current);
    m_szBaseDir = TerrainBaseDir(szFile, current);
    std::vector<uint8_t> bytes;
    // The base directory is worked out first because the parser needs it along with the bytes.
    if (!ReadWholeFile(szFile, 1 << 20, bytes)) {
        m_error = "cannot read the TERRAIN table " + Narrow(szFile);
        return 0;
    }
    return ParseTerrainConfig(reinterpret_cast<const char*>(bytes.data()), bytes.size(), m_szBaseDir, m_cfg, m_error);
}

// Brings up the parts in order of dependence: id, tile streamers, weather, texture table, grass
// data, lighting, objects, and last the entry in the request map. A part that fails does not stop
// the rest, and the result is still 1, so callers must look at m_error to learn of a fault.
int CTerrain::Init(DWORD dwFlags) {
    if (m_bInit)
        Release();
    {
        std::lock_guard<std::mutex> lock(g_guidLock);
        m_dwTerrainGUID = g_nextGUID;
        // The counter returns to 0 after 0xFFFFFFFE, which keeps the "no id" value out of use.
        g_nextGUID = g_nextGUID >= 0xFFFFFFFEu ? 0 : g_nextGUID + 1;
    }
    m_RequestQueue.Clear(1);
    m_bRenderSign = m_bEditMode = (dwFlags & TERRAIN_INIT_FLAGS_EDIT) != 0;
    m_iBlockNum = m_cfg.blockSize > 0 ? m_cfg.worldSize / m_cfg.blockSize : 0;
    m_PRTSlots.clear();
    if ((g_DeviceCaps.dwTerrainCaps & TC_TERRAIN_PRT) && (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20)) {
        // One slot per block of the square world, made only when both capability bits are set.
        // Otherwise the list stays empty.
        m_PRTSlots.resize(static_cast<size_t>(m_iBlockNum) * m_iBlockNum);
        for (auto& slot : m_PRTSlots)
            slot = std::make_unique<TerrainPRTSlot>();
    }
    m_bPreload = (dwFlags & TERRAIN_INIT_FLAGS_PRELOAD) != 0;
    m_bNeedUpdatePhysicsBlock = true;
    m_bPhysics = false;

    // The streamers report their own faults; a kind whose tiles cannot be read streams nothing.
    const auto names = [](const std::vector<std::wstring>& v) {
        // The pointers borrow the strings in m_cfg, and the returned vector must outlive the Init
        // call it is passed to.
        std::vector<const wchar_t*> p;
        for (const std::wstring& s : v)
            p.push_back(s.c_str());
        return p;
    };
    const auto note = [this](const char* kind, const std::string& e) {
        // Only the first fault is kept, so a later one does not hide it.
        if (m_error.empty() && !e.empty())
            m_error = std::string(kind) + ": " + e;
    };
    // A kind's tiles that cannot all be read are said at once: a partly patched map shows what it
    // has and says what it lacks.
    const auto tiles = [&note](const char* kind, const std::string& e) {
        note(kind, e);
        OutputInfo(("Terrain " + std::string(kind) + ": " + e).c_str());
    };
    m_error.clear();
    if (!m_cfg.heightFiles.empty()) {
        const auto p = names(m_cfg.heightFiles);
        if (!m_HmpBlock.Init(m_cfg.blockSize, m_cfg.heightFileSize, m_cfg.worldSize,
                             static_cast<float>(m_cfg.vertexStep), p.data(), m_bEditMode))
            tiles("heights", m_HmpBlock.GetLastError());
    }
    if (!m_cfg.texMaskFiles.empty()) {
        const auto p = names(m_cfg.texMaskFiles);
        // Mask file size per height block side: 512 over 256 gives 2. A block size of 0 falls back
        // to 1 to avoid the division.
        const float unit = m_cfg.blockSize > 0 ? static_cast<float>(m_cfg.texMaskFileSize) / m_cfg.blockSize : 1.0f;
        if (!m_MtlBlock.Init(m_cfg.texMaskSize, m_cfg.texMaskFileSize, m_cfg.worldSize, unit, p.data(), m_bEditMode))
            tiles("materials", m_MtlBlock.GetLastError());
    }
    if (!m_cfg.grassFiles.empty()) {
        const auto p = names(m_cfg.grassFiles);
        // The grass streamer gets the world's size in world units, while heights and materials get
        // it in vertices. GetSaveRequire makes the same distinction.
        if (!m_GrassBlock.Init(m_cfg.grassBlockSize, m_cfg.grassFileSize, m_cfg.worldSize * m_cfg.vertexStep,
                               m_cfg.grassUnitNum, p.data(), m_bEditMode))
            tiles("grass", m_GrassBlock.GetLastError());
        else
            m_GrassBlock.CreateEditBuffer(m_bEditMode);
    }
    std::string weatherError;
    m_Weather.Init(m_cfg, m_szBaseDir, this, weatherError);
    note("weather", weatherError);
    if (!m_cfg.texTabFile.empty()) {
        m_TexTable.Load(m_cfg.texTabFile.c_str(), m_szBaseDir.c_str());
        note("texture table", m_TexTable.GetLastError());
    }
    // Needs the texture table loaded just above; Release gives the material back before it
    // releases the table.
    m_Weather.TakeSnowMaterial(m_TexTable, m_cfg.snowMatID);
    m_iCentreRow = m_iCentreCol = m_iMtlRow = m_iMtlCol = m_iGrassRow = m_iGrassCol = 0;
    m_fLastX = m_fLastY = -1.0f;

    m_GrassTypeAspect.assign(m_cfg.grassTypeUV.size(), 0.0f);
    for (size_t i = 0; i < m_cfg.grassTypeUV.size(); ++i) {
        const TerrainGrassUV& uv = m_cfg.grassTypeUV[i];
        const float w = uv.uMax - uv.uMin;
        // Height over width of the type's texture rectangle: u from 0 to 0.25 and v from 0 to 0.5
        // give 2. A rectangle without width gives 0 instead of a division by zero.
        m_GrassTypeAspect[i] = w != 0.0f ? (uv.vMax - uv.vMin) / w : 0.0f;
    }
    // Holds raw pointers into two vectors, so it is filled after they have their final size.
    // Resizing either one later would leave it dangling.
    m_GrassInfo = {&m_cfg.grassColorFile, m_cfg.grassTypeNum, m_GrassTypeAspect.data(), m_cfg.grassTypeUV.data()};

    m_Lighting = TerrainLightingGrid();
    if (!m_cfg.lightingFile.empty()) {
        std::vector<uint8_t> bytes;
        std::string e;
        // A lighting file that cannot be read leaves the empty grid without a message; one that is
        // read but does not parse is noted.
        if (ReadWholeFile(m_cfg.lightingFile, size_t(1) << 30, bytes)) {
            if (!ParseTerrainLighting(bytes.data(), bytes.size(), m_Lighting, e))
                note("lighting", e);
        }
    }
    m_fTimeCounter = 0.0f;
    LoadObjects();
    if (m_dwTerrainGUID != 0xFFFFFFFFu) {
        EnterCriticalSection(&g_PRTRequestCriticalSection);
        // From here the loading thread can find this terrain by its id, which is why the streamers
        // and objects are set up beforehand.
        g_PRTRequestMap[m_dwTerrainGUID] = this;
        LeaveCriticalSection(&g_PRTRequestCriticalSection);
    }
    m_bInit = true;
    return 1;
}

void CTerrain::ReleasePRTSlots() {
    for (auto& slot : m_PRTSlots) {
        // The exchange takes the texture out of the slot in one step, so it cannot be released
        // twice.
        ReleaseTexture(slot->texture.exchange(nullptr));
        slot->state = 0;
        slot->count = 0;
    }
}

// Undoes Init and returns 0 when nothing is loaded, so a second call does no harm. The terrain
// first leaves the request map, then the queue is emptied, and only then do the parts go that a
// finished request could refer to.
int CTerrain::Release() {
    if (!m_bInit)
        return 0;
    m_bInit = false;
    // After this no loading thread reaches the terrain: it looks owners up under the same lock.
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    g_PRTRequestMap.erase(m_dwTerrainGUID);
    LeaveCriticalSection(&g_PRTRequestCriticalSection);
    while (auto* request = static_cast<TLoadRequest*>(m_RequestQueue.Pop(nullptr, nullptr, nullptr, 1, 0))) {
        // Requests of these kinds own a texture through dwParam. Freeing only the request would
        // leak it.
        if (request->dwKind == 2 || request->dwKind == 3)
            ReleaseTexture(reinterpret_cast<IDirect3DTexture9*>(request->dwParam));
        MemFree(request);
    }
    m_ObjectManager.Release();
    m_HmpBlock.CloseFiles();
    m_MtlBlock.CloseFiles();
    m_GrassBlock.CloseFiles();
    ReleaseBlocks();
    ReleaseGrassBlocks();
    ReleaseRender();
    m_Weather.GiveBackSnowMaterial(m_TexTable);
    m_TexTable.Release();
    ReleasePRTSlots();
    m_PRTSlots.clear();
    m_Lighting = TerrainLightingGrid();
    m_GrassTypeAspect.clear();
    // The vector it pointed into has just been cleared, so the pointers are dropped as well.
    m_GrassInfo = {&m_cfg.grassColorFile, 0, nullptr, nullptr};
    m_bLock = false;
    m_iRange = 0;
    m_Weather.Release();
    m_bRangeSet = m_bGrassRangeSet = false;
    m_cfg.blockSize = 0;
    m_cfg.worldSize = 0;
    m_dwTerrainGUID = 0xFFFFFFFFu;
    return 1;
}

// Takes in finished loads before the objects are updated, and unloads far PRT textures last.
// Whichever way a request goes, its texture is either handed on or released, and the request
// itself is freed.
void CTerrain::Update(float dt) {
    if (!m_bInit)
        return;
    m_fTimeCounter += dt;
    m_Weather.Update(dt);
    while (auto* request = static_cast<TLoadRequest*>(m_RequestQueue.Pop(nullptr, nullptr, nullptr, 1, 0))) {
        auto* texture = reinterpret_cast<IDirect3DTexture9*>(request->dwParam);
        if (request->dwKind == 3 && texture) {
            // The request may be stale: it must carry this terrain's id and an index inside the
            // block square. The product is computed in 64 bits so that it cannot overflow.
            TerrainPRTSlot* slot =
                request->dwFlags == m_dwTerrainGUID &&
                        static_cast<int64_t>(request->iIndex) < static_cast<int64_t>(m_iBlockNum) * m_iBlockNum
                    ? GetPRTSlot(request->iIndex)
                    : nullptr;
            IDirect3DTexture9* empty = nullptr;
            // The slot takes the texture only if it is still in use, in state 2 and empty. The
            // compare-exchange checks for empty and stores in one step; on failure the texture
            // stays ours to release.
            if (slot && slot->count > 0 && slot->state == 2 && slot->texture.compare_exchange_strong(empty, texture))
                ++g_PerformanceMeter.m_iLoadTerrainPRTTexNum;
            else
                ReleaseTexture(texture);
        } else if (texture && (request->dwKind != 2 || TakeObjectPRTTexture(request) != 1)) {
            // For kind 2, a result of 1 means the object has taken the texture over; in the
            // remaining cases it is released here.
            ReleaseTexture(texture);
        }
        MemFree(request);
    }
    UpdateObjects(dt);
    UpdateSnow(dt);
    UnloadFarPRT();
}

// Gathers the dirty flags over the four slots of the 2 x 2 window: 1 for heights, 2 for materials,
// 4 for grass. Unsaved heights and grass together give 5.
DWORD CTerrain::GetModify() const {
    DWORD bits = 0;
    for (int s = 0; s < 4; ++s) {
        bits |= m_HmpBlock.IsSlotDirty(s) ? 1u : 0u;
        bits |= m_MtlBlock.IsSlotDirty(s) ? 2u : 0u;
        bits |= m_GrassBlock.IsSlotDirty(s) ? 4u : 0u;
    }
    return bits;
}

// Uses the same bits as GetModify, but asks for one world position.
DWORD CTerrain::GetSaveRequire(float x, float y) const {
    if (m_cfg.vertexStep < 1)
        return 0;
    const float s = static_cast<float>(m_cfg.vertexStep);
    DWORD bits = 0;
    bits |= m_HmpBlock.GetSaveRequire(x / s, y / s) ? 1u : 0u;
    bits |= m_MtlBlock.GetSaveRequire(x / s, y / s) ? 2u : 0u;
    // Takes world units unscaled, unlike the two above, which count in vertices.
    bits |= m_GrassBlock.GetSaveRequire(x, y) ? 4u : 0u;
    return bits;
}

bool CTerrain::SaveHmpFromPLBlock() {
    return m_HmpBlock.Save() == 1;
}
bool CTerrain::SaveMatFromPLBlock() {
    return m_MtlBlock.Save() == 1;
}
bool CTerrain::SaveGrassFromPLBlock() {
    return m_GrassBlock.Save() == 1;
}

_POINT2_INT CTerrain::GetPLBlockPos() const {
    return _POINT2_INT(m_HmpBlock.GetOriginX() * m_cfg.vertexStep, m_HmpBlock.GetOriginY() * m_cfg.vertexStep);
}

// Side of one block in world units; the whole window is twice as wide, as GetPLBlockRect shows.
int CTerrain::GetPLBlockSize() const {
    return m_HmpBlock.GetRange() * m_cfg.vertexStep;
}

RECT CTerrain::GetPLBlockRect() const {
    if (m_cfg.blockSize < 1)
        return RECT{-1, -1, -1, -1};
    const _POINT2_INT o = GetPLBlockPos();
    const int s = GetPLBlockSize();
    RECT r;
    r.left = o.x;
    // Top is the larger y here, the reverse of a screen rectangle. An origin of (1000, 2000) with
    // a block side of 500 gives left 1000, top 3000, right 2000, bottom 2000.
    r.top = o.y + 2 * s;
    r.right = o.x + 2 * s;
    r.bottom = o.y;
    return r;
}

namespace {
DWORD BlockOfRect(const RECT& r, float x, float y, int side) {
    // A place a script gives may be anywhere a float reaches, or no number.
    const int64_t bx = (int64_t{NumberConversions::SaturateToInt32(x)} - r.left) / side;
    // Counts rows from the bottom edge, the smaller y. The 64-bit subtraction cannot overflow even
    // for a saturated position.
    const int64_t by = (int64_t{NumberConversions::SaturateToInt32(y)} - r.bottom) / side;
    // Row in the high 16 bits, column in the low 16. The column is masked so that a negative one
    // does not spill into the row. With left 1000, bottom 2000 and side 500, the point (1600,
    // 2600) gives 0x00010001.
    return (static_cast<DWORD>(by) << 16) | (static_cast<DWORD>(bx) & 0xFFFFu);
}
}  // namespace

DWORD CTerrain::WorldToPLBlock(float x, float y) const {
    // Without a configured map there is no block to name, and 0xFFFFFFFF says so.
    if (m_cfg.blockSize < 1)
        return 0xFFFFFFFFu;
    return BlockOfRect(GetPLBlockRect(), x, y, m_cfg.blockSize * m_cfg.vertexStep);
}

DWORD CTerrain::WorldToVisualBlock(float x, float y) const {
    if (m_cfg.blockSize < 1)
        return 0xFFFFFFFFu;
    return BlockOfRect(GetVisualBlockRect(), x, y, m_cfg.blockSize * m_cfg.vertexStep);
}

// Like the setters below, refuses until the terrain is loaded. Size and speed are also passed to
// the weather at once, because storing them in m_cfg alone would not reach it.
int CTerrain::SetWaterTexSize(float size) {
    if (!m_bInit)
        return 0;
    m_cfg.waterTexSize = size;
    m_Weather.SetWaterTexture(m_cfg);
    return 1;
}
int CTerrain::SetWaterTexSpeed(int speed) {
    if (!m_bInit)
        return 0;
    m_cfg.waterTexSpeed = speed;
    m_Weather.SetWaterTexture(m_cfg);
    return 1;
}
int CTerrain::SetWaterMaskType(int type) {
    if (!m_bInit)
        return 0;
    // Only stored in the configuration, with no call to the weather, unlike the water size and
    // speed.
    m_cfg.waterMaskType = type;
    return 1;
}
int CTerrain::SetCloudShadowSize(int size) {
    if (!m_bInit)
        return 0;
    m_cfg.cloudShadowSize = size;
    return 1;
}
int CTerrain::SetTexWarp(int warp) {
    if (!m_bInit)
        return 0;
    m_cfg.texWarp = warp;
    return 1;
}

}  // namespace D3D_Engine
