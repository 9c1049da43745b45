// Ribbon strips: the strip file, binding to bones, the nodes laid as the bones move (sub-steps,
// the length limit, fall-out) and values that would divide by zero.
#include "scene/particles/Strip.h"
#include "foundation/FileSystem.h"
#include "scene/anim/BoneGroup.h"
#include "scene/particles/StripFileReader.h"
#include "support/BonWriters.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace D3D_Engine;

// Parses text held in memory, so the reader can be tested without a file. The reader's return
// value is dropped; the tests judge the record, which keeps its defaults for whatever was not
// read.
TStripFileRecord Read(const std::string& text) {
    TStripFileRecord record;
    ReadStripFile(text.data(), text.size(), &record);
    return record;
}

TEST(StripFileReader, ReadsSettingsAndLayers) {
    // The first LayerColor and LayerAnimate lines stand before any Layer line and so have no layer
    // to change. Later ones apply to the latest Layer above them, which is why the second layer,
    // with none after it, stays without animation.
    const TStripFileRecord r =
        Read("// trail\r\nTex = FX\\Trail.TGA\r\nBoneOffsetLength = 0.5\r\nFallOutSpeed = 2\r\nDelayTime = 0.25\r\n"
             "MaxLength = 7\r\nSegmentLength = x\r\nLayerColor = 1,2,3,4\r\nLayerAnimate = 2,2\r\n"
             "Layer = 3,2,1\r\nLayerAnimate = 2,4,8,-0.5,1,-1,2\r\n"
             "LayerColor = 255,0,0,128,0,255,0,255,0,0,255,0\r\nLayer = 1\r\nOther = 9\r\n");
    EXPECT_TRUE(r.bTexture);
    EXPECT_EQ(r.strTexture, "fx\\trail.tga");
    EXPECT_TRUE(r.bOffsetLength);
    EXPECT_FLOAT_EQ(r.fOffsetLength[0], 0.5f);
    // Only one offset is given, so the second stays 0.
    EXPECT_FLOAT_EQ(r.fOffsetLength[1], 0.0f);
    EXPECT_FLOAT_EQ(r.fFallOutSpeed, 2.0f);
    EXPECT_FLOAT_EQ(r.fDelayTime, 0.25f);
    EXPECT_FLOAT_EQ(r.fMaxLength, 7.0f);
    // An unreadable number reads as 0.
    EXPECT_TRUE(r.bSegmentLength);
    EXPECT_FLOAT_EQ(r.fSegmentLength, 0.0f);
    ASSERT_EQ(r.Layers.size(), 2u);
    const TStripLayerRecord& a = r.Layers[0];
    EXPECT_EQ(a.iTexFrame, 3);
    EXPECT_EQ(a.iRenderType, 2);
    // From "3,2,1": frame 3, render type 2, horizontal mirror on. The fourth value is absent, so
    // the vertical mirror is off.
    EXPECT_TRUE(a.bHMirror);
    EXPECT_FALSE(a.bVMirror);
    ASSERT_TRUE(a.bAnimate);
    EXPECT_EQ(a.iRows, 2);
    EXPECT_EQ(a.iColumns, 4);
    EXPECT_EQ(a.iTotal, 8);
    EXPECT_FLOAT_EQ(a.fFrameTime, -0.5f);
    EXPECT_EQ(a.iEnd, -1);
    // The seventh value of the line is the lowest start frame, 2; the eighth is absent, so the
    // highest reads as 0, below the lowest. The reader keeps such a pair as it stands.
    EXPECT_EQ(a.iMinStart, 2);
    EXPECT_EQ(a.iMaxStart, 0);
    ASSERT_TRUE(a.bColor);
    // The file lists red, green, blue, alpha, while the packed colour has alpha in its top byte:
    // 255,0,0,128 becomes 0x80FF0000.
    EXPECT_EQ(a.dwColor[0], 0x80FF0000u);
    EXPECT_EQ(a.dwColor[1], 0xFF00FF00u);
    EXPECT_EQ(a.dwColor[2], 0x000000FFu);
    // Colour values not given are 255.
    EXPECT_EQ(a.dwColor[3], 0xFFFFFFFFu);
    EXPECT_FALSE(r.Layers[1].bAnimate);
    EXPECT_EQ(r.Layers[1].iTexFrame, 1);
}

TEST(StripFileReader, BoundsLayersAndNullTexture) {
    std::string text = "Tex = null\n";
    for (size_t i = 0; i < kMaxStripLayers + 5; ++i)
        text += "Layer = 1,1,0,0\nLayerAnimate = 0,0,0,0\n";
    const TStripFileRecord r = Read(text);
    // The word null still counts as a Tex line: the flag is set and the name is empty, which
    // differs from a text with no Tex line at all.
    EXPECT_TRUE(r.bTexture);
    EXPECT_TRUE(r.strTexture.empty());
    // The text holds five layers more than the limit; the surplus is dropped and the record is
    // still usable.
    EXPECT_EQ(r.Layers.size(), kMaxStripLayers);
    // Empty and cut-off texts read as nothing.
    EXPECT_TRUE(Read("").Layers.empty());
    EXPECT_TRUE(Read("Tex").strTexture.empty());
}

TEST(StripFile, LoadsIntoAStripAndMissingFilesGiveNull) {
    testsupport::TempDir dir;
    // The bundle directory is process-wide state, so it is set back to null at the end, before the
    // temporary directory goes away.
    SetBundleDirectory(dir.path().c_str());
    dir.write("blade.stp", "Tex = null\r\nBoneOffsetLength = 0.1,-0.2\r\nFallOutSpeed = 1.5\r\nDelayTime = 0.5\r\n"
                           "MaxLength = 3\r\nSegmentLength = 0.2\r\nLayer = 0,9,0,1\r\n"
                           "LayerAnimate = 0,0,5,0,0,0,0,0\r\nLayerColor = 0,0,255,255\r\n");
    CStrip* strip = LoadStrip(L"blade.stp");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->GetTexture(), nullptr);
    EXPECT_FLOAT_EQ(strip->GetBoneOffsetLength(0), 0.1f);
    EXPECT_FLOAT_EQ(strip->GetBoneOffsetLength(1), -0.2f);
    EXPECT_FLOAT_EQ(strip->GetFallOutSpeed(), 1.5f);
    EXPECT_FLOAT_EQ(strip->GetDelayTime(), 0.5f);
    EXPECT_FLOAT_EQ(strip->GetMaxLength(), 3.0f);
    EXPECT_FLOAT_EQ(strip->GetSegmentLength(), 0.2f);
    ASSERT_EQ(strip->GetLayers().size(), 1u);
    const CStrip::_StripLayer& layer = strip->GetLayers().front();
    EXPECT_EQ(layer.iRenderType, 9);
    EXPECT_TRUE(layer.bVMirror);
    // A grid of 0 x 0 is one cell with one frame.
    EXPECT_EQ(layer.iRows, 1);
    EXPECT_EQ(layer.iColumns, 1);
    // The line asks for 5 frames, but one cell can hold only one.
    EXPECT_EQ(layer.iTotal, 1);
    EXPECT_FLOAT_EQ(layer.Color[0][0], 1.0f);  // blue
    EXPECT_FLOAT_EQ(layer.Color[0][2], 0.0f);  // red
    // The second colour is not in the file, so its values default to 255, which becomes 1.0 as a
    // float.
    EXPECT_FLOAT_EQ(layer.Color[1][0], 1.0f);
    FreeStrip(strip);
    FreeStrip(nullptr);
    EXPECT_EQ(LoadStrip(L"missing.stp"), nullptr);
    SetBundleDirectory(nullptr);
}

// Two bones a unit apart in y, still at the origin: the strip follows them while the owner moves.
std::unique_ptr<CBoneGroup> Skeleton() {
    bonwrite::Group g;
    g.name = "blade";
    g.flags = kBonExtended;
    g.frameCount = 2;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < 2; ++k) {
        bonwrite::PushTranslation(root.frames, 0, 0, 0);
        bonwrite::PushTranslation(tip.frames, 0, 1, 0);
    }
    g.bones = {root, tip};
    // The skeleton is written as file bytes and read back through the real reader, so the tests
    // bind to a group built the way a loaded one is. A read failure returns null, which SetUp
    // catches.
    const std::string bytes = bonwrite::File({g});
    BonGroupRecord record;
    std::string message;
    if (!ReadBonGroup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &record, &message))
        return nullptr;
    return CBoneGroup::FromRecord(record, L"blade.bon");
}

// Binds a strip to the two bones of a small skeleton before each test. The bones never move by
// themselves, so every ribbon comes from the owner matrix passed by MoveTo.
class Strips : public ::testing::Test {
protected:
    void SetUp() override {
        // A fixed seed makes anything drawn from rand the same on each run.
        std::srand(3);
        group = Skeleton();
        ASSERT_NE(group, nullptr);
        instance = group->CreateInstance();
        ASSERT_GE(instance, 0);
        ASSERT_EQ(strip.SetBoneByName(group.get(), instance, "root", "tip"), 1);
    }

    // Moves the owner along x and calls Update only, which lays nodes. The length limit and the
    // fall-out belong to UpdateFallOut, so a test that needs them calls it separately.
    void MoveTo(float x) {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        m._41 = x;
        strip.Update(&m);
    }

    // Counts the nodes of the front ribbon, which is the newest one, or gives 0 when there is
    // none.
    size_t Nodes() const { return strip.GetStrips().empty() ? 0 : strip.GetStrips().front().nodes.size(); }

    // Declared before the strip: members are destroyed in reverse order, so the strip goes before
    // the group it is bound to.
    std::unique_ptr<CBoneGroup> group;
    int32_t instance = -1;
    CStrip strip;
};

TEST_F(Strips, BindingChecksTheGroupAndTheIndices) {
    EXPECT_EQ(strip.GetBoneGroup(), group.get());
    // The skeleton has bones 0 and 1, so index 2 fails. The failure also removes the binding made
    // in SetUp, instead of keeping the old one. A bad bone gives 0, a null group -1.
    EXPECT_EQ(strip.SetBoneIndex(group.get(), instance, 0, 2), 0);
    EXPECT_EQ(strip.GetBoneGroup(), nullptr);
    EXPECT_EQ(strip.SetBoneIndex(group.get(), instance, -1, 0), 0);
    EXPECT_EQ(strip.SetBoneIndex(nullptr, instance, 0, 1), -1);
    EXPECT_EQ(strip.SetBoneByName(group.get(), instance, "root", "nothing"), 0);
    EXPECT_EQ(strip.BindBonesByIndex(nullptr, 0, 1), -1);
    // Unbound, nothing is laid.
    MoveTo(0.0f);
    MoveTo(1.0f);
    EXPECT_EQ(strip.GetStripNum(), 0);
    // Binding again ends the ribbon being laid: the next one starts afresh.
    ASSERT_EQ(strip.SetBoneIndex(group.get(), instance, 0, 1), 1);
    MoveTo(0.0f);
    MoveTo(0.3f);
    ASSERT_EQ(strip.SetBoneIndex(group.get(), instance, 0, 1), 1);
    MoveTo(5.0f);
    // Without the fresh start, the jump from 0.3 to 5 would be bridged with nodes in one ribbon.
    EXPECT_EQ(strip.GetStripNum(), 2);
    EXPECT_EQ(Nodes(), 1u);
}

TEST_F(Strips, SubStepsFollowTheDistanceMoved) {
    MoveTo(0.0f);
    ASSERT_EQ(strip.GetStripNum(), 1);
    EXPECT_EQ(Nodes(), 1u);
    const CStrip::_StripNode& first = strip.GetStrips().front().nodes.front();
    // The centre lies midway between the bones at y = 0 and y = 1, and edge 1 is at the tip.
    EXPECT_FLOAT_EQ(first.centre.y, 0.5f);
    EXPECT_FLOAT_EQ(first.edge[1].y, 1.0f);
    // 0.35 with segments of 0.1: four sub-steps at a quarter of the way each.
    MoveTo(0.35f);
    ASSERT_EQ(Nodes(), 5u);
    const auto& nodes = strip.GetStrips().front().nodes;
    for (int i = 0; i < 4; ++i) {
        // Nodes run from newest to oldest: node 0 is at 0.35 and node 3 at 0.35 - 3 x 0.0875 =
        // 0.0875.
        EXPECT_NEAR(nodes[static_cast<size_t>(i)].centre.x, 0.35f - 0.0875f * i, 1e-5f);
        EXPECT_NEAR(nodes[static_cast<size_t>(i)].fSegment, 0.0875f, 1e-5f);
    }
    // fSegment is the distance to the next older node, so the oldest node has 0.
    EXPECT_FLOAT_EQ(nodes.back().fSegment, 0.0f);
    // Standing still adds nothing; a jump of 10 adds at most 20.
    MoveTo(0.35f);
    EXPECT_EQ(Nodes(), 5u);
    MoveTo(10.35f);
    // 10 units at 0.1 each would need 100 steps; the cap leaves 20, added to the 5 nodes already
    // there.
    EXPECT_EQ(Nodes(), 25u);
    // A null owner ends the ribbon; the next update starts another in front.
    strip.Update(nullptr);
    MoveTo(11.0f);
    EXPECT_EQ(strip.GetStripNum(), 2);
    EXPECT_EQ(Nodes(), 1u);
}

TEST_F(Strips, SegmentLengthOfZeroKeepsTheSubStepCap) {
    // A zero length would divide by zero and a negative one would give a negative step count; both
    // must end at the cap.
    for (float segment : {0.0f, -1.0f}) {
        // Starts the second pass without the first pass's ribbon, whose nodes would otherwise
        // spoil the count.
        strip.Reset(1, 0);
        strip.SetSegmentLength(segment);
        MoveTo(0.0f);
        MoveTo(1.0f);
        EXPECT_EQ(Nodes(), 1u + CStrip::kMaxSubSteps) << segment;
    }
}

TEST_F(Strips, OffsetLengthsPushTheEdgesApart) {
    // Offsets run along the line from the first bone to the second, so a negative value pushes
    // edge 0 outwards, to 0 - 0.5, and a positive one pushes edge 1 outwards, to 1 + 0.5.
    strip.SetBoneOffsetLength(0, -0.5f);
    strip.SetBoneOffsetLength(1, 0.5f);
    // There are only two edges, so index 2 must change nothing.
    strip.SetBoneOffsetLength(2, 9.0f);
    MoveTo(0.0f);
    const CStrip::_StripNode& node = strip.GetStrips().front().nodes.front();
    EXPECT_FLOAT_EQ(node.edge[0].y, -0.5f);
    EXPECT_FLOAT_EQ(node.edge[1].y, 1.5f);
    EXPECT_FLOAT_EQ(node.centre.y, 0.5f);
}

TEST_F(Strips, MaxLengthLimitsTheRibbon) {
    // With no fall-out, only the length limit can shorten the ribbon. The owner travels 10 units,
    // twice the default limit of 5.
    strip.SetFallOutSpeed(0.0f);
    for (int i = 0; i <= 100; ++i) {
        MoveTo(0.1f * static_cast<float>(i));
        strip.UpdateFallOut(1.0f / 30.0f);
        ASSERT_LE(strip.GetStrips().front().fLength, 5.0f + 1e-4f);
    }
    const CStrip::_Strip& ribbon = strip.GetStrips().front();
    EXPECT_NEAR(ribbon.fLength, 5.0f, 1e-4f);
    // The oldest node was moved onto the 5-unit mark.
    EXPECT_NEAR(ribbon.nodes.front().centre.x - ribbon.nodes.back().centre.x, 5.0f, 1e-3f);
}

TEST_F(Strips, FallOutStartsAfterTheDelay) {
    strip.SetDelayTime(0.5f);
    MoveTo(0.0f);
    MoveTo(4.0f);
    strip.Update(nullptr);
    strip.UpdateFallOut(0.0f);
    ASSERT_NEAR(strip.GetStrips().front().fLength, 4.0f, 1e-4f);
    for (int i = 0; i < 5; ++i)
        strip.UpdateFallOut(0.1f);
    // Five steps of 0.1 s only just use up the delay, so nothing has been lost yet.
    EXPECT_NEAR(strip.GetStrips().front().fLength, 4.0f, 1e-4f);
    strip.UpdateFallOut(0.5f);
    // The next half second removes 1.5 units, which is a speed of 3 a second. The full second
    // after that would take 3 units from the remaining 2.5, so the ribbon disappears.
    EXPECT_NEAR(strip.GetStrips().front().fLength, 2.5f, 1e-4f);
    // Under two nodes the ribbon is gone.
    strip.UpdateFallOut(1.0f);
    EXPECT_EQ(strip.GetStripNum(), 0);
}

TEST_F(Strips, CutMovesTheOldEndAlongItsSegment) {
    // Built by hand at x = 2, 1, 0 with segments of 1, since CutStrip is static and works on any
    // ribbon without bones.
    CStrip::_Strip ribbon;
    for (int i = 0; i < 3; ++i) {
        CStrip::_StripNode node;
        node.centre = node.edge[0] = node.edge[1] = _POINT3(2.0f - i, 0, 0);
        node.fSegment = i < 2 ? 1.0f : 0.0f;
        ribbon.nodes.push_back(node);
    }
    // The first segment uses up 1 of the 1.25, leaving 0.25 of the second. The last node therefore
    // moves to 1 - 0.25 = 0.75, and node 1 gets the shortened segment.
    CStrip::CutStrip(&ribbon, 1.25f);
    ASSERT_EQ(ribbon.nodes.size(), 3u);
    EXPECT_FLOAT_EQ(ribbon.fLength, 1.25f);
    EXPECT_FLOAT_EQ(ribbon.nodes[1].fSegment, 0.25f);
    EXPECT_FLOAT_EQ(ribbon.nodes[2].edge[0].x, 0.75f);
    EXPECT_FLOAT_EQ(ribbon.nodes[2].fSegment, 0.0f);
    // A cut exactly at a node drops everything older; a negative limit leaves one node.
    CStrip::CutStrip(&ribbon, 1.0f);
    EXPECT_EQ(ribbon.nodes.size(), 2u);
    CStrip::CutStrip(&ribbon, -3.0f);
    EXPECT_EQ(ribbon.nodes.size(), 1u);
    EXPECT_FLOAT_EQ(ribbon.fLength, 0.0f);
}

TEST_F(Strips, NewDelayDropsRibbonsAndLayersKeepTheirKeys) {
    MoveTo(0.0f);
    // Setting 0 here leaves the ribbon alone, whereas the change to 1 drops it. A delay should
    // therefore be set before nodes are laid, as the fall-out test does.
    strip.SetDelayTime(0.0f);
    EXPECT_EQ(strip.GetStripNum(), 1);
    strip.SetDelayTime(1.0f);
    EXPECT_EQ(strip.GetStripNum(), 0);
    EXPECT_EQ(strip.AddLayer(-1), 0);
    EXPECT_EQ(strip.AddLayer(-1), 1);
    // Inserts before key 1, so the order of the layers differs from the order of their keys.
    EXPECT_EQ(strip.AddLayer(1), 2);
    EXPECT_EQ(strip.AddLayer(7), -1);
    std::vector<int> keys;
    for (const auto& layer : strip.GetLayers())
        keys.push_back(layer.iKey);
    EXPECT_EQ(keys, std::vector<int>({0, 2, 1}));
    EXPECT_EQ(strip.SetLayer(7, 0, 0, false, false), 0);
    EXPECT_EQ(strip.SetLayerAnimate(7, 1, 1, 1, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(strip.SetLayerColor(7, 0, 0, 0, 0), 0);
}

TEST(StripLayerFrame, StartIsPickedByIdAndPlaysOnceOrLoops) {
    CStrip strip;
    const int key = strip.AddLayer(-1);
    ASSERT_EQ(strip.SetLayerAnimate(key, 2, 2, 4, 0.0f, 0, -1, 0, 3), 1);
    // The later SetLayerAnimate calls change this same layer in place, so the reference sees each
    // new setting.
    const CStrip::_StripLayer& layer = strip.GetLayers().front();
    // Frame time 0: the id alone picks the frame, whatever the age.
    for (int32_t id : {0, 1, 2, 3, 6, 12345}) {
        // Start frames 0 to 3 are four choices, so the id is taken modulo 4: 6 gives 2 and 12345
        // gives 1.
        EXPECT_EQ(CStrip::LayerFrame(layer, 0.0f, id), id % 4) << id;
        EXPECT_EQ(CStrip::LayerFrame(layer, 99.0f, id), id % 4) << id;
    }
    // Plays once over one second: it holds the last frame.
    strip.SetLayerAnimate(key, 2, 2, 4, 1.0f, 0, -1, 0, 0);
    // Both start limits are now 0, so id 77 no longer shifts the frame: 0.5 s at 4 frames a second
    // is frame 2, and later ages stop at 3.
    EXPECT_EQ(CStrip::LayerFrame(layer, 0.5f, 77), 2);
    EXPECT_EQ(CStrip::LayerFrame(layer, 10.0f, 77), 3);
    EXPECT_EQ(CStrip::LayerFrame(layer, 1.0e30f, 77), 3);
    // Loops: 2.5 s at four frames a second is frame 2.
    strip.SetLayerAnimate(key, 2, 2, 4, -1.0f, 0, -1, 0, 0);
    EXPECT_EQ(CStrip::LayerFrame(layer, 2.5f, 77), 2);
    EXPECT_GE(CStrip::LayerFrame(layer, 1.0e30f, 77), 0);
    // Huge grids stay in range.
    strip.SetLayerAnimate(key, 1 << 30, 1 << 30, -1, -0.001f, -5, 1 << 30, -3, 1 << 30);
    EXPECT_LT(CStrip::LayerFrame(layer, 1.0e20f, 12), layer.iTotal);
}

}  // namespace
