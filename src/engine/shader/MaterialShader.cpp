/*
 * Builds, shares, binds and frees what a material needs for drawing: shader constants, layer
 * textures, pixel shaders and a CPU alpha mask for each submaterial. BuildMaterialShaders either
 * queues a request for the load thread or builds at once under the material's lock. Each
 * submaterial composes its recipe, then takes its shaders from the cache by key or links and
 * inserts them. The atomics bQueued, bBuilt and iGeneration tell threads whether work is pending,
 * finished or outdated. Releasing undoes a build and has to come before the next build of the same
 * submaterial, because building overwrites pointers without freeing them.
 */
#include "engine/shader/MaterialShader.h"
#include "engine/shader/MaterialShaderLink.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9Surface.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "d3d9/shader/D3DXBuffer.h"
#include "engine/Engine.h"
#include "engine/SceneServices.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "engine/shader/MaterialShaderCache.h"
#include "engine/shader/PSLinker.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"

#include <cstring>
#include <vector>

namespace D3D_Engine {

using namespace MaterialLink;

namespace {

Texture* LoadLayerTexture(const wchar_t* path) {
    return LoadTexture(path, 0, 1);
}

// The outcome is not returned: messages go to OutputInfo, and a slot left null later makes
// SetSubMaterialShader return false. The error buffer belongs to this function once CreateShader
// has filled it.
void CreateLinkedShader(PSLinker& linker, DWORD flags, int limit, IDirect3DPixelShader9** slot) {
    linker.Link(flags, limit);
    ID3DXBuffer* errors = nullptr;
    linker.CreateShader(slot, &errors);
    if (errors) {
        OutputInfo(static_cast<const char*>(errors->GetBufferPointer()));
        errors->Release();
    }
}

// Lays the parameters out as five registers of four floats, the block SetSubMaterialShader uploads
// at PSCONST_MATERIAL. An index here is a position the shader reads, so it cannot move alone.
void FillConstants(SUBMATERIAL* sub) {
    float* c = sub->Constants;
    std::memcpy(c + 0, sub->ColorA, sizeof sub->ColorA);
    std::memcpy(c + 4, sub->ColorB, sizeof sub->ColorB);
    std::memcpy(c + 8, sub->Emissive, sizeof sub->Emissive);
    c[11] = sub->fParamF;
    // The shader gets the reciprocal: 4 becomes 0.25. Zero and negative values become a million,
    // which avoids a division by zero.
    c[12] = sub->fParamD > 0.0f ? 1.0f / sub->fParamD : 1000000.0f;
    c[13] = 0.0f;
    c[14] = sub->fParamE;
    c[15] = sub->fOpacity;
    std::memcpy(c + 16, sub->ParamC, sizeof sub->ParamC);
    c[19] = 1.0f;
}

// The fixed pipeline: textures of the colour, self-illumination and leading opacity layers only.
void BuildFixedPipeline(SUBMATERIAL* sub) {
    // stages counts load attempts and n counts textures that did load, so a failed load uses up a
    // stage but no constants element.
    int stages = 0, n = 0;
    // leading holds while the enabled layers met so far are all opacity layers. An opacity layer
    // after another type sets blocked, which shuts out that layer and the ones behind it. In the
    // order opacity, colour, opacity, colour, just the first two can get a texture.
    bool leading = true, blocked = false;
    for (UINT i = 0; i < sub->dwLayerNum; ++i) {
        MATERIALLAYER& layer = sub->lpLayers[i];
        layer.lpTexture = nullptr;
        if (Disabled(layer))
            continue;
        const DWORD type = MapType(layer);
        if (type == MAPTYPE_OPACITY && !leading)
            blocked = true;
        const bool qualifies =
            (type == MAPTYPE_COLOR || type == MAPTYPE_SELFILLUMINATION || (type == MAPTYPE_OPACITY && leading)) &&
            layer.iUVIndex >= -1 && layer.iUVIndex <= 2 && (layer.dwFlags & MATLAYER_FIXED_MASK) == 0 && !blocked;
        if (type == MAPTYPE_OPACITY && leading) {
            // Recorded even if the layer fails the tests above and gets no texture; BuildAlphaMask
            // checks the texture and UV index itself.
            if (sub->iFirstOpacityLayer < 0)
                sub->iFirstOpacityLayer = static_cast<int32_t>(i);
        } else {
            leading = false;
        }
        if (!qualifies)
            continue;
        if (stages == kMaxStages) {
            StageOverflow();
            break;
        }
        layer.lpTexture = LoadTexture(layer.lpTexturePath, 0, 1);
        ++stages;
        if (layer.lpTexture) {
            SetLayerConstants(sub, n, layer);
            layer.iElementNum = n;
            // The last constants element is taken, so another texture would have nowhere to put
            // its values.
            if (n == kSubMaterialLayerElements - 1)
                break;
            ++n;
        }
    }
}

// The source of the alpha mask: the frame's file loaded again, or the frame's own texture.
IDirect3DTexture9* LoadMaskSource(IDirect3DDevice9* device, const TEXTUREFRAME* frame, bool* owned) {
    *owned = false;
    // Without a stored path there is nothing to load again. The frame lends its texture, and owned
    // stays false so that the caller does not release it.
    if (!frame->lpFileName) {
        return frame->lpTexture;
    }
    // Computed from the frame's recorded size, so the reloaded picture skips as many top levels as
    // a picture of that size does elsewhere.
    const DWORD mipFilter = GetTextureMipFilter(frame->iWidth, frame->iHeight);
    IDirect3DTexture9* texture = nullptr;
    HRESULT result = D3DERR_INVALIDCALL;
    // If this open succeeds but reading fails, bytes stays empty, result keeps its failure value
    // and null is returned. The path-based loader below is tried only when the open itself fails.
    if (FILE* file = FileOpenW(frame->lpFileName, L"rb", FILE_LOCATION_PACKAGE)) {
        std::vector<unsigned char> bytes;
        if (FileSeek(file, 0, SEEK_END) == 0) {
            const long size = FileTell(file);
            if (size > 0 && FileSeek(file, 0, SEEK_SET) == 0) {
                bytes.resize(static_cast<size_t>(size));
                if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size())
                    bytes.clear();
            }
        }
        FileClose(file);
        if (!bytes.empty())
            result = D3DXCreateTextureFromFileInMemoryEx(
                device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, mipFilter, 0, nullptr, nullptr, &texture);
    } else {
        result = CreateTextureFromFileEx(device, frame->lpFileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
                                         D3DFMT_FROM_FILE, D3DPOOL_MANAGED, D3DX_FILTER_LINEAR, mipFilter, 0, nullptr,
                                         nullptr, &texture);
    }
    *owned = result == D3D_OK && texture;
    return *owned ? texture : nullptr;
}

// Picks the mask value by the layer's alpha mode: 3 is opaque, 2 a weighted sum of three channels,
// 1 the alpha byte, and otherwise the first byte. Bytes 100, 200, 50 in mode 2 give 30 + 120 + 5 =
// 155, and inverting turns that into 100.
BYTE MaskByte(const BYTE* texel, DWORD layerFlags) {
    const DWORD alpha = (layerFlags & MATLAYER_ALPHA_MASK) >> MATLAYER_ALPHA_SHIFT;
    BYTE value = texel[0];
    if (alpha == 3) {
        value = 255;
    } else if (alpha == 2) {
        const float sum = 0.3f * texel[0] + 0.6f * texel[1] + 0.1f * texel[2];
        // Capped before the cast, since a float of 256 or more does not fit a BYTE.
        value = sum >= 255.0f ? 255 : static_cast<BYTE>(sum);
    } else if (alpha == 1) {
        value = texel[3];
    }
    if (layerFlags & MATLAYER_INVERT_ALPHA)
        value = static_cast<BYTE>(~value);
    return value;
}

// A CPU copy of the first opacity layer's alpha, for picking through cut-out surfaces.
void BuildAlphaMask(SUBMATERIAL* sub) {
    // The old mask goes first, so that an early return below leaves no mask from a previous build.
    std::memset(sub->AlphaMaskHeader, 0, sizeof sub->AlphaMaskHeader);
    MemFree(sub->lpAlphaMask);
    sub->lpAlphaMask = nullptr;
    const int first = sub->iFirstOpacityLayer;
    if (first < 0 || static_cast<UINT>(first) >= sub->dwLayerNum)
        return;
    const MATERIALLAYER& layer = sub->lpLayers[first];
    const Texture* texture = layer.lpTexture;
    if (!texture || layer.iUVIndex < 0 || layer.iUVIndex > 2 || texture->iFrameNum < 1 || !texture->lpFrames[0])
        return;
    const TEXTUREFRAME* frame = texture->lpFrames[0];
    if (frame->iWidth < 1 || frame->iHeight < 1)
        return;
    const UINT width = static_cast<UINT>(frame->iWidth), height = static_cast<UINT>(frame->iHeight);
    // The header is filled before the steps that can fail. A filled header may therefore stand
    // beside a null lpAlphaMask, and readers have to test the pointer.
    sub->AlphaMaskHeader[0] = width;
    sub->AlphaMaskHeader[1] = height;
    sub->AlphaMaskHeader[2] = D3DFMT_A8;
    sub->AlphaMaskHeader[3] = static_cast<DWORD>(layer.iUVIndex);
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (!device)
        return;
    IDirect3DTexture9* copy = nullptr;
    // The source may be compressed, reduced by level skipping or not lockable. Copying it into a
    // system-memory A8R8G8B8 texture gives four bytes per texel at the frame's recorded size,
    // whatever the source looks like.
    if (device->CreateTexture(width, height, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &copy, nullptr) != D3D_OK ||
        !copy)
        return;
    bool owned = false;
    IDirect3DTexture9* source = LoadMaskSource(device, frame, &owned);
    IDirect3DSurface9 *from = nullptr, *to = nullptr;
    if (source && source->GetSurfaceLevel(0, &from) == D3D_OK && copy->GetSurfaceLevel(0, &to) == D3D_OK &&
        D3DXLoadSurfaceFromSurface(to, nullptr, nullptr, from, nullptr, nullptr, 4, 0) == D3D_OK) {
        D3DLOCKED_RECT locked = {};
        if (copy->LockRect(0, &locked, nullptr, D3DLOCK_READONLY) == D3D_OK && locked.pBits) {
            BYTE* mask = static_cast<BYTE*>(MemAlloc(static_cast<long long>(width) * height));
            if (mask) {
                for (UINT y = 0; y < height; ++y) {
                    // Locked rows are Pitch bytes apart, which can exceed width * 4. The mask has
                    // no padding: texel (x, y) is at y * width + x.
                    const BYTE* row = static_cast<const BYTE*>(locked.pBits) + static_cast<size_t>(y) * locked.Pitch;
                    for (UINT x = 0; x < width; ++x)
                        mask[static_cast<size_t>(y) * width + x] = MaskByte(row + x * 4, layer.dwFlags);
                }
                sub->lpAlphaMask = mask;
            }
            copy->UnlockRect(0);
        }
    }
    // Reached on success and failure alike, hence the null tests. A borrowed source still belongs
    // to its frame and is left alone.
    if (from)
        from->Release();
    if (to)
        to->Release();
    if (owned)
        source->Release();
    copy->Release();
}

// Clearing each slot makes a second call on the same array harmless.
void ReleaseShaders(IDirect3DPixelShader9** shaders) {
    for (int slot = 0; slot < kMaterialShaderSlots; ++slot) {
        if (shaders[slot])
            shaders[slot]->Release();
        shaders[slot] = nullptr;
    }
}

// The release store to bBuilt pairs with the acquire load in NothingToBuild: a thread that reads 1
// there also sees what the build wrote before it.
void MarkBuilt(MATERIAL* material, bool built) {
    material->bQueued.store(0, std::memory_order_release);
    material->bBuilt.store(built ? 1 : 0, std::memory_order_release);
}

// Step 1 of a build: true when there is nothing to do.
bool NothingToBuild(const MATERIAL* material, DWORD flags, int generation) {
    if (material->bBuilt.load(std::memory_order_acquire))
        return true;
    const bool queued = material->bQueued.load(std::memory_order_acquire) != 0;
    // A request is already waiting, so a second one would be redundant. A direct call without
    // MATBUILD_ASYNC goes on and builds; the waiting request later finds bBuilt set and does
    // nothing.
    if ((flags & MATBUILD_ASYNC) && queued)
        return true;
    // The load thread drops a request that was cancelled or overtaken: one carrying generation 3
    // is void once the material stands at 4.
    if ((flags & MATBUILD_LOAD_THREAD) && (!queued || generation != material->iGeneration.load()))
        return true;
    return false;
}

}  // namespace

int ComposeSubMaterialRecipe(SUBMATERIAL* sub) {
    // Both surfaces have to exist for the flag to be true; one alone counts as neither.
    return ComposeRecipe(sub, g_Effect3D.lpEffectDepthSurf && g_Effect3D.lpGlowSurf);
}

int BuildSubMaterialShader(SUBMATERIAL* sub, DWORD flags) {
    if (!sub)
        return 0;
    FillConstants(sub);
    // Has to run before the key, stage number, link flags and limit are read below.
    ComposeSubMaterialRecipe(sub);
    if (g_DeviceCaps.dwShaderVersion < 2) {
        BuildFixedPipeline(sub);
        BuildAlphaMask(sub);
        return 1;
    }
    if (!sub->lpKey) {
        // Without a key (no memory for it) there is nothing to share or give back: no shaders.
        BuildAlphaMask(sub);
        return 1;
    }
    // The three extra shaders cost linking time, so they are made on request or in editor mode,
    // and not when iStageNum is -1.
    const bool wantVariants = sub->iStageNum != -1 &&
                              ((flags & MATBUILD_PRT_VARIANTS) || (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_EDITORMODE));
    MaterialPixelShaderCache& cache = GetMaterialPixelShaderCache();
    MATERIALPIXELSHADER shaders;
    // A count below 1 afterwards means the cache had no shaders to hand out for this key, and they
    // are linked here.
    cache.Acquire(shaders, sub->lpKey, wantVariants);
    if (shaders.iRefCount < 1) {
        const ElementTexts texts;
        PSLinker linker;
        linker.SetInclude(texts[ELEMENT_CONSTANTS]);
        linker.AddElement(0, texts[ELEMENT_INPUT], 0);
        // One walk does two jobs: it loads the layer textures through the callback and adds the
        // layers' elements to the linker.
        const int k = WalkLayers(sub, &linker, &texts, LoadLayerTexture);
        PSLinker variants[3];
        // Copied after the shared layer elements are in but before CompleteLinker adds the main
        // ending, because each variant gets an ending of its own.
        if (wantVariants)
            for (auto& variant : variants)
                variant = linker;
        CompleteLinker(linker, k + 1, texts);

        MATERIALPIXELSHADER linked;
        linked.bVariants = wantVariants ? 1 : 0;
        const int limit = sub->iMaskFreeLimit;
        const DWORD linkFlags = sub->dwLinkFlags;
        if (OpenGLES()) {
            // Linking works on a copy, so the link with LINK_MAIN below starts from the same
            // elements. Slots 0 to 3 hold the main shader and its variants with LINK_MAIN; 4 to 7
            // hold the same four without it, for OpenGL ES. Variant 1 thus fills slots 2 and 6.
            PSLinker copy = linker;
            CreateLinkedShader(copy, linkFlags, limit, &linked.lpShaders[4]);
        }
        CreateLinkedShader(linker, linkFlags | LINK_MAIN, limit, &linked.lpShaders[0]);
        if (g_dwInit3DFlags & INIT3DFLAG_SHADERDEBUG)
            linker.WriteLog("ShaderLog.txt");
        if (wantVariants) {
            for (int v = 0; v < 3; ++v) {
                CompleteVariant(variants[v], k, v, texts);
                if (OpenGLES()) {
                    PSLinker copy = variants[v];
                    CreateLinkedShader(copy, linkFlags | LINK_PRT, limit, &linked.lpShaders[5 + v]);
                }
                CreateLinkedShader(variants[v], linkFlags | LINK_PRT | LINK_MAIN, limit, &linked.lpShaders[1 + v]);
            }
        }
        cache.Insert(shaders, sub->lpKey, &linked);
        // A count of 2 or more makes the set linked here surplus: it is released, and the
        // submaterial uses the one in shaders.
        if (linked.iRefCount >= 2)
            ReleaseShaders(linked.lpShaders);
    } else {
        // Cached shaders spare the linking, but layer textures belong to the submaterial and still
        // have to be loaded.
        WalkLayers(sub, nullptr, nullptr, LoadLayerTexture);
    }
    // The pointers are copied without AddRef. The cache's count for the key keeps them alive,
    // which is why release goes through the cache too.
    std::memcpy(sub->lpShaders, shaders.lpShaders, sizeof sub->lpShaders);
    // Comes after the layer walk because the mask is read from a layer's loaded texture.
    BuildAlphaMask(sub);
    return 1;
}

int ReleaseSubMaterialShader(SUBMATERIAL* sub) {
    if (!sub)
        return 0;
    sub->dwMapMask = 0;
    sub->dwLinkFlags = 0;
    sub->iMaskFreeLimit = 0;
    sub->iStageNum = -1;
    sub->iFirstOpacityLayer = -1;
    for (UINT i = 0; i < sub->dwLayerNum; ++i) {
        MATERIALLAYER& layer = sub->lpLayers[i];
        ReleaseTexture(layer.lpTexture);
        layer.lpTexture = nullptr;
        layer.bNextReuse = 0;
        layer.iElement = -1;
        layer.iElementNum = -1;
    }
    // The device shaders are released by the last user of the key. With two submaterials sharing
    // one, the first release leaves a count of 1 and merely forgets the pointers; the second
    // reaches 0 and frees them. The key is needed here, so it is freed further down.
    if (sub->lpKey && GetMaterialPixelShaderCache().Release(sub->lpKey) < 1)
        ReleaseShaders(sub->lpShaders);
    for (auto& shader : sub->lpShaders)
        shader = nullptr;
    sub->dwReserved = 0;
    MemFree(sub->lpBuffer);
    sub->lpBuffer = nullptr;
    MemFree(sub->lpKey);
    sub->lpKey = nullptr;
    MemFree(sub->lpAlphaMask);
    sub->lpAlphaMask = nullptr;
    std::memset(sub->AlphaMaskHeader, 0, sizeof sub->AlphaMaskHeader);
    return 1;
}

int BuildMaterialShaders(MATERIAL* material, DWORD flags, int generation) {
    if (!material)
        return 0;
    // A cheap test without the lock. It is repeated under the lock because another thread may have
    // built or queued the material in between.
    if (NothingToBuild(material, flags, generation))
        return 1;
    EnterCriticalSection(&material->Lock);
    if (NothingToBuild(material, flags, generation)) {
        LeaveCriticalSection(&material->Lock);
        return 1;
    }
    // Without a running load thread an asynchronous call falls through and builds at once. On the
    // queued path a return of 1 does not mean that the shaders exist yet.
    if ((flags & MATBUILD_ASYNC) && g_hLoadThread.load() && !g_bStopLoadThread.load()) {
        auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
        if (request) {
            std::memset(request, 0, sizeof(*request));
            // Set before Push, since the load thread may take the request immediately and would
            // drop it if bQueued were still 0. The new generation is stored before Push for the
            // same reason.
            material->bQueued.store(1, std::memory_order_release);
            material->dwBuildFlags = flags;
            request->dwKind = 1;
            request->iIndex = material->iIndex;
            request->iID = material->iId;
            // Layer textures load with setDirectory 0, so relative paths depend on the current
            // directory; the request carries the caller's along.
            GetCurrentDirectoryW(MAX_PATH, request->szPath);
            request->dwFlags = flags;
            const int32_t next = material->iGeneration.load() + 1;
            material->iGeneration.store(next);
            request->dwParam = static_cast<uintptr_t>(static_cast<uint32_t>(next));
            // A request that was not accepted still belongs to this function. Clearing bQueued
            // lets a later call try again.
            if (g_LoadQueue.Push(request, 0, 0, (flags & MATBUILD_QUEUE_FRONT) ? 0 : 1) != 1) {
                MemFree(request);
                material->bQueued.store(0, std::memory_order_release);
            }
        }
        LeaveCriticalSection(&material->Lock);
        return 1;
    }
    material->dwBuildFlags = flags;
    for (UINT i = 0; i < material->dwSubMaterialNum; ++i)
        BuildSubMaterialShader(&material->lpSubMaterials[i], flags);
    // Published after the last submaterial is finished, so bBuilt never announces a half-built
    // material.
    MarkBuilt(material, true);
    LeaveCriticalSection(&material->Lock);
    return 1;
}

int ReleaseMaterialShaders(MATERIAL* material) {
    if (!material)
        return 0;
    EnterCriticalSection(&material->Lock);
    if (material->bBuilt.load(std::memory_order_acquire)) {
        // Unpublished first: a renderer that still sees the flag set sees the shaders too.
        material->bBuilt.store(0, std::memory_order_release);
        for (UINT i = 0; i < material->dwSubMaterialNum; ++i)
            ReleaseSubMaterialShader(&material->lpSubMaterials[i]);
    }
    // Runs for unbuilt materials too: clearing bQueued cancels a waiting request, which
    // NothingToBuild then rejects on the load thread.
    MarkBuilt(material, false);
    LeaveCriticalSection(&material->Lock);
    return 1;
}

// An index of -1 rebuilds all submaterials with the flags of the last build. A material that is
// not built is left alone and gives 1, whatever the index; on a built one an index out of range
// gives 0.
int RebuildMaterialShader(MATERIAL* material, int index) {
    if (!material)
        return 0;
    EnterCriticalSection(&material->Lock);
    int result = 1;
    if (material->bBuilt.load(std::memory_order_acquire)) {
        if (index == -1) {
            for (UINT i = 0; i < material->dwSubMaterialNum; ++i) {
                ReleaseSubMaterialShader(&material->lpSubMaterials[i]);
                BuildSubMaterialShader(&material->lpSubMaterials[i], material->dwBuildFlags);
            }
        } else if (index >= 0 && static_cast<UINT>(index) < material->dwSubMaterialNum) {
            ReleaseSubMaterialShader(&material->lpSubMaterials[index]);
            BuildSubMaterialShader(&material->lpSubMaterials[index], material->dwBuildFlags);
        } else {
            result = 0;
        }
    }
    LeaveCriticalSection(&material->Lock);
    return result;
}

void DestroyMaterial(MATERIAL* material) {
    if (!material)
        return;
    // Has to come first, as it uses the lock, the submaterials and the layers freed below. No
    // other thread may still use the material, because its lock and record go at the end.
    ReleaseMaterialShaders(material);
    delete[] material->lpName;
    delete[] material->lpFileName;
    for (UINT i = 0; i < material->dwSubMaterialNum; ++i) {
        SUBMATERIAL& sub = material->lpSubMaterials[i];
        delete[] sub.lpName;
        for (UINT j = 0; j < sub.dwLayerNum; ++j)
            delete[] sub.lpLayers[j].lpTexturePath;
        delete[] sub.lpLayers;
    }
    delete[] material->lpSubMaterials;
    DeleteCriticalSection(&material->Lock);
    delete material;
}

bool SetSubMaterialShader(IDirect3DDevice9* device, const SUBMATERIAL* sub, int slot) {
    if (!device || !sub || slot < 0 || slot >= kMaterialShaderSlots || !sub->lpShaders[slot])
        return false;
    D3D_Engine::SetPixelShader(sub->lpShaders[slot]);
    // The count is in registers of four floats, hence the division; the layer constants below
    // already count whole registers.
    device->SetPixelShaderConstantF(PSCONST_MATERIAL, sub->Constants, kSubMaterialConstants / 4);
    device->SetPixelShaderConstantF(PSCONST_MATERIAL_LAYER, &sub->LayerConstants[0][0], kSubMaterialLayerElements);
    // Samplers follow the texture stages: one per layer element that does not share the
    // previous layer's sample.
    DWORD sampler = 0;
    bool shared = false;
    for (UINT i = 0; i < sub->dwLayerNum && sampler < kMaxStages; ++i) {
        const MATERIALLAYER& layer = sub->lpLayers[i];
        if (Disabled(layer))
            continue;
        // Sharing lasts through an unbroken run of sharing layers. If A allows reuse, B and C
        // share and D does not, A takes sampler 0, B and C none, and D sampler 1. The update
        // stands before the element test so that a skipped layer which does not share also ends
        // the run.
        shared = shared && Shares(layer);
        if (layer.iElement < 0 || layer.iElementNum < 0)
            continue;
        if (!(Shares(layer) && shared))
            device->SetTexture(sampler++, GetDeviceTexture(layer.lpTexture));
        if (!Shares(layer) && layer.bNextReuse)
            shared = true;
    }
    return true;
}

}  // namespace D3D_Engine
