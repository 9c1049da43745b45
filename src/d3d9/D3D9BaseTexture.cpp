/*
 * Answers the texture calls with fixed replies, refusing automatic mipmap filters with
 * D3DERR_REFUSED; a derived class overrides whichever of them it really supports.
 */
#include "d3d9/D3D9BaseTexture.h"

D3DRESOURCETYPE IDirect3DBaseTexture9::GetType() {
    return D3DRTYPE_TEXTURE;
}

DWORD IDirect3DBaseTexture9::SetLOD(DWORD) {
    return 0;
}

DWORD IDirect3DBaseTexture9::GetLOD() {
    return 0;
}

DWORD IDirect3DBaseTexture9::GetLevelCount() {
    return 0;
}

HRESULT IDirect3DBaseTexture9::SetAutoGenFilterType(D3DTEXTUREFILTERTYPE) {
    return D3DERR_REFUSED;
}

D3DTEXTUREFILTERTYPE IDirect3DBaseTexture9::GetAutoGenFilterType() {
    return D3DTEXF_NONE;
}

void IDirect3DBaseTexture9::GenerateMipSubLevels() {}
