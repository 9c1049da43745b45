/*
 * Turns the motion of two skeleton bones into textured ribbons, and loads such a strip from its
 * text file. Update samples both bones into one of two alternating slots, rebuilds poses between
 * the previous sample and the new one, and puts the resulting nodes at the front of the newest
 * ribbon. UpdateFallOut then ages and shortens the ribbons and sets the length that Render divides
 * by to spread texture and colour along them. m_iSampleSlot ties this together: it names the slot
 * of the last sample, and -1 means that no ribbon is being laid, so the next sample starts a new
 * one. Bones must be bound before Update has an effect.
 */
#include "scene/particles/Strip.h"

#include "d3d9/D3D9Texture.h"
#include "engine/draw/DynamicDPPool.h"
#include "scene/anim/BoneGroup.h"
#include "scene/particles/StripFileReader.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

namespace D3D_Engine {

namespace {

// Two edge points closer than this to the last node's lay no new node.
constexpr float kMinNodeMove = 0.0001f;

float Distance(const _POINT3& a, const _POINT3& b) {
    const _POINT3 d = a - b;
    return std::sqrt(d * d);
}

CStrip::_SRT Decompose(const D3DXMATRIX& m) {
    CStrip::_SRT srt;
    MatrixToSRT(&m, &srt.scale, &srt.rotation, &srt.translation);
    return srt;
}

// Scale and translation blend linearly and rotation by slerp, so a turning bone sweeps an arc and
// keeps its shape, which blending matrix elements would not do. t = 0 gives pose a and t = 1 gives
// pose b.
D3DXMATRIX Interpolate(const CStrip::_SRT& a, const CStrip::_SRT& b, float t) {
    const _POINT3 scale = a.scale + (b.scale - a.scale) * t;
    const _POINT3 translation = a.translation + (b.translation - a.translation) * t;
    const D3DXQUATERNION qa(a.rotation.x, a.rotation.y, a.rotation.z, a.rotation.w);
    const D3DXQUATERNION qb(b.rotation.x, b.rotation.y, b.rotation.z, b.rotation.w);
    D3DXQUATERNION q;
    D3DXQuaternionSlerp(&q, &qa, &qb, t);
    const _POINT4 rotation(q.x, q.y, q.z, q.w);
    D3DXMATRIX m;
    SRTToMatrix(&m, &rotation, &scale, &translation);
    return m;
}

// The translation of line x bone under the owner matrix.
_POINT3 EdgePoint(const D3DXMATRIX& line, const D3DXMATRIX& bone, const D3DXMATRIX& owner) {
    // Only the translation row of the product is needed: it is where the line matrix's own offset
    // ends up once the bone has moved it. The owner matrix then carries that point on.
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &line, &bone);
    const D3DXVECTOR3 at(m._41, m._42, m._43);
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &at, &owner);
    return _POINT3(out.x, out.y, out.z);
}

DWORD Channel(float v) {
    const float scaled = v * 255.0f;
    // Written as a negated test so that NaN gives 0 along with zero and negative values. The rest
    // is truncated, not rounded: 0.5 gives 127.5 and so 127.
    if (!(scaled > 0.0f))
        return 0;
    return scaled >= 255.0f ? 255u : static_cast<DWORD>(scaled);
}

// Gets room for a triangle list from the pool of vertex type T and hands the vertices back as
// VBXYZCT1, so that Render fills every pool with the same code. `base` receives the offset that
// has to be added to each index. On failure *v is left alone and 0 is returned.
template <class T>
int Allocate(IDirect3DBaseTexture9* texture, DWORD vertices, DWORD indices, VBXYZCT1** v, WORD** i, DWORD* base) {
    T* typed = nullptr;
    if (DynamicDPPoolEx<T>::GetInstance()->Alloc(vertices, indices, texture, D3DPT_TRIANGLELIST, &typed, i, base) != 1)
        return 0;
    *v = typed;
    return 1;
}

int AllocatePlain(int type, IDirect3DBaseTexture9* texture, DWORD vertices, DWORD indices, VBXYZCT1** v, WORD** i,
                  DWORD* base) {
    // The vertex type selects the pool, and with it the blend mode. Render gives types 2 and 3
    // differently prepared colours, so a change to this mapping must be matched there.
    switch (type) {
    case 0:
        return Allocate<_BB_NR>(texture, vertices, indices, v, i, base);
    case 1:
        return Allocate<_BB_NRNZW>(texture, vertices, indices, v, i, base);
    case 2:
        return Allocate<_BB_SCZW>(texture, vertices, indices, v, i, base);
    case 3:
        return Allocate<_BB_SCNZW>(texture, vertices, indices, v, i, base);
    case 4:
        return Allocate<_BB_MLZW>(texture, vertices, indices, v, i, base);
    case 5:
        return Allocate<_BB_MLNZW>(texture, vertices, indices, v, i, base);
    case 6:
        return Allocate<_BB_RNZW>(texture, vertices, indices, v, i, base);
    case 7:
        return Allocate<_BB_RNNZW>(texture, vertices, indices, v, i, base);
    default:
        return 0;
    }
}

}  // namespace

CStrip::CStrip() {
    for (_StripLine& line : m_Lines)
        D3DXMatrixIdentity(&line.matrix);
}

CStrip::~CStrip() {
    Reset(1, 1);
    m_Layers.clear();
    ReleaseTexture(m_pTexture);
    m_pTexture = nullptr;
}

// Ribbons that are kept receive no more nodes and simply fall out, because the next Update starts
// a new one. Both line matrices return to identity even when the bones stay bound.
void CStrip::Reset(int clearRibbons, int clearBones) {
    if (clearRibbons == 1)
        m_Strips.clear();
    m_iSampleSlot = -1;
    for (_StripLine& line : m_Lines) {
        D3DXMatrixIdentity(&line.matrix);
        line.points[0] = line.points[1] = _POINT3();
    }
    if (clearBones == 1)
        Unbind();
}

// Only forgets the group and releases nothing: the strip does not own it. The group must therefore
// stay alive while bound, since Update calls into it.
void CStrip::Unbind() {
    m_pBoneGroup = nullptr;
    m_iInstance = -1;
}

// The old texture is released before the new one is loaded, so a null or empty path, or a failed
// load, leaves the strip without a texture.
Texture* CStrip::SetTexture(const wchar_t* path) {
    ReleaseTexture(m_pTexture);
    m_pTexture = path && path[0] ? LoadTexture(path, 0, 1) : nullptr;
    return m_pTexture;
}

void CStrip::SetBoneOffsetLength(int edge, float value) {
    if (edge == 0 || edge == 1)
        m_Lines[edge].fOffsetLength = value;
}

// Each ribbon copies the delay when it is created, so ribbons already laid would go on counting
// down from the old value. Setting the same value again keeps them.
void CStrip::SetDelayTime(float value) {
    if (value == m_fDelayTime)
        return;
    m_fDelayTime = value;
    m_Strips.clear();
    m_iSampleSlot = -1;
}

int CStrip::SetBoneIndex(CBoneGroup* group, int32_t instance, int32_t index0, int32_t index1) {
    for (_StripLine& line : m_Lines) {
        line.chain.clear();
        line.points[0] = line.points[1] = _POINT3();
    }
    // The new chains hold no previous sample to interpolate from: the ribbon being laid ends.
    m_iSampleSlot = -1;
    Unbind();
    if (!group)
        return -1;
    const int32_t count = group->GetBoneNum();
    if (index0 < 0 || index0 >= count || index1 < 0 || index1 >= count)
        return 0;
    // Each chain lists the edge's bone first and then its ancestors. If bone 5 has parent 2, 2 has
    // parent 0 and 0 has parent -1, the chain is 5, 2, 0. PointAt walks it backwards.
    const int32_t indices[2] = {index0, index1};
    for (int e = 0; e < 2; ++e) {
        // The parent links come from a file and may be relinked at run time: a chain never holds
        // more bones than the group, so that a loop in the links cannot grow it without end.
        for (int32_t bone = indices[e];
             bone >= 0 && bone < count && m_Lines[e].chain.size() < static_cast<size_t>(count);) {
            _StripTMNode node;
            node.iBone = bone;
            m_Lines[e].chain.push_back(node);
            const BONE* b = group->GetBone(bone);
            bone = b ? b->iParentBoneID : -1;
        }
    }
    m_pBoneGroup = group;
    m_iInstance = instance;
    return 1;
}

// A null name becomes index -1, which SetBoneIndex refuses with 0 after it has already dropped the
// old binding.
int CStrip::SetBoneByName(CBoneGroup* group, int32_t instance, const char* name0, const char* name1) {
    if (!group)
        return SetBoneIndex(nullptr, instance, -1, -1);
    const int32_t i0 = name0 ? group->GetBoneIndex(name0) : -1;
    const int32_t i1 = name1 ? group->GetBoneIndex(name1) : -1;
    return SetBoneIndex(group, instance, i0, i1);
}

// A null handle still goes through SetBoneIndex, so it unbinds the strip and returns -1 instead of
// leaving the old bones in place.
int CStrip::BindBonesByIndex(TBoneGroupHandle* handle, int32_t index0, int32_t index1) {
    if (!handle)
        return SetBoneIndex(nullptr, -1, -1, -1);
    return SetBoneIndex(GetBoneGroupByHandle(handle), handle->iInstance, index0, index1);
}

int CStrip::BindBonesByName(TBoneGroupHandle* handle, const char* name0, const char* name1) {
    if (!handle)
        return SetBoneIndex(nullptr, -1, -1, -1);
    return SetBoneByName(GetBoneGroupByHandle(handle), handle->iInstance, name0, name1);
}

CStrip::_StripLayer* CStrip::FindLayer(int key) {
    for (_StripLayer& layer : m_Layers)
        if (layer.iKey == key)
            return &layer;
    return nullptr;
}

// List order is drawing order, while keys only count up and say nothing about position: with
// layers 0 and 1, AddLayer(1) returns 2 and the order becomes 0, 2, 1. An unknown key adds nothing
// and uses up no number.
int CStrip::AddLayer(int key) {
    auto where = m_Layers.end();
    if (key != -1) {
        where = std::find_if(m_Layers.begin(), m_Layers.end(), [key](const _StripLayer& l) { return l.iKey == key; });
        if (where == m_Layers.end())
            return -1;
    }
    _StripLayer layer;
    layer.iKey = m_iNextKey++;
    m_Layers.insert(where, layer);
    return layer.iKey;
}

// The values are stored unchecked. Render limits the texture frame to those the texture has and
// skips a layer whose render type is outside 0..7.
int CStrip::SetLayer(int key, int texFrame, int renderType, bool hMirror, bool vMirror) {
    _StripLayer* layer = FindLayer(key);
    if (!layer)
        return 0;
    layer->iTexFrame = texFrame;
    layer->iRenderType = renderType;
    layer->bHMirror = hMirror;
    layer->bVMirror = vMirror;
    return 1;
}

int CStrip::SetLayerAnimate(int key, int rows, int columns, int total, float frameTime, int start, int end,
                            int minStart, int maxStart) {
    _StripLayer* layer = FindLayer(key);
    if (!layer)
        return 0;
    // The frame time is kept as given, since its sign selects the play mode in LayerFrame. The
    // frame numbers are bounded before they are stored.
    layer->fFrameTime = frameTime;
    const ParticleFrameRange r = BoundParticleFrames(rows, columns, total, start, end, minStart, maxStart);
    layer->iRows = r.rows;
    layer->iColumns = r.columns;
    layer->iTotal = r.total;
    layer->iStartFrame = r.start;
    layer->iEndFrame = r.end;
    layer->iMinStartFrame = r.minStart;
    layer->iMaxStartFrame = r.maxStart;
    return 1;
}

// Byte 0 of a D3DCOLOR is blue, so each colour is stored as blue, green, red, alpha. 0x80FF4000
// becomes 0, 64/255, 1 and 128/255.
int CStrip::SetLayerColor(int key, DWORD colour0, DWORD colour1, DWORD colour2, DWORD colour3) {
    _StripLayer* layer = FindLayer(key);
    if (!layer)
        return 0;
    const DWORD colours[4] = {colour0, colour1, colour2, colour3};
    for (int c = 0; c < 4; ++c)
        for (int i = 0; i < 4; ++i)
            layer->Color[c][i] = static_cast<float>((colours[c] >> (8 * i)) & 0xFF) / 255.0f;
    return 1;
}

// Rebuilds one edge point at fraction t between slot p (previous) and slot s (current). Blending
// the local transforms and composing them again keeps in-between points on the arc the joints
// describe, where a blend of the two end points would cut straight across. With p equal to s it
// gives the sampled pose itself.
_POINT3 CStrip::PointAt(const _StripLine& line, int p, int s, float t, const D3DXMATRIX& owner) const {
    // The chain runs from the edge's bone to the root: compose from the root down.
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    for (auto node = line.chain.rbegin(); node != line.chain.rend(); ++node) {
        const D3DXMATRIX local = Interpolate(node->local[p], node->local[s], t);
        if (node == line.chain.rbegin())
            world = local;
        else
            D3DXMatrixMultiply(&world, &local, &world);
        // The current sample decides whether the offset applies. If the previous sample had none,
        // the current one stands on both sides of the blend, so it applies in full from the first
        // sub-step.
        if (node->bOffset[s]) {
            const D3DXMATRIX offset =
                Interpolate(node->bOffset[p] ? node->offset[p] : node->offset[s], node->offset[s], t);
            // The offset may turn or scale the bone but not move it. The position is taken out
            // before the multiply and written back after it, which also discards any translation
            // in the offset itself.
            const float x = world._41, y = world._42, z = world._43;
            world._41 = world._42 = world._43 = 0.0f;
            D3DXMatrixMultiply(&world, &world, &offset);
            world._41 = x, world._42 = y, world._43 = z;
        }
    }
    return EdgePoint(line.matrix, world, owner);
}

// Takes one sample of the owner and both bone chains, then lays the nodes between the last sample
// and this one. Without a binding it changes nothing.
void CStrip::Update(const D3DXMATRIX* owner) {
    if (!m_pBoneGroup || m_iInstance < 0)
        return;
    if (!owner) {
        m_iSampleSlot = -1;
        return;
    }
    // The two slots take turns: if slot 1 holds the last sample, s is 0 and p is 1. The first
    // sample of a ribbon has nothing before it, so both are slot 0.
    const bool laying = m_iSampleSlot == 0 || m_iSampleSlot == 1;
    const int s = laying ? 1 - m_iSampleSlot : 0;
    const int p = laying ? m_iSampleSlot : 0;
    m_Owner[s] = Decompose(*owner);

    m_pBoneGroup->ComputeBone(m_iInstance);
    for (_StripLine& line : m_Lines) {
        for (_StripTMNode& node : line.chain) {
            // Starts as identity so that Decompose gets a defined matrix even if the call writes
            // nothing. It is used again for the offset below, which is why the local pose is
            // decomposed first.
            D3DXMATRIX m;
            D3DXMatrixIdentity(&m);
            m_pBoneGroup->GetBoneMatrix(m_iInstance, node.iBone, &m, 2);
            node.local[s] = Decompose(m);
            node.bOffset[s] = m_pBoneGroup->GetBoneOffsetMatrix(m_iInstance, node.iBone, &m, 0) == 1;
            if (node.bOffset[s])
                node.offset[s] = Decompose(m);
        }
        D3DXMATRIX bone;
        D3DXMatrixIdentity(&bone);
        if (!line.chain.empty())
            m_pBoneGroup->GetBoneMatrix(m_iInstance, line.chain.front().iBone, &bone, 0);
        // These points only measure how far the edges moved since the last sample. The nodes
        // themselves come from PointAt.
        line.points[s] = EdgePoint(line.matrix, bone, *owner);
    }

    bool moved = false;
    // The edge that moved farther sets the number of sub-steps. A move of 0.35 with a segment
    // length of 0.1 gives 3.5, rounded up to 4, so nodes are tried at t = 0.25, 0.5, 0.75 and 1. A
    // move within one segment leaves n at 0 and k at 1.
    float n = 0.0f;
    if (p == s) {
        moved = true;
    } else {
        for (const _StripLine& line : m_Lines) {
            const float d = Distance(line.points[s], line.points[p]);
            if (!(d > 0.0f))
                continue;
            moved = true;
            // A segment length of 0 (or less) asks for endless subdivision: the sub-step cap holds.
            if (!(m_fSegmentLength > 0.0f))
                n = static_cast<float>(kMaxSubSteps);
            else if (d > m_fSegmentLength)
                n = std::max(n, d / m_fSegmentLength);
        }
    }
    // With both edges still, no node is laid and the ribbon stays open. The slot still advances,
    // so the next Update measures from this sample.
    if (!moved) {
        m_iSampleSlot = s;
        return;
    }
    // The cap comes before the conversion to int, so a huge quotient cannot overflow it: a move of
    // 5 at a segment length of 0.1 asks for 50 steps and gets 20.
    n = std::ceil(std::min(n, static_cast<float>(kMaxSubSteps)));
    // The new ribbon goes to the front, where UpdateFallOut expects the one being laid. Its random
    // id gives it a start frame in LayerFrame that stays the same for its whole life.
    if (!laying || m_Strips.empty()) {
        _Strip strip;
        strip.iId = std::rand();
        strip.fDelay = m_fDelayTime;
        m_Strips.push_front(strip);
    }
    _Strip& strip = m_Strips.front();
    const bool fresh = strip.nodes.empty();
    const int k = std::max(1, static_cast<int>(n));
    for (int i = 1; i <= k; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(k);
        // The owner is blended along with the bones, so a moving or turning owner bends the ribbon
        // too. The last sub-step has t = 1 and lands on the new sample.
        const D3DXMATRIX ownerAt = Interpolate(m_Owner[p], m_Owner[s], t);
        const _POINT3 a = PointAt(m_Lines[0], p, s, t, ownerAt);
        const _POINT3 b = PointAt(m_Lines[1], p, s, t, ownerAt);
        _StripNode node;
        node.centre = (a + b) * 0.5f;
        node.edge[0] = a;
        node.edge[1] = b;
        // Both offsets run along the direction from edge 0 to edge 1, so widening takes a negative
        // value for edge 0 and a positive one for edge 1. With edges at x = 0 and 2, offsets of
        // -0.5 and 0.5 give -0.5 and 2.5. Coinciding edges have no direction and stay put. The
        // centre remains that of the points before the shift.
        if (m_Lines[0].fOffsetLength != 0.0f || m_Lines[1].fOffsetLength != 0.0f) {
            const float length = Distance(b, a);
            const _POINT3 u = length > 0.0f ? (b - a) / length : _POINT3();
            node.edge[0] = a + u * m_Lines[0].fOffsetLength;
            node.edge[1] = b + u * m_Lines[1].fOffsetLength;
        }
        // The first node has no older one to measure to, so its segment is 0.
        if (fresh || strip.nodes.empty()) {
            node.fSegment = 0.0f;
            strip.nodes.push_front(node);
            continue;
        }
        const _StripNode& last = strip.nodes.front();
        // Either edge is enough to lay a node, while the segment is measured between centres. A
        // turn about the centre therefore adds nodes that add no length.
        if (Distance(node.edge[0], last.edge[0]) > kMinNodeMove ||
            Distance(node.edge[1], last.edge[1]) > kMinNodeMove) {
            node.fSegment = Distance(node.centre, last.centre);
            strip.nodes.push_front(node);
        }
    }
    m_iSampleSlot = s;
}

// Sums segments from the newest node and cuts where the total passes the limit, moving the next
// older node onto the cut. Segments 2, 2, 0 with limit 3 exceed it by 1 at the second node: f is
// 0.5, the third node moves halfway towards the second, whose segment becomes 1, and the length is
// 3. The oldest node left after a cut has segment 0.
void CStrip::CutStrip(_Strip* strip, float limit) {
    float sum = 0.0f;
    std::deque<_StripNode>& nodes = strip->nodes;
    for (size_t i = 0; i < nodes.size(); ++i) {
        sum += nodes[i].fSegment;
        const float excess = sum - limit;
        if (!(excess > 0.0f))
            continue;
        // Here the limit was reached at or before this node, or no older node is left to move, so
        // this one becomes the end. A limit below 0 thus leaves a single node and a length of 0.
        if (excess >= nodes[i].fSegment || i + 1 >= nodes.size()) {
            nodes[i].fSegment = 0.0f;
            nodes.resize(i + 1);
        } else {
            // The excess is above 0 and below the segment here, so the division is defined and f
            // lies between 0 and 1.
            const float f = excess / nodes[i].fSegment;
            _StripNode& older = nodes[i + 1];
            for (int e = 0; e < 2; ++e)
                older.edge[e] = older.edge[e] * (1.0f - f) + nodes[i].edge[e] * f;
            older.centre = older.centre * (1.0f - f) + nodes[i].centre * f;
            older.fSegment = 0.0f;
            nodes[i].fSegment *= 1.0f - f;
            nodes.resize(i + 2);
        }
        strip->fLength = std::max(limit, 0.0f);
        return;
    }
    // Nothing was cut, but the length is still refreshed, because Update adds nodes without
    // touching it.
    strip->fLength = sum;
}

void CStrip::UpdateFallOut(float t) {
    for (auto it = m_Strips.begin(); it != m_Strips.end();) {
        _Strip& strip = *it;
        strip.fAge += t;
        strip.fDelay = std::max(strip.fDelay - t, 0.0f);
        // Falling starts in the same call in which the delay runs out. A speed of 0 or less turns
        // it off, and only the maximum length then shortens the ribbon.
        const float fall = m_fFallOutSpeed > 0.0f && strip.fDelay == 0.0f ? m_fFallOutSpeed * t : 0.0f;
        // The first cut leaves room for the fall that the second one takes off. With maximum 5 and
        // fall 0.3, a ribbon of 6 goes to 5.3 and then 5, not 4.7, while one of 4 goes to 3.7. The
        // second cut relies on the length set by the first.
        CutStrip(&strip, m_fMaxLength + fall);
        if (fall > 0.0f)
            CutStrip(&strip, strip.fLength - fall);
        // The ribbon being laid is kept even with fewer than two nodes, since Update goes on
        // adding to the front one. Others that short can no longer be drawn and are erased.
        const bool laid = it == m_Strips.begin() && m_iSampleSlot != -1;
        if (strip.nodes.size() < 2 && !laid)
            it = m_Strips.erase(it);
        else
            ++it;
    }
}

// The frame time covers the whole run from start to end, not a single frame. With frames 0..7 and
// a time of 2, age 0.5 gives 8 / 2 * 0.5 = 2 steps. At age 2.5 the count is 10: a positive time
// holds at 7 steps, a negative one wraps to 2.
int CStrip::LayerFrame(const _StripLayer& layer, float age, int32_t id) {
    const long long range = std::max(layer.iEndFrame - layer.iStartFrame, 0);
    const long long count = range + 1;
    long long h = 0;
    if (layer.fFrameTime != 0.0f) {
        const double frames = static_cast<double>(count) / std::fabs(layer.fFrameTime) * age;
        // Limited before the conversion, because a double too large for the integer has no defined
        // result. NaN ends up as 0.
        h = frames >= 9.0e18 ? static_cast<long long>(9.0e18) : (frames > 0.0 ? static_cast<long long>(frames) : 0);
        h = layer.fFrameTime > 0.0f ? std::min(h, range) : h % count;
    }
    // The ribbon's id picks its start frame between the minimum and the maximum.
    const long long span = static_cast<long long>(layer.iMaxStartFrame) - layer.iMinStartFrame + 1;
    const long long pick = span > 0 ? id % span : 0;
    // The sum wraps within the run, so a later start frame carries on from the beginning: with
    // frames 0..7, a pick of 3 and 7 steps, 10 wraps to 2. The correction below handles a negative
    // id, whose remainder is negative.
    long long frame = (layer.iMinStartFrame + h + pick) % count;
    if (frame < 0)
        frame += count;
    return static_cast<int>(frame + layer.iStartFrame);
}

// Draws the ribbons newest first, each with its layers in list order. `alpha` fades the whole
// strip and changes nothing stored.
void CStrip::Render(float alpha) {
    IDirect3DBaseTexture9* texture = nullptr;
    for (const _Strip& strip : m_Strips) {
        if (strip.nodes.size() < 2)
            continue;
        for (const _StripLayer& layer : m_Layers) {
            if (layer.iRenderType < 0 || layer.iRenderType > 7)
                continue;
            texture = nullptr;
            // A missing texture or frame does not skip the layer: the batch is then requested with
            // a null texture.
            if (m_pTexture && m_pTexture->iFrameNum > 0 && m_pTexture->lpFrames) {
                const int frame = std::max(0, std::min(layer.iTexFrame, m_pTexture->iFrameNum - 1));
                const TEXTUREFRAME* f = m_pTexture->lpFrames[frame];
                texture = f ? f->lpTexture : nullptr;
            }
            const long long frame = LayerFrame(layer, strip.fAge, strip.iId);
            float uL = 0.0f, uR = 1.0f, vT = 0.0f, vB = 1.0f;
            const int rows = layer.iRows > 0 ? layer.iRows : 1;
            if (layer.iColumns > 0) {
                // Frames are numbered row by row. With 4 columns and 2 rows, frame 6 is column 2
                // of row 1, so u runs from 0.5 to 0.75 and v from 0.5 to 1.
                const long long column = frame % layer.iColumns;
                const long long row = frame / layer.iColumns;
                uL = static_cast<float>(column) / static_cast<float>(layer.iColumns);
                uR = uL + 1.0f / static_cast<float>(layer.iColumns);
                vT = static_cast<float>(row) / static_cast<float>(rows);
            } else {
                vT = 0.0f;
            }
            vB = vT + 1.0f / static_cast<float>(rows);
            if (layer.bHMirror)
                std::swap(uL, uR);
            if (layer.bVMirror)
                std::swap(vT, vB);

            const size_t total = strip.nodes.size();
            float distance = 0.0f;  // of the chunk's first node from the newest
            // Long ribbons are split into chunks that share a node, so no gap shows between them.
            // 250 nodes are drawn as 0..100, 100..200 and 200..249. The loop ends when only the
            // shared node would be left.
            for (size_t first = 0; first + 1 < total;) {
                const size_t last = std::min(first + kNodesPerDraw, total);  // one past
                const DWORD nodes = static_cast<DWORD>(last - first);
                VBXYZCT1* v = nullptr;
                WORD* indices = nullptr;
                DWORD base = 0;
                // A failed allocation gives up the rest of this layer on this ribbon only. Later
                // layers and ribbons are still tried.
                if (!AllocatePlain(layer.iRenderType, texture, nodes * 2, (nodes - 1) * 6, &v, &indices, &base))
                    break;
                float d = distance;
                for (size_t i = first; i < last; ++i) {
                    if (i > first)
                        d += strip.nodes[i - 1].fSegment;
                    const _StripNode& node = strip.nodes[i];
                    // A ribbon laid since its last cut can reach past its length: the far end holds.
                    float t = strip.fLength > 0.0f ? d / strip.fLength : 0.0f;
                    t = std::min(std::max(t, 0.0f), 1.0f);
                    // u follows the length, from the newest end to the oldest, and v goes across
                    // from edge to edge. Mirroring horizontally thus swaps the ends, and
                    // vertically the edges.
                    const float u = uL + (uR - uL) * t;
                    for (int e = 0; e < 2; ++e) {
                        VBXYZCT1& out = v[2 * (i - first) + e];
                        out.vPos = node.edge[e];
                        out.tu = u;
                        out.tv = e == 0 ? vB : vT;
                        float c[4];
                        for (int ch = 0; ch < 4; ++ch)
                            c[ch] = layer.Color[e][ch] * (1.0f - t) + layer.Color[e + 2][ch] * t;
                        const float a = c[3] * alpha;
                        DWORD bgr[3], alphaByte;
                        // For these two types alpha is multiplied into the colour and the alpha
                        // byte stays 255, so that fading darkens the colour instead. Full red at
                        // alpha 0.5 is written as 127.
                        if (layer.iRenderType == 2 || layer.iRenderType == 3) {
                            for (int ch = 0; ch < 3; ++ch)
                                bgr[ch] = Channel(c[ch] * a);
                            alphaByte = 255;
                        } else {
                            for (int ch = 0; ch < 3; ++ch)
                                bgr[ch] = Channel(c[ch]);
                            alphaByte = Channel(a);
                        }
                        // The batch pools read vertex colour bytes as red, green, blue, alpha in
                        // memory, as billboards and meshes write them.
                        out.dwColor = (alphaByte << 24) | (bgr[0] << 16) | (bgr[1] << 8) | bgr[2];
                    }
                }
                // Two triangles join each node to the one before it. For i = 1 and base 0, b is 2
                // and the indices are 0, 1, 2 and 2, 1, 3.
                for (DWORD i = 1; i < nodes; ++i) {
                    const WORD b = static_cast<WORD>(base + 2 * i);
                    WORD* out = indices + 6 * (i - 1);
                    out[0] = static_cast<WORD>(b - 2);
                    out[1] = static_cast<WORD>(b - 1);
                    out[2] = b;
                    out[3] = b;
                    out[4] = static_cast<WORD>(b - 1);
                    out[5] = static_cast<WORD>(b + 1);
                }
                // The next chunk starts again at this chunk's last node.
                distance = d;
                first = last - 1;
            }
        }
    }
}

// Values absent from the file keep the defaults of CStrip, because a setter is called only when
// the record's flag is set. The caller owns the result and returns it through FreeStrip. Null also
// means that memory ran out.
CStrip* LoadStrip(const wchar_t* path) {
    std::string text;
    if (!ReadParticleTextFile(path, &text))
        return nullptr;
    TStripFileRecord record;
    ReadStripFile(text.data(), text.size(), &record);
    auto* strip = new (std::nothrow) CStrip();
    if (!strip)
        return nullptr;
    if (record.bTexture) {
        const std::wstring texture = ResolveParticlePath(ParticleBaseDirectory(), record.strTexture);
        strip->SetTexture(texture.empty() ? nullptr : texture.c_str());
    }
    if (record.bOffsetLength) {
        strip->SetBoneOffsetLength(0, record.fOffsetLength[0]);
        strip->SetBoneOffsetLength(1, record.fOffsetLength[1]);
    }
    if (record.bFallOutSpeed)
        strip->SetFallOutSpeed(record.fFallOutSpeed);
    if (record.bDelayTime)
        strip->SetDelayTime(record.fDelayTime);
    if (record.bMaxLength)
        strip->SetMaxLength(record.fMaxLength);
    if (record.bSegmentLength)
        strip->SetSegmentLength(record.fSegmentLength);
    for (const TStripLayerRecord& layer : record.Layers) {
        // Adding at the end keeps the layers in the order of the file, which is the order they are
        // drawn in.
        const int key = strip->AddLayer(-1);
        if (key < 0)
            continue;
        strip->SetLayer(key, layer.iTexFrame, layer.iRenderType, layer.bHMirror, layer.bVMirror);
        if (layer.bAnimate)
            strip->SetLayerAnimate(key, layer.iRows, layer.iColumns, layer.iTotal, layer.fFrameTime, layer.iStart,
                                   layer.iEnd, layer.iMinStart, layer.iMaxStart);
        if (layer.bColor)
            strip->SetLayerColor(key, layer.dwColor[0], layer.dwColor[1], layer.dwColor[2], layer.dwColor[3]);
    }
    return strip;
}

// Matches the new in LoadStrip. Null is accepted, as delete ignores it.
void FreeStrip(CStrip* strip) {
    delete strip;
}

}  // namespace D3D_Engine
