/*
 * Makes and owns the GUI's drawing objects on a Direct3D 9 device and puts that device into the
 * state GUI drawing needs. Geometry buffers, texture targets and textures are listed as they are
 * made, and freeing goes through those lists, so an object they do not hold is left alone. A frame
 * runs beginRendering, the drawing, then endRendering; the blend mode is remembered in between to
 * spare device calls. The line, triangle and rectangle helpers only turn shapes into untextured
 * triangles appended to the caller's buffer. A device reset must be bracketed by preD3DReset and
 * postD3DReset.
 */
#include "gui/renderer/Direct3D9Renderer.h"

#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "foundation/ScriptValues.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9RenderTarget.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/renderer/LargestScreen.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/System.h>
#include <CEGUI/Vertex.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>

namespace CEGUI {

namespace {

// Texture capability bits of D3DCAPS9::TextureCaps.
const DWORD kCapsPow2 = 0x00000002;
const DWORD kCapsSquareOnly = 0x00000020;
// When this bit accompanies the power-of-two bit, other sizes are still allowed for textures with
// one mip level and clamped addressing. GUI textures are created with one level, and
// beginRendering sets clamping.
const DWORD kCapsNonPow2Conditional = 0x00000100;

const String kIdentifier("CEGUI::Direct3D9Renderer - Official Direct3D 9 based 2nd generation renderer module.");

// Compares addresses as untyped pointers, so the item must be passed with the list's own element
// type: a pointer to another base of the same object could differ. False means the list did not
// hold the item, which callers take as "not ours, do not delete". The order of the remaining
// entries is kept.
template <typename T>
bool RemoveFrom(std::vector<T*>& list, const void* item) {
    auto it = std::find_if(list.begin(), list.end(), [item](T* p) { return p == item; });
    if (it == list.end())
        return false;
    list.erase(it);
    return true;
}

// Doubles from 1 until the value is reached: 300 gives 512, 256 stays 256, 1 stays 1, and 0 is
// answered with 2. The bound at 0x80000000 ends the loop for larger values, where one more shift
// would make p zero and the loop endless.
uint NextPowerOfTwo(uint v) {
    if (v == 0)
        return 2;
    uint p = 1;
    while (p < v && p < 0x80000000u)
        p <<= 1;
    return p;
}

Rectf Intersect(const Rectf& a, const Rectf& b) {
    const Rectf r = a.getIntersection(b);
    return r;
}

}  // namespace

// The constructor and destructor are private, so a renderer lives on the heap from here until it
// is handed to destroy.
Direct3D9Renderer& Direct3D9Renderer::create(IDirect3DDevice9* device) {
    return *new Direct3D9Renderer(device);
}

void Direct3D9Renderer::destroy(Direct3D9Renderer& renderer) {
    delete &renderer;
}

// The display starts as large as the device's viewport. The default target is made last, so a
// throw from the checks before it leaves nothing behind to free.
Direct3D9Renderer::Direct3D9Renderer(IDirect3DDevice9* device) : d_device(device), d_displayDPI(96, 96) {
    D3DVIEWPORT9 vp;
    if (!d_device || FAILED(d_device->GetViewport(&vp)))
        CEGUI_THROW(RendererException("Direct3D9Renderer::getViewportSize - Unable to access required view port "
                                      "information from Direct3DDevice9."));
    d_displaySize = Sizef(static_cast<float>(vp.Width), static_cast<float>(vp.Height));

    // Zeroed first: if the query fails, RasterCaps stays 0 and the scissor check below ends in its
    // exception instead of reading garbage.
    D3DCAPS9 caps = {};
    d_device->GetDeviceCaps(&caps);
    if (!(caps.RasterCaps & D3DPRASTERCAPS_SCISSORTEST))
        CEGUI_THROW(RendererException(
            "Direct3D9Renderer: Hardware does not support D3DPRASTERCAPS_SCISSORTEST.  Unable to proceed."));
    // The smaller of the two limits, so that a square of this side fits in both directions.
    d_maxTextureSize = std::min(caps.MaxTextureWidth, caps.MaxTextureHeight);
    // Any size is allowed when the power-of-two bit is absent, or when it is present but softened
    // by the conditional bit.
    d_supportNPOTTex = !(caps.TextureCaps & kCapsPow2) || (caps.TextureCaps & kCapsNonPow2Conditional);
    d_supportNonSquareTex = !(caps.TextureCaps & kCapsSquareOnly);

    d_defaultTarget = new Direct3D9ViewportTarget(*this);
}

// The order matters: destroyAllTextures passes over textures still in d_targetTextures, so the
// targets must have given theirs back by then. The default target goes last.
Direct3D9Renderer::~Direct3D9Renderer() {
    destroyAllGeometryBuffers();
    destroyAllTextureTargets();
    destroyAllTextures();
    delete d_defaultTarget;
}

RenderTarget& Direct3D9Renderer::getDefaultRenderTarget() {
    return *d_defaultTarget;
}

// What is made is held here until it is listed: a block refused as the list grows (a script's call past
// the GUI's memory) frees it, where nothing else would.
GeometryBuffer& Direct3D9Renderer::createGeometryBuffer() {
    std::unique_ptr<Direct3D9GeometryBuffer> buffer(new Direct3D9GeometryBuffer(*this, d_device));
    d_geometryBuffers.insert(buffer.get());
    return *buffer.release();
}

// The set decides: a buffer it does not hold, such as one destroyed before, is ignored. Erasing by
// address needs no look into the buffer itself.
void Direct3D9Renderer::destroyGeometryBuffer(const GeometryBuffer& buffer) {
    // Scripts' values of a buffer (a window's getGeometryBuffer()) go dead with it, whoever frees it.
    if (d_geometryBuffers.erase(&buffer)) {
        // Told before the delete, while no new object can have taken this address.
        ScriptValues::Gone(&buffer);
        delete static_cast<const Direct3D9GeometryBuffer*>(&buffer);
    }
}

// Each call takes its buffer out of the set, which is what ends the loop. The first element is
// looked up anew each time because the erase invalidates the iterator.
void Direct3D9Renderer::destroyAllGeometryBuffers() {
    while (!d_geometryBuffers.empty())
        destroyGeometryBuffer(**d_geometryBuffers.begin());
}

// Held until it is listed, for the same reason as in createGeometryBuffer.
TextureTarget* Direct3D9Renderer::createTextureTarget() {
    std::unique_ptr<TextureTarget> target(new Direct3D9TextureTarget(*this));
    d_textureTargets.push_back(target.get());
    return target.release();
}

// Null and targets that are not listed are ignored. The target leaves the list first, so the loop
// below reaches only the others.
void Direct3D9Renderer::destroyTextureTarget(TextureTarget* target) {
    if (target && RemoveFrom(d_textureTargets, target)) {
        if (target == d_activeTextureTarget)
            d_activeTextureTarget = nullptr;
        // swapActiveTextureTarget hands out the previously active target, so another target may
        // still keep a pointer to this one and has to drop it before the delete.
        for (TextureTarget* t : d_textureTargets)
            static_cast<Direct3D9TextureTarget*>(t)->forgetTarget(static_cast<Direct3D9TextureTarget*>(target));
        ScriptValues::Gone(target);
        delete target;
    }
}

// Returning the previous target lets activations nest: with A active, swapping in B returns A, and
// swapping A back in restores the outer state. Null stands for the screen on both sides.
Direct3D9TextureTarget* Direct3D9Renderer::swapActiveTextureTarget(Direct3D9TextureTarget* target) {
    Direct3D9TextureTarget* previous = d_activeTextureTarget;
    d_activeTextureTarget = target;
    return previous;
}

void Direct3D9Renderer::destroyAllTextureTargets() {
    while (!d_textureTargets.empty())
        destroyTextureTarget(d_textureTargets.front());
}

// Takes ownership at once: if either container cannot grow, the texture is freed here and the
// caller has nothing to clean up. An empty name is never entered in the map, so several nameless
// textures can exist, reachable only by reference.
Direct3D9Texture& Direct3D9Renderer::addTexture(Direct3D9Texture* texture, const String& name) {
    std::unique_ptr<Direct3D9Texture> held(texture);
    d_textures.push_back(texture);
    try {
        if (!name.empty())
            d_namedTextures[name] = texture;
    } catch (...) {
        // The list entry has to go before the exception leaves, because the holder then frees the
        // texture and the list would keep a dangling pointer.
        d_textures.pop_back();
        throw;
    }
    return *held.release();
}

// The name is checked before anything is made, since addTexture would overwrite the map entry of
// the texture that already has it. The overloads below follow the same rule.
Texture& Direct3D9Renderer::createTexture(const String& name) {
    if (d_namedTextures.count(name))
        CEGUI_THROW(AlreadyExistsException("A texture named '" + name + "' already exists."));
    return addTexture(new Direct3D9Texture(*this, name), name);
}

// An image the codec cannot turn into a texture is logged by the texture's loader and need not
// throw, so the result may be a listed texture with no device texture in it.
Texture& Direct3D9Renderer::createTexture(const String& name, const String& filename, const String& resourceGroup) {
    if (d_namedTextures.count(name))
        CEGUI_THROW(AlreadyExistsException("A texture named '" + name + "' already exists."));
    return addTexture(new Direct3D9Texture(*this, name, filename, resourceGroup), name);
}

// A size without a format means RGBA. Unlike the overload that takes a format, this one leaves an
// empty name empty.
Texture& Direct3D9Renderer::createTexture(const String& name, const Sizef& size) {
    if (d_namedTextures.count(name))
        CEGUI_THROW(AlreadyExistsException("A texture named '" + name + "' already exists."));
    return addTexture(new Direct3D9Texture(*this, name, size, Texture::PF_RGBA), name);
}

Texture& Direct3D9Renderer::createTexture(const String& name, const Sizef& size, Texture::PixelFormat format) {
    const String actual = name.empty() ? makeUnusedTextureName() : name;
    if (d_namedTextures.count(actual))
        CEGUI_THROW(AlreadyExistsException("A texture named '" + actual + "' already exists."));
    return addTexture(new Direct3D9Texture(*this, actual, size, format), actual);
}

String Direct3D9Renderer::makeUnusedTextureName() {
    // Unnamed textures (render-target wrappers, textures made by scripts) are kept under a name of
    // their own so that no two collide in the name map.
    String name;
    // The counter only moves forward, and a name a caller has already chosen is skipped: if
    // "_d3d9_unnamed_0" is taken, the next try ends in 1.
    do
        name = "_d3d9_unnamed_" + PropertyHelper<uint>::toString(d_unnamedCount++);
    while (d_namedTextures.count(name));
    return name;
}

Texture& Direct3D9Renderer::createTexture(IDirect3DTexture9* texture) {
    const String name = makeUnusedTextureName();
    return addTexture(new Direct3D9Texture(*this, name, texture), name);
}

Direct3D9Texture& Direct3D9Renderer::createTargetTexture() {
    Direct3D9Texture& texture = static_cast<Direct3D9Texture&>(createTexture(static_cast<IDirect3DTexture9*>(nullptr)));
    // A texture that cannot be recorded as a target's is freed again, since destroyTexture would
    // not refuse it and could pull it from under its target.
    try {
        d_targetTextures.insert(&texture);
    } catch (...) {
        freeTexture(texture);
        throw;
    }
    return texture;
}

// Leaving the set first ends the protection that destroyTexture enforces. Giving the same texture
// back twice does nothing the second time.
void Direct3D9Renderer::destroyTargetTexture(Direct3D9Texture& texture) {
    if (d_targetTextures.erase(&texture))
        freeTexture(texture);
}

void Direct3D9Renderer::destroyTexture(Texture& texture) {
    // A target keeps drawing into (and sizing) its texture: freeing it under the target would leave
    // the target on freed memory. It goes with its target.
    if (d_targetTextures.count(&texture))
        CEGUI_THROW(InvalidRequestException("The texture '" + texture.getName() +
                                            "' is a texture target's: it is destroyed with its target."));
    freeTexture(static_cast<Direct3D9Texture&>(texture));
}

// Searches the list for the texture and ignores one that is not there. destroyAllTextures knows
// the index already and calls dropTexture directly.
void Direct3D9Renderer::freeTexture(Direct3D9Texture& texture) {
    if (RemoveFrom(d_textures, &texture))
        dropTexture(&texture);
}

void Direct3D9Renderer::dropTexture(Direct3D9Texture* t) {
    // The map entry is erased only when it points to this very texture. A nameless texture has
    // none, and an entry of the same name for another texture must survive.
    auto it = d_namedTextures.find(t->getName());
    if (it != d_namedTextures.end() && it->second == t)
        d_namedTextures.erase(it);
    ScriptValues::Gone(t);
    delete t;
}

// An unknown name is ignored, whereas getTexture throws for it. A known one goes through the
// overload above, so a target's texture is refused here too.
void Direct3D9Renderer::destroyTexture(const String& name) {
    auto it = d_namedTextures.find(name);
    if (it != d_namedTextures.end())
        destroyTexture(*it->second);
}

void Direct3D9Renderer::destroyAllTextures() {
    // The texture targets' textures stay with their targets (destroyAllTextureTargets frees them, as
    // the renderer's end does before this). From the back, in place: the renderer's end runs this, where
    // nothing may allocate, and no texture is searched for.
    for (size_t i = d_textures.size(); i-- > 0;) {
        // With three textures i runs 2, 1, 0. Erasing at i shifts only entries already visited, so
        // none is skipped.
        Direct3D9Texture* t = d_textures[i];
        if (d_targetTextures.count(t))
            continue;
        d_textures.erase(d_textures.begin() + static_cast<std::ptrdiff_t>(i));
        dropTexture(t);
    }
}

Texture& Direct3D9Renderer::getTexture(const String& name) const {
    auto it = d_namedTextures.find(name);
    if (it == d_namedTextures.end())
        CEGUI_THROW(UnknownObjectException("No texture named '" + name + "' is available."));
    return *it->second;
}

bool Direct3D9Renderer::isTextureDefined(const String& name) const {
    return d_namedTextures.count(name) != 0;
}

// Sets the full state on each call, because other drawing on the same device may have changed it
// since the last frame. With both shaders cleared, the fixed pipeline runs and the texture stage
// states below take effect.
void Direct3D9Renderer::beginRendering() {
    d_rendering = true;
    IDirect3DDevice9* d = d_device;
    d->SetVertexShader(nullptr);
    d->SetPixelShader(nullptr);
    d->SetVertexDeclaration(nullptr);
    // The FVF and the vertex declaration replace each other on the device, so the FVF has to be
    // set after the declaration is cleared.
    d->SetFVF(Direct3D9GeometryBuffer::VertexFVF);
    // The engine skips binding what it believes is bound, so it must learn what the GUI left.
    if (d == g_lpD3DDevice)
        D3D_Engine::NoteFixedPipeline(Direct3D9GeometryBuffer::VertexFVF);
    d->SetRenderState(D3DRS_LIGHTING, FALSE);
    d->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // With depth testing off here and depth writes off below, what is drawn later covers what was
    // drawn before, and the scene's depth buffer stays untouched.
    d->SetRenderState(D3DRS_ZENABLE, FALSE);
    d->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    d->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID);
    d->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
    d->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // Clamping keeps linear filtering at a texture's edge from mixing in texels of the opposite
    // edge.
    d->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
    d->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    // Colour and alpha are each texel times vertex colour: a texel alpha of 0.5 under a vertex
    // alpha of 0.5 gives 0.25, so vertex colours can tint and fade an image.
    d->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    d->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    // Disabling stage 1 ends the chain after the stage set up above, whatever other drawing left
    // in the later stages.
    d->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // Forced, because d_activeBlendMode records only what this renderer last set, not what the
    // device holds after other drawing.
    applyBlendMode(BM_NORMAL, true);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    d->SetTransform(D3DTS_VIEW, &identity);
}

// Turns off only the scissor test; the other states stay as the GUI left them.
void Direct3D9Renderer::endRendering() {
    d_rendering = false;
    d_device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
    // Starts the never-refused work only when a holder is registered, and only once, however often
    // endRendering runs. It ends when the holder is destroyed.
    if (d_endOfDrawing && !d_endOfDrawing->d_work)
        d_endOfDrawing->d_work.emplace();
}

// The renderer remembers a single holder, so two must not be alive at once: the second would
// replace the first, and its end would leave none registered.
Direct3D9Renderer::EndOfDrawingNeverRefused::EndOfDrawingNeverRefused(Direct3D9Renderer& renderer)
    : d_renderer(renderer) {
    d_renderer.d_endOfDrawing = this;
}

Direct3D9Renderer::EndOfDrawingNeverRefused::~EndOfDrawingNeverRefused() {
    d_renderer.d_endOfDrawing = nullptr;
}

// Skips the device calls when the mode is already active. Code that sets blend states on the
// device directly must therefore be followed by a forced call.
void Direct3D9Renderer::applyBlendMode(BlendMode mode, bool force) {
    if (mode == d_activeBlendMode && !force)
        return;
    d_activeBlendMode = mode;
    if (mode == BM_RTT_PREMULTIPLIED) {
        // The source colour already contains its alpha, so it is added whole: a stored 0.25 with
        // alpha 0.5 over 0.8 gives 0.25 + 0.8 * 0.5 = 0.65.
        d_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
        d_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
        d_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    } else {
        // Alpha is blended apart from colour, as source * (1 - destination) + destination, so
        // coverage builds up in a render target: 0.5 over 0.5 gives 0.75. One shared pair of
        // factors would give 0.5.
        d_device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
        d_device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
        d_device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
        d_device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_INVDESTALPHA);
        d_device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
    }
}

// Within the largest screen (LargestScreen.h): the display is the measure of every window's default largest
// size.
void Direct3D9Renderer::setDisplaySize(const Sizef& asked) {
    const Sizef size = gui::OnTheLargestScreen(asked);
    // Compared after the limit is applied, so a request cut back to the present size changes
    // nothing.
    if (size == d_displaySize)
        return;
    d_displaySize = size;
    Rectf area = d_defaultTarget->getArea();
    area.setSize(size);
    d_defaultTarget->setArea(area);
}

const Sizef& Direct3D9Renderer::getDisplaySize() const {
    return d_displaySize;
}

const Vector2f& Direct3D9Renderer::getDisplayDPI() const {
    return d_displayDPI;
}

uint Direct3D9Renderer::getMaxTextureSize() const {
    return d_maxTextureSize;
}

const String& Direct3D9Renderer::getIdentifierString() const {
    return kIdentifier;
}

// Rounds to powers of two first and squares afterwards, so the larger side is still a power of
// two. On a device needing both, 300 x 100 becomes 512 x 128 and then 512 x 512; without limits
// the size comes back unchanged.
Sizef Direct3D9Renderer::getAdjustedSize(const Sizef& size) const {
    Sizef s(size);
    if (!d_supportNPOTTex) {
        s.d_width = static_cast<float>(NextPowerOfTwo(static_cast<uint>(size.d_width)));
        s.d_height = static_cast<float>(NextPowerOfTwo(static_cast<uint>(size.d_height)));
    }
    if (!d_supportNonSquareTex)
        s.d_width = s.d_height = std::max(s.d_width, s.d_height);
    return s;
}

// An estimate from size and format code, not a figure from the device. A tiled texture has no
// single device texture, so its code is 1 and its whole size counts at 4 bytes a pixel.
uint Direct3D9Renderer::getTotalMemory() const {
    uint total = 0;
    for (const Direct3D9Texture* t : d_textures) {
        if (!t->getDeviceTexture() && t->getTiles().empty())
            continue;
        const float pixels = t->getSize().d_width * t->getSize().d_height;
        float bytes = 0.0f;
        // The codes come from Direct3D9Texture::getFormatCode. For 256 x 256 pixels, codes 0 and 2
        // count 131072 bytes, code 3 counts 32768, codes 4 and 5 count 65536, and the rest 262144.
        switch (t->getFormatCode()) {
        case 0:
        case 2:
            bytes = pixels * 2.0f;
            break;
        case 3:
            bytes = pixels * 0.5f;
            break;
        case 4:
        case 5:
            bytes = pixels;
            break;
        default:
            bytes = pixels * 4.0f;
            break;
        }
        total = static_cast<uint>(static_cast<float>(total) + bytes);
    }
    return total;
}

// Draws the line as a thin quad of two triangles, half the width to each side of the centre line.
// The end points are moved onto the display, but the widened edges may reach past it by up to half
// the width.
void Direct3D9Renderer::drawLine(GeometryBuffer& buffer, const Vector2f& from, const Vector2f& to, const Rectf* clip,
                                 uint32 argb, float width) {
    Rectf r(from.d_x, from.d_y, to.d_x, to.d_y);
    if (clip)
        r = Intersect(r, *clip);
    const float x1 = std::min(std::max(r.left(), 0.0f), d_displaySize.d_width);
    const float y1 = std::min(std::max(r.top(), 0.0f), d_displaySize.d_height);
    const float x2 = std::min(std::max(r.right(), 0.0f), d_displaySize.d_width);
    const float y2 = std::min(std::max(r.bottom(), 0.0f), d_displaySize.d_height);
    const float h = width * 0.5f;
    float dx, dy;
    if (y1 != y2) {
        // The angle makes (dx, dy) perpendicular to the line and h long. From (0, 0) to (10, 10)
        // with width 2, a is -45 degrees and the offset about (0.71, -0.71); a vertical line gives
        // a = 0 and the offset (h, 0).
        const float a = std::atan((x1 - x2) / (y2 - y1));
        dx = h * std::cos(a);
        dy = h * std::sin(a);
    } else {
        // A horizontal line would divide by zero above, and its perpendicular is simply vertical.
        dx = 0.0f;
        dy = -h;
    }
    const Colour colour(argb);
    Vertex v[6];
    // The triangles share the edge from the first end's plus side to the second end's minus side.
    // They wind in opposite directions, so both show only because beginRendering turns culling
    // off.
    const float xs[6] = {x1 + dx, x1 - dx, x2 - dx, x1 + dx, x2 + dx, x2 - dx};
    const float ys[6] = {y1 + dy, y1 - dy, y2 - dy, y1 + dy, y2 + dy, y2 - dy};
    for (int i = 0; i < 6; ++i) {
        v[i].position = Vector3f(xs[i], ys[i], 0.0f);
        v[i].tex_coords = Vector2f(0, 0);
        v[i].colour_val = colour;
    }
    // Plain colour needs no texture. The buffer is left without an active one, so a caller that
    // adds textured geometry afterwards must set its own again.
    buffer.setActiveTexture(nullptr);
    static_cast<Direct3D9GeometryBuffer&>(buffer).appendGeometry(v, 6, 0, 0, 0);
}

void Direct3D9Renderer::drawTriangle(GeometryBuffer& buffer, const POINT points[3], float lineWidth, float filled,
                                     uint32 argb, int mask, int operation) {
    const Vector2f p[3] = {Vector2f(static_cast<float>(points[0].x), static_cast<float>(points[0].y)),
                           Vector2f(static_cast<float>(points[1].x), static_cast<float>(points[1].y)),
                           Vector2f(static_cast<float>(points[2].x), static_cast<float>(points[2].y))};
    // Only exactly 0 asks for the outline. It is made of three separate lines, to which mask and
    // operation do not apply.
    if (filled == 0.0f) {
        drawLine(buffer, p[0], p[1], nullptr, argb, lineWidth);
        drawLine(buffer, p[1], p[2], nullptr, argb, lineWidth);
        drawLine(buffer, p[0], p[2], nullptr, argb, lineWidth);
        return;
    }
    const Colour colour(argb);
    Vertex v[3];
    for (int i = 0; i < 3; ++i) {
        v[i].position = Vector3f(p[i].d_x, p[i].d_y, 0.0f);
        v[i].tex_coords = Vector2f(0, 0);
        v[i].colour_val = colour;
    }
    buffer.setActiveTexture(nullptr);
    static_cast<Direct3D9GeometryBuffer&>(buffer).appendGeometry(v, 3, 0, mask, operation);
}

void Direct3D9Renderer::fillRect(GeometryBuffer& buffer, const Rectf& rect, const ColourRect& colours,
                                 const Rectf* clip, int mask, int operation) {
    const Rectf r = clip ? Intersect(rect, *clip) : rect;
    fillRect(buffer, Vector2f(r.left(), r.top()), Vector2f(r.right(), r.top()), Vector2f(r.right(), r.bottom()),
             Vector2f(r.left(), r.bottom()), colours, mask, operation);
}

void Direct3D9Renderer::fillRect(GeometryBuffer& buffer, const Vector2f& topLeft, const Vector2f& topRight,
                                 const Vector2f& bottomRight, const Vector2f& bottomLeft, const ColourRect& colours,
                                 int mask, int operation) {
    Vertex v[6];
    // The triangles are top left, top right, bottom left and bottom left, top right, bottom right,
    // sharing one diagonal. The colour table below must keep this same order, or corners get each
    // other's colours.
    const Vector2f* corners[6] = {&topLeft, &topRight, &bottomLeft, &bottomLeft, &topRight, &bottomRight};
    const Colour* cols[6] = {&colours.d_top_left,    &colours.d_top_right, &colours.d_bottom_left,
                             &colours.d_bottom_left, &colours.d_top_right, &colours.d_bottom_right};
    for (int i = 0; i < 6; ++i) {
        v[i].position = Vector3f(corners[i]->d_x, corners[i]->d_y, 0.0f);
        v[i].tex_coords = Vector2f(0, 0);
        v[i].colour_val = *cols[i];
    }
    buffer.setActiveTexture(nullptr);
    static_cast<Direct3D9GeometryBuffer&>(buffer).appendGeometry(v, 6, 0, mask, operation);
}

// Direct3D 9 refuses a reset while resources outside the managed pool are alive. Targets draw into
// textures, so they let go first and come back last in postD3DReset.
void Direct3D9Renderer::preD3DReset() {
    for (TextureTarget* t : d_textureTargets)
        static_cast<Direct3D9TextureTarget*>(t)->preD3DReset();
    for (Direct3D9Texture* t : d_textures)
        t->preD3DReset();
}

void Direct3D9Renderer::postD3DReset() {
    for (Direct3D9Texture* t : d_textures)
        t->postD3DReset();
    for (TextureTarget* t : d_textureTargets)
        static_cast<Direct3D9TextureTarget*>(t)->postD3DReset();
    D3DVIEWPORT9 vp;
    // The new size goes through the System, which passes it to setDisplaySize and informs the rest
    // of the GUI. Without a System, or when the viewport cannot be read, the old display size
    // stays.
    if (SUCCEEDED(d_device->GetViewport(&vp)))
        if (System* system = System::getSingletonPtr())
            system->notifyDisplaySizeChanged(Sizef(static_cast<float>(vp.Width), static_cast<float>(vp.Height)));
}

}  // namespace CEGUI
