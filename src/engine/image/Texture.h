#pragma once
// Engine textures: a TEXTURE holds one or more pooled frames (one device texture each) with a
// weight per frame; a frame-list file ("ifl") makes an animated texture. Also the level-skip
// settings that shrink textures on small devices, the frame loaders by file type, and the surface
// record of the 2D blits.
#include "d3d9/D3D9Types.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/RefCount.h"

#include <cstdint>

class IDirect3DDevice9;
class IDirect3DTexture9;

// One device texture and what the engine knows of it (the payload of the texture-frame pool).
struct TEXTUREFRAME {
    int32_t iRefCount;             // 1 at creation, raised by the pool for every further user
    int32_t iIndex;                // pool slot, -1 until the pool publishes the frame
    IDirect3DTexture9* lpTexture;  // null while the device is lost
    int32_t iWidth;                // D3DX-loaded frames: the file's size; BMP/TGA: after level skipping
    int32_t iHeight;
    int32_t iAlphaType;   // 0 opaque, 1 translucent, 2 one-bit alpha (only 0 and 255)
    int32_t iExtValue;    // 1, or the trailing byte of an NCM file
    int32_t iLevels;      // MipLevels of the creation: 1 one level, 0 full chain, -3 from the file
    wchar_t* lpFileName;  // owned absolute path of frames reloaded after a reset, else null
};

namespace D3D_Engine {

// Number of top levels a loader skips for a picture of width x height.
int GetTextureSkipLevels(int width, int height);
// The D3DX mip-filter word of a loader: the skip count in bits 26..30 and the linear filter 3.
DWORD GetTextureMipFilter(int width, int height);

// A reference-counted engine texture. Records made by the loading functions below are released
// through ReleaseTexture; Release does the same work (frames back to the pool, then the record).
class Texture : public RefCount {
public:
    // A bare record: no name, no frames.
    static Texture* CreateNew();

    Texture() = default;
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;
    ~Texture() override;

    int32_t iIndex = -1;
    wchar_t* lpName = nullptr;  // owned
    int32_t iFrameNum = 0;
    TEXTUREFRAME** lpFrames = nullptr;  // owned array of iFrameNum pooled frames (repeats allowed)
    float* lpFrameWeights = nullptr;    // owned, one per frame: the opacity factor of the frame
};

// The texture of a 2D blit.
struct SURFACE {
    Texture* lpTex = nullptr;
};

// ---- Loading and creating (null on failure) ----
// Single images (the letter three places before the end of the path is b, d, j, n, p or t) and
// frame lists (i). With setDirectory the calling thread's current directory becomes the engine's
// start directory first. A missing image gives an opaque magenta placeholder frame.
Texture* LoadTexture(const wchar_t* path, BOOL setDirectory = 1, BOOL mip = 1);
Texture* LoadTexture(const char* path, BOOL setDirectory = 1, BOOL mip = 1);
// One colour (components 0..1); sizes below 3 become 2.
Texture* CreateTexture(int width, int height, float r, float g, float b, float a, BOOL mip);
// Caller pixels (32-bit, stored as bytes blue, green, red, alpha; width per row), named for sharing.
Texture* CreateTexture(const wchar_t* name, int width, int height, const DWORD* pixels, BOOL mip);
TEXTUREFRAME* CreateTextureFrame(int width, int height, float r, float g, float b, float a, BOOL mip);
TEXTUREFRAME* CreateTextureFrame(const wchar_t* name, int width, int height, const DWORD* pixels, BOOL mip);
// The device texture of frame 0: null for a null texture, no frame or no device texture.
IDirect3DTexture9* GetDeviceTexture(const Texture* texture);
// One more reference (no lock: a texture belongs to one thread at a time). Null is ignored.
void CloneTexture(Texture* texture);
// One reference less; the last frees the frames, the name and the record. Null is ignored.
void ReleaseTexture(Texture* texture);

SURFACE* CreateSurface(int width, int height, float r, float g, float b, float a);
SURFACE* CreateSurfaceFromFile(const wchar_t* path);
// 1 when a surface was released, 0 for null.
int ReleaseSurface(SURFACE* surface);

// The D3DX file functions, arguments passed unchanged.
HRESULT CreateTextureFromFileInMemoryEx(IDirect3DDevice9* device, LPCVOID data, UINT size, UINT width, UINT height,
                                        UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                        DWORD mipFilter, D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                        IDirect3DTexture9** texture);
HRESULT CreateTextureFromFileEx(IDirect3DDevice9* device, LPCWSTR path, UINT width, UINT height, UINT levels,
                                DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter, DWORD mipFilter,
                                D3DCOLOR colorKey, D3DXIMAGE_INFO* info, PALETTEENTRY* palette,
                                IDirect3DTexture9** texture);

// False for a PVR header (also under a DDS name) whose level chain cannot fit its picture: the
// levels below the top one must be fewer than the picture's full chain, and a count of 0xFFFFFFFF
// must not wrap that check. Every other image passes. The engine's texture loaders and the
// creation functions above refuse such files before the D3DX functions make anything of them.
bool ImageChainFits(const D3DXIMAGE_INFO& info);

// The frame loaders the texture-frame pool calls are declared in engine/TextureFrameLoaders.h.

}  // namespace D3D_Engine

typedef D3D_Engine::Texture TEXTURE;

// Frame loaders: each gives a new frame (count 1, slot -1) for an absolute path, or null.
// BMP and TGA files are decoded here at the size after level skipping into managed textures that
// need no reload after a device reset; "ncm" files are TGA files with one trailing byte.
TEXTUREFRAME* LoadBMPTextureFrame(const wchar_t* path, BOOL mip);
TEXTUREFRAME* LoadTGATextureFrame(const wchar_t* path, BOOL mip);
// Files read through the D3DX file functions; these frames keep their path and are reloaded after
// a device reset. A missing PNG or JPG file is looked for as DDS, a missing DDS file (with
// PF_PVRFILE) as PVR. With `message` a file found nowhere is reported.
TEXTUREFRAME* LoadPVRTextureFrame(const wchar_t* path, BOOL mip, BOOL message);
TEXTUREFRAME* LoadDDSTextureFrame(const wchar_t* path, BOOL mip, BOOL message);
TEXTUREFRAME* LoadPNGTextureFrame(const wchar_t* path, BOOL mip);
TEXTUREFRAME* LoadJPGTextureFrame(const wchar_t* path, BOOL mip);
