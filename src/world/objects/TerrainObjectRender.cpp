// Drawing the placed objects: the walk over the object blocks in rings round the viewer, the
// per-object rules that decide what a pass draws, the deferred lists (blended objects, objects
// drawn without depth writes, shadow casters) replayed by later passes, and the model render list
// that groups the objects of one model and one animation into batches drawn together.
#include <algorithm>
#include <cmath>

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Light.h"
#include "foundation/NumberConversions.h"
#include "scene/mesh/MeshRender.h"
#include "scene/shape/Shape.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectRingWalk.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

namespace {

// These values index both m_Deferred and m_iDeferredNum. A walk in Render fills the lists through
// Defer, and a later Render call with the matching pass bit empties one of them.
enum { kDeferBlended = 0, kDeferNoZWrite = 1, kDeferShadow = 2 };
// Any of the three low render flag bits set means the object is drawn with a blend mode and its
// own alpha.
constexpr DWORD kBlendBits = 0x7;
constexpr DWORD kLateBits = 0x100007;  // blended, or drawn without depth writes

// A null rect or band skips that test. The rect is min x, min y, max x, max y, and a box that only
// touches an edge counts as outside. The band's two heights may come in either order: with {50,
// 10} and a margin of 5, top is 55 and bottom is 5, so a box from z 55 to 60 is outside.
bool WhollyOutside(const TObjectAABB& box, const float* rect, const float* band, float margin) {
    if (rect && (box.vMin.x >= rect[2] || box.vMax.x <= rect[0] || box.vMin.y >= rect[3] || box.vMax.y <= rect[1]))
        return true;
    if (band) {
        const float top = std::max(band[0], band[1]) + margin, bottom = std::min(band[0], band[1]) - margin;
        if (box.vMin.z >= top || box.vMax.z <= bottom)
            return true;
    }
    return false;
}

}  // namespace

// Returns how many of the block's objects entered the render list now; deferred objects are not
// counted. The rect and band are optional, and Render passes neither.
int CTerrainObjectBlock::CollectRender(CTerrainObjectManager& m, DWORD flags, const float* rect, const float* band,
                                       float margin) {
    if (!bLoaded)
        return 0;
    int listed = 0;
    for (const int32_t index : Objects) {
        // The box is moved into world space only when there is something to test it against. An
        // index without an object falls through to CollectRenderObject, which turns it away.
        if ((rect || band) && m.GetObject(index)) {
            const TTerrainObject& o = *m.GetObject(index);
            if (WhollyOutside(o.LocalBox.Transform(o.World), rect, band, margin))
                continue;
        }
        listed += m.CollectRenderObject(index, flags);
    }
    return listed;
}

// An index that no longer fits is dropped, so the counter cannot run past the list. ReduceObjects
// sizes each list to one slot per object.
void CTerrainObjectManager::Defer(int list, int index) {
    if (m_iDeferredNum[list] < static_cast<int>(m_Deferred[list].size()))
        m_Deferred[list][size_t(m_iDeferredNum[list]++)] = index;
}

// Decides whether one object belongs to the pass. It returns 1 only when the object was listed at
// once, and 0 when it was rejected or put off to a deferred list. The stamp is taken before the
// other tests, so an object that fails one of them has still used up its stamp.
int CTerrainObjectManager::CollectRenderObject(int index, DWORD flags) {
    if (!Used(index) || !StampObject(index))
        return 0;
    TTerrainObject& o = m_Objects[size_t(index)];
    const DWORD c = o.dwHideMark & m_dwHideMask;
    // Normally one shared bit between mark and mask hides the object: mark 0x2 under mask 0x3 is
    // hidden. With the INVHIDE bit in the mask the sense turns round, and an object sharing no bit
    // is hidden.
    if ((m_dwHideMask & OBJECT_HIDE_FLAG_INVHIDE) ? c == 0 : c != 0)
        return 0;
    if (!(o.dwFlags & TERRAIN_OBJECT_FLAGS_VISIBLE))
        return 0;
    const TTerrainModel* model = GetModel(o.iModel);
    if (!model)
        return 0;
    const DWORD R = o.dwRenderFlags;
    // The near and highlight passes take only meshes whose render flags carry the same bit as the
    // pass, so these pass bits must keep the same values as the object's render flags. They do not
    // ask PassVisibleItem.
    if (flags & (OBJECT_PASS_NEAR | OBJECT_PASS_HIGHLIGHT)) {
        if (model->iKind != TERRAIN_MODEL_MESH || !(R & flags & (OBJECT_PASS_NEAR | OBJECT_PASS_HIGHLIGHT)))
            return 0;
    } else if (!PassVisibleItem(o)) {
        return 0;
    }
    const DWORD caps = g_DeviceCaps.dwTerrainCaps;
    if ((caps & TC_VISIBLERANGE_CULL) &&
        (o.dwFrameBits & ((flags & OBJECT_PASS_NEAR) ? TOVF_OVERVRREFLECT : TOVF_OVERVR)))
        return 0;
    if ((caps & TC_OBJECT_CULL) && m_View.inFrustum && !m_View.inFrustum(&o.LocalBox.vMin, &o.LocalBox.vMax, &o.World))
        return 0;
    // The request comes after the culling tests, so objects out of view ask for nothing, and
    // before the deferral below, so objects put off to a later pass still get their texture
    // requested.
    if (o.iPRTState.load() == 1 && !o.pPRTTexture.load() && !(o.dwFrameBits & TOVF_PRTLOAD))
        RequestPRTTexture(index);
    // The near pass also walks the blocks but must not fill the deferred lists, which belong to
    // the main walk. Blended objects and those without depth writes are then skipped there without
    // being remembered.
    const bool walking = (flags & (OBJECT_PASS_NEAR | OBJECT_PASS_WALK)) == OBJECT_PASS_WALK;
    // The order of these three tests matters: an object goes into one list at most, so one that is
    // both blended and without depth writes is replayed with the blended ones only.
    if ((R & kBlendBits) && !(flags & (OBJECT_PASS_BLENDED | OBJECT_PASS_HIGHLIGHT))) {
        if (walking)
            Defer(kDeferBlended, index);
        return 0;
    }
    if ((R & 0x100000) && !(flags & (OBJECT_PASS_NOZWRITE | OBJECT_PASS_HIGHLIGHT))) {
        if (walking)
            Defer(kDeferNoZWrite, index);
        return 0;
    }
    // Unlike the two cases above, a caster that is not deferred is not skipped. With shadow
    // volumes off or the first shadow light disabled it falls through and is drawn in this pass.
    if ((R & 0x800) && !(flags & (OBJECT_PASS_SHADOW | OBJECT_PASS_HIGHLIGHT)) && walking && ShadowVolumesOn() &&
        g_ShadowLights[0].bEnable) {
        Defer(kDeferShadow, index);
        return 0;
    }
    return ListRenderObject(index);
}

// Puts an object into its model's batch, and the model into the render list with its first batch.
// The replay of deferred lists calls this directly, without repeating the visibility tests, so
// index, model and batch are checked again here.
int CTerrainObjectManager::ListRenderObject(int index) {
    if (!Used(index))
        return 0;
    const TTerrainObject& o = m_Objects[size_t(index)];
    if (o.iModel < 0 || o.iModel >= GetModelNum())
        return 0;
    TTerrainModel& model = m_Models[size_t(o.iModel)];
    if (o.iBatch < 0 || o.iBatch >= static_cast<int>(model.Batches.size()))
        return 0;
    TTerrainModelBatch& b = model.Batches[size_t(o.iBatch)];
    if (b.iListed >= static_cast<int>(b.Listed.size()))
        return 0;  // already listed as often as the batch has objects
    const int n = static_cast<int>(m_ModelRenderList.size());
    // No listed batch yet means the model is not in the render list, so it gets one slot however
    // many objects follow. Front entries grow up from slot 0 and back entries grow down from the
    // last slot of the same array; the check keeps the two from meeting.
    if (model.iListedBatchNum == 0) {
        if (m_iModelRenderFront + m_iModelRenderBack >= n)
            return 0;
        if (model.iRenderOrder == 0) {
            m_ModelRenderList[size_t(m_iModelRenderFront++)] = o.iModel;
        } else {
            // The back part, read from the last slot down, keeps descending render orders; an
            // equal order goes behind the entries that have it.
            const auto slot = [n](int k) { return size_t(n - 1 - k); };
            // Example with 10 slots: back orders 5, 3, 3 lie in slots 9, 8, 7. For a new order 4
            // the search ends at lo = 1, the two 3s move to slots 7 and 6, and the model takes
            // slot 8.
            int lo = 0, hi = m_iModelRenderBack;
            while (lo < hi) {
                const int mid = (lo + hi) / 2;
                if (m_Models[size_t(m_ModelRenderList[slot(mid)])].iRenderOrder >= model.iRenderOrder)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            for (int k = m_iModelRenderBack; k > lo; --k)
                m_ModelRenderList[slot(k)] = m_ModelRenderList[slot(k - 1)];
            m_ModelRenderList[slot(lo)] = o.iModel;
            ++m_iModelRenderBack;
        }
    }
    // The batch is registered with its first object, which must happen before iListed is raised
    // below.
    if (b.iListed == 0 && model.iListedBatchNum < static_cast<int>(model.ListedBatches.size()))
        model.ListedBatches[size_t(model.iListedBatchNum++)] = o.iBatch;
    // Three runs: plain, PRT-lit, blended.
    std::vector<int32_t>& L = b.Listed;
    const int count = b.iListed;
    // iSplit[0] is the end of the plain run and iSplit[1] the end of the PRT-lit run. An object of
    // the last run is simply appended.
    if (o.dwRenderFlags & kLateBits) {
        L[size_t(count)] = index;
    } else if (o.sPRTFlag.load() && o.pPRTTexture.load()) {
        L[size_t(count)] = L[size_t(b.iSplit[1])];
        L[size_t(b.iSplit[1])] = index;
        ++b.iSplit[1];
    } else {
        // Room is made by moving the first entry of each later run to that run's end, which costs
        // two copies but does not keep the order inside those runs. With P P | R | B and splits 2
        // and 3, B goes to slot 4, R to slot 3 and the new object to slot 2; the splits become 3
        // and 4.
        L[size_t(count)] = L[size_t(b.iSplit[1])];
        L[size_t(b.iSplit[1])] = L[size_t(b.iSplit[0])];
        L[size_t(b.iSplit[0])] = index;
        ++b.iSplit[0];
        ++b.iSplit[1];
    }
    ++b.iListed;
    return 1;
}

// Appends the back part behind the front, so models of order 0 come first and the rest follow by
// ascending render order. Front and back together never exceed the array, so the write position
// cannot overtake the read position. A second call does nothing because the back count is then
// zero, which RenderShadowVolumes relies on.
void CTerrainObjectManager::MergeRenderList() {
    const int n = static_cast<int>(m_ModelRenderList.size());
    for (int slot = n - m_iModelRenderBack; slot < n; ++slot)
        m_ModelRenderList[size_t(m_iModelRenderFront++)] = m_ModelRenderList[size_t(slot)];
    m_iModelRenderBack = 0;
}

bool CTerrainObjectManager::TerrainLightingAvailable() const {
    return m_pTerrain && m_pTerrain->GetLightingSize() > 0;
}

// The returned pose points into boneMap, so the caller must keep that vector alive and unchanged
// until the batch is drawn. An empty batch or a first object without a bone group gives a default
// pose.
TerrainMeshPose CTerrainObjectManager::BatchPose(const TTerrainModelBatch& b, std::vector<int32_t>& boneMap) const {
    TerrainMeshPose pose;
    boneMap.clear();
    if (b.iListed <= 0)
        return pose;
    // The first listed object lends its pose to the whole batch.
    const TTerrainObject& first = m_Objects[size_t(b.Listed[0])];
    if (!first.pBoneGroup)
        return pose;
    for (const TObjectBone& bone : first.Bones)
        boneMap.push_back(bone.iBone);
    pose.group = first.pBoneGroup;
    pose.instance = first.iBoneInstance;
    pose.boneMap = boneMap.data();
    pose.boneMapNum = static_cast<int>(boneMap.size());
    return pose;
}

// Fills the parts of a draw that differ between objects of one batch. u is the position in Listed,
// not an object index, because it is compared with the run limits. draw.uvMatrices points at the
// caller's uv array, which must outlive the draw call.
void CTerrainObjectManager::ObjectDrawState(const TTerrainModel& model, const TTerrainModelBatch& b, int u, DWORD flags,
                                            D3DXMATRIX uv[3], TerrainMeshDraw& draw) const {
    const TTerrainObject& o = m_Objects[size_t(b.Listed[size_t(u)])];
    const float t = m_fSceneTime * kAnimationRate;
    // Texture frames run with the scene time, offset by the object's random value.
    if (!(flags & OBJECT_PASS_NOFRAMES))
        draw.frame = t + static_cast<float>(std::max(o.iRandomValue, 0));
    if (o.dwFlags & TERRAIN_OBJECT_FLAGS_UVTRANS) {
        for (int k = 0; k < 3; ++k)
            uv[k] = UVAnimationMatrix(o.UVTrans[k], t);
        draw.uvMatrices = uv;
    }
    const bool prtCaps = (g_DeviceCaps.dwTerrainCaps & TC_OBJECT_PRT) != 0;
    const bool lighting = prtCaps && TerrainLightingAvailable();
    if (lighting && (o.dwFlags & TERRAIN_OBJECT_FLAGS_PHYSICS) && o.fPhysicsB > 0.0f) {
        const DWORD g = m_pTerrain->GetLighting(o.World._41, o.World._42, o.World._43, false);
        // Bits 8 to 15 of the terrain lighting become a factor between 0 and 1, never below 0.2:
        // 0x8040 gives 128 / 255, about 0.5, while 0x2000 gives 0.125 and is raised to 0.2.
        draw.lightScale = std::max(static_cast<float>((g & 0xFFFF) >> 8) / 255.0f, 0.2f);
    }
    // Objects of the plain run get no PRT texture, even if one has arrived since they were listed.
    // The texture pointer is read once and the channel follows from that value, so the two agree.
    if (lighting && model.iPRTUVChannel >= 0 && model.iPRTUVChannel <= 2 && u >= b.iSplit[0] && o.sPRTFlag.load()) {
        draw.prtTexture = o.pPRTTexture.load();
        draw.prtChannel = draw.prtTexture ? model.iPRTUVChannel : -1;
    }
}

// The three values are rates per unit of t: shift in u, shift in v, and rotation in degrees. All
// zero gives the identity.
D3DXMATRIX UVAnimationMatrix(const float trans[3], float t) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    const float su = trans[0], sv = trans[1], sr = trans[2];
    if (su == 0.0f && sv == 0.0f && sr == 0.0f)
        return m;
    // Texture matrices carry their translation in the third row (coordinates are (u, v, 1)).
    if (sr != 0.0f) {
        // Despite its name, this holds degrees. The whole part is reduced modulo 360 and the
        // fraction added back: t = 100 with a rate of 3.705 gives 370.5, then 10 + 0.5 = 10.5
        // degrees. The angle stays small however long the scene runs.
        const double turns = static_cast<double>(t) * sr;
        const double whole = std::trunc(turns);
        const double degrees = std::fmod(whole, 360.0) + (turns - whole);
        const float a = static_cast<float>(degrees * 3.14159265358979 / 180.0);
        const float c = std::cos(a), s = std::sin(a);
        m._11 = c;
        m._12 = s;
        m._21 = -s;
        m._22 = c;
        // These offsets keep the point (0.5, 0.5) fixed, so the texture turns about its centre and
        // not about its corner.
        m._31 = 0.5f - 0.5f * c + 0.5f * s;
        m._32 = 0.5f - 0.5f * s - 0.5f * c;
    }
    // Only the part after the decimal point is kept, with its sign: -2.25 becomes -0.25. Whole
    // repeats make no difference to a wrapped texture, and dropping them keeps the offset small.
    const auto fraction = [](float v) { return v - std::trunc(v); };
    m._31 += fraction(t * su);
    m._32 += fraction(t * sv);
    return m;
}

// Draws what is listed for one model, then the boxes, then empties its batches. The return value
// is what EmptyModelBatches reports, while m_bModelDrew tells whether anything was really drawn.
// The emptying must happen even if nothing was drawn: with a listed batch left over,
// ListRenderObject would not enter the model into the next render list.
int CTerrainObjectManager::RenderModel(int modelIndex, DWORD flags) {
    if (modelIndex < 0 || modelIndex >= GetModelNum())
        return 0;
    m_bModelDrew = false;
    TTerrainModel& model = m_Models[size_t(modelIndex)];
    ITerrainModelServices* services = GetTerrainModelServices();
    const bool highlight = (flags & OBJECT_PASS_HIGHLIGHT) != 0;
    int total = 0;
    std::vector<int32_t> boneMap;
    for (int k = 0; k < model.iListedBatchNum; ++k) {
        TTerrainModelBatch& b = model.Batches[size_t(model.ListedBatches[size_t(k)])];
        // The bone map is shared by all batches of the model, so this pose is valid only until the
        // next BatchPose call.
        const TerrainMeshPose pose = BatchPose(b, boneMap);
        for (int u = 0; u < b.iListed; ++u) {
            const TTerrainObject& o = m_Objects[size_t(b.Listed[size_t(u)])];
            DWORD R = o.dwRenderFlags;
            // A blend mode applies from the end of the plain run on.
            if (u < b.iSplit[0])
                R &= ~kBlendBits;
            if (highlight)
                R |= 0x100000;  // the highlight writes the stencil only
            // The object's alpha counts only while a blend bit is left; otherwise it is drawn
            // opaque. An iAlpha of 128 gives about 0.5, and values outside 0 to 255 are clamped.
            const float alpha = (R & kBlendBits) ? std::clamp(o.iAlpha, 0, 255) / 255.0f : 1.0f;
            if (model.iKind == TERRAIN_MODEL_MESH) {
                // The model's shared mesh comes first, and the object's own instance serves when
                // there is none. With neither, nothing is drawn or counted.
                void* mesh = model.pResource ? model.pResource : o.pInstance;
                TerrainMeshDraw draw;
                draw.world = o.World;
                draw.renderFlags = R;
                draw.alpha = alpha;
                D3DXMATRIX uv[3];
                ObjectDrawState(model, b, u, flags, uv, draw);
                draw.pose = pose;
                if (mesh && services->DrawMeshObject(mesh, draw))
                    ++total;
            } else if (o.pInstance) {
                services->DrawInstance(model.iKind, o.pInstance, alpha);
                ++total;
            }
            if (m_bObjectMarker && (model.iKind == TERRAIN_MODEL_EMITTER || model.iKind == TERRAIN_MODEL_PACKAGE))
                DrawMarker(o);
        }
    }
    // The boxes: every listed object with the box pass, red boxes of box objects while shown.
    for (int k = 0; k < model.iListedBatchNum; ++k) {
        const TTerrainModelBatch& b = model.Batches[size_t(model.ListedBatches[size_t(k)])];
        for (int u = 0; u < b.iListed; ++u) {
            const TTerrainObject& o = m_Objects[size_t(b.Listed[size_t(u)])];
            const bool red = (o.dwFlags & TERRAIN_OBJECT_FLAGS_BOX) != 0;
            if (!(flags & OBJECT_PASS_BOXES) && !(red && (m_dwVisibleItem & 0x4)))
                continue;
            static const float kColours[5][4] = {
                {0.588f, 0.588f, 0.588f, 1}, {0, 1, 0, 1}, {0, 1, 1, 1}, {1, 1, 0, 1}, {1, 0, 0, 1}};
            // Box objects are red, model kinds 1 to 3 take the colour of their number, and any
            // other kind is grey.
            const int kind = red ? 4 : (model.iKind >= 1 && model.iKind <= 3 ? model.iKind : 0);
            DrawAABB(ShapeAABB(o.LocalBox.vMax, o.LocalBox.vMin), kColours[kind], &o.World, 0);
        }
    }
    // Empty the batches, drawn or not.
    const int listed = EmptyModelBatches(model);
    m_bModelDrew = total > 0;
    return listed;
}

// Merging comes first because only the front part is drawn. Each model is emptied as it is drawn,
// and the front count is reset at the end, so the next pass starts with an empty list.
int CTerrainObjectManager::DrawRenderList(DWORD flags, TObjectRenderStats* stats) {
    MergeRenderList();
    int sum = 0, drew = 0;
    m_LastDrawOrder.assign(m_ModelRenderList.begin(), m_ModelRenderList.begin() + m_iModelRenderFront);
    for (int i = 0; i < m_iModelRenderFront; ++i) {
        sum += RenderModel(m_ModelRenderList[size_t(i)], flags);
        drew += m_bModelDrew ? 1 : 0;
    }
    if (stats) {
        stats->iCounter[4] = sum;
        stats->iCounter[5] = m_iModelRenderFront;
        stats->iCounter[6] = drew;
    }
    m_iModelRenderFront = 0;
    return sum;
}

// Sets the device state shared by the whole list, then draws it. Without a device the list is
// still run through, because that is what empties the batches.
void CTerrainObjectManager::RenderListShader(DWORD flags, TObjectRenderStats* stats) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (d) {
        const float constants[4] = {0.0f, 0.5f, 1.0f, 2.0f};
        d->SetVertexShaderConstantF(240, constants, 1);
        d->SetPixelShaderConstantF(5, constants, 1);
        const float luminance[4] = {0.3f, 0.59f, 0.11f, 10.0f};
        d->SetPixelShaderConstantF(6, luminance, 1);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        // The source colour is added unscaled, which suits colours already multiplied by their
        // alpha. RenderListFixed lets the blend stage do that multiplication instead.
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    DrawListInPass(flags, stats);
}

// The counterpart for devices without the shader capability: declaration and shaders are cleared
// so that the fixed pipeline does the work.
void CTerrainObjectManager::RenderListFixed(DWORD flags, TObjectRenderStats* stats) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    if (d) {
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        d->SetRenderState(D3DRS_LIGHTING, TRUE);
        d->SetRenderState(D3DRS_SPECULARENABLE, FALSE);
        d->SetRenderState(D3DRS_ZENABLE, TRUE);
        d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
        d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    DrawListInPass(flags, stats);
}

// Draws the list with the pass's depth writes: the highlight pass writes only the stencil (1 where
// an object shows), and puts colour and depth writes back afterwards.
void CTerrainObjectManager::DrawListInPass(DWORD flags, TObjectRenderStats* stats) {
    IDirect3DDevice9* d = g_lpD3DDevice;
    DWORD colourWrite = 0xF;
    if (d) {
        if (flags & OBJECT_PASS_HIGHLIGHT) {
            // The colour mask is saved and later restored, since it may not be the default; 0xF
            // stands in if the query leaves the variable untouched.
            d->GetRenderState(D3DRS_COLORWRITEENABLE, &colourWrite);
            d->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
            d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
            d->SetRenderState(D3DRS_STENCILENABLE, TRUE);
            d->SetRenderState(D3DRS_STENCILREF, 1);
            // Pixels that fail the depth test keep their old stencil value, so the 1 is written
            // only where the object is not hidden behind something nearer.
            d->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
            d->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
            d->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
            d->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFF);
            d->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFF);
            d->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        } else {
            d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        }
    }
    DrawRenderList(flags, stats);
    if (d && (flags & OBJECT_PASS_HIGHLIGHT)) {
        d->SetRenderState(D3DRS_COLORWRITEENABLE, colourWrite);
        d->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
        d->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    }
}

// Draws the shadow volumes of the listed meshes between the two shadow stages, then the objects
// themselves. The loop leaves the batches filled, because the list drawing at the end needs the
// same entries and empties them. The merge must come first, as the loop reads only the front part.
void CTerrainObjectManager::RenderShadowVolumes(DWORD flags, TObjectRenderStats* stats) {
    ITerrainModelServices* services = GetTerrainModelServices();
    services->ShadowStage(0);
    MergeRenderList();
    for (int i = 0; i < m_iModelRenderFront; ++i) {
        const TTerrainModel& model = m_Models[size_t(m_ModelRenderList[size_t(i)])];
        if (model.iKind != TERRAIN_MODEL_MESH)
            continue;
        for (int k = 0; k < model.iListedBatchNum; ++k) {
            const TTerrainModelBatch& b = model.Batches[size_t(model.ListedBatches[size_t(k)])];
            for (int u = 0; u < b.iListed; ++u) {
                const TTerrainObject& o = m_Objects[size_t(b.Listed[size_t(u)])];
                if (void* mesh = model.pResource ? model.pResource : o.pInstance)
                    services->DrawMeshShadowVolume(mesh, o.World);
            }
        }
    }
    services->ShadowStage(1);
    const DWORD f = flags & ~DWORD(OBJECT_PASS_BLENDED | OBJECT_PASS_NOZWRITE);
    if (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20)
        RenderListShader(f, stats);
    else
        RenderListFixed(f, stats);
}

// Runs one pass, either by replaying a deferred list or by walking the blocks. The walk has to
// come before the blended, no-depth-write and shadow passes, since it fills their lists. The
// result is 1 when the pass ran, even if nothing was listed, and 0 when there is no scene or the
// replayed list is empty.
int CTerrainObjectManager::Render(DWORD flags, TObjectRenderStats* stats) {
    if (m_iSceneRange == 0 || m_iBlockNum <= 0 || m_iBlockSize <= 0)
        return 0;
    int listed = 0;
    // With several of these bits set, only one list is replayed: blended before no depth writes,
    // and that before shadow.
    const int replay = (flags & OBJECT_PASS_BLENDED)    ? kDeferBlended
                       : (flags & OBJECT_PASS_NOZWRITE) ? kDeferNoZWrite
                       : (flags & OBJECT_PASS_SHADOW)   ? kDeferShadow
                                                        : -1;
    if (replay >= 0) {
        if (m_iDeferredNum[replay] == 0)
            return 0;
        for (int i = 0; i < m_iDeferredNum[replay]; ++i)
            listed += ListRenderObject(m_Deferred[replay][size_t(i)]);
        // A list is used up by its replay, so asking for the same pass again before the next walk
        // draws nothing.
        m_iDeferredNum[replay] = 0;
    } else {
        // Near and highlight passes leave the counts alone, so they can run between the main walk
        // and the replays without losing the deferred objects.
        if (!(flags & (OBJECT_PASS_NEAR | OBJECT_PASS_HIGHLIGHT)))
            m_iDeferredNum[0] = m_iDeferredNum[1] = m_iDeferredNum[2] = 0;
        NewMarkFrame();
        const int half = std::max(m_iBlockSize / 2, 1);
        const int hx = NumberConversions::SaturateToInt32(m_fLastX) / half,
                  hy = NumberConversions::SaturateToInt32(m_fLastY) / half;
        // A block covers the half blocks 2 * block and 2 * block + 1, and is near when one of them
        // is at most one away from the viewer's. With blocks of 32 and x = 40 the viewer is in
        // half 2, so halves 1 to 3 count and blocks 0 and 1 are near, but block 2 is not. The wide
        // type keeps the doubling from overflowing.
        const auto nearHalf = [](long long block, long long h) {
            return (2 * block > h - 2 && 2 * block < h + 2) || (2 * block + 1 > h - 2 && 2 * block + 1 < h + 2);
        };
        // The capability bit is global and is cleared only while a far block is collected, so it
        // must be put back after each block, before the next one and before drawing.
        const DWORD savedCaps = g_DeviceCaps.dwTerrainCaps;
        const long long lastRing = (flags & OBJECT_PASS_NEAR) ? 1 : m_iRingSize / 2;
        WalkRings(lastRing, [&](CTerrainObjectBlock& block, int bx, int by, const TObjectAABB& box) {
            // Only objects close to the viewer cast shadow volumes.
            if (!(nearHalf(bx, hx) && nearHalf(by, hy)))
                g_DeviceCaps.dwTerrainCaps = savedCaps & ~DWORD(TC_OBJECT_SHADOW);
            // Testing the block's box first spares the tests of all its objects. Without a frustum
            // function every visited block is collected.
            if (!m_View.inFrustum || m_View.inFrustum(&box.vMin, &box.vMax, nullptr))
                listed += block.CollectRender(*this, flags | OBJECT_PASS_WALK, nullptr, nullptr, 0.0f);
            g_DeviceCaps.dwTerrainCaps = savedCaps;
        });
    }
    if (stats) {
        stats->iCounter[2] = GetObjectNum();
        stats->iCounter[3] = listed;
    }
    if (m_iModelRenderFront + m_iModelRenderBack > 0 && (flags & OBJECT_PASS_SHADOW)) {
        RenderShadowVolumes(flags, stats);
    } else if (m_iModelRenderFront + m_iModelRenderBack > 0) {
        // The two bits have done their work in choosing the list. Blending and depth writes now
        // follow from each object's own render flags.
        const DWORD f = flags & ~DWORD(OBJECT_PASS_BLENDED | OBJECT_PASS_NOZWRITE);
        if (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20)
            RenderListShader(f, stats);
        else
            RenderListFixed(f, stats);
    }
    return 1;
}

}  // namespace D3D_Engine
