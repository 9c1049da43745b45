// The camera manager's dual camera on a started game: the seam layout from the mask pictures, the
// view rectangles for each ratio, both sides drawn into their targets and blitted with the mask
// shaping the seam (pixels read back), world-to-screen per side and swapping the sides.
#include "GameFrameTestSupport.h"
#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/script/LuaManager.h"
#include "platform/GLView.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/ImageWriters.h"
#include "support/LuaTestSupport.h"
#include "support/TempDir.h"
#include "support/TestTeardown.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

using D3D_Engine::_POINT3;

namespace {

constexpr int kW = 64, kH = 48;

class DualCameraTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bundle = std::string(CLIENT_SAMPLE_BUNDLE);
        ASSERT_TRUE(std::filesystem::exists(bundle + "/shader.shp"));
        tmp.write("gamedata/script/game.lua", "function OnFrame() end\n");
        // Mask 1: transparent top half, opaque bottom half; 64 x 64, so the strip is 16 rows.
        std::vector<uint32_t> mask(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                mask[y * 64 + x] = y < 32 ? 0x00FFFFFFu : 0xFFFFFFFFu;
        tmp.write("mask1.tga", testsupport::WriteTga(testsupport::Tga(64, 64, 32, 2, mask)));
        tmp.write("mask2.tga", testsupport::WriteTga(testsupport::Tga(64, 64, 32, 2, mask)));
        SetBundleDirectory(bundle.c_str());
        SetDocumentsDirectory(tmp.path().c_str());
        std::string error;
        view = platform::GLView::CreateHeadless(kW, kH, &error);
        ASSERT_TRUE(view) << error;
        ASSERT_TRUE(view->MakeCurrent());
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        game = CGameManager::GetGameManager(1);
        ASSERT_EQ(game->CreateDevice(nullptr, kW, kH, nullptr), 1);
        cameras = game->GetCameraManager();
        ASSERT_NE(cameras, nullptr);
        cameras->ChangeCamera(CCameraManager::GAME_CAMERA);
        ASSERT_EQ(cameras->GetCurrentCameraType(), CCameraManager::GAME_CAMERA);
    }

    void TearDown() override {
        testsupport::ReleaseGameState();
        view.reset();
    }

    // Pictures are found through the documents folder.
    std::string MaskPath(const char* name) { return name; }
    void LoadMasks() {
        // s = 64 / 64; band 32 -> 8, length 16 -> 4: upper 20, band 8, lower 20, strip 16 rows from 16.
        cameras->LoadDualCameraMask(MaskPath("mask1.tga").c_str(), MaskPath("mask2.tga").c_str(), 32, 16);
    }
    uint32_t Pixel(int x, int y) { return gameframetest::DrawnPixel(*view, x, y) & 0xFFFFFF00u; }
    lua_State* L() { return game->GetLuaManager()->GetLuaState(); }
    std::string Run(const std::string& code) { return gametest::RunLua(L(), code); }
    std::string Global(const char* name) { return gametest::EvalLua(L(), name); }

    testsupport::TempDir tmp;
    std::unique_ptr<platform::GLView> view;
    CGameManager* game = nullptr;
    CCameraManager* cameras = nullptr;
};

TEST_F(DualCameraTest, MaskLayoutAndViewRectanglesForEachRatio) {
    cameras->InitDualCamera("", 60.0f, 40.0f, 50.0f);
    EXPECT_NE(cameras->GetDCRT(false), nullptr);
    EXPECT_NE(cameras->GetDCRT(true), nullptr);
    LoadMasks();
    EXPECT_EQ(cameras->GetDCMaskData(3, false), 64);
    EXPECT_EQ(cameras->GetDCMaskData(4, true), 64);
    EXPECT_EQ(cameras->GetDCMaskData(5, true), 0);
    EXPECT_EQ(cameras->GetDCLineData(0), 0);  // no seam picture
    EXPECT_EQ(cameras->m_iUpperPart, 20);
    EXPECT_EQ(cameras->m_iMaskBand, 8);
    EXPECT_EQ(cameras->m_iLowerPart, 20);
    EXPECT_EQ(cameras->m_iMaskPos, 16);
    EXPECT_EQ(cameras->m_iMaskLength, 16);
    EXPECT_EQ(cameras->m_iMaskPosAtMinus1, -12);
    EXPECT_EQ(cameras->m_iMaskPosAtPlus1, 44);

    struct Case {
        float ratio;
        float stored;
        unsigned h1, y2, h2;
        int offset1, offset2;
    };
    const Case cases[] = {
        {3.0f, 3.0f, 28, 20, 28, 0, 0},    // the plain split
        {1.2f, 1.0f, 48, 20, 28, 0, 28},   // above 1 is 1: side 1 takes the screen, side 2 slides out
        {0.5f, 0.5f, 42, 20, 28, 0, 14},   // 0.5 of the lower part's share 20/28: 20 x 0.7 + 28
        {-5.0f, -1.0f, 28, 0, 48, 28, 0},  // below -1 is -1: side 2 takes the screen
    };
    for (const Case& c : cases) {
        cameras->UpdateDualCameraViewRatio(c.ratio);
        EXPECT_FLOAT_EQ(cameras->GetDualCameraViewRatio(), c.stored) << c.ratio;
        EXPECT_EQ(cameras->GetDCViewData(false, 4), c.h1) << c.ratio;
        EXPECT_EQ(cameras->GetDCViewData(true, 2), c.y2) << c.ratio;
        EXPECT_EQ(cameras->GetDCViewData(true, 4), c.h2) << c.ratio;
        EXPECT_EQ(cameras->GetDCViewData(true, 3), unsigned(kW)) << c.ratio;
        EXPECT_EQ(cameras->GetDCBltOffset(false), c.offset1) << c.ratio;
        EXPECT_EQ(cameras->GetDCBltOffset(true), c.offset2) << c.ratio;
    }
    EXPECT_EQ(cameras->GetDCViewData(true, 5), 0u);
    cameras->SetDCViewData(false, 1, -3, true);
    EXPECT_EQ(cameras->GetDCViewData(false, 1), 0u);

    // The back colour takes red and green only when the third value is 0.
    const DWORD before = cameras->GetDCBackColor();
    cameras->SetDualCameraBackColor(10, 20, 30);
    EXPECT_EQ(cameras->GetDCBackColor(), before);
    cameras->SetDualCameraBackColor(10, 20, 0);
    EXPECT_EQ(cameras->GetDCBackColor(), 0xFF0A1400u);
    cameras->SetDualCameraBackColor(-1, 20, 0);
    EXPECT_EQ(cameras->GetDCBackColor(), 0xFF0A1400u);

    // Left and right: the parts run along the width, scaled by the height (s = 48 / 64, no quarter).
    cameras->LoadDualCameraMask_lr(MaskPath("mask1.tga").c_str(), MaskPath("mask2.tga").c_str(), 32, 16);
    EXPECT_EQ(cameras->m_iUpperPart, 20);
    EXPECT_EQ(cameras->m_iMaskBand, 24);
    EXPECT_EQ(cameras->m_iLowerPart, 20);
    EXPECT_EQ(cameras->m_iMaskLength, 48);
    cameras->UpdateDualCameraViewRatio_lr(3.0f);
    EXPECT_EQ(cameras->GetDCViewData(false, 3), 44u);
    EXPECT_EQ(cameras->GetDCViewData(false, 4), unsigned(kH));
    EXPECT_EQ(cameras->GetDCViewData(true, 1), 20u);
    EXPECT_EQ(cameras->GetDCViewData(true, 3), 44u);
    LoadMasks();

    // A mask pair without its second picture keeps the layout.
    cameras->LoadDualCameraMask(MaskPath("mask1.tga").c_str(), "", 64, 64);
    EXPECT_EQ(cameras->m_iMaskBand, 8);
}

TEST_F(DualCameraTest, BothSidesAreBlittedWithTheMaskShapingTheSeam) {
    cameras->InitDualCamera("", 60.0f, 60.0f, 60.0f);
    LoadMasks();
    cameras->OpenDualCamera(true, nullptr, nullptr, false);
    ASSERT_TRUE(cameras->IsDualCamera());
    cameras->UpdateDualCameraViewRatio(3.0f);
    IDirect3DDevice9* device = g_lpD3DDevice;
    // The seam is shaped by the mask's alpha alone, whatever alpha the side drawn above it has (the
    // sides are copied to the screen alpha and all where the mask's strip covers the seam).
    for (const DWORD side1 : {0xFFFF0000u, 0x00FF0000u}) {
        SCOPED_TRACE(side1);
        ASSERT_TRUE(D3D_Engine::BeginDraw());
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        // Side 1 red; side 2 green above row 34 and blue below, to see it is not upside down.
        cameras->ChangeDualCameraRenderTarget(1);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, side1, 1.0f, 0);
        cameras->ChangeDualCameraRenderTarget(2);
        const D3DRECT top = {0, 20, kW, 34}, bottom = {0, 34, kW, kH};
        device->Clear(1, &top, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0);
        device->Clear(1, &bottom, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0);
        cameras->ChangeDualCameraRenderTarget(0);
        D3DVIEWPORT9 restored{};
        device->GetViewport(&restored);
        EXPECT_EQ(restored.Width, unsigned(kW));
        EXPECT_EQ(restored.Height, unsigned(kH));
        cameras->DualCameraBlt();
        D3D_Engine::EndDraw(true);

        EXPECT_EQ(Pixel(10, 5), 0xFF000000u);   // side 1
        EXPECT_EQ(Pixel(10, 21), 0xFF000000u);  // in the band where mask 1 is transparent: side 1 stays
        EXPECT_EQ(Pixel(10, 26), 0x00FF0000u);  // where it is opaque: side 2 shows through
        EXPECT_EQ(Pixel(10, 30), 0x00FF0000u);  // below the band: side 2 copied
        EXPECT_EQ(Pixel(10, 40), 0x0000FF00u);
    }
}

TEST_F(DualCameraTest, WorldToScreenPerSideAndSwappingTheSides) {
    cameras->InitDualCamera("", 60.0f, 60.0f, 60.0f);
    LoadMasks();
    const _POINT3 eye(0.0f, -100.0f, 50.0f), target(0.0f, 0.0f, 50.0f);
    D3D_Engine::BuildCamera(cameras->GetCamera(), &eye, &target, 60.0f, 45.0f);
    D3D_Engine::BuildCamera(cameras->GetGayCamera(false), &eye, &target, 60.0f, 45.0f);
    D3D_Engine::SetViewport(cameras->GetCamera());
    D3D_Engine::_POINT2_INT out;
    // Closed: the current camera's projection over the whole screen.
    ASSERT_TRUE(cameras->DualCamWorldToScreen(target, &out, false));
    EXPECT_EQ(out.x, kW / 2);
    EXPECT_EQ(out.y, kH / 2);

    CCamera* main = cameras->GetCurrentCamera();
    CCamera* special = cameras->GetCurrentGayCamera();
    cameras->OpenDualCamera(true, &eye, &target, false);
    cameras->UpdateDualCameraViewRatio(3.0f);
    // The centre of each side's rectangle: side 2 is rows 20..47.
    ASSERT_TRUE(cameras->DualCamWorldToScreen(target, &out, true));
    EXPECT_EQ(out.x, kW / 2);
    EXPECT_EQ(out.y, 20 + 28 / 2);
    ASSERT_TRUE(cameras->DualCamWorldToScreen(target, &out, false));
    EXPECT_EQ(out.y, 28 / 2);

    cameras->GetGayCamera(false)->Body = _POINT3(1.0f, 2.0f, 3.0f);
    const CCameraManager::CameraPair pair = cameras->SwapDualCameraSide();
    EXPECT_EQ(pair.pCurCamera, special);
    EXPECT_EQ(cameras->GetCurrentCamera(), special);
    EXPECT_EQ(cameras->GetCurrentGayCamera(), main);
    EXPECT_TRUE(cameras->IsDualCameraOppSide());
    EXPECT_FLOAT_EQ(cameras->GetCamera()->Body.x, 1.0f);
    EXPECT_FLOAT_EQ(pair.camera.Body.z, 3.0f);
    EXPECT_FLOAT_EQ(cameras->GetGayCamera(false)->Body.y, -100.0f);

    // Closing puts the current camera back on the whole screen.
    cameras->OpenDualCamera(false, nullptr, nullptr, false);
    EXPECT_FALSE(cameras->IsDualCamera());
    const CCameraManager::CameraPair none = cameras->SwapDualCameraSide();
    EXPECT_EQ(none.pCurCamera, nullptr);
}

// Scripts reach the cameras, their shakes and the camera manager through their entries.
TEST_F(DualCameraTest, ScriptsDriveTheCamerasAndTheDualView) {
    ASSERT_EQ(Run(R"(
        local cm = CGameManager:GetGameManager():GetCameraManager()
        local current = cm:GetCurrentCamera()
        cameraType = cm:GetCurrentCameraType()
        local game = CGameCamera:ConvertFrom(current)
        landWhileGame = tostring(CLandSceneCamera:ConvertFrom(current) == nil)
        gameFound = tostring(game ~= nil)
        current:SetCameraPosition(D3D_Engine._POINT3:new(0, -10, 5))
        current:SetCameraTargetPos(D3D_Engine._POINT3:new(0, 0, 5))
        local dir = current:GetCameraDirection()
        dirType = tolua.type(dir)
        local p = tolua.cast(dir, "D3D_Engine::_POINT3")
        direction = string.format("%g %g %g", p.x, p.y, p.z)
        distance = current:GetCameraDistance()
        -- A _POINT3 is not a VECTOR3.
        badPosition = tostring(pcall(function() cm:SetCameraPosition(D3D_Engine._POINT3:new(1, 2, 3)) end))
        cm:SetCameraPosition(dir)

        local shake = current:GetShakeInfo()
        shake.fAmProportion = 2
        kept = shake.fAmProportion
        current:Shake(1, 10, 2, 1, -2, 1, 1)
        clamped = current:GetShakeInfo().fAmProportion
        shaking = tostring(shake:IsShaking())
        local own = CCameraShake(current)
        ownDefault = own.iShakeType
        sameRecord = tostring(current:GetShakeInfo() == shake)

        -- The dual view from a script.
        cm:InitDualCamera("", 60, 50, 40)
        cm:LoadDualCameraMask("mask1.tga", "mask2.tga", 32, 16)
        cm:OpenDualCamera(true)
        dual = tostring(cm:IsDualCamera())
        cm:UpdateDualCameraViewRatio(3)
        sideHeight = cm:GetDCViewData(true, 4)
        noField = cm:GetDCViewData(true, 5)
        maskWidth = cm:GetDCMaskData(3)
        local screen = D3D_Engine._POINT2_INT:new()
        local visible = cm:DualCamWorldToScreen(D3D_Engine._POINT3:new(0, 0, 5), screen, true)
        screenPoint = string.format("%s %d %d", tostring(visible), screen.x, screen.y)
        local pair = cm:SwapDualCameraSide()
        swapped = tostring(pair.pCurCamera ~= nil and cm:IsDualCameraOppSide())
        pair.camera = cm:GetCamera()
        cm:ChangeCamera(77)
        unknown = string.format("%s %d", tostring(cm:GetCurrentCamera()), cm:GetCurrentCameraType())
        frozen = tostring(cm:AddCamera(current, 1))
    )"),
              "");
    EXPECT_EQ(Global("cameraType"), "2");
    EXPECT_EQ(Global("landWhileGame"), "true");
    EXPECT_EQ(Global("gameFound"), "true");
    EXPECT_EQ(Global("dirType"), "D3D_Engine::VECTOR3");
    EXPECT_EQ(Global("direction"), "0 1 0");
    EXPECT_EQ(Global("distance"), "10");
    EXPECT_EQ(Global("badPosition"), "false");
    EXPECT_EQ(Global("kept"), "2");
    EXPECT_EQ(Global("clamped"), "0");  // not above 0: 0
    EXPECT_EQ(Global("shaking"), "true");
    EXPECT_EQ(Global("ownDefault"), "4");
    EXPECT_EQ(Global("sameRecord"), "true");
    EXPECT_EQ(Global("dual"), "true");
    EXPECT_EQ(Global("sideHeight"), "28");
    EXPECT_EQ(Global("noField"), "0");
    EXPECT_EQ(Global("maskWidth"), "64");
    EXPECT_EQ(Global("swapped"), "true");
    EXPECT_EQ(Global("unknown"), "nil -1");
    EXPECT_EQ(Global("frozen"), "false");
}

// The pictures and targets the manager lends the scripts stay the manager's: ReleaseSurface of one is
// refused, and a script's value of one is dead once the manager loads or makes new ones, or releases.
TEST_F(DualCameraTest, PicturesAndTargetsLentToScriptsStayTheManagers) {
    const char* keep = R"(
        cm = CGameManager:GetGameManager():GetCameraManager()
        cm:InitDualCamera("", 60, 50, 40)
        cm:LoadDualCameraMask("mask1.tga", "mask2.tga", 32, 16)
        mask, target = cm:GetDCTex(1), cm:GetDCRT(true)
        assert(mask.lpTex and tolua.cast(target, "IDirect3DTexture9"))
    )";
    const char* dead = R"(
        assert(tolua.cast(target, "IDirect3DTexture9") == nil)
        assert(not pcall(function() return mask.lpTex end))
    )";
    ASSERT_EQ(Run(keep), "");
    EXPECT_NE(Run("D3D_Engine.ReleaseSurface(mask)").find("the manager frees it"), std::string::npos);
    ASSERT_EQ(Run("assert(cm:GetDCTex(1) == mask and mask.lpTex)"), "");
    for (const char* letGo :
         {"cm:InitDualCamera('', 60, 50, 40) cm:LoadDualCameraMask('mask1.tga', 'mask2.tga', 32, 16)",
          "cm:Release()"}) {
        SCOPED_TRACE(letGo);
        ASSERT_EQ(Run(keep), "");
        ASSERT_EQ(Run(letGo), "");
        EXPECT_EQ(Run(dead), "");
    }
}

}  // namespace
