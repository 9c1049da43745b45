/*
 * Turns a sub-material's layers into pixel shader text in two passes that must agree.
 * ComposeRecipe picks an element for the enabled layers, counts texture stages, gathers link flags
 * and hashes the choices into the cache key. WalkLayers then replays the stored choices (iElement,
 * bNextReuse) to feed the linker, so composing has to come first, and CompleteLinker or
 * CompleteVariant appends what follows the layers. A change to the stage or reuse rules in one
 * pass has to be made in the other, or the key would no longer describe the linked text.
 */
#include "engine/shader/MaterialShaderLink.h"

#include "engine/Engine.h"
#include "engine/shader/MaterialShader.h"
#include "engine/shader/MaterialShaderCache.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/MD5.h"
#include "foundation/Memory.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace D3D_Engine {

namespace MaterialLink {

ElementTexts::ElementTexts() {
    std::lock_guard<std::mutex> lock(PSElementMutex());
    for (int i = 0; i < kPSElementSlots; ++i) {
        present[i] = g_lpPSElement[i] != nullptr;
        if (present[i])
            text[i] = g_lpPSElement[i];
    }
}

namespace {

bool HasElementText(int index) {
    std::lock_guard<std::mutex> lock(PSElementMutex());
    return g_lpPSElement[index] != nullptr;
}

}  // namespace

bool Profile() {
    return (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER2X) || (g_dwInit3DFlags & INIT3DFLAG_OPENGLES);
}

bool OpenGLES() {
    return (g_dwInit3DFlags & INIT3DFLAG_OPENGLES) != 0;
}

DWORD MapType(const MATERIALLAYER& layer) {
    return layer.dwFlags & MATLAYER_MAPTYPE_MASK;
}

bool Disabled(const MATERIALLAYER& layer) {
    return (layer.dwFlags & MATLAYER_DISABLED) != 0;
}

bool Shares(const MATERIALLAYER& layer) {
    return (layer.dwFlags & MATLAYER_SHARE_SAMPLE) != 0;
}

// The element of a layer of map type `type` by the map-type table: -1 when the row's conditions do
// not hold, or when its element text is missing. `linkBit` receives the row's link bit whenever the
// conditions hold.
int ElementOfMapType(DWORD type, bool leading, DWORD* linkBit) {
    struct Row {
        int element;
        bool profile;
        DWORD effect;
        DWORD bit;
    };
    // The map type's value indexes this table, so the row order is fixed, and a new type needs
    // both a row here and a raised bound in the check below.
    static const Row kRows[] = {
        {2, false, 0, 0},                        // colour
        {3, false, 0, 0},                        // diffuse
        {4, true, ME_SPECULAR_MAP, 0},           // specular
        {10, true, ME_NORMALMAP_TANGENT, 0x80},  // tangent normal
        {7, false, ME_SELFILLUM_MAP, 0x2000},    // self-illumination
        {5, false, 0, 0},                        // opacity (leading)
        {8, true, ME_REFLECTION_MAP, 0x40},      // reflection
        {9, true, ME_NORMALMAP_LOCAL, 0x80},     // local normal
        {11, true, ME_AO_MAP, 0x8},              // ambient occlusion
        {12, true, ME_SHADOW_MAP, 0x10},         // shadow
        {14, true, ME_LUMINANCE_MAP, 0x20},      // luminance
    };
    static const Row kOpacityMask = {ELEMENT_OPACITY_MASK, true, 0, LINK_OPACITY_MASK};
    *linkBit = 0;
    if (type > MAPTYPE_LUMINANCE)
        return -1;
    // An opacity layer becomes a mask once another kind of layer came before it: for opacity,
    // colour, opacity the first takes element 5 and the last ELEMENT_OPACITY_MASK, which needs the
    // profile.
    const Row& row = (type == MAPTYPE_OPACITY && !leading) ? kOpacityMask : kRows[type];
    if (row.profile && !Profile())
        return -1;
    if (row.effect && !(g_DeviceCaps.dwMaterialEffect & row.effect))
        return -1;
    *linkBit = row.bit;
    return HasElementText(row.element) ? row.element : -1;
}

// The sampling texts after the first one of a layer, in recipe order.
void AddSamplingOptions(const MATERIALLAYER& layer, std::vector<int>& data) {
    // Composing and walking both call this, so the order of the pushes decides the hashed records
    // and the linked text alike. Alpha values 0 and 1 add nothing.
    if (layer.dwFlags & MATLAYER_MASK)
        data.push_back(ELEMENT_TEX_RGB_A);
    const DWORD alpha = (layer.dwFlags & MATLAYER_ALPHA_MASK) >> MATLAYER_ALPHA_SHIFT;
    if (alpha == 3)
        data.push_back(ELEMENT_TEX_A_NONE);
    else if (alpha == 2)
        data.push_back(ELEMENT_TEX_A_RGB);
    const DWORD invert = layer.dwFlags & MATLAYER_INVERT_MASK;
    if (invert == MATLAYER_INVERT_MASK)
        data.push_back(ELEMENT_TEX_RGBA_INV);
    else if (invert == MATLAYER_INVERT_ALPHA)
        data.push_back(ELEMENT_TEX_A_INV);
    else if (invert == MATLAYER_INVERT_RGB)
        data.push_back(ELEMENT_TEX_RGB_INV);
}

void StageOverflow() {
    OutputInfoW(L"Texture Stage Num Over!\n", 0);
}

void SetLayerConstants(SUBMATERIAL* sub, int k, const MATERIALLAYER& layer) {
    sub->LayerConstants[k][0] = layer.fParam[0];
    sub->LayerConstants[k][1] = layer.fParam[1];
    sub->LayerConstants[k][2] = layer.fParam[2];
    sub->LayerConstants[k][3] = layer.fParam4;
}

int WalkLayers(SUBMATERIAL* sub, PSLinker* linker, const ElementTexts* texts, LayerTextureLoader loader) {
    int stages = 0, k = 0;
    bool shared = false;
    for (UINT i = 0; i < sub->dwLayerNum; ++i) {
        MATERIALLAYER& layer = sub->lpLayers[i];
        if (Disabled(layer))
            continue;
        // Cleared before the element test, so a layer that has no element or reuses a sample ends
        // with null. Without a loader the pointers stay as they were.
        if (loader)
            layer.lpTexture = nullptr;
        // A disabled layer leaves the sharing run intact, but an enabled layer that does not share
        // ends it even when it has no element.
        shared = shared && Shares(layer);
        if (layer.iElement < 0)
            continue;
        const bool reuse = Shares(layer) && shared;
        if (!reuse) {
            if (stages == kMaxStages) {
                StageOverflow();
                break;
            }
            if (loader)
                layer.lpTexture = loader(layer.lpTexturePath);
            ++stages;
        }
        std::vector<int> data;
        data.push_back(reuse ? ELEMENT_TEX_REUSE : ELEMENT_TEX);
        if (!Shares(layer) && layer.bNextReuse) {
            data.push_back(ELEMENT_TEX_BAK_REUSE);
            shared = true;
        }
        AddSamplingOptions(layer, data);
        if (linker) {
            // Slot 0 is the input text, so element k sits in linker slot k + 1, while the
            // constants and iElementNum count from 0.
            linker->AddElement(k + 1, (*texts)[layer.iElement], 0);
            for (size_t d = 0; d < data.size(); ++d)
                linker->AddElementData(k + 1, (*texts)[data[d]], 0, d == 0 ? 1 : 0);
            linker->SetElementRegister(k + 1, 0, layer.iUVIndex);
        }
        SetLayerConstants(sub, k, layer);
        layer.iElementNum = k;
        if (++k == kSubMaterialLayerElements)
            break;
    }
    return k;
}

// The elements after the layers: lighting and outputs, from slot `next`.
void CompleteLinker(PSLinker& linker, int next, const ElementTexts& texts) {
    linker.AddElement(next++, texts[ELEMENT_PHONG], 0);
    linker.AddElement(next++, texts[ELEMENT_OUTPUT_MAIN], 0);
    // Counting next up leaves no gap when this text is left out: starting from 3, the result goes
    // to slot 6 with it and to slot 5 without it.
    if (Profile() && (g_DeviceCaps.dwMaterialEffect & ME_ATMOSPHERE_SHADER) && texts[ELEMENT_ATMOSPHERE])
        linker.AddElement(next++, texts[ELEMENT_ATMOSPHERE], 0);
    linker.AddElement(next, texts[ELEMENT_OUTPUT_RESULT], 0);
}

// A PRT variant for texture coordinate set `v`.
void CompleteVariant(PSLinker& linker, int k, int v, const ElementTexts& texts) {
    linker.AddElement(k + 1, texts[ELEMENT_PRT], 0);
    linker.AddElementData(k + 1, texts[ELEMENT_TEX], 0, 1);
    linker.SetElementRegister(k + 1, 0, v);
    CompleteLinker(linker, k + 2, texts);
}

}  // namespace MaterialLink

using namespace MaterialLink;

int MaterialLink::ComposeRecipe(SUBMATERIAL* sub, bool effectTargets) {
    if (!sub)
        return 0;
    // Derived fields are reset first, so composing again after a layer change carries nothing
    // over, and the early return for shader versions below 2 leaves a null key and a stage count
    // of -1.
    sub->dwReserved = 0;
    MemFree(sub->lpBuffer);
    sub->lpBuffer = nullptr;
    MemFree(sub->lpKey);
    sub->lpKey = nullptr;
    sub->iStageNum = -1;
    sub->iFirstOpacityLayer = -1;
    sub->dwMapMask = 0;
    sub->dwLinkFlags = 0;
    sub->iMaskFreeLimit = 0;
    for (UINT i = 0; i < sub->dwLayerNum; ++i) {
        sub->lpLayers[i].iElement = -1;
        sub->lpLayers[i].bNextReuse = 0;
    }
    if (g_DeviceCaps.dwShaderVersion < 2)
        return 1;

    const bool profile = Profile();
    DWORD flags = (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER2X) ? LINK_PS2X : LINK_PS20;
    if (OpenGLES())
        flags |= LINK_PROFILE_ES;
    if (profile && effectTargets)
        flags |= LINK_TARGETS;
    if (profile && (g_DeviceCaps.dwMaterialEffect & ME_SPECULAR_MAP) && sub->fOpacity > 0.0f)
        flags |= LINK_SPECULAR;
    if (profile && sub->fParamF > 0.0f)
        flags |= LINK_PARAM_F;

    std::vector<uint32_t> records;
    // A record is a kind and a value: 0 layer element, 1 sampling text, 2 UV index, 3 link flags
    // or limit. Kinds 0 and 1 hold the slot in the low byte and the element in the next, so a
    // colour layer (element 2) in slot 1 with its own stage gives 0x0201, then 0x1000F01 for
    // ELEMENT_TEX.
    auto record = [&records](uint32_t kind, uint32_t value) {
        records.push_back(kind);
        records.push_back(value);
    };
    int stages = 0, n = 0, limit = 0;
    bool shared = false, leading = true;
    for (UINT i = 0; i < sub->dwLayerNum; ++i) {
        MATERIALLAYER& layer = sub->lpLayers[i];
        if (Disabled(layer))
            continue;
        int element = -1;
        shared = shared && Shares(layer);
        const DWORD type = MapType(layer);
        // The cast turns -1 and -2 into huge values, so without the profile only UV indices 0 to 2
        // can get an element.
        if (static_cast<uint32_t>(layer.iUVIndex) <= 2 || profile) {
            if (layer.iUVIndex == -2)
                flags |= LINK_UV_NL;
            else if (layer.iUVIndex == -1)
                flags |= LINK_UV_VN;
            DWORD bit = 0;
            element = ElementOfMapType(type, leading, &bit);
            flags |= bit;
            // With n elements before it, this layer's slot is n + 1, so two earlier elements give
            // a limit of 3. Only the first mask sets it, since 0 means unset.
            if (type == MAPTYPE_OPACITY && !leading && bit && limit == 0)
                limit = n + 1;
        }
        if (type == MAPTYPE_OPACITY && leading && sub->iFirstOpacityLayer < 0)
            sub->iFirstOpacityLayer = static_cast<int32_t>(i);
        // Updated after the lookup, so a layer is judged by those before it; several opacity
        // layers at the start all count as leading.
        leading = leading && type == MAPTYPE_OPACITY;
        layer.iElement = element;
        if (element < 0)
            continue;

        const bool reuse = Shares(layer) && shared;
        if (!reuse) {
            // Layers after the break keep the -1 from the reset, so the walk skips them and ends
            // with the same eight stages.
            if (stages == kMaxStages) {
                StageOverflow();
                layer.iElement = -1;
                break;
            }
            ++stages;
        }
        const uint32_t slot = static_cast<uint32_t>(n + 1);
        record(0, slot | static_cast<uint32_t>(element) << 8);
        record(1, 0x1000000u | static_cast<uint32_t>(reuse ? ELEMENT_TEX_REUSE : ELEMENT_TEX) << 8 | slot);
        sub->dwMapMask |= 1u << type;

        // Finds the next enabled layer that matters, passing over sharing layers that get no
        // element. If it shares, this layer is marked for reuse: colour followed by a sharing
        // specular layer records ELEMENT_TEX_BAK_REUSE here and ELEMENT_TEX_REUSE there, and the
        // two use one stage.
        if (!Shares(layer)) {
            for (UINT j = i + 1; j < sub->dwLayerNum; ++j) {
                const MATERIALLAYER& next = sub->lpLayers[j];
                if (Disabled(next))
                    continue;
                DWORD unused = 0;
                if (ElementOfMapType(MapType(next), false, &unused) < 0 && Shares(next))
                    continue;
                if (Shares(next)) {
                    layer.bNextReuse = 1;
                    shared = true;
                    record(1, slot | ELEMENT_TEX_BAK_REUSE << 8);
                }
                break;
            }
        }
        std::vector<int> options;
        AddSamplingOptions(layer, options);
        for (int option : options)
            record(1, slot | static_cast<uint32_t>(option) << 8);
        record(2, slot | (static_cast<uint32_t>(layer.iUVIndex) & 0xFF) << 16);
        // The twelfth element arrives with n at 11, is recorded and ends the loop; its constants
        // are c21, just below the material's at c22.
        if (n++ > 10)
            break;
    }
    sub->iStageNum = stages;
    sub->dwLinkFlags = flags;
    sub->iMaskFreeLimit = limit;
    // Both values are passed to Link, so they belong in the key. The layers' fParam values stay
    // out because they reach the shader as constants, and sub-materials differing only there share
    // a set.
    record(3, flags);
    record(3, static_cast<uint32_t>(limit));

    std::string key;
    GetMD5HexStringUpper(key, records.data(), records.size() * sizeof(uint32_t));
    // Room for 32 digits and the terminator, which the memset supplies. If the allocation fails
    // the key stays null while the result is still 1, so a caller has to test lpKey.
    sub->lpKey = static_cast<char*>(MemAlloc(33));
    if (sub->lpKey) {
        std::memset(sub->lpKey, 0, 33);
        std::memcpy(sub->lpKey, key.data(), key.size() < 32 ? key.size() : 32);
    }
    return 1;
}

bool LinkSubMaterialShaderText(const SUBMATERIAL* subMaterial, int slot, std::string* text) {
    if (!subMaterial || !text || !subMaterial->lpKey || slot < 0 || slot >= kMaterialShaderSlots)
        return false;
    // The walk writes the layer constants and element numbers: work on a copy of the record.
    SUBMATERIAL sub = *subMaterial;
    std::vector<MATERIALLAYER> layers(sub.lpLayers, sub.lpLayers + sub.dwLayerNum);
    sub.lpLayers = layers.data();
    const ElementTexts texts;
    PSLinker linker;
    linker.SetInclude(texts[ELEMENT_CONSTANTS]);
    linker.AddElement(0, texts[ELEMENT_INPUT], 0);
    const int k = WalkLayers(&sub, &linker, &texts, nullptr);
    // Slots 0 and 4 give -1, the main shaders; the others give the coordinate set, for example
    // slot 6: 6 % 4 - 1 = 1.
    const int variant = slot % 4 - 1;
    if (variant >= 0)
        CompleteVariant(linker, k, variant, texts);
    else
        CompleteLinker(linker, k + 1, texts);
    DWORD flags = sub.dwLinkFlags;
    if (variant >= 0)
        flags |= LINK_PRT;
    if (slot < 4)
        flags |= LINK_MAIN;
    linker.Link(flags, sub.iMaskFreeLimit);
    *text = linker.GetOutput();
    return true;
}

}  // namespace D3D_Engine
