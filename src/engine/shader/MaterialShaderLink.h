#pragma once
// What the material shader builder and the recipe composer share: the element indices, link flags
// and layer rules, the snapshot of the element texts, and the layer walk that feeds a linker.
// Internal to the engine's material shaders.
#include "engine/MaterialRecord.h"
#include "engine/shader/PSLinker.h"
#include "engine/shader/ShaderPack.h"

#include <array>
#include <string>
#include <vector>

namespace D3D_Engine {

class Texture;

namespace MaterialLink {

constexpr int kMaxStages = 8;

// Element-text indices of the shader pack.
enum : int {
    ELEMENT_CONSTANTS = 0,
    ELEMENT_INPUT = 1,
    ELEMENT_OPACITY = 5,
    ELEMENT_OPACITY_MASK = 6,
    ELEMENT_PRT = 13,
    ELEMENT_TEX = 15,
    ELEMENT_TEX_REUSE = 16,
    ELEMENT_TEX_BAK_REUSE = 17,
    ELEMENT_TEX_A_RGB = 18,
    ELEMENT_TEX_A_NONE = 19,
    ELEMENT_TEX_RGB_A = 20,
    ELEMENT_TEX_RGBA_INV = 21,
    ELEMENT_TEX_RGB_INV = 22,
    ELEMENT_TEX_A_INV = 23,
    ELEMENT_PHONG = 25,
    ELEMENT_OUTPUT_MAIN = 27,
    ELEMENT_ATMOSPHERE = 29,
    ELEMENT_OUTPUT_RESULT = 30,
};

// Link-flag bits.
enum : DWORD {
    LINK_PS20 = 0x1,
    LINK_PS2X = 0x2,
    LINK_PRT = 0x18,
    LINK_PROFILE_ES = 0x200,
    LINK_SPECULAR = 0x100,
    LINK_PARAM_F = 0x400,
    LINK_UV_VN = 0x800,
    LINK_UV_NL = 0x1000,
    LINK_OPACITY_MASK = 0x4000,
    LINK_TARGETS = 0x8000,
    LINK_MAIN = 0x10000,
};

// A snapshot of the element texts, taken under the element lock so that a reload of the pack
// never frees a text while it is being linked.
struct ElementTexts {
    std::array<std::string, kPSElementSlots> text;
    std::array<bool, kPSElementSlots> present{};

    ElementTexts();
    const char* operator[](int index) const { return present[index] ? text[index].c_str() : nullptr; }
};

// The linker's profile bits are on: ps_2_x hardware or the OpenGL ES build.
bool Profile();
bool OpenGLES();
DWORD MapType(const MATERIALLAYER& layer);
bool Disabled(const MATERIALLAYER& layer);
bool Shares(const MATERIALLAYER& layer);
// The element of map type `type` by the map-type table, -1 when its conditions fail or its text
// is missing; `linkBit` receives the row's link bit whenever the conditions hold.
int ElementOfMapType(DWORD type, bool leading, DWORD* linkBit);
// The sampling texts after the first one of a layer, in recipe order.
void AddSamplingOptions(const MATERIALLAYER& layer, std::vector<int>& data);
// Prints "Texture Stage Num Over!".
void StageOverflow();
void SetLayerConstants(SUBMATERIAL* sub, int k, const MATERIALLAYER& layer);

typedef Texture* (*LayerTextureLoader)(const wchar_t* path);
// The layer walk of a build: texture stages, layer constants and element numbers, and (with a
// linker) the layer elements with their sampling texts; with a loader each stage's texture is
// loaded. Returns the number of layer elements.
int WalkLayers(SUBMATERIAL* sub, PSLinker* linker, const ElementTexts* texts, LayerTextureLoader loader);
// The elements after the layers: lighting and outputs, from slot `next`.
void CompleteLinker(PSLinker& linker, int next, const ElementTexts& texts);
// ComposeSubMaterialRecipe with the engine's effect targets given: `effectTargets` is true when
// both the effect depth surface and the glow surface exist (link flag mr). Tools compose with it.
int ComposeRecipe(SUBMATERIAL* sub, bool effectTargets);
// Completes a PRT variant for texture coordinate set `v` after `k` layer elements.
void CompleteVariant(PSLinker& linker, int k, int v, const ElementTexts& texts);

}  // namespace MaterialLink

}  // namespace D3D_Engine
