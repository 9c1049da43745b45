/*
 * Builds material records from plain specs, copying texts and arrays so that the specs need not
 * outlive the call. MakeMaterial allocates the record and its array and has FillSubMaterial fill
 * each element; ClearSubMaterial is the counterpart for a sub-material filled on its own.
 */
#include "support/FakeMaterialRecords.h"

#include <cstring>
#include <cwchar>

namespace fakescene {

namespace {

char* NewText(const char* text) {
    char* copy = new char[std::strlen(text) + 1];
    std::strcpy(copy, text);
    return copy;
}

wchar_t* NewText(const std::wstring& text) {
    // No path becomes a null pointer, which delete[] accepts later.
    if (text.empty())
        return nullptr;
    wchar_t* copy = new wchar_t[text.size() + 1];
    std::wcscpy(copy, text.c_str());
    return copy;
}

}  // namespace

// Overwrites the pointers without freeing them, so a record in use must go through
// ClearSubMaterial first.
void FillSubMaterial(D3D_Engine::SUBMATERIAL& sub, const SubMaterialSpec& spec) {
    sub.lpName = NewText("sub");
    std::memcpy(sub.ColorA, spec.colorA, sizeof sub.ColorA);
    std::memcpy(sub.ColorB, spec.colorB, sizeof sub.ColorB);
    sub.fOpacity = spec.opacity;
    sub.fParamD = spec.paramD;
    sub.fParamE = spec.paramE;
    sub.fParamF = spec.paramF;
    sub.dwLayerNum = static_cast<UINT>(spec.layers.size());
    sub.lpLayers = spec.layers.empty() ? nullptr : new D3D_Engine::MATERIALLAYER[spec.layers.size()];
    for (size_t i = 0; i < spec.layers.size(); ++i) {
        D3D_Engine::MATERIALLAYER& layer = sub.lpLayers[i];
        const LayerSpec& from = spec.layers[i];
        layer.dwFlags = from.flags;
        layer.lpTexturePath = NewText(from.path);
        layer.iUVIndex = from.uv;
        std::memcpy(layer.fParam, from.params, sizeof layer.fParam);
        // The fourth value has a field of its own: params 1, 2, 3, 4 put 4 here.
        layer.fParam4 = from.params[3];
    }
}

void ClearSubMaterial(D3D_Engine::SUBMATERIAL& sub) {
    delete[] sub.lpName;
    sub.lpName = nullptr;
    // The paths go first, as their pointers are in the array freed next.
    for (UINT i = 0; i < sub.dwLayerNum; ++i)
        delete[] sub.lpLayers[i].lpTexturePath;
    delete[] sub.lpLayers;
    sub.lpLayers = nullptr;
    // With the count at zero and the pointers null, clearing again does nothing.
    sub.dwLayerNum = 0;
}

D3D_Engine::MATERIAL* MakeMaterial(const char* name, const std::vector<SubMaterialSpec>& subs) {
    auto* material = new D3D_Engine::MATERIAL;
    material->lpName = NewText(name);
    material->dwSubMaterialNum = static_cast<UINT>(subs.size());
    material->lpSubMaterials = subs.empty() ? nullptr : new D3D_Engine::SUBMATERIAL[subs.size()];
    for (size_t i = 0; i < subs.size(); ++i)
        FillSubMaterial(material->lpSubMaterials[i], subs[i]);
    return material;
}

}  // namespace fakescene
