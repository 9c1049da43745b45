#pragma once
// GUI render targets on the Direct3D 9 device: the common part (area, a perspective projection
// that maps the area's pixels 1:1 at z 0, the viewport and projection saved around activation),
// the screen (Direct3D9ViewportTarget) and render-to-texture (Direct3D9TextureTarget).
#include "d3d9/D3D9Device.h"
#include "d3d9/d3dx/D3DX9Math.h"

#include <CEGUI/Rect.h>
#include <CEGUI/RenderTarget.h>
#include <CEGUI/TextureTarget.h>

namespace CEGUI {

class Direct3D9Renderer;
class Direct3D9Texture;

template <typename Base>
class Direct3D9RenderTarget : public Base {
public:
    explicit Direct3D9RenderTarget(Direct3D9Renderer& owner);

    void draw(const GeometryBuffer& buffer) override;
    void draw(const RenderQueue& queue) override;
    void setArea(const Rectf& area) override;
    const Rectf& getArea() const override { return d_area; }
    void activate() override;
    void deactivate() override;
    void unprojectPoint(const GeometryBuffer& buff, const Vector2f& p_in, Vector2f& p_out) const override;

    float getViewDistance() const { return d_viewDistance; }
    const D3DXMATRIX& getProjection() const;

protected:
    void updateMatrix() const;

    Direct3D9Renderer& d_owner;
    IDirect3DDevice9* d_device;
    Rectf d_area;
    mutable D3DXMATRIX d_matrix;
    mutable bool d_matrixValid = false;
    mutable float d_viewDistance = 0.0f;
    D3DVIEWPORT9 d_savedViewport = {};
    D3DXMATRIX d_savedProjection;
};

class Direct3D9ViewportTarget : public Direct3D9RenderTarget<RenderTarget> {
public:
    // Throws RendererException when the device gives no viewport.
    explicit Direct3D9ViewportTarget(Direct3D9Renderer& owner);
    bool isImageryCache() const override { return false; }
};

class Direct3D9TextureTarget : public Direct3D9RenderTarget<TextureTarget> {
public:
    explicit Direct3D9TextureTarget(Direct3D9Renderer& owner);
    ~Direct3D9TextureTarget() override;

    bool isImageryCache() const override { return true; }
    void activate() override;
    void deactivate() override;
    void clear() override;
    Texture& getTexture() const override;
    void declareRenderSize(const Sizef& sz) override;
    bool isRenderingInverted() const override { return false; }

    void preD3DReset();
    void postD3DReset();

private:
    void initialiseRenderTexture();
    void cleanupRenderTexture();
    void enableRenderTexture();
    void disableRenderTexture();

    IDirect3DTexture9* d_d3d9texture = nullptr;
    IDirect3DSurface9* d_surface = nullptr;
    Direct3D9Texture* d_CEGUITexture = nullptr;
    IDirect3DSurface9* d_prevColourSurface = nullptr;
    size_t d_charged = 0;  // what the render texture holds of the GUI's memory budget
};

}  // namespace CEGUI
