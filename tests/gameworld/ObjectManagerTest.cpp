// The object registry: sharing by id, holders, anonymous objects and the object of id 0.
#include "gameworld/ObjectManager.h"
#include "gameworld/GameObject.h"

#include <gtest/gtest.h>

namespace {

class ObjectManager : public ::testing::Test {
protected:
    void SetUp() override { manager = CObjectManager::GetObjectManager(1); }
    void TearDown() override { manager->ReleaseInstance(); }
    CObjectManager* manager = nullptr;
};

TEST_F(ObjectManager, OneObjectPerIdLivesUntilItsLastHolderLetsGo) {
    const Int64 id = Int64::FromValue((int64_t(7) << 32) | 5);
    CGameObject* first = manager->CreateGameObject(id);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->GetObjectID() == id);
    EXPECT_EQ(first->GetRefCount(), 1);
    CGameObject* second = manager->CreateGameObject(id);
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->GetRefCount(), 2);
    // Only the full 64-bit id matches.
    CGameObject* other = manager->CreateGameObject(Int64(5));
    EXPECT_NE(other, first);
    manager->DeleteObject(first);
    EXPECT_EQ(manager->GetGameObject(id), first);
    EXPECT_EQ(first->GetRefCount(), 1);  // no holder added by the look-up
    manager->DeleteObject(first);
    EXPECT_EQ(manager->GetGameObject(id), nullptr);
    EXPECT_EQ(manager->GetGameObject(Int64(5)), other);
    manager->DeleteObject(other);
    manager->DeleteObject(nullptr);
    EXPECT_EQ(manager->GetObjectCount(), 0);
}

TEST_F(ObjectManager, AnonymousObjectsAreNeverRegistered) {
    CGameObject* a = manager->CreateGameObject(Int64(-1));
    CGameObject* b = manager->CreateGameObject(Int64(-1));
    EXPECT_NE(a, b);
    EXPECT_EQ(manager->GetGameObject(Int64(-1)), nullptr);
    EXPECT_EQ(manager->GetObjectCount(), 0);
    manager->DeleteObject(a);
    manager->DeleteObject(b);
}

TEST_F(ObjectManager, TheDefaultObjectHasIdZero) {
    CGameObject* a = manager->CreateGameObjectDef();
    CGameObject* b = manager->CreateGameObjectDef();
    EXPECT_EQ(a, b);
    EXPECT_EQ(manager->GetGameObject(Int64(0)), a);
    manager->DeleteObject(a);
    manager->DeleteObject(b);
    EXPECT_EQ(manager->GetGameObject(Int64(0)), nullptr);
}

TEST_F(ObjectManager, AnIdChangedWhileRegisteredLeavesNoEntryBehind) {
    CGameObject* a = manager->CreateGameObject(Int64(1));
    CGameObject* b = manager->CreateGameObject(Int64(2));
    // A script gives the first object the second one's id: deleting it must not unregister the
    // second, nor leave its own entry pointing at freed memory.
    a->SetObjectID(Int64(2));
    manager->DeleteObject(a);
    EXPECT_EQ(manager->GetGameObject(Int64(1)), nullptr);
    EXPECT_EQ(manager->GetGameObject(Int64(2)), b);
    manager->DeleteObject(b);
    EXPECT_EQ(manager->GetObjectCount(), 0);
}

}  // namespace
