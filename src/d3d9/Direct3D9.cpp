/*
 * Answers the capability questions of the API for a single adapter and creates the device. Format
 * and identity answers are constants, while the anisotropy limit and the blend table size are read
 * from the GL context, so GetDeviceCaps gives the real figures once a context is current and falls
 * back to the lowest ones before that. The queries keep no state; the object's one data member is
 * its reference count. A caller usually checks caps and formats first and then calls CreateDevice,
 * which hands out a device after its Init has succeeded.
 */
#include "d3d9/Direct3D9.h"

#include "d3d9/D3D9DeviceInternal.h"
#include "foundation/Win32.h"

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

#include <cstring>
#include <new>

namespace {

// Ends the text itself, because strncpy writes no terminator when the source fills the space. With
// size 4, "opengl" becomes "ope". The size must be at least 1.
void CopyText(char* destination, size_t size, const char* text) {
    std::strncpy(destination, text, size - 1);
    destination[size - 1] = '\0';
}

}  // namespace

int D3D9VertexBlendTableSize() {
    // Four vectors per world matrix, with room left for the generated shader's other uniforms.
    GLint vectors = 0;
    glGetIntegerv(GL_MAX_VERTEX_UNIFORM_VECTORS, &vectors);
    // 32 vectors are held back and a matrix takes 4, so 256 vectors give (256 - 32) / 4 = 56
    // matrices. A failed query leaves 0, which gives -8 and is raised to 1; from 1056 vectors
    // upwards the result stays at 256.
    const int size = (static_cast<int>(vectors) - 32) / 4;
    return size < 1 ? 1 : (size > 256 ? 256 : size);
}

// Assigns just the fields listed below; the rest of the structure keeps what the caller had in it.
void D3D9FillDeviceCaps(D3DCAPS9* pCaps) {
    GLint anisotropy = -1;
    glGetIntegerv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &anisotropy);
    // Without a context or the extension the query leaves the value untouched: 1.
    if (anisotropy < 1)
        anisotropy = 1;
    pCaps->PrimitiveMiscCaps = D3DPMISCCAPS_COLORWRITEENABLE | D3DPMISCCAPS_BLENDOP | D3DPMISCCAPS_PERSTAGECONSTANT |
                               D3DPMISCCAPS_SEPARATEALPHABLEND;
    pCaps->RasterCaps = D3DPRASTERCAPS_SCISSORTEST;
    pCaps->TextureFilterCaps = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR | D3DPTFILTERCAPS_MIPFPOINT |
                               D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR;
    // A limit of 1 means no anisotropy, so the two filter bits appear from 2 upwards, in step with
    // MaxAnisotropy.
    if (anisotropy >= 2)
        pCaps->TextureFilterCaps |= D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC;
    pCaps->MaxTextureWidth = 1024;
    pCaps->MaxTextureHeight = 1024;
    pCaps->MaxAnisotropy = static_cast<DWORD>(anisotropy);
    pCaps->StencilCaps = D3DSTENCILCAPS_TWOSIDED;
    pCaps->VertexShaderVersion = D3DVS_VERSION(2, 0);
    pCaps->MaxVertexShaderConst = 256;
    pCaps->MaxVertexBlendMatrices = 4;
    // The field holds the highest index, not a count: a table of 56 matrices gives 55, and the
    // smallest table of one gives 0.
    pCaps->MaxVertexBlendMatrixIndex = static_cast<DWORD>(D3D9VertexBlendTableSize() - 1);
    pCaps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    pCaps->NumSimultaneousRTs = 1;
    pCaps->PS20Caps.NumTemps = 8;
    pCaps->PS20Caps.NumInstructionSlots = 64;
}

IDirect3D9* Direct3DCreate9(UINT) {
    return new (std::nothrow) IDirect3D9();
}

ULONG IDirect3D9::AddRef() {
    return static_cast<ULONG>(++m_refCount);
}

ULONG IDirect3D9::Release() {
    // Kept in a local because the member is gone once the object has deleted itself. The decrement
    // is atomic, so of several threads releasing at once exactly one sees 0.
    int32_t count = --m_refCount;
    if (count == 0)
        delete this;
    return static_cast<ULONG>(count);
}

// The methods outside the layer (RegisterSoftwareDevice, the mode list, CheckDeviceType, the multisample
// and conversion checks) answer the general failure, or no modes, rather than stop on an assertion: a
// caller that probes one learns the device lacks it, and an optimised build would otherwise go on unchecked.
HRESULT IDirect3D9::RegisterSoftwareDevice(void*) {
    return D3DERR_REFUSED;
}

UINT IDirect3D9::GetAdapterCount() {
    return 1;
}

HRESULT IDirect3D9::GetAdapterIdentifier(UINT, DWORD, D3DADAPTER_IDENTIFIER9* pIdentifier) {
    if (!pIdentifier)
        return D3DERR_REFUSED;
    CopyText(pIdentifier->Driver, sizeof(pIdentifier->Driver), "opengl es2.0");
    CopyText(pIdentifier->Description, sizeof(pIdentifier->Description), "Quillon D3D Interface Adapter");
    CopyText(pIdentifier->DeviceName, sizeof(pIdentifier->DeviceName), "Quillon D3D Interface");
    return D3D_OK;
}

UINT IDirect3D9::GetAdapterModeCount(UINT, D3DFORMAT) {
    return 0;
}

HRESULT IDirect3D9::EnumAdapterModes(UINT, D3DFORMAT, UINT, D3DDISPLAYMODE*) {
    return D3DERR_REFUSED;
}

HRESULT IDirect3D9::GetAdapterDisplayMode(UINT, D3DDISPLAYMODE* pMode) {
    if (!pMode)
        return D3DERR_REFUSED;
    // The screen size is read afresh on each call; the refresh rate and the format are fixed.
    pMode->Width = static_cast<UINT>(GetSystemMetrics(0));
    pMode->Height = static_cast<UINT>(GetSystemMetrics(1));
    pMode->RefreshRate = 60;
    pMode->Format = D3DFMT_X8R8G8B8;
    return D3D_OK;
}

HRESULT IDirect3D9::CheckDeviceType(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, BOOL) {
    return D3DERR_REFUSED;
}

HRESULT IDirect3D9::CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT, DWORD Usage, D3DRESOURCETYPE,
                                      D3DFORMAT CheckFormat) {
    // Adapter 0 is the one that GetAdapterCount announces, so another number is refused.
    if (Adapter != 0 || DeviceType < D3DDEVTYPE_HAL || DeviceType > D3DDEVTYPE_SW)
        return D3DERR_REFUSED;
    const bool colour = CheckFormat == D3DFMT_R8G8B8 || CheckFormat == D3DFMT_A8R8G8B8;
    if (Usage == D3DUSAGE_RENDERTARGET || Usage == D3DUSAGE_DEPTHSTENCIL)
        return colour ? D3D_OK : D3DERR_REFUSED;
    // For other usages the two alpha formats pass as well; as a render target they are refused.
    return colour || CheckFormat == D3DFMT_A8 || CheckFormat == D3DFMT_A8L8 ? D3D_OK : D3DERR_REFUSED;
}

HRESULT IDirect3D9::CheckDeviceMultiSampleType(UINT, D3DDEVTYPE, D3DFORMAT, BOOL, D3DMULTISAMPLE_TYPE, DWORD*) {
    return D3DERR_REFUSED;
}

HRESULT IDirect3D9::CheckDepthStencilMatch(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT, D3DFORMAT DepthStencilFormat) {
    return DepthStencilFormat == D3DFMT_D24S8 || DepthStencilFormat == D3DFMT_D16 ? D3D_OK : D3DERR_REFUSED;
}

HRESULT IDirect3D9::CheckDeviceFormatConversion(UINT, D3DDEVTYPE, D3DFORMAT, D3DFORMAT) {
    return D3DERR_REFUSED;
}

HRESULT IDirect3D9::GetDeviceCaps(UINT, D3DDEVTYPE, D3DCAPS9* pCaps) {
    if (!pCaps)
        return D3DERR_REFUSED;
    D3D9FillDeviceCaps(pCaps);
    return D3D_OK;
}

HRESULT IDirect3D9::CreateDevice(UINT, D3DDEVTYPE, HWND hFocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 IDirect3DDevice9** ppReturnedDeviceInterface) {
    // Checked before anything is created, since the output is cleared next and stays null on each
    // later failure.
    if (!pPresentationParameters || !ppReturnedDeviceInterface)
        return D3DERR_INVALIDCALL;
    *ppReturnedDeviceInterface = nullptr;
    auto* device = new (std::nothrow) D3D9Device();
    if (!device)
        return D3DERR_OUTOFVIDEOMEMORY;
    // Init does the part that can fail. The caller's pointer is set after it succeeds; on failure
    // the device is given up through Release and the caller receives Init's own error code.
    HRESULT result = device->Init(hFocusWindow, BehaviorFlags, *pPresentationParameters);
    if (result != D3D_OK) {
        device->Release();
        return result;
    }
    *ppReturnedDeviceInterface = device;
    return D3D_OK;
}
