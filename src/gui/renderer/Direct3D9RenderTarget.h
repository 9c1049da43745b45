#pragma once
// GUI render targets on the Direct3D 9 device: the common part (area, a perspective projection
// that maps the area's pixels 1:1 at z 0, the viewport and projection saved around activation),
// the screen (Direct3D9ViewportTarget) and render-to-texture (Direct3D9TextureTarget). A texture
// target larger than the device's largest texture on a side (a window's rendering surface on a
// large screen) holds its picture in tiles of at most that size: it draws into each tile with the
// projection of the tile's part of its area, and its texture hands the tiles to the geometry
// buffers that draw the picture, so that the picture is whole at any size.
#include "d3d9/D3D9Device.h"
#include "d3d9/d3dx/D3DX9Math.h"

#include <CEGUI/Rect.h>
#include <CEGUI/RenderTarget.h>
#include <CEGUI/TextureTarget.h>

#include <vector>

namespace CEGUI {

class Direct3D9Renderer;
class Direct3D9Texture;
class Direct3D9TextureTarget;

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
    void activate() override;
    void deactivate() override;

private:
    Direct3D9TextureTarget* d_previousActive = nullptr;
};

class Direct3D9TextureTarget : public Direct3D9RenderTarget<TextureTarget> {
public:
    explicit Direct3D9TextureTarget(Direct3D9Renderer& owner);
    ~Direct3D9TextureTarget() override;

    bool isImageryCache() const override { return true; }
    void activate() override;
    void deactivate() override;
    void draw(const GeometryBuffer& buffer) override;
    void draw(const RenderQueue& queue) override;
    void clear() override;
    Texture& getTexture() const override;
    // Sides within the largest screen (LargestScreen.h; the GUI's memory budget bounds the rest); a
    // side of less than a pixel leaves the target without a texture.
    void declareRenderSize(const Sizef& sz) override;
    bool isRenderingInverted() const override { return false; }

    // The device textures the picture is held in: one, or tiles when a side passes the largest
    // texture; none when the target has no picture.
    size_t getTileCount() const { return d_tiles.size(); }
    // While active: makes tile `i` the device's render target, with a viewport over the whole tile
    // and the projection of the tile's part of the area.
    void selectTile(size_t i);
    // The tile the target's own draw of a queue or buffer is in (-1 outside it): a geometry buffer
    // drawn then goes into that tile only, any other time into each tile.
    int getDrawingTile() const { return d_drawingTile; }
    // Where the selected tile starts in the area.
    Vector2f getTileOrigin() const;
    // The renderer's note that `target` is gone, should this one have it as the target to give back.
    void forgetTarget(const Direct3D9TextureTarget* target);

    void preD3DReset();
    void postD3DReset();

private:
    struct TileSurface {
        IDirect3DTexture9* texture;
        IDirect3DSurface9* surface;
        Rectf area;
    };
    void initialiseRenderTexture();
    // Makes the device textures (tiles) of the picture; false, none made, when one cannot be.
    bool makeTiles(UINT width, UINT height);
    void releaseTiles();
    void cleanupRenderTexture();
    void enableRenderTexture();
    void disableRenderTexture();
    template <typename Draw>
    void drawTiled(const Draw& draw);

    std::vector<TileSurface> d_tiles;
    size_t d_selectedTile = 0;
    int d_drawingTile = -1;
    Direct3D9Texture* d_CEGUITexture = nullptr;
    IDirect3DSurface9* d_prevColourSurface = nullptr;
    Direct3D9TextureTarget* d_previousActive = nullptr;
    bool d_active = false;
    size_t d_charged = 0;                      // what the render texture holds of the GUI's memory budget
    UINT d_resetWidth = 0, d_resetHeight = 0;  // the picture's size across a device reset
};

}  // namespace CEGUI
