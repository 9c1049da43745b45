#pragma once
// The entry object of the Direct3D 9 API: one adapter (the GL context of the view), its
// capability report and the creation of the device.
#include "d3d9/D3D9Types.h"

#include <atomic>

class IDirect3D9 {
public:
    IDirect3D9() = default;
    IDirect3D9(const IDirect3D9&) = delete;
    IDirect3D9& operator=(const IDirect3D9&) = delete;

    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT RegisterSoftwareDevice(void* pInitializeFunction);
    virtual UINT GetAdapterCount();
    virtual HRESULT GetAdapterIdentifier(UINT Adapter, DWORD Flags, D3DADAPTER_IDENTIFIER9* pIdentifier);
    virtual UINT GetAdapterModeCount(UINT Adapter, D3DFORMAT Format);
    virtual HRESULT EnumAdapterModes(UINT Adapter, D3DFORMAT Format, UINT Mode, D3DDISPLAYMODE* pMode);
    virtual HRESULT GetAdapterDisplayMode(UINT Adapter, D3DDISPLAYMODE* pMode);
    virtual HRESULT CheckDeviceType(UINT Adapter, D3DDEVTYPE DevType, D3DFORMAT AdapterFormat,
                                    D3DFORMAT BackBufferFormat, BOOL bWindowed);
    virtual HRESULT CheckDeviceFormat(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat, DWORD Usage,
                                      D3DRESOURCETYPE RType, D3DFORMAT CheckFormat);
    virtual HRESULT CheckDeviceMultiSampleType(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SurfaceFormat,
                                               BOOL Windowed, D3DMULTISAMPLE_TYPE MultiSampleType,
                                               DWORD* pQualityLevels);
    virtual HRESULT CheckDepthStencilMatch(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT AdapterFormat,
                                           D3DFORMAT RenderTargetFormat, D3DFORMAT DepthStencilFormat);
    virtual HRESULT CheckDeviceFormatConversion(UINT Adapter, D3DDEVTYPE DeviceType, D3DFORMAT SourceFormat,
                                                D3DFORMAT TargetFormat);
    virtual HRESULT GetDeviceCaps(UINT Adapter, D3DDEVTYPE DeviceType, D3DCAPS9* pCaps);
    virtual HRESULT CreateDevice(UINT Adapter, D3DDEVTYPE DeviceType, HWND hFocusWindow, DWORD BehaviorFlags,
                                 D3DPRESENT_PARAMETERS* pPresentationParameters,
                                 IDirect3DDevice9** ppReturnedDeviceInterface);

protected:
    virtual ~IDirect3D9() = default;

private:
    std::atomic<int32_t> m_refCount{1};
};

// Creates the entry object (reference count 1); the SDK version is ignored. Null only when
// memory runs out.
IDirect3D9* Direct3DCreate9(UINT SDKVersion);

// Fills the capability fields this layer reports (GL must be current for the anisotropy query).
void D3D9FillDeviceCaps(D3DCAPS9* pCaps);
// World matrices an indexed vertex blend can reach on the current GL context (1..256).
int D3D9VertexBlendTableSize();
