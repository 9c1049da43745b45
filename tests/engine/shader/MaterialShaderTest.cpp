// Material pixel shaders: recipes and keys, every composition the layer flags produce (assembled,
// translated and compiled on GLES2), the shader log, and a material drawn with colour, opacity and
// mask layers.
#include "engine/shader/MaterialShaderTestSupport.h"

#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "engine/draw/RenderState.h"
#include "engine/image/Texture.h"
#include "support/AssembledShaders.h"
#include "support/ImageWriters.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <dirent.h>
#include <iterator>
#include <thread>
#include <vector>

using namespace D3D_Engine;
using fakescene::LayerSpec;
using fakescene::SubMaterialSpec;
using materialtest::MaterialShaderTest;

namespace {

LayerSpec Layer(DWORD flags, int uv = 0, const wchar_t* path = L"") {
    LayerSpec layer;
    layer.flags = flags;
    layer.uv = uv;
    layer.path = path;
    return layer;
}

// The layer list is taken by value, so callers can pass a braced list and it is moved rather than
// copied again. The other fields keep the defaults of SubMaterialSpec, and a test that needs an
// opacity or parameter F sets it on the result.
SubMaterialSpec Spec(std::vector<LayerSpec> layers) {
    SubMaterialSpec spec;
    spec.layers = std::move(layers);
    return spec;
}

// A sub-material record that frees itself.
struct Sub {
    explicit Sub(const SubMaterialSpec& spec) { fakescene::FillSubMaterial(record, spec); }
    // The shader release comes first because it takes the record while that is still filled;
    // clearing comes last.
    ~Sub() {
        ReleaseSubMaterialShader(&record);
        fakescene::ClearSubMaterial(record);
    }
    // A copy would release and clear the same record a second time from its own destructor, so
    // copying is ruled out.
    Sub(const Sub&) = delete;
    Sub& operator=(const Sub&) = delete;
    SUBMATERIAL record;
};

// The engine's lighting registers for one draw.
struct Lighting {
    float ambient[4];
    float vector[4];  // towards the light
    float colour[4];
};

// Draws a full-view quad facing +z (its normal and eye vector (0, 0, 1)) with the material's
// shader, blended over black.
void DrawQuad(IDirect3DDevice9* device, Sub& sub, const Lighting& light) {
    // The position goes through untouched, so the quad's corners are given straight in clip space,
    // with w filled in as 1 from the three-float element. Both oT1 and oT2 take c0, which makes
    // one constant serve as normal and eye vector for the whole quad.
    const char* kVertexShader = "vs_2_0\n"
                                "dcl_position v0\n"
                                "dcl_texcoord v1\n"
                                "mov oPos, v0\n"
                                "mov oT0, v1\n"
                                "mov oT1, c0\n"
                                "mov oT2, c0\n";
    IDirect3DVertexShader9* vs = testsupport::AssembleVertexShader(device, kVertexShader);
    ASSERT_NE(vs, nullptr);
    // Three floats of position and then two of texture coordinate: the second element starts at
    // byte 12 and a vertex is 20 bytes, the stride that DrawPrimitiveUP is given below.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);

    // This is the c0 that the vertex shader copies to both texture coordinates. It must stay (0,
    // 0, 1), as the expected colours of the lighting test are worked out from a face turned to +z.
    const float normal[4] = {0.0f, 0.0f, 1.0f, 0.0f};
    device->SetVertexShaderConstantF(0, normal, 1);
    const float constant[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    device->SetPixelShaderConstantF(PSCONST_AMBIENT, light.ambient, 1);
    device->SetPixelShaderConstantF(PSCONST_LIGHTVECTOR, light.vector, 1);
    device->SetPixelShaderConstantF(PSCONST_CONSTANT, constant, 1);
    device->SetPixelShaderConstantF(PSCONST_LIGHTCOLOR, light.colour, 1);
    // c7.w: the opacity of the draw, which the result element scales the output by.
    const float opaque[4] = {0.0f, 1.0f, 1.0f, 1.0f};
    device->SetPixelShaderConstantF(7, opaque, 1);
    // The sampler states are written after the material is bound, so they are the last ones set
    // before the draw. Point sampling without mip levels makes a pixel take exactly one texel;
    // with linear filtering the opaque and clear halves of a mask would run into each other. Three
    // stages are enough for the materials drawn here, which have at most three layers.
    ASSERT_TRUE(SetSubMaterialShader(device, &sub.record, 0));
    for (DWORD s = 0; s < 3; ++s) {
        device->SetSamplerState(s, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(s, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(s, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        device->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    D3D_Engine::SetVertexDeclaration(declaration);
    D3D_Engine::SetVertexShader(vs);
    // Without depth test and culling the quad is drawn whatever its depth or winding, so a missing
    // pixel can only come from the shader or the blend.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    // The result is source x alpha + target x (1 - alpha), applied to the alpha channel too. The
    // target is cleared to opaque black just below, so a pixel with alpha 0 reads back as (0, 0,
    // 0, 255).
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    // Four strip vertices of x, y, z, u, v. The top corners (y = 1) have v = 0 and the bottom ones
    // v = 1, so the texture's first row is drawn at the top and its left column at the left.
    const float quad[] = {-1, 1, 0, 0, 0, 1, 1, 0, 1, 0, -1, -1, 0, 0, 1, 1, -1, 0, 1, 1};
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20), D3D_OK);
    for (DWORD s = 0; s < 3; ++s)
        device->SetTexture(s, nullptr);
    // The bindings are taken off through the same engine functions that set them, before the local
    // references to the declaration and the vertex shader are released, so nothing of this draw
    // stays bound for the next one.
    D3D_Engine::SetPixelShader(nullptr);
    D3D_Engine::SetVertexShader(nullptr);
    D3D_Engine::SetVertexDeclaration(nullptr);
    declaration->Release();
    vs->Release();
}

// Only composes the recipe, without building shaders or loading textures. The key is copied into
// the returned string before the local record is destroyed, and a record without a key gives an
// empty string.
std::string Key(const SubMaterialSpec& spec) {
    Sub sub(spec);
    ComposeSubMaterialRecipe(&sub.record);
    return sub.record.lpKey ? sub.record.lpKey : "";
}

// The search goes on one character after each hit, so overlapping hits count as well: "aa" is
// found twice in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace

// ---- Recipes and keys -------------------------------------------------------------------------

TEST_F(MaterialShaderTest, TheKeyIsTheRecipesDigestStableAcrossRunsAndThreads) {
    const SubMaterialSpec spec = Spec({Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY, 1)});
    const std::string key = Key(spec);
    // The digest of these bytes is fixed: it names the cached set in every run of the engine.
    EXPECT_EQ(key, "7F3DE2B1DCBA9421E69E989B80F53CBE");
    ASSERT_EQ(key.size(), 32u);
    // The vector has its final size before the threads start, so the references they hold stay
    // valid. Each thread writes only its own element, and the specification is shared for reading,
    // so no lock is needed. The joins must come before the strings are compared.
    std::vector<std::string> keys(4);
    std::vector<std::thread> threads;
    for (auto& out : keys)
        threads.emplace_back([&out, &spec] { out = Key(spec); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& other : keys)
        EXPECT_EQ(other, key);

    // What changes the shaders changes the key; texture paths and colours do not.
    SubMaterialSpec otherPath = spec;
    otherPath.layers[0].path = L"other.tga";
    otherPath.colorA[0] = 0.25f;
    EXPECT_EQ(Key(otherPath), key);
    SubMaterialSpec otherUV = spec;
    otherUV.layers[1].uv = 2;
    EXPECT_NE(Key(otherUV), key);
    SubMaterialSpec specular = spec;
    specular.opacity = 0.5f;  // with the specular effect: link flag sp
    EXPECT_NE(Key(specular), key);
    SubMaterialSpec sameSide = specular;
    // Opacity 0.5 and 2.0 must give one key: the value itself is not part of the recipe, only the
    // link flag it leads to. If the number went into the key, materials with the same shader text
    // would stop sharing a cached set.
    sameSide.opacity = 2.0f;
    EXPECT_EQ(Key(sameSide), Key(specular));
}

TEST_F(MaterialShaderTest, LayersChooseElementsFlagsAndStages) {
    // Opacity first, colour second, opacity third: OpacityMap, ColorMap, OpacityMaskMap.
    Sub sub(Spec({Layer(MAPTYPE_OPACITY), Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY, -1)}));
    ASSERT_EQ(ComposeSubMaterialRecipe(&sub.record), 1);
    // The same map type gives element 5 for the leading layer and element 6 for the one after the
    // colour layer. The element is chosen by the layer's place in the list as well as by its type,
    // so reordering layers changes the shader.
    EXPECT_EQ(sub.record.lpLayers[0].iElement, 5);
    EXPECT_EQ(sub.record.lpLayers[1].iElement, 2);
    EXPECT_EQ(sub.record.lpLayers[2].iElement, 6);
    EXPECT_EQ(sub.record.iFirstOpacityLayer, 0);
    EXPECT_EQ(sub.record.iMaskFreeLimit, 3);
    EXPECT_EQ(sub.record.iStageNum, 3);
    EXPECT_EQ(sub.record.dwLinkFlags, 0x1u | 0x200u | 0x4000u | 0x800u);
    // One bit for each map type in use, not for each layer: three layers leave only two bits here,
    // as the two opacity layers share theirs.
    EXPECT_EQ(sub.record.dwMapMask, (1u << MAPTYPE_OPACITY) | (1u << MAPTYPE_COLOR));

    // Without its material effect a specular layer gets no element and no texture.
    g_DeviceCaps.dwMaterialEffect &= ~ME_SPECULAR_MAP;
    Sub specular(Spec({Layer(MAPTYPE_COLOR), Layer(MAPTYPE_SPECULAR, 0, L"missing.tga")}));
    ASSERT_EQ(BuildSubMaterialShader(&specular.record, 0), 1);
    EXPECT_EQ(specular.record.lpLayers[1].iElement, -1);
    EXPECT_EQ(specular.record.lpLayers[1].lpTexture, nullptr);
    EXPECT_EQ(specular.record.lpLayers[1].iElementNum, -1);
    // The layer without an element takes no stage either, so stage numbers can fall behind layer
    // numbers and must not be used in place of them.
    EXPECT_EQ(specular.record.iStageNum, 1);
    g_DeviceCaps.dwMaterialEffect = 0xFFFFFFFF;

    // The fixed pipeline composes nothing.
    g_DeviceCaps.dwShaderVersion = 0;
    Sub fixed(Spec({Layer(MAPTYPE_COLOR)}));
    // Composing still reports success here: having no shader is a valid outcome, told apart by the
    // null key and the stage number -1. Only the null record below returns 0.
    ASSERT_EQ(ComposeSubMaterialRecipe(&fixed.record), 1);
    EXPECT_EQ(fixed.record.lpKey, nullptr);
    EXPECT_EQ(fixed.record.iStageNum, -1);
    EXPECT_EQ(ComposeSubMaterialRecipe(nullptr), 0);
}

TEST_F(MaterialShaderTest, TheFixedPipelineLoadsOnlyColourSelfIlluminationAndLeadingOpacity) {
    bundle.write("fixed/a.tga", testsupport::WriteTga(testsupport::Tga(2, 2, 32, 2, std::vector<uint32_t>(4, ~0u))));
    g_DeviceCaps.dwShaderVersion = 0;
    Sub sub(
        Spec({Layer(MAPTYPE_OPACITY, 0, L"fixed/a.tga"), Layer(MAPTYPE_COLOR, 1, L"fixed/a.tga"),
              Layer(MAPTYPE_SPECULAR, 0, L"fixed/a.tga"), Layer(MAPTYPE_SELFILLUMINATION | 0x100, 0, L"fixed/a.tga"),
              Layer(MAPTYPE_OPACITY, 0, L"fixed/a.tga"), Layer(MAPTYPE_COLOR, 0, L"fixed/a.tga")}));
    // Set before the build because the build copies it: the value turns up in LayerConstants in
    // the row of the layer's index, here row 1, column 0.
    sub.record.lpLayers[1].fParam[0] = 0.5f;
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    EXPECT_EQ(sub.record.lpKey, nullptr);
    EXPECT_EQ(sub.record.lpShaders[0], nullptr);
    EXPECT_EQ(sub.record.iFirstOpacityLayer, 0);
    // An opacity layer after another layer blocks every later one.
    const bool textured[] = {true, true, false, false, false, false};
    for (UINT i = 0; i < 6; ++i)
        EXPECT_EQ(sub.record.lpLayers[i].lpTexture != nullptr, textured[i]) << i;
    EXPECT_EQ(sub.record.lpLayers[1].iElementNum, 1);
    EXPECT_EQ(sub.record.LayerConstants[1][0], 0.5f);
    EXPECT_EQ(sub.record.Constants[19], 1.0f);
    EXPECT_EQ(sub.record.Constants[12], 1000000.0f);  // 1 / D without a positive D
}

TEST_F(MaterialShaderTest, ALayerThatSharesTheSampleReusesItWithoutAStage) {
    Sub sub(Spec({Layer(MAPTYPE_COLOR, 0, L"a.tga"), Layer(MAPTYPE_SPECULAR | MATLAYER_SHARE_SAMPLE, 0, L"b.tga")}));
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    EXPECT_EQ(sub.record.iStageNum, 1);
    // The mark sits on the layer before the one that carries the share flag. The first layer's
    // code has to keep its sample in r3 while it still has it, so it must know in advance that the
    // next layer wants it.
    EXPECT_EQ(sub.record.lpLayers[0].bNextReuse, 1);
    EXPECT_NE(sub.record.lpLayers[0].lpTexture, nullptr);  // the placeholder of a missing file
    // The second layer names a file of its own, yet gets no texture, not even a placeholder: its
    // input is the first layer's sample. This is also why only one stage is counted and one
    // sampler is declared.
    EXPECT_EQ(sub.record.lpLayers[1].lpTexture, nullptr);
    const std::string text = ExpectComposes(sub.record, 0, "shared sample");
    EXPECT_EQ(Count(text, "dcl_2d s"), 1u) << text;
    EXPECT_NE(text.find("mov r3, C_PS_REG_TEX0C"), std::string::npos) << text;  // kept for the next layer
    EXPECT_NE(text.find("mov C_PS_REG_TEX1C, r3"), std::string::npos) << text;  // and taken from it
}

TEST_F(MaterialShaderTest, MoreThanEightStagesAreCutWithAMessage) {
    // One layer more than the eight stages. The ninth loses its element (-1, as for a layer whose
    // effect is off) and the build still succeeds, so the text must hold eight samplers and eight
    // samples, with one message for the whole material.
    std::vector<LayerSpec> layers(9, Layer(MAPTYPE_COLOR));
    Sub sub(Spec(layers));
    testing::internal::CaptureStdout();
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(Count(printed, "Texture Stage Num Over!\n"), 1u) << printed;
    EXPECT_EQ(sub.record.iStageNum, 8);
    EXPECT_EQ(sub.record.lpLayers[8].iElement, -1);
    EXPECT_NE(sub.record.lpShaders[0], nullptr);
    const std::string text = ExpectComposes(sub.record, 0, "nine colour layers");
    EXPECT_EQ(Count(text, "dcl_2d s"), 8u);
    EXPECT_EQ(Count(text, "texld "), 8u);
}

// ---- Every composition ------------------------------------------------------------------------

namespace {

// One material to build, with the device caps that must be in force during the build and the flags
// passed to it. The name only serves to say which case failed.
struct Composition {
    std::string name;
    SubMaterialSpec spec;
    DWORD deviceCaps = 0;
    DWORD buildFlags = 0;
};

std::vector<Composition> Compositions() {
    std::vector<Composition> all;
    // Caps and build flags default to 0, so a plain entry asks for no ps_2_x and no variants.
    // Whatever lies outside the layer list, such as opacity or parameter F, cannot be passed here;
    // the last composition is put together by hand for that reason.
    auto add = [&all](const std::string& name, std::vector<LayerSpec> layers, DWORD caps = 0, DWORD build = 0) {
        Composition c;
        c.name = name;
        c.spec = Spec(std::move(layers));
        c.deviceCaps = caps;
        c.buildFlags = build;
        all.push_back(std::move(c));
    };
    // Every map type alone and after a colour layer, on every texture coordinate set.
    for (DWORD type = MAPTYPE_COLOR; type <= MAPTYPE_LUMINANCE; ++type) {
        // The negative sets are included on purpose: they are valid inputs, used by other tests in
        // this file as well, and not marks for a missing coordinate.
        for (int uv = -2; uv <= 2; ++uv) {
            const std::string name = "map type " + std::to_string(type) + " uv " + std::to_string(uv);
            add(name, {Layer(type, uv)});
            add(name + " after colour", {Layer(MAPTYPE_COLOR), Layer(type, uv)});
        }
    }
    // Every sampling option.
    const DWORD options[] = {MATLAYER_MASK,
                             1u << MATLAYER_ALPHA_SHIFT,
                             2u << MATLAYER_ALPHA_SHIFT,
                             3u << MATLAYER_ALPHA_SHIFT,
                             MATLAYER_INVERT_RGB,
                             MATLAYER_INVERT_ALPHA,
                             MATLAYER_INVERT_MASK,
                             MATLAYER_MASK | (2u << MATLAYER_ALPHA_SHIFT) | MATLAYER_INVERT_MASK};
    // Each option is tried on a colour layer that comes first and on an opacity layer that follows
    // a colour layer, as the place in the list decides which element the sampling text is joined
    // to.
    for (DWORD option : options) {
        add("colour with option " + std::to_string(option), {Layer(MAPTYPE_COLOR | option)});
        add("opacity mask with option " + std::to_string(option),
            {Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY | option)});
    }
    // Shared samples, disabled layers, the opacity rules.
    add("shared sample", {Layer(MAPTYPE_COLOR), Layer(MAPTYPE_SELFILLUMINATION | MATLAYER_SHARE_SAMPLE)});
    add("two shares", {Layer(MAPTYPE_COLOR), Layer(MAPTYPE_DIFFUSE | MATLAYER_SHARE_SAMPLE),
                       Layer(MAPTYPE_SPECULAR | MATLAYER_SHARE_SAMPLE), Layer(MAPTYPE_AO)});
    add("disabled between",
        {Layer(MAPTYPE_COLOR), Layer(MAPTYPE_NORMAL_TANGENT | MATLAYER_DISABLED), Layer(MAPTYPE_OPACITY)});
    add("opacity colour mask", {Layer(MAPTYPE_OPACITY), Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY | MATLAYER_MASK)});
    add("two leading opacities", {Layer(MAPTYPE_OPACITY), Layer(MAPTYPE_OPACITY, 1), Layer(MAPTYPE_COLOR)});
    add("no layers", {});
    // Link flags of the sub-material and the device: ps_2_x, sp, sa, PRT variants.
    add("ps_2_x", {Layer(MAPTYPE_COLOR), Layer(MAPTYPE_NORMAL_TANGENT)}, DEVICECAPS_SHADER2X);
    add("PRT variants", {Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY, 1)}, 0, MATBUILD_PRT_VARIANTS);
    // The device's editor mode alone asks for the variants, without the build flag. The test below
    // counts either of the two as a request for the full set of slots.
    add("editor variants", {Layer(MAPTYPE_DIFFUSE, 2)}, DEVICECAPS_EDITORMODE);
    // Twelve layer elements on four texture stages: every third layer samples, the others share.
    std::vector<LayerSpec> every;
    // A layer whose type number divides by 3 samples for itself; the others take over the sample
    // before them. Type 3 samples, and 4 and 5 reuse it, so many elements fit into few stages and
    // the text grows long without going over the stage limit.
    for (DWORD type = MAPTYPE_COLOR; type <= MAPTYPE_LUMINANCE; ++type)
        every.push_back(
            Layer(type | (type % 3 ? static_cast<DWORD>(MATLAYER_SHARE_SAMPLE) : 0u), static_cast<int>(type % 3)));
    every.push_back(Layer(MAPTYPE_OPACITY | MATLAYER_MASK | MATLAYER_SHARE_SAMPLE, -2));
    add("twelve elements", every, DEVICECAPS_SHADER2X);
    add("twelve elements ps_2_0 variants", every, 0, MATBUILD_PRT_VARIANTS);
    Composition specular;
    specular.name = "specular and parameter F";
    specular.spec = Spec({Layer(MAPTYPE_COLOR), Layer(MAPTYPE_SPECULAR), Layer(MAPTYPE_REFLECTION, -1)});
    specular.spec.opacity = 0.5f;
    specular.spec.paramF = 1.0f;
    all.push_back(specular);
    return all;
}

}  // namespace

TEST_F(MaterialShaderTest, EveryCompositionAssemblesTranslatesAndCompiles) {
    int linked = 0;
    // The output is captured over the whole loop so that any message from composing, assembling or
    // translating fails the test at the end. No composition here is expected to print.
    testing::internal::CaptureStdout();
    for (const Composition& c : Compositions()) {
        // The caps must be set before the build, which reads them, and stay in force until the
        // texts have been checked, since the shader version line is expected to match them. They
        // go back to 0 after each composition so that none leaks into the next.
        g_DeviceCaps.dwDeviceCaps = c.deviceCaps;
        Sub sub(c.spec);
        ASSERT_EQ(BuildSubMaterialShader(&sub.record, c.buildFlags), 1) << c.name;
        const bool variants = (c.buildFlags & MATBUILD_PRT_VARIANTS) || (c.deviceCaps & DEVICECAPS_EDITORMODE);
        for (int slot = 0; slot < kMaterialShaderSlots; ++slot) {
            // Slots 0 and 4 are filled for every material, the rest only when variants are wanted.
            // A shader in an unwanted slot is a failure just as a missing one is.
            const bool wanted = slot == 0 || slot == 4 || variants;
            EXPECT_EQ(sub.record.lpShaders[slot] != nullptr, wanted) << c.name << " slot " << slot;
            if (!wanted)
                continue;
            const std::string text = ExpectComposes(sub.record, slot, c.name);
            ++linked;
            if (HasFailure()) {
                // Googletest allows one capture of stdout at a time, so it has to be ended before
                // leaving early; otherwise the next test that starts a capture would abort.
                testing::internal::GetCapturedStdout();
                return;
            }
            EXPECT_NE(text.find(c.deviceCaps & DEVICECAPS_SHADER2X ? "\nps_2_x\n" : "\nps_2_0\n"), std::string::npos);
        }
        g_DeviceCaps.dwDeviceCaps = 0;
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // Guards against a loop that passes because it checked little. A composition without variants
    // adds 2 to the count and one with variants adds all the slots.
    EXPECT_GT(linked, 250);
}

// ---- The log and the drawn proof --------------------------------------------------------------

namespace {

// Looks through one directory, without its subdirectories, for a name in any letter case, as file
// names on this platform are case sensitive. The name passed in must already be lower case. On a
// miss, or when the directory cannot be opened, the output string is left as it was.
bool FindFile(const std::string& dir, const std::string& lowerName, std::string* found) {
    DIR* d = opendir(dir.c_str());
    if (!d)
        return false;
    bool hit = false;
    while (dirent* entry = readdir(d)) {
        std::string name = entry->d_name;
        std::string lower = name;
        // The cast to unsigned char is needed because tolower is undefined for negative values,
        // which a plain char outside ASCII can have.
        for (auto& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower == lowerName) {
            *found = dir + "/" + name;
            hit = true;
        }
    }
    closedir(d);
    return hit;
}

}  // namespace

TEST_F(MaterialShaderTest, TheShaderLogHoldsTheMainShaderInTheDocumentsDirectory) {
    // Set before the build, since the log is written while the shaders are built.
    g_dwInit3DFlags |= INIT3DFLAG_SHADERDEBUG;
    Sub sub(Spec({Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY)}));
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    std::string path;
    ASSERT_TRUE(FindFile(documents.path(), "shaderlog.txt", &path));
    std::ifstream in(path, std::ios::binary);
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    // Linking slot 0 again from the same record gives the text to compare with. The log must equal
    // it to the last byte, so it holds that one shader alone, although the build also fills slot
    // 4; the file is read in binary mode to keep line ends as written.
    ASSERT_TRUE(LinkSubMaterialShaderText(&sub.record, 0, &expected));
    EXPECT_EQ(log, expected);
    EXPECT_EQ(log.compare(0, 4, "//--"), 0);
    EXPECT_FALSE(FindFile(bundle.path(), "shaderlog.txt", &path));
}

TEST_F(MaterialShaderTest, AMaterialWithColourOpacityAndMaskLayersDraws) {
    // Colour (255, 128, 64); opacity alpha 128; a mask opaque on its left half, clear on its right.
    bundle.write("mat/colour.tga", testsupport::WriteTga(testsupport::Tga(
                                       2, 2, 32, 2, {0xFFFF8040, 0xFFFF8040, 0xFFFF8040, 0xFFFF8040})));
    bundle.write("mat/opacity.tga", testsupport::WriteTga(testsupport::Tga(
                                        2, 2, 32, 2, {0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF, 0x80FFFFFF})));
    bundle.write("mat/mask.tga",
                 testsupport::WriteTga(testsupport::Tga(4, 2, 32, 2,
                                                        {0xFF000000, 0xFF000000, 0x00000000, 0x00000000, 0xFF000000,
                                                         0xFF000000, 0x00000000, 0x00000000})));
    Sub sub(Spec({Layer(MAPTYPE_OPACITY, 0, L"mat/opacity.tga"), Layer(MAPTYPE_COLOR, 0, L"mat/colour.tga"),
                  Layer(MAPTYPE_OPACITY | MATLAYER_MASK, 0, L"mat/mask.tga")}));
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    // Checked before drawing so that a texture that failed to load is reported as such and not as
    // a wrong colour.
    for (UINT i = 0; i < 3; ++i)
        ASSERT_NE(GetDeviceTexture(sub.record.lpLayers[i].lpTexture), nullptr) << i;
    // The alpha mask's header names the first opacity layer's texture (the copy itself needs a
    // surface copy the layer does not offer).
    EXPECT_EQ(sub.record.AlphaMaskHeader[0], 2u);
    EXPECT_EQ(sub.record.AlphaMaskHeader[2], static_cast<DWORD>(D3DFMT_A8));

    // Ambient white, no light colour: the lighting leaves the colour as it is.
    DrawQuad(device, sub, {{1.0f, 1.0f, 1.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}, {0.0f, 0.0f, 0.0f, 0.0f}});
    // A failed ASSERT inside DrawQuad returns only from DrawQuad, so the caller has to stop by
    // itself before it reads pixels that were never drawn.
    if (HasFatalFailure())
        return;

    // Left: the colour at half opacity over black (alpha blended too: 0.5 * 0.5 + 1 * 0.5);
    // right: masked away.
    const int y = kHeight / 2;
    // The opacity 128 / 255 is about 0.5, so 255, 128 and 64 become 128, 64 and 32, and the alpha
    // comes to about 0.75 x 255 = 191. Both pixels lie 8 from the side edges, well away from the
    // mask's border in the middle, and the tolerance of 3 takes up rounding in the steps between.
    EXPECT_TRUE(d3d9test::Near(ViewPixel(8, y), {128, 64, 32, 191}, 3)) << d3d9test::Describe(ViewPixel(8, y));
    EXPECT_TRUE(d3d9test::Near(ViewPixel(kWidth - 8, y), {0, 0, 0, 255}, 3))
        << d3d9test::Describe(ViewPixel(kWidth - 8, y));
}

// Light 0's vector points towards the light: a face turned to it is lit by its colour over the
// ambient light, a face it shines on from behind only by the ambient light.
TEST_F(MaterialShaderTest, LightComesFromWhereItsVectorPoints) {
    bundle.write("mat/grey.tga", testsupport::WriteTga(
                                     testsupport::Tga(2, 2, 32, 2, {0xFF808080, 0xFF808080, 0xFF808080, 0xFF808080})));
    Sub sub(Spec({Layer(MAPTYPE_COLOR, 0, L"mat/grey.tga")}));
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    // With z = 1 the light adds up to 0.25 + 0.75 = 1 and the grey stays 128. With z = -1 the
    // facing term must be held at 0, which leaves 0.25 x 128 = 32; unclamped it would go negative
    // and the face would turn black.
    const struct {
        float z;
        uint8_t grey;  // 128 x (ambient 0.25 + light 0.75 x facing)
    } cases[] = {{1.0f, 128}, {-1.0f, 32}};
    for (const auto& c : cases) {
        DrawQuad(device, sub, {{0.25f, 0.25f, 0.25f, 1.0f}, {0.0f, 0.0f, c.z, 0.0f}, {0.75f, 0.75f, 0.75f, 1.0f}});
        ASSERT_FALSE(HasFatalFailure());
        const auto pixel = ViewPixel(kWidth / 2, kHeight / 2);
        EXPECT_TRUE(d3d9test::Near(pixel, {c.grey, c.grey, c.grey, 255}, 3))
            << "light vector z " << c.z << ": " << d3d9test::Describe(pixel);
    }
}

// ---- Element texts in the pack ----------------------------------------------------------------

namespace {

// A pack of the given entries (name, data).
std::string MakePack(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string directory, data;
    // The size of the directory is added up first because the offsets stored in it count from the
    // start of the pack, and the data begins only after the whole directory. An entry takes 9
    // bytes plus its name: one length byte, a four-byte offset and a four-byte size.
    size_t directorySize = 0;
    for (const auto& entry : entries)
        directorySize += 9 + entry.first.size();
    auto int32 = [](std::string& out, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            out += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    for (const auto& entry : entries) {
        directory += static_cast<char>(entry.first.size());
        directory += entry.first;
        // 36 is the 32-byte header plus the four-byte entry count. For a single entry with a name
        // of 4 characters the directory is 13 bytes long, so its data starts at 36 + 13 = 49. The
        // length byte above limits names to 255 characters.
        int32(directory, static_cast<uint32_t>(36 + directorySize + data.size()));
        int32(directory, static_cast<uint32_t>(entry.second.size()));
        data += entry.second;
    }
    std::string pack(32, '\0');
    pack.replace(0, 3, "bad");
    int32(pack, static_cast<uint32_t>(entries.size()));
    return pack + directory + data;
}

// The entries of a pack (name, data), in directory order.
std::vector<std::pair<std::string, std::string>> PackEntries(const std::string& pack) {
    // Reads four bytes, lowest first. Each goes through uint8_t, because a char of 0x80 or more
    // may be negative and would otherwise fill the upper bits with ones.
    auto int32 = [&pack](size_t at) {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= static_cast<uint32_t>(static_cast<uint8_t>(pack[at + i])) << (8 * i);
        return value;
    };
    std::vector<std::pair<std::string, std::string>> entries;
    size_t at = 36;
    for (uint32_t i = 0, count = int32(32); i < count; ++i) {
        const size_t length = static_cast<uint8_t>(pack[at]);
        const std::string name = pack.substr(at + 1, length);
        // After the length byte and the name come the offset, at 1 + length, and the size, at 5 +
        // length. This has to mirror the layout that MakePack writes, or a pack taken apart and
        // put together again would not load.
        entries.emplace_back(name, pack.substr(int32(at + 1 + length), int32(at + 5 + length)));
        at += 9 + length;
    }
    return entries;
}

// The sample pack with some element texts replaced.
std::string SamplePackWith(const std::vector<std::pair<std::string, std::string>>& replaced) {
    // Names must match exactly, backslashes and letter case included; a name that is not in the
    // pack changes nothing and gives no sign. A new text may have any length, since the pack is
    // built again with fresh offsets.
    std::vector<std::pair<std::string, std::string>> entries = PackEntries(materialtest::ReadSamplePack());
    for (const auto& change : replaced)
        for (auto& entry : entries)
            if (entry.first == change.first)
                entry.second = change.second;
    return MakePack(entries);
}

std::string EntryText(const std::string& name) {
    for (const auto& entry : PackEntries(materialtest::ReadSamplePack()))
        if (entry.first == name)
            return entry.second;
    return std::string();
}

}  // namespace

// One line with an unknown condition token in one element text: every shader and element of the
// pack loads, one line says where, and the materials still link, assemble and compile (the line
// holds for no link flags and drops out).
TEST_F(MaterialShaderTest, AnUnknownTokenInAnElementLoadsEveryShaderAndSaysWhere) {
    const std::string input = EntryText("PixelShaderElement\\Input\\input.pse");
    // An empty text means that no entry of that name was found; the replacement below would then
    // have no effect and the test would prove nothing.
    ASSERT_FALSE(input.empty());
    bundle.write("shader.shp", SamplePackWith({{"PixelShaderElement\\Input\\input.pse", input + "zz< mov r0, r0\n"}}));
    testing::internal::CaptureStdout();
    EXPECT_EQ(UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL), 1);
    const std::string printed = testing::internal::GetCapturedStdout();
    const int line = static_cast<int>(std::count(input.begin(), input.end(), '\n')) + 1;
    EXPECT_EQ(printed, "Shader pack element PixelShaderElement\\Input\\input.pse: line " + std::to_string(line) +
                           ": unknown condition token \"zz<\" (taken as it stands)\n");
    // The table keeps the odd line as it is. It is left out only when a material is linked, which
    // the last check of this test looks for.
    EXPECT_EQ(std::string(g_lpPSElement[1]), input + "zz< mov r0, r0\n");
    for (int slot : {static_cast<int>(PS_SURFACE), static_cast<int>(PS_GRASS), 21, 25, 27, 28})
        EXPECT_NE(g_lpPixelShader[slot], nullptr) << slot;
    EXPECT_NE(g_lpVertexShader[VS_SURFACE], nullptr);
    // A slot has a text exactly when it has an entry name, so the one odd line must not have cost
    // any other element its place in the table.
    for (int i = 0; i < kPSElementSlots; ++i)
        EXPECT_EQ(g_lpPSElement[i] != nullptr, GetPSElementEntryName(i) != nullptr) << i;

    Sub sub(Spec({Layer(MAPTYPE_COLOR), Layer(MAPTYPE_OPACITY)}));
    ASSERT_EQ(BuildSubMaterialShader(&sub.record, 0), 1);
    EXPECT_EQ(ExpectComposes(sub.record, 0, "colour and opacity").find("r0, r0\n"), std::string::npos);
}

// Element texts of every kind of fault, taken into the table: each is named on its own line, and
// linking every composition with them returns, whatever the assembler then makes of the text (the
// sanitizer build reads this for reads out of bounds).
TEST_F(MaterialShaderTest, MalformedElementTextsAreTakenAndLinkSafely) {
    const struct {
        const char* entry;
        // A std::string rather than a plain pointer, because one of the texts contains a zero byte
        // and must reach the pack with what follows it.
        std::string text;
        const char* message;
    } cases[] = {
        {"PixelShaderElement\\Mapping\\ColorMap.pse", " mov r0, c0\nsp< mov r1, c1\n", "ColorMap.pse: no version line"},
        {"PixelShaderElement\\Mapping\\DiffuseMap.pse", std::string("ps_2_0\n mov r0, c0\0 mov r1, c1\n", 29),
         "DiffuseMap.pse: holds a zero byte"},
        {"PixelShaderElement\\Sampling\\Tex_RGBA_Tex.pse", "Tex_RGBA_Tex\n texld R, T, s1\n texld R, T, s7\n",
         "Tex_RGBA_Tex.pse: sampler s1 used without s0"},
        {"PixelShaderElement\\Sampling\\Tex_RGB_A.pse", " texld R, T, s0\nqq< mov R, T\n",
         "Tex_RGB_A.pse: line 2: unknown condition token \"qq<\""},
        {"PixelShaderElement\\Lighting\\Phong.pse", "ps_2_0\nSampleTex TexOutput\nsp< SampleTex\n---\n---df<",
         "Phong.pse: line 2: a sampling line"},
        {"PixelShaderElement\\Output\\output_result.pse", "ps_2_0\n#include other.h\n mov oC0, r0\n",
         "output_result.pse: line 2: \"#include\" cannot be resolved"},
        {"PixelShaderElement\\Include\\h_constants.pse", "#include <x\n#define", "h_constants.pse: line 1"},
    };
    // Once with every fault, once without the include lines, which stop the assembler at its first
    // line: then the assembler and the translator read what the other faults link into.
    for (const bool includes : {true, false}) {
        SCOPED_TRACE(includes ? "with include lines" : "without include lines");
        std::vector<std::pair<std::string, std::string>> replaced;
        std::vector<const char*> messages;
        for (const auto& c : cases)
            if (includes || c.text.find("#include") == std::string::npos) {
                // The two lists are filled together, so the number of messages equals the number
                // of replaced elements: seven in the first round and five in the second, as two
                // texts hold an include line.
                replaced.emplace_back(c.entry, c.text);
                messages.push_back(c.message);
            }
        bundle.write("shader.shp", SamplePackWith(replaced));
        testing::internal::CaptureStdout();
        // The update succeeds in spite of the faults: they are reported, but the texts are still
        // taken into the table.
        EXPECT_EQ(UpdateShader(UPDATESHADER_PIXEL), 1);
        const std::string printed = testing::internal::GetCapturedStdout();
        for (const char* message : messages)
            EXPECT_NE(printed.find(message), std::string::npos) << message << "\n" << printed;
        // One printed line for each replaced element, so an extra message fails the test just as a
        // missing one does.
        EXPECT_EQ(static_cast<size_t>(std::count(printed.begin(), printed.end(), '\n')), messages.size()) << printed;
        EXPECT_STREQ(g_lpPSElement[3], "ps_2_0\n mov r0, c0");  // cut at the zero byte
        // This capture only keeps the output of the builds out of the test log; its text is thrown
        // away, since it depends on what the assembler makes of the faulty elements.
        testing::internal::CaptureStdout();
        for (const Composition& c : Compositions()) {
            g_DeviceCaps.dwDeviceCaps = c.deviceCaps;
            Sub sub(c.spec);
            EXPECT_EQ(BuildSubMaterialShader(&sub.record, c.buildFlags), 1) << c.name;
            std::string text;
            // Only the linked text is checked here. Whether a shader object came out of the build
            // is left open, as the linked text need not be valid assembler; the link itself must
            // still return a text with its usual opening.
            EXPECT_TRUE(LinkSubMaterialShaderText(&sub.record, 0, &text)) << c.name;
            EXPECT_EQ(text.compare(0, 4, "//--"), 0) << c.name;
        }
        g_DeviceCaps.dwDeviceCaps = 0;
        testing::internal::GetCapturedStdout();
    }
}
