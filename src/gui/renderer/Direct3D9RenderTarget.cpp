/*
 * Puts GUI drawing on a Direct3D 9 device, on the screen or into textures, by setting the
 * viewport, projection and render target that geometry buffers draw under. Calls run activate,
 * draw, deactivate: activation saves device state and swaps the renderer's active texture target,
 * and deactivation puts them back. The projection is computed from the area when first needed and
 * shared by drawing and unprojecting. declareRenderSize sizes a texture target's picture, charges
 * it to the GUI memory budget and has it made as one or more tiles. Around a device reset,
 * preD3DReset releases the tiles and postD3DReset makes them again.
 */
#include "gui/renderer/Direct3D9RenderTarget.h"

#include "d3d9/D3D9Surface.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/renderer/LargestScreen.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>
#include <CEGUI/RenderQueue.h>

#include <algorithm>
#include <string>

namespace CEGUI {

namespace {
// tan(15 degrees): half of the 30-degree field of view.
const float kTanHalfFov = 0.2679492f;
// The same 30 degrees in radians. The two constants must change together: updateMatrix places the
// eye with one and opens the view with the other.
const float kFov = 0.5235988f;
// A pixel count of the viewport: a value below 0 or NaN (a display size a script set, say) is no
// pixels, and one past what a DWORD holds is the most it holds.
DWORD ViewportPixels(float value) {
    // Written as a negation so that NaN, which fails every comparison, lands here too.
    if (!(value > 0.0f))
        return 0;
    // The float is 2 to the power 32, one past the largest DWORD; casting it or more would be
    // undefined.
    if (value >= 4294967296.0f)
        return 0xFFFFFFFFu;
    return static_cast<DWORD>(value);
}

// The device viewport over a target area, depth 0 to 1.
D3DVIEWPORT9 TargetViewport(const Rectf& area) {
    // Each value is cut to whole pixels by itself, the width from the float width and not from the
    // cut edges: an area from 10.6 to 20.4 gives X 10 and Width 9.
    D3DVIEWPORT9 vp;
    vp.X = ViewportPixels(area.left());
    vp.Y = ViewportPixels(area.top());
    vp.Width = ViewportPixels(area.getWidth());
    vp.Height = ViewportPixels(area.getHeight());
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return vp;
}

}  // namespace

template <typename Base>
Direct3D9RenderTarget<Base>::Direct3D9RenderTarget(Direct3D9Renderer& owner)
    : d_owner(owner), d_device(owner.getDevice()), d_area(0, 0, 0, 0) {
    // A placeholder: d_matrixValid starts false, so the first use computes the real matrix.
    D3DXMatrixIdentity(&d_matrix);
    D3DXMatrixIdentity(&d_savedProjection);
}

// Adds no device state of its own: the viewport and projection are those activate left on the
// device.
template <typename Base>
void Direct3D9RenderTarget<Base>::draw(const GeometryBuffer& buffer) {
    buffer.draw();
}

template <typename Base>
void Direct3D9RenderTarget<Base>::draw(const RenderQueue& queue) {
    queue.draw();
}

template <typename Base>
void Direct3D9RenderTarget<Base>::setArea(const Rectf& area) {
    d_area = area;
    // Cleared before the event fires, so a handler that asks for the projection gets the new
    // area's. The device itself is not touched here.
    d_matrixValid = false;
    RenderTargetEventArgs args(this);
    this->fireEvent(RenderTarget::EventAreaChanged, args);
}

template <typename Base>
void Direct3D9RenderTarget<Base>::updateMatrix() const {
    const float w = d_area.getWidth();
    const float h = d_area.getHeight();
    const float aspect = h != 0.0f ? w / h : 1.0f;
    const float midx = w * 0.5f;
    const float midy = h * 0.5f;
    // The distance at which the field of view spans exactly the area's height at z 0, which gives
    // the 1:1 pixels. For 800 x 600: aspect 1.333, midx 400, so 400 / (1.333 * 0.2679) = about
    // 1120, the same as 300 / 0.2679.
    d_viewDistance = midx / (aspect * kTanHalfFov);
    const D3DXVECTOR3 eye(midx, midy, -d_viewDistance);
    const D3DXVECTOR3 at(midx, midy, 1);
    // Up is -y because GUI coordinates grow downwards; with the eye on the negative z side, x
    // still grows to the right.
    const D3DXVECTOR3 up(0, -1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    // The near and far planes scale with the distance, so z 0 lies between them at any size: for
    // 1120 they are 560 and 2240. Geometry turned or moved outside that range is clipped.
    D3DXMatrixPerspectiveFovRH(&projection, kFov, aspect, d_viewDistance * 0.5f, d_viewDistance * 2.0f);
    D3DXMatrixMultiply(&d_matrix, &view, &projection);
    d_matrixValid = true;
}

template <typename Base>
const D3DXMATRIX& Direct3D9RenderTarget<Base>::getProjection() const {
    if (!d_matrixValid)
        updateMatrix();
    return d_matrix;
}

template <typename Base>
void Direct3D9RenderTarget<Base>::activate() {
    if (!d_matrixValid)
        updateMatrix();
    if (!d_device)
        return;
    // There is one saved viewport and one saved projection per target, so each activate needs its
    // deactivate before the next one, or the first saved state is overwritten.
    d_device->GetViewport(&d_savedViewport);
    d_device->GetTransform(D3DTS_PROJECTION, &d_savedProjection);
    const D3DVIEWPORT9 vp = TargetViewport(d_area);
    d_device->SetViewport(&vp);
    d_device->SetTransform(D3DTS_PROJECTION, &d_matrix);
}

template <typename Base>
void Direct3D9RenderTarget<Base>::deactivate() {
    if (!d_device)
        return;
    d_device->SetViewport(&d_savedViewport);
    d_device->SetTransform(D3DTS_PROJECTION, &d_savedProjection);
}

template <typename Base>
void Direct3D9RenderTarget<Base>::unprojectPoint(const GeometryBuffer& buff, const Vector2f& p_in,
                                                 Vector2f& p_out) const {
    if (!d_matrixValid)
        updateMatrix();
    const Direct3D9GeometryBuffer& gb = static_cast<const Direct3D9GeometryBuffer&>(buff);
    // Points are mapped through the target's own viewport, not the device's current one, so the
    // target need not be active.
    const D3DVIEWPORT9 vp = TargetViewport(d_area);

    D3DXVECTOR3 in(0.0f, 0.0f, 0.0f), p1, p2, p3;
    // The buffer's origin and a unit step along its x and y are projected with its world matrix;
    // the three results span the plane met below. The view argument is null because d_matrix
    // already has the view multiplied in.
    D3DXVec3Project(&p1, &in, &vp, &d_matrix, nullptr, gb.getWorldMatrix());
    in.x = 1.0f;
    D3DXVec3Project(&p2, &in, &vp, &d_matrix, nullptr, gb.getWorldMatrix());
    in.x = 0.0f;
    in.y = 1.0f;
    D3DXVec3Project(&p3, &in, &vp, &d_matrix, nullptr, gb.getWorldMatrix());
    D3DXPLANE plane;
    D3DXPlaneFromPoints(&plane, &p1, &p2, &p3);

    const float w = d_area.getWidth();
    const float h = d_area.getHeight();
    in.x = w * 0.5f;
    in.y = h * 0.5f;
    in.z = -d_viewDistance;
    D3DXVECTOR3 t1, t2;
    // No world matrix here, unlike the three projections above: the line's two points do not
    // belong to the buffer.
    D3DXVec3Unproject(&t1, &in, &vp, &d_matrix, nullptr, nullptr);
    in.x = p_in.d_x;
    in.y = p_in.d_y;
    in.z = 0.0f;
    D3DXVec3Unproject(&t2, &in, &vp, &d_matrix, nullptr, nullptr);
    D3DXVECTOR3 intersect;
    D3DXPlaneIntersectLine(&intersect, &plane, &t1, &t2);
    p_out.d_x = intersect.x;
    p_out.d_y = intersect.y;
}

// The member templates are defined in this source file, so these two instantiations are what other
// files link against. Another base class needs its own line here.
template class Direct3D9RenderTarget<RenderTarget>;
template class Direct3D9RenderTarget<TextureTarget>;

Direct3D9ViewportTarget::Direct3D9ViewportTarget(Direct3D9Renderer& owner) : Direct3D9RenderTarget(owner) {
    D3DVIEWPORT9 vp;
    // The device is tested first, so GetViewport is not called through a null pointer.
    if (!d_device || FAILED(d_device->GetViewport(&vp)))
        CEGUI_THROW(RendererException(
            "Direct3D9RenderTarget: Unable to access required view port information from Direct3DDevice9."));
    // The viewport's size is taken as the right and bottom edges.
    d_area = Rectf(static_cast<float>(vp.X), static_cast<float>(vp.Y), static_cast<float>(vp.Width),
                   static_cast<float>(vp.Height));
}

void Direct3D9ViewportTarget::activate() {
    // No texture target counts as active while the screen is drawn; the one that was is kept for
    // deactivate to give back.
    d_previousActive = d_owner.swapActiveTextureTarget(nullptr);
    Direct3D9RenderTarget::activate();
}

void Direct3D9ViewportTarget::deactivate() {
    Direct3D9RenderTarget::deactivate();
    d_owner.swapActiveTextureTarget(d_previousActive);
    d_previousActive = nullptr;
}

Direct3D9TextureTarget::Direct3D9TextureTarget(Direct3D9Renderer& owner) : Direct3D9RenderTarget(owner) {
    d_CEGUITexture = &owner.createTargetTexture();
    // A target whose making fails is never destroyed: its texture goes here.
    try {
        // The area is still 0 x 0, so this size differs from it and the first texture gets made.
        declareRenderSize(Sizef(128, 128));
    } catch (...) {
        // Must come before the texture is destroyed, since releaseTiles still calls into
        // d_CEGUITexture. The destructor keeps the same order.
        cleanupRenderTexture();
        owner.destroyTargetTexture(*d_CEGUITexture);
        throw;
    }
}

Direct3D9TextureTarget::~Direct3D9TextureTarget() {
    cleanupRenderTexture();
    d_owner.destroyTargetTexture(*d_CEGUITexture);
}

void Direct3D9TextureTarget::activate() {
    // Only the first of repeated activations swaps; a second would record this target as its own
    // predecessor.
    if (!d_active)
        d_previousActive = d_owner.swapActiveTextureTarget(this);
    d_active = true;
    // Before the base's activate, because setting a render target resets the device's viewport to
    // the whole surface.
    enableRenderTexture();
    Direct3D9RenderTarget::activate();
    // The base has just set the viewport and projection of the whole area; with several tiles they
    // are replaced by those of the first tile.
    if (d_tiles.size() > 1)
        selectTile(0);
}

void Direct3D9TextureTarget::deactivate() {
    Direct3D9RenderTarget::deactivate();
    disableRenderTexture();
    if (d_active)
        d_owner.swapActiveTextureTarget(d_previousActive);
    d_previousActive = nullptr;
    d_active = false;
}

// Keeps deactivate from handing the renderer a pointer to a destroyed target; it gives back null
// instead.
void Direct3D9TextureTarget::forgetTarget(const Direct3D9TextureTarget* target) {
    if (d_previousActive == target)
        d_previousActive = nullptr;
}

template <typename Draw>
void Direct3D9TextureTarget::drawTiled(const Draw& draw) {
    // With one tile, or while inactive, the draw runs once under the device state as it stands,
    // and d_drawingTile stays -1.
    if (d_tiles.size() < 2 || !d_active) {
        draw();
        return;
    }
    // Tile by tile, each buffer of a queue into one tile before the next tile is made the device's
    // render target.
    for (size_t i = 0; i < d_tiles.size(); ++i) {
        selectTile(i);
        // Tells geometry buffers to draw into this tile only. Without it each buffer would loop
        // over the tiles itself in every pass: 16 draws instead of 4 for four tiles.
        d_drawingTile = static_cast<int>(i);
        draw();
    }
    d_drawingTile = -1;
}

void Direct3D9TextureTarget::draw(const GeometryBuffer& buffer) {
    drawTiled([&buffer] { buffer.draw(); });
}

void Direct3D9TextureTarget::draw(const RenderQueue& queue) {
    drawTiled([&queue] { queue.draw(); });
}

void Direct3D9TextureTarget::selectTile(size_t i) {
    if (i >= d_tiles.size() || !d_device)
        return;
    d_selectedTile = i;
    const TileSurface& tile = d_tiles[i];
    d_device->SetRenderTarget(0, tile.surface);
    const D3DVIEWPORT9 vp = {
        0, 0, static_cast<DWORD>(tile.area.getWidth()), static_cast<DWORD>(tile.area.getHeight()), 0.0f, 1.0f};
    d_device->SetViewport(&vp);
    // The area's projection narrowed to the tile: clip space is moved and scaled so that the
    // tile's part of the area (sx, sy of it, centred at cx, cy in the area's normalised device
    // coordinates, y up) fills the viewport.
    const float width = static_cast<float>(TargetViewport(d_area).Width);
    // Sizes come from TargetViewport so that they are the whole pixels the untiled viewport would
    // have.
    const float height = static_cast<float>(TargetViewport(d_area).Height);
    const float sx = tile.area.getWidth() / width, sy = tile.area.getHeight() / height;
    const float cx = -1.0f + 2.0f * (tile.area.left() + tile.area.getWidth() * 0.5f) / width;
    const float cy = 1.0f - 2.0f * (tile.area.top() + tile.area.getHeight() * 0.5f) / height;
    D3DXMATRIX narrow;
    D3DXMatrixIdentity(&narrow);
    // For a 3000 x 1000 area, a tile from x 2048 that is 952 wide has sx 0.3173 and cx 0.6827, so
    // _11 is 3.151 and _41 is -2.151. The tile's left edge, 0.3653 in the area, then maps to -1,
    // and its right edge, 1, stays at 1.
    narrow._11 = 1.0f / sx;
    narrow._22 = 1.0f / sy;
    narrow._41 = -cx / sx;
    narrow._42 = -cy / sy;
    D3DXMATRIX projection;
    // D3DX multiplies row vectors, so the narrowing must be the right-hand factor to act after the
    // projection.
    D3DXMatrixMultiply(&projection, &getProjection(), &narrow);
    d_device->SetTransform(D3DTS_PROJECTION, &projection);
}

Vector2f Direct3D9TextureTarget::getTileOrigin() const {
    // Without tiles the index 0 is already out of range, and the zero origin leaves a clip where
    // it is.
    return d_selectedTile < d_tiles.size() ? d_tiles[d_selectedTile].area.getPosition() : Vector2f(0.0f, 0.0f);
}

void Direct3D9TextureTarget::clear() {
    // As a draw's: the device lets no allocation fail (Direct3D9GeometryBuffer::drawBatch).
    const gui::NeverRefusedGuiWork deviceWork;
    if (d_tiles.empty() || !d_device)
        return;
    IDirect3DSurface9* current = nullptr;
    // Adds a reference to the surface, released below. The target may be cleared while something
    // else is being drawn to, as declareRenderSize does, so all the state changed here is saved
    // first.
    d_device->GetRenderTarget(0, &current);
    D3DVIEWPORT9 viewport;
    d_device->GetViewport(&viewport);
    RECT scissor = {0, 0, 0, 0};
    d_device->GetScissorRect(&scissor);
    for (const TileSurface& tile : d_tiles) {
        // A render target set gives the device a viewport and scissor over all of it.
        d_device->SetRenderTarget(0, tile.surface);
        // Zero rectangles clear the whole viewport, here the whole tile, to transparent black.
        d_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    }
    if (current) {
        d_device->SetRenderTarget(0, current);
        current->Release();
    }
    // After the render target is put back, since setting it resets both of these again.
    d_device->SetViewport(&viewport);
    d_device->SetScissorRect(&scissor);
    // Drawing goes on into the tile it was in.
    if (d_active && d_tiles.size() > 1)
        selectTile(d_selectedTile);
}

Texture& Direct3D9TextureTarget::getTexture() const {
    return *d_CEGUITexture;
}

void Direct3D9TextureTarget::declareRenderSize(const Sizef& asked) {
    // Within the largest screen (LargestScreen.h): past it the surface draws clipped.
    const Sizef sz = gui::OnTheLargestScreen(asked);
    if (d_area.getWidth() != sz.d_width || d_area.getHeight() != sz.d_height) {
        // The area comes first because initialiseRenderTexture reads its size from it. The old
        // picture is released before the new one is made, so the budget never carries both.
        setArea(Rectf(d_area.getPosition(), sz));
        cleanupRenderTexture();
        initialiseRenderTexture();
    }
    clear();
}

void Direct3D9TextureTarget::initialiseRenderTexture() {
    const Sizef size = d_owner.getAdjustedSize(d_area.getSize());
    if (size.d_width < 1.0f || size.d_height < 1.0f)
        return;
    const UINT width = static_cast<UINT>(size.d_width), height = static_cast<UINT>(size.d_height);
    // Four bytes a pixel for A8R8G8B8, multiplied as size_t: 1920 x 1080 takes 8,294,400 bytes.
    const size_t bytes = size_t{width} * height * 4;
    const std::string what = "a texture target of " + std::to_string(width) + " x " + std::to_string(height);
    if (!gui::ChargeGuiMemory(bytes, gui::GuiCharge::kDroppable, what.c_str())) {
        // A refusal reaches a script as an exception; elsewhere the target just stays without a
        // picture, with d_charged still 0.
        if (gui::InsideScriptEntry())
            CEGUI_THROW(RendererException(gui::LastGuiMemoryRefusal()));
        return;
    }
    // The target's from here: a making that fails or is cut short by a refused block gives it back with
    // the tiles made (here, or as the target is cleaned up).
    d_charged = bytes;
    if (!makeTiles(width, height)) {
        cleanupRenderTexture();
        return;
    }
    // The device texture has the adjusted size, which can differ from the area's, so the texture
    // is told the size of the picture in it.
    if (d_tiles.size() == 1)
        d_CEGUITexture->setDataSize(d_area.getSize());
}

bool Direct3D9TextureTarget::makeTiles(UINT width, UINT height) {
    // At least 1, since a step of 0 would keep the loops below from ever ending.
    const UINT largest = std::max<UINT>(d_owner.getMaxTextureSize(), 1);
    for (UINT y = 0; y < height; y += largest)
        for (UINT x = 0; x < width; x += largest) {
            // Tiles run row by row, and those at the right and bottom take what is left: 3000 x
            // 1000 with a largest side of 2048 gives widths 2048 and 952.
            const UINT w = std::min(largest, width - x), h = std::min(largest, height - y);
            IDirect3DTexture9* texture = nullptr;
            if (FAILED(d_device->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                               &texture, nullptr)) ||
                !texture) {
                releaseTiles();
                return false;
            }
            TileSurface tile = {texture, nullptr,
                                Rectf(Vector2f(static_cast<float>(x), static_cast<float>(y)),
                                      Sizef(static_cast<float>(w), static_cast<float>(h)))};
            try {
                texture->GetSurfaceLevel(0, &tile.surface);
                d_tiles.push_back(tile);
            } catch (...) {
                // This tile is not in d_tiles yet, so no later cleanup would find it. Tiles
                // already in the list stay for cleanupRenderTexture.
                if (tile.surface)
                    tile.surface->Release();
                texture->Release();
                throw;
            }
        }
    if (d_tiles.size() == 1) {
        d_CEGUITexture->setDeviceTexture(d_tiles[0].texture);
    } else {
        std::vector<Direct3D9Texture::Tile> tiles;
        for (const TileSurface& tile : d_tiles)
            tiles.push_back({tile.texture, tile.area});
        d_CEGUITexture->setDeviceTiles(tiles, Sizef(static_cast<float>(width), static_cast<float>(height)));
    }
    d_selectedTile = 0;
    return !d_tiles.empty();
}

void Direct3D9TextureTarget::releaseTiles() {
    // The texture lets go of the device textures before the references held here are dropped.
    if (d_CEGUITexture)
        d_CEGUITexture->setDeviceTexture(nullptr);
    for (const TileSurface& tile : d_tiles) {
        if (tile.surface)
            tile.surface->Release();
        tile.texture->Release();
    }
    d_tiles.clear();
    d_selectedTile = 0;
}

void Direct3D9TextureTarget::cleanupRenderTexture() {
    gui::GiveGuiMemory(d_charged);
    // Zeroed so that a second cleanup, such as the destructor's, gives nothing back twice.
    d_charged = 0;
    releaseTiles();
}

void Direct3D9TextureTarget::enableRenderTexture() {
    if (d_tiles.empty())
        return;
    IDirect3DSurface9* current = nullptr;
    d_device->GetRenderTarget(0, &current);
    // The reference from GetRenderTarget is kept in d_prevColourSurface until
    // disableRenderTexture; in the other cases it is released at once. A surface saved earlier is
    // not overwritten.
    if (current && !d_prevColourSurface && current != d_tiles[0].surface) {
        d_prevColourSurface = current;
        d_device->SetRenderTarget(0, d_tiles[0].surface);
    } else if (current) {
        current->Release();
    }
}

void Direct3D9TextureTarget::disableRenderTexture() {
    if (!d_prevColourSurface)
        return;
    d_device->SetRenderTarget(0, d_prevColourSurface);
    d_prevColourSurface->Release();
    d_prevColourSurface = nullptr;
}

void Direct3D9TextureTarget::preD3DReset() {
    // The device textures go with the device; the picture's size (and its charge) stays, to be
    // made anew after the reset.
    if (d_tiles.empty())
        return;
    // Read before releaseTiles, which takes the device texture away from d_CEGUITexture. Direct3D
    // 9 cannot reset a device while D3DPOOL_DEFAULT textures such as these are still held.
    const Sizef size = d_CEGUITexture->getSize();
    d_resetWidth = static_cast<UINT>(size.d_width);
    d_resetHeight = static_cast<UINT>(size.d_height);
    releaseTiles();
}

void Direct3D9TextureTarget::postD3DReset() {
    if (d_resetWidth == 0 || d_resetHeight == 0)
        return;
    // Calls makeTiles directly, as the charge was kept through the reset and
    // initialiseRenderTexture would charge it again.
    if (makeTiles(d_resetWidth, d_resetHeight)) {
        if (d_tiles.size() == 1)
            d_CEGUITexture->setDataSize(d_area.getSize());
    } else {
        // makeTiles has already released what it made, so only the charge is left to give back.
        gui::GiveGuiMemory(d_charged);
        d_charged = 0;
    }
    // Back to 0, so another call without a new preD3DReset does nothing.
    d_resetWidth = d_resetHeight = 0;
}

}  // namespace CEGUI
