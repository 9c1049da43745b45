/*
 * Builds mesh geometry from separate vertex streams and hands it to Direct3D 9. Streams are added,
 * locked and filled, an index buffer is created, and then a declaration is taken from a locked,
 * process-wide cache. A stream's position in the array is its stream number both in the
 * declaration and on the device, so the order of adding fixes both. Draw issues the draw call
 * alone, so sources, indices and declaration must be set before it. A lost device drops the
 * buffers but keeps the stream descriptions and the declaration.
 */
#include "engine/draw/StreamBuffer.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "engine/Engine.h"

#include <cmath>
#include <cstring>
#include <new>

namespace D3D_Engine {

namespace {

// Fills each member of the 8-byte structure, which has no padding, so SameElements may compare
// lists as raw memory.
D3DVERTEXELEMENT9 Element(WORD stream, WORD offset, BYTE type, BYTE usage, int index) {
    D3DVERTEXELEMENT9 e;
    e.Stream = stream;
    e.Offset = offset;
    e.Type = type;
    e.Method = D3DDECLMETHOD_DEFAULT;
    e.Usage = usage;
    e.UsageIndex = static_cast<BYTE>(index);
    return e;
}

// The elements of the packed vertex types: offset, type, usage and usage index (-1: the
// stream's own index).
struct PackedVertexElement {
    // Byte offset from the start of the vertex, the sum of the sizes before it: in kPackedPNCUv3
    // position and normal take 12 bytes each, so the colour stands at 24 and the first texture
    // pair at 28.
    WORD offset;
    BYTE type;
    BYTE usage;
    int usageIndex;
};
// The last element's offset plus its size must equal the size given by EStreamEmlTypeToSize: here
// 12 + 8 = 20.
const PackedVertexElement kPackedPUv1[] = {
    {0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
    {12, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
};
const PackedVertexElement kPackedPNUv1[] = {
    {0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},
    {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
    {24, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
};
const PackedVertexElement kPackedPNCUv3[] = {
    {0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},  {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
    {24, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, -1}, {28, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
    {36, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1}, {44, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2},
};
// Three float weights go with four index bytes. The vertex ends at 60 + 8 = 68 bytes.
const PackedVertexElement kPackedPWNCUv3[] = {
    {0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0},       {12, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BLENDWEIGHT, -1},
    {24, D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, -1}, {28, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0},
    {40, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, -1},      {44, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 0},
    {52, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 1},      {60, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, 2},
};

// The table length is deduced, so a new row needs no count changed. The result is true so that the
// caller can return it directly.
template <size_t N>
bool AppendPackedVertex(const PackedVertexElement (&elements)[N], WORD stream, int index,
                        std::vector<D3DVERTEXELEMENT9>& out) {
    for (const PackedVertexElement& e : elements)
        out.push_back(Element(stream, e.offset, e.type, e.usage, e.usageIndex < 0 ? index : e.usageIndex));
    return true;
}

// Order counts: the same elements in another order are a different list. The test for empty keeps
// null pointers away from memcmp.
bool SameElements(const std::vector<D3DVERTEXELEMENT9>& a, const std::vector<D3DVERTEXELEMENT9>& b) {
    return a.size() == b.size() &&
           (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(D3DVERTEXELEMENT9)) == 0);
}

// A key field of three bits at `shift`, raised by one and wrapped within its bits.
DWORD RaiseField(DWORD key, int shift) {
    // Masking before the shift stops a full field from carrying into its neighbour: 7 becomes 0. A
    // field of 2 at shift 4 (key 0x20) becomes 3 (key 0x30).
    const DWORD field = ((key >> shift) + 1) & 7u;
    return (key & ~(7u << shift)) | (field << shift);
}

// The declaration key: bit 0 says blend weights are present; three-bit counts of the kinds below
// stand at bits 1, 4, 7, 10 and 13, and the packed vertex type (its index below) at bits 16-18.
const EStreamEmlType kKeyCountedKinds[] = {ESET_POSITION, ESET_COLOR, ESET_NORMAL, ESET_TEXCOORD, ESET_TANGENT};
// The position in this array is the number stored in the key. The first kind stores 0, which looks
// the same as no packed stream, so the cache must compare the element lists as well.
const EStreamEmlType kKeyPackedVertexKinds[] = {ESET_VT_P_UV1, ESET_VT_P_N_UV1, ESET_VT_P_N_C_UV3, ESET_VT_P_W_N_C_UV3};

template <size_t N>
int KindIndexIn(const EStreamEmlType (&kinds)[N], EStreamEmlType kind) {
    for (size_t i = 0; i < N; ++i)
        if (kinds[i] == kind)
            return static_cast<int>(i);
    return -1;
}

// ReadVec3 copies 12 raw bytes into this type, so it must remain exactly three consecutive floats.
struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

Vec3 operator-(const Vec3& a, const Vec3& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec3 operator+(const Vec3& a, const Vec3& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec3 operator*(const Vec3& a, float s) {
    return {a.x * s, a.y * s, a.z * s};
}

float Length(const Vec3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// A zero vector stays zero.
Vec3 Normalize(const Vec3& v) {
    const float length = Length(v);
    // The comparison is also false for a NaN length, so such a vector becomes zero as well.
    return length > 0.0f ? v * (1.0f / length) : Vec3{};
}

// `stride` is in bytes, so the source may be an interleaved vertex array. Copying with memcpy puts
// no alignment demand on it.
Vec3 ReadVec3(const void* base, UINT stride, UINT index) {
    Vec3 v;
    std::memcpy(&v, static_cast<const BYTE*>(base) + static_cast<size_t>(index) * stride, sizeof(float) * 3);
    return v;
}

// The z of 0 lets texture edges use the same subtraction and Normalize as edges in space.
Vec3 ReadUV(const void* base, UINT stride, UINT index) {
    float uv[2];
    std::memcpy(uv, static_cast<const BYTE*>(base) + static_cast<size_t>(index) * stride, sizeof uv);
    return {uv[0], uv[1], 0.0f};
}

// Maps -1..1 to 0..255, cutting off the fraction: -1 gives 0, 1 gives 255, and 0 gives 127.5,
// stored as 127.
BYTE PackComponent(float v) {
    float byte = (v + 1.0f) * 0.5f * 255.0f;
    // Written as a negated test so that NaN lands here too; converting NaN to an integer is
    // undefined.
    if (!(byte >= 0.0f))
        byte = 0.0f;
    if (byte > 255.0f)
        byte = 255.0f;
    return static_cast<BYTE>(byte);
}

// Texture edges whose directions are (nearly) parallel, or of zero length, span no basis.
constexpr float kMinTexcoordDeterminant = 1e-4f;

}  // namespace

// These sizes become the stride of the stream, so they must match the offsets and types that
// MapToD3DVERTEXELEMENT9 declares. AddStream treats 0 as a refusal.
UINT EStreamEmlTypeToSize(EStreamEmlType kind, int param) {
    switch (kind) {
    case ESET_NONE:
        return 0;
    case ESET_POSITION:
    case ESET_NORMAL:
        return 12;
    case ESET_BLEND:
        // `param` float weights followed by four index bytes: three weights give 4 * 3 + 4 = 16.
        return param >= 0 ? static_cast<UINT>(4 * param + 4) : 0;
    case ESET_COLOR:
        return 4;
    case ESET_TEXCOORD:
        // A parameter of 0 stands for the usual pair of floats, 8 bytes; a positive one is the
        // number of floats, so 3 gives 12.
        return param == 0 ? 8u : (param > 0 ? static_cast<UINT>(4 * param) : 0u);
    case ESET_VT_P_UV1:
        return 20;
    case ESET_VT_P_N_UV1:
        return 32;
    case ESET_VT_P_N_C_UV3:
        return 52;
    case ESET_VT_P_W_N_C_UV3:
        return 68;
    case ESET_TANGENT:
        return 8;
    case ESET_FLOATS:
        // Raw floats have a size, so AddStream accepts them, but a list that contains them gets no
        // declaration.
        return param > 0 ? static_cast<UINT>(4 * param) : 0;
    }
    return 0;
}

bool MapToD3DVERTEXELEMENT9(EStreamEmlType kind, int param, int index, WORD stream,
                            std::vector<D3DVERTEXELEMENT9>& out) {
    switch (kind) {
    case ESET_POSITION:
        out.push_back(Element(stream, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, index));
        return true;
    case ESET_BLEND:
        // The range is tested before the first push_back, so a refusal leaves `out` as it was.
        if (param < 1 || param > 4)
            return false;
        // The one- to four-float types have consecutive codes, so three weights select FLOAT3.
        out.push_back(
            Element(stream, 0, static_cast<BYTE>(D3DDECLTYPE_FLOAT1 + (param - 1)), D3DDECLUSAGE_BLENDWEIGHT, index));
        // The index bytes follow the weights directly: at offset 12 for three weights.
        out.push_back(
            Element(stream, static_cast<WORD>(4 * param), D3DDECLTYPE_UBYTE4, D3DDECLUSAGE_BLENDINDICES, index));
        return true;
    case ESET_NORMAL:
        out.push_back(Element(stream, 0, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, index));
        return true;
    case ESET_COLOR:
        out.push_back(Element(stream, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, index));
        return true;
    case ESET_TEXCOORD: {
        // Two floats are the default, which covers parameters 0 and 2.
        BYTE type = D3DDECLTYPE_FLOAT2;
        if (param == 1)
            type = D3DDECLTYPE_FLOAT1;
        else if (param == 3)
            type = D3DDECLTYPE_FLOAT3;
        else if (param == 4)
            type = D3DDECLTYPE_FLOAT4;
        out.push_back(Element(stream, 0, type, D3DDECLUSAGE_TEXCOORD, index));
        return true;
    }
    case ESET_VT_P_UV1:
        return AppendPackedVertex(kPackedPUv1, stream, index, out);
    case ESET_VT_P_N_UV1:
        return AppendPackedVertex(kPackedPNUv1, stream, index, out);
    case ESET_VT_P_N_C_UV3:
        return AppendPackedVertex(kPackedPNCUv3, stream, index, out);
    case ESET_VT_P_W_N_C_UV3:
        return AppendPackedVertex(kPackedPWNCUv3, stream, index, out);
    case ESET_TANGENT:
        // Tangent and binormal travel as two colours. Index 0 takes colour usages 1 and 2, index 1
        // takes 3 and 4, which leaves usage 0 to an ordinary vertex colour. A D3DCOLOR is stored
        // blue first, so a shader receives byte 0 in its z component and byte 2 in x.
        out.push_back(Element(stream, 0, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 2 * index + 1));
        out.push_back(Element(stream, 4, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 2 * index + 2));
        return true;
    case ESET_NONE:
    case ESET_FLOATS:
        break;
    }
    return false;
}

int StreamVertexType(EStreamEmlType kind, UINT elementSize) {
    switch (kind) {
    case ESET_VT_P_UV1:
        return VT_P_UV1;
    case ESET_VT_P_N_UV1:
        return VT_P_N_UV1;
    case ESET_VT_P_N_C_UV3:
        return VT_P_N_C_UV3;
    case ESET_VT_P_W_N_C_UV3:
        return VT_P_W_N_C_UV3;
    default:
        // The smallest element, 4 bytes, gives 4, which keeps clear of the whole-vertex types
        // 0..3. Kinds of equal size share a type: positions and normals, 12 bytes each, both give
        // 6.
        return static_cast<int>(elementSize / 4 + 3);
    }
}

// ---- Declaration cache ----

VertexDeclarationManager& VertexDeclarationManager::GetInstance() {
    // Created on first use; the language makes this initialisation safe when several threads
    // arrive together.
    static VertexDeclarationManager manager;
    return manager;
}

VertexDeclarationManager::~VertexDeclarationManager() {
    // At process exit the device may be gone already; declarations of a released device must
    // not be touched.
    if (g_lpD3DDevice)
        for (_Key& key : m_Keys)
            key.lpDecl->Release();
    m_Keys.clear();
}

// Parameters and usage indices do not enter the key, so different lists may share one. Position,
// normal and texture coordinates set bits 1, 7 and 10: 2 + 128 + 1024 = 1154.
int64_t VertexDeclarationManager::BuildKey(const StreamDesc* streams, int count) {
    DWORD key = 0;
    for (int i = 0; i < count; ++i) {
        const EStreamEmlType kind = streams[i].kind;
        if (kind == ESET_BLEND) {
            key |= 1u;
            continue;
        }
        const int counted = KindIndexIn(kKeyCountedKinds, kind);
        if (counted >= 0) {
            key = RaiseField(key, 1 + 3 * counted);
            continue;
        }
        const int packed = KindIndexIn(kKeyPackedVertexKinds, kind);
        // Kinds that have no place in the key, such as none and raw floats, end here, and the
        // whole list is refused.
        if (packed < 0)
            return -1;
        // The number is replaced, not counted: with two packed streams the later one remains in
        // the key.
        key = (key & ~(7u << 16)) | (static_cast<DWORD>(packed) << 16);
    }
    // Only 19 bits are kept, so a valid key is never negative and cannot be mistaken for the -1 of
    // a refusal.
    return static_cast<int64_t>(key & 0x7FFFFu);
}

IDirect3DVertexDeclaration9* VertexDeclarationManager::GetVertexDeclaration(const StreamDesc* streams, int count) {
    if (count < 0 || (count > 0 && !streams))
        return nullptr;
    const int64_t key = BuildKey(streams, count);
    if (key < 0)
        return nullptr;
    // The list is built before the lock is taken, which keeps the spin lock short; a kind or
    // parameter that cannot be declared returns without touching the cache.
    std::vector<D3DVERTEXELEMENT9> elements;
    for (int i = 0; i < count; ++i)
        if (!MapToD3DVERTEXELEMENT9(streams[i].kind, streams[i].param, streams[i].index, static_cast<WORD>(i),
                                    elements))
            return nullptr;

    // Held over both the search and the creation. Otherwise two threads asking for the same new
    // list could each create a declaration and add an entry.
    m_Lock.Lock();
    for (_Key& entry : m_Keys) {
        // The key is a cheap first filter; the element comparison decides.
        if (entry.dwKey == static_cast<DWORD>(key) && SameElements(entry.Elements, elements)) {
            // The reference is added under the lock, so ReleaseVertexDeclaration on another thread
            // cannot drop the last one between the match and this call.
            entry.lpDecl->AddRef();
            IDirect3DVertexDeclaration9* declaration = entry.lpDecl;
            m_Lock.Unlock();
            return declaration;
        }
    }
    IDirect3DVertexDeclaration9* declaration = nullptr;
    if (g_lpD3DDevice) {
        // Direct3D needs an end marker after the last element. It goes on a copy, because the
        // cached list is compared with lists that have no marker.
        std::vector<D3DVERTEXELEMENT9> list = elements;
        list.push_back(D3DDECL_END());
        if (g_lpD3DDevice->CreateVertexDeclaration(list.data(), &declaration) != D3D_OK && declaration) {
            declaration->Release();
            declaration = nullptr;
        }
    }
    // The cache takes no reference of its own: the one from creation belongs to the caller, so the
    // entry lives exactly as long as its users hold it.
    if (declaration)
        m_Keys.push_back(_Key{static_cast<DWORD>(key), declaration, std::move(elements)});
    m_Lock.Unlock();
    return declaration;
}

void VertexDeclarationManager::ReleaseVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
    if (!declaration)
        return;
    m_Lock.Lock();
    for (size_t i = 0; i < m_Keys.size(); ++i) {
        if (m_Keys[i].lpDecl != declaration)
            continue;
        // Release returns the references left. At 0 the object is gone, and the entry must go
        // before the lock is dropped, or a later lookup would hand out a dead pointer.
        if (declaration->Release() == 0)
            m_Keys.erase(m_Keys.begin() + static_cast<std::ptrdiff_t>(i));
        m_Lock.Unlock();
        return;
    }
    m_Lock.Unlock();
    // Not from the cache: just the caller's reference.
    declaration->Release();
}

size_t VertexDeclarationManager::GetEntryCount() {
    m_Lock.Lock();
    const size_t count = m_Keys.size();
    m_Lock.Unlock();
    return count;
}

// ---- Stream buffer ----

StreamBuffer::StreamBuffer() = default;

StreamBuffer::~StreamBuffer() {
    Release();
}

// The pointer is lent without an added reference. It is null for a bad index and after
// OnLostDevice.
IDirect3DVertexBuffer9* StreamBuffer::GetStreamBuffer(int stream) const {
    if (stream < 0 || stream >= m_iStreamCount || !m_Streams[stream].lpVB)
        return nullptr;
    return m_Streams[stream].lpVB->lpVB;
}

// Takes the next free slot. The slot is written only once the buffer exists, so a failed call
// changes nothing.
int StreamBuffer::AddStream(UINT vertexCount, EStreamEmlType kind, int param, int usageIndex) {
    if (m_iStreamCount >= kMaxStreams)
        return 0;
    const UINT size = EStreamEmlTypeToSize(kind, param);
    if (size == 0)
        return 0;
    _VBInfo* info = nullptr;
    if (!CVertexBufferManager::CreateBuffer(StreamVertexType(kind, size), size, vertexCount, &info))
        return 0;
    _Stream& stream = m_Streams[m_iStreamCount++];
    stream.lpVB = info;
    stream.Kind = kind;
    stream.iParam = param;
    stream.iIndex = usageIndex;
    stream.uElementSize = size;
    stream.bLocked = 0;
    // One vertex count serves the whole object: the latest stream sets it, and Draw and
    // AddTangentStream use it.
    m_uVertexCount = vertexCount;
    return 1;
}

int StreamBuffer::LockStream(int stream, UINT offset, UINT size, void** data, DWORD flags) {
    if (stream < 0 || stream >= m_iStreamCount || !data)
        return 0;
    _Stream& s = m_Streams[stream];
    // A stream holds one lock at a time; a second request fails until UnlockStream is called.
    if (s.bLocked || !s.lpVB || !s.lpVB->lpVB)
        return 0;
    *data = nullptr;
    if (s.lpVB->lpVB->Lock(offset, size, data, flags) != D3D_OK || !*data)
        return 0;
    // Set only after a successful lock, so that each Unlock on the device answers one Lock.
    s.bLocked = 1;
    return 1;
}

int StreamBuffer::UnlockStream(int stream) {
    if (stream == -1) {
        // Streams that are not locked refuse the call, and that is ignored here, so -1 reports 1
        // even when nothing was locked.
        for (int i = 0; i < m_iStreamCount; ++i)
            UnlockStream(i);
        return 1;
    }
    if (stream < 0 || stream >= m_iStreamCount)
        return 0;
    _Stream& s = m_Streams[stream];
    if (!s.bLocked)
        return 0;
    if (s.lpVB && s.lpVB->lpVB)
        s.lpVB->lpVB->Unlock();
    s.bLocked = 0;
    return 1;
}

int StreamBuffer::UnlockStream(EStreamEmlType kind, int param) {
    // The first match is unlocked. When two locked streams share kind and parameter, use the
    // stream index instead.
    for (int i = 0; i < m_iStreamCount; ++i)
        if (m_Streams[i].bLocked && m_Streams[i].Kind == kind && m_Streams[i].iParam == param)
            return UnlockStream(i);
    return 0;
}

int StreamBuffer::CreateIndexBuffer(UINT indexCount, DWORD, D3DFORMAT) {
    if (m_lpIB) {
        // The old buffer goes before the new one is requested, so if the replacement fails there
        // is no index buffer and the count is 0.
        DropIndexBuffer();
        m_uIndexCount = 0;
    }
    IDirect3DIndexBuffer9* buffer = nullptr;
    if (!g_DeviceManager.GetIndexBufferManager()->CreateBuffer(indexCount, &buffer))
        return 0;
    _IBInfo* info = new (std::nothrow) _IBInfo;
    if (!info) {
        // No _IBInfo owns the buffer yet, so it has to be released here or it would leak.
        buffer->Release();
        return 0;
    }
    info->lpIB = buffer;
    // Two bytes per 16-bit index: 300 indices take 600 bytes.
    info->uSize = indexCount * 2;
    m_lpIB = info;
    m_IndexFormat = D3DFMT_INDEX16;
    m_uIndexCount = indexCount;
    return 1;
}

int StreamBuffer::LockIndexBuffer(UINT offset, UINT size, void** data, DWORD flags) {
    if (!m_lpIB || !m_lpIB->lpIB || m_bIBLocked || !data)
        return 0;
    *data = nullptr;
    if (m_lpIB->lpIB->Lock(offset, size, data, flags) != D3D_OK || !*data)
        return 0;
    m_bIBLocked = 1;
    return 1;
}

int StreamBuffer::UnlockIndexBuffer() {
    if (!m_lpIB || !m_bIBLocked)
        return 0;
    if (m_lpIB->lpIB)
        m_lpIB->lpIB->Unlock();
    // Cleared even when the record holds no buffer, so the state cannot stay locked.
    m_bIBLocked = 0;
    return 1;
}

int StreamBuffer::BuildVertexDeclaration() {
    StreamDesc streams[kMaxStreams];
    for (int i = 0; i < m_iStreamCount; ++i)
        streams[i] = StreamDesc{m_Streams[i].Kind, m_Streams[i].iParam, m_Streams[i].iIndex};
    IDirect3DVertexDeclaration9* declaration =
        VertexDeclarationManager::GetInstance().GetVertexDeclaration(streams, m_iStreamCount);
    // The old declaration is given back only after the new one is held. If the list is unchanged
    // both are the same object, and the reverse order could destroy it and create it again.
    if (m_lpDecl)
        VertexDeclarationManager::GetInstance().ReleaseVertexDeclaration(m_lpDecl);
    // On failure this is null: the previous declaration has already been given back and is not
    // kept.
    m_lpDecl = declaration;
    return declaration ? 1 : 0;
}

int StreamBuffer::SetStreamSources() {
    int bound = 0;
    for (int i = 0; i < m_iStreamCount; ++i) {
        const _Stream& s = m_Streams[i];
        // A stream whose buffer was dropped still occupies its slot and binds null, so the numbers
        // of the later streams do not shift.
        CVertexBufferManager::SetStreamSource(s.lpVB ? s.lpVB->lpVB : nullptr, s.uElementSize, static_cast<UINT>(i),
                                              s.lpVB ? s.lpVB->uStartVertex : 0);
        ++bound;
    }
    return bound;
}

int StreamBuffer::SetIndices() {
    if (!m_lpIB || !m_lpIB->lpIB)
        return 0;
    CIndexBufferManager::SetIndices(m_lpIB->lpIB);
    return 1;
}

int StreamBuffer::Draw() {
    if (!g_lpD3DDevice)
        return 0;
    // Three indices per triangle, so 36 give 12. Without an index buffer the same field holds the
    // number of vertices to draw, which the owner sets with SetIndexCount.
    const UINT triangles = m_uIndexCount / 3;
    if (m_lpIB && m_lpIB->lpIB) {
        g_lpD3DDevice->DrawIndexedPrimitive(m_PrimitiveType, 0, 0, m_uVertexCount, m_lpIB->uStartIndex, triangles);
        g_PerformanceMeter.m_iRenderObjectVertexNum += static_cast<int32_t>(m_uVertexCount);
    } else {
        g_lpD3DDevice->DrawPrimitive(m_PrimitiveType, 0, triangles);
        g_PerformanceMeter.m_iRenderObjectVertexNum += static_cast<int32_t>(m_uIndexCount);
    }
    g_PerformanceMeter.m_iRenderObjectTriangleNum += static_cast<int32_t>(triangles);
    return 1;
}

// Kind, parameter, usage index and stream count survive, with null buffers. AddStream appends, so
// an owner that rebuilds through it must call Release first, or the empty entries stay in front of
// the new ones.
void StreamBuffer::OnLostDevice() {
    for (int i = 0; i < m_iStreamCount; ++i) {
        _Stream& s = m_Streams[i];
        // A buffer still locked by a loader is unlocked before the manager gets it back.
        if (s.bLocked && s.lpVB && s.lpVB->lpVB)
            s.lpVB->lpVB->Unlock();
        s.bLocked = 0;
        CVertexBufferManager::ReleaseBuffer(s.lpVB);
        s.lpVB = nullptr;
    }
    DropIndexBuffer();
}

void StreamBuffer::DropIndexBuffer() {
    if (m_lpIB) {
        if (m_bIBLocked && m_lpIB->lpIB)
            m_lpIB->lpIB->Unlock();
        // The manager gets the Direct3D buffer back; the _IBInfo around it was allocated by
        // CreateIndexBuffer and is deleted here.
        g_DeviceManager.GetIndexBufferManager()->ReleaseBuffer(m_lpIB->lpIB);
        delete m_lpIB;
        m_lpIB = nullptr;
    }
    m_bIBLocked = 0;
}

void StreamBuffer::Release() {
    // This must come before the slots are reset, since they hold the only pointers this object has
    // to its vertex buffers. A second Release finds nothing left to give back.
    OnLostDevice();
    if (m_lpDecl) {
        VertexDeclarationManager::GetInstance().ReleaseVertexDeclaration(m_lpDecl);
        m_lpDecl = nullptr;
    }
    for (int i = 0; i < kMaxStreams; ++i)
        m_Streams[i] = _Stream();
    m_iStreamCount = 0;
}

// Works out a tangent and a binormal for each triangle corner, sums them per vertex and packs the
// normalised sums. The vertex count must come from an earlier AddStream and the index count must
// be set, because both are read from the object.
bool StreamBuffer::AddTangentStream(const void* positions, UINT positionStride, const void* normals, UINT normalStride,
                                    const void* texcoords, UINT texcoordStride, const WORD* indices) {
    const UINT vertexCount = m_uVertexCount;
    const UINT triangleCount = m_uIndexCount / 3;
    if (!positions || !texcoords || !indices || vertexCount == 0)
        return false;
    // Every index must name a vertex of the buffer: the arrays hold vertexCount entries only.
    for (UINT i = 0; i < triangleCount * 3; ++i) {
        if (indices[i] >= vertexCount) {
            OutputInfo("AddTangentStream: index out of range, no tangents built");
            return false;
        }
    }
    if (!AddStream(vertexCount, ESET_TANGENT, 0, 0))
        return false;
    const int stream = m_iStreamCount - 1;
    void* locked = nullptr;
    if (!LockStream(stream, 0, 0, &locked, 0))
        return false;

    // The corner's tangent and binormal are the first two rows of T = inverse(U) E, with U the rows
    // (t1, 0), (t2, 0), (0, 0, 1) and E the rows e1, e2, normal. The normal (the vertex normal, or
    // the face normal without normals) only reaches the third row, so it is not needed here.
    (void)normals;
    (void)normalStride;
    // The sums start as zero vectors, and useCount marks the vertices that at least one triangle
    // names.
    std::vector<UINT> useCount(vertexCount, 0);
    std::vector<Vec3> tangentSum(vertexCount), binormalSum(vertexCount);
    for (UINT t = 0; t < triangleCount; ++t) {
        const UINT corner[3] = {indices[3 * t], indices[3 * t + 1], indices[3 * t + 2]};
        for (int c = 0; c < 3; ++c) {
            // The neighbours are taken cyclically, which keeps the winding: corner 1 has corner 2
            // as next and corner 0 as previous.
            const UINT vc = corner[c], vn = corner[(c + 1) % 3], vp = corner[(c + 2) % 3];
            const Vec3 pc = ReadVec3(positions, positionStride, vc);
            // Unit edges make the directions alone count, so a long edge does not outweigh a short
            // one.
            const Vec3 e1 = Normalize(ReadVec3(positions, positionStride, vn) - pc);
            const Vec3 e2 = Normalize(ReadVec3(positions, positionStride, vp) - pc);
            const Vec3 uvc = ReadUV(texcoords, texcoordStride, vc);
            const Vec3 t1 = Normalize(ReadUV(texcoords, texcoordStride, vn) - uvc);
            const Vec3 t2 = Normalize(ReadUV(texcoords, texcoordStride, vp) - uvc);
            Vec3 tangent, binormal;
            // For unit edges this is the sine of the angle between them, negative where the
            // texture is mirrored. Edges (1, 0) and (0, 1) give 1, and then the tangent is e1 and
            // the binormal e2.
            const float det = t1.x * t2.y - t1.y * t2.x;
            // Below the limit both vectors stay zero, so this corner adds nothing to the sums and
            // avoids a division by almost zero.
            if (std::fabs(det) >= kMinTexcoordDeterminant) {
                // inverse of U = rows (t1, 0), (t2, 0), (0, 0, 1): rows (d, -b, 0) / det, (-c, a, 0) / det.
                tangent = Normalize((e1 * t2.y - e2 * t1.y) * (1.0f / det));
                binormal = Normalize((e2 * t1.x - e1 * t2.x) * (1.0f / det));
            }
            tangentSum[vc] = tangentSum[vc] + tangent;
            binormalSum[vc] = binormalSum[vc] + binormal;
            ++useCount[vc];
        }
    }
    BYTE* out = static_cast<BYTE*>(locked);
    for (UINT v = 0; v < vertexCount; ++v) {
        Vec3 tangent, binormal;
        if (useCount[v] != 0) {
            // Opposite tangents, as on a mirrored seam, can nearly cancel. What remains has no
            // reliable direction, so the vector stays zero and its components are stored as 127.
            if (Length(tangentSum[v]) >= 0.01f)
                tangent = Normalize(tangentSum[v]);
            if (Length(binormalSum[v]) >= 0.01f)
                binormal = Normalize(binormalSum[v]);
        }
        // Eight bytes per vertex, the size EStreamEmlTypeToSize gives for this kind.
        BYTE* vertex = out + static_cast<size_t>(v) * 8;
        vertex[0] = PackComponent(tangent.x);
        vertex[1] = PackComponent(tangent.y);
        vertex[2] = PackComponent(tangent.z);
        vertex[3] = 0;
        vertex[4] = PackComponent(binormal.x);
        vertex[5] = PackComponent(binormal.y);
        vertex[6] = PackComponent(binormal.z);
        vertex[7] = 0;
    }
    UnlockStream(stream);
    return true;
}

}  // namespace D3D_Engine
