// The role entries driven from Lua (lua/roles.lua): a renderable object handed to the script takes
// its animation set from the pool, completes, and plays an action through its phases; the mask
// request and the parts lists.
#include "LuaSuiteFile.h"
#include "ScriptBindingFixture.h"
#include "engine/Mesh.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/RenderableObj.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/anim/BoneGroup.h"
#include "script/engine/EngineScriptPackage.h"
#include "script/game/GameScriptPackage.h"
#include "support/LuaTestSupport.h"
#include "support/MetaTableWriters.h"
#include "support/RoleWriters.h"

#include <tolua++.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using scripttest::ReadSuite;

// The suite's bodies: the package makes none (scripts get theirs from game objects), so the test
// hands them out, NewBody() and FreeBody(body), and frees what is left before the pools go.
std::vector<std::unique_ptr<CRenderableObj>> g_bodies;

int NewBody(lua_State* L) {
    g_bodies.push_back(std::make_unique<CRenderableObj>());
    tolua_pushusertype(L, g_bodies.back().get(), "CRenderableObj");
    return 1;
}

int FreeBody(lua_State* L) {
    void* body = tolua_tousertype(L, 1, nullptr);
    g_bodies.erase(std::remove_if(g_bodies.begin(), g_bodies.end(),
                                  [body](const std::unique_ptr<CRenderableObj>& b) { return b.get() == body; }),
                   g_bodies.end());
    return 0;
}

class RoleScript : public scripttest::ScriptBindingTest {
protected:
    void SetUp() override {
        CLuaManager::SetScriptPackages({tolua_EngineScript_open, tolua_GameScript_open});
        scripttest::ScriptBindingTest::SetUp();
        rolewrite::Action oneShot;
        oneShot.id = 300;
        oneShot.actionId = 1;
        oneShot.enter = "enter";
        oneShot.main = "main";
        oneShot.leave = "leave";
        oneShot.effect = 41;
        // A lower-body loop that turns the whole set by 90 degrees about z.
        rolewrite::Action turning;
        turning.id = 301;
        turning.actionId = 2;
        turning.main = "loop";
        turning.loopType = 1;
        turning.priority = 2;
        turning.total = 90.0f;
        WriteBundle("roles/tank.bon", bonwrite::File({rolewrite::Skeleton()}));
        WriteBundle("roles/tank.bal", rolewrite::AnimationTable());
        WriteBundle("roles/tank.txt", rolewrite::ActionTable({oneShot, turning}));
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 1)
                records.push_back(metatables::RecordWriter::Main(1).String("roles/tank.bon"));
            WriteBundle(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        CMetaManager::GetMetaManager(1);
        lua_register(L(), "NewBody", NewBody);
        lua_register(L(), "FreeBody", FreeBody);
        ASSERT_EQ(Run(ReadSuite("support.lua")), "");
    }

    void TearDown() override {
        g_bodies.clear();
        if (CResouceManager* manager = CResouceManager::GetResouceManager(0)) {
            manager->Release();
            manager->ReleaseInstance();
        }
        scripttest::ScriptBindingTest::TearDown();
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
    }

    // Hands the script a body (the global role) whose set is the catalogue's skeleton, and waits
    // for the set to complete; the set, or null when the script failed.
    CRoleAnimateInfo* CompleteRole() {
        EXPECT_EQ(Run(R"(
            assert(CMetaResouceDataManager:GetManager():Initialize(0))
            local rm = CResouceManager:GetResouceManager()
            rm:GetAnimatePool():SetRootBoneName("bip01")
            assert(rm:Initialize())
            role = NewBody()
            assert(role:SetModels(1, -1, CRenderableObj.ModelInfoList(), ModelMaskRequire()))
            local deadline = os.time() + 30
            while not role:IsComplete() and os.time() < deadline do
              rm:ProcessLoadResouce()
              rm:Logic(0)
            end
            assert(role:IsComplete())
        )"),
                  "");
        return g_bodies.empty() ? nullptr : g_bodies.back()->GetAnimation();
    }
};

TEST_F(RoleScript, RenderableObjectPlaysAnAction) {
    EXPECT_EQ(Run(ReadSuite("roles.lua")), "");
}

// A set turned by its lower body's action: the script's bone matrix is the native one, turned by
// the set's rotation once. The root bone stands at the origin unturned by its animation, so its
// matrix is the turn itself: x goes to y.
TEST_F(RoleScript, CurrentBoneMatrixIsTurnedOnce) {
    CRoleAnimateInfo* set = CompleteRole();
    ASSERT_NE(set, nullptr);
    set->SetModelAni(0);
    ASSERT_EQ(set->PlayAction(2, 0, 0, 0.0f, 1.0f), 301);
    ASSERT_FLOAT_EQ(set->GetTotalRotate(), 90.0f);
    D3DXMATRIX native;
    ASSERT_EQ(set->GetCurrentBoneMatrix("bip01", &native), 1);
    ASSERT_EQ(Run(R"(
        local animation = role:GetAnimation()
        byName = D3DXMATRIX:new_local()
        assert(animation:GetCurrentBoneMatrix("bip01", byName))
    )"),
              "");
    lua_getglobal(L(), "byName");
    const auto* script = static_cast<const D3DXMATRIX*>(tolua_tousertype(L(), -1, nullptr));
    lua_pop(L(), 1);
    ASSERT_NE(script, nullptr);
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(static_cast<const float*>(*script)[i], static_cast<const float*>(native)[i], 1e-5f) << i;
    EXPECT_NEAR(script->_11, 0.0f, 1e-5f);
    EXPECT_NEAR(std::fabs(script->_12), 1.0f, 1e-5f) << "x turned by 90 degrees, not 180";
    // The index form: the root is bone 0; an index outside the skeleton is no bone.
    D3DXMATRIX indexed;
    ASSERT_EQ(set->GetCurrentBoneMatrix(0, &indexed), 1);
    EXPECT_EQ(std::memcmp(&indexed, &native, sizeof native), 0);
    EXPECT_EQ(set->GetCurrentBoneMatrix(set->GetBG()->GetBoneNum(), &indexed), 0);
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    EXPECT_EQ(std::memcmp(&indexed, &identity, sizeof identity), 0);
}

// A bone named "1" beside bone 1 (the pelvis): a script's number is a bone's index and its string a
// bone's name, even one that reads as a number, for each entry that takes either; a name that does
// not read as a number still finds its bone.
TEST_F(RoleScript, ANumberIsABoneIndexAndAStringABoneName) {
    bonwrite::Group skeleton = rolewrite::Skeleton();
    bonwrite::Bone named;
    named.name = "1";
    named.parent = "bip01";
    for (int k = 0; k < rolewrite::kFrames; ++k)
        bonwrite::PushTranslation(named.frames, 5, 6, 7);
    skeleton.bones.push_back(named);
    WriteBundle("roles/tank.bon", bonwrite::File({skeleton}));
    CRoleAnimateInfo* set = CompleteRole();
    ASSERT_NE(set, nullptr);
    ASSERT_EQ(Run(R"(
        -- The entry's answer; its output in the global out.
        function Ask(entry, bone)
          local animation = role:GetAnimation()
          if entry == "GetCurrentBonePos" then
            out = D3D_Engine._POINT3(-1, -1, -1)
            return animation:GetCurrentBonePos(bone, out)
          end
          out = D3DXMATRIX:new_local()
          if entry == "GetBoneMatrix" then
            return animation:GetBoneMatrix(bone, 0, out)
          end
          return animation:GetCurrentBoneMatrix(bone, out)
        end
    )"),
              "");
    // The native answer for a bone given by index or by name, as the floats of its output.
    auto native = [set](const std::string& entry, auto bone) {
        D3DXMATRIX m;
        D3D_Engine::_POINT3 p;
        if (entry == "GetCurrentBonePos") {
            EXPECT_EQ(set->GetCurrentBonePos(bone, &p), 1);
            return std::vector<float>{p.x, p.y, p.z};
        }
        if (entry == "GetBoneMatrix")
            EXPECT_TRUE(set->GetBoneMatrixAtFrame(bone, 0.0f, &m));
        else
            EXPECT_EQ(set->GetCurrentBoneMatrix(bone, &m), 1);
        const float* f = m;
        return std::vector<float>(f, f + 16);
    };
    struct Case {
        const char* bone;  // as the script passes it
        int index;         // the bone it means: by index, or by name when name is set
        const char* name;
    };
    const Case cases[] = {
        {"1", 1, nullptr},
        {"'1'", -1, "1"},
        {"'bip01 pelvis'", -1, "bip01 pelvis"},
    };
    for (const char* entry : {"GetBoneMatrix", "GetCurrentBoneMatrix", "GetCurrentBonePos"}) {
        SCOPED_TRACE(entry);
        ASSERT_NE(native(entry, 1), native(entry, "1")) << "bone 1 and the bone named \"1\" stand apart";
        for (const Case& c : cases) {
            SCOPED_TRACE(c.bone);
            ASSERT_EQ(Eval("tostring(Ask('" + std::string(entry) + "', " + c.bone + "))"), "true");
            lua_getglobal(L(), "out");
            const auto* f = static_cast<const float*>(tolua_tousertype(L(), -1, nullptr));
            lua_pop(L(), 1);
            ASSERT_NE(f, nullptr);
            const std::vector<float> expected = c.name ? native(entry, c.name) : native(entry, c.index);
            EXPECT_EQ(std::vector<float>(f, f + expected.size()), expected);
        }
    }
}

// A complete model with two meshes: "1" at part key 0 and "body" at part key 1. The meshes are the
// model's own members; nothing draws them.
class TwoMeshModel : public CRoleModelInfo {
public:
    TwoMeshModel() {
        const char* names[] = {"1", "body"};
        for (int key = 0; key < 2; ++key) {
            m_mapMeshPart[key].iKey = key;
            m_mapMeshPart[key].strName = names[key];
            m_mapMeshPart[key].pMesh = &meshes[key];
        }
        SetFlag(RESFLAG_COMPLETE, true);
    }
    ~TwoMeshModel() override { m_mapMeshPart.clear(); }

    D3D_Engine::CMesh meshes[2];
};

// A script's number is a mesh's part key and its string a mesh's name, even one that reads as a
// number.
TEST_F(RoleScript, ANumberIsAMeshKeyAndAStringAMeshName) {
    TwoMeshModel model;
    tolua_pushusertype(L(), &model, "CRoleModelInfo");
    lua_setglobal(L(), "model");
    const char* const meshes[] = {"named1", "body"};
    for (int key = 0; key < 2; ++key) {
        tolua_pushusertype(L(), &model.meshes[key], "D3D_Engine::CMesh");
        lua_setglobal(L(), meshes[key]);
    }
    EXPECT_EQ(Eval("tostring(rawequal(model:GetMesh(1), body))"), "true");
    EXPECT_EQ(Eval("tostring(rawequal(model:GetMesh(0), named1))"), "true");
    EXPECT_EQ(Eval("tostring(rawequal(model:GetMesh('1'), named1))"), "true");
    EXPECT_EQ(Eval("tostring(rawequal(model:GetMesh('body'), body))"), "true");
    EXPECT_EQ(Eval("tostring(model:GetMesh(2))"), "nil");
    EXPECT_EQ(Eval("tostring(model:GetMesh('2'))"), "nil");
}

}  // namespace
