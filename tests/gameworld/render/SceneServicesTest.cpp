// The scene's services on a generated flat map with placed objects: positions, directions and
// visibility by id (also through the game camera's introduce animation), picks against the
// objects' world boxes, the state rectangles, and textured quads laid on the ground drawn headless
// and read back by pixels.
#include "d3d9/D3D9Device.h"
#include "engine/frame/Light.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "game/GameResources.h"
#include "game/SceneMeta.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "gameworld/SceneManager.h"
#include "resources/AnimatePool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "support/BonWriters.h"
#include "support/MetaTableWriters.h"
#include "support/RecordingSceneAudio.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectTable.h"
#include "world/render/TerrainDrawFixture.h"
#include "world/terrain/TerrainShowFlags.h"

#include <climits>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

using D3D_Engine::_POINT3;
using D3D_Engine::_POINT4;

// A placement turned by `degrees` about z and moved to (x, y, z).
D3DXMATRIX Placement(float degrees, float x, float y, float z) {
    // Row-vector layout: the rows are the turned axes and the fourth row is the move. At 90
    // degrees the first row becomes (0, 1, 0), so the object's own x axis points along world y.
    // The direction queries are checked against this sense of turning.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    const float r = degrees * 3.14159265f / 180.0f;
    m._11 = std::cos(r);
    m._12 = std::sin(r);
    m._21 = -std::sin(r);
    m._22 = std::cos(r);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// One object to place: its id, its turn about z in degrees, its ground position, and half the edge
// of its cubic box. Ids may repeat, so an object is told apart by its index in the table.
struct Placed {
    int id;
    float degrees, x, y, half;
};
// Objects 7 and 9 overlap round (30, 40); id 12 stands twice, the first one counting.
const Placed kPlaced[] = {{7, 90.0f, 30.0f, 40.0f, 2.0f},
                          {9, 0.0f, 31.0f, 40.0f, 4.0f},
                          {12, -90.0f, 60.0f, 70.0f, 1.0f},
                          {12, 0.0f, 90.0f, 90.0f, 1.0f}};

// Puts the placed objects on a flat map and loads them through a real scene. Tests queue or draw
// quads in that scene and read pixels back. Since the map is flat, one height serves for
// positions, picks and pixel lookups at whatever point a test chooses.
class SceneServicesTest : public terraindraw::TerrainDrawTest {
protected:
    // Set in the constructor because gtest runs it before SetUp, so the flat shape is already
    // chosen when the base SetUp starts.
    SceneServicesTest() { spec.heights = D3D_Engine::TerrainMapSpec::Heights::Flat; }

    void SetUp() override {
        TerrainDrawTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone, so it has to be
        // asked for here before building on it.
        if (HasFatalFailure())
            return;
        // The height at the origin stands for the whole map, as the map is flat.
        ground = D3D_Engine::GeneratedHeight(spec, 0, 0);
        D3D_Engine::ObjectModelTable models;
        models.models.push_back({0, "models\\m.p3d", "cube", -1, 0});
        std::vector<D3D_Engine::ObjectTableObject> objects;
        // Keeps the order of kPlaced, so an object's table index is its index there. The
        // visibility test relies on this when it looks at indices 0, 2 and 3.
        for (const Placed& p : kPlaced) {
            D3D_Engine::ObjectTableObject o;
            o.used = true;
            o.flags = D3D_Engine::TERRAIN_OBJECT_FLAGS_VISIBLE;
            o.id = p.id;
            o.model = 0;
            o.placement = Placement(p.degrees, p.x, p.y, ground);
            // The box is given about the object's own origin and the placement carries it into the
            // world: object 9, with half 4 at (31, 40), covers 27..35 by 36..44. The quarter turns
            // used here leave a square footprint as it is.
            o.boxMin[0] = o.boxMin[1] = o.boxMin[2] = -p.half;
            o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = p.half;
            objects.push_back(o);
        }
        const auto put = [&](const char* name, const std::vector<uint8_t>& b) {
            dir.write(std::string("objects/") + name, std::string(b.begin(), b.end()));
        };
        // Both tables have to be on disk before InitializeImpl, because the object count is
        // checked straight after it.
        put("scene.fl", D3D_Engine::WriteObjectModelTable(models));
        put("scene.ol", D3D_Engine::WriteObjectTable(objects));

        meta.m_iID = 3;
        meta.m_strSceneFileName = "terrain.txt";
        scene.SetAudio(&audio);
        scene.SetSceneID(&meta, 0);
        scene.SetLoadPosition(40.0f, 50.0f, 0.0f);
        ASSERT_EQ(scene.InitializeImpl(), 1);
        // Four, not three: both objects of id 12 are kept.
        ASSERT_EQ(scene.GetTerrainPtr()->GetObjectManager()->GetObjectNum(), 4);
        // Every block round the objects loaded at once.
        ASSERT_EQ(scene.GetTerrainPtr()->SetRange(60, 0), 1);
        scene.GetTerrainPtr()->SetPosition(40.0f, 50.0f, ground + 5.0f, -1, nullptr, true);
        red = D3D_Engine::CreateTexture(4, 4, 1.0f, 0.0f, 0.0f, 1.0f, FALSE);
        ASSERT_NE(red, nullptr);
    }
    // gtest also calls this when SetUp stopped at a failed ASSERT, so the texture may still be
    // null and the scene only partly set up.
    void TearDown() override {
        D3D_Engine::ReleaseTexture(red);
        scene.Release(true, true);
        // Tests that read the game manager's state made it on demand.
        if (CGameManager* game = CGameManager::GetGameManager(0))
            game->ReleaseInstance();
        TerrainDrawTest::TearDown();
    }

    // Straight down (nearly) on (x, y): the screen centre shows that point.
    void LookDownAt(float x, float y) { LookAt(_POINT3(x, y - 0.5f, ground + 30.0f), _POINT3(x, y, ground)); }
    // Draws what DrawTexToRect or RenderTerrainObjRects queued beforehand and no terrain. With
    // nothing queued the frame stays at its background.
    std::vector<uint8_t> DrawQuads() {
        return Frame([&] { scene.RenderAllTexRect(); });
    }
    static bool IsRed(const terraindraw::Pixel& p) { return terraindraw::Near(p, 255, 0, 0, 30); }
    // In a DrawQuads frame black means that no quad covered the point, since the ground itself is
    // not drawn there.
    static bool IsBlack(const terraindraw::Pixel& p) { return terraindraw::Near(p, 0, 0, 0, 30); }

    float ground = 0.0f;
    CSimpleMetaScene meta;
    scenetest::RecordingSceneAudio audio;
    CSceneManager scene;
    // Owned by the fixture. Tests lend it to the scene and to the game manager, so a borrowed
    // pointer must not be used after TearDown.
    D3D_Engine::Texture* red = nullptr;
};

// Lookup by id has two behaviours: position and direction come from the first object with the id,
// while a visibility change reaches each object that has it.
TEST_F(SceneServicesTest, ObjectsByIdGivePositionsDirectionsAndVisibility) {
    struct Case {
        int id;
        _POINT3 position, direction;
    };
    // Directions are in degrees and come back without a minus sign: id 12 is placed at -90 and
    // reads as 270. An unknown id gives zeros, which can't be told from an unturned object at the
    // origin.
    const Case cases[] = {{7, _POINT3(30, 40, ground), _POINT3(0, 0, 90)},
                          {9, _POINT3(31, 40, ground), _POINT3(0, 0, 0)},
                          {12, _POINT3(60, 70, ground), _POINT3(0, 0, 270)},  // the first of two
                          {5, _POINT3(0, 0, 0), _POINT3(0, 0, 0)}};           // no such object
    for (const Case& c : cases) {
        const _POINT3 p = scene.GetTerrainObjPositionByID(c.id, false);
        const _POINT3 d = scene.GetTerrainObjDirectionByID(c.id, false);
        EXPECT_NEAR(p.x, c.position.x, 1e-4f) << c.id;
        EXPECT_NEAR(p.y, c.position.y, 1e-4f) << c.id;
        EXPECT_NEAR(p.z, c.position.z, 1e-4f) << c.id;
        EXPECT_NEAR(d.x, c.direction.x, 1e-3f) << c.id;
        EXPECT_NEAR(d.y, c.direction.y, 1e-3f) << c.id;
        EXPECT_NEAR(d.z, c.direction.z, 1e-3f) << c.id;
        // Without a game camera an introduce query reads the placed object too.
        const _POINT3 q = scene.GetTerrainObjPositionByID(c.id, true);
        EXPECT_NEAR(q.x, c.position.x, 1e-4f) << c.id;
    }

    D3D_Engine::CTerrainObjectManager* objects = scene.GetTerrainPtr()->GetObjectManager();
    // Takes a table index, not an id, so the two objects of id 12 can be looked at separately.
    const auto visible = [&](int index) {
        return (objects->GetObject(index)->dwFlags & D3D_Engine::TERRAIN_OBJECT_FLAGS_VISIBLE) != 0;
    };
    // One call hides indices 2 and 3, both of id 12, and leaves index 0, which is id 7, as it was.
    scene.SetTerrainObjVisible(12, false);
    EXPECT_TRUE(visible(0));
    EXPECT_FALSE(visible(2));
    EXPECT_FALSE(visible(3));
    scene.SetTerrainObjVisible(12, true);
    EXPECT_TRUE(visible(2) && visible(3));
}

// A pick finds the ground point under a screen position, then looks for an id in the given range
// whose box holds that point. The result tells three outcomes apart: an id, 0 when no box in the
// range holds the point, and -1 when the pick can't be made.
TEST_F(SceneServicesTest, PicksFindTheFirstIdOfTheRangeWhoseBoxHoldsTheHit) {
    LookDownAt(29.5f, 40.0f);
    // LookDownAt puts its target at the middle of the view, so the centre pixel picks the point
    // that was looked at.
    const float cx = kSize / 2.0f, cy = kSize / 2.0f;
    // The point (29.5, 40) lies in the box of 7, which spans x 28..32, and in the box of 9, which
    // spans x 27..35. The lower id wins, and starting the range at 8 leaves 9.
    const CSceneManager::TObjPickResult both = scene.PickInTerrainObj(cx, cy, 5, 10);
    EXPECT_EQ(both.iID, 7);
    EXPECT_NEAR(both.vPoint.x, 29.5f, 0.5f);
    EXPECT_NEAR(both.vPoint.y, 40.0f, 0.5f);
    EXPECT_NEAR(both.vPoint.z, ground, 0.05f);
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, 8, 10).iID, 9);
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, 10, 20).iID, 0);
    // Both ends of the range belong to it, so a range of one id works.
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, 7, 7).iID, 7);
    // A range whose start is above its end is refused with -1, unlike a proper range without a
    // match, which gives 0.
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, 10, 5).iID, -1);
    // The widest possible range must come to an end as well and give the same answer as 5 to 10.
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, INT_MIN, INT_MAX).iID, 7);
    // Inside the second object of id 12 only: the first one counts.
    LookDownAt(90.0f, 90.0f);
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, 12, 12).iID, 0);
    // Outside the 4-unit box of 9, inside nothing: 0.
    LookDownAt(36.0f, 40.0f);
    // The box of 9 ends at x = 35, so 36 misses it by one unit although the range includes its id.
    EXPECT_EQ(scene.PickInTerrainObj(cx, cy, 0, 100).iID, 0);
}

// States are kept per id. A positive state is stored or replaced, and 0 takes it away. An id
// without a state reads as 0, the same as an id that no object has.
TEST_F(SceneServicesTest, RectStatesKeepPositiveStatesOfPlacedIds) {
    scene.SetTerrainObjRectState(7, 2);
    scene.SetTerrainObjRectState(9, 0);  // absent and not positive: nothing added
    scene.SetTerrainObjRectState(5, 3);  // no such object
    EXPECT_EQ(scene.GetTerrainObjRectState(7), 2);
    EXPECT_EQ(scene.GetTerrainObjRectState(9), 0);
    EXPECT_EQ(scene.GetTerrainObjRectState(5), 0);
    scene.SetTerrainObjRectState(7, 4);
    EXPECT_EQ(scene.GetTerrainObjRectState(7), 4);
    scene.SetTerrainObjRectState(7, 0);
    EXPECT_EQ(scene.GetTerrainObjRectState(7), 0);
    // Two ids hold a state here, so clearing is seen to empty more than one entry.
    scene.SetTerrainObjRectState(7, 1);
    scene.SetTerrainObjRectState(12, 1);
    scene.ClearTerrainObjRectStates();
    EXPECT_EQ(scene.GetTerrainObjRectState(7), 0);
    EXPECT_EQ(scene.GetTerrainObjRectState(12), 0);
}

TEST_F(SceneServicesTest, AFreeQuadShowsItsTextureTurnedAboutItsCentre) {
    LookDownAt(30.0f, 40.0f);
    // 8 units along x and 2 along y, turned a quarter: 2 along x and 8 along y.
    scene.DrawTexToRect(_POINT4(26.0f, 39.0f, 34.0f, 41.0f), red, 90.0f, 0xFF0000FFu, 0, true, ground);
    // The rectangle 26..34 by 39..41 turns about its centre (30, 40) and comes to cover 29..31 by
    // 36..44. So (30, 43) is now inside, and (33, 40), inside before the turn, is outside. The
    // quad's colour is opaque blue, yet red is expected: the texture alone gives the colour.
    const std::vector<uint8_t> turned = DrawQuads();
    EXPECT_TRUE(IsRed(At(turned, 30.0f, 40.0f, ground))) << terraindraw::Describe(At(turned, 30.0f, 40.0f, ground));
    EXPECT_TRUE(IsRed(At(turned, 30.0f, 43.0f, ground)));
    EXPECT_TRUE(IsBlack(At(turned, 33.0f, 40.0f, ground)));

    // Drawn once: the batch is gone after the flush.
    EXPECT_TRUE(IsBlack(At(DrawQuads(), 30.0f, 40.0f, ground)));

    // The quad's colour gives only alpha: none, nothing passes the alpha test.
    scene.DrawTexToRect(_POINT4(26.0f, 39.0f, 34.0f, 41.0f), red, 0.0f, 0x00FFFFFFu, 0, true, ground);
    // The same place was red with full alpha, so black here comes from the zero alpha and not from
    // a wrong position.
    EXPECT_TRUE(IsBlack(At(DrawQuads(), 30.0f, 40.0f, ground)));
}

// With the free flag off the quad is laid on the terrain near the given height. It shows in the
// same frame without RenderAllTexRect, so it doesn't wait in the batch as a free quad does.
TEST_F(SceneServicesTest, ADecalLiesOnTheGroundWithinTenUnitsOfItsHeight) {
    D3D_Engine::CTerrain* terrain = scene.GetTerrainPtr();
    terrain->SetLightingSource(0);
    PlainLight();
    UseShaders(true);
    LookAt(_POINT3(30.0f, 30.0f, ground + 25.0f), _POINT3(30.0f, 42.0f, ground));
    // The terrain is drawn first so that the decal lies over it. Only the asked height changes
    // between calls, which makes the frames comparable pixel by pixel.
    const auto drawn = [&](float height) {
        return Frame([&] {
            terrain->Render(0, D3D_Engine::SHOW_TERRAIN);
            scene.DrawTexToRect(_POINT4(26.0f, 36.0f, 34.0f, 44.0f), red, 0.0f, 0xFFFFFFFFu, 0, false, height);
        });
    };
    // The same view without a decal is the reference for pixels that must stay untouched.
    const std::vector<uint8_t> plain = Frame([&] { terrain->Render(0, D3D_Engine::SHOW_TERRAIN); });
    const std::vector<uint8_t> near = drawn(ground + 4.0f);
    EXPECT_TRUE(IsRed(At(near, 30.0f, 40.0f, ground))) << terraindraw::Describe(At(near, 30.0f, 40.0f, ground));
    EXPECT_EQ(At(near, 37.0f, 40.0f, ground), At(plain, 37.0f, 40.0f, ground)) << "outside the rectangle";
    // Eleven units above the ground is one more than the reach, so the pixel that was red at four
    // units must equal the plain ground exactly.
    const std::vector<uint8_t> far = drawn(ground + 11.0f);
    EXPECT_EQ(At(far, 30.0f, 40.0f, ground), At(plain, 30.0f, 40.0f, ground)) << "the ground is out of reach";
}

TEST_F(SceneServicesTest, StateRectanglesDrawTheGameManagersTextureOverTheObjectBox) {
    CGameManager* game = CGameManager::GetGameManager(1);
    // The map's key is the rectangle state and its value the texture to draw for it, so state 2
    // shows red and state 3 has nothing to show.
    game->m_TerrainObjRectTex[2] = red;
    LookDownAt(30.0f, 40.0f);
    scene.SetTerrainObjRectState(7, 3);  // no texture for 3
    // This only queues the quads; DrawQuads then draws them.
    scene.RenderTerrainObjRects();
    const std::vector<uint8_t> none = DrawQuads();
    EXPECT_TRUE(IsBlack(At(none, 30.0f, 40.0f, ground)));

    scene.SetTerrainObjRectState(7, 2);
    scene.RenderTerrainObjRects();
    const std::vector<uint8_t> drawn = DrawQuads();
    // The entry is taken out before TearDown releases the texture, so the game manager doesn't
    // keep a pointer to a released one.
    game->m_TerrainObjRectTex.erase(2);
    // Object 7's world box spans 28..32 by 38..42.
    EXPECT_TRUE(IsRed(At(drawn, 30.0f, 40.0f, ground)));
    EXPECT_TRUE(IsRed(At(drawn, 31.5f, 41.5f, ground)));
    EXPECT_TRUE(IsBlack(At(drawn, 33.0f, 40.0f, ground)));
}

// The introduce animation's first frames: bone "3" turned about z, bone "7" about x, both moving
// with the frame, under an unmoving root.
constexpr int kIntroduceID = 40;
// More than one frame is needed: the test moves the camera to frame 4 and expects answers from
// frame 0.
constexpr int kIntroduceFrames = 6;
bonwrite::Group IntroduceBones() {
    bonwrite::Group g;
    g.name = "introduce";
    g.flags = 0x80000000u;
    g.frameCount = kIntroduceFrames;
    bonwrite::Bone root, three, seven;
    root.name = "bip01";
    three.name = "3";
    three.parent = "bip01";
    seven.name = "7";
    seven.parent = "bip01";
    for (int k = 0; k < kIntroduceFrames; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        // Angles grow by 10 degrees a frame, from 30 for bone "3" and from 20 for bone "7". A
        // query that read frame 4 would give 70 and 60 instead and fail.
        const float a = (30.0f + 10.0f * k) * 3.14159265f / 180.0f;
        const float b = (20.0f + 10.0f * k) * 3.14159265f / 180.0f;
        const float kf = static_cast<float>(k);
        // Twelve floats a frame: three rows of the turned axes, then the position. In frame 0 bone
        // "3" stands at (5, -2, 1.5).
        const float aboutZ[12] = {std::cos(a), std::sin(a), 0, -std::sin(a), std::cos(a), 0, 0, 0, 1, 5 + kf, -2, 1.5f};
        const float aboutX[12] = {1, 0, 0, 0, std::cos(b), std::sin(b), 0, -std::sin(b), std::cos(b), -4, 6 + kf, 0.5f};
        three.frames.insert(three.frames.end(), aboutZ, aboutZ + 12);
        seven.frames.insert(seven.frames.end(), aboutX, aboutX + 12);
    }
    g.bones = {root, three, seven};
    return g;
}

// The game manager's camera manager with a game camera current, whose introduce animation comes
// from the resource manager's animation pool.
class SceneIntroduce : public SceneServicesTest {
protected:
    void SetUp() override {
        SceneServicesTest::SetUp();
        if (HasFatalFailure())
            return;
        dir.write("roles/introduce.bon", bonwrite::File({IntroduceBones()}));
        // A table is written for each of the seven catalogue types, and only type 1, the one the
        // animation pool loads, gets a record. The others are valid but empty.
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 1)
                records.push_back(metatables::RecordWriter::Main(kIntroduceID).String("roles/introduce.bon"));
            dir.write(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        const std::wstring root(dir.path().begin(), dir.path().end());
        // The catalogues and the animation have relative paths, so the root has to point at the
        // test's directory before anything is loaded.
        SetFileRootDirectoryW(root.c_str());
        CMetaManager::GetMetaManager(1);
        ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize());
        resources = CResouceManager::GetResouceManager(1);
        resources->GetAnimatePool()->SetRootBoneName("Bip01");
        ASSERT_TRUE(resources->GetAnimatePool()->LoadAll(1));
        resources::Install();

        cameras = CGameManager::GetGameManager(1)->GetCameraManager();
        cameras->Init(kSize, kSize);
        camera = std::make_unique<CGameCamera>();
        ASSERT_TRUE(cameras->AddCamera(camera.get(), CCameraManager::GAME_CAMERA));
        // The id must be set before the camera becomes current, because that change is when the
        // camera takes its animation.
        CGameCamera::SetIntroduceAnimateID(kIntroduceID);
        cameras->ChangeCamera(CCameraManager::GAME_CAMERA);
        ASSERT_NE(camera->m_pIntroduceAnimate, nullptr);
        // The load finishes through repeated pool steps. The limit turns a load that never
        // completes into a failed ASSERT instead of a hang.
        for (int i = 0; i < 2000 && !camera->m_pIntroduceAnimate->GetCompleteFlag(); ++i) {
            resources->GetAnimatePool()->ProcessPending();
            resources->GetAnimatePool()->Logic(0.001f);
        }
        ASSERT_TRUE(camera->m_pIntroduceAnimate->GetCompleteFlag());
    }
    // Goes from user to owner: the camera leaves its manager before it is destroyed, and gives its
    // animation back before the pool is released. The base comes last, since it releases the game
    // manager that holds the camera manager.
    void TearDown() override {
        // Still null when SetUp ended early.
        if (cameras)
            cameras->RemoveCamera(CCameraManager::GAME_CAMERA);
        camera.reset();  // gives its animation back
        // These ids are static and would otherwise carry over into later tests.
        CGameCamera::SetIntroduceAnimateID(-1);
        CGameCamera::SetIntroAniZeroPointID(-1);
        game::SetGameResourcesAccessor(nullptr);
        CGameManager::SetSingletonCreator(CGameManager::SINGLETON_RESOUCEMANAGER, nullptr);
        if (resources) {
            resources->GetAnimatePool()->ReleaseAll();
            resources->ReleaseInstance();
        }
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* data = CMetaResouceDataManager::GetManager(0))
            data->ReleaseInstance();
        SetFileRootDirectoryW(nullptr);
        SceneServicesTest::TearDown();
    }

    // Asks with the introduce flag set, so the answer depends on the current camera, its animation
    // and the zero point.
    void ExpectAnswers(int id, const _POINT3& position, const _POINT3& direction) {
        const _POINT3 p = scene.GetTerrainObjPositionByID(id, true);
        const _POINT3 d = scene.GetTerrainObjDirectionByID(id, true);
        EXPECT_NEAR(p.x, position.x, 1e-3f) << id;
        EXPECT_NEAR(p.y, position.y, 1e-3f) << id;
        EXPECT_NEAR(p.z, position.z, 1e-3f) << id;
        EXPECT_NEAR(d.x, direction.x, 1e-2f) << id;
        EXPECT_NEAR(d.y, direction.y, 1e-2f) << id;
        EXPECT_NEAR(d.z, direction.z, 1e-2f) << id;
    }

    CResouceManager* resources = nullptr;
    // Belongs to the game manager and is only borrowed here.
    CCameraManager* cameras = nullptr;
    // The fixture owns the camera, while the manager is handed a plain pointer. Within this class
    // the name hides the drawing fixture's own camera.
    std::unique_ptr<CGameCamera> camera;
};

// Walks through the sources of an introduce answer: bone plus zero point, bone alone, placed
// object, and zero point alone.
TEST_F(SceneIntroduce, IntroduceQueriesReadTheFirstFrameOfTheAnimationFromTheZeroPoint) {
    CGameCamera::SetIntroAniZeroPointID(9);  // placed at (31, 40, ground)
    camera->SetIntroduceFrame(4);            // the queries go back to the first frame
    struct Case {
        int id;
        _POINT3 position, direction;
    };
    // Bone "3" at (5, -2, 1.5) from the zero point (31, 40, ground) gives (36, 38, ground + 1.5).
    // Id 7 is both a bone and a placed object, and the bone wins. Object 9 is unturned, so the
    // bones' directions come through unchanged.
    const Case cases[] = {
        {3, _POINT3(5 + 31, -2 + 40, 1.5f + ground), _POINT3(0, 0, 30)},
        {7, _POINT3(-4 + 31, 6 + 40, 0.5f + ground), _POINT3(20, 0, 0)},
        {12, _POINT3(31, 40, ground), _POINT3(0, 0, 0)},  // placed, but no such bone: the zero point
    };
    for (const Case& c : cases)
        ExpectAnswers(c.id, c.position, c.direction);

    // A zero point that no placed object has: the bone alone.
    CGameCamera::SetIntroAniZeroPointID(55);
    ExpectAnswers(3, _POINT3(5, -2, 1.5f), _POINT3(0, 0, 30));

    // No game camera current: the placed object answers.
    cameras->ChangeCamera(CCameraManager::LAND_SCENE_CAMERA);
    // No camera was added for this type, so changing to it leaves none current.
    ASSERT_EQ(cameras->GetCurrentCamera(), nullptr);
    ExpectAnswers(7, _POINT3(30, 40, ground), _POINT3(0, 0, 90));

    // A game camera without an animation (its id has no record): nothing but the zero point.
    CGameCamera::SetIntroAniZeroPointID(9);
    // Changed before the camera is made current again, so that it looks for the new id and ends up
    // with no animation.
    CGameCamera::SetIntroduceAnimateID(kIntroduceID + 1);
    cameras->ChangeCamera(CCameraManager::GAME_CAMERA);
    EXPECT_EQ(camera->m_pIntroduceAnimate, nullptr);
    ExpectAnswers(3, _POINT3(31, 40, ground), _POINT3(0, 0, 0));
    // Object 7 stands at (30, 40), but it isn't asked: placed objects answer only while no game
    // camera is current.
    ExpectAnswers(7, _POINT3(31, 40, ground), _POINT3(0, 0, 0));
}

// The highest surface no more than a small step above the asked height is chosen, and the quad is
// lifted 0.01 above it. The cases bracket the step: at height 5, a surface at 5.1 is taken and one
// at 5.3 is not.
TEST(SceneServices, QuadsLieOnTheHighestSurfaceWithinAStepOfTheirHeight) {
    struct Case {
        float ground;
        std::vector<float> surfaces;
        float height, expected;
    };
    // In the fourth case the ground value itself is too high and the lower surface is used. In the
    // last no surface is within reach of height 0, and the ground is the fallback.
    const Case cases[] = {
        {2.0f, {}, 5.0f, 2.01f},
        {2.0f, {5.1f}, 5.0f, 5.11f},
        {2.0f, {5.3f}, 5.0f, 2.01f},
        {5.3f, {5.3f, 2.0f}, 5.0f, 2.01f},  // the terrain's own answer: the top and the ground
        {5.1f, {2.0f, 5.1f, 9.0f}, 5.0f, 5.11f},
        {2.0f, {2.0f}, 0.0f, 2.01f},  // asked below the ground
    };
    for (const Case& c : cases)
        EXPECT_NEAR(CSceneManager::QuadSurfaceHeight(c.ground, c.surfaces, c.height), c.expected, 1e-5f)
            << c.ground << " " << c.height;
}

// The scene is never initialized, so each call has to cope with having no terrain. Queries give
// -1, 0 or null, and calls without a result just have to return.
TEST(SceneServices, WithoutATerrainEveryServiceAnswersNeutrally) {
    CSceneManager scene;
    // -1 marks the missing terrain; with a terrain, an id without a state reads as 0.
    EXPECT_EQ(scene.GetTerrainObjRectState(7), -1);
    scene.SetTerrainObjRectState(7, 2);
    EXPECT_EQ(scene.PickInTerrainObj(10.0f, 10.0f, 0, 10).iID, -1);
    const _POINT3 p = scene.GetTerrainObjPositionByID(7, false);
    const _POINT3 d = scene.GetTerrainObjDirectionByID(7, true);
    EXPECT_EQ(p.x + p.y + p.z + d.x + d.y + d.z, 0.0f);
    scene.SetTerrainObjVisible(7, false);
    scene.DrawTexToRect(_POINT4(0, 0, 1, 1), nullptr, 0.0f, 0xFFFFFFFFu, 0, true, 0.0f);
    scene.RenderTerrainObjRects();

    // Nothing held: no anchors, no fake loads.
    scene.LoadDriveDynAnimate(1, 2);
    EXPECT_EQ(scene.GetDriveDynAnimate(0), nullptr);
    scene.SetDriveDynFrame(3.0f);
    EXPECT_EQ(scene.GetDriveDynPosition(3).x, 0.0f);
    EXPECT_EQ(scene.GetDriveDynDirection(2).z, 0.0f);
    EXPECT_FALSE(scene.CheckFakeLoadModels());
    scene.FakeLoadSpecialModel(4);
    EXPECT_TRUE(scene.GetFakeLoadModels().empty());
    scene.ReleaseFakeLoadModels();
    EXPECT_EQ(CSceneManager::GetFakeLoadEffect(4), nullptr);
    EXPECT_EQ(scene.GetCurIntroduce(), nullptr);
    EXPECT_FALSE(scene.CheckAndStartGameIntroduce());
}

TEST(SceneServices, SetLightPositionStoresWithoutApplyingAndGivesThePrevious) {
    // The lights are global and shared with other tests, so the position is kept here and put back
    // at the end.
    const _POINT3 saved = g_SceneLights[0].vVector;
    const BYTE enabled = g_SceneLights[0].bEnable;
    CSceneManager scene;
    // The first call replaces whatever the global held with known values, so that the second has a
    // definite previous position to return.
    scene.SetLightPosition(1.0f, 2.0f, 3.0f);
    const _POINT3 previous = scene.SetLightPosition(4.0f, 5.0f, 6.0f);
    EXPECT_EQ(previous.x, 1.0f);
    EXPECT_EQ(previous.y, 2.0f);
    EXPECT_EQ(previous.z, 3.0f);
    EXPECT_EQ(g_SceneLights[0].vVector.z, 6.0f);
    // Storing a position must not switch the light on or off.
    EXPECT_EQ(g_SceneLights[0].bEnable, enabled);
    g_SceneLights[0].vVector = saved;
}

}  // namespace
