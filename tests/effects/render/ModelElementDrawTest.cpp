// A model element of an effect drawn headless and read back: the element takes a role model and
// its own animation set from the pools, draws the model where its owner stands, plays its loop
// action, and after its leave action's last frame goes back to the loop. A bone of an object drawn
// on a mount binds through the object's renderable.
#include "../EffectTestSupport.h"
#include "effects/EffectKeyFrame.h"
#include "engine/EngineCoreTestSupport.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "engine/frame/Light.h"
#include "foundation/FileSystem.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/RenderableObj.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "scene/anim/BoneGroup.h"
#include "support/MetaTableWriters.h"
#include "support/P3DWriters.h"
#include "support/RoleWriters.h"
#include "support/TempDir.h"

#include <fstream>
#include <iterator>

namespace {

using namespace D3D_Engine;
using effecttest::FakeEffectOwner;
using enginetest::Pixel;

// Writes a small role model, skeleton and action table to a temporary directory and plays effects
// that use them. A test calls Fill first, then Play, then Load until the pooled data is complete,
// and only then updates and draws.
class ModelElementDraw : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        if (HasFatalFailure())
            return;
        // The real shader pack is copied next to the generated files, because both file roots are
        // pointed at the temporary directory before Fill starts the engine.
        std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
        const std::string pack((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ASSERT_FALSE(pack.empty()) << "the shader_pack target writes it";
        dir.write("shader.shp", pack);
        SetBundleDirectory(dir.path().c_str());
        const std::wstring root(dir.path().begin(), dir.path().end());
        SetFileRootDirectoryW(root.c_str());
        // The cube is pure green, so the tests find it by the green channel alone.
        const std::vector<uint8_t> model = p3dwriter::WriteFile({p3dwriter::Cube("body", 0.5f, 0x00FF00)}, false);
        dir.write("role.p3d", std::string(model.begin(), model.end()));
        dir.write("role.bon", bonwrite::File({rolewrite::Skeleton()}));
        dir.write("role.bal", rolewrite::AnimationTable());
        // Effects play without weapon or mounts type; both actions take slot 3.
        rolewrite::Action loop, leave;
        // Action ids 1 and 2 are what the element's AnimationID1 and AnimationID3 name and what
        // Playing returns. The leave action does not loop, so it reaches a last frame that can
        // bring the loop back.
        loop.id = 500, loop.actionId = 1, loop.main = "loop", loop.loopType = 1;
        leave.id = 501, leave.actionId = 2, leave.main = "shot", leave.loopType = 0;
        for (rolewrite::Action* a : {&loop, &leave})
            a->weapon = -1, a->mounts = -1, a->priority = 3;
        dir.write("role.txt", rolewrite::ActionTable({loop, leave}));
        // A table is written for each of the seven types, empty where the test needs no record.
        // Record 1 of type 0 is the model, record 1 of type 1 the skeleton; the element asks for
        // them by ModelID and BoneID.
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 0)
                records.push_back(metatables::RecordWriter::Main(1).String("role.p3d").Int(0).String("body"));
            if (type == 1)
                records.push_back(metatables::RecordWriter::Main(1).String("role.bon"));
            dir.write(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        effects::SeedRandom(11);
    }

    // Releases users before what they use: effects first, then the pools their models and
    // animation sets came from, then the catalogues.
    void TearDown() override {
        effects::UseGameRandom();
        if (CEffectManager* m = CEffectManager::GetEffectManager(0))
            m->ReleaseInstance();
        if (ElementFactory* f = ElementFactory::GetElementFactory(0))
            f->ReleaseInstance();
        // Stays null when the test ended before Fill got as far as the resource manager.
        if (resources) {
            resources->GetModelPool()->ReleaseAll();
            resources->GetAnimatePool()->ReleaseAll();
            resources->ReleaseInstance();
        }
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* catalogues = CMetaResouceDataManager::GetManager(0))
            catalogues->ReleaseInstance();
        // The viewport points at this fixture's camera member, which dies with the test.
        g_Viewport.lpCamera = nullptr;
        EngineCoreTest::TearDown();
        SetFileRootDirectoryW(nullptr);
        SetBundleDirectory(nullptr);
    }

    // The order matters: the catalogues are initialized before the pools load from them, and the
    // root bone name is set before the animation sets load.
    void Fill() {
        ASSERT_EQ(Start(), 0u) << report;
        CMetaManager::GetMetaManager(1);
        ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize());
        resources = CResouceManager::GetResouceManager(1);
        resources->GetAnimatePool()->SetRootBoneName("bip01");
        ASSERT_TRUE(resources->GetModelPool()->LoadAll(0));
        ASSERT_TRUE(resources->GetAnimatePool()->LoadAll(1));
        manager = CEffectManager::GetEffectManager(1);
    }

    // Registers the parsed prototype under the fixed id 1 and starts an instance of it, so a test
    // plays one effect. Gives null if the XML does not parse or no instance is made.
    CEffect* Play(const std::string& xml, IObject* owner) {
        std::unique_ptr<CEffect> prototype = effecttest::Parse(xml);
        if (!prototype)
            return nullptr;
        prototype->SetID(1);
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(1);
        if (!effect)
            return nullptr;
        effect->SetOwner(owner);
        effect->Start();
        effect->SetStarted();
        return effect;
    }

    // The pools load on this thread: no loading thread runs.
    void Load(const std::function<bool()>& done) {
        // The limit of 200 rounds turns a load that never completes into a failed assertion in the
        // test instead of a hang.
        for (int i = 0; i < 200 && !done(); ++i) {
            resources->GetAnimatePool()->ProcessPending();
            resources->GetModelPool()->ProcessPending();
            resources->GetAnimatePool()->Logic(0.0f);
            resources->GetModelPool()->Logic(0.0f);
        }
    }

    std::vector<uint8_t> Draw(CEffect* effect) {
        // The eye stands 6 units back on y and looks at the origin, so world x runs across the
        // picture and z up it.
        const _POINT3 eye(0, -6, 0), target(0, 0, 0);
        BuildCamera(&camera, &eye, &target, 60.0f, 30.0f, 0.5f, 100.0f);
        // A black background and full white ambient light let a pixel's green value tell cube from
        // empty space.
        SetBackgroundColor(0xFF000000);
        EXPECT_TRUE(BeginDraw(true));
        g_Viewport.lpCamera = &camera;
        SetAmbientLight(1.0f, 1.0f, 1.0f, 1.0f, 1.0f);
        effect->Render();
        EndDraw(true);
        return view->ReadPixels();
    }

    // Gives the id of the action on the upper body part, or -1 when none plays there.
    static int Playing(CRoleAnimateInfo* animation) {
        CAnimateActionInfo* action = animation->GetCurrentPlayingAction(Part_Up);
        return action ? action->ActionID : -1;
    }

    testsupport::TempDir dir;
    TCamera camera;
    CResouceManager* resources = nullptr;
    CEffectManager* manager = nullptr;
};

TEST_F(ModelElementDraw, DrawsItsModelAndReturnsFromLeaveToLoop) {
    Fill();
    FakeEffectOwner owner;
    owner.transform._41 = 1.0f;  // the element stands right of the centre
    CEffect* effect = Play(R"(<Effect><Frame><KeyFrame StartTime="0" DurationTime="-1">
        <Element ModelID="1" BoneID="1" AnimationID1="1" AnimationID3="2" PlayTime="-1"><BindPoint Type="0" ID="-3"/>
        </Element>
        </KeyFrame></Frame></Effect>)",
                           &owner);
    ASSERT_NE(effect, nullptr);
    CEffectElement* element = effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements().at(0);
    // Model and animation set are handed out before their data has loaded, so the pointers are
    // checked first and completeness only after Load.
    ASSERT_NE(element->GetModel(), nullptr);
    CRoleAnimateInfo* animation = element->GetAnimate();
    ASSERT_NE(animation, nullptr);
    Load([&] { return element->GetModel()->GetCompleteFlag() && animation->GetCompleteFlag(); });
    ASSERT_TRUE(element->GetModel()->GetCompleteFlag());
    ASSERT_TRUE(animation->GetCompleteFlag());
    effect->Logic(0.1f);
    ASSERT_TRUE(element->IsBegun());
    EXPECT_EQ(Playing(animation), 1);  // the request made while loading plays now

    const std::vector<uint8_t> pixels = Draw(effect);
    // With the owner at x = 1 the cube covers the point 8 pixels right of the centre, while its
    // mirror point on the left stays black.
    const Pixel right = ViewPixel(pixels, kWidth / 2 + 8, kHeight / 2);
    const Pixel left = ViewPixel(pixels, kWidth / 2 - 8, kHeight / 2);
    EXPECT_GT(right[1], 150) << enginetest::Describe(right);
    EXPECT_LT(left[1], 30) << enginetest::Describe(left);

    // The leave action plays to its last frame; its listener brings the loop back.
    element->SetActionPhase(2, false);
    // Phase 2 stands for the leave action, phase 0 for the loop.
    EXPECT_EQ(element->GetPhase(), 2);
    EXPECT_EQ(Playing(animation), 2);
    CBoneGroup* group = animation->GetBG();
    ASSERT_NE(group, nullptr);
    // Steps the bone group directly without updating the effect, so the return to the loop can
    // only come from the listener on the last frame. The limit of 20 ends the wait if it never
    // comes.
    for (int i = 0; i < 20 && Playing(animation) != 1; ++i)
        group->UpdateInstance(animation->GetRefID(), 1.0f, 1.0f / 30.0f);
    EXPECT_EQ(Playing(animation), 1);
    EXPECT_EQ(element->GetPhase(), 0);

    // Ending gives the model and the set back (the set forgets the model first).
    EXPECT_EQ(animation->GetModelCount(), 1);
    // The element stays in its key frame after End, so its two pointers can still be read and must
    // be null.
    element->End();
    EXPECT_EQ(element->GetModel(), nullptr);
    EXPECT_EQ(element->GetAnimate(), nullptr);
    manager->DeleteEffect(effect->GetID());
}

TEST_F(ModelElementDraw, ABoneOfAnObjectOnAMountBindsThroughItsRenderable) {
    Fill();
    CRenderableObj rider;
    CRenderableObj::ModelInfoList none;
    // The model list is empty: the skeleton alone is enough to look up bones.
    rider.SetModels(1, -1, none, nullptr, false, true);
    Load([&] { return rider.IsComplete(); });
    ASSERT_TRUE(rider.IsComplete());
    rider.Logic(0.0f);
    // The rider hangs by "bip01" on the mount's "saddle", which stands 2 above the mount's origin;
    // the mount stands at x = 5.
    CRenderableObj mount;
    // The mount keeps a pointer to the rider, so the rider is taken off again at the end of the
    // test.
    mount.AddSub(&rider, "saddle", "bip01");
    FakeEffectOwner owner;
    owner.subRender = &rider;
    owner.transform._41 = 5.0f;
    D3DXMATRIX saddle;
    D3DXMatrixIdentity(&saddle);
    saddle._43 = 2.0f;
    owner.animate.bones["saddle"] = saddle;
    // An effect without groups will do, since only its bone lookup through the owner is tested.
    CEffect* effect = Play("<Effect/>", &owner);
    ASSERT_NE(effect, nullptr);
    D3DXMATRIX out;
    ASSERT_TRUE(effect->GetBindMatrix(&out, 0, -1, "bip01 pelvis"));
    // The mount's x of 5 and the saddle's height of 2 add up to (5, 0, 2).
    EXPECT_NEAR(out._41, 5.0f, 1e-4f);
    EXPECT_NEAR(out._43, 2.0f, 1e-4f);
    EXPECT_FALSE(effect->GetBindMatrix(&out, 0, -1, "no such bone"));
    // The lookup that succeeded above is repeated with only the saddle gone, so its failure is
    // down to the mount.
    owner.animate.bones.clear();
    EXPECT_FALSE(effect->GetBindMatrix(&out, 0, -1, "bip01 pelvis"));  // the mount lacks the bone
    // Detached while both objects still exist; after that the rider can be cleared.
    mount.DeleteSub(&rider);
    rider.Clear();
}

}  // namespace
