// Pick boxes of a game object from an intersect model loaded through the model pool: one box per
// mesh part placed with the owner's transform, the nearest hit within the segment with the id of
// its part, checked against an independent slab test; the boxes stay for the same model and go
// with it.
#include "engine/EngineCoreTestSupport.h"
#include "foundation/FileSystem.h"
#include "game/GameManager.h"
#include "gameworld/GameObject.h"
#include "gameworld/GameWorldTestSupport.h"
#include "gameworld/IntersectBoxs.h"
#include "resources/AnimatePool.h"
#include "resources/ModelPool.h"
#include "resources/ResouceManager.h"
#include "resources/ResourceFixture.h"
#include "support/P3DWriters.h"
#include "support/RoleWriters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

using D3D_Engine::_POINT3;

// A cube of half size `half` centred at `centre`.
p3dwriter::Mesh Box(const std::string& name, float half, const _POINT3& centre) {
    p3dwriter::Mesh mesh = p3dwriter::Cube(name, half);
    // Shifting the positions is enough: a translation changes neither the normals nor the
    // triangles of the cube.
    for (p3dwriter::Vertex& v : mesh.vertices) {
        v.pos[0] += centre.x;
        v.pos[1] += centre.y;
        v.pos[2] += centre.z;
    }
    return mesh;
}

struct Part {
    const char* name;
    int id;
    float half;
    _POINT3 centre;
};
// The expected ids are written by hand, not parsed from the names. The turret has no underscore
// and so has id 0, which makes 0 a valid hit.
const Part kParts[] = {{"hull_3", 3, 1.0f, _POINT3(0, 0, 0)},
                       {"box_12_a", 12, 0.5f, _POINT3(0, 0, 2)},
                       {"turret", 0, 0.25f, _POINT3(3, 0, 0)}};

// Slab test: the entry fraction along a -> b, or -1.
float Fraction(const _POINT3& a, const _POINT3& b, const _POINT3& min, const _POINT3& max) {
    const float s[3] = {a.x, a.y, a.z}, e[3] = {b.x, b.y, b.z};
    const float lo[3] = {min.x, min.y, min.z}, hi[3] = {max.x, max.y, max.z};
    // Starting from 0..1 limits the result to the segment itself. A start point inside the box
    // gives 0, and a box beyond the end gives -1.
    float t0 = 0.0f, t1 = 1.0f;
    for (int i = 0; i < 3; ++i) {
        const float d = e[i] - s[i];
        // A segment parallel to this pair of faces would divide by about zero. It misses if it
        // lies outside them; otherwise this axis sets no limit.
        if (std::fabs(d) < 1e-9f) {
            if (s[i] < lo[i] || s[i] > hi[i])
                return -1.0f;
            continue;
        }
        float ta = (lo[i] - s[i]) / d, tb = (hi[i] - s[i]) / d;
        // Travelling towards smaller coordinates meets the upper face first, so the two fractions
        // change places.
        if (ta > tb)
            std::swap(ta, tb);
        t0 = std::max(t0, ta);
        t1 = std::min(t1, tb);
        // The segment leaves one slab before it enters another, so it is never inside all three at
        // once.
        if (t0 > t1)
            return -1.0f;
    }
    return t0;
}

// Builds the model and skeleton files and their catalogues, then loads the pools, so that each
// test starts with an initialised object at the origin. The models themselves still load while the
// test runs the pools.
class PickBoxes : public enginetest::EngineCoreTest {
protected:
    void SetUp() override {
        EngineCoreTest::SetUp();
        // A fatal assertion in the base setup returns only from that function, so the failure has
        // to be checked here before going on.
        if (HasFatalFailure())
            return;
        ASSERT_EQ(Start(), 0u) << report;
        std::vector<p3dwriter::Mesh> meshes;
        std::string names;
        for (const Part& part : kParts) {
            meshes.push_back(Box(part.name, part.half, part.centre));
            // Joins the part names with semicolons: "hull_3;box_12_a;turret".
            names += std::string(names.empty() ? "" : ";") + part.name;
        }
        const std::vector<uint8_t> bytes = p3dwriter::WriteFile(meshes, true);
        bundle.dir.write("models/pick.p3d", std::string(bytes.begin(), bytes.end()));
        const std::vector<uint8_t> bind = p3dwriter::WriteFile({Box("box01", 0.5f, _POINT3(0, 0, 1))}, true);
        bundle.dir.write("models/bind.p3d", std::string(bind.begin(), bind.end()));
        bundle.dir.write("roles/tank.bon", bonwrite::File({rolewrite::Skeleton()}));
        bundle.dir.write("roles/tank.bal", rolewrite::AnimationTable());
        // Records 1 and 2 share one file but list different parts, so changing from 1 to 2 must
        // reduce three boxes to one.
        bundle.Catalogue(0, {bundle.ModelRecord(1, "models/pick.p3d", names),
                             bundle.ModelRecord(2, "models/pick.p3d", "hull_3"),
                             bundle.ModelRecord(3, "models/bind.p3d", "box01")});
        bundle.Catalogue(1, {bundle.PathRecord(1, "roles/tank.bon"), bundle.PathRecord(2, "roles/tank.bon")});
        bundle.Open();
        resources = CResouceManager::GetResouceManager(1);
        ASSERT_TRUE(resources->GetModelPool()->LoadAll(0));
        resources->GetAnimatePool()->SetRootBoneName("Bip01");
        ASSERT_TRUE(resources->GetAnimatePool()->LoadAll(1));
        object.Initialize();
    }
    void TearDown() override {
        // The object and its pick boxes let go of their resources while the pools still exist; the
        // pools and the manager follow.
        object.Release();
        object.GetIntersectBoxs()->Release();
        // Still null if the setup stopped before it got the manager.
        if (resources) {
            resources->GetModelPool()->ReleaseAll();
            resources->GetAnimatePool()->ReleaseAll();
            resources->ReleaseInstance();
        }
        bundle.Close();
        EngineCoreTest::TearDown();
    }

    // Runs the pool until the pick boxes' model has loaded (a miss builds the boxes).
    void WaitForModel(CIntersectBoxs* boxes) {
        const _POINT3 far[2] = {_POINT3(1000, 1000, 1000), _POINT3(1001, 1000, 1000)};
        // The limit makes a load that never completes end in the caller's assertion on the box
        // count instead of an endless loop.
        for (int i = 0; i < 2000 && boxes->GetBoxes().empty(); ++i) {
            resources->GetModelPool()->ProcessPending();
            resources->GetModelPool()->Logic(0.001f);
            _POINT3 hit, dir;
            int id = -1;
            boxes->IntersectRay(far, &hit, &dir, id);
        }
    }

    restest::ManualResourceBundle bundle;
    CResouceManager* resources = nullptr;
    CGameObject object;
};

TEST_F(PickBoxes, TheNearestPartWithinTheSegmentIsHit) {
    CIntersectBoxs* boxes = object.GetIntersectBoxs();
    EXPECT_FALSE(boxes->IsHaveIntersectBox());
    ASSERT_TRUE(boxes->SetIntersectModel(1));
    EXPECT_TRUE(boxes->IsHaveIntersectBox());
    WaitForModel(boxes);
    ASSERT_EQ(boxes->GetBoxes().size(), 3u);
    // The object moves after its boxes were built, so the picks below succeed only if the owner's
    // current transform is applied.
    object.SetPosition(10, 0, 0);

    struct Case {
        _POINT3 a, b;
    };
    // With the owner at x = 10, the first segment enters the hull at x = 9, fraction 0.45.
    // Reversed, it meets the turret first at 13.25, fraction 0.3375. The third reaches box 12 at z
    // = 2.5 before the hull. The fifth ends at 8.5, short of the hull, and the sixth passes above
    // everything at y = 5; both must miss.
    for (const Case& c :
         {Case{_POINT3(0, 0, 0), _POINT3(20, 0, 0)}, Case{_POINT3(20, 0, 0), _POINT3(0, 0, 0)},
          Case{_POINT3(10, 0, 10), _POINT3(10, 0, -10)}, Case{_POINT3(10, 5, 2.2f), _POINT3(10, -5, 2.2f)},
          Case{_POINT3(0, 0, 0), _POINT3(8.5f, 0, 0)}, Case{_POINT3(0, 5, 0), _POINT3(20, 5, 0)},
          Case{_POINT3(13, 3, 0.1f), _POINT3(13, -3, 0.1f)}}) {
        SCOPED_TRACE(testing::Message() << c.a.x << "," << c.a.y << "," << c.a.z << " -> " << c.b.x);
        // Independent: the smallest entry fraction over the parts at the owner's position.
        float best = 2.0f;
        // A miss is -1, not 0, because 0 is the turret's id.
        int bestId = -1;
        for (const Part& part : kParts) {
            const _POINT3 centre(part.centre.x + 10, part.centre.y, part.centre.z);
            const float t =
                Fraction(c.a, c.b, _POINT3(centre.x - part.half, centre.y - part.half, centre.z - part.half),
                         _POINT3(centre.x + part.half, centre.y + part.half, centre.z + part.half));
            if (t >= 0.0f && t < best) {
                best = t;
                bestId = part.id;
            }
        }
        const _POINT3 segment[2] = {c.a, c.b};
        // Values that no case can produce, so that any write on a miss shows up.
        _POINT3 hit(-7, -7, -7), direction(-7, -7, -7);
        int id = -99;
        const bool picked = boxes->IntersectRay(segment, &hit, &direction, id);
        ASSERT_EQ(picked, bestId != -1);
        if (!picked) {
            EXPECT_EQ(id, -99);  // untouched
            EXPECT_EQ(hit.x, -7.0f);
            continue;
        }
        EXPECT_EQ(id, bestId);
        EXPECT_NEAR(hit.x, c.a.x + (c.b.x - c.a.x) * best, 1e-3f);
        EXPECT_NEAR(hit.y, c.a.y + (c.b.y - c.a.y) * best, 1e-3f);
        EXPECT_NEAR(hit.z, c.a.z + (c.b.z - c.a.z) * best, 1e-3f);
        // Converts the entry fraction to a distance and normalises the expected direction. In the
        // first case 0.45 of a length of 20 is 9.
        const float length = std::sqrt((c.b.x - c.a.x) * (c.b.x - c.a.x) + (c.b.y - c.a.y) * (c.b.y - c.a.y) +
                                       (c.b.z - c.a.z) * (c.b.z - c.a.z));
        EXPECT_NEAR(direction.x, (c.b.x - c.a.x) / length, 1e-5f);
        EXPECT_NEAR(direction.z, (c.b.z - c.a.z) / length, 1e-5f);
        // The object reports the same hit by its distance.
        float distance = -1.0f;
        ASSERT_EQ(object.IntersectSegment(segment, &distance), 1);
        EXPECT_NEAR(distance, best * length, 1e-3f);
    }

    // The turned owner turns its boxes: a quarter turn about z puts the turret at +y.
    object.SetDirection(0, 0, 90);
    // The turret's centre moves from (13, 0, 0) to (10, 3, 0). Coming down from y = 10, the
    // segment meets its upper face at 3 + 0.25, before the hull's at y = 1.
    const _POINT3 across[2] = {_POINT3(10, 10, 0), _POINT3(10, 0, 0)};
    _POINT3 hit, direction;
    int id = -1;
    ASSERT_TRUE(boxes->IntersectRay(across, &hit, &direction, id));
    EXPECT_EQ(id, 0);
    EXPECT_NEAR(hit.y, 3.25f, 1e-3f);
}

TEST_F(PickBoxes, TheSameModelKeepsItsBoxesAndReleasingDropsThePicks) {
    CIntersectBoxs* boxes = object.GetIntersectBoxs();
    ASSERT_TRUE(boxes->SetIntersectModel(1));
    WaitForModel(boxes);
    ASSERT_EQ(boxes->GetBoxes().size(), 3u);
    // The address is kept because the count alone cannot tell kept boxes from rebuilt ones: both
    // would be three.
    const CIntersectBoxs::Box* first = &boxes->GetBoxes().front();
    EXPECT_TRUE(boxes->SetIntersectModel(1));
    EXPECT_EQ(&boxes->GetBoxes().front(), first);  // not rebuilt
    // Another model: rebuilt once it has loaded.
    ASSERT_TRUE(boxes->SetIntersectModel(2));
    const _POINT3 segment[2] = {_POINT3(-5, 0, 0), _POINT3(5, 0, 0)};
    _POINT3 hit, direction;
    int id = -1;
    // The pick is part of the loop because the boxes are rebuilt during a pick, not by the pool.
    // Waiting for a count of one skips the time in which the three old boxes may still be there.
    for (int i = 0; i < 2000 && boxes->GetBoxes().size() != 1u; ++i) {
        resources->GetModelPool()->ProcessPending();
        resources->GetModelPool()->Logic(0.001f);
        boxes->IntersectRay(segment, &hit, &direction, id);
    }
    ASSERT_EQ(boxes->GetBoxes().size(), 1u);
    ASSERT_TRUE(boxes->IntersectRay(segment, &hit, &direction, id));
    EXPECT_EQ(id, 3);
    // Released: no picks, whatever boxes the model left.
    boxes->Release();
    EXPECT_FALSE(boxes->IsHaveIntersectBox());
    // The last successful pick left 3 here; a new value shows that the refused pick does not write
    // the id.
    id = 42;
    EXPECT_FALSE(boxes->IntersectRay(segment, &hit, &direction, id));
    EXPECT_EQ(id, 42);
    EXPECT_FALSE(boxes->SetIntersectModel(99));  // no such record
}

TEST_F(PickBoxes, BindPointBonesFollowTheModelOnceBothHaveLoaded) {
    CGameManager* game = CGameManager::GetGameManager(1);
    game->m_BindPointBoneParentMap["bip01 spine"] = "box01";
    // The recorder must exist before the first Logic call below, or it could miss the one event
    // the test counts.
    gameworldtest::EventRecorder events;
    object.SetObjectID(Int64(21));
    CRenderableObj::ModelInfoList parts;
    CRenderableObj::ModelInfo part;
    part.iModelID = 3;
    parts.Add(part);
    ASSERT_TRUE(object.GetRenderObj()->SetModels(1, -1, parts, nullptr, true, true));
    ASSERT_TRUE(object.LoadBindPointAnimate(2));
    // Model and animation load through separate pools and may finish in either order, so both
    // pools are run until both are complete.
    for (int i = 0;
         i < 2000 && !(object.GetRenderObj()->IsComplete() && object.GetBindPointAnimate()->GetCompleteFlag()); ++i) {
        resources->GetModelPool()->ProcessPending();
        resources->GetModelPool()->Logic(0.001f);
        resources->GetAnimatePool()->ProcessPending();
        resources->GetAnimatePool()->Logic(0.001f);
    }
    ASSERT_TRUE(object.GetRenderObj()->IsComplete());
    object.Logic(0.0f);
    object.ComputeBindPointAnimate();
    EXPECT_TRUE(object.IsAnimateLoaded());
    // A second round with everything loaded: it must not send the loaded event again.
    object.Logic(0.1f);
    object.ComputeBindPointAnimate();
    const auto seen = events.Events();
    ASSERT_EQ(seen.size(), 1u);  // once per object
    EXPECT_EQ(seen[0].first, ScriptEvent::OnAnimLoaded);
    EXPECT_EQ(seen[0].second, gameworldtest::IdBytes(Int64(21)));
    // The bind animation follows the model's: same current matrix.
    const D3DXMATRIX& model = object.GetRenderObj()->GetAnimation()->GetCurrentMatrix();
    const D3DXMATRIX& bind = object.GetBindPointAnimate()->GetCurrentMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_FLOAT_EQ(bind.m[r][c], model.m[r][c]);
    // Releases the object before the game manager goes. TearDown releases it once more, so Release
    // has to accept a repeated call.
    object.Release();
    game->ReleaseInstance();
}

TEST(PartNames, TheIdFollowsTheFirstUnderscore) {
    struct Case {
        const char* name;
        int id;
    };
    // Only digits directly after the first underscore count, with an optional minus sign. "a__b"
    // has a second underscore there and gives 0, and "_5" shows that the underscore may be the
    // first character. 99999999999 does not fit a 32-bit int and gives 0 rather than a truncated
    // number.
    for (const Case c : {Case{"box_12_a", 12}, Case{"hull_3", 3}, Case{"turret", 0}, Case{"wheel_7", 7},
                         Case{"a__b", 0}, Case{"x_y", 0}, Case{"x_-4_", -4}, Case{"x_99999999999", 0}, Case{"_5", 5}}) {
        EXPECT_EQ(CIntersectBoxs::ParsePartID(c.name), c.id) << c.name;
    }
    // A null name gives -1, which keeps it apart from a name without a number, which gives 0.
    EXPECT_EQ(CIntersectBoxs::ParsePartID(nullptr), -1);
}

}  // namespace
