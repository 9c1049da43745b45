#pragma once
// D3DX texture files: image headers into D3DXIMAGE_INFO, textures of this layer's device made from
// image files or images in memory, and cleared textures.
//
// Containers: PVR version 2 (PVRTC and ETC1 level data, uploaded level by level), BMP,
// TGA (uncompressed true colour), PNG (libpng), JPEG (libjpeg) and, by name only, DDS: a file whose
// name ends in "dds" is read from the PVR file of the same name. Decoded images become textures of
// 8 bits per channel in GL byte order (R, G, B (, A)), or R5G6B5 textures for such bitmaps; 16-bit
// bitmaps with 5-bit channels and grey PNGs are widened to 8 bits per channel (grey as RGB).
//
// Every function returns 0 on success and 0x88760001 on any failure. Every header, size, count and
// offset read from a file is checked before use; nothing is read past the data.
#include "d3d9/D3D9Types.h"

class IDirect3DDevice9;
class IDirect3DTexture9;
class IDirect3DSurface9;

#ifndef D3DX_DEFAULT
#define D3DX_DEFAULT ((UINT)-1)
#endif
#ifndef D3DX_DEFAULT_NONPOW2
#define D3DX_DEFAULT_NONPOW2 ((UINT)-2)
#endif
#ifndef D3DX_FROM_FILE
#define D3DX_FROM_FILE ((UINT)-3)
#endif
#ifndef D3DFMT_FROM_FILE
#define D3DFMT_FROM_FILE ((D3DFORMAT)-3)
#endif

#define D3DX_FILTER_NONE (1 << 0)
#define D3DX_FILTER_POINT (2 << 0)
#define D3DX_FILTER_LINEAR (3 << 0)
#define D3DX_FILTER_TRIANGLE (4 << 0)
#define D3DX_FILTER_BOX (5 << 0)
#define D3DX_FILTER_MIRROR_U (1 << 16)
#define D3DX_FILTER_MIRROR_V (2 << 16)
#define D3DX_FILTER_MIRROR_W (4 << 16)
#define D3DX_FILTER_MIRROR (7 << 16)
#define D3DX_FILTER_DITHER (1 << 19)

// The number of top levels to skip, carried in bits 26..30 of the mip filter.
#define D3DX_SKIP_DDS_MIP_LEVELS_MASK 0x1F
#define D3DX_SKIP_DDS_MIP_LEVELS_SHIFT 26
#define D3DX_SKIP_DDS_MIP_LEVELS(levels, filter)                                                                       \
    ((((levels)&D3DX_SKIP_DDS_MIP_LEVELS_MASK) << D3DX_SKIP_DDS_MIP_LEVELS_SHIFT) |                                    \
     ((filter) == D3DX_DEFAULT ? D3DX_FILTER_BOX : (filter)))

typedef enum _D3DXIMAGE_FILEFORMAT {
    D3DXIFF_BMP = 0,
    D3DXIFF_JPG = 1,
    D3DXIFF_TGA = 2,
    D3DXIFF_PNG = 3,
    D3DXIFF_DDS = 4,
    D3DXIFF_PPM = 5,
    D3DXIFF_DIB = 6,
    D3DXIFF_HDR = 7,
    D3DXIFF_PFM = 8,
    // This layer's code for PVR files read under their own name.
    D3DXIFF_PVR = 9,
    D3DXIFF_FORCE_DWORD = 0x7fffffff
} D3DXIMAGE_FILEFORMAT;

struct D3DXIMAGE_INFO {
    UINT Width;
    UINT Height;
    UINT Depth;
    UINT MipLevels;
    D3DFORMAT Format;
    D3DRESOURCETYPE ResourceType;
    D3DXIMAGE_FILEFORMAT ImageFileFormat;
};

// Reads the header of an image file (opened through the file layer); pSrcInfo may be null.
// Why the calling thread's last call of the functions below failed, in words for a log line: a
// header or data the reader does not take, or a texture the device did not make. Empty when the
// file was not there (or could not be opened) or the call succeeded.
const char* D3DXGetLastRefusal();

HRESULT D3DXGetImageInfoFromFileW(LPCWSTR pSrcFile, D3DXIMAGE_INFO* pSrcInfo);
// The same for an image in memory, recognised by its content (DDS data is refused).
HRESULT D3DXGetImageInfoFromFileInMemory(LPCVOID pSrcData, UINT SrcDataSize, D3DXIMAGE_INFO* pSrcInfo);

// Creates a texture from an image file. Used: Width, Height (0 or D3DX_DEFAULT: the image's size
// after level skipping; TGA, PNG and JPEG textures are raised to powers of two), MipLevels (1: one
// level; anything else: a full chain built by the device), Usage, Pool, the level-skip count in bits
// 26..30 of MipFilter (D3DX_DEFAULT counts as 0), pSrcInfo (filled once the header is accepted) and
// ppTexture. Format, Filter, ColorKey and pPalette are not used.
HRESULT D3DXCreateTextureFromFileExW(IDirect3DDevice9* pDevice, LPCWSTR pSrcFile, UINT Width, UINT Height,
                                     UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool, DWORD Filter,
                                     DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                     PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);
// The same from an image in memory; decoded textures keep the size after level skipping.
HRESULT D3DXCreateTextureFromFileInMemoryEx(IDirect3DDevice9* pDevice, LPCVOID pSrcData, UINT SrcDataSize, UINT Width,
                                            UINT Height, UINT MipLevels, DWORD Usage, D3DFORMAT Format, D3DPOOL Pool,
                                            DWORD Filter, DWORD MipFilter, D3DCOLOR ColorKey, D3DXIMAGE_INFO* pSrcInfo,
                                            PALETTEENTRY* pPalette, IDirect3DTexture9** ppTexture);

// IDirect3DDevice9::CreateTexture, then every level that can be locked is cleared to zero (the
// device locks levels other than 0 only for discarding, so it is level 0 that ends up cleared).
HRESULT D3DXCreateTexture(IDirect3DDevice9* pDevice, UINT Width, UINT Height, UINT MipLevels, DWORD Usage,
                          D3DFORMAT Format, D3DPOOL Pool, IDirect3DTexture9** ppTexture);

// Not available here: always 0x88760001, and nothing is done.
HRESULT D3DXLoadSurfaceFromSurface(IDirect3DSurface9* pDestSurface, const PALETTEENTRY* pDestPalette,
                                   const RECT* pDestRect, IDirect3DSurface9* pSrcSurface,
                                   const PALETTEENTRY* pSrcPalette, const RECT* pSrcRect, DWORD Filter,
                                   D3DCOLOR ColorKey);
