// The scene object interface: a new object's state, position notifications, the three mark sets
// and the neutral answers of the base.
#include "game/IObject.h"
#include "game/Scene.h"
#include "scene/shape/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using D3D_Engine::_POINT3;

// Drives a bare IObject directly, with no scene manager, and checks what it stores and what it
// reports. The derived class overrides the position hook and keeps each call as one record, so a
// test can count the reports and compare old with new coordinates. The other tests use the plain
// base and read its state back through the getters. The 64-bit marks are checked both bit by bit
// and as their low and high words. The last test hands the object a minimal scene and follows the
// pointer through the enter and leave notifications.
class Recording : public IObject {
public:
    void OnPositionChanged(float ox, float oy, float oz, float x, float y, float z) override {
        changes.push_back({ox, oy, oz, x, y, z});
    }
    struct Change {
        float v[6];
    };
    std::vector<Change> changes;
};

TEST(SceneObject, ANewObjectHasNoIdSceneMarksOrPlace) {
    IObject object;
    // The id of a new object is -1 as a 64-bit value, so the low word has all bits set and the
    // high word is -1.
    EXPECT_EQ(object.GetObjectID().m_uLow, 0xFFFFFFFFu);
    EXPECT_EQ(object.GetObjectID().m_iHigh, -1);
    EXPECT_EQ(object.GetScene(), nullptr);
    EXPECT_EQ(object.GetObjectMark().Value(), 0);
    EXPECT_EQ(object.GetUserSelect().Value(), 0);
    EXPECT_EQ(object.GetClientMark(), 0u);
    const _POINT3 p = object.GetPosition(), d = object.GetDirection();
    EXPECT_EQ(p.x + p.y + p.z + d.x + d.y + d.z, 0.0f);
    // The neutral answers of the base.
    EXPECT_EQ(object.Initialize(), 1);
    EXPECT_EQ(object.IsObjectType(0), 0);
    EXPECT_EQ(object.IsObjectType(7), 0);
    EXPECT_EQ(object.IsLocalObject(), 1);
    EXPECT_EQ(object.Logic(0.1f), 1);
    EXPECT_EQ(object.GetSystemTimeControler(), -1);
    const _POINT3 segment[2] = {_POINT3(0, 0, 0), _POINT3(1, 1, 1)};
    // A nonzero start value shows that a miss leaves the caller's distance alone; with 0 a stray
    // reset would pass unseen.
    float distance = 5.0f;
    EXPECT_EQ(object.IntersectSegment(segment, &distance), 0);
    EXPECT_EQ(distance, 5.0f);
    D3D_Engine::Plane planes[4];
    EXPECT_EQ(object.IntersectRect(planes), 0);
    _POINT3 hit(1, 2, 3);
    EXPECT_EQ(object.IntersectSegmentOBB(segment, &hit), 0);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Moves the matrix away from identity, so a call that wrote an identity matrix would be
    // noticed.
    m._41 = 9.0f;
    EXPECT_EQ(object.GetCurrentTM(&m, false), 0);
    EXPECT_EQ(m._41, 9.0f);  // untouched
    EXPECT_EQ(object.GetCurrentAnimate(false), nullptr);
    EXPECT_EQ(object.GetCurrentRoleAnimate(false), nullptr);
    EXPECT_EQ(object.GetSubRenderObj(), nullptr);
    // With three different coordinates, the attack point and the box corner can be seen to fall
    // back to the object's own position.
    object.SetPosition(1, 2, 3);
    EXPECT_EQ(object.GetBeAttackPos().z, 3.0f);
    EXPECT_EQ(object.GetBoundingBoxCorner(7).y, 2.0f);
    std::string bone = "b";
    _POINT3 offset;
    EXPECT_EQ(object.GetEffectOffset(1, &offset), 0);
    EXPECT_EQ(object.GetEffectBindBone(1, bone), 0);
    EXPECT_EQ(bone, "b");
}

TEST(SceneObject, PositionChangesAreReportedOnceWithOldAndNew) {
    Recording object;
    // A new object already stands at the origin, so this sets the place it has and must not be
    // reported.
    object.SetPosition(0, 0, 0);
    EXPECT_TRUE(object.changes.empty());
    object.SetPosition(1, 2, 3);
    object.SetPosition(1, 2, 3);
    object.SetPosition(1, 2, 4);
    ASSERT_EQ(object.changes.size(), 2u);
    const float first[6] = {0, 0, 0, 1, 2, 3}, second[6] = {1, 2, 3, 1, 2, 4};
    // The old half of the second record equals the new half of the first: the repeated call in
    // between left no trace.
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(object.changes[0].v[i], first[i]);
        EXPECT_EQ(object.changes[1].v[i], second[i]);
    }
    // The direction is stored without a report.
    object.SetDirection(10, 20, 30);
    EXPECT_EQ(object.changes.size(), 2u);
    EXPECT_EQ(object.GetDirection().y, 20.0f);
}

TEST(SceneObject, MarkBitsByIndexAndWhole) {
    IObject object;
    // Bit 40 is bit 8 of the high word.
    object.SetObjectMark(40, true);
    EXPECT_TRUE(object.GetObjectMark(40));
    EXPECT_FALSE(object.GetObjectMark(8));
    EXPECT_EQ(object.GetObjectMark().m_iHigh, 1 << 8);
    EXPECT_EQ(object.GetObjectMark().m_uLow, 0u);
    object.SetObjectMark(63, true);
    // Bit 63 is the sign bit of the signed high word, hence the cast. Together with bit 8 from
    // index 40 it gives 0x80000000 + 0x100.
    EXPECT_EQ(static_cast<uint32_t>(object.GetObjectMark().m_iHigh), 0x80000100u);
    object.SetObjectMark(40, false);
    EXPECT_EQ(static_cast<uint32_t>(object.GetObjectMark().m_iHigh), 0x80000000u);
    // Outside 0..63 nothing changes and nothing is set.
    const Int64 before = object.GetObjectMark();
    // An index that wrapped modulo 64 would turn 64 into bit 0 and -1 into bit 63, so the range
    // has to be tested before shifting.
    for (int index : {64, -1, 100}) {
        object.SetObjectMark(index, true);
        EXPECT_FALSE(object.GetObjectMark(index));
    }
    EXPECT_TRUE(object.GetObjectMark() == before);
    // The whole-value form replaces all bits: 5 is binary 101, so bits 0 and 2 are set and the
    // earlier bit 63 is gone.
    object.SetObjectMark(Int64(5));
    EXPECT_TRUE(object.GetObjectMark(0));
    EXPECT_TRUE(object.GetObjectMark(2));
    EXPECT_FALSE(object.GetObjectMark(63));

    object.SetUserSelect(3, true);
    // Index 35 is bit 3 of the high word (35 - 32), so both words end up as 8.
    object.SetUserSelect(35, true);
    EXPECT_EQ(object.GetUserSelect().m_uLow, 8u);
    EXPECT_EQ(object.GetUserSelect().m_iHigh, 8);
    EXPECT_TRUE(object.GetUserSelect(35));
    object.SetUserSelect(Int64(0));
    EXPECT_FALSE(object.GetUserSelect(3));

    object.SetClientMark(5, true);
    EXPECT_TRUE(object.GetClientMark(5));
    EXPECT_EQ(object.GetClientMark(), 32u);
    object.SetClientMark(0u);
    EXPECT_FALSE(object.GetClientMark(5));
    // The client mark has only 32 bits. A shift count wrapped modulo 32 would set bit 8 here
    // instead of nothing.
    object.SetClientMark(40, true);
    EXPECT_FALSE(object.GetClientMark(40));
    EXPECT_EQ(object.GetClientMark(), 0u);
    object.SetClientMark(31, true);
    EXPECT_EQ(object.GetClientMark(), 0x80000000u);
}

TEST(SceneObject, LeavingAndResetForgetTheScene) {
    struct FlatScene : IScene {
        float GetTerrainHeight(float, float) override { return 0.0f; }
    } flat;
    IObject object;
    IScene* scene = &flat;
    object.SetScene(scene);
    EXPECT_EQ(object.GetScene(), scene);
    object.OnRequestEnterScene();
    object.OnEnterScene();
    // Asking to leave keeps the scene pointer; it is dropped only by the leave notification
    // itself.
    object.OnRequestLeaveScene();
    EXPECT_EQ(object.GetScene(), scene);
    object.OnLeaveScene();
    EXPECT_EQ(object.GetScene(), nullptr);
    // The scene is set again because leaving cleared it; otherwise the check after Reset would
    // prove nothing.
    object.SetScene(scene);
    object.Reset();
    EXPECT_EQ(object.GetScene(), nullptr);
}

}  // namespace
