/*
 * Reads and changes sub-materials and texture layers of a material record in place. Lookups go
 * through Sub and Layer, which turn a bad index into null, so callers can answer without touching
 * the record. Colour, opacity and layer parameters are written both to the record and to the
 * constants kept beside it, with no lock and no rebuild. A layer's texture, flags and coordinate
 * set are changed under the material's lock, and RebuildMaterialShader is called once the lock is
 * released.
 */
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
    // Negative indices are tested before the cast, since -1 as a UINT would be 4294967295.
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
    // A negative index is answered here because the cast to UINT would turn it into a huge slot
    // number.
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
    if (!out)
        return false;
    if (!s) {
        out->r = out->g = out->b = -1.0f;
        return false;
    }
    out->r = s->Emissive[0];
    out->g = s->Emissive[1];
    out->b = s->Emissive[2];
    return true;
}

bool SetSubMaterialEmissive(MATERIAL* material, int sub, const FRGB& colour) {
    SUBMATERIAL* s = Sub(material, sub);
    if (!s)
        return false;
    WriteEmissive(s, colour);
    return true;
}

int GetMaterialLayerNum(const MATERIAL* material, int sub) {
    const SUBMATERIAL* s = Sub(material, sub);
    return s ? static_cast<int>(s->dwLayerNum) : 0;
}

float GetSubMaterialOpacity(const MATERIAL* material, int sub) {
    const SUBMATERIAL* s = Sub(material, sub);
    return s ? s->fOpacity : -1.0f;
}

bool SetSubMaterialOpacity(MATERIAL* material, int sub, float opacity) {
    SUBMATERIAL* s = Sub(material, sub);
    if (!s)
        return false;
    // The opacity is held twice; writing one place alone would leave the record and the constants
    // disagreeing.
    s->fOpacity = s->Constants[15] = opacity;
    return true;
}

bool GetMaterialLayerParam(const MATERIAL* material, int sub, int layer, float out[3]) {
    const MATERIALLAYER* l = Layer(material, sub, layer);
    if (!out)
        return false;
    for (int i = 0; i < 3; ++i)
        out[i] = l ? l->fParam[i] : 0.0f;
    return l != nullptr;
}

bool SetMaterialLayerParam(MATERIAL* material, int sub, int layer, const float value[3]) {
    MATERIALLAYER* l = Layer(material, sub, layer);
    if (!l || !value)
        return false;
    SUBMATERIAL* s = Sub(material, sub);
    for (int i = 0; i < 3; ++i)
        l->fParam[i] = value[i];
    // iElementNum picks the layer's row in LayerConstants. A layer whose number falls outside the
    // rows has no constants to update, so only its record value changes.
    if (l->iElementNum >= 0 && l->iElementNum < kSubMaterialLayerElements)
        for (int i = 0; i < 3; ++i)
            s->LayerConstants[l->iElementNum][i] = value[i];
    return true;
}

int SetMaterialLayerTexture(MATERIAL* material, int sub, int layer, const wchar_t* path) {
    SUBMATERIAL* s = Sub(material, sub);
    if (!s || layer < 0)
        return -1;
    wchar_t* copy = nullptr;
    // The path is copied before the lock is taken, so a failed allocation returns with the record
    // untouched. A null path leaves `copy` null, which later clears the layer's texture.
    if (path) {
        const size_t length = std::wcslen(path);
        copy = new (std::nothrow) wchar_t[length + 1];
        if (!copy)
            return -1;
        std::wmemcpy(copy, path, length + 1);
    }
    EnterCriticalSection(&material->Lock);
    // An index at or past the count appends exactly one layer: asking for layer 7 of a
    // sub-material with 2 grows the array to 3 and returns 2.
    if (static_cast<UINT>(layer) >= s->dwLayerNum) {
        MATERIALLAYER* grown = new (std::nothrow) MATERIALLAYER[s->dwLayerNum + 1];
        if (!grown) {
            LeaveCriticalSection(&material->Lock);
            delete[] copy;
            return -1;
        }
        // Copying the elements hands their lpTexturePath pointers to the new array, so the paths
        // are not freed here along with the old one.
        for (UINT i = 0; i < s->dwLayerNum; ++i)
            grown[i] = s->lpLayers[i];
        delete[] s->lpLayers;
        s->lpLayers = grown;
        layer = static_cast<int>(s->dwLayerNum++);
        MATERIALLAYER& added = s->lpLayers[layer];
        added.dwFlags = 0x10000;  // alpha source 1: as the texture's alpha says
        added.fParam[0] = added.fParam[1] = added.fParam[2] = 1.0f;
        added.fParam4 = 1.0f;
        added.iUVIndex = 0;
    }
    MATERIALLAYER& l = s->lpLayers[layer];
    delete[] l.lpTexturePath;
    l.lpTexturePath = copy;
    LeaveCriticalSection(&material->Lock);
    RebuildMaterialShader(material, sub);
    return layer;
}

namespace {

// Changes one field of an existing layer under the material's lock, then rebuilds.
template <typename Change>
int EditLayer(MATERIAL* material, int sub, int layer, Change change) {
    // Sub also rejects a null material, which has to happen before its Lock is touched.
    if (!Sub(material, sub))
        return 0;
    // The layer count and array are read under the lock: a texture set elsewhere may grow them.
    EnterCriticalSection(&material->Lock);
    MATERIALLAYER* l = Layer(material, sub, layer);
    if (!l) {
        LeaveCriticalSection(&material->Lock);
        return 0;
    }
    change(*l);
    LeaveCriticalSection(&material->Lock);
    RebuildMaterialShader(material, sub);
    return 1;
}

}  // namespace

int SetMaterialLayerType(MATERIAL* material, int sub, int layer, DWORD type) {
    // The range test keeps the OR below from reaching bits above the map type. Type 5 on flags
    // 0x10003 gives 0x10005.
    if (type > MAPTYPE_LUMINANCE)
        return 0;
    return EditLayer(material, sub, layer,
                     [type](MATERIALLAYER& l) { l.dwFlags = (l.dwFlags & ~MATLAYER_MAPTYPE_MASK) | type; });
}

int SetMaterialLayerUVIndex(MATERIAL* material, int sub, int layer, int channel) {
    // Channel 1 is stored as 1, while 5 or -3 is stored as 2.
    const int stored = channel >= -2 && channel <= 1 ? channel : 2;
    return EditLayer(material, sub, layer, [stored](MATERIALLAYER& l) { l.iUVIndex = stored; });
}

int SetMaterialLayerMaskFlag(MATERIAL* material, int sub, int layer, DWORD flags) {
    return EditLayer(material, sub, layer, [flags](MATERIALLAYER& l) {
        // Bits of `flags` outside the mask are dropped, so passing 0 clears the mask bit and
        // leaves the layer's other flags alone.
        l.dwFlags = (l.dwFlags & ~static_cast<DWORD>(MATLAYER_MASK)) | (flags & MATLAYER_MASK);
    });
}

int SetMaterialLayerAlphaMode(MATERIAL* material, int sub, int layer, DWORD mode) {
    return EditLayer(material, sub, layer, [mode](MATERIALLAYER& l) {
        // Both alpha bits are replaced together: mode 0x20000 on flags 0x10005 gives 0x20005, not
        // 0x30005.
        l.dwFlags = (l.dwFlags & ~static_cast<DWORD>(MATLAYER_ALPHA_MASK)) | (mode & MATLAYER_ALPHA_MASK);
    });
}

}  // namespace D3D_Engine
