// tolua.cast on the engine and game packages: a cast to a class the object is not is a script
// error, whatever the classes; the casts scripts rely on (to the object's own class or its bases,
// to a class a run-time typed object is, between the names of one point type) keep working; and a
// failing cast costs no memory, however often a script tries.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "game/GameManager.h"
#include "script/ProbeTypes.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/HeapUse.h"

#include <string>

int tolua_ScriptProbe_open(lua_State* state);

namespace {

int g_anything = 0;

// LightPointer(): a light userdata, as native code may hand one to a script.
int LightPointer(lua_State* L) {
    lua_pushlightuserdata(L, &g_anything);
    return 1;
}

class ScriptCastTest : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open, tolua_ScriptProbe_open});
        scripttest::ScriptBindingTest::SetUp();
        lua_register(L(), "LightPointer", LightPointer);
        ASSERT_EQ(Run(scripttest::ReadSuite("support.lua")), "");
        ASSERT_EQ(Run("gm = CGameManager:GetGameManager()"), "");
    }

    void TearDown() override {
        host.reset();
        if (CGameManager* game = CGameManager::GetGameManager(0))
            game->ReleaseInstance();
        scripttest::ScriptBindingTest::TearDown();
    }
};

struct HostileCast {
    const char* script;
    const char* error;  // what the script error says after its place
};

TEST_F(ScriptCastTest, CastsToAClassTheObjectIsNotAreScriptErrors) {
    const HostileCast casts[] = {
        {"tolua.cast(gm, 'CSHttpDownloader'):Release()",
         "error in function 'cast': the object is a CGameManager, not a CSHttpDownloader"},
        {"tolua.cast(gm.m_pInputManager, 'CGameManager').m_bStartProfile = true",
         "error in function 'cast': the object is a CInputManager, not a CGameManager"},
        {"tolua.cast(gm, 'IDownloaderListener')",
         "error in function 'cast': the object is a CGameManager, not a IDownloaderListener"},
        {"tolua.cast(D3D_Engine._POINT3(1, 2, 3), 'CGameManager'):ReleaseInstance()",
         "error in function 'cast': the object is a D3D_Engine::_POINT3, not a CGameManager"},
        {"tolua.cast(D3D_Engine._POINT3(1, 2, 3), 'D3D_Engine::_POINT4').w = 1",
         "error in function 'cast': the object is a D3D_Engine::_POINT3, not a D3D_Engine::_POINT4"},
        {"tolua.cast(D3D_Engine.ShapeSphere(), 'D3D_Engine::ShapeAABB')",
         "error in function 'cast': the object is a D3D_Engine::ShapeSphere, not a D3D_Engine::ShapeAABB"},
        // The shape is given back before the cast's error is raised again: scripts own what they create.
        {"local s = D3D_Engine.Shape:CreateShape(D3D_Engine.Shape.ESphere) "
         "local ok, err = pcall(tolua.cast, s, 'D3D_Engine::ShapeOBB') "
         "tolua.cast(s, 'D3D_Engine::ShapeSphere'):Release() error(err, 0)",
         "error in function 'cast': the object is a D3D_Engine::ShapeSphere, not a D3D_Engine::ShapeOBB"},
        {"tolua.cast(ProbePlain(), 'ProbeWiderPlain').b = 5",
         "error in function 'cast': the object is a ProbePlain, not a ProbeWiderPlain"},
        {"tolua.cast(ProbeBase(), 'ProbeDerived'):Extra()",
         "error in function 'cast': the object is a ProbeBase, not a ProbeDerived"},
        {"tolua.cast(ProbeDerived(), 'ProbeMixin'):MixinValue()",
         "error in function 'cast': the object is a ProbeDerived, not a ProbeMixin"},
        {"tolua.cast({['.c_instance'] = gm}, 'CSHttpDownloader')",
         "error in function 'cast': the object is a CGameManager, not a CSHttpDownloader"},
        {"tolua.cast(io.stdout, 'CGameManager'):ReleaseInstance()",
         "error in function 'cast': the value is a userdata of no class of the scripts, not a CGameManager"},
        {"tolua.cast(newproxy(), 'D3D_Engine::_POINT3').x = 1",
         "error in function 'cast': the value is a userdata of no class of the scripts, not a D3D_Engine::_POINT3"},
        {"tolua.cast(LightPointer(), 'CGameManager'):ReleaseInstance()",
         "error in function 'cast': the value is a light userdata, not a CGameManager"},
        {"tolua.cast(gm, 'NoSuchClass')", "error in function 'cast': no class of the scripts is named NoSuchClass"},
    };
    for (const HostileCast& cast : casts) {
        SCOPED_TRACE(cast.script);
        const std::string error = Run(cast.script);
        const size_t at = error.find(cast.error);
        EXPECT_NE(at, std::string::npos) << error;
        EXPECT_EQ(error.substr(at), cast.error);
    }
    // The game manager is still what it was.
    EXPECT_EQ(Eval("tolua.type(gm)"), "CGameManager");
    EXPECT_EQ(Eval("gm.m_bStartProfile"), "false");
}

TEST_F(ScriptCastTest, CastsToWhatTheObjectIsKeepWorking) {
    const char* const casts[] = {
        // The object's own class, const or not, and nil or a deleted object to nil.
        "eq(tolua.type(tolua.cast(gm, 'CGameManager')), 'CGameManager', 'own class')",
        "eq(tolua.cast(gm, 'const CGameManager').m_bStartProfile, false, 'const')",
        "eq(tolua.cast(nil, 'CGameManager'), nil, 'nil')",
        "local d = ProbeDerived:new() d:delete() eq(tolua.cast(d, 'ProbeBase'), nil, 'deleted')",
        // The names of one point type.
        "local v = tolua.cast(D3D_Engine._POINT3(1, 2, 3), 'D3D_Engine::VECTOR3') "
        "eq(tolua.cast(tolua.cast(v, 'D3D_Engine::POINT3'), 'D3D_Engine::_POINT3').y, 2, 'point names')",
        // A base the scripts know, for a class without a virtual table, and back to a class derived
        // from it that adds no data.
        "eq(tolua.cast(D3D_Engine.Point(3, 4), 'POINT').x, 3, 'Point as POINT')",
        "local p = tolua.cast(gm.m_pInputManager:GetFingerPt(0), 'D3D_Engine::Point') p:SetPoint(5, 6) "
        "eq(p.y, 6, 'POINT as Point')",
        // Run-time typed objects: down to what they are, up to their bases.
        "local s = D3D_Engine.Shape:CreateShape(D3D_Engine.Shape.ESphere) "
        "eq(tolua.cast(s, 'D3D_Engine::ShapeSphere'):Release(), 0, 'shape to its kind')",
        "local b = tolua.cast(ProbeDerived(), 'ProbeBase') eq(tolua.cast(b, 'ProbeDerived'):Extra(), 3, 'down')",
        "local l = CDownloaderListener:Create() "
        "eq(tolua.type(tolua.cast(l, 'IDownloaderListener')), 'IDownloaderListener', 'listener') l:Release()",
        // A second base lies elsewhere in the object: the cast gives that part.
        "local m = ProbeMulti() eq(tolua.cast(m, 'ProbeMixin'):MixinValue(), 77, 'second base') "
        "eq(tolua.cast(tolua.cast(m, 'ProbeMixin'), 'ProbeMulti'):Kind(), 4, 'back from the second base')",
    };
    for (const char* cast : casts) {
        SCOPED_TRACE(cast);
        EXPECT_EQ(Run(cast), "");
    }
}

// A failing cast leaves nothing behind, nor does an entry that refuses its call after it made
// native strings of its arguments: rounds of 20,000 failing calls (5,000 each of a cast between
// engine classes, one of a run-time typed object, one to an unknown name, and a call without its
// object) leave the native heap where the first round left it. 16 rounds make 80,000 calls of each
// kind: a leak of 32 bytes in one kind alone would grow the heap by 2,560,000 bytes or more, over
// twice the bound. Under AddressSanitizer one small round runs, and LeakSanitizer judges it.
TEST_F(ScriptCastTest, FailingCastsAndEntriesCostNoMemory) {
    ASSERT_EQ(Run("function FailCasts(n)\n"
                  "  local s = D3D_Engine.ShapeSphere()\n"
                  "  local long = string.rep('x', 100)\n"
                  "  for i = 1, n do\n"
                  "    pcall(tolua.cast, gm, 'CSHttpDownloader')\n"
                  "    pcall(tolua.cast, s, 'D3D_Engine::ShapeAABB')\n"
                  "    pcall(tolua.cast, gm, 'NoSuchClass')\n"
                  "    pcall(CGuiManager.ShowSystemMsgBox, nil, long, long)\n"
                  "  end\n"
                  "  collectgarbage()\n"
                  "end\n"
                  "FailCasts(" +
                  std::to_string(testsupport::kHeapInUseIsMeasured ? 5000 : 100) + ")"),
              "");
    EXPECT_NE(Run("CGuiManager.ShowSystemMsgBox(nil, 'a', 'b')").find("invalid 'self' in function 'ShowSystemMsgBox'"),
              std::string::npos);
    if (!testsupport::kHeapInUseIsMeasured)
        return;
    const size_t before = testsupport::HeapInUse();
    for (int round = 0; round < 16; ++round)
        ASSERT_EQ(Run("FailCasts(5000)"), "");
    const size_t after = testsupport::HeapInUse();
    EXPECT_LT(after, before + 1024 * 1024) << before << " -> " << after;
}

}  // namespace
