/*
 * Collects the GUI's triangles as device vertices, grouped in batches by texture and blending, and
 * draws them through Direct3D 9. Appending turns CEGUI vertices into device ones, cutting them
 * along the tiles when the active texture is made of several; drawing walks the batches in order
 * and finds each one's vertices by adding up the counts before it. The batches' counts and the
 * vertex array must therefore change together. Each batch and each kept piece holds a reference to
 * its device texture, while the active texture is only pointed to, through a list of holders that
 * lets the texture be forgotten by its buffers.
 */
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/renderer/Direct3D9RenderTarget.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/renderer/Direct3D9Texture.h"

#include <CEGUI/EventArgs.h>
#include <CEGUI/RenderEffect.h>
#include <CEGUI/Vertex.h>

#include <algorithm>
#include <cmath>

namespace CEGUI {

const String Direct3D9GeometryBuffer::EventNamespace("GeometryBuffer");
const String Direct3D9GeometryBuffer::EventRenderGeometryStarted("RenderGeometryStarted");
const String Direct3D9GeometryBuffer::EventRenderGeometryEnded("RenderGeometryEnded");

namespace {

// 0xAABBGGRR: the vertex colour as the device reads its bytes (red first in memory).
uint32 PackABGR(const Colour& c) {
    // Alpha and green stay in place while red and blue change sides: 0x80FF2010 becomes
    // 0x801020FF.
    const argb_t argb = c.getARGB();
    return (argb & 0xFF00FF00u) | ((argb >> 16) & 0xFFu) | ((argb & 0xFFu) << 16);
}

// Texture coordinates are handed in apart from the vertex because the callers change them first,
// by flipping v or moving them into a tile.
Direct3D9GeometryBuffer::D3DVertex MakeVertex(const Vector3f& position, const Colour& colour, float u, float v) {
    Direct3D9GeometryBuffer::D3DVertex out;
    out.x = position.d_x;
    out.y = position.d_y;
    out.z = position.d_z;
    out.diffuse = PackABGR(colour);
    out.tu = u;
    out.tv = v;
    return out;
}

// A polygon cut out of a triangle; Sutherland-Hodgman against one edge of a tile in texture
// space (axis 0: u, 1: v; `high`: the edge is an upper bound). Position, colour and texture
// coordinates vary linearly over a triangle, so the cut points take them in proportion.
using ClipPolygon = std::vector<Vertex>;

// Cutting a triangle with u of 0, 1 and 0 at an upper bound of 0.5 keeps the first and third
// corners and adds two cut points, giving four corners in the same winding. A point on the edge
// counts as inside. An infinite edge cuts nothing.
ClipPolygon ClipAgainst(const ClipPolygon& in, int axis, float edge, bool high) {
    if (std::isinf(edge) || in.empty())
        return in;
    auto coordinate = [axis](const Vertex& v) { return axis == 0 ? v.tex_coords.d_x : v.tex_coords.d_y; };
    auto inside = [&](const Vertex& v) { return high ? coordinate(v) <= edge : coordinate(v) >= edge; };
    ClipPolygon out;
    for (size_t i = 0; i < in.size(); ++i) {
        const Vertex& from = in[i];
        const Vertex& to = in[(i + 1) % in.size()];
        if (inside(from))
            out.push_back(from);
        if (inside(from) != inside(to)) {
            // One end is inside and the other is not, so their coordinates differ and the divisor
            // is not zero.
            const float f = (edge - coordinate(from)) / (coordinate(to) - coordinate(from));
            Vertex cut;
            cut.position = from.position + (to.position - from.position) * f;
            cut.tex_coords = from.tex_coords + (to.tex_coords - from.tex_coords) * f;
            cut.colour_val = from.colour_val + (to.colour_val - from.colour_val) * f;
            out.push_back(cut);
        }
    }
    return out;
}

// Truncation toward zero, kept inside the range of a LONG.
LONG ToLong(float v) {
    // Only NaN differs from itself. It has to go first, as it fails both range tests below and its
    // conversion to an integer is undefined.
    if (!(v == v))
        return 0;
    // 2147483520 is the largest float below 2^31; the next one up no longer fits a LONG.
    if (v >= 2147483520.0f)
        return 2147483520;
    if (v <= -2147483520.0f)
        return -2147483520;
    return static_cast<LONG>(v);
}

}  // namespace

Direct3D9GeometryBuffer::Direct3D9GeometryBuffer(Direct3D9Renderer& owner, IDirect3DDevice9* device)
    : d_owner(owner), d_clipRect(0, 0, 0, 0), d_translation(0, 0, 0), d_rotation(), d_pivot(0, 0, 0), d_device(device) {
}

// Each setActiveTexture(nullptr) takes the first holder out of the texture's list, so the loop
// ends when the list is empty. Batches already appended are untouched: they hold the device
// texture by their own reference.
void Direct3D9GeometryBuffer::ForgetActiveTexture(Direct3D9Texture& texture) {
    while (Direct3D9GeometryBuffer* holder = texture.firstHolder())
        holder->setActiveTexture(nullptr);
}

void Direct3D9GeometryBuffer::setTranslation(const Vector3f& v) {
    d_translation = v;
    // The matrix is only marked stale here and built at its next use, so several changes in a row
    // cost one calculation.
    d_matrixValid = false;
}

void Direct3D9GeometryBuffer::setRotation(const Quaternion& r) {
    d_rotation = r;
    d_matrixValid = false;
}

void Direct3D9GeometryBuffer::setPivot(const Vector3f& p) {
    d_pivot = p;
    d_matrixValid = false;
}

namespace {
// How many living buffers have a scale other than 1 x 1. setScale and the destructor keep it, so
// d_scale must not be changed anywhere else without counting.
size_t g_scaledBuffers = 0;
bool IsNonUnitScale(const Vector2f& scale) {
    return scale.d_x != 1.0f || scale.d_y != 1.0f;
}
}  // namespace

Direct3D9GeometryBuffer::~Direct3D9GeometryBuffer() {
    // Leaves the texture's list of holders first; otherwise the list would keep a pointer to a
    // destroyed buffer.
    setActiveTexture(nullptr);
    if (IsNonUnitScale(d_scale))
        --g_scaledBuffers;
    releaseBatchTextures();
}

// Drops the references but leaves the batches with their pointers, so the caller must clear
// d_batches next or be ending the buffer.
void Direct3D9GeometryBuffer::releaseBatchTextures() {
    for (const Batch& batch : d_batches)
        if (batch.first)
            batch.first->Release();
}

size_t Direct3D9GeometryBuffer::ScaledBufferCount() {
    return g_scaledBuffers;
}

void Direct3D9GeometryBuffer::setScale(const Vector2f& scale) {
    // The new scale is added before the old one is taken off, so the unsigned count never passes
    // below zero. Going from 2 x 2 to 3 x 3 adds one and takes one, leaving the count as it was.
    g_scaledBuffers += IsNonUnitScale(scale);
    g_scaledBuffers -= IsNonUnitScale(d_scale);
    d_scale = scale;
    d_matrixValid = false;
}

void Direct3D9GeometryBuffer::setClippingRegion(const Rectf& region) {
    d_clipRect = region;
}

// With a tiled texture a single vertex waits in d_pendingTiled until two more complete its
// triangle.
void Direct3D9GeometryBuffer::appendVertex(const Vertex& vertex) {
    appendGeometry(&vertex, 1, d_appendModes.mirror, d_appendModes.mask, d_appendModes.operation);
}

void Direct3D9GeometryBuffer::appendGeometry(const Vertex* const vbuff, uint vertex_count) {
    appendGeometry(vbuff, vertex_count, d_appendModes.mirror, d_appendModes.mask, d_appendModes.operation);
}

// The modes used by the two appends that take none. They stay until set again; reset() does not
// touch them.
void Direct3D9GeometryBuffer::setAppendModes(int mirror, int mask, int operation) {
    d_appendModes.mirror = mirror;
    d_appendModes.mask = mask;
    d_appendModes.operation = operation;
}

void Direct3D9GeometryBuffer::appendGeometry(const Vertex* vertices, uint count, int mirror, int mask, int operation) {
    if (d_activeTexture && !d_activeTexture->getTiles().empty()) {
        appendTiled(vertices, count, mirror, mask, operation);
        return;
    }
    // Without a texture the batch gets null, which drawBatch draws from the vertex colour alone.
    IDirect3DTexture9* texture = d_activeTexture ? d_activeTexture->getDeviceTexture() : nullptr;
    // Render-target textures hold their picture upside down for the GUI: v is flipped.
    const bool flipV = texture && texture->GetTargetKind() == 2;
    // The batch is opened before its vertices are pushed, so that the room for them is reserved in
    // one go.
    startBatch(texture, count, mirror, mask, operation);
    for (uint i = 0; i < count && vertices; ++i) {
        const Vertex& v = vertices[i];
        d_vertices.push_back(
            MakeVertex(v.position, v.colour_val, v.tex_coords.d_x, flipV ? 1.0f - v.tex_coords.d_y : v.tex_coords.d_y));
    }
}

// Extends the last batch while texture, mask and operation stay the same, and opens a new one
// otherwise. Only the last batch is considered: joining an earlier one would change the drawing
// order and break the rule that batches lie one after another in d_vertices. The caller must push
// exactly `count` vertices next.
void Direct3D9GeometryBuffer::startBatch(IDirect3DTexture9* texture, uint count, int mirror, int mask, int operation) {
    if (d_batches.empty() || d_batches.back().first != texture || d_batches.back().second.mask != mask ||
        d_batches.back().second.operation != operation) {
        // A batch holds its texture: what frees the texture meanwhile (a surface resized while the
        // GUI draws the queue this buffer waits in) leaves it to the batch.
        if (texture)
            texture->AddRef();
        d_batches.emplace_back(texture, BatchVertex());
    }
    BatchVertex& batch = d_batches.back().second;
    batch.vertexCount += count;
    batch.mirror = mirror;
    batch.mask = mask;
    batch.operation = operation;
    // Grown geometrically: a window's text appends a few vertices at a time, thousands of times.
    if (d_vertices.capacity() - d_vertices.size() < count)
        d_vertices.reserve(std::max<size_t>(d_vertices.size() + count, d_vertices.capacity() * 2));
}

// Cuts triangles for a texture made of several tiles. One triangle may become pieces in several
// batches, so the vertices added may be more than those given.
void Direct3D9GeometryBuffer::appendTiled(const Vertex* vertices, uint count, int mirror, int mask, int operation) {
    // Whole triangles only: vertices appended one by one wait for the rest of theirs.
    for (uint i = 0; i < count && vertices; ++i)
        d_pendingTiled.push_back(vertices[i]);
    // With 7 vertices waiting, 6 are drawn now as two triangles and 1 stays for the next call.
    const size_t whole = d_pendingTiled.size() - d_pendingTiled.size() % 3;
    const Sizef size = d_activeTexture->getSize();
    const std::vector<Direct3D9Texture::Tile>& tiles = d_activeTexture->getTiles();
    // Each triangle is cut along the tiles' edges in texture space and each piece drawn from its
    // tile, triangle after triangle so that overlapping ones keep their order. A tile on the
    // picture's edge reaches past it: coordinates outside the picture take its edge as one texture
    // clamped there would.
    for (size_t t = 0; t < whole; t += 3) {
        const Vertex* triangle = &d_pendingTiled[t];
        // The triangle's bounds in texture space, used below to pass over tiles it cannot touch
        // without cutting anything.
        const auto [minU, maxU] =
            std::minmax({triangle[0].tex_coords.d_x, triangle[1].tex_coords.d_x, triangle[2].tex_coords.d_x});
        const auto [minV, maxV] =
            std::minmax({triangle[0].tex_coords.d_y, triangle[1].tex_coords.d_y, triangle[2].tex_coords.d_y});
        for (const Direct3D9Texture::Tile& tile : tiles) {
            const Rectf& a = tile.area;
            // The tile's edges as fractions of the picture. For a picture 3000 wide, a tile from 0
            // to 2048 gets no lower bound and an upper one of about 0.683; the tile after it has
            // that same value as its lower bound, so the pieces meet without a gap.
            const float lowU = a.left() <= 0.0f ? -HUGE_VALF : a.left() / size.d_width;
            const float highU = a.right() >= size.d_width ? HUGE_VALF : a.right() / size.d_width;
            const float lowV = a.top() <= 0.0f ? -HUGE_VALF : a.top() / size.d_height;
            const float highV = a.bottom() >= size.d_height ? HUGE_VALF : a.bottom() / size.d_height;
            if (maxU < lowU || minU > highU || maxV < lowV || minV > highV)
                continue;
            ClipPolygon piece = {triangle, triangle + 3};
            // Each cut works on what the one before left, so after four only the part inside the
            // tile remains.
            piece = ClipAgainst(piece, 0, lowU, false);
            piece = ClipAgainst(piece, 0, highU, true);
            piece = ClipAgainst(piece, 1, lowV, false);
            piece = ClipAgainst(piece, 1, highV, true);
            // Fewer than three corners enclose nothing, as when the triangle's bounds touch the
            // tile but the triangle itself does not. It also keeps the unsigned subtraction below
            // from wrapping.
            if (piece.size() < 3)
                continue;
            // A polygon of n corners makes n - 2 triangles: 5 corners give 3 triangles, 9
            // vertices.
            const uint pieceVertices = static_cast<uint>((piece.size() - 2) * 3);
            startBatch(tile.texture, pieceVertices, mirror, mask, operation);
            auto put = [&](const Vertex& v) {
                // Into the tile's own coordinates, v flipped as for any render-target texture.
                const float u = (v.tex_coords.d_x * size.d_width - a.left()) / a.getWidth();
                // In a picture 4096 high, v = 0.875 lies at 3584; in a tile from 2048 to 4096 that
                // is 1536 of 2048, so 0.75, stored flipped as 0.25.
                const float tv = (v.tex_coords.d_y * size.d_height - a.top()) / a.getHeight();
                d_vertices.push_back(MakeVertex(v.position, v.colour_val, u, 1.0f - tv));
            };
            // A fan around the first corner, right because a cut triangle stays convex. Five
            // corners give (0,1,2), (0,2,3) and (0,3,4), exactly the number startBatch was told.
            for (size_t k = 1; k + 1 < piece.size(); ++k) {
                put(piece[0]);
                put(piece[k]);
                put(piece[k + 1]);
            }
        }
    }
    // Only the finished triangles go; one or two vertices left over keep their place at the front.
    d_pendingTiled.erase(d_pendingTiled.begin(), d_pendingTiled.begin() + static_cast<std::ptrdiff_t>(whole));
}

KeptGeometry::~KeptGeometry() {
    clear();
}

// The texture references move along with the pieces, so none is added. The source is left empty,
// or its destructor would release the same references again.
KeptGeometry::KeptGeometry(KeptGeometry&& other) noexcept
    : d_pieces(std::move(other.d_pieces)), d_vertices(std::move(other.d_vertices)) {
    other.d_pieces.clear();
    other.d_vertices.clear();
}

KeptGeometry& KeptGeometry::operator=(KeptGeometry&& other) noexcept {
    // Moving onto itself must do nothing, as clear() would throw away the very pieces to be kept.
    if (this != &other) {
        // Releases the old references before the swap, so the other object is left with empty
        // vectors and nothing to release.
        clear();
        d_pieces.swap(other.d_pieces);
        d_vertices.swap(other.d_vertices);
    }
    return *this;
}

void KeptGeometry::clear() {
    for (const Piece& piece : d_pieces)
        if (piece.texture)
            piece.texture->Release();
    // Their room is kept: a list's cell is kept anew in it at its next change.
    d_pieces.clear();
    d_vertices.clear();
}

// Copies what was appended after the buffer had `vertexCount` vertices, a figure taken earlier
// from getVertexCount(). On false `kept` is empty: either a tiled triangle is still unfinished, or
// the buffer now holds fewer vertices than it did then.
bool Direct3D9GeometryBuffer::keepSince(uint vertexCount, KeptGeometry* kept) const {
    kept->clear();
    if (!d_pendingTiled.empty() || vertexCount > d_vertices.size())
        return false;
    size_t first = 0;
    for (const Batch& batch : d_batches) {
        const size_t end = first + batch.second.vertexCount;
        // A batch may have begun before the mark, and then only its later part is kept. With two
        // batches of 6 and a mark of 3, the pieces count 3 and 6, and 9 vertices are copied.
        const size_t from = std::max<size_t>(first, vertexCount);
        if (end > from) {
            KeptGeometry::Piece piece;
            piece.texture = batch.first;
            // The piece takes a reference of its own, so it outlives a reset of this buffer.
            if (piece.texture)
                piece.texture->AddRef();
            piece.mirror = batch.second.mirror;
            piece.mask = batch.second.mask;
            piece.operation = batch.second.operation;
            piece.count = end - from;
            kept->d_pieces.push_back(piece);
        }
        first = end;
    }
    kept->d_vertices.assign(d_vertices.begin() + vertexCount, d_vertices.end());
    return true;
}

// Adds kept vertices as they are: they were flipped and cut into tiles when first appended, and
// doing it again would spoil them. The active texture plays no part, and `kept` is unchanged, so
// it can be appended many times.
void Direct3D9GeometryBuffer::appendKept(const KeptGeometry& kept) {
    auto from = kept.d_vertices.begin();
    for (const KeptGeometry::Piece& piece : kept.d_pieces) {
        // Takes the batch's own reference to the texture when one is opened; the first piece may
        // instead join the batch already at the end.
        startBatch(piece.texture, static_cast<uint>(piece.count), piece.mirror, piece.mask, piece.operation);
        const auto to = from + static_cast<std::ptrdiff_t>(piece.count);
        d_vertices.insert(d_vertices.end(), from, to);
        from = to;
    }
}

// Keeps the buffer in the holders' list of its active texture, a doubly linked list running
// through the buffers with its head in the texture. Joining and leaving take the same few steps
// however many buffers share the texture.
void Direct3D9GeometryBuffer::setActiveTexture(Texture* texture) {
    auto* next = static_cast<Direct3D9Texture*>(texture);
    if (next == d_activeTexture)
        return;
    // Closes the gap: whatever pointed to this buffer, the one before it or the texture's head,
    // now points to the one after.
    if (d_activeTexture) {
        (d_previousHolder ? d_previousHolder->d_nextHolder : d_activeTexture->firstHolder()) = d_nextHolder;
        if (d_nextHolder)
            d_nextHolder->d_previousHolder = d_previousHolder;
        // Cleared before joining another list: a buffer goes in at the head, where it must have
        // none before it.
        d_previousHolder = d_nextHolder = nullptr;
    }
    d_activeTexture = next;
    if (d_activeTexture) {
        d_nextHolder = d_activeTexture->firstHolder();
        if (d_nextHolder)
            d_nextHolder->d_previousHolder = this;
        d_activeTexture->firstHolder() = this;
    }
}

// Empties the geometry, including vertices of an unfinished tiled triangle. Position, scale,
// clipping, effect and append modes stay. The references are released before the batches go, since
// afterwards the pointers are lost.
void Direct3D9GeometryBuffer::reset() {
    releaseBatchTextures();
    d_batches.clear();
    d_vertices.clear();
    d_pendingTiled.clear();
    setActiveTexture(nullptr);
}

Texture* Direct3D9GeometryBuffer::getActiveTexture() const {
    return d_activeTexture;
}

// Counts device vertices ready to draw. Those still waiting in d_pendingTiled are left out, and a
// triangle cut along tiles counts as all its pieces.
uint Direct3D9GeometryBuffer::getVertexCount() const {
    return static_cast<uint>(d_vertices.size());
}

uint Direct3D9GeometryBuffer::getBatchCount() const {
    return static_cast<uint>(d_batches.size());
}

void Direct3D9GeometryBuffer::setRenderEffect(RenderEffect* effect) {
    // Only the pointer is kept and nothing here deletes the effect, so it must outlive its use by
    // this buffer.
    d_effect = effect;
}

RenderEffect* Direct3D9GeometryBuffer::getRenderEffect() {
    return d_effect;
}

void Direct3D9GeometryBuffer::setClippingActive(const bool active) {
    d_clippingActive = active;
}

bool Direct3D9GeometryBuffer::isClippingActive() const {
    return d_clippingActive;
}

const D3DXMATRIX* Direct3D9GeometryBuffer::getWorldMatrix() const {
    if (!d_matrixValid) {
        const D3DXVECTOR3 pivot(d_pivot.d_x, d_pivot.d_y, d_pivot.d_z);
        const D3DXVECTOR3 translation(d_translation.d_x, d_translation.d_y, d_translation.d_z);
        D3DXQUATERNION q;
        q.x = d_rotation.d_x;
        q.y = d_rotation.d_y;
        q.z = d_rotation.d_z;
        q.w = d_rotation.d_w;
        const D3DXVECTOR3 scaling(d_scale.d_x, d_scale.d_y, 1.0f);
        // Scales about the origin, turns about the pivot, then moves. With a scale of 2, no
        // rotation and a translation of 10, x = 5 lands on 20, whatever the pivot is.
        D3DXMatrixTransformation(&d_matrix, nullptr, nullptr, &scaling, &pivot, &q, &translation);
        d_matrixValid = true;
    }
    return &d_matrix;
}

// Draws the buffer once, or once for each tile it has to go into when the active target has two or
// more. The started and ended events fire on the first and last tile only, so their handlers run
// once for the whole drawing.
void Direct3D9GeometryBuffer::draw() const {
    if (!d_device)
        return;
    Direct3D9TextureTarget* target = d_owner.getActiveTextureTarget();
    const size_t tiles = target ? target->getTileCount() : 0;
    if (tiles < 2) {
        drawInto(Vector2f(0.0f, 0.0f), true, true);
        return;
    }
    // The target draws its queues tile by tile; a buffer drawn outside that goes into every tile.
    if (const int tile = target->getDrawingTile(); tile >= 0) {
        // Here the caller goes through the tiles and this call is for one of them. With three
        // tiles, tile 0 fires the started event and tile 2 the ended one.
        drawInto(target->getTileOrigin(), tile == 0, static_cast<size_t>(tile) + 1 == tiles);
        return;
    }
    for (size_t i = 0; i < tiles; ++i) {
        target->selectTile(i);
        drawInto(target->getTileOrigin(), i == 0, i + 1 == tiles);
    }
}

// Draws every batch into the current target, with `origin` the place of the tile in the whole
// picture. The const is cast away because firing an event is not a const operation.
void Direct3D9GeometryBuffer::drawInto(const Vector2f& origin, bool fireStarted, bool fireEnded) const {
    Direct3D9GeometryBuffer* self = const_cast<Direct3D9GeometryBuffer*>(this);
    if (fireStarted) {
        // What the handlers draw is device work as the batches are (a mesh window draws its effect into its
        // target here): counted, never refused, as the GL driver allocates through the counted heap too and
        // a refusal thrown through it would never be caught.
        const gui::NeverRefusedGuiWork deviceWork;
        EventArgs started;
        self->fireEvent(EventRenderGeometryStarted, started, EventNamespace);
    }

    // Read after the started event, so what is put back at the end is the state its handlers left.
    RECT saved = {0, 0, 0, 0};
    d_device->GetScissorRect(&saved);
    DWORD savedScissorTest = TRUE;
    if (d_clippingActive) {
        // The clipping region is given in the whole picture's coordinates and the scissor in the
        // tile's: a left edge of 2100 in a tile starting at 2048 becomes 52.
        const RECT clip = {ToLong(d_clipRect.left() - origin.d_x), ToLong(d_clipRect.top() - origin.d_y),
                           ToLong(d_clipRect.right() - origin.d_x), ToLong(d_clipRect.bottom() - origin.d_y)};
        d_device->SetScissorRect(&clip);
    } else {
        // An unclipped buffer (CEGUI's choice per buffer) draws without the scissor test.
        d_device->GetRenderState(D3DRS_SCISSORTESTENABLE, &savedScissorTest);
        d_device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    }
    d_device->SetTransform(D3DTS_WORLD, getWorldMatrix());
    // World matrix and blending are set after the started event, as its handlers may have drawn
    // with settings of their own.
    d_owner.applyBlendMode(d_blendMode, false);

    // Without an effect there is one pass; with one, every pass draws all the batches again after
    // its own preparation.
    const int passes = d_effect ? d_effect->getPassCount() : 1;
    for (int pass = 0; pass < passes; ++pass) {
        if (d_effect)
            d_effect->performPreRenderFunctions(pass);
        // Begins at zero in each pass, as batches store how many vertices they have and not where
        // they start.
        size_t offset = 0;
        for (const Batch& batch : d_batches) {
            drawBatch(batch, offset);
            offset += batch.second.vertexCount;
        }
    }
    if (d_effect)
        d_effect->performPostRenderFunctions();

    if (!d_clippingActive)
        d_device->SetRenderState(D3DRS_SCISSORTESTENABLE, savedScissorTest);
    d_device->SetScissorRect(&saved);
    // The scissor is already put back, so the handlers of the ended event do not draw under this
    // buffer's clipping.
    if (fireEnded) {
        const gui::NeverRefusedGuiWork deviceWork;
        EventArgs ended;
        self->fireEvent(EventRenderGeometryEnded, ended, EventNamespace);
    }
}

// Sets the device up for one batch, draws it and undoes the settings that the next batch would not
// set for itself. A state newly changed here needs the same care, or it leaks into whatever is
// drawn afterwards.
void Direct3D9GeometryBuffer::drawBatch(const Batch& batch, size_t offset) const {
    // The device keeps its caches (framebuffers, vertex arrays) under a lock and lets no allocation fail:
    // what it makes in the GUI's counted drawing is counted, never refused.
    const gui::NeverRefusedGuiWork deviceWork;
    IDirect3DTexture9* texture = batch.first;
    const BatchVertex& b = batch.second;
    IDirect3DDevice9* device = d_device;

    if (b.mirror != 0) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRRORONCE);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRRORONCE);
    }
    // Starts as all four channels, the value put back should the device fail to report its own.
    DWORD colourWrite = 0xF;
    device->GetRenderState(D3DRS_COLORWRITEENABLE, &colourWrite);
    DWORD separateAlpha = FALSE;

    if (b.mask == DesMask) {
        // Writes red, green and blue (1 + 2 + 4) and leaves the target's alpha alone, since that
        // alpha is the mask. Where it is 0.25, the result is a quarter of the new colour and three
        // quarters of the old.
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 7);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVDESTALPHA);
    } else if (b.mask == SrcMask) {
        // Writes alpha only (8), so the batch shapes the mask and leaves the picture's colours as
        // they are.
        device->SetRenderState(D3DRS_COLORWRITEENABLE, 8);
        device->GetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, &separateAlpha);
        // With separate alpha blending on, the factors chosen below would not apply to alpha, the
        // one channel written here.
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        // Tested in this order, so multiplying wins over subtracting and subtracting over adding
        // if several bits are set. In the alpha channel the destination colour factor is the
        // target's alpha: 0.5 drawn over 0.5 leaves 0.25.
        if (b.operation & MultiplyOp) {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        } else if (b.operation & SubtractOp) {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            // Takes the drawn alpha from the target's, not the other way round: 0.25 drawn over
            // 0.75 leaves 0.5.
            device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        } else if (b.operation & AddOp) {
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
        } else {
            // With no operation the drawn alpha simply replaces the target's.
            device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        }
        // The alpha test could drop pixels of low alpha, and a mask needs those written as well.
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    } else {
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        if (b.operation & MultiplyOp) {
            // The target's colour is multiplied by the drawn one, so white leaves it unchanged and
            // black blackens it.
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
        } else {
            device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
            device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        }
    }

    // A second stage multiplies the colour by the texture's own alpha, reading the same texture at
    // the same coordinates, because the multiplying blend factors take no account of alpha.
    if (b.operation & MultiplyOp) {
        device->SetTexture(1, texture);
        device->SetTextureStageState(1, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE | D3DTA_ALPHAREPLICATE);
        device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    } else {
        // Turned off explicitly, since a multiplying batch drawn before leaves its second stage
        // on.
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }

    if (!texture) {
        // Nothing to sample: the first stage passes on its second argument alone instead of
        // multiplying it by a texture.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG2);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG2);
    }

    device->SetTexture(0, texture);
    // Every batch is drawn and counted, one of no whole triangle too (the device draws nothing for
    // it); only a batch that would read past the vertices is not.
    const size_t n = b.vertexCount;
    // Written as a subtraction after the first test, so it can neither wrap nor overflow. With 12
    // vertices, an offset of 9 and a count of 6, only 3 remain and the batch is not drawn.
    if (offset <= d_vertices.size() && n <= d_vertices.size() - offset) {
        device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, static_cast<UINT>(n / 3), d_vertices.data() + offset,
                                sizeof(D3DVertex));
        d_owner.countDraw();
    }

    // Back to multiplying, which a textured batch relies on without setting it.
    if (!texture) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    }
    if (b.mirror != 0) {
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // Puts back what was read above, not a fixed value, so a restriction set outside this buffer
    // survives the batch.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, colourWrite);
    if (b.mask == SrcMask)
        device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, separateAlpha);
    // After either mask, ordinary alpha blending is put back for what is drawn next.
    if (b.mask != NoneMask) {
        device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
        device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    }
    // The other branches never set the blend operation, so a subtraction left on would carry over
    // to every later batch.
    if (b.operation & SubtractOp)
        device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
}

}  // namespace CEGUI
