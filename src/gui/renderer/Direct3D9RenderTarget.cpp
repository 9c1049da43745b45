#include "gui/renderer/Direct3D9RenderTarget.h"

#include "d3d9/D3D9Surface.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/renderer/GuiMemoryBudget.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Logger.h>
#include <CEGUI/RenderQueue.h>

#include <algorithm>
#include <initializer_list>
#include <string>

namespace CEGUI {

namespace {
// tan(15 degrees): half of the 30-degree field of view.
const float kTanHalfFov = 0.2679492f;
const float kFov = 0.5235988f;
// The device viewport over a target area, depth 0 to 1.
D3DVIEWPORT9 TargetViewport(const Rectf& area) {
    D3DVIEWPORT9 vp;
    vp.X = static_cast<DWORD>(area.left());
    vp.Y = static_cast<DWORD>(area.top());
    vp.Width = static_cast<DWORD>(area.getWidth());
    vp.Height = static_cast<DWORD>(area.getHeight());
    vp.MinZ = 0.0f;
    vp.MaxZ = 1.0f;
    return vp;
}

}  // namespace

template <typename Base>
Direct3D9RenderTarget<Base>::Direct3D9RenderTarget(Direct3D9Renderer& owner)
    : d_owner(owner), d_device(owner.getDevice()), d_area(0, 0, 0, 0) {
    D3DXMatrixIdentity(&d_matrix);
    D3DXMatrixIdentity(&d_savedProjection);
}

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
    d_viewDistance = midx / (aspect * kTanHalfFov);
    const D3DXVECTOR3 eye(midx, midy, -d_viewDistance);
    const D3DXVECTOR3 at(midx, midy, 1);
    const D3DXVECTOR3 up(0, -1, 0);
    D3DXMATRIX view, projection;
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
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
    const D3DVIEWPORT9 vp = TargetViewport(d_area);

    D3DXVECTOR3 in(0.0f, 0.0f, 0.0f), p1, p2, p3;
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

template class Direct3D9RenderTarget<RenderTarget>;
template class Direct3D9RenderTarget<TextureTarget>;

Direct3D9ViewportTarget::Direct3D9ViewportTarget(Direct3D9Renderer& owner) : Direct3D9RenderTarget(owner) {
    D3DVIEWPORT9 vp;
    if (!d_device || FAILED(d_device->GetViewport(&vp)))
        CEGUI_THROW(RendererException(
            "Direct3D9RenderTarget: Unable to access required view port information from Direct3DDevice9."));
    // The viewport's size is taken as the right and bottom edges.
    d_area = Rectf(static_cast<float>(vp.X), static_cast<float>(vp.Y), static_cast<float>(vp.Width),
                   static_cast<float>(vp.Height));
}

Direct3D9TextureTarget::Direct3D9TextureTarget(Direct3D9Renderer& owner) : Direct3D9RenderTarget(owner) {
    d_CEGUITexture = &static_cast<Direct3D9Texture&>(owner.createTexture(static_cast<IDirect3DTexture9*>(nullptr)));
    declareRenderSize(Sizef(128, 128));
}

Direct3D9TextureTarget::~Direct3D9TextureTarget() {
    cleanupRenderTexture();
    d_owner.destroyTexture(*d_CEGUITexture);
}

void Direct3D9TextureTarget::activate() {
    enableRenderTexture();
    Direct3D9RenderTarget::activate();
}

void Direct3D9TextureTarget::deactivate() {
    Direct3D9RenderTarget::deactivate();
    disableRenderTexture();
}

void Direct3D9TextureTarget::clear() {
    if (!d_surface)
        return;
    enableRenderTexture();
    d_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    disableRenderTexture();
}

Texture& Direct3D9TextureTarget::getTexture() const {
    return *d_CEGUITexture;
}

void Direct3D9TextureTarget::declareRenderSize(const Sizef& asked) {
    // Each side is at most the renderer's largest texture: a larger surface draws clipped to it.
    const float largest = static_cast<float>(d_owner.getMaxTextureSize());
    Sizef sz(asked);
    for (float* side : {&sz.d_width, &sz.d_height})
        *side = *side >= 0.0f ? std::min(*side, largest) : 0.0f;
    if (d_area.getWidth() != sz.d_width || d_area.getHeight() != sz.d_height) {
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
    const size_t bytes = size_t{width} * height * 4;
    if (!gui::TakeGuiMemory(bytes)) {
        const std::string text = gui::GuiMemoryRefusal(
            "a texture target of " + std::to_string(width) + " x " + std::to_string(height), bytes);
        const String refusal = text.c_str();
        if (gui::InsideScriptEntry()) {
            gui::NoteGuiMemoryRefusal(text);
            CEGUI_THROW(RendererException(refusal));
        }
        Logger::getSingleton().logEvent(refusal, Errors);
        return;
    }
    IDirect3DTexture9* texture = nullptr;
    if (FAILED(d_device->CreateTexture(width, height, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                       &texture, nullptr)) ||
        !texture) {
        gui::GiveGuiMemory(bytes);
        return;
    }
    d_charged = bytes;
    d_d3d9texture = texture;
    d_d3d9texture->GetSurfaceLevel(0, &d_surface);
    d_CEGUITexture->setDeviceTexture(d_d3d9texture);
    d_CEGUITexture->setDataSize(d_area.getSize());
}

void Direct3D9TextureTarget::cleanupRenderTexture() {
    gui::GiveGuiMemory(d_charged);
    d_charged = 0;
    if (d_surface) {
        d_surface->Release();
        d_surface = nullptr;
    }
    if (d_d3d9texture) {
        d_CEGUITexture->setDeviceTexture(nullptr);
        d_d3d9texture->Release();
        d_d3d9texture = nullptr;
    }
}

void Direct3D9TextureTarget::enableRenderTexture() {
    if (!d_surface)
        return;
    IDirect3DSurface9* current = nullptr;
    d_device->GetRenderTarget(0, &current);
    if (current && current != d_surface) {
        d_prevColourSurface = current;
        d_device->SetRenderTarget(0, d_surface);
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
    if (d_surface) {
        d_surface->Release();
        d_surface = nullptr;
    }
    if (d_CEGUITexture)
        d_CEGUITexture->preD3DReset();
    if (d_d3d9texture) {
        d_d3d9texture->Release();
        d_d3d9texture = nullptr;
    }
}

void Direct3D9TextureTarget::postD3DReset() {
    if (!d_CEGUITexture)
        return;
    d_CEGUITexture->postD3DReset();
    d_d3d9texture = d_CEGUITexture->getDeviceTexture();
    if (d_d3d9texture) {
        d_d3d9texture->AddRef();
        d_d3d9texture->GetSurfaceLevel(0, &d_surface);
    }
}

}  // namespace CEGUI
