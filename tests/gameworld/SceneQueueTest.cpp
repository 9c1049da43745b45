// The scene's objects: entering and leaving through the queues with their notifications, the
// 64-bit keys, clearing, and the nearest-object pick.
#include <gtest/gtest.h>

#include "game/camera/CameraManager.h"
#include "gameworld/SceneManager.h"
#include "support/RecordingSceneObject.h"

#include <algorithm>
#include <list>
#include <string>
#include <vector>

using scenetest::RecordingSceneObject;
using Log = std::vector<std::string>;

TEST(SceneQueueTest, EnterAndLeaveThroughTheQueues) {
    Log log;
    CSceneManager scene;
    RecordingSceneObject a(1, &log), b(2, &log);
    scene.RequestEnterScene(&a);
    scene.RequestEnterScene(&b);
    scene.RequestEnterScene(nullptr);
    EXPECT_EQ(a.GetScene(), &scene);
    EXPECT_EQ(scene.GetSceneObject(Int64(1)), nullptr);
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(1)), &a);
    scene.LogicEnterLeave(0.0f);
    EXPECT_EQ(scene.GetSceneObject(Int64(1)), &a);
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(1)), nullptr);
    EXPECT_EQ(log, (Log{"1 request-enter", "2 request-enter", "1 enter", "2 enter"}));

    // A leave cancelled before the queues move leaves the object in the scene.
    log.clear();
    scene.RequestLeaveScene(Int64(1));
    scene.CancelLeaveScene(Int64(1));
    scene.RequestLeaveScene(Int64(2));
    scene.LogicEnterLeave(0.0f);
    EXPECT_EQ(log, (Log{"1 request-leave", "2 request-leave", "2 leave"}));
    EXPECT_EQ(scene.GetSceneObject(Int64(1)), &a);
    EXPECT_EQ(scene.GetSceneObject(Int64(2)), nullptr);
    EXPECT_EQ(b.GetScene(), nullptr);
}

TEST(SceneQueueTest, LeavingWhileWaitingToEnterNeverEnters) {
    Log log;
    CSceneManager scene;
    RecordingSceneObject a(5, &log), twin(5, &log), other(6, &log);
    scene.RequestEnterScene(&a);
    scene.RequestEnterScene(&other);
    scene.RequestEnterScene(&twin);
    log.clear();
    // Every waiting object with the id leaves the queue at once.
    scene.RequestLeaveScene(Int64(5));
    EXPECT_EQ(log, (Log{"5 leave", "5 leave"}));
    EXPECT_EQ(a.GetScene(), nullptr);
    EXPECT_EQ(scene.GetEnterList().size(), 1u);
    scene.LogicEnterLeave(0.0f);
    EXPECT_EQ(scene.m_Objects.size(), 1u);
    EXPECT_TRUE(scene.GetLeaveList().empty());
}

TEST(SceneQueueTest, KeysAreTheFull64BitIds) {
    Log log;
    CSceneManager scene;
    RecordingSceneObject low(7, &log), high(7, &log), same(7, &log);
    high.SetObjectID(Int64::FromValue((int64_t(1) << 32) | 7));
    EXPECT_TRUE(scene.AddSceneObject(&low));
    EXPECT_TRUE(scene.AddSceneObject(&high));
    log.clear();
    // An id already present: not added, nothing sent.
    EXPECT_FALSE(scene.AddSceneObject(&same));
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(scene.GetSceneObject(Int64(7)), &low);
    EXPECT_EQ(scene.GetSceneObject(high.GetObjectID()), &high);
    scene.RemoveSceneObject(high.GetObjectID());
    scene.RemoveSceneObject(Int64(99));
    EXPECT_EQ(log, (Log{std::to_string(high.GetObjectID().toInt()) + " leave"}));
    EXPECT_EQ(scene.GetSceneObject(Int64(7)), &low);
}

TEST(SceneQueueTest, ClearAllObjectsAndLogicOrder) {
    Log log;
    CSceneManager scene;
    RecordingSceneObject a(3, &log), b(1, &log), waiting(2, &log);
    scene.AddSceneObject(&a);
    scene.AddSceneObject(&b);
    scene.RequestEnterScene(&waiting);
    scene.RequestLeaveScene(Int64(3));
    log.clear();
    scene.IScene::Logic(0.1f);
    // The queues first, then each object in ascending id order.
    EXPECT_EQ(log, (Log{"2 enter", "3 leave", "1 logic", "2 logic"}));
    scene.RequestEnterScene(&a);
    log.clear();
    scene.ClearAllObjects();
    EXPECT_EQ(log, (Log{"3 enter", "3 leave", "1 leave", "2 leave"}));
    EXPECT_TRUE(scene.m_Objects.empty());
    EXPECT_TRUE(scene.GetEnterList().empty());
    EXPECT_EQ(waiting.GetScene(), nullptr);
}

TEST(SceneQueueTest, PickTakesTheNearestSelectableObject) {
    Log log;
    CSceneManager scene;
    RecordingSceneObject far(1, nullptr), nearest(2, nullptr), wrongType(3, nullptr), masked(4, nullptr),
        excluded(5, nullptr), miss(6, nullptr);
    far.hitDistance = 9.0f;
    nearest.hitDistance = 4.0f;
    wrongType.hitDistance = 1.0f;
    wrongType.types = 2;
    masked.hitDistance = 1.0f;
    masked.SetUserSelect(Int64::FromValue(int64_t(1) << 40));
    excluded.hitDistance = 0.5f;
    for (RecordingSceneObject* o : {&far, &nearest, &wrongType, &masked, &excluded, &miss})
        scene.AddSceneObject(o);
    const D3D_Engine::_POINT3 segment[2] = {D3D_Engine::_POINT3(0, 0, 0), D3D_Engine::_POINT3(10, 0, 0)};
    float distance = 0.0f;
    EXPECT_EQ(scene.PickSceneObject(segment, distance, 1, &excluded, Int64::FromValue(int64_t(1) << 40)), &nearest);
    EXPECT_FLOAT_EQ(distance, 4.0f);
    // The mask shares no bit with the masked object's: it takes part.
    EXPECT_EQ(scene.PickSceneObject(segment, distance, 1, &excluded, Int64(1)), &masked);
    EXPECT_EQ(scene.PickSceneObject(segment, distance, 8, nullptr, Int64(0)), nullptr);
    EXPECT_FLOAT_EQ(distance, 3.4e38f);
    EXPECT_EQ(scene.Pick(segment, 0.0f, nullptr), 0);
    EXPECT_FALSE(scene.GetMousePosOnTerrain(nullptr));
}

TEST(SceneQueueTest, CameraManagerLinkAndRelease) {
    Log log;
    CCameraManager cameras;
    RecordingSceneObject a(1, &log);
    {
        CSceneManager scene;
        scene.SetCameraManager(&cameras);
        EXPECT_EQ(cameras.GetScene(), &scene);
        scene.RequestEnterScene(&a);
        scene.LogicEnterLeave(0.0f);
        // Not loaded: Release does nothing.
        scene.Release(true, true);
        EXPECT_EQ(scene.GetSceneObject(Int64(1)), &a);
        EXPECT_EQ(cameras.GetScene(), &scene);
        // The destructor sends nothing; the camera manager keeps no pointer to the freed scene.
        log.clear();
        a.SetScene(nullptr);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(cameras.GetScene(), nullptr);
}

// An object that asked to enter more than once, or asked while in the scene already, hears of a leave
// once: a game object leaving its scene frees itself, so a second word would reach it freed.
TEST(SceneQueueTest, AnObjectAskingToEnterAgainHearsOfItsLeaveOnce) {
    const struct {
        const char* name;
        bool inScene;    // in the scene before it asks
        int requests;    // times it asks to enter
        bool leaveById;  // leaves by RequestLeaveScene while waiting, else the scene is cleared
        Log heard;
    } cases[] = {
        {"waiting twice, cleared", false, 2, false, {"5 enter", "5 leave"}},
        {"waiting three times, cleared", false, 3, false, {"5 enter", "5 leave"}},
        {"in the scene and waiting, cleared", true, 1, false, {"5 leave"}},
        {"waiting twice, leaving by id", false, 2, true, {"5 leave"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Log log;
        CSceneManager scene;
        RecordingSceneObject object(5, &log), other(6, &log);
        if (c.inScene)
            scene.AddSceneObject(&object);
        for (int i = 0; i < c.requests; ++i)
            scene.RequestEnterScene(&object);
        scene.RequestEnterScene(&other);
        log.clear();
        if (c.leaveById)
            scene.RequestLeaveScene(Int64(5));
        else
            scene.ClearAllObjects();
        Log heard;
        for (const std::string& line : log)
            if (line.rfind("5 ", 0) == 0)
                heard.push_back(line);
        EXPECT_EQ(heard, c.heard);
        EXPECT_EQ(std::count(log.begin(), log.end(), "6 leave"), c.leaveById ? 0 : 1);
    }
}

// The queues are looked up by id: the first waiting object of an id, every one of them leaving, the
// first queued leave cancelled, an object renamed while it waits found by its new id only.
TEST(SceneQueueTest, QueuesFindTheirEntriesByIdInQueueOrder) {
    Log log;
    CSceneManager scene;
    RecordingSceneObject first(4, &log), renamed(8, &log), second(4, &log), third(4, &log), inScene(1, &log);
    scene.RequestEnterScene(&first);
    scene.RequestEnterScene(&renamed);
    scene.RequestEnterScene(&second);
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(4)), &first);
    // Renamed to 4 while it waits: it stands between `first` and `second` in the queue.
    renamed.SetObjectID(Int64(4));
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(8)), nullptr);
    first.SetObjectID(Int64(40));
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(4)), &renamed);
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(40)), &first);
    scene.RequestEnterScene(&third);
    log.clear();
    scene.RequestLeaveScene(Int64(4));
    EXPECT_EQ(log, (Log{"4 leave", "4 leave", "4 leave"}));
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(4)), nullptr);
    EXPECT_EQ(scene.GetEnterList(), (std::list<IObject*>{&first}));

    // Leaves of an object in the scene: a cancel drops the first of its id, other ids stay.
    scene.AddSceneObject(&inScene);
    scene.RequestLeaveScene(Int64(1));
    scene.RequestLeaveScene(Int64(1));
    scene.CancelLeaveScene(Int64(1));
    scene.CancelLeaveScene(Int64(77));
    EXPECT_EQ(scene.GetLeaveList(), (std::list<Int64>{Int64(1)}));
    scene.CancelLeaveScene(Int64(1));
    EXPECT_TRUE(scene.GetLeaveList().empty());
    scene.CancelLeaveScene(Int64(1));

    // After the queues move, nothing of them is left to find.
    scene.RequestLeaveScene(Int64(1));
    scene.LogicEnterLeave(0.0f);
    EXPECT_EQ(scene.GetSceneObject(Int64(40)), &first);
    EXPECT_EQ(scene.GetSceneEnterObject(Int64(40)), nullptr);
    EXPECT_EQ(scene.GetSceneObject(Int64(1)), nullptr);
    scene.CancelLeaveScene(Int64(1));
    EXPECT_TRUE(scene.GetLeaveList().empty());
}
