// The edits the game's models make on a loaded material: the five texture-layer setters with their
// checks and answers, and what the getters answer for a sub-material or layer that does not exist.
#include "scene/mesh/MaterialEdit.h"
#include "engine/shader/MaterialShader.h"
#include "scene/mesh/MaterialLoad.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <memory>

using namespace D3D_Engine;

namespace {

struct MaterialDeleter {
    void operator()(MATERIAL* m) const { DestroyMaterial(m); }
};
using MaterialPtr = std::unique_ptr<MATERIAL, MaterialDeleter>;

// Two sub-materials: the first with two layers (a base map on set 1, an opacity map), the second
// with none. Not built: the setters change the record, the shaders are built with the material.
MaterialPtr TwoSubMaterials() {
    P3DMaterialBlock block;
    block.subMaterials.resize(2);
    P3DLayer base, opacity;
    base.flags = MAPTYPE_COLOR | 0x80000;
    base.channel = 1;
    base.texture = "/maps/base.pvr";
    opacity.flags = MAPTYPE_OPACITY | 0x20000;
    opacity.texture = "/maps/alpha.pvr";
    block.subMaterials[0].layers = {base, opacity};
    block.subMaterials[0].opacity = 0.75f;
    return MaterialPtr(NewMaterial(block, L"/data/"));
}

const MATERIALLAYER& LayerOf(const MATERIAL& m, int sub, int layer) {
    return m.lpSubMaterials[sub].lpLayers[layer];
}

TEST(MaterialEdit, LayerSettersStoreWhatTheyAreGiven) {
    struct Case {
        const char* what;
        int (*set)(MATERIAL*, int layer, long value);
        long value;
        DWORD flags;  // layer 0's flags afterwards (base 0x80000)
        int uvIndex;  // layer 0's texture coordinate set afterwards (base 1)
        int answer;
    };
    auto type = [](MATERIAL* m, int layer, long v) { return SetMaterialLayerType(m, 0, layer, static_cast<DWORD>(v)); };
    auto uv = [](MATERIAL* m, int layer, long v) { return SetMaterialLayerUVIndex(m, 0, layer, static_cast<int>(v)); };
    auto mask = [](MATERIAL* m, int layer, long v) {
        return SetMaterialLayerMaskFlag(m, 0, layer, static_cast<DWORD>(v));
    };
    auto alpha = [](MATERIAL* m, int layer, long v) {
        return SetMaterialLayerAlphaMode(m, 0, layer, static_cast<DWORD>(v));
    };
    const Case cases[] = {
        {"type 10", type, 10, 0x8000A, 1, 1},
        {"type 0", type, 0, 0x80000, 1, 1},
        {"type 11 refused", type, 11, 0x80000, 1, 0},
        {"type -1 refused", type, -1, 0x80000, 1, 0},
        {"type keeps the other bits", type, 7, 0x80007, 1, 1},
        {"uv -2 kept", uv, -2, 0x80000, -2, 1},
        {"uv -1 kept", uv, -1, 0x80000, -1, 1},
        {"uv 0 kept", uv, 0, 0x80000, 0, 1},
        {"uv 1 kept", uv, 1, 0x80000, 1, 1},
        {"uv 2", uv, 2, 0x80000, 2, 1},
        {"uv 5 becomes 2", uv, 5, 0x80000, 2, 1},
        {"uv -3 becomes 2", uv, -3, 0x80000, 2, 1},
        {"mask bit on", mask, 0x40000, 0xC0000, 1, 1},
        {"mask takes only its bit", mask, 0x7FFFFFFF, 0xC0000, 1, 1},
        {"mask bit off", mask, 0xBFFFF, 0x80000, 1, 1},
        {"alpha 3", alpha, 0x30000, 0xB0000, 1, 1},
        {"alpha takes only its bits", alpha, 0x7FFEFFFF, 0xA0000, 1, 1},
        {"alpha 0", alpha, 0, 0x80000, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MaterialPtr m = TwoSubMaterials();
        ASSERT_TRUE(m);
        EXPECT_EQ(c.set(m.get(), 0, c.value), c.answer);
        EXPECT_EQ(LayerOf(*m, 0, 0).dwFlags, c.flags);
        EXPECT_EQ(LayerOf(*m, 0, 0).iUVIndex, c.uvIndex);
        // Layer 1 is untouched; a layer at or past the count is refused and changes nothing.
        EXPECT_EQ(LayerOf(*m, 0, 1).dwFlags, MAPTYPE_OPACITY | 0x20000u);
        EXPECT_EQ(c.set(m.get(), 2, c.value), 0);
        EXPECT_EQ(c.set(m.get(), -1, c.value), 0);
        EXPECT_EQ(m->lpSubMaterials[0].dwLayerNum, 2u);
    }
    MaterialPtr m = TwoSubMaterials();
    EXPECT_EQ(SetMaterialLayerType(m.get(), 1, 0, 3), 0) << "a sub-material without layers";
    EXPECT_EQ(SetMaterialLayerUVIndex(m.get(), 2, 0, 0), 0) << "a sub-material that does not exist";
    EXPECT_EQ(SetMaterialLayerMaskFlag(nullptr, 0, 0, 0x40000), 0);
    EXPECT_EQ(SetMaterialLayerAlphaMode(m.get(), -1, 0, 0x10000), 0);
}

TEST(MaterialEdit, TextureReplacesOrAppends) {
    MaterialPtr m = TwoSubMaterials();
    ASSERT_TRUE(m);
    // An existing layer gets the new path and keeps everything else.
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 0, 1, L"/maps/other.pvr"), 1);
    EXPECT_STREQ(LayerOf(*m, 0, 1).lpTexturePath, L"/maps/other.pvr");
    EXPECT_EQ(LayerOf(*m, 0, 1).dwFlags, MAPTYPE_OPACITY | 0x20000u);
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 0, 1, nullptr), 1);
    EXPECT_EQ(LayerOf(*m, 0, 1).lpTexturePath, nullptr) << "no path: no texture";
    // At the count: a new layer, alpha source 1, white, parameter 4 at 1, set 0.
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 0, 2, L"/maps/mask.pvr"), 2);
    ASSERT_EQ(m->lpSubMaterials[0].dwLayerNum, 3u);
    const MATERIALLAYER& added = LayerOf(*m, 0, 2);
    EXPECT_STREQ(added.lpTexturePath, L"/maps/mask.pvr");
    EXPECT_EQ(added.dwFlags, 0x10000u);
    EXPECT_EQ(added.fParam[0], 1.0f);
    EXPECT_EQ(added.fParam[1], 1.0f);
    EXPECT_EQ(added.fParam[2], 1.0f);
    EXPECT_EQ(added.fParam4, 1.0f);
    EXPECT_EQ(added.iUVIndex, 0);
    EXPECT_EQ(added.lpTexture, nullptr);
    EXPECT_EQ(added.iElement, -1);
    EXPECT_EQ(added.iElementNum, -1);
    EXPECT_STREQ(LayerOf(*m, 0, 0).lpTexturePath, L"/maps/base.pvr") << "the layers before are kept";
    // Past the count: appended at the end, its index given.
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 0, 9, L"/maps/coat.pvr"), 3);
    EXPECT_EQ(m->lpSubMaterials[0].dwLayerNum, 4u);
    // A sub-material without layers gets its first.
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 1, 0, nullptr), 0);
    EXPECT_EQ(m->lpSubMaterials[1].dwLayerNum, 1u);
    // A missing sub-material or a negative layer: -1, nothing changes.
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 2, 0, L"/x.pvr"), -1);
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), -1, 0, L"/x.pvr"), -1);
    EXPECT_EQ(SetMaterialLayerTexture(m.get(), 0, -1, L"/x.pvr"), -1);
    EXPECT_EQ(SetMaterialLayerTexture(nullptr, 0, 0, L"/x.pvr"), -1);
    EXPECT_EQ(m->lpSubMaterials[0].dwLayerNum, 4u);
}

TEST(MaterialEdit, MissingSubMaterialsAndLayersAnswerAsAgreed) {
    MaterialPtr m = TwoSubMaterials();
    ASSERT_TRUE(m);
    EXPECT_EQ(GetMaterialLayerNum(m.get(), 0), 2);
    EXPECT_EQ(GetMaterialLayerNum(m.get(), 1), 0);
    EXPECT_EQ(GetMaterialLayerNum(m.get(), 2), 0);
    EXPECT_EQ(GetMaterialLayerNum(m.get(), -1), 0);
    EXPECT_EQ(GetMaterialLayerNum(nullptr, 0), 0);
    EXPECT_EQ(GetSubMaterialOpacity(m.get(), 0), 0.75f);
    EXPECT_EQ(GetSubMaterialOpacity(m.get(), 2), -1.0f);
    EXPECT_EQ(GetSubMaterialOpacity(nullptr, 0), -1.0f);
    FRGB emissive{5.0f, 5.0f, 5.0f};
    EXPECT_FALSE(GetSubMaterialEmissive(m.get(), 2, &emissive));
    EXPECT_EQ(emissive.r, -1.0f);
    EXPECT_EQ(emissive.g, -1.0f);
    EXPECT_EQ(emissive.b, -1.0f);
    float param[3] = {5.0f, 5.0f, 5.0f};
    EXPECT_FALSE(GetMaterialLayerParam(m.get(), 0, 2, param));
    EXPECT_EQ(param[0], 0.0f);
    EXPECT_EQ(param[1], 0.0f);
    EXPECT_EQ(param[2], 0.0f);
    EXPECT_FALSE(SetSubMaterialOpacity(m.get(), 2, 0.5f));
    EXPECT_EQ(GetSubMaterialOpacity(m.get(), 0), 0.75f);
    // The emissive colour: written to an existing sub-material only (-1 is no sub-material).
    EXPECT_TRUE(SetSubMaterialEmissive(m.get(), 1, FRGB{0.5f, 0.25f, 0.125f}));
    ASSERT_TRUE(GetSubMaterialEmissive(m.get(), 1, &emissive));
    EXPECT_EQ(emissive.g, 0.25f);
    for (const int sub : {-1, 2}) {
        EXPECT_FALSE(SetSubMaterialEmissive(m.get(), sub, FRGB{1.0f, 1.0f, 1.0f})) << sub;
        ASSERT_TRUE(GetSubMaterialEmissive(m.get(), 0, &emissive));
        EXPECT_EQ(emissive.r, 0.0f) << sub;
        ASSERT_TRUE(GetSubMaterialEmissive(m.get(), 1, &emissive));
        EXPECT_EQ(emissive.r, 0.5f) << sub;
    }
}

}  // namespace
