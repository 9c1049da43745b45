#include "d3d9/D3D9Resource.h"

ULONG IDirect3DResource9::AddRef() {
    return 0;
}

ULONG IDirect3DResource9::Release() {
    return 0;
}

HRESULT IDirect3DResource9::GetDevice(IDirect3DDevice9** ppDevice) {
    return D3DERR_REFUSED;
}

DWORD IDirect3DResource9::SetPriority(DWORD) {
    return 0;
}

DWORD IDirect3DResource9::GetPriority() {
    return 0;
}

void IDirect3DResource9::PreLoad() {}

D3DRESOURCETYPE IDirect3DResource9::GetType() {
    return static_cast<D3DRESOURCETYPE>(0x7FFFFFFF);
}
