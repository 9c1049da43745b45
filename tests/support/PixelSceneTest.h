#pragma once
// The pixel scene shared by the tests that draw billboards, particles, strips and effects headless
// and read them back: the engine started on a 64 x 64 view, a temporary bundle root holding a white
// 4 x 4 picture (white.tga), and a camera looking down +Z with pixel coordinates as world x and y
// (y down). Frame draws one frame over a black background and flushes the billboard pools. Sweep
// makes a two-bone group that sweeps from left to right.
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BoneGroup.h"
#include "scene/particles/ParticleSystem.h"
#include "support/BonWriters.h"
#include "support/ImageWriters.h"
#include "support/TempDir.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace enginetest {

// Bone "low" at (8 + 4k, 22) and its child "high" at (8 + 4k, 10) in frame k.
inline std::unique_ptr<D3D_Engine::CBoneGroup> Sweep(int frames) {
    bonwrite::Group g;
    g.name = "arm";
    g.flags = D3D_Engine::kBonExtended;
    g.frameCount = frames;
    bonwrite::Bone low, high;
    low.name = "low";
    high.name = "high";
    high.parent = "low";
    for (int k = 0; k < frames; ++k) {
        const float x = 8.0f + 4.0f * static_cast<float>(k);
        bonwrite::PushTranslation(low.frames, x, 22.0f, 0.5f);
        bonwrite::PushTranslation(high.frames, x, 10.0f, 0.5f);
    }
    g.bones = {low, high};
    const std::string bytes = bonwrite::File({g});
    D3D_Engine::BonGroupRecord record;
    std::string message;
    if (!D3D_Engine::ReadBonGroup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &record, &message))
        return nullptr;
    return D3D_Engine::CBoneGroup::FromRecord(record, L"arm.bon");
}

class PixelSceneTest : public EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        dir.write("white.tga",
                  testsupport::WriteTga(testsupport::Tga(4, 4, 32, 0, std::vector<uint32_t>(16, 0xFFFFFFFF))));
        camera.Body = D3D_Engine::_POINT3(32.0f, 16.0f, -100.0f);
        D3DXMatrixIdentity(&camera.MatrixCamera);
        D3DXMatrixIdentity(&camera.MatrixProjection);
    }

    void TearDown() override {
        g_Viewport.lpCamera = nullptr;
        EngineCoreTest::TearDown();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // Called in every frame after the pixel projection is set, before `draw`.
    virtual void PrepareFrame() {}

    // One frame over a black background: `draw` queues quads, the flush draws them.
    std::vector<uint8_t> Frame(const std::function<void()>& draw) {
        D3D_Engine::SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(D3D_Engine::BeginDraw(true));
        UsePixelProjection(g_lpD3DDevice, kWidth, kHeight);
        PrepareFrame();
        g_Viewport.lpCamera = &camera;
        draw();
        D3D_Engine::RenderAllBillBoard();
        D3D_Engine::EndDraw(true);
        return view->ReadPixels();
    }

    testsupport::TempDir dir;
    D3D_Engine::TCamera camera;
};

}  // namespace enginetest
