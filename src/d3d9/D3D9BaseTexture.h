#pragma once
// Base of the texture classes.
#include "d3d9/D3D9Resource.h"

class IDirect3DBaseTexture9 : public IDirect3DResource9 {
public:
    D3DRESOURCETYPE GetType() override;
    // Not supported by the base; the 2D texture implements GetLevelCount.
    virtual DWORD SetLOD(DWORD LODNew);
    virtual DWORD GetLOD();
    virtual DWORD GetLevelCount();
    virtual HRESULT SetAutoGenFilterType(D3DTEXTUREFILTERTYPE FilterType);
    virtual D3DTEXTUREFILTERTYPE GetAutoGenFilterType();
    virtual void GenerateMipSubLevels();
};
