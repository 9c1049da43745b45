// Link boards: layer keys, animation limits, the frame shown over time and the layers following the
// two points.
#include "scene/particles/Linkboard.h"
#include "scene/particles/BillBoard.h"
#include "scene/particles/ParticleSystem.h"

#include <gtest/gtest.h>

namespace {

using namespace D3D_Engine;

// Gives each test fresh particle pools and one board. TearDown deletes the board while the pools
// still exist and then counts the free billboards, so a layer that keeps its billboard fails the
// test that added it.
class Linkboards : public ::testing::Test {
protected:
    void SetUp() override { InitParticle(); }
    void TearDown() override {
        delete board;
        EXPECT_EQ(GetBillBoardPool()->Available(), kBillBoardPoolSize);
        ReleaseParticle();
    }
    CLinkboard* board = new CLinkboard();
};

TEST_F(Linkboards, KeysInsertBeforeAndUnknownKeysFail) {
    EXPECT_EQ(board->AddLayer(-1), 0);
    EXPECT_EQ(board->AddLayer(-1), 1);
    // The argument is the key to insert before, while new keys just count up: key 2 goes in front
    // of key 1, so the order becomes 0, 2, 1.
    EXPECT_EQ(board->AddLayer(1), 2);
    EXPECT_EQ(board->AddLayer(9), -1);
    std::vector<int> keys;
    for (const auto& layer : board->GetLayers())
        keys.push_back(layer.iKey);
    EXPECT_EQ(keys, std::vector<int>({0, 2, 1}));
    EXPECT_EQ(board->SetLayer(9, 0, 0, 1, 0, 0.5f, false, false), 0);
    EXPECT_EQ(board->SetLayerColor(9, 0, 0), 0);
    EXPECT_EQ(board->SetLayerAnimate(9, 1, 1, 1, 0, 0, 0, 0, 0), 0);
}

TEST_F(Linkboards, AnimationIsClampedAndFramesFollowTheClock) {
    const int key = board->AddLayer(-1);
    board->SetLayer(key, 0, 0, 1.0f, 0.0f, 0.5f, false, false);
    // Nine frames do not fit a 2 x 2 grid, so the total drops to 4 and the last valid index is 3.
    ASSERT_EQ(board->SetLayerAnimate(key, 2, 2, 9, 1.0f, 0, 3, 0, 0), 1);
    const CLinkboard::_LinkboardLayer& layer = board->GetLayers().front();
    EXPECT_EQ(layer.pBoard->GetFrameTotal(), 4);
    EXPECT_EQ(layer.iEndFrame, 3);
    board->SetPoint(0, 0, 0, 0);
    board->SetPoint(1, 0, 0, 5);
    EXPECT_FLOAT_EQ(layer.pBoard->GetDrawnHeight(), 5.0f);

    // Plays once: after ten seconds it stays on the last frame.
    board->Update(10.0f);
    board->Render(1.0f);
    EXPECT_EQ(layer.pBoard->GetCurFrame(), 3);
    // Loops: 4 frames a second, 2.5 s later it shows frame 2.
    board->SetLayerAnimate(key, 2, 2, 4, -1.0f, 0, -1, 0, 0);
    board->Reset(1, 0);
    // 2.5 s at 4 frames a second makes 10 frames, and 10 mod 4 is 2.
    board->Update(2.5f);
    board->Render(1.0f);
    EXPECT_EQ(layer.pBoard->GetCurFrame(), 2);

    // Huge grids and clocks stay in range.
    board->SetLayerAnimate(key, 2000000000, 2000000000, 2000000000, -0.000001f, -5, 2000000000, 5, -3);
    board->Update(1.0e30f);
    board->Render(1.0f);
    EXPECT_GE(layer.pBoard->GetCurFrame(), 0);
    EXPECT_LT(layer.pBoard->GetCurFrame(), layer.pBoard->GetFrameTotal());
}

TEST_F(Linkboards, PointIndexOutOfRangeStillUpdatesLayers) {
    const int key = board->AddLayer(-1);
    board->SetLayer(key, 0, 0, 1.0f, 0.0f, 0.5f, false, false);
    board->SetPoint(1, 3, 4, 0);
    // Index 2 names no point, so (9, 9, 9) is dropped and the height stays the distance from the
    // origin to (3, 4, 0), which is 5.
    board->SetPoint(2, 9, 9, 9);
    const BillBoard* bb = board->GetLayers().front().pBoard;
    EXPECT_FLOAT_EQ(bb->GetDrawnHeight(), 5.0f);
    board->Reset(0, 1);
    // Again no point is stored, yet the layer must have followed the reset points by the time this
    // call returns.
    board->SetPoint(2, 0, 0, 0);
    EXPECT_FLOAT_EQ(bb->GetDrawnHeight(), 0.0f);
}

}  // namespace
