/*
 * Builds material records, either from an entry of a P3D file or from another record. Load finds
 * the entry, reads its block and passes it to NewMaterial, which allocates the record and resolves
 * the texture names; ReadMaterial and ReadMeshMaterial differ in the entry type they look for and
 * the iKind they set afterwards. CopyMaterial turns a record back into a block to reuse
 * NewMaterial, then copies the layers itself. The records own their strings and arrays, and a
 * half-built one is given to DestroyMaterial.
 */
#include "scene/mesh/MaterialLoad.h"

#include "engine/Engine.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "scene/mesh/MeshLoad.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <cwctype>
#include <new>

namespace D3D_Engine {

namespace {

wchar_t* CopyWide(const std::wstring& text) {
    // An empty text gives null, so a caller sees the same result for no text and for a failed
    // allocation. CopyNarrow differs: it gives an empty text a one-character buffer.
    if (text.empty())
        return nullptr;
    auto* out = new (std::nothrow) wchar_t[text.size() + 1];
    if (out)
        std::wmemcpy(out, text.c_str(), text.size() + 1);
    return out;
}

char* CopyNarrow(const std::string& text) {
    auto* out = new (std::nothrow) char[text.size() + 1];
    if (out)
        std::memcpy(out, text.c_str(), text.size() + 1);
    return out;
}

std::wstring Widen(const std::string& text) {
    // One wide character for each byte plus the terminator is room enough, as a multibyte
    // character never widens to more units than it has bytes. The spare zeros are cut off below.
    std::wstring out(text.size() + 1, L'\0');
    // The conversion answers only whether it succeeded, not how many characters it wrote.
    if (!MultiByteToWideChar(0, 0, text.c_str(), -1, out.data(), static_cast<int>(out.size())))
        return std::wstring();
    out.resize(std::wcslen(out.c_str()));
    return out;
}

std::wstring CurrentDirectory() {
    wchar_t buffer[MAX_PATH + 1] = {};
    GetCurrentDirectoryW(MAX_PATH, buffer);
    std::wstring dir = buffer;
    for (wchar_t& c : dir)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    if (dir.empty() || (dir.back() != L'/' && dir.back() != L'\\'))
        dir += L'\\';
    return dir;
}

// `missing` is a printf format that must take two strings, the lower-cased entry name and then the
// file path. Failures of the lookup and of the block are reported with OutputInfo; the result is
// null in both cases. The caller sets iKind.
MATERIAL* Load(const wchar_t* path, const char* name, uint16_t type, const char* missing) {
    const std::wstring directory = CurrentDirectory();
    P3DFile file;
    if (!OpenP3DFile(path, &file))
        return nullptr;
    // The name is lower-cased once and serves for the lookup, the messages and the record's
    // lpName.
    const std::string lower = LowerAscii(name);
    const int at = FindP3DEntry(file.dir, type, lower);
    char line[1024];
    if (at < 0) {
        std::snprintf(line, sizeof line, missing, lower.c_str(), file.narrowPath.c_str());
        OutputInfo(line);
        return nullptr;
    }
    uint32_t offset = file.dir.entries[static_cast<size_t>(at)].offset;
    P3DMaterialBlock block;
    std::string error;
    if (!ReadP3DMaterialBlock(*file.source, offset, file.dir.version, &block, &error)) {
        std::snprintf(line, sizeof line, "Material %s in P3D file %s refused: %s", lower.c_str(),
                      file.narrowPath.c_str(), error.c_str());
        OutputInfo(line);
        return nullptr;
    }
    MATERIAL* material = NewMaterial(block, directory);
    if (!material)
        return nullptr;
    material->lpName = CopyNarrow(lower);
    material->lpFileName = CopyWide(file.path);
    return material;
}

}  // namespace

std::wstring ResolveTexturePath(const std::string& name, const std::wstring& directory) {
    const std::wstring wide = Widen(name);
    if (wide.size() >= 2 &&
        (wide[0] == L'/' || wide[1] == L':' || (wide[0] == L'\\' && (wide[1] == L'/' || wide[1] == L'\\'))))
        return wide;
    if (!wide.empty() && wide[0] == L'\\')
        return directory + wide.substr(1);
    return directory + wide;
}

MATERIAL* NewMaterial(const P3DMaterialBlock& block, const std::wstring& directory) {
    auto* material = new (std::nothrow) MATERIAL;
    if (!material)
        return nullptr;
    // The lock is initialised before the first path that can reach DestroyMaterial.
    InitializeCriticalSection(&material->Lock);
    const size_t count = block.subMaterials.size();
    if (count) {
        material->lpSubMaterials = new (std::nothrow) SUBMATERIAL[count];
        if (!material->lpSubMaterials) {
            DestroyMaterial(material);
            return nullptr;
        }
        // The count is set only once the array exists, so a record never claims sub-materials it
        // has no storage for. The layer count below follows the same order.
        material->dwSubMaterialNum = static_cast<UINT>(count);
    }
    for (size_t i = 0; i < count; ++i) {
        const P3DSubMaterial& from = block.subMaterials[i];
        SUBMATERIAL& to = material->lpSubMaterials[i];
        to.dwFlags = from.flags;
        to.iId = from.id;
        to.lpName = from.name.empty() ? nullptr : CopyNarrow(from.name);
        std::memcpy(to.ColorA, from.diffuse, sizeof from.diffuse);
        // The fourth component comes from a separate field of the block: alpha here, the specular
        // value for ColorB. CopyMaterial splits them again in the same way.
        to.ColorA[3] = from.alpha;
        std::memcpy(to.ColorB, from.specular, sizeof from.specular);
        to.ColorB[3] = from.specularValue;
        to.fOpacity = from.opacity;
        std::memcpy(to.Emissive, from.emissive, sizeof from.emissive);
        std::memcpy(to.ParamC, from.second, sizeof from.second);
        to.fParamD = from.range;
        to.fParamE = from.shaderValue;
        to.fParamF = from.extra;
        if (from.layers.empty())
            continue;
        to.lpLayers = new (std::nothrow) MATERIALLAYER[from.layers.size()];
        if (!to.lpLayers) {
            DestroyMaterial(material);
            return nullptr;
        }
        to.dwLayerNum = static_cast<UINT>(from.layers.size());
        for (size_t k = 0; k < from.layers.size(); ++k) {
            const P3DLayer& l = from.layers[k];
            MATERIALLAYER& layer = to.lpLayers[k];
            layer.dwFlags = l.flags;
            // A layer without a texture name must stay null; resolving the empty name would give
            // the bare directory as its path.
            layer.lpTexturePath = l.texture.empty() ? nullptr : CopyWide(ResolveTexturePath(l.texture, directory));
            std::memcpy(layer.fParam, l.color, sizeof l.color);
            layer.fParam4 = l.amount;
            layer.iUVIndex = l.channel;
        }
    }
    return material;
}

MATERIAL* ReadMaterial(const wchar_t* path, const char* name) {
    MATERIAL* material = Load(path, name, P3DENTRY_MATERIAL, "Material %s not Found in P3D file %s!");
    if (material)
        material->iKind = 1;
    return material;
}

MATERIAL* ReadMeshMaterial(const wchar_t* path, const char* meshName) {
    MATERIAL* material = Load(path, meshName, P3DENTRY_MESH, "Mesh %s not Found in P3D file %s!");
    if (material)
        material->iKind = 0;
    return material;
}

MATERIAL* CopyMaterial(const MATERIAL* source, const char* newName) {
    if (!source) {
        OutputInfo("Material not found!");
        return nullptr;
    }
    P3DMaterialBlock block;
    // The block carries the sub-materials' own values but no layers, so NewMaterial leaves the
    // layer arrays for the second loop to fill.
    block.subMaterials.resize(source->dwSubMaterialNum);
    for (UINT i = 0; i < source->dwSubMaterialNum; ++i) {
        const SUBMATERIAL& from = source->lpSubMaterials[i];
        P3DSubMaterial& to = block.subMaterials[i];
        to.flags = from.dwFlags;
        to.id = from.iId;
        to.name = from.lpName ? from.lpName : "";
        std::memcpy(to.diffuse, from.ColorA, sizeof to.diffuse);
        to.alpha = from.ColorA[3];
        std::memcpy(to.specular, from.ColorB, sizeof to.specular);
        to.specularValue = from.ColorB[3];
        to.opacity = from.fOpacity;
        std::memcpy(to.emissive, from.Emissive, sizeof to.emissive);
        std::memcpy(to.second, from.ParamC, sizeof to.second);
        to.range = from.fParamD;
        to.shaderValue = from.fParamE;
        to.extra = from.fParamF;
    }
    // The texture paths are already resolved: they are copied as they stand.
    MATERIAL* copy = NewMaterial(block, std::wstring());
    if (!copy)
        return nullptr;
    for (UINT i = 0; i < source->dwSubMaterialNum; ++i) {
        const SUBMATERIAL& from = source->lpSubMaterials[i];
        SUBMATERIAL& to = copy->lpSubMaterials[i];
        if (!from.dwLayerNum)
            continue;
        to.lpLayers = new (std::nothrow) MATERIALLAYER[from.dwLayerNum];
        if (!to.lpLayers) {
            DestroyMaterial(copy);
            return nullptr;
        }
        to.dwLayerNum = from.dwLayerNum;
        for (UINT k = 0; k < from.dwLayerNum; ++k) {
            const MATERIALLAYER& a = from.lpLayers[k];
            MATERIALLAYER& b = to.lpLayers[k];
            b.dwFlags = a.dwFlags;
            // Each layer gets its own string, so the two records can be edited and destroyed
            // separately. An empty path becomes null.
            b.lpTexturePath = a.lpTexturePath && *a.lpTexturePath ? CopyWide(a.lpTexturePath) : nullptr;
            std::memcpy(b.fParam, a.fParam, sizeof b.fParam);
            b.fParam4 = a.fParam4;
            b.iUVIndex = a.iUVIndex;
        }
    }
    // A given name is lower-cased as in Load; without one the source's name is taken unchanged, or
    // an empty string if it has none.
    copy->lpName = CopyNarrow(newName ? LowerAscii(newName) : (source->lpName ? source->lpName : ""));
    std::wstring path = source->lpFileName ? source->lpFileName : L"";
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(std::towlower(static_cast<wint_t>(c)));
    copy->lpFileName = CopyWide(path);
    copy->iKind = 1;
    return copy;
}

}  // namespace D3D_Engine
