#include "scene/mesh/MaterialEdit.h"

#include "engine/EngineResourcePool.h"
#include "engine/Mesh.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/Win32.h"

#include <cwchar>
#include <new>

namespace D3D_Engine {

namespace {

SUBMATERIAL* Sub(const MATERIAL* material, int sub) {
    if (!material || sub < 0 || static_cast<UINT>(sub) >= material->dwSubMaterialNum || !material->lpSubMaterials)
        return nullptr;
    return &material->lpSubMaterials[sub];
}

MATERIALLAYER* Layer(const MATERIAL* material, int sub, int layer) {
    SUBMATERIAL* s = Sub(material, sub);
    if (!s || layer < 0 || static_cast<UINT>(layer) >= s->dwLayerNum || !s->lpLayers)
        return nullptr;
    return &s->lpLayers[layer];
}

// The shader constants mirror the record: emissive at 8..10, opacity at 15.
void WriteEmissive(SUBMATERIAL* s, const FRGB& colour) {
    s->Emissive[0] = s->Constants[8] = colour.r;
    s->Emissive[1] = s->Constants[9] = colour.g;
    s->Emissive[2] = s->Constants[10] = colour.b;
}

}  // namespace

MATERIAL* GetPoolMaterial(int index) {
    return index < 0 ? nullptr : GetMaterialByIndex(static_cast<UINT>(index), FALSE);
}

MATERIAL* GetMeshMaterial(CMesh* mesh) {
    return mesh ? GetPoolMaterial(mesh->m_iMaterialIndex) : nullptr;
}

int GetSubMaterialNum(const MATERIAL* material) {
    return material ? static_cast<int>(material->dwSubMaterialNum) : 0;
}

bool GetSubMaterialEmissive(const MATERIAL* material, int sub, FRGB* out) {
    const SUBMATERIAL* s = Sub(material, sub);
    if (!s || !out)
        return false;
    out->r = s->Emissive[0];
    out->g = s->Emissive[1];
    out->b = s->Emissive[2];
    return true;
}

bool SetSubMaterialEmissive(MATERIAL* material, int sub, const FRGB& colour) {
    if (material && sub == -1) {
        for (UINT i = 0; i < material->dwSubMaterialNum; ++i)
            WriteEmissive(&material->lpSubMaterials[i], colour);
        return true;
    }
    SUBMATERIAL* s = Sub(material, sub);
    if (!s)
        return false;
    WriteEmissive(s, colour);
    return true;
}

int GetMaterialLayerNum(const MATERIAL* material, int sub) {
    const SUBMATERIAL* s = Sub(material, sub);
    return s ? static_cast<int>(s->dwLayerNum) : -1;
}

float GetSubMaterialOpacity(const MATERIAL* material, int sub) {
    const SUBMATERIAL* s = Sub(material, sub);
    return s ? s->fOpacity : 0.0f;
}

bool SetSubMaterialOpacity(MATERIAL* material, int sub, float opacity) {
    SUBMATERIAL* s = Sub(material, sub);
    if (!s)
        return false;
    s->fOpacity = s->Constants[15] = opacity;
    return true;
}

bool GetMaterialLayerParam(const MATERIAL* material, int sub, int layer, float out[3]) {
    const MATERIALLAYER* l = Layer(material, sub, layer);
    if (!l || !out)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = l->fParam[i];
    return true;
}

bool SetMaterialLayerParam(MATERIAL* material, int sub, int layer, const float value[3]) {
    MATERIALLAYER* l = Layer(material, sub, layer);
    if (!l || !value)
        return false;
    SUBMATERIAL* s = Sub(material, sub);
    for (int i = 0; i < 3; ++i)
        l->fParam[i] = value[i];
    if (l->iElementNum >= 0 && l->iElementNum < kSubMaterialLayerElements)
        for (int i = 0; i < 3; ++i)
            s->LayerConstants[l->iElementNum][i] = value[i];
    return true;
}

bool SetMaterialLayer(MATERIAL* material, int sub, int layer, const wchar_t* texture, DWORD flags, int uvIndex) {
    SUBMATERIAL* s = Sub(material, sub);
    if (!s || layer < 0 || static_cast<UINT>(layer) > s->dwLayerNum)
        return false;
    wchar_t* path = nullptr;
    if (texture) {
        const size_t length = std::wcslen(texture);
        path = new (std::nothrow) wchar_t[length + 1];
        if (!path)
            return false;
        std::wmemcpy(path, texture, length + 1);
    }
    EnterCriticalSection(&material->Lock);
    if (static_cast<UINT>(layer) == s->dwLayerNum) {
        MATERIALLAYER* grown = new (std::nothrow) MATERIALLAYER[s->dwLayerNum + 1];
        if (!grown) {
            LeaveCriticalSection(&material->Lock);
            delete[] path;
            return false;
        }
        for (UINT i = 0; i < s->dwLayerNum; ++i)
            grown[i] = s->lpLayers[i];
        delete[] s->lpLayers;
        s->lpLayers = grown;
        ++s->dwLayerNum;
    }
    MATERIALLAYER& l = s->lpLayers[layer];
    delete[] l.lpTexturePath;
    l.lpTexturePath = path;
    l.dwFlags = flags;
    l.iUVIndex = uvIndex;
    LeaveCriticalSection(&material->Lock);
    RebuildMaterialShader(material, sub);
    return true;
}

}  // namespace D3D_Engine
