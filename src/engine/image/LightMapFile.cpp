/*
 * Loads a light map in two attempts: the file is read into memory through the file layer and made
 * a texture from those bytes, and when that yields none the path goes to the path-based creation
 * call. Both attempts share the filters and the number of skipped top levels. The reader closes
 * the handle it is given, so the loader has nothing to close.
 */
#include "engine/image/LightMapFile.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"

namespace D3D_Engine {

namespace {

constexpr long kMaxLightMapFileBytes = 64L << 20;  // a texture file larger than this is not read into memory

}  // namespace

bool ReadWholeLightMapFile(FILE* file, std::vector<unsigned char>& bytes) {
    if (!file)
        return false;
    bytes.clear();
    if (FileSeek(file, 0, SEEK_END) == 0) {
        const long size = FileTell(file);
        if (size > 0 && size <= kMaxLightMapFileBytes && FileSeek(file, 0, SEEK_SET) == 0) {
            bytes.resize(static_cast<size_t>(size));
            // A short read empties the vector again, because emptiness is the failure signal the
            // return value is built from.
            if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
                bytes.clear();
        }
    }
    FileClose(file);
    return !bytes.empty();
}

IDirect3DTexture9* LoadLightMapTexture(const wchar_t* path) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!device)
        return nullptr;
    // D3DX takes the number of skipped top levels from bits 26 to 30 of the mip filter, and the
    // mask keeps the bias inside those five bits. A bias of 2 adds 0x08000000.
    const DWORD mipFilter = D3DX_FILTER_LINEAR | (static_cast<DWORD>(g_DeviceCaps.iTextureBias & 31) << 26);
    IDirect3DTexture9* texture = nullptr;
    std::vector<unsigned char> bytes;
    HRESULT result;
    // Through the engine's creation functions, which refuse a PVR chain the picture cannot hold.
    if (ReadWholeLightMapFile(FileOpenW(path, L"rb", FILE_LOCATION_DISK), bytes))
        result = CreateTextureFromFileInMemoryEx(device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT,
                                                 D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_FROM_FILE, D3DPOOL_DEFAULT,
                                                 D3DX_FILTER_LINEAR, mipFilter, 0, nullptr, nullptr, &texture);
    else
        result = CreateTextureFromFileEx(device, path, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_FROM_FILE,
                                         D3DPOOL_DEFAULT, D3DX_FILTER_LINEAR, mipFilter, 0, nullptr, nullptr, &texture);
    return result == D3D_OK ? texture : nullptr;
}

}  // namespace D3D_Engine
