#pragma once
// Base of the Direct3D 9 resources of this layer (buffers, textures, surfaces).
#include "d3d9/D3D9Types.h"

class IDirect3DResource9 {
public:
    IDirect3DResource9() = default;
    IDirect3DResource9(const IDirect3DResource9&) = delete;
    IDirect3DResource9& operator=(const IDirect3DResource9&) = delete;
    virtual ~IDirect3DResource9() = default;

    // The base class supports none of these; the concrete resources implement what they offer.
    virtual ULONG AddRef();
    virtual ULONG Release();
    virtual HRESULT GetDevice(IDirect3DDevice9** ppDevice);
    virtual DWORD SetPriority(DWORD PriorityNew);
    virtual DWORD GetPriority();
    virtual void PreLoad();
    virtual D3DRESOURCETYPE GetType();
};
