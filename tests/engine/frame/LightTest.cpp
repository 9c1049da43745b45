/*
 * Checks that the light setters keep their records and the device in step: each call stores into
 * the global light arrays and writes shader constants or the ambient render state, which the tests
 * read back from the device. From the registers checked, a light's vertex constants start at 200
 * and move up by 4 per light, while its pixel vector and colour start at 4 and 9 and move up by 3.
 * Because the records are global, every test begins and ends with them reset. A scale outlives a
 * new setup of the light, so the order of calls within a test matters.
 */
#include "engine/frame/Light.h"
#include "d3d9/D3D9TestSupport.h"
#include "engine/Engine.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace D3D_Engine;

class LightTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_NE(device, nullptr);
        g_lpD3DDevice = device;
        ResetLights();
    }

    void TearDown() override {
        // The device pointer goes first, so the reset restores the records without writing to a
        // device that is about to be destroyed.
        g_lpD3DDevice = nullptr;
        ResetLights();
        DeviceTest::TearDown();
    }

    // InitLights keeps the lights' scales and the ambient alpha: they go back to their start too.
    static void ResetLights() {
        for (_LIGHT_& light : g_SceneLights)
            light.fScale = 1.0f;
        g_AmbientLight.fScale = 1.0f;
        g_AmbientLight.fAlpha = 1.0f;
        InitLights();
    }

    // A failed read is reported but does not stop the test; the zeroed array is what gets compared
    // then.
    std::array<float, 4> Vertex(UINT reg) {
        std::array<float, 4> v{};
        EXPECT_EQ(device->GetVertexShaderConstantF(reg, v.data(), 1), D3D_OK);
        return v;
    }

    std::array<float, 4> Pixel(UINT reg) {
        std::array<float, 4> v{};
        EXPECT_EQ(device->GetPixelShaderConstantF(reg, v.data(), 1), D3D_OK);
        return v;
    }

    // The values come out of float products and a normalisation, so they are compared with a small
    // tolerance.
    static void ExpectConstant(const std::array<float, 4>& c, float x, float y, float z, float w) {
        EXPECT_NEAR(c[0], x, 1e-5f);
        EXPECT_NEAR(c[1], y, 1e-5f);
        EXPECT_NEAR(c[2], z, 1e-5f);
        EXPECT_NEAR(c[3], w, 1e-5f);
    }

    DWORD Ambient() {
        DWORD value = 0;
        device->GetRenderState(D3DRS_AMBIENT, &value);
        return value;
    }
};

TEST_F(LightTest, AmbientLandsInVertex190AndPixel0) {
    SetAmbientLight(1, 1, 1, 1, 1);
    ExpectConstant(Vertex(190), 1, 1, 1, 0);
    ExpectConstant(Pixel(0), 1, 1, 1, 0);
    // 1 * 0.5 * 255 = 127.5 is cut down to 127, or 0x7F.
    EXPECT_EQ(Ambient(), 0xFF7F7F7Fu);

    SetAmbientLight(0.2f, 0.4f, 1.0f, 2.0f, 0.5f);
    SetAmbientScale(0.5f);
    EXPECT_EQ(GetAmbientScale(), 0.5f);
    ExpectConstant(Vertex(190), 0.2f, 0.4f, 1.0f, -0.5f);
    ExpectConstant(Pixel(0), 0.2f, 0.4f, 1.0f, -0.5f);
    // Channels: int(v * 0.5 * 2 * 0.5 * 255) = 25, 51, 127.
    EXPECT_EQ(Ambient(), 0xFF19337Fu);

    // Over-bright and negative channels are held to a byte each.
    SetAmbientScale(1.0f);
    SetAmbientLight(4.0f, -1.0f, 0.0f, 1.0f, 1.0f);
    // 4 * 0.5 * 255 = 510 is held to 255 and the negative channel to 0. Without the limits they
    // would spill into the neighbouring bytes of the packed colour.
    EXPECT_EQ(Ambient(), 0xFFFF0000u);
}

TEST_F(LightTest, SceneLightConstantsPerRegisterTable) {
    // Type 1 (point) is stored as 0 (directional) and the vector normalised.
    ASSERT_EQ(SetSceneLight(0, 1, 1, 0, 3, 4, 1.0f, 0.5f, 0.25f, 2.0f, 0.75f, 50.0f, 0.3f), 1);
    EXPECT_EQ(g_SceneLights[0].dwType, 0u);
    EXPECT_NEAR(g_SceneLights[0].vVector.y, 0.6f, 1e-6f);
    // The vector (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). The colour (1, 0.5, 0.25) is
    // multiplied by 2 with the attenuation 0.75 in w, and the range 50 is stored as 1 / 50 = 0.02.
    ExpectConstant(Vertex(200), 0, 0.6f, 0.8f, 0);
    ExpectConstant(Vertex(201), 2.0f, 1.0f, 0.5f, 0.75f);
    ExpectConstant(Vertex(202), 0.02f, 0.3f, 0, 0);
    ExpectConstant(Pixel(4), 0, 0.6f, 0.8f, 0);
    ExpectConstant(Pixel(9), 2.0f, 1.0f, 0.5f, 0.75f);
    ExpectConstant(Pixel(29), 0.02f, 0.3f, 0, 0);

    // Light 2 lands two strides on: vertex 200 + 2 * 4 = 208, pixel vector 4 + 2 * 3 = 10 and
    // pixel colour 9 + 2 * 3 = 15.
    ASSERT_EQ(SetSceneLight(2, 1, 0, 2, 0, 0, 1, 1, 1, 1, 1, 10.0f, 0), 1);
    ExpectConstant(Vertex(208), 1, 0, 0, 0);
    ExpectConstant(Vertex(209), 1, 1, 1, 1);
    ExpectConstant(Vertex(210), 0.1f, 0, 0, 0);
    ExpectConstant(Pixel(10), 1, 0, 0, 0);
    ExpectConstant(Pixel(15), 1, 1, 1, 1);
    // Light 0's registers are untouched by light 2.
    ExpectConstant(Pixel(9), 2.0f, 1.0f, 0.5f, 0.75f);

    // Scaling an enabled light rewrites its colour registers with 1 in w, not the attenuation;
    // setting the light again (the scale kept) brings the attenuation back.
    ASSERT_EQ(SetLightScale(0, 0.5f), 1);
    EXPECT_EQ(GetLightScale(0), 0.5f);
    ExpectConstant(Vertex(201), 1.0f, 0.5f, 0.25f, 1.0f);
    ExpectConstant(Pixel(9), 1.0f, 0.5f, 0.25f, 1.0f);
    ASSERT_EQ(EnableSceneLight(0, 1), 1);
    ExpectConstant(Vertex(201), 1.0f, 0.5f, 0.25f, 0.75f);
    ExpectConstant(Pixel(9), 1.0f, 0.5f, 0.25f, 0.75f);
    // Puts 1 back into w, so the check after disabling can tell that the vertex register was left
    // alone.
    ASSERT_EQ(SetLightScale(0, 0.5f), 1);

    // Disabling writes zero to the pixel colour register only.
    ASSERT_EQ(EnableSceneLight(0, 0), 1);
    ExpectConstant(Pixel(9), 0, 0, 0, 0);
    ExpectConstant(Vertex(201), 1.0f, 0.5f, 0.25f, 1.0f);
    ExpectConstant(Pixel(4), 0, 0.6f, 0.8f, 0);
}

TEST_F(LightTest, CountStopsAtTheFirstDisabledLight) {
    EXPECT_EQ(g_iSceneLightCount, 0);
    SetSceneLight(0, 1, 0, 0, 0, -1, 1, 1, 1, 1, 1, 1, 0);
    SetSceneLight(1, 1, 0, 0, 0, -1, 1, 1, 1, 1, 1, 1, 0);
    SetSceneLight(3, 1, 0, 0, 0, -1, 1, 1, 1, 1, 1, 1, 0);
    // Lights 0, 1 and 3 are on, but the gap at 2 ends the count. Enabling 2 closes the gap and
    // gives 4, and disabling 0 gives 0 although the others are still on.
    EXPECT_EQ(g_iSceneLightCount, 2);
    EnableSceneLight(2, 1);
    EXPECT_EQ(g_iSceneLightCount, 4);
    EnableSceneLight(0, 0);
    EXPECT_EQ(g_iSceneLightCount, 0);
}

TEST_F(LightTest, DisabledLightsAndBadIndexes) {
    ASSERT_EQ(SetSceneLight(1, 0, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0), 1);
    const std::array<float, 4> before = Vertex(205);
    // Scaling a disabled light reports success but changes neither the stored scale nor the
    // registers. Its scale reads as 0, although the record still holds 1.
    EXPECT_EQ(SetLightScale(1, 3.0f), 1);
    EXPECT_EQ(g_SceneLights[1].fScale, 1.0f);
    EXPECT_EQ(GetLightScale(1), 0.0f);
    EXPECT_EQ(Vertex(205), before);

    // 5 and -1 lie just outside the valid indexes; the setters answer 0 for them and the getter
    // 0.0.
    for (int bad : {5, -1}) {
        EXPECT_EQ(SetSceneLight(bad, 1, 0, 1, 0, 0, 1, 1, 1, 1, 1, 1, 0), 0);
        EXPECT_EQ(EnableSceneLight(bad, 1), 0);
        EXPECT_EQ(SetLightScale(bad, 1), 0);
        EXPECT_EQ(GetLightScale(bad), 0.0f);
        EXPECT_EQ(SetShadowLight(bad, 1, 0, 0, 0, 1), 0);
    }
}

TEST_F(LightTest, ShadowLightsStoreTheVectorOnlyWhenEnabledWithOne) {
    ASSERT_EQ(SetShadowLight(0, 1, 0, 0, 0, 2), 1);
    EXPECT_EQ(g_ShadowLights[0].bEnable, 1);
    // Type 0 is directional, so (0, 0, 2) is stored at unit length.
    EXPECT_FLOAT_EQ(g_ShadowLights[0].vVector.z, 1.0f);
    // An enable value of 2 is stored as given, but the type and vector arguments are ignored and
    // those of the first call remain.
    ASSERT_EQ(SetShadowLight(0, 2, 1, 5, 5, 5), 1);
    EXPECT_EQ(g_ShadowLights[0].bEnable, 2);
    EXPECT_EQ(g_ShadowLights[0].dwType, 0u);
    EXPECT_FLOAT_EQ(g_ShadowLights[0].vVector.z, 1.0f);
    // Shadow lights keep type 1, unlike scene lights, where it is turned into 0.
    ASSERT_EQ(SetShadowLight(1, 1, 1, 0, 0, 2), 1);
    EXPECT_FLOAT_EQ(g_ShadowLights[1].vVector.z, 2.0f);  // point lights keep their position
}

}  // namespace
