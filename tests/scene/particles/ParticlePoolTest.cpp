// The fixed object pools of the particle system and the billboard's own bookkeeping.
#include "scene/particles/BillBoard.h"
#include "scene/particles/ClassPool.h"
#include "scene/particles/ParticleSystem.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <vector>

namespace {

using namespace D3D_Engine;

// Several ints wide, so the test can write to the last element of one slot and the first of
// another and see whether slots overlap.
struct Item {
    int value[4];
};

TEST(ClassPool, HandsOutItsCapacityThenRefusesAndReusesWhatComesBack) {
    ClassPool<Item> pool(3);
    Item* a = pool.Alloc();
    Item* b = pool.Alloc();
    Item* c = pool.Alloc();
    ASSERT_TRUE(a && b && c);
    EXPECT_GT(a, b);  // highest addresses first
    EXPECT_GT(b, c);
    // Asked twice because a refusal must leave the pool's bookkeeping alone; a count that ran past
    // the end would show up in the second request or in the frees below.
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);

    // Freeing null must not count as a returned slot, so the next request is still refused.
    pool.Free(nullptr);
    EXPECT_EQ(pool.Alloc(), nullptr);
    Item outside{};
    pool.Free(&outside);  // not of this block: ignored
    EXPECT_EQ(pool.Alloc(), nullptr);

    b->value[0] = 7;
    pool.Free(b);
    // The pool was exhausted, so the slot just freed is the only one it can hand out.
    EXPECT_EQ(pool.Alloc(), b);
    // The neighbours were not touched by the refused requests.
    a->value[3] = 1;
    c->value[0] = 2;
    EXPECT_EQ(a->value[3], 1);
    EXPECT_EQ(c->value[0], 2);

    // Takes back a, b and c together without separate Free calls; the pointers must not be used
    // afterwards.
    pool.FreeAll();
    EXPECT_EQ(pool.Available(), 3);
}

TEST(ClassPool, EmptyPoolRefusesEverything) {
    ClassPool<Item> pool(0);
    EXPECT_EQ(pool.Alloc(), nullptr);
    EXPECT_EQ(pool.Capacity(), 0);
}

// Creates the pools before each test and drops them afterwards. It does not count what is left, so
// the tests release their own billboards and emitters.
class ParticlePools : public ::testing::Test {
protected:
    void SetUp() override { InitParticle(); }
    void TearDown() override { ReleaseParticle(); }
};

TEST_F(ParticlePools, BillBoardPoolHoldsTwentyThousand) {
    std::vector<CRenderable*> boards;
    while (CRenderable* board = BillBoard::CreateNew()) {
        boards.push_back(board);
        // Bounds the loop: if the pool never refused, the while condition alone would not end it.
        ASSERT_LE(boards.size(), 20000u);
    }
    EXPECT_EQ(boards.size(), 20000u);
    EXPECT_EQ(static_cast<BillBoard*>(boards.front())->GetCurFrame(), 0);
    // A release gives the storage back for the next billboard.
    CRenderable* last = boards.back();
    boards.pop_back();
    EXPECT_EQ(last->Release(), 0);
    CRenderable* again = BillBoard::CreateNew();
    // The pool was empty before the release, so the returned slot is the only candidate and the
    // address must match.
    EXPECT_EQ(again, last);
    boards.push_back(again);
    for (CRenderable* board : boards)
        board->Release();
    EXPECT_EQ(GetBillBoardPool()->Available(), 20000);
    EXPECT_EQ(GetParticlePool()->Capacity(), 15000);
    EXPECT_EQ(GetEmitterPool()->Capacity(), 10000);
}

TEST_F(ParticlePools, FactoriesGiveNothingWithoutPoolsAndReleaseTwiceIsHarmless) {
    // SetUp has already built the pools, so they are dropped first to see the factory without
    // them. The second release finds nothing to drop, and InitParticle must then be able to build
    // them again.
    ReleaseParticle();
    EXPECT_EQ(BillBoard::CreateNew(), nullptr);
    ReleaseParticle();
    InitParticle();
    CRenderable* board = BillBoard::CreateNew();
    ASSERT_NE(board, nullptr);
    board->Release();
}

TEST_F(ParticlePools, RegisteredByClassName) {
    RenderableClassMap& map = GetRenderableClassMap();
    // Checked before the lookups below, since operator[] on a standard map would add an empty
    // entry for an absent name.
    ASSERT_TRUE(map.count("BillBoard"));
    ASSERT_TRUE(map.count("PEmitter"));
    CRenderable* board = map["BillBoard"]();
    ASSERT_NE(board, nullptr);
    // The query flag shows which class the factory really made, without a cast.
    EXPECT_EQ(board->GetQueryFlag(), static_cast<DWORD>(CRenderable::EBillBoard));
    board->Release();
    CRenderable* emitter = map["PEmitter"]();
    ASSERT_NE(emitter, nullptr);
    EXPECT_EQ(emitter->GetQueryFlag(), static_cast<DWORD>(CRenderable::EPEmitter));
    emitter->Release();
}

TEST_F(ParticlePools, FramesWrapAndEmptyGridsAreSafe) {
    auto* board = static_cast<BillBoard*>(BillBoard::CreateNew());
    ASSERT_NE(board, nullptr);
    board->SetParameters(1.0f, 1.0f, 0.0f, 0, nullptr, nullptr, 2, 4, 8);
    board->SetCurFrame(9);
    // The frame is taken modulo the total of 8, so 9 becomes 1.
    EXPECT_EQ(board->GetCurFrame(), 1);
    board->SetCurFrame(-1);
    EXPECT_EQ(board->GetCurFrame(), -1) << "the remainder of truncating division";
    // -17 is -2 x 8 - 1, so the remainder is -1 again, while -16 divides evenly and gives 0. A
    // negative frame can therefore be stored, and code that reads it must allow for that.
    board->SetCurFrame(-17);
    EXPECT_EQ(board->GetCurFrame(), -1);
    board->SetCurFrame(-16);
    EXPECT_EQ(board->GetCurFrame(), 0);
    // A grid of zero rows, columns and frames is taken as one frame.
    board->SetParameters(1.0f, 1.0f, 0.0f, 0, nullptr, nullptr, 0, 0, 0);
    EXPECT_EQ(board->GetFrameTotal(), 1);
    board->SetCurFrame(5);
    EXPECT_EQ(board->GetCurFrame(), 0);

    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._12 = 0.5f;  // a turn inside the transform does not turn the quad
    m._11 = 2.0f;
    m._22 = 3.0f;
    m._41 = 4.0f;
    board->SetTransform(&m);
    // The size comes from the diagonal alone: 1 x 2 and 1 x 3. Taking the length of the first row
    // instead would give about 2.06, because _12 is 0.5.
    EXPECT_FLOAT_EQ(board->GetDrawnWidth(), 2.0f);
    EXPECT_FLOAT_EQ(board->GetDrawnHeight(), 3.0f);
    EXPECT_FLOAT_EQ(board->GetPosition().x, 4.0f);

    board->SetRenderType(3);
    board->SetHMirror(true);
    board->SetRenderableState(RS_DIFFUSE, 0x80FF8040);
    auto* copy = static_cast<BillBoard*>(board->Clone());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->GetRenderType(), 3);
    EXPECT_TRUE(copy->GetHMirror());
    EXPECT_FLOAT_EQ(copy->GetDrawnWidth(), 2.0f);
    // Colour and alpha are not copied.
    EXPECT_EQ(copy->GetBaseParam().m_dwColor, 0xFFFFFFFFu);
    copy->Release();
    board->Release();
}

TEST_F(ParticlePools, BillBoardDrawsNothingWithoutCameraOrWhenSwitchedOff) {
    auto* board = static_cast<BillBoard*>(BillBoard::CreateNew());
    ASSERT_NE(board, nullptr);
    EXPECT_FALSE(board->Render(nullptr, 1.0f));
    SetRenderBillBoard(false);
    EXPECT_FALSE(GetRenderBillBoard());
    EXPECT_FALSE(board->Render(nullptr, 1.0f));
    // The switch is shared by the whole process, so it is turned on again for the tests that
    // follow.
    SetRenderBillBoard(true);
    board->Release();
}

TEST_F(ParticlePools, TextBlockSavedAndLoadedBack) {
    auto* board = static_cast<BillBoard*>(BillBoard::CreateNew());
    ASSERT_NE(board, nullptr);
    board->SetParameters(2.5f, 1.5f, 0.25f, 1, nullptr, nullptr, 2, 4, 8);
    board->SetRenderType(5);
    board->SetCenter(0.0f, 1.0f);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(board->SaveToStream(file, 0, nullptr), 0);
    ASSERT_EQ(board->SaveToStream(file, 2, nullptr), 1);
    // A marker line behind the block, which shows whether the loader reads too far.
    std::fputs("after\n", file);
    std::rewind(file);

    auto* loaded = static_cast<BillBoard*>(BillBoard::CreateNew());
    ASSERT_NE(loaded, nullptr);
    // The refused load must not consume anything, because the next call reads the block from the
    // same position.
    EXPECT_EQ(loaded->LoadFromStream(file, 0), 0);
    ASSERT_EQ(loaded->LoadFromStream(file, 2), 1);
    EXPECT_FLOAT_EQ(loaded->GetDrawnWidth(), 2.5f);
    EXPECT_FLOAT_EQ(loaded->GetDrawnHeight(), 1.5f);
    EXPECT_EQ(loaded->GetFrameTotal(), 8);
    EXPECT_EQ(loaded->GetRenderType(), 5);
    EXPECT_EQ(loaded->GetTexture(), nullptr);
    // The file is left just after the block.
    char rest[16] = {};
    ASSERT_NE(std::fgets(rest, sizeof(rest), file), nullptr);
    EXPECT_STREQ(rest, "after\n");
    std::fclose(file);
    loaded->Release();
    board->Release();
}

}  // namespace
