/*
 * Runs tests against a copy of the sample pack in a temporary bundle directory. SetUp points the
 * file system and engine globals there, loads the pixel side with UpdateShader, and only then
 * overrides the device capabilities through EngineState. TearDown unwinds in the opposite order,
 * so the shader tables are released while the device is still set. Tests pass each composed
 * sub-material to ExpectComposes, which takes the linked text through the assembler, the GLSL
 * translation and the device's shader creation.
 */
#pragma once
// A headless device with the sample shader pack's element texts loaded and the engine state a
// material build reads (shader level 2, the OpenGL ES start flag, every material effect), and the
// check that one composition assembles, translates and compiles.
#include "d3d9/D3D9DrawTestSupport.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/shader/D3DXBuffer.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/shaderxlat.h"
#include "engine/Engine.h"
#include "engine/shader/MaterialShader.h"
#include "engine/shader/MaterialShaderCache.h"
#include "engine/shader/ShaderPack.h"
#include "foundation/FileSystem.h"
#include "support/FakeMaterialRecords.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace materialtest {

// A file that cannot be opened gives an empty string, not an error, so callers must check the
// size.
inline std::string ReadSamplePack() {
    std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Sets the engine state of a material build on this platform and restores it.
struct EngineState {
    EngineState() {
        // Both globals are saved before the first write; overlapping instances would have to end
        // in reverse order to restore the right values.
        savedCaps = g_DeviceCaps;
        savedFlags = g_dwInit3DFlags;
        g_DeviceCaps.dwShaderVersion = 2;
        g_DeviceCaps.dwDeviceCaps = 0;
        g_DeviceCaps.dwMaterialEffect = 0xFFFFFFFF;
        g_dwInit3DFlags = D3D_Engine::INIT3DFLAG_OPENGLES;
    }
    ~EngineState() {
        g_DeviceCaps = savedCaps;
        g_dwInit3DFlags = savedFlags;
    }
    D3D_Engine::DeviceCaps savedCaps;
    DWORD savedFlags;
};

class MaterialShaderTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so the failure has
        // to be tested here before the device is used.
        if (HasFatalFailure())
            return;
        const std::string pack = ReadSamplePack();
        ASSERT_GT(pack.size(), D3D_Engine::kShaderPackHeaderSize) << "the shader_pack target writes it";
        bundle.write("shader.shp", pack);
        SetBundleDirectory(bundle.path().c_str());
        SetDocumentsDirectory(documents.path().c_str());
        SetCurrentDirectoryW(nullptr);
        g_lpD3DDevice = device;
        g_VertexShaderVer = 2;
        g_PixelShaderVer = 2;
        testing::internal::CaptureStdout();
        const int loaded = D3D_Engine::UpdateShader(D3D_Engine::UPDATESHADER_PIXEL);
        // The capture ends before the assertion, because a failing ASSERT returns at once and
        // would leave stdout captured.
        const std::string printed = testing::internal::GetCapturedStdout();
        ASSERT_EQ(loaded, 1) << printed;
        state = new EngineState;
    }

    void TearDown() override {
        // TearDown also runs after a failed SetUp; state is then still null and delete does
        // nothing.
        delete state;
        D3D_Engine::ReleaseShader();
        EXPECT_EQ(D3D_Engine::GetMaterialPixelShaderCache().GetCount(), 0u) << "every holder gave its set back";
        g_lpD3DDevice = nullptr;
        g_VertexShaderVer = 0;
        g_PixelShaderVer = 0;
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
        DeviceTest::TearDown();
    }

    // Links shader slot `slot` of a composed sub-material and checks each step down to the GLSL
    // ES compiler; the text comes back for further checks.
    std::string ExpectComposes(const D3D_Engine::SUBMATERIAL& sub, int slot, const std::string& what) {
        std::string text;
        EXPECT_TRUE(D3D_Engine::LinkSubMaterialShaderText(&sub, slot, &text)) << what;
        ID3DXBuffer* code = nullptr;
        D3DXAssembleShader(text.c_str(), static_cast<UINT>(text.size()), nullptr, nullptr, 0, &code, nullptr);
        // The assembler's result is judged by the buffer alone: without one there is nothing to
        // translate, so the text goes back early.
        if (!code) {
            ADD_FAILURE() << what << " slot " << slot << " does not assemble:\n" << text;
            return text;
        }
        const SHXLAT_translation* glsl = SHXLAT_translate("glsl", code->GetBufferPointer(), code->GetBufferSize(),
                                                          nullptr, 0, nullptr, nullptr, nullptr);
        // The first error is read only when the count is not zero, and the translation is freed
        // after the message is built.
        EXPECT_EQ(glsl->error_count, 0) << what << " slot " << slot << ": "
                                        << (glsl->error_count ? glsl->errors[0].error : "") << "\n"
                                        << text;
        SHXLAT_freeTranslation(glsl);
        IDirect3DPixelShader9* shader = nullptr;
        EXPECT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(code->GetBufferPointer()), &shader,
                                            code->GetBufferSize()),
                  D3D_OK)
            << what << " slot " << slot << " does not compile:\n"
            << text;
        if (shader)
            shader->Release();
        // The byte code feeds both the translation and CreatePixelShader, so it is released last.
        code->Release();
        return text;
    }

    testsupport::TempDir bundle, documents;
    EngineState* state = nullptr;
};

}  // namespace materialtest
