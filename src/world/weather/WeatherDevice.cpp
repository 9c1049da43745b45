/*
 * Creates filled vertex and index buffers, builds the sky and water world matrix, picks the
 * current frame of an animated picture and releases device objects. A creation either returns a
 * complete buffer that the caller owns or null with nothing left behind. The buffers live in the
 * default pool, so their owner must release them before the device is reset and create them again
 * afterwards.
 */
#include "world/weather/WeatherDevice.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9IndexBuffer.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "engine/Engine.h"
#include "engine/image/Texture.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

IDirect3DVertexBuffer9* CreateFilledVertexBuffer(const void* data, size_t bytes, DWORD fvf) {
    if (!g_lpD3DDevice || bytes == 0)
        return nullptr;
    IDirect3DVertexBuffer9* vb = nullptr;
    if (g_lpD3DDevice->CreateVertexBuffer(static_cast<UINT>(bytes), D3DUSAGE_WRITEONLY, fvf, D3DPOOL_DEFAULT, &vb,
                                          nullptr) != D3D_OK)
        return nullptr;
    void* p = nullptr;
    // A buffer that cannot be locked is given back here, since the caller sees only null and could
    // not release it.
    if (vb->Lock(0, 0, &p, 0) != D3D_OK || !p) {
        vb->Release();
        return nullptr;
    }
    std::memcpy(p, data, bytes);
    vb->Unlock();
    return vb;
}

IDirect3DIndexBuffer9* CreateFilledIndexBuffer(const uint16_t* indices, size_t count) {
    if (!g_lpD3DDevice || count == 0)
        return nullptr;
    IDirect3DIndexBuffer9* ib = nullptr;
    const UINT bytes = static_cast<UINT>(count * sizeof(uint16_t));
    if (g_lpD3DDevice->CreateIndexBuffer(bytes, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_DEFAULT, &ib, nullptr) !=
        D3D_OK)
        return nullptr;
    void* p = nullptr;
    if (ib->Lock(0, 0, &p, 0) != D3D_OK || !p) {
        ib->Release();
        return nullptr;
    }
    std::memcpy(p, indices, bytes);
    ib->Unlock();
    return ib;
}

// With 90 degrees and scale 2, c is 0 and s is 2, so the row vector (1, 0, 0) becomes (0, 2, 0)
// before the translation is added.
D3DXMATRIX WeatherWorldMatrix(float degrees, float scale, float tx, float ty, float tz) {
    const float a = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(a) * scale, s = std::sin(a) * scale;
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._11 = c;
    m._12 = s;
    m._21 = -s;
    m._22 = c;
    m._33 = scale;
    m._41 = tx;
    m._42 = ty;
    m._43 = tz;
    return m;
}

// With 4 frames a counter of 9.7 leaves 1.7 and picks frame 1.
IDirect3DTexture9* WeatherTextureFrame(Texture* tex, float counter) {
    if (!tex || tex->iFrameNum < 1 || !tex->lpFrames)
        return nullptr;
    // The counter is a time a script may set to anything: taken modulo the frames while a float, it
    // is never converted from past an int's range or from no number at all.
    int frame = std::isfinite(counter) ? static_cast<int>(std::fmod(counter, static_cast<float>(tex->iFrameNum))) : 0;
    // fmod keeps the sign of the counter: -2.5 with 4 frames gives -2, which would index before
    // the array.
    if (frame < 0)
        frame = 0;
    return tex->lpFrames[frame] ? tex->lpFrames[frame]->lpTexture : nullptr;
}

namespace {

// Clearing the handle through the reference makes a second release of the same handle do nothing.
template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

void WeatherRelease(IDirect3DVertexBuffer9*& object) {
    ReleaseAndClear(object);
}
void WeatherRelease(IDirect3DIndexBuffer9*& object) {
    ReleaseAndClear(object);
}
void WeatherRelease(IDirect3DTexture9*& object) {
    ReleaseAndClear(object);
}
void WeatherRelease(IDirect3DSurface9*& object) {
    ReleaseAndClear(object);
}

}  // namespace D3D_Engine
