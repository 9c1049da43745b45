#include "d3d9/D3D9Surface.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"

#include <cstdlib>

IDirect3DSurfaceDefault9::IDirect3DSurfaceDefault9(IDirect3DDevice9* device) : m_device(device) {}

IDirect3DSurfaceDefault9::~IDirect3DSurfaceDefault9() {
    if (m_lockBuffer != m_cpuCopy)
        std::free(m_lockBuffer);
    std::free(m_cpuCopy);
    m_device->ForgetFramebuffersOf(this);
    if (m_ownsContainer && m_container)
        m_container->Release();
}

ULONG IDirect3DSurfaceDefault9::AddRef() {
    return static_cast<ULONG>(m_refCount.fetch_add(1, std::memory_order_relaxed) + 1);
}

ULONG IDirect3DSurfaceDefault9::Release() {
    int32_t count = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

HRESULT IDirect3DSurfaceDefault9::GetDevice(IDirect3DDevice9** ppDevice) {
    if (!ppDevice)
        return D3DERR_REFUSED;
    *ppDevice = m_device;
    return D3D_OK;
}

D3DRESOURCETYPE IDirect3DSurfaceDefault9::GetType() {
    return D3DRTYPE_SURFACE;
}

HRESULT IDirect3DSurfaceDefault9::GetDesc(D3DSURFACE_DESC* pDesc) {
    if (!pDesc)
        return D3DERR_REFUSED;
    pDesc->Format = m_format;
    pDesc->Type = D3DRTYPE_SURFACE;
    pDesc->Usage = m_usage;
    pDesc->Pool = m_pool;
    pDesc->MultiSampleType = D3DMULTISAMPLE_NONE;
    pDesc->MultiSampleQuality = 0;
    pDesc->Width = m_width;
    pDesc->Height = m_height;
    return D3D_OK;
}

HRESULT IDirect3DSurfaceDefault9::LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) {
    // Locking surfaces (uploads and read-backs) arrives with the texture uploads.
    return D3DERR_REFUSED;
}

HRESULT IDirect3DSurfaceDefault9::UnlockRect() {
    return D3DERR_REFUSED;
}

IDirect3DTextureDefault9* IDirect3DSurfaceDefault9::GetContainerTexture() {
    return m_container;
}

unsigned IDirect3DSurfaceDefault9::GetGLTexture() {
    return m_glTexture;
}

int IDirect3DSurfaceDefault9::GetTargetKind() {
    return (m_usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ? 2 : 1;
}

bool IDirect3DSurfaceDefault9::Init(IDirect3DTextureDefault9* container, unsigned glTexture, UINT width, UINT height,
                                    UINT level, DWORD usage, D3DPOOL pool, D3DFORMAT format, unsigned glFormat,
                                    unsigned glType, UINT bits, bool ownsContainer) {
    if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) &&
        (pool != D3DPOOL_DEFAULT || (format >= D3DFMT_PVRTC_RGB_2BPP && format <= D3DFMT_PVRTC_RGBA_4BPP)))
        return false;
    m_container = container;
    m_glTexture = glTexture;
    m_width = width;
    m_height = height;
    m_level = level;
    m_usage = usage;
    m_pool = pool;
    m_format = format;
    m_glFormat = glFormat;
    m_glType = glType;
    m_bits = bits;
    m_ownsContainer = ownsContainer;
    return true;
}
