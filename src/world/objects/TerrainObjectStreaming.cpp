// Object blocks and their streaming round the viewer, the reference counts of objects, models and
// animations, moving objects, and the per-frame update.
#include <algorithm>
#include <cmath>
#include <cwchar>

#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "foundation/NumberConversions.h"
#include "scene/shape/GeometryHelpers.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectRingWalk.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// Takes the smaller minimum and the larger maximum on each axis, so the result encloses both boxes
// and the gap between them.
TObjectAABB Union(const TObjectAABB& a, const TObjectAABB& b) {
    TObjectAABB u;
    u.vMin = _POINT3(std::min(a.vMin.x, b.vMin.x), std::min(a.vMin.y, b.vMin.y), std::min(a.vMin.z, b.vMin.z));
    u.vMax = _POINT3(std::max(a.vMax.x, b.vMax.x), std::max(a.vMax.y, b.vMax.y), std::max(a.vMax.z, b.vMax.z));
    return u;
}

// Compares all sixteen elements exactly, with no tolerance, so the smallest movement counts as a
// change.
bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    for (int i = 0; i < 16; ++i)
        if ((&a._11)[i] != (&b._11)[i])
            return false;
    return true;
}

// With the row vectors of D3DX, a acts first and b second: bone times base moves by the bone, then
// by the base.
D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

}  // namespace

// ---- Blocks ----

void CTerrainObjectBlock::Load(CTerrainObjectManager& m, DWORD farFlag) {
    if (bLoaded)
        return;
    // A loaded block holds one reference on each object filed in it; Unload gives them back. An
    // object that spans several loaded blocks is counted once per block.
    for (size_t i = 0; i < Objects.size(); ++i)
        m.AddRefObject(Objects[i], farFlag);
    bLoaded = true;
    ++m.m_iLoadedBlockNum;
}

void CTerrainObjectBlock::Unload(CTerrainObjectManager& m) {
    if (!bLoaded)
        return;
    for (size_t i = 0; i < Objects.size(); ++i)
        m.ReleaseObject(Objects[i]);
    bLoaded = false;
    --m.m_iLoadedBlockNum;
}

void CTerrainObjectBlock::Clear(CTerrainObjectManager& m) {
    // The references go back first, while the list still tells which objects they belong to.
    // Clearing the list first would leave the counts raised for good.
    Unload(m);
    Objects.clear();
    Objects.shrink_to_fit();
}

// Files the object and returns its position in the list. An object already filed keeps its
// position and takes no second reference, so the call can be repeated to refresh the box after a
// move.
int CTerrainObjectBlock::AddObject(int index, CTerrainObjectManager& m) {
    auto it = std::find(Objects.begin(), Objects.end(), index);
    if (it == Objects.end()) {
        Objects.push_back(index);
        it = Objects.end() - 1;
        // Load does nothing on a block already loaded, so an object that joins one has to get its
        // reference here.
        if (bLoaded)
            m.AddRefObject(index, 0);
    }
    const TObjectAABB box = m.GetObjectAABB(index, 1);
    // A single object sets the box outright, which also discards a box left from before the block
    // was emptied. With more objects the box just grows; RemoveObject is what shrinks it.
    Box = Objects.size() <= 1 ? box : Union(Box, box);
    return static_cast<int>(it - Objects.begin());
}

// Returns 1 when the object was filed here and 0 when it was not. The last entry fills the gap, so
// the order of the list changes and positions returned by AddObject do not outlast a removal.
int CTerrainObjectBlock::RemoveObject(int index, CTerrainObjectManager& m) {
    auto it = std::find(Objects.begin(), Objects.end(), index);
    if (it == Objects.end())
        return 0;
    if (bLoaded)
        m.ReleaseObject(index);
    *it = Objects.back();
    Objects.pop_back();
    // Worked out afresh from the remaining objects, as a union cannot be taken back. An emptied
    // block keeps its old box until the next AddObject replaces it.
    if (!Objects.empty()) {
        Box = m.GetObjectAABB(Objects[0], 1);
        for (size_t i = 1; i < Objects.size(); ++i)
            Box = Union(Box, m.GetObjectAABB(Objects[i], 1));
    }
    return 1;
}

int CTerrainObjectBlock::CollectUpdate(CTerrainObjectManager& m, bool outside) {
    if (!bLoaded || Objects.empty())
        return 0;
    // Counts the objects marked for the first time this frame; one already reached through a
    // neighbouring block adds nothing.
    int n = 0;
    for (int index : Objects)
        n += m.MarkUpdate(index, outside) ? 1 : 0;
    return n;
}

void CTerrainObjectManager::NewMarkFrame() {
    // An object is marked when its stamp exceeds m_byStamp. At 5 the marks are written as 6;
    // raising m_byStamp to 6 unmarks them all without touching the array. At 254 the marks are
    // 255, the largest a byte holds, so the next frame clears the array and starts again from 0.
    if (m_byStamp == 254) {
        std::fill(m_Stamps.begin(), m_Stamps.end(), uint8_t(0));
        m_byStamp = 0;
    } else {
        ++m_byStamp;
    }
    m_iModelRenderFront = 0;
}

bool CTerrainObjectManager::MarkUpdate(int index, bool outside) {
    // True just for the first call per object and frame. That call also decides the outside flag,
    // and later blocks holding the same object do not alter it.
    if (!Used(index) || m_Stamps[size_t(index)] > m_byStamp)
        return false;
    m_Stamps[size_t(index)] = static_cast<uint8_t>(m_byStamp + 1);
    // The top bit carries the outside flag and the lower 31 bits the index, so readers of the list
    // mask with 0x7FFFFFFF before using an entry.
    if (m_bCollecting)
        m_UpdateList.push_back(outside ? static_cast<int32_t>(static_cast<uint32_t>(index) | 0x80000000u) : index);
    return true;
}

void CTerrainObjectManager::BlockRange(const TObjectAABB& box, int& x0, int& y0, int& x1, int& y1,
                                       bool floorDivide) const {
    // Gives the inclusive range of blocks the box touches, clamped to the map, so a box wholly
    // outside is filed at the nearest edge. Callers make sure there is at least one block; without
    // any, the clamp would still answer 0.
    const float s = static_cast<float>(m_iBlockSize);
    const auto cell = [&](float v) {
        const float q = v / s;
        const double c = floorDivide ? std::floor(q) : std::trunc(q);
        // Written as a negated comparison so that NaN is caught along with very low values. Both
        // limits are tested before the cast, because casting a float that does not fit an int is
        // undefined.
        if (!(c > -1e9))
            return -1;
        return c > 1e9 ? m_iBlockNum : static_cast<int>(c);
    };
    const auto clamp = [this](int v) { return std::max(0, std::min(m_iBlockNum - 1, v)); };
    x0 = clamp(cell(box.vMin.x));
    x1 = clamp(cell(box.vMax.x));
    y0 = clamp(cell(box.vMin.y));
    y1 = clamp(cell(box.vMax.y));
}

void CTerrainObjectManager::BuildBlocks() {
    // The old blocks give back their references before they are replaced; dropped while loaded,
    // they would leave the objects counted with nobody to release them.
    for (CTerrainObjectBlock& b : m_Blocks)
        b.Clear(*this);
    // A remainder makes no block of its own: a world of 1000 with blocks of 300 has 3 per side,
    // and objects past 900 are clamped into the last one.
    m_iBlockNum = m_iBlockSize > 0 && m_iWorldSize > 0 ? m_iWorldSize / m_iBlockSize : 0;
    m_Blocks.assign(size_t(m_iBlockNum) * size_t(m_iBlockNum), CTerrainObjectBlock());
    for (int y = 0; y < m_iBlockNum; ++y)
        for (int x = 0; x < m_iBlockNum; ++x) {
            CTerrainObjectBlock& b = m_Blocks[size_t(x) + size_t(y) * size_t(m_iBlockNum)];
            b.iOriginX = x * m_iBlockSize;
            b.iOriginY = y * m_iBlockSize;
        }
    m_iLoadedBlockNum = 0;
    for (int i = 0; i < GetObjectNum(); ++i)
        FileObjectInBlocks(i);
}

void CTerrainObjectManager::FileObjectInBlocks(int index) {
    if (m_iBlockNum <= 0)
        return;
    int x0, y0, x1, y1;
    // An object is filed in each block its box touches: with blocks of 64, a box from x = 60 to
    // 130 goes into columns 0 to 2.
    BlockRange(GetObjectAABB(index, 1), x0, y0, x1, y1, true);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            m_Blocks[size_t(x) + size_t(y) * size_t(m_iBlockNum)].AddObject(index, *this);
}

// ---- Engine settings ----

bool CTerrainObjectManager::LoadThreadAvailable() const {
    // A negative override means the state of the real thread decides; 0 forces the answer to no
    // and a positive value to yes.
    if (m_iLoadThreadOverride >= 0)
        return m_iLoadThreadOverride != 0;
    return g_hLoadThread.load() != nullptr && !g_bStopLoadThread.load();
}

bool CTerrainObjectManager::PRTAllowed() const {
    return (g_DeviceCaps.dwTerrainCaps & TC_OBJECT_PRT) && (g_DeviceCaps.dwDeviceCaps & 0x4);
}

bool CTerrainObjectManager::ShadowVolumesOn() {
    return (g_DeviceCaps.dwTerrainCaps & TC_OBJECT_SHADOW) && g_Effect3D.lpEffectDepthSurf != nullptr;
}

bool CTerrainObjectManager::TrianglesWanted(const TTerrainObject& o) const {
    // Collision objects get triangles regardless of the quick-pick setting, pick-only objects just
    // when it is on. Objects left to physics and boards that turn to the camera are ruled out
    // before that.
    const DWORD f = o.dwFlags;
    if (!(f & (TERRAIN_OBJECT_FLAGS_COLLISION | TERRAIN_OBJECT_FLAGS_PICK)))
        return false;
    if (m_bPhysics && (f & TERRAIN_OBJECT_FLAGS_PHYSICS) && o.fPhysicsB > 0.0f)
        return false;
    if (f & (TERRAIN_OBJECT_FLAGS_BILLBOARD | TERRAIN_OBJECT_FLAGS_CAMERABOARD))
        return false;
    return (f & TERRAIN_OBJECT_FLAGS_COLLISION) || (g_DeviceCaps.dwTerrainCaps & TC_OBJECT_QUICKLYPICK);
}

// ---- Reference counts ----

int CTerrainObjectManager::AddRefObject(int index, DWORD farFlag) {
    // Returns the new count, or -1 for an invalid index. The step from 0 to 1 builds everything
    // the object needs; later references just count, so their farFlag has no effect.
    if (!Valid(index))
        return -1;
    TTerrainObject& o = m_Objects[size_t(index)];
    const int count = o.iRefCount.fetch_add(1) + 1;
    if (count != 1 || !o.bUsed.load())
        return count;
    TTerrainModel& model = m_Models[size_t(o.iModel)];

    DWORD build = farFlag;
    // Shadow casters need the shadow-volume streams in their buffers.
    if ((o.dwRenderFlags & 0x800) && ShadowVolumesOn())
        build |= TERRAIN_BUILD_EXTRA;
    const bool reflect = (o.dwRenderFlags & 0x400000) && (g_DeviceCaps.dwDeviceCaps & 0x20) &&
                         (g_DeviceCaps.dwEnvironmentEffect & EE_REFLECT);
    const bool waterMask = (o.dwRenderFlags & 0x80) && m_pTerrain && m_pTerrain->GetWaterMaskType() != 0;
    // An object drawn directly, in reflections or in the water mask needs buffers and shaders. One
    // that is just collided with needs the buffers alone.
    if ((o.dwFlags & TERRAIN_OBJECT_FLAGS_RENDER) || reflect || waterMask)
        build |= TERRAIN_BUILD_BUFFERS | TERRAIN_BUILD_SHADERS;
    else if (o.dwFlags & TERRAIN_OBJECT_FLAGS_COLLISION)
        build |= TERRAIN_BUILD_BUFFERS;

    // iPRTState is 1 while the texture is left unrequested and 2 once it is requested or loaded.
    // The request is put off just for far blocks with a load thread and a terrain; near blocks
    // load it at once, within this call.
    if (o.sPRTFlag.load() && !o.pPRTTexture.load() && PRTAllowed()) {
        if (farFlag == TERRAIN_BUILD_FAR && LoadThreadAvailable() && m_pTerrain) {
            if (g_DeviceCaps.dwTerrainCaps & TC_DYNAMICLOAD_PRT) {
                o.iPRTState = 1;
            } else {
                o.iPRTState = 2;
                RequestPRTTexture(index);
            }
        } else {
            o.iPRTState = 2;
            LoadPRTTexture(index);
        }
    }

    // Counts objects that have been built, whether or not they have a texture; ReleaseObject takes
    // the one back with the last reference.
    StepMeter(g_PerformanceMeter.m_iTotalObjectPRTTexNum, 1);
    model.AddRef(build);
    o.pInstance = model.CreateInstance();
    ITerrainModelServices* s = GetTerrainModelServices();
    // A negative random value starts the package at 0; any other value is passed as its start.
    if (o.pInstance && model.iKind == TERRAIN_MODEL_PACKAGE)
        s->PlayPackage(o.pInstance, o.iRandomValue < 0 ? 0.0f : static_cast<float>(o.iRandomValue));

    o.pBoneGroup = nullptr;
    o.iBoneInstance = -1;
    o.Bones.clear();
    o.iMatchedBones = 0;
    o.iAttachBone = -1;
    D3DXMatrixIdentity(&o.BoneMatrix);
    if (ValidAnimation(o)) {
        TTerrainAnimate& a = m_Animates[size_t(o.iAnimate)];
        a.AddRef(o.iAnimation);
        CBoneGroup* group = a.pBoneGroup;
        const int instance = a.Entries[size_t(o.iAnimation)].iInstance;
        if (group && s->HasBoneInstance(group, instance)) {
            o.pBoneGroup = group;
            o.iBoneInstance = instance;
            TerrainMeshGeometry geometry;
            const bool hasGeometry =
                model.iKind == TERRAIN_MODEL_MESH && o.pInstance && s->GetMeshGeometry(o.pInstance, geometry);
            if (hasGeometry)
                for (const std::string& name : geometry.bones) {
                    // An entry is kept even for a bone the group lacks, with a negative iBone, so
                    // Bones stays in the order of the mesh's own bones. Three mesh bones with one
                    // missing give three entries and iMatchedBones 2.
                    TObjectBone bone;
                    bone.iBone = s->FindBone(group, name.c_str());
                    D3DXMatrixIdentity(&bone.Matrix);
                    o.iMatchedBones += bone.iBone >= 0 ? 1 : 0;
                    o.Bones.push_back(bone);
                }
            // When the group has a bone named after the mesh, the whole object follows that bone.
            o.iAttachBone = s->FindBone(group, model.MeshName.c_str());
            if (o.iAttachBone >= 0) {
                // Built from Placement and not from World, which PoseObject overwrites: starting
                // from World would add each pose to the one before.
                o.Base = hasGeometry ? Multiply(geometry.frame, o.Placement) : o.Placement;
                // Posing waits until the blocks are loaded, since it can file the object elsewhere
                // and so change the very list that Load is walking.
                if (m_bCollecting)
                    m_UpdateList.push_back(index);
            }
        }
    }

    if (TrianglesWanted(o))
        BuildObjectTriangles(index);
    return count;
}

int CTerrainObjectManager::ReleaseObject(int index) {
    // Returns the references left, 0 when there was none to give back, or -1 for an invalid index.
    if (!Valid(index))
        return -1;
    TTerrainObject& o = m_Objects[size_t(index)];
    // A release without a reference is ignored, so that the next reference loads again.
    if (o.iRefCount.load() <= 0)
        return 0;
    // The teardown runs while the count is still 1, and the count drops after it. So an object at
    // 0 has already given up its instance, textures and triangles.
    if (o.iRefCount.load() == 1 && o.bUsed.load()) {
        ReleaseShadow(o);
        ReleasePRT(o);
        o.iPRTState = 0;
        StepMeter(g_PerformanceMeter.m_iTotalObjectPRTTexNum, -1);
        if (TrianglesWanted(o) && !o.TriMarks.empty())
            ClearObjectTriangles(index);
        o.Bones.clear();
        o.iMatchedBones = 0;
        // Every model kind took an entry reference at its first reference: give it back.
        if (ValidAnimation(o))
            m_Animates[size_t(o.iAnimate)].Release(o.iAnimation);
        o.pBoneGroup = nullptr;
        o.iBoneInstance = -1;
        o.iAttachBone = -1;
        D3DXMatrixIdentity(&o.BoneMatrix);
        TTerrainModel& model = m_Models[size_t(o.iModel)];
        // The instance goes back before the model's reference, the reverse of the order in
        // AddRefObject.
        model.ReleaseInstance(o.pInstance);
        o.pInstance = nullptr;
        model.Release();
    }
    return o.iRefCount.fetch_sub(1) - 1;
}

int CTerrainObjectManager::ReloadObject(int index) {
    if (!Valid(index))
        return -1;
    const int count = m_Objects[size_t(index)].iRefCount.load();
    if (count <= 0)
        return count;
    // Dropping every reference forces the teardown, and taking the same number again rebuilds the
    // object on the first one. The blocks that hold those references notice no change in the
    // count.
    for (int i = 0; i < count; ++i)
        ReleaseObject(index);
    wchar_t saved[MAX_PATH + 1] = {}, bundle[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    GetBundleDirectoryW(MAX_PATH, bundle);
    // The terrain's base directory is current during the reload. Afterwards the saved path is
    // restored if it differed from the bundle directory; otherwise null is passed.
    const bool ownEntry = std::wcscmp(saved, bundle) != 0;
    if (m_pTerrain)
        SetCurrentDirectoryW(m_pTerrain->GetBaseDir());
    // Collecting is switched on so that growth of the list shows whether the object was attached
    // to a bone. The list is then cut back to its old length, so a collection already under way
    // gains no entry.
    const bool collecting = m_bCollecting;
    const size_t listed = m_UpdateList.size();
    m_bCollecting = true;
    // The far flag is not remembered: an object first loaded from a far block is rebuilt here as a
    // near one.
    for (int i = 0; i < count; ++i)
        AddRefObject(index, 0);
    const bool collected = m_UpdateList.size() > listed;
    m_UpdateList.resize(listed);
    m_bCollecting = collecting;
    const TTerrainObject& o = m_Objects[size_t(index)];
    if (collected && o.iAttachBone >= 0 && o.pBoneGroup)
        PoseObject(index);
    if (m_pTerrain)
        SetCurrentDirectoryW(ownEntry ? saved : nullptr);
    return count;
}

void CTerrainObjectManager::PoseObject(int index) {
    // Expects a bone group and an attach bone, which the callers check. If the bone matrix cannot
    // be had, the object stays where it is.
    TTerrainObject& o = m_Objects[size_t(index)];
    D3DXMATRIX bone;
    if (!GetTerrainModelServices()->GetBoneMatrix(o.pBoneGroup, o.iBoneInstance, o.iAttachBone, &bone))
        return;
    o.BoneMatrix = bone;
    // Bone first, then Base, which already holds the mesh frame and the placement.
    const D3DXMATRIX world = Multiply(bone, o.Base);
    SetObjectTransform(index, &world);
}

void CTerrainObjectManager::ReleaseShadow(TTerrainObject& o) {
    if (o.Shadow.pVB)
        o.Shadow.pVB->Release();
    if (o.Shadow.pIB)
        o.Shadow.pIB->Release();
    // Resetting the pointers makes a second call harmless.
    o.Shadow = TObjectShadow();
}

// ---- Streaming ----

void CTerrainObjectManager::SetSceneRange(int range, unsigned triangleCellLimit) {
    m_iSceneRange = range;
    // The size is odd, so the viewer's block sits in the middle, and a partial block counts as a
    // whole one. With blocks of 64, a range of 256 gives 9 (4 each side) and 300 gives 11 (5 each
    // side).
    if (m_iBlockSize > 0)
        m_iRingSize = range % m_iBlockSize == 0 ? 2LL * (range / m_iBlockSize) + 1 : 2LL * (range / m_iBlockSize) + 3;
    else
        m_iRingSize = 0;
    m_TriCells.clear();
    m_iTriCellSize = m_iTriCellNum = 0;
    if (m_iBlockSize <= 0 || m_iWorldSize <= 0)
        return;
    // No cell wider than a block divides it, so the search starts at the block: a limit past INT_MAX (a
    // script's negative number) was counted down from billions, and its cells taken as negative ones, of
    // which -1 divides every block.
    for (unsigned c = std::min(triangleCellLimit, static_cast<unsigned>(m_iBlockSize)); c >= 1; --c)
        if (m_iBlockSize % static_cast<int>(c) == 0) {
            // The largest divisor within the limit wins, so cells line up with block borders:
            // blocks of 64 and a limit of 50 give cells of 32.
            m_iTriCellSize = static_cast<int>(c);
            break;
        }
    // A limit of 0 finds no divisor and leaves the terrain without a triangle grid.
    if (m_iTriCellSize > 0) {
        // Rounded up so that a partial cell at the far edge is covered: a world of 1000 with cells
        // of 32 needs 32 per side, not 31.
        m_iTriCellNum = (m_iWorldSize + m_iTriCellSize - 1) / m_iTriCellSize;
        m_TriCells.assign(size_t(m_iTriCellNum) * size_t(m_iTriCellNum), TTerrainTriCell());
    }
    // Objects referenced before the grid existed get their triangles now.
    for (int i = 0; i < GetObjectNum(); ++i) {
        TTerrainObject& o = m_Objects[size_t(i)];
        // The old marks point into cells just thrown away, so they are dropped here and not taken
        // out through ClearObjectTriangles.
        o.iTriX0 = o.iTriY0 = -1;
        o.iTriX1 = o.iTriY1 = 0;
        o.TriMarks.clear();
        o.iTriNum = 0;
        if (o.iRefCount.load() > 0 && TrianglesWanted(o))
            BuildObjectTriangles(i);
    }
}

int CTerrainObjectManager::SetPosition(float x, float y, int tag, int nearRadius, int force) {
    // Returns 1 when blocks were streamed and 0 when there was nothing to do, including a move
    // within the same block.
    if (m_iSceneRange == 0 || m_iBlockSize <= 0)
        return 0;
    const int bs = m_iBlockSize;
    if (force == 1) {
        for (CTerrainObjectBlock& b : m_Blocks)
            b.Unload(*this);
        // With no last position, the step that unloads the old window is skipped; everything was
        // unloaded just above.
        m_fLastX = m_fLastY = -1.0f;
        m_bHasLast = false;
    } else if (m_bHasLast &&
               NumberConversions::SaturateToInt32(x) / bs == NumberConversions::SaturateToInt32(m_fLastX) / bs &&
               NumberConversions::SaturateToInt32(y) / bs == NumberConversions::SaturateToInt32(m_fLastY) / bs) {
        m_fLastX = x;
        m_fLastY = y;
        m_iLastTag = tag;
        return 0;
    }
    // Raised here and lowered after the posing; no return lies between, so the two stay balanced.
    g_iLoadPauseCount.fetch_add(1);
    m_bCollecting = true;
    m_UpdateList.clear();

    // The window is worked out in 64 bits and walked within the map: a script's range may make it far
    // wider than the map, or than an int.
    const long long ring = m_iRingSize, c = ring / 2, n = m_iBlockNum;
    const long long cx = NumberConversions::SaturateToInt32(x) / bs, cy = NumberConversions::SaturateToInt32(y) / bs;
    const long long x0 = cx - c, y0 = cy - c;
    // Nearness is measured in half blocks, of at least 1 unit. Block b covers halves 2b and 2b + 1
    // and is near if either lies strictly within nearRadius. With blocks of 64, x = 100 and radius
    // 2, the viewer is in half 3, so halves 2 to 4 count and blocks 1 and 2 are near on that axis.
    const long long h = std::max(1, bs / 2);
    const long long hx = NumberConversions::SaturateToInt32(x) / h, hy = NumberConversions::SaturateToInt32(y) / h;
    const auto nearAxis = [nearRadius](long long b, long long hc) {
        const long long lo = hc - nearRadius, hi = hc + nearRadius;
        return (2 * b > lo && 2 * b < hi) || (2 * b + 1 > lo && 2 * b + 1 < hi);
    };
    // New blocks load before old ones unload, so an object filed in both keeps a reference
    // throughout and is not torn down and rebuilt. A radius of -1 makes every block near.
    WalkRingCells(cx, cy, c, m_iBlockNum, [&](int bx, int by) {
        const bool nearBlock = nearRadius == -1 || (nearAxis(bx, hx) && nearAxis(by, hy));
        m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)].Load(*this,
                                                                     nearBlock ? DWORD(0) : DWORD(TERRAIN_BUILD_FAR));
    });

    if (m_bHasLast) {
        long long ocx = NumberConversions::SaturateToInt32(m_fLastX) / bs,
                  ocy = NumberConversions::SaturateToInt32(m_fLastY) / bs;
        // Division truncates towards zero, so -10 with blocks of 64 gives block 0, and this step
        // makes it -1. The widened window below still reaches past that far enough to cover what
        // was loaded round block 0.
        if (m_fLastX < 0.0f)
            --ocx;
        if (m_fLastY < 0.0f)
            --ocy;
        // The old window, one block wider, less the new one (as wide), within the map.
        const long long ox0 = ocx - c, oy0 = ocy - c;
        for (long long by = std::max(oy0 - 1, 0LL); by <= std::min(oy0 + ring, n - 1); ++by)
            for (long long bx = std::max(ox0 - 1, 0LL); bx <= std::min(ox0 + ring, n - 1); ++bx) {
                // Blocks up to one beyond the new window stay loaded, so stepping back and forth
                // over a block border does not reload the edge each time.
                if (bx >= x0 - 1 && bx <= x0 + ring && by >= y0 - 1 && by <= y0 + ring)
                    continue;
                m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)].Unload(*this);
            }
    }

    // Walked as a copy: posing can file an object in a loaded block, and AddRefObject may then
    // append to m_UpdateList.
    const std::vector<int32_t> listed = m_UpdateList;
    for (int32_t entry : listed) {
        const int index = entry & 0x7FFFFFFF;
        if (Used(index) && m_Objects[size_t(index)].iAttachBone >= 0 && m_Objects[size_t(index)].pBoneGroup)
            PoseObject(index);
    }
    m_bCollecting = false;
    m_UpdateList.clear();
    g_iLoadPauseCount.fetch_sub(1);
    // Stored at the end, because the old window above is worked out from the previous position.
    m_fLastX = x;
    m_fLastY = y;
    m_iLastTag = tag;
    m_bHasLast = true;
    return 1;
}

int CTerrainObjectManager::SetObjectTransform(int index, const D3DXMATRIX* matrix) {
    if (!Valid(index))
        return 0;
    TTerrainObject& o = m_Objects[size_t(index)];
    // Nothing to do still counts as success. Leaving early spares an object at rest from having
    // its triangles rebuilt on each pose.
    if (!matrix || SameMatrix(*matrix, o.World))
        return 1;
    const bool referenced = o.iRefCount.load() > 0;
    if (referenced && TrianglesWanted(o) && !o.TriMarks.empty())
        ClearObjectTriangles(index);
    // Taken before World changes, as it tells which blocks the object has to leave.
    const TObjectAABB oldBox = GetObjectAABB(index, 1);
    o.World = *matrix;
    if (m_iBlockNum > 0) {
        const TObjectAABB newBox = GetObjectAABB(index, 1);
        int nx0, ny0, nx1, ny1, ox0, oy0, ox1, oy1;
        BlockRange(newBox, nx0, ny0, nx1, ny1, false);
        BlockRange(oldBox, ox0, oy0, ox1, oy1, false);
        // Filing in the new blocks comes before removal from the old ones, so a move between
        // loaded blocks does not drop the count to 0. Blocks the object stays in are called too,
        // which widens their boxes to its new place.
        for (int y = ny0; y <= ny1; ++y)
            for (int x = nx0; x <= nx1; ++x)
                m_Blocks[size_t(x) + size_t(y) * size_t(m_iBlockNum)].AddObject(index, *this);
        for (int y = oy0; y <= oy1; ++y)
            for (int x = ox0; x <= ox1; ++x)
                if (x < nx0 || x > nx1 || y < ny0 || y > ny1)
                    m_Blocks[size_t(x) + size_t(y) * size_t(m_iBlockNum)].RemoveObject(index, *this);
    }
    TTerrainObject& now = m_Objects[size_t(index)];
    // The count is read again, since moving out of the last loaded block releases the object, and
    // then there is nothing to build for.
    if (referenced && now.iRefCount.load() > 0 && TrianglesWanted(now))
        BuildObjectTriangles(index);
    return 1;
}

// ---- Per-frame update ----

int CTerrainObjectManager::Update(float dt) {
    m_fSceneTime += dt;
    if (m_iSceneRange == 0)
        return 0;
    ITerrainModelServices* s = GetTerrainModelServices();
    // The animations advance before the posing below, so the objects follow this frame's bones and
    // are filed in their new blocks before the culling.
    for (TTerrainAnimate& a : m_Animates)
        a.Update(dt * kAnimationRate);
    for (TTerrainAnimate& a : m_Animates)
        for (TTerrainAnimateEntry& e : a.Entries) {
            if (e.iRefCount <= 0 || !a.pBoneGroup)
                continue;
            for (int index : e.Objects)
                if (Used(index) && m_Objects[size_t(index)].iAttachBone >= 0 && m_Objects[size_t(index)].pBoneGroup)
                    PoseObject(index);
        }

    m_bCollecting = true;
    m_UpdateList.clear();
    // Old marks are cleared before the walk, so an object filed in several blocks is listed once.
    NewMarkFrame();
    if (m_bHasLast && m_iBlockNum > 0) {
        const RingWindow w = WindowAt(m_fLastX, m_fLastY);
        for (int by = w.firstY; by <= w.lastY; ++by)
            for (int bx = w.firstX; bx <= w.lastX; ++bx) {
                CTerrainObjectBlock& b = m_Blocks[size_t(bx) + size_t(by) * size_t(m_iBlockNum)];
                const TObjectAABB box = CullingBox(bx, by, w.firstX, w.firstY, w.lastX, w.lastY);
                D3DXMATRIX identity;
                D3DXMatrixIdentity(&identity);
                // Without a camera or a frustum test, every block in the window counts as visible.
                const bool visible =
                    !m_View.bCamera || !m_View.inFrustum || m_View.inFrustum(&box.vMin, &box.vMax, &identity);
                // Objects in hidden blocks are gathered just for dynamic texture loading, because
                // their distance bits below decide whether a texture is released.
                if (visible)
                    b.CollectUpdate(*this, false);
                else if (g_DeviceCaps.dwTerrainCaps & TC_DYNAMICLOAD_PRT)
                    b.CollectUpdate(*this, true);
            }
    }

    const bool dynamicPRT = (g_DeviceCaps.dwTerrainCaps & TC_DYNAMICLOAD_PRT) != 0;
    const bool cull = (g_DeviceCaps.dwTerrainCaps & TC_VISIBLERANGE_CULL) != 0;
    const std::vector<int32_t> listed = m_UpdateList;
    for (int32_t entry : listed) {
        const int index = entry & 0x7FFFFFFF;
        if (!Used(index))
            continue;
        TTerrainObject& o = m_Objects[size_t(index)];
        o.dwFrameBits = 0;
        if ((o.iVisibleRange != 0 || dynamicPRT) && m_View.bCamera) {
            const float w = m_View.fFogFar;
            // A positive range is a distance, -1 means the fog distance and -2 or less a
            // percentage of it: -50 with fog at 2000 gives 1000.
            float d = o.iVisibleRange >= 1 ? static_cast<float>(o.iVisibleRange) : w;
            if (o.iVisibleRange <= -2)
                d = w * (-static_cast<float>(o.iVisibleRange) / 100.0f);
            const TObjectAABB view = o.LocalBox.Transform(Multiply(o.World, m_View.View));
            // View space looks along negative z, so the largest z belongs to the nearest point: a
            // box from -120 to -100 is 100 away. A box reaching behind the camera gives a negative
            // distance and is not out of range.
            const float n = -view.vMax.z;
            if (o.iVisibleRange != 0) {
                if (d < n)
                    o.dwFrameBits |= TOVF_OVERVR;
                // Reflections keep an object half as far again: with d = 1000, a distance of 1200
                // sets just the first bit and 1600 sets both.
                if (1.5f * d < n)
                    o.dwFrameBits |= TOVF_OVERVRREFLECT;
            }
            const float p = std::min(d, w);
            if (dynamicPRT) {
                if (p < n)
                    o.dwFrameBits |= TOVF_PRTLOAD;
                // The gap between the two limits prevents constant reloading: with p = 1000, a
                // texture loaded nearer than that is kept until 1200.
                if (1.2f * p < n)
                    o.dwFrameBits |= TOVF_OVERPRTRELEASE;
            } else {
                const TObjectAABB world = o.LocalBox.Transform(o.World);
                const _POINT3 centre = (world.vMin + world.vMax) * 0.5f;
                const _POINT3 span = world.vMax - world.vMin;
                const _POINT3 to = centre - m_View.vCameraPos;
                // Here the box is treated as a sphere with half its diagonal as radius, and the
                // bit is set once the whole sphere lies beyond p.
                if (std::sqrt(to * to) > p + 0.5f * std::sqrt(span * span))
                    o.dwFrameBits |= TOVF_PRTLOAD;
            }
        }
        if (o.iPRTState.load() == 2 && (o.dwFrameBits & TOVF_OVERPRTRELEASE)) {
            ReleasePRT(o);
            // Back to 1, the state AddRefObject gives a texture it leaves for later.
            o.iPRTState = 1;
        }
        const int kind = m_Models[size_t(o.iModel)].iKind;
        const bool effect = kind == TERRAIN_MODEL_EMITTER || kind == TERRAIN_MODEL_PACKAGE;
        const bool beyond = cull && (o.dwFrameBits & TOVF_OVERVR);
        // An effect out of range still gets its call, with false as the last argument, and it
        // comes before the visibility test, which may skip the rest.
        if (beyond && effect && o.pInstance)
            s->UpdateInstance(kind, o.pInstance, o.World, dt, false);
        if (!PassVisibleItem(o))
            continue;
        if (m_View.bCamera && (o.dwFlags & TERRAIN_OBJECT_FLAGS_BILLBOARD)) {
            _POINT3 v(o.World._31, o.World._32, o.World._33);
            const float vl = std::sqrt(v * v);
            // A zero length is left undivided, so a degenerate matrix or a camera right at the
            // object yields a zero vector and not NaN.
            if (vl > 0.0f)
                v = v / vl;
            const _POINT3 p(o.World._41, o.World._42, o.World._43);
            _POINT3 d = m_View.vCameraPos - p;
            const float dl = std::sqrt(d * d);
            if (dl > 0.0f)
                d = d / dl;
            D3DXMATRIX r, world;
            const bool made = MatrixFrom2Vector(v, d, &r);
            // If no rotation could be made, the dot product tells the cases apart: at 0 or more
            // the object keeps its orientation, while below 0 it faces away and gets a half turn.
            if (made || v * d >= 0.0f) {
                if (!made)
                    D3DXMatrixIdentity(&r);
                D3DXMATRIX rotation = o.World;
                // The translation is taken out before rotating and added back afterwards; left in,
                // the rotation would swing the object round the world's origin.
                rotation._41 = rotation._42 = rotation._43 = 0.0f;
                world = Multiply(rotation, r);
                world._41 += p.x;
                world._42 += p.y;
                world._43 += p.z;
            } else {
                D3DXMATRIX turn;
                D3DXMatrixIdentity(&turn);
                RotateMatrix_X(&turn, 180.0f);
                // The turn stands in front of World, so it acts in the object's own space and
                // leaves its position alone.
                world = Multiply(turn, o.World);
            }
            SetObjectTransform(index, &world);
        }
        const TTerrainObject& now = m_Objects[size_t(index)];
        // Uses the matrix after any billboard turn. Entries with the top bit come from hidden
        // blocks, and their effects do not advance.
        if (!(entry & 0x80000000) && !beyond && effect && now.pInstance)
            s->UpdateInstance(kind, now.pInstance, now.World, dt, true);
    }
    // The list itself stays filled after the update, whereas SetPosition empties it.
    m_bCollecting = false;
    return 1;
}

}  // namespace D3D_Engine
