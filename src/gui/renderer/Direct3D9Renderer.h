#pragma once
// The GUI's renderer module: CEGUI's renderer interfaces on the engine's Direct3D 9 device. It
// hands out geometry buffers (Direct3D9GeometryBuffer), textures (Direct3D9Texture) and render
// targets (Direct3D9RenderTarget.h), owns them, and sets the device states of GUI drawing once
// per frame. Only the public Direct3D 9 interface is used. Main thread only.
#include "d3d9/D3D9Device.h"
#include "gui/budget/GuiMemoryBudget.h"

#include <CEGUI/Rect.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/Size.h>
#include <CEGUI/Texture.h>
#include <CEGUI/Vector.h>

#include <map>
#include <optional>
#include <unordered_set>
#include <vector>

namespace CEGUI {

class Direct3D9GeometryBuffer;
class Direct3D9Texture;
class Direct3D9TextureTarget;
class Direct3D9ViewportTarget;
class ColourRect;

class Direct3D9Renderer : public Renderer {
public:
    // A renderer on the device; throws RendererException when the device has no viewport or no
    // scissor test.
    static Direct3D9Renderer& create(IDirect3DDevice9* device);
    static void destroy(Direct3D9Renderer& renderer);

    // CEGUI's Renderer.
    RenderTarget& getDefaultRenderTarget() override;
    GeometryBuffer& createGeometryBuffer() override;
    void destroyGeometryBuffer(const GeometryBuffer& buffer) override;
    void destroyAllGeometryBuffers() override;
    TextureTarget* createTextureTarget() override;
    void destroyTextureTarget(TextureTarget* target) override;
    void destroyAllTextureTargets() override;
    Texture& createTexture(const String& name) override;
    Texture& createTexture(const String& name, const String& filename, const String& resourceGroup) override;
    Texture& createTexture(const String& name, const Sizef& size) override;
    void destroyTexture(Texture& texture) override;
    void destroyTexture(const String& name) override;
    void destroyAllTextures() override;
    Texture& getTexture(const String& name) const override;
    bool isTextureDefined(const String& name) const override;
    void beginRendering() override;
    void endRendering() override;
    void setDisplaySize(const Sizef& size) override;
    const Sizef& getDisplaySize() const override;
    const Vector2f& getDisplayDPI() const override;
    uint getMaxTextureSize() const override;
    const String& getIdentifierString() const override;

    // Additions of the client.
    // Bytes of texture memory held by the textures that have a device texture.
    uint getTotalMemory() const;
    // Appends a line `width` pixels wide from `from` to `to` (clipped, then kept on the display).
    void drawLine(GeometryBuffer& buffer, const Vector2f& from, const Vector2f& to, const Rectf* clip, uint32 argb,
                  float width);
    // A triangle outline (filled == 0) or a filled triangle.
    void drawTriangle(GeometryBuffer& buffer, const POINT points[3], float lineWidth, float filled, uint32 argb,
                      int mask, int operation);
    void fillRect(GeometryBuffer& buffer, const Rectf& rect, const ColourRect& colours, const Rectf* clip, int mask,
                  int operation);
    void fillRect(GeometryBuffer& buffer, const Vector2f& topLeft, const Vector2f& topRight,
                  const Vector2f& bottomRight, const Vector2f& bottomLeft, const ColourRect& colours, int mask,
                  int operation);
    // Fonts may keep their glyphs in luminance-alpha textures.
    bool isSupplyLuminanceTexture() const { return true; }

    IDirect3DDevice9* getDevice() const { return d_device; }
    // Wraps a device texture (one reference taken); null gives an empty texture.
    Texture& createTexture(IDirect3DTexture9* texture);
    // A blank texture in `format` (RGB, RGBA or Direct3D9Texture::PF_LUMINANCE_ALPHA; any other
    // format throws RendererException); an empty name takes a generated one.
    Texture& createTexture(const String& name, const Sizef& size, Texture::PixelFormat format);
    // A name that no texture of this renderer has.
    String makeUnusedTextureName();
    // The texture a texture target draws into: it is the target's for the target's life, so
    // destroyAllTextures leaves it and destroyTexture refuses it (InvalidRequestException); the
    // target gives it back with destroyTargetTexture.
    Direct3D9Texture& createTargetTexture();
    void destroyTargetTexture(Direct3D9Texture& texture);
    bool supportsNPOTTextures() const { return d_supportNPOTTex; }
    bool supportsNonSquareTexture() const { return d_supportNonSquareTex; }
    Sizef getAdjustedSize(const Sizef& size) const;
    void applyBlendMode(BlendMode mode, bool force);
    // Device reset: every texture target, then every texture gives its device objects back; after
    // the reset they are made anew and the display size is taken from the viewport.
    void preD3DReset();
    void postD3DReset();
    // Between beginRendering and endRendering: the GUI draws.
    bool isRendering() const { return d_rendering; }
    // The texture target the GUI draws into (null: the screen), set by the targets as they are
    // activated and deactivated; the previous one is returned.
    Direct3D9TextureTarget* getActiveTextureTarget() const { return d_activeTextureTarget; }
    Direct3D9TextureTarget* swapActiveTextureTarget(Direct3D9TextureTarget* target);
    // While one lives, what follows the renderer's endRendering is work never refused: the library's
    // renderAllGUIContexts ends the drawing by freeing the windows destroyed since the last frame (its
    // dead pool), and a block refused there would leave the windows freed so far listed, to be freed
    // again by the next frame's end.
    class EndOfDrawingNeverRefused {
    public:
        explicit EndOfDrawingNeverRefused(Direct3D9Renderer& renderer);
        ~EndOfDrawingNeverRefused();
        EndOfDrawingNeverRefused(const EndOfDrawingNeverRefused&) = delete;
        EndOfDrawingNeverRefused& operator=(const EndOfDrawingNeverRefused&) = delete;

    private:
        friend class Direct3D9Renderer;
        Direct3D9Renderer& d_renderer;
        std::optional<gui::NeverRefusedGuiWork> d_work;
    };
    // Draw calls made since the renderer was created.
    uint getDrawCount() const { return d_drawCount; }
    void countDraw() { ++d_drawCount; }

private:
    explicit Direct3D9Renderer(IDirect3DDevice9* device);
    ~Direct3D9Renderer() override;
    Direct3D9Texture& addTexture(Direct3D9Texture* texture, const String& name);
    void freeTexture(Direct3D9Texture& texture);
    // Frees a texture already taken out of the list of textures.
    void dropTexture(Direct3D9Texture* t);

    IDirect3DDevice9* d_device;
    Sizef d_displaySize;
    Vector2f d_displayDPI;
    Direct3D9ViewportTarget* d_defaultTarget = nullptr;
    Direct3D9TextureTarget* d_activeTextureTarget = nullptr;
    std::vector<TextureTarget*> d_textureTargets;
    // One a window's part: a GUI of tens of thousands of windows ends (or drops one) without a search
    // through the others.
    std::unordered_set<const GeometryBuffer*> d_geometryBuffers;
    std::vector<Direct3D9Texture*> d_textures;
    std::map<String, Direct3D9Texture*> d_namedTextures;
    std::unordered_set<const Texture*> d_targetTextures;
    uint d_maxTextureSize = 0;
    bool d_supportNPOTTex = true;
    bool d_supportNonSquareTex = true;
    BlendMode d_activeBlendMode = BM_INVALID;
    uint d_drawCount = 0;
    bool d_rendering = false;
    uint d_unnamedCount = 0;
    EndOfDrawingNeverRefused* d_endOfDrawing = nullptr;
};

}  // namespace CEGUI
