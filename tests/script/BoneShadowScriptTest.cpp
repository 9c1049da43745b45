// The engine package's bone and shadow entries on the headless view: a Lua suite reads a bone
// group's bones and computes its matrices, and draws two frames through the stencil shadow pass;
// the pixels of each frame are read back here.
#include "ScriptBindingFixture.h"
#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "platform/GLView.h"
#include "scene/anim/BonReader.h"
#include "scene/anim/BoneGroup.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/BonWriters.h"
#include "support/LuaTestSupport.h"

#include <tolua++.h>

#include <fstream>
#include <sstream>

namespace {

class BoneShadowScript : public scripttest::ScriptBindingTest {
protected:
    static constexpr int kWidth = 64;
    static constexpr int kHeight = 32;

    void SetUp() override {
        std::string error;
        view = platform::GLView::CreateHeadless(kWidth, kHeight, &error);
        ASSERT_TRUE(view) << error;
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        ASSERT_EQ(Run(File("support.lua")), "");
    }

    void TearDown() override {
        scripttest::ScriptBindingTest::TearDown();
        D3D_Engine::ReleaseEngine();
        view.reset();
    }

    static std::string File(const char* name) {
        std::ifstream in(std::string(SCRIPT_TEST_LUA_DIR) + "/" + name);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    int Red(int x, int y) const { return view->ReadPixels()[(static_cast<size_t>(y) * kWidth + x) * 4]; }

    std::unique_ptr<platform::GLView> view;
};

TEST_F(BoneShadowScript, BonesAndTheShadowPass) {
    // "root" and its child "tip", 2 up; animation 0 holds them still over two frames.
    bonwrite::Group g;
    g.name = "pair";
    g.flags = D3D_Engine::kBonExtended;
    g.frameCount = 2;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < 2; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        bonwrite::PushTranslation(tip.frames, 0, 2, 0);
    }
    g.bones = {root, tip};
    const std::string bytes = bonwrite::File({g});
    D3D_Engine::BonGroupRecord record;
    std::string error;
    ASSERT_TRUE(
        D3D_Engine::ReadBonGroup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &record, &error))
        << error;
    std::unique_ptr<D3D_Engine::CBoneGroup> group = D3D_Engine::CBoneGroup::FromRecord(record, L"pair.bon");
    ASSERT_NE(group, nullptr);
    const int32_t instance = group->CreateInstance();
    group->PlayAnimate(instance, -1, 0, 1, 0, 0.0f, 0, -1, -1, -1.0f, 1.0f, 0);
    group->UpdateInstance(instance, 0.0f, 0.0f);
    tolua_pushusertype(L(), group.get(), "D3D_Engine::CBoneGroup");
    lua_setglobal(L(), "group");
    tolua_pushusertype(L(), const_cast<D3D_Engine::BONE*>(group->GetBone(1)), "D3D_Engine::BONE");
    lua_setglobal(L(), "tip");
    lua_pushinteger(L(), instance);
    lua_setglobal(L(), "instance");

    ASSERT_EQ(Run(File("boneshadow.lua")), "");
    // The suite's first frame: stencil 100 is not above the reference 128, the white stays.
    ASSERT_EQ(Run("shadowframe(100)"), "");
    EXPECT_EQ(Red(10, 10), 255);
    // Stencil 200 is: the flat overlay, black at alpha 0.5, halves the white.
    ASSERT_EQ(Run("shadowframe(200)"), "");
    EXPECT_NEAR(Red(10, 10), 128, 3);
    EXPECT_NEAR(Red(50, 25), 128, 3);
    EXPECT_EQ(group->GetBone(1)->iParentBoneID, 0);
    EXPECT_EQ(group->GetBone(1)->iFrameNum, 5);
    EXPECT_EQ(group->GetBone(1)->iChildNum, 3);
}

}  // namespace
