#pragma once
// A GUI texture wrapping one IDirect3DTexture9, or, for a texture target's picture larger than the
// device's largest texture, a grid of them (tiles) that geometry buffers draw from piece by piece.
// Pixels are written in the storage size and byte order of the device texture: 3 bytes R, G, B for
// D3DFMT_R8G8B8, 4 bytes R, G, B, A for D3DFMT_A8R8G8B8 (the layer hands these rows to GL as RGBA),
// 2 bytes luminance, alpha for D3DFMT_A8L8. Created and destroyed only through Direct3D9Renderer.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"

#include <CEGUI/Rect.h>
#include <CEGUI/Size.h>
#include <CEGUI/String.h>
#include <CEGUI/Texture.h>
#include <CEGUI/Vector.h>

#include <string>
#include <vector>

namespace CEGUI {

class Direct3D9GeometryBuffer;
class Direct3D9Renderer;

// The first image file a texture of this thread could not load since the last call, as the GUI log
// names it and why (loadFromFile logs such a file and leaves the texture empty), and the record
// cleared; "" for none. CEGUI 0.7.1's script surface fails the call that loaded it.
std::string TakeTextureFileFailure();

class Direct3D9Texture : public Texture {
public:
    // Glyph pixels: luminance and alpha, one byte each. CEGUI's own formats have no such value; 15 is
    // the last value the library's enumeration can hold (its formats are 0 to 9).
    static const PixelFormat PF_LUMINANCE_ALPHA = static_cast<PixelFormat>(15);

    Direct3D9Texture(Direct3D9Renderer& owner, const String& name);
    Direct3D9Texture(Direct3D9Renderer& owner, const String& name, const String& filename, const String& resourceGroup);
    // Throws RendererException for a format other than RGB, RGBA and luminance-alpha.
    Direct3D9Texture(Direct3D9Renderer& owner, const String& name, const Sizef& size, PixelFormat format);
    Direct3D9Texture(Direct3D9Renderer& owner, const String& name, IDirect3DTexture9* texture);
    ~Direct3D9Texture() override;

    // CEGUI's Texture.
    const String& getName() const override { return d_name; }
    const Sizef& getSize() const override { return d_size; }
    const Sizef& getOriginalDataSize() const override { return d_dataSize; }
    const Vector2f& getTexelScaling() const override { return d_texelScaling; }
    void loadFromFile(const String& filename, const String& resourceGroup) override;
    void loadFromMemory(const void* buffer, const Sizef& buffer_size, PixelFormat pixel_format) override;
    void blitFromMemory(const void* sourceData, const Rectf& area) override;
    void blitToMemory(void* targetData) override;
    bool isPixelFormatSupported(const PixelFormat fmt) const override;

    // 0 R5G6B5, 2 A8L8, 3/4/5 DXT1/3/5, 1 any other format and an empty texture.
    int getFormatCode() const;
    // Decodes an image file held in memory (png, jpg, tga, bmp, dds, pvr) into a new device
    // texture; bytes that are no image leave the texture empty with data size 0 x 0.
    void loadFromFileInMemory(const void* data, uint byteCount);
    // Level 0 locked (read-only or for writing); null without a device texture or on failure.
    void* lockRect(const RECT* area, int* pitch, bool readOnly);
    void unlockRect();
    // Writes a width x height block at `position` (rows packed, source format `format`); false
    // without a texture, for a null buffer, a block past the texture or a format the texture does
    // not hold; true at once for an empty block.
    bool writerMemory(const void* buffer, const Vector2f& position, const Sizef& size, PixelFormat format);
    // The same with source rows `sourcePitch` bytes apart, pixels in the texture's own layout.
    bool writerMemory(const void* buffer, int sourcePitch, const Vector2f& position, const Sizef& size,
                      PixelFormat format);

    // One device texture (null: none); the tiles go.
    void setDeviceTexture(IDirect3DTexture9* texture);
    // Null for a texture held in tiles: its pixels are not one device texture's.
    IDirect3DTexture9* getDeviceTexture() const { return d_texture; }
    // A device texture over `area` of the picture, in pixels.
    struct Tile {
        IDirect3DTexture9* texture;
        Rectf area;
    };
    // The picture of `size` pixels held in tiles that cover it side by side (one reference to each
    // taken); the single device texture goes.
    void setDeviceTiles(const std::vector<Tile>& tiles, const Sizef& size);
    // Empty for a texture of one device texture (or none).
    const std::vector<Tile>& getTiles() const { return d_tiles; }
    void setDataSize(const Sizef& size);
    // The first of the geometry buffers whose active texture this is (they link the rest): the texture's
    // end makes them forget it.
    Direct3D9GeometryBuffer*& firstHolder() { return d_firstHolder; }
    void preD3DReset();
    void postD3DReset();

private:
    void createBlank(const Sizef& size, PixelFormat format, const char* context);
    void releaseTexture();
    // Takes the memory of a device texture of `size` (adjusted) from the GUI's memory budget before it
    // is made; false when refused (thrown as a script's error inside a script's call, logged otherwise).
    bool chargeTexture(const Sizef& size, const char* what);
    void updateSizes();
    void updateTexelScaling();
    // Bytes per pixel of the device texture's storage; 0 for formats that cannot be written.
    UINT storageBytes() const;
    bool checkWrite(const void* buffer, const Vector2f& position, const Sizef& size, PixelFormat format) const;

    Direct3D9Renderer& d_owner;
    String d_name;
    IDirect3DTexture9* d_texture = nullptr;
    std::vector<Tile> d_tiles;
    Sizef d_size;
    Sizef d_dataSize;
    Vector2f d_texelScaling;
    D3DSURFACE_DESC d_savedDesc = {};
    bool d_savedDescValid = false;
    size_t d_charged = 0;                              // what the device texture this texture made holds of the budget
    Direct3D9GeometryBuffer* d_firstHolder = nullptr;  // see firstHolder()
};

}  // namespace CEGUI
