#pragma once
// A GUI geometry buffer on the Direct3D 9 device: textured, coloured triangles kept in client
// memory, batched by device texture, mask mode and blend operation, drawn with DrawPrimitiveUP
// under the buffer's clip rectangle and transform. Geometry over a texture held in tiles is cut
// into a piece per tile as it is appended; a buffer drawn into a texture target held in tiles is
// drawn into each tile. A batch keeps its device texture alive. The
// buffer is also an event set: it fires "RenderGeometryStarted" and "RenderGeometryEnded" around
// each draw.
#include "d3d9/D3D9Device.h"
#include "d3d9/d3dx/D3DX9Math.h"

#include <CEGUI/EventSet.h>
#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/Quaternion.h>
#include <CEGUI/Rect.h>
#include <CEGUI/Vector.h>
#include <CEGUI/Vertex.h>

#include <utility>
#include <vector>

namespace CEGUI {

class Direct3D9Renderer;
class Direct3D9Texture;

// Drawing modes passed from image drawing to the buffers.
enum GuiMirrorMode { NoneMirror = 0, HorizontalMirror = 1, VerticalMirror = 2, AllMirror = 3 };
enum GuiMaskMode { NoneMask = 0, SrcMask = 1, DesMask = 2 };
enum GuiBlendOperation { NormalOp = 0, MultiplyOp = 2, SubtractOp = 4, AddOp = 8, AlphaOp = 16 };

class KeptGeometry;

class Direct3D9GeometryBuffer : public GeometryBuffer, public EventSet {
public:
    static const String EventNamespace;              // "GeometryBuffer"
    static const String EventRenderGeometryStarted;  // "RenderGeometryStarted"
    static const String EventRenderGeometryEnded;    // "RenderGeometryEnded"

    // The vertex as the device reads it (FVF XYZ | DIFFUSE | TEX1 = 0x142, 24 bytes); the colour
    // is 0xAABBGGRR, that is the bytes red, green, blue, alpha in memory.
    struct D3DVertex {
        float x, y, z;
        uint32 diffuse;
        float tu, tv;
    };
    static const DWORD VertexFVF = 0x142;

    struct BatchVertex {
        uint32 vertexCount = 0;
        int32 mirror = 0;
        int32 mask = 0;
        int32 operation = 0;
    };
    typedef std::pair<IDirect3DTexture9*, BatchVertex> Batch;

    Direct3D9GeometryBuffer(Direct3D9Renderer& owner, IDirect3DDevice9* device);
    ~Direct3D9GeometryBuffer() override;
    Direct3D9GeometryBuffer(const Direct3D9GeometryBuffer&) = delete;
    Direct3D9GeometryBuffer& operator=(const Direct3D9GeometryBuffer&) = delete;

    // CEGUI's GeometryBuffer.
    void draw() const override;
    void setTranslation(const Vector3f& v) override;
    void setRotation(const Quaternion& r) override;
    void setPivot(const Vector3f& p) override;
    void setClippingRegion(const Rectf& region) override;
    void appendVertex(const Vertex& vertex) override;
    void appendGeometry(const Vertex* const vbuff, uint vertex_count) override;
    void setActiveTexture(Texture* texture) override;
    void reset() override;
    Texture* getActiveTexture() const override;
    uint getVertexCount() const override;
    uint getBatchCount() const override;
    void setRenderEffect(RenderEffect* effect) override;
    RenderEffect* getRenderEffect() override;
    void setClippingActive(const bool active) override;
    bool isClippingActive() const override;

    // Appends with the client's drawing modes.
    void appendGeometry(const Vertex* vertices, uint count, int mirror, int mask, int operation);
    // The drawing modes of CEGUI's own appends (an image drawn by CEGUI's code): none until set.
    void setAppendModes(int mirror, int mask, int operation);
    BatchVertex getAppendModes() const { return d_appendModes; }
    // The world matrix, recomputed first when a transform changed.
    const D3DXMATRIX* getWorldMatrix() const;
    // Scales the geometry about its origin before rotating and translating it (1, 1: none).
    void setScale(const Vector2f& scale);
    const Vector2f& getScale() const { return d_scale; }
    // How many buffers have a scale other than (1, 1) (hit tests look for scaled surfaces only then).
    static size_t ScaledBufferCount();
    const Rectf& getClippingRegion() const { return d_clipRect; }
    const std::vector<Batch>& getBatches() const { return d_batches; }
    const std::vector<D3DVertex>& getVertices() const { return d_vertices; }
    // Keeps in `kept` what was appended since the buffer held `vertexCount` vertices (getVertexCount);
    // false, with `kept` empty, when that cannot be appended again as it is (a triangle over a texture
    // held in tiles waits for its last vertices).
    bool keepSince(uint vertexCount, KeptGeometry* kept) const;
    // Appends what `kept` holds, in the batches of its pieces' textures and modes.
    void appendKept(const KeptGeometry& kept);
    // Every buffer whose active texture `texture` is forgets it (as the texture is freed): the buffers
    // that hold it, and no other.
    static void ForgetActiveTexture(Direct3D9Texture& texture);

private:
    // Draws into the render target with the clip moved by -origin (the target's tile's place in
    // its area); the events are fired where asked (once around all the tiles of one draw).
    void drawInto(const Vector2f& origin, bool fireStarted, bool fireEnded) const;
    void drawBatch(const Batch& batch, size_t offset) const;
    // Opens a batch of `texture` and modes unless the last one is it, and makes room for `count` vertices.
    void startBatch(IDirect3DTexture9* texture, uint count, int mirror, int mask, int operation);
    void appendTiled(const Vertex* vertices, uint count, int mirror, int mask, int operation);
    // Each batch holds a reference to its device texture until the buffer is reset or destroyed.
    void releaseBatchTextures();

    Direct3D9Renderer& d_owner;
    // A raw pointer kept past the drawing (a script's setActiveTexture too): a texture clears it from the
    // buffers that hold it as it is freed, so that no append reads freed memory.
    Direct3D9Texture* d_activeTexture = nullptr;
    // The other buffers whose active texture is this one's, whatever their renderer (a script may hand one
    // renderer's texture to another's buffer), linked through the buffers themselves: the texture holds
    // the first.
    Direct3D9GeometryBuffer* d_previousHolder = nullptr;
    Direct3D9GeometryBuffer* d_nextHolder = nullptr;
    std::vector<Batch> d_batches;
    std::vector<D3DVertex> d_vertices;
    std::vector<Vertex> d_pendingTiled;  // the start of a triangle over a tiled texture
    Rectf d_clipRect;
    bool d_clippingActive = true;
    Vector3f d_translation;
    Quaternion d_rotation;
    Vector3f d_pivot;
    Vector2f d_scale{1.0f, 1.0f};
    BatchVertex d_appendModes;  // vertexCount unused
    RenderEffect* d_effect = nullptr;
    IDirect3DDevice9* d_device;
    mutable D3DXMATRIX d_matrix;
    mutable bool d_matrixValid = false;
};

// Geometry a buffer was given between two of its vertex counts, kept to be appended again as it was:
// what a list's cell drew, while nothing it draws from changed. Each piece holds its device texture.
class KeptGeometry {
public:
    KeptGeometry() = default;
    ~KeptGeometry();
    KeptGeometry(const KeptGeometry&) = delete;
    KeptGeometry& operator=(const KeptGeometry&) = delete;
    KeptGeometry(KeptGeometry&& other) noexcept;
    KeptGeometry& operator=(KeptGeometry&& other) noexcept;
    void clear();

private:
    friend class Direct3D9GeometryBuffer;
    struct Piece {
        IDirect3DTexture9* texture = nullptr;
        int32 mirror = 0, mask = 0, operation = 0;
        size_t count = 0;
    };
    std::vector<Piece> d_pieces;
    std::vector<Direct3D9GeometryBuffer::D3DVertex> d_vertices;  // the pieces' vertices, one after another
};

}  // namespace CEGUI
