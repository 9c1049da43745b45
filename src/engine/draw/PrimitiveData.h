#pragma once
// The two records renderables and the batch pools exchange: the render-state key under which
// geometry is batched, and the full description of one draw call.
#include "d3d9/D3D9Types.h"
#include "engine/RefCount.h"

#include <cstdint>

namespace D3D_Engine {

class RSTData : public RefCount {
public:
    IDirect3DBaseTexture9* lpTexture = nullptr;
    D3DPRIMITIVETYPE PrimitiveType = D3DPT_TRIANGLELIST;
    BYTE bIndexed = 1;

    // Texture as an unsigned number, then primitive type, then non-indexed before indexed.
    bool operator<(const RSTData& other) const {
        const uintptr_t a = reinterpret_cast<uintptr_t>(lpTexture);
        const uintptr_t b = reinterpret_cast<uintptr_t>(other.lpTexture);
        if (a != b)
            return a < b;
        if (static_cast<DWORD>(PrimitiveType) != static_cast<DWORD>(other.PrimitiveType))
            return static_cast<DWORD>(PrimitiveType) < static_cast<DWORD>(other.PrimitiveType);
        return (bIndexed != 0) < (other.bIndexed != 0);
    }
};

class PrimitiveData : public RefCount {
public:
    static constexpr int kMaxStreams = 8;

    // A new record with reference count 1.
    static PrimitiveData* CreateNew();

    // A buffer raises the stream count to at least stream + 1, null lowers it to at most
    // stream. Returns 1; 0 for a stream outside 0..7 (nothing stored).
    int SetStreamStage(int stream, IDirect3DVertexBuffer9* buffer, UINT stride, UINT offset);
    int SetNumVB(UINT vertexCount) {
        dwNumVB = vertexCount;
        return 1;
    }
    int SetIndics(IDirect3DIndexBuffer9* indexBuffer, UINT startIndex) {
        lpIB = indexBuffer;
        dwStartIndex = startIndex;
        return 1;
    }
    void SetPrimitiveCount(UINT count) { dwPrimitiveCount = count; }
    void SetPrimitiveType(D3DPRIMITIVETYPE type) { PrimitiveType = type; }
    void SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) { lpDecl = declaration; }
    void SetVertexStart(UINT start) { dwVertexStart = start; }
    void SetVertexShader(IDirect3DVertexShader9* shader) { lpVertexShader = shader; }
    void SetFvF(DWORD fvf) { dwFVF = fvf; }

    UINT GetNumStream() const { return dwNumStream; }
    // Null (0) for a stream outside 0..7.
    IDirect3DVertexBuffer9* GetStream(int stream) const {
        return stream >= 0 && stream < kMaxStreams ? lpVB[stream] : nullptr;
    }
    UINT GetStreamStride(int stream) const { return stream >= 0 && stream < kMaxStreams ? dwStride[stream] : 0; }
    DWORD GetFvF() const { return dwFVF; }
    UINT GetNumVB() const { return dwNumVB; }
    UINT GetVertexStart() const { return dwVertexStart; }
    IDirect3DIndexBuffer9* GetIB() const { return lpIB; }
    UINT GetIBOffset() const { return dwStartIndex; }
    UINT GetPrimitiveCount() const { return dwPrimitiveCount; }

    // Sets the record's vertex shader through the engine's wrapper, then draws as
    // DrawPrimitiveWithoutVertexShader does.
    int DrawPrimitive(void* pointer = nullptr);
    // 0 when the primitive count is 0 (nothing bound). Otherwise binds the index buffer, the FVF
    // or declaration and the streams and draws; a non-null pointer binds everything but draws
    // 0 primitives. Returns 1 then.
    int DrawPrimitiveWithoutVertexShader(void* pointer = nullptr);

    UINT dwPrimitiveCount = 0;
    D3DPRIMITIVETYPE PrimitiveType = static_cast<D3DPRIMITIVETYPE>(0);
    IDirect3DIndexBuffer9* lpIB = nullptr;
    UINT dwStartIndex = 0;
    UINT dwNumVB = 0;  // vertex count of indexed drawing
    IDirect3DVertexBuffer9* lpVB[kMaxStreams] = {};
    UINT dwStride[kMaxStreams] = {};
    UINT dwOffset[kMaxStreams] = {};
    IDirect3DVertexDeclaration9* lpDecl = nullptr;
    DWORD dwFVF = 0;         // used instead of the declaration when non-zero
    UINT dwVertexStart = 0;  // base vertex (indexed) or start vertex (non-indexed)
    IDirect3DVertexShader9* lpVertexShader = nullptr;
    UINT dwNumStream = 0;  // streams bound when drawing
};

}  // namespace D3D_Engine
