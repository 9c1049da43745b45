// Bone files, bone groups and their animation instances, on a two-bone fixture whose matrices are
// worked out by hand: the root moves (k, 0, 0) at frame k, its child sits (0, 2 + k, 0) from it.
#include "scene/anim/BoneGroup.h"
#include "engine/Mesh.h"
#include "foundation/FileSystem.h"
#include "scene/anim/AnimateTableReader.h"
#include "support/BonWriters.h"
#include "support/TempDir.h"

#include <string>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace D3D_Engine;

namespace {

// The tip's matrices are written in the same outer space as the root's, not relative to it: at
// frame 3 the root is at (3, 0, 0) and the tip at (3, 5, 0), so a reader that links the two has to
// arrive at (0, 5, 0) for the tip. With childFirst the file lists the tip before its parent, which
// forces the reader to reorder.
bonwrite::Group TwoBones(int frames, bool childFirst = false) {
    bonwrite::Group g;
    g.name = "tank";
    g.flags = kBonExtended;
    g.frameCount = frames;
    bonwrite::Bone root, tip;
    root.name = "root";
    tip.name = "tip";
    tip.parent = "root";
    for (int k = 0; k < frames; ++k) {
        bonwrite::PushTranslation(root.frames, static_cast<float>(k), 0, 0);
        bonwrite::PushTranslation(tip.frames, static_cast<float>(k), 2.0f + k, 0);
    }
    g.bones = childFirst ? std::vector<bonwrite::Bone>{tip, root} : std::vector<bonwrite::Bone>{root, tip};
    return g;
}

// Takes the description through real file bytes and the reader, so a test sees the same path as a
// file on disk. A refused file gives null, with the reader's message in error when the caller
// passes one. The zero asks for the first group in the file.
std::unique_ptr<CBoneGroup> Load(const bonwrite::Group& g, std::string* error = nullptr) {
    const std::string bytes = bonwrite::File({g});
    BonGroupRecord record;
    std::string message;
    if (!ReadBonGroup(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), 0, &record, &message)) {
        if (error)
            *error = message;
        return nullptr;
    }
    return CBoneGroup::FromRecord(record, L"test.bon");
}

// A temporary bundle: files written here open by their relative names.
struct Bundle {
    // Members are destroyed after the destructor body has run, so the bundle directory is reset
    // while the temporary directory still exists.
    testsupport::TempDir dir;
    Bundle() { SetBundleDirectory(dir.path().c_str()); }
    ~Bundle() { SetBundleDirectory(nullptr); }
    // The name is widened character by character, which is right for plain ASCII names; a
    // multi-byte name would come out as a different one.
    std::wstring Write(const std::string& name, const std::string& bytes) {
        dir.write(name, bytes);
        return std::wstring(name.begin(), name.end());
    }
};

// Animation 0 is the group's whole frame range, so the first table row becomes animation 1. The
// bundle must be alive here, because the table is opened by its relative name. The check is an
// EXPECT since gtest's ASSERT macros cannot be used in a function that returns a value, and the
// group is dereferenced at once, so g has to be one the reader accepts.
std::unique_ptr<CBoneGroup> WithTable(const bonwrite::Group& g, const std::vector<bonwrite::TableRow>& rows,
                                      Bundle& bundle) {
    auto group = Load(g);
    EXPECT_EQ(group->LoadAnimateTable(bundle.Write("table.txt", bonwrite::Table(rows)).c_str()), 1);
    return group;
}

// Keeps each reported event so that a test can check how many came as well as what they held. The
// braces fill _BoneCallbackStruct by position, so the order of the arguments here has to match the
// order of its members.
struct Events : CBoneKeyFrameCallback {
    std::vector<_BoneCallbackStruct> seen;
    void OnKeyFrame(int32_t i, int32_t b, int32_t a, float f, float r, int32_t c) override {
        seen.push_back({i, b, a, f, r, c});
    }
};

}  // namespace

TEST(BonReader, ExtendedLayoutPutsParentsFirstAndKeepsLocalTransforms) {
    auto group = Load(TwoBones(10, /*childFirst=*/true));
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetBoneNum(), 2);
    EXPECT_EQ(group->GetBone(0)->name, "root");
    EXPECT_EQ(group->GetBone(1)->iParentBoneID, 0);
    EXPECT_EQ(group->GetBone(0)->iChildNum, 1);
    const BONEFRAME& f = group->GetBone(1)->frames[3];  // local to the parent: (0, 5, 0)
    EXPECT_NEAR(f.translation.x, 0.0f, 1e-5f);
    EXPECT_NEAR(f.translation.y, 5.0f, 1e-5f);
    EXPECT_NEAR(f.scale.x, 1.0f, 1e-5f);
    EXPECT_NEAR(f.rotation.w, 1.0f, 1e-5f);
    // The query's case does not matter: "TIP" finds the stored "tip". The index is the one after
    // reordering, not the tip's place in the file.
    EXPECT_EQ(group->GetBoneIndex("TIP"), 1);
    // Without a table the group still has animation 0, and its end is inclusive: ten frames give 0
    // to 9.
    EXPECT_EQ(group->GetAnimateNum(), 1u);
    EXPECT_EQ(group->GetAnimate(0)->iEnd, 9);
}

TEST(BonReader, MirroredFramesAndNameCase) {
    bonwrite::Group g = TwoBones(2);
    g.bones[0].name = "Bip01";  // stored with capitals: never found by name, so "tip" stays a root
    g.bones[1].parent = "Bip01";
    // With three floats to a matrix row, the diagonal sits at 0, 4 and 8, so this flips the z axis
    // alone. Such a matrix has a negative determinant and cannot be a rotation; the reader has to
    // put the sign into the scale and leave the rotation at identity.
    g.bones[1].frames[8] = -1.0f;  // frame 0 of the tip mirrored in z
    auto group = Load(g);
    ASSERT_NE(group, nullptr);
    // The query is lowered before the comparison while the stored name keeps its capitals, so even
    // the exact spelling misses. The tip's parent link goes through the same kind of match and is
    // lost too.
    EXPECT_EQ(group->GetBoneIndex("Bip01"), -1);
    EXPECT_EQ(group->GetBoneIndex("TIP"), 1);
    EXPECT_EQ(group->GetBone(1)->iParentBoneID, -1);
    const BONEFRAME& f = group->GetBone(1)->frames[0];
    EXPECT_NEAR(f.scale.z, -1.0f, 1e-5f);
    EXPECT_NEAR(f.rotation.w, 1.0f, 1e-5f);  // a proper rotation: none at all
    EXPECT_EQ(group->GetBoneIndex(std::string(256, 'a').c_str()), -1);
}

// Without the extended flag the reader neither sorts nor links: the tip stays at index 0, where
// the file put it, and has no parent. Its frame 4 was written at (4, 6, 0), and that is what it
// keeps as its own translation.
TEST(BonReader, OldLayoutKeepsFileOrderAsRoots) {
    bonwrite::Group g = TwoBones(5, true);
    g.flags = 0;
    auto group = Load(g);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetFrameNum(), 5);
    EXPECT_EQ(group->GetBone(0)->name, "tip");
    EXPECT_EQ(group->GetBone(0)->iParentBoneID, -1);
    EXPECT_NEAR(group->GetBone(0)->frames[4].translation.y, 6.0f, 1e-5f);  // decomposed as a root
}

TEST(BonReader, RefusesTruncatedAndInconsistentFiles) {
    const std::string good = bonwrite::File({TwoBones(4)});
    BonGroupRecord record;
    std::string error;
    // Each proper prefix of the file, from no bytes to all but the last, has to be refused. The
    // read of the complete file after the loop shows that the cuts caused the refusals and not the
    // contents.
    for (size_t cut = 0; cut < good.size(); ++cut)
        EXPECT_FALSE(ReadBonGroup(reinterpret_cast<const uint8_t*>(good.data()), cut, 0, &record, &error)) << cut;
    EXPECT_TRUE(ReadBonGroup(reinterpret_cast<const uint8_t*>(good.data()), good.size(), 0, &record, &error));
    std::string huge = good;
    // Setting the lowest and the highest byte of the little-endian count of 2 gives 0x7F00007F,
    // over two billion but still positive, so a check for negative counts would let it through.
    // The reader has to compare the count with the bytes that are left, and name it in the
    // message.
    huge[8 + 36 + 8] = '\x7f';  // the bone count's low byte: far more bones than bytes
    huge[8 + 36 + 11] = '\x7f';
    EXPECT_FALSE(ReadBonGroup(reinterpret_cast<const uint8_t*>(huge.data()), huge.size(), 0, &record, &error));
    EXPECT_NE(error.find("bone count"), std::string::npos);
    // The file holds one group, so index 1 is past the end even though the bytes are good.
    EXPECT_FALSE(ReadBonGroup(reinterpret_cast<const uint8_t*>(good.data()), good.size(), 1, &record, &error));
}

// The limits sit one above what seems natural because widths are chosen for indices, and the
// largest index is the count minus one: 256 keys end at 255, which fits one byte, and 65536 frames
// end at 65535, which fits two. One more of either needs the next width.
TEST(BonReader, WidthCodesAtEveryEdge) {
    struct Case {
        int32_t frames, keys;
        int code, keyWidth, frameWidth;
    } cases[] = {{65536, 256, 0, 1, 2}, {65536, 257, 1, 2, 2},   {65537, 256, 2, 1, 4},
                 {65537, 257, 3, 2, 4}, {65537, 65536, 3, 2, 4}, {65537, 65537, 4, 4, 4}};
    for (const Case& c : cases) {
        const BonTrackWidths w = BonWidthsFor(c.frames, c.keys);
        EXPECT_EQ(w.code, c.code) << c.frames << " " << c.keys;
        EXPECT_EQ(w.keyIndexWidth, c.keyWidth);
        EXPECT_EQ(w.frameWidth, c.frameWidth);
        // A compressed file written with these widths reads back and finds its records.
        bonwrite::Group g;
        g.name = "w";
        g.flags = kBonExtended | kBonCompressed;
        g.frameCount = c.frames;
        bonwrite::Bone b;
        b.name = "b";
        // Just the translation track is filled, and its count decides the key width. The other two
        // tracks stay empty, which the reader has to accept.
        b.tracks[2].keyCount = c.keys;
        b.tracks[2].keys.assign(static_cast<size_t>(c.keys) * 3, 0.0f);
        b.tracks[2].keys[static_cast<size_t>(c.keys - 1) * 3] = 7.0f;
        // Each record is a key index and the frame it starts at. The second holds the largest
        // value both fields can take for this case, such as 255 and 65535, so a field that is one
        // byte too narrow would lose it.
        b.tracks[2].records = {{0, 0}, {static_cast<uint32_t>(c.keys - 1), static_cast<uint32_t>(c.frames - 1)}};
        g.bones = {b};
        auto group = Load(g);
        ASSERT_NE(group, nullptr);
        EXPECT_EQ(group->GetKeyIndex(0, c.frames - 1, 2, ~0u, ~0u), c.keys - 1);
        // One frame before the second record the first key still holds: a key lasts until the next
        // record begins.
        EXPECT_EQ(group->GetKeyIndex(0, c.frames - 2, 2, ~0u, ~0u), 0);
    }
}

TEST(BonReader, KeyLookUpAndEmptyTracks) {
    bonwrite::Group g;
    g.name = "c";
    g.flags = kBonExtended | kBonCompressed;
    g.frameCount = 20;
    bonwrite::Bone b;
    b.name = "b";
    // Three translation keys with x at 1, 2 and 3, starting at frames 5, 10 and 15. No record
    // covers frames 0 to 4, and the cases below expect the first key there. Frame 20, one past the
    // last frame, still answers with the last key, while 21 and -1 are out of range.
    b.tracks[2].keys = {1, 0, 0, 2, 0, 0, 3, 0, 0};
    b.tracks[2].records = {{0, 5}, {1, 10}, {2, 15}};
    g.bones = {b};
    auto group = Load(g);
    ASSERT_NE(group, nullptr);
    struct {
        int frame, key;
    } cases[] = {{0, 0}, {5, 0}, {9, 0}, {10, 1}, {14, 1}, {15, 2}, {20, 2}, {21, -1}, {-1, -1}};
    for (auto c : cases)
        EXPECT_EQ(group->GetKeyIndex(0, c.frame, 2, ~0u, ~0u), c.key) << c.frame;
    EXPECT_EQ(group->GetKeyIndex(0, 3, 0, ~0u, ~0u), -1);  // the scale track has no records
    // An instance on it samples zero scale (no key) but the translation key.
    const int32_t i = group->CreateInstance();
    // Frame 12 lies between the records at 10 and 15 and takes key 1 as it stands, so x is 2.
    // Blending toward the next key would give 2.4.
    group->SetBoneFrame(i, 0, 12.0f, 0);
    D3DXMATRIX m;
    ASSERT_EQ(group->ComputeBoneBlend(i, 0, &m), 1);
    EXPECT_FLOAT_EQ(m._41, 2.0f);
    // A track without keys samples as zero, not as a unit scale, so the matrix collapses while
    // ComputeBoneBlend still reports success.
    EXPECT_FLOAT_EQ(m._11, 0.0f);
}

TEST(AnimateTable, FramesFieldsAndClamping) {
    // One table with the forms the parser has to take: a comment line, a bare dash for no range, a
    // single frame, blank lines, leading spaces, and start-end-speed. Fields are split at tabs, so
    // "x y" stays one field, and both kinds of line end occur.
    const char text[] = "/ comment\r\n-\t0\t0\t0\t\tidle\r\n10\r\n\n  5-200-2\t1\t1\t0.5\tx y\tRun\n";
    // The length leaves out the terminating zero of the array, as the parser takes a pointer and a
    // byte count.
    const auto rows = ParseAnimateTable(text, sizeof(text) - 1);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].iStart, -1);
    EXPECT_EQ(rows[1].iStart, 10);
    EXPECT_EQ(rows[1].iEnd, 10);
    EXPECT_EQ(rows[2].iEnd, 200);
    EXPECT_FLOAT_EQ(rows[2].fSpeed, 2.0f);
    EXPECT_EQ(rows[2].name, "run");
    EXPECT_EQ(rows[2].extra, "x y");
    EXPECT_TRUE(ParseAnimateTable("\nidle", 5).empty());

    Bundle bundle;
    auto group = Load(TwoBones(100));
    ASSERT_EQ(group->LoadAnimateTable(bundle.Write("t.txt", text).c_str()), 1);
    // Three rows after animation 0 make four. A row without a usable range is kept and clamped
    // instead of dropped, because dropping it would shift the index of each later row.
    ASSERT_EQ(group->GetAnimateNum(), 4u);
    EXPECT_EQ(group->GetAnimate(1)->iStart, 0);
    EXPECT_EQ(group->GetAnimate(1)->iEnd, 0);
    EXPECT_EQ(group->GetAnimate(3)->iStart, 5);
    // The row asks for frame 200, but the group has 100 frames, so the end is brought back to the
    // last one, 99.
    EXPECT_EQ(group->GetAnimate(3)->iEnd, 99);
    EXPECT_EQ(group->GetAnimateIndex("RUN"), 3);
    EXPECT_EQ(group->LoadAnimateTable(L""), 0);
    // A null path counts as success and takes the table away, which leaves animation 0 alone and
    // makes the row names unknown again.
    EXPECT_EQ(group->LoadAnimateTable(nullptr), 1);
    EXPECT_EQ(group->GetAnimateNum(), 1u);
    EXPECT_EQ(group->GetAnimateIndex("run"), -1);
}

TEST(BoneAnimation, WrapsLoopsAndStopsAtTheEnd) {
    Bundle dir;
    auto group = WithTable(TwoBones(20), {{"0-9"}, {"0-9"}, {"0-9"}}, dir);
    const int32_t i = group->CreateInstance();
    // The animation index is clamped to the last one, so 1000 plays animation 3. The range 0-9 is
    // ten frames long: one step from 9.5 reaches 10.5, which wraps to 0.5 and counts one loop.
    group->PlayAnimate(i, 0, 1000, 1, 0, 9.5f, 0, -1, -1, -1.0f, 1.0f, 0);  // plays the last one
    EXPECT_EQ(group->GetBoneState(i, 0)->weights[0].iAnimation, 3);
    group->PlayAnimate(i, 0, -2, 1, 0, 0.0f, 0, -1, -1, -1.0f, 1.0f, 0);  // does nothing
    group->UpdateInstance(i, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 0), 0.5f);
    EXPECT_EQ(group->GetBoneState(i, 0)->weights[0].iLoopCount, 1);
    // The same step without looping: 10.5 is held at the length of the range, 10, and the end
    // counts as one finished pass.
    group->PlayAnimate(i, 0, 1, 0, 0, 9.5f, 0, -1, -1, -1.0f, 1.0f, 0);
    group->UpdateInstance(i, 1.0f, 0.0f);
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 0), 10.0f);
    EXPECT_EQ(group->GetBoneState(i, 0)->weights[0].iLoopCount, 1);
    EXPECT_FLOAT_EQ(group->GetBoneFrame(99, 0, 0), -1.0f);

    // Reverse: the frame counts down from the length and wraps below 0.
    group->PlayAnimate(i, 0, 1, 1, 1, 1.0f, 0, -1, -1, -1.0f, 2.0f, 0);  // stored as 10 - 1 = 9
    // With a last argument of 1 GetBoneFrame returns the frame as it is stored, with 0 the frame
    // as the caller counts it. The two differ in reverse play, where the stored frame is the
    // length minus the caller's. The step below is 5 times a speed of 2, so 10 frames.
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 1), 9.0f);
    group->UpdateInstance(i, 5.0f, 0.0f);  // 9 - 10 = -1, wrapped to 9 once more
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 1), 9.0f);
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 0), 1.0f);  // as the caller counts: 10 - 9
    EXPECT_EQ(group->GetBoneState(i, 0)->weights[0].iLoopCount, 1);
    // Held and frozen bones: state 2 rewinds and holds, 3 stops the weights too.
    group->SetBoneState(i, 0, 2, 0);
    group->UpdateInstance(i, 3.0f, 0.0f);
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 1), 0.0f);
    group->SetBoneState(i, 0, 7, 0);  // ignored
    EXPECT_EQ(group->GetBoneState(i, 0)->iState, 2);
}

TEST(BoneAnimation, KeyFrameEventsCountWraps) {
    Bundle dir;
    auto group = WithTable(TwoBones(20), {{"10-19"}}, dir);
    const int32_t i = group->CreateInstance();
    Events events;
    group->SetInstanceCallback(i, nullptr, &events);
    // Playing on bone 1 alone keeps the events to one bone. The bone's frame counts from the start
    // of the range while callbacks name absolute frames, so frame 12 of the range 10-19 is
    // relative frame 2.
    group->PlayAnimate(i, 1, 1, 1, 0, 0.0f, 0, -1, -1, -1.0f, 1.0f, 0);
    group->AddFrameCallback(i, 1, 12.0f);
    group->AddFrameCallback(i, 1, 25.0f);  // beyond the range: never reported
    group->UpdateInstance(i, 1.0f, 0.0f);  // 10 -> 11: nothing
    EXPECT_TRUE(events.seen.empty());
    group->UpdateInstance(i, 1.5f, 0.0f);  // 11 -> 12.5: crosses 12 once
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].iBone, 1);
    EXPECT_EQ(events.seen[0].iAnimation, 1);
    EXPECT_FLOAT_EQ(events.seen[0].fFrame, 12.0f);
    EXPECT_FLOAT_EQ(events.seen[0].fRelativeFrame, 2.0f);
    EXPECT_EQ(events.seen[0].iCount, 1);
    events.seen.clear();
    // From relative frame 2.5 the next pass over frame 2 is 9.5 frames away. That leaves 15.5 of
    // the 25 frames, room for one more full range of ten, so the event was crossed twice. Both
    // crossings arrive as one call with a count of 2. The end, 27.5, lies two ranges on, hence two
    // loops.
    group->UpdateInstance(i, 25.0f, 0.0f);  // frame 2.5 + 25: u = 9.5, count = trunc(15.5) / 10 + 1
    ASSERT_EQ(events.seen.size(), 1u);
    EXPECT_EQ(events.seen[0].iCount, 2);
    EXPECT_EQ(group->GetBoneState(i, 1)->weights[0].iLoopCount, 2);
}

TEST(BoneAnimation, BlendsTwoAnimationsByWeight) {
    Bundle dir;
    // Single-frame rows freeze each animation on one pose: the root is at x = 2 in animation 1 and
    // at x = 6 in animation 2, so what changes below comes from the weights alone.
    auto group = WithTable(TwoBones(20), {{"2"}, {"6"}}, dir);
    const int32_t i = group->CreateInstance();
    // With the flag set, a start with a blend time keeps the entry that was playing and fades
    // between the two. The end of the test clears it, and the same kind of call then leaves one
    // entry at once.
    group->SetInstanceFlag(i, 1);
    group->PlayAnimate(i, -1, 1, 1, 0, 0.0f, 0, -1, -1, 0.5f, 1.0f, 0);  // empty blend over the default
    group->UpdateInstance(i, 0.0f, 0.5f);                                // animation 1 fully in, the default entry gone
    ASSERT_EQ(group->GetBoneState(i, 0)->weights.size(), 1u);
    group->PlayAnimate(i, -1, 2, 1, 0, 0.0f, 0, -1, -1, 0.5f, 1.0f, 0);
    ASSERT_EQ(group->GetBoneState(i, 0)->weights.size(), 2u);
    // A quarter second is half of the 0.5 s blend time.
    group->UpdateInstance(i, 0.0f, 0.25f);  // weights 0.5 and 0.5
    D3DXMATRIX m;
    ASSERT_EQ(group->ComputeBoneBlend(i, 0, &m), 1);
    EXPECT_NEAR(m._41, 0.5f * 2 + 0.5f * 6, 1e-4f);  // sums are not divided by the weight
    ASSERT_EQ(group->ComputeBone(i), 1);
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
    EXPECT_NEAR(m._41, 4.0f, 1e-4f);
    // The tip's own y is 2 + k, so 4 and 8 blend to 6, and the root's blended x of 4 is carried
    // over from the parent.
    EXPECT_NEAR(m._42, 0.5f * 4 + 0.5f * 8, 1e-4f);
    group->UpdateInstance(i, 0.0f, 0.25f);
    ASSERT_EQ(group->GetBoneState(i, 0)->weights.size(), 1u);
    EXPECT_FLOAT_EQ(group->GetBoneState(i, 0)->weights[0].fWeight, 1.0f);
    group->SetInstanceFlag(i, 0);
    group->PlayAnimate(i, 0, 1, 1, 0, 0.0f, 0, -1, -1, 0.5f, 1.0f, 0);
    EXPECT_EQ(group->GetBoneState(i, 0)->weights.size(), 1u);
}

TEST(BoneAnimation, MatricesFollowParentsOffsetsAndOverrides) {
    auto group = Load(TwoBones(10));
    const int32_t i = group->CreateInstance();
    // Bone -1 means every bone. Half frames are interpolated: between frames 3 and 4 the root is
    // at 3.5 and the tip 5.5 above it.
    group->SetBoneFrame(i, -1, 3.5f, 0);
    EXPECT_EQ(group->IsComputeBone(i), 0);
    ASSERT_EQ(group->ComputeBone(i), 1);
    EXPECT_EQ(group->IsComputeBone(i), 1);
    D3DXMATRIX m;
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);  // root (3.5, 0, 0) then child (0, 5.5, 0)
    EXPECT_NEAR(m._41, 3.5f, 1e-4f);
    EXPECT_NEAR(m._42, 5.5f, 1e-4f);
    // Kind 2 leaves out what the root contributes: x is 0 here, where kind 0 gave 3.5.
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 2), 1);
    EXPECT_NEAR(m._41, 0.0f, 1e-4f);
    // Samples the animation directly, without an instance, and has to agree with the composed
    // matrix above.
    ASSERT_EQ(group->GetAnimateBoneMatrix(0, 3.5f, 1, &m), 1);
    EXPECT_NEAR(m._41, 3.5f, 1e-4f);
    EXPECT_NEAR(m._42, 5.5f, 1e-4f);
    // Frame 9.5 lies past the last frame, so frame 9 is used as it is, 2 + 9 = 11. Blending on
    // into frame 0 would give 6.5.
    ASSERT_EQ(group->GetAnimateBoneMatrixByName(0, 9.5f, "tip", &m), 1);  // no wrap past the end
    EXPECT_NEAR(m._42, 11.0f, 1e-4f);

    // An offset-after turn keeps the position and changes the orientation.
    D3DXMATRIX turn;
    D3DXMatrixIdentity(&turn);
    // A quarter turn about z in row-vector form, which takes x to y. Multiplied on the outer side
    // it would swing the root from (3.5, 0, 0) to (0, 3.5, 0); the unchanged x below shows that it
    // acts inside the bone's own frame.
    turn._11 = 0, turn._12 = 1, turn._21 = -1, turn._22 = 0;
    ASSERT_EQ(group->SetBoneOffsetMatrix(i, 0, &turn, 2), 1);
    ASSERT_EQ(group->ComputeBone(i), 1);
    ASSERT_EQ(group->GetBoneMatrix(i, 0, &m, 0), 1);
    EXPECT_NEAR(m._41, 3.5f, 1e-4f);
    EXPECT_NEAR(m._12, 1.0f, 1e-4f);
    EXPECT_EQ(group->GetBoneOffsetMatrix(i, 0, &m, 1), 0);

    D3DXMATRIX fixed;
    D3DXMatrixIdentity(&fixed);
    fixed._43 = 9;
    // The override is what GetBoneMatrix returns from now on, with no ComputeBone in between.
    ASSERT_EQ(group->SetBoneMatrix(i, 1, &fixed), 1);
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
    EXPECT_FLOAT_EQ(m._43, 9.0f);
    ASSERT_EQ(group->SetBoneMatrix(i, 1, nullptr), 1);  // back to W without recomputing
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
    EXPECT_FLOAT_EQ(m._43, 0.0f);
}

TEST(BoneAnimation, GroupsWithoutFramesAndInstanceSlots) {
    auto group = Load(TwoBones(0));
    ASSERT_NE(group, nullptr);
    const int32_t i = group->CreateInstance();
    // With no frames the range has length zero, and a start at frame 3 has nothing to point at, so
    // the frame comes out as 0.
    group->PlayAnimate(i, -1, 0, 1, 0, 3.0f, 0, -1, -1, -1.0f, 1.0f, 0);
    group->UpdateInstance(i, 5.0f, 1.0f);  // an empty range: nothing advances, nothing divides
    EXPECT_FLOAT_EQ(group->GetBoneFrame(i, 0, 0), 0.0f);
    D3DXMATRIX m;
    EXPECT_EQ(group->ComputeBoneBlend(i, 0, &m), 0);
    EXPECT_EQ(group->ComputeBoneMatrix(i), 0);
    EXPECT_EQ(group->GetAnimateBoneMatrix(0, 0.0f, 0, &m), 0);

    const int32_t j = group->CreateInstance();
    EXPECT_EQ(j, 1);
    group->ReleaseInstance(i);
    EXPECT_EQ(group->CreateInstance(), 0);  // the free slot is reused
    // Releasing both instances shrinks the slot list to nothing, so numbering starts again from 0.
    // An instance index is therefore meaningful just until its release, as a later instance can
    // get the same number.
    group->ReleaseInstance(0);
    group->ReleaseInstance(1);
    EXPECT_EQ(group->GetInstanceSlotNum(), 0);
    EXPECT_EQ(group->CreateInstance(), 0);
}

TEST(BoneGroupFile, LoadsByNameAndReportsMissingOnes) {
    Bundle bundle;
    // The two groups differ in their frame counts, 3 and 4, so the count shows which one the name
    // picked.
    bonwrite::Group other = TwoBones(3);
    other.name = "other";
    const std::wstring wide = bundle.Write("a.bon", bonwrite::File({other, TwoBones(4)}));
    CBoneGroup* group = LoadBoneGroupByName(wide.c_str(), "TANK");
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->GetFrameNum(), 4);
    EXPECT_EQ(group->GetGroupName(), "tank");
    UpdateBoneGroupInstance(group, 0, 1.0f, 0.0f);  // no instance: ignored
    FreeBoneGroup(group);
    EXPECT_EQ(LoadBoneGroupByName(wide.c_str(), "none"), nullptr);
    EXPECT_EQ(LoadBoneGroupByName((wide + L"x").c_str(), "tank"), nullptr);
    EXPECT_EQ(LoadBoneGroup(wide.c_str(), 2), nullptr);
    FreeBoneGroup(nullptr);
}

// The tracks are scale, rotation and translation in that order. The quaternion (0, 0, h, h) has
// the sine and cosine of 45 degrees as its last parts, which is a quarter turn about z. The tip
// comes first in the file, so the tracks have to move with their bones when the parent is put
// first.
TEST(BoneAnimation, CompressedTracksWithTableHints) {
    // Root: unit scale, a quarter turn about z from frame 5; tip: one unit up from the root.
    bonwrite::Group g;
    g.name = "c";
    g.flags = kBonExtended | kBonCompressed;
    g.frameCount = 10;
    const float h = 0.70710678f;
    bonwrite::Bone root, tip;
    root.name = "root";
    root.tracks[0] = {{1, 1, 1}, {{0, 0}}};
    root.tracks[1] = {{0, 0, 0, 1, 0, 0, h, h}, {{0, 0}, {1, 5}}};
    root.tracks[2] = {{0, 0, 0}, {{0, 0}}};
    tip.name = "tip";
    tip.parent = "root";
    tip.tracks[0] = root.tracks[0];
    tip.tracks[1] = {{0, 0, 0, 1}, {{0, 0}}};
    tip.tracks[2] = {{0, 1, 0}, {{0, 0}}};
    g.bones = {tip, root};
    Bundle bundle;
    auto group = WithTable(g, {{"0-4"}, {"5-9"}}, bundle);
    ASSERT_EQ(group->GetBone(0)->name, "root");
    const BONETRACK& turns = group->GetBone(0)->keys->tracks[1];
    ASSERT_EQ(turns.hints.size(), 6u);                              // two per animation, the whole range included
    // Two hints per animation put those of animation 2 at index 4. Its range starts at frame 5,
    // exactly where the second record, index 1, begins.
    EXPECT_EQ(turns.hints[4], 1u);                                  // animation 2 starts in the second record
    EXPECT_TRUE(group->GetBone(0)->keys->tracks[0].hints.empty());  // one record: no hints

    const int32_t i = group->CreateInstance();
    D3DXMATRIX m;
    // Both choices land on absolute frame 6: animation 0 starts at 0 and plays from 6, animation 2
    // starts at 5 and plays from 1. The pose therefore has to be the same with either pair of
    // hints.
    for (int animation : {0, 2}) {
        group->PlayAnimate(i, -1, animation, 1, 0, animation ? 1.0f : 6.0f, 0, -1, -1, -1.0f, 1.0f, 0);
        group->UpdateInstance(i, 0.0f, 0.0f);  // a new state: the matrices are due again
        ASSERT_EQ(group->ComputeBone(i), 1);
        ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
        EXPECT_NEAR(m._41, -1.0f, 1e-5f) << animation;  // (0, 1, 0) turned a quarter about z
        EXPECT_NEAR(m._42, 0.0f, 1e-5f);
        EXPECT_NEAR(m._12, 1.0f, 1e-5f);
    }
    group->PlayAnimate(i, -1, 1, 1, 0, 2.0f, 0, -1, -1, -1.0f, 1.0f, 0);
    ASSERT_EQ(group->ComputeBone(i), 1);
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
    EXPECT_NEAR(m._41, -1.0f, 1e-5f);  // playing alone does not make the matrices due
    group->UpdateInstance(i, 0.0f, 0.0f);
    ASSERT_EQ(group->ComputeBone(i), 1);
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
    EXPECT_NEAR(m._42, 1.0f, 1e-5f);  // before the turn
}

// A long table over many compressed bones would ask for gigabytes of hints: the group keeps none,
// and samples the same keys without them.
TEST(BoneAnimation, HintsStayWithinTheirBudgetAndSamplingNeedsNone) {
    bonwrite::Group g;
    g.name = "c";
    g.flags = kBonExtended | kBonCompressed;
    g.frameCount = 10;
    const float h = 0.70710678f;
    bonwrite::Bone root;
    root.name = "root";
    root.tracks[0] = {{1, 1, 1}, {{0, 0}}};
    root.tracks[1] = {{0, 0, 0, 1, 0, 0, h, h}, {{0, 0}, {1, 5}}};
    root.tracks[2] = {{0, 0, 0}, {{0, 0}}};
    g.bones.push_back(root);
    // Each bone is a copy of the root and so has its own two-record rotation track. With 2101
    // bones, 1001 animations and two hints each, that comes to about 4.2 million hints.
    for (int i = 0; i < 2100; ++i) {
        bonwrite::Bone b = root;
        b.name = "b" + std::to_string(i);
        b.parent = "root";
        b.tracks[2] = {{0, 1, 0}, {{0, 0}}};
        g.bones.push_back(b);
    }
    std::vector<bonwrite::TableRow> rows = {{"0-4"}, {"5-9"}};
    // Resizing keeps the first two rows and pads the rest, so animation 2 is still the range 5-9,
    // and playing it from frame 1 reaches frame 6, after the turn.
    rows.resize(1000, bonwrite::TableRow{"0-9"});
    Bundle bundle;
    auto group = WithTable(g, rows, bundle);
    ASSERT_EQ(group->GetAnimateNum(), 1001u);
    EXPECT_TRUE(group->GetBone(0)->keys->tracks[1].hints.empty());

    const int32_t i = group->CreateInstance();
    group->PlayAnimate(i, -1, 2, 1, 0, 1.0f, 0, -1, -1, -1.0f, 1.0f, 0);
    group->UpdateInstance(i, 0.0f, 0.0f);
    ASSERT_EQ(group->ComputeBone(i), 1);
    D3DXMATRIX m;
    ASSERT_EQ(group->GetBoneMatrix(i, 1, &m, 0), 1);
    EXPECT_NEAR(m._41, -1.0f, 1e-5f);  // (0, 1, 0) turned a quarter about z, as with hints
    EXPECT_NEAR(m._42, 0.0f, 1e-5f);
}

// A chain of tens of thousands of bones, children listed first, links through a name index.
TEST(BonReader, LongChainsLinkParentsFirst) {
    bonwrite::Group g;
    g.name = "chain";
    g.flags = kBonExtended;
    g.frameCount = 1;
    const int count = 60000;
    // Counting down puts each bone ahead of its parent in the file, the worst order for a reader
    // that has to place parents first.
    for (int i = count - 1; i >= 0; --i) {
        bonwrite::Bone b;
        b.name = "b" + std::to_string(i);
        if (i > 0)
            b.parent = "B" + std::to_string(i - 1);  // names match whatever their case
        bonwrite::PushTranslation(b.frames, 0, static_cast<float>(i), 0);
        g.bones.push_back(b);
    }
    auto group = Load(g);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->GetBoneNum(), count);
    EXPECT_EQ(group->GetBone(0)->name, "b0");
    EXPECT_EQ(group->GetBone(0)->iParentBoneID, -1);
    EXPECT_EQ(group->GetBone(count - 1)->name, "b" + std::to_string(count - 1));
    EXPECT_EQ(group->GetBone(count - 1)->iParentBoneID, count - 2);
    // Bone i was written at (0, i, 0), so relative to bone i - 1 it is one unit up wherever it
    // stands in the chain.
    EXPECT_NEAR(group->GetBone(count - 1)->frames[0].translation.y, 1.0f, 1e-3f);  // local to its parent
}

TEST(BoneAnimation, MeshesBindByBoneNames) {
    auto group = Load(TwoBones(4));
    CMesh mesh;
    TSkinBone records[3];
    mesh.m_pSkinBones = records;
    const char* skin[] = {"tip", "nothing", "root"};
    TMeshBindNames names{skin, 3, "tip"};

    // Instance -1 asks for a new instance, and 3 asks for both kinds of binding: the skin records
    // and the bone the mesh hangs on. A skin name without a bone gets -1 and is left out of the
    // count, which is why two of the three are bound.
    const int32_t i = group->BindMesh(-1, &mesh, 3, names);  // a new instance for the mesh
    EXPECT_EQ(i, 0);
    EXPECT_EQ(records[0].iBoneIndex, 1);
    EXPECT_EQ(records[1].iBoneIndex, -1);
    EXPECT_EQ(records[2].iBoneIndex, 0);
    EXPECT_EQ(mesh.m_iSkinBoneNum, 2);
    EXPECT_EQ(mesh.m_pSkinGroup, group.get());
    EXPECT_EQ(mesh.m_iAttachBone, 1);
    EXPECT_EQ(mesh.m_pAttachGroup, group.get());
    // Already bound: nothing new, and the instance made for the attempt is released again.
    EXPECT_EQ(group->BindMesh(-1, &mesh, 3, names), -1);
    EXPECT_EQ(group->GetInstanceNum(), 1);
    // An instance that does not exist and a null mesh are both refused with -1.
    EXPECT_EQ(group->BindMesh(5, &mesh, 1, names), -1);
    EXPECT_EQ(group->BindMesh(0, nullptr, 1, names), -1);

    group->UnbindMesh(&mesh, 3, names);
    EXPECT_EQ(records[2].iBoneIndex, -1);
    EXPECT_EQ(mesh.m_pSkinGroup, nullptr);
    EXPECT_EQ(mesh.m_iSkinInstance, -1);
    EXPECT_EQ(mesh.m_iSkinBoneNum, 0);
    EXPECT_EQ(mesh.m_iAttachBone, -1);
    EXPECT_EQ(mesh.m_pAttachGroup, nullptr);

    const char* none[] = {"ROOT"};  // names match byte-exactly
    TMeshBindNames unmatched{none, 1, "Tip"};
    EXPECT_EQ(group->BindMesh(-1, &mesh, 3, unmatched), -1);
    // The one instance left is that of the first binding: UnbindMesh clears the mesh but leaves
    // the instance, and the one made for this failed attempt is gone again.
    EXPECT_EQ(group->GetInstanceNum(), 1);
    // The mesh was declared before the array and so is destroyed after it. Clearing the pointer
    // keeps the mesh from holding a dead address when its destructor runs.
    mesh.m_pSkinBones = nullptr;
}

TEST(BoneGroupHandle, PairsAPooledGroupWithAnInstance) {
    Bundle bundle;
    const std::wstring file = bundle.Write("h.bon", bonwrite::File({TwoBones(10)}));
    EXPECT_EQ(CreateBoneGroupHandle(L"missing.bon", "tank"), nullptr);
    EXPECT_EQ(CreateBoneGroupHandle(file.c_str(), "none"), nullptr);
    TBoneGroupHandle* a = CreateBoneGroupHandle(file.c_str(), "Tank");
    TBoneGroupHandle* b = CreateBoneGroupHandle(file.c_str(), "tank");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->iPoolIndex, b->iPoolIndex);  // one shared group, two instances
    EXPECT_NE(a->iInstance, b->iInstance);
    CBoneGroup* group = GetBoneGroupByHandle(a);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(GetBoneIndex(a, "TIP"), 1);
    // Starting at frame 2 and stepping by 1 gives frame 3: the root is at x = 3 and the tip at y =
    // 2 + 3 = 5.
    PlayAnimate(a, -1, 0, 1, 0, 2.0f, 0, -1, -1, -1.0f, 1.0f, 0);
    UpdateInstance(a, 1.0f, 0.0f);
    EXPECT_EQ(ComputeBone(a), 1);
    D3DXMATRIX m;
    ASSERT_EQ(GetBoneMatrix(a, 1, &m, 0), 1);
    EXPECT_NEAR(m._41, 3.0f, 1e-5f);
    EXPECT_NEAR(m._42, 5.0f, 1e-5f);
    EXPECT_FLOAT_EQ(group->GetBoneFrame(b->iInstance, 0, 0), 0.0f);  // the other instance stays
    // Releasing a handle gives back its own instance. The shared group stays usable because b
    // still refers to it.
    ReleaseBoneGroupHandle(a);
    EXPECT_EQ(group->GetInstanceNum(), 1);
    ReleaseBoneGroupHandle(b);
    ReleaseBoneGroupHandle(nullptr);
    // A pool index of -1 stands for no group, and each call has to answer with its failure value
    // instead of looking into the pool.
    TBoneGroupHandle none{-1, 0};
    EXPECT_EQ(GetBoneGroupByHandle(&none), nullptr);
    EXPECT_EQ(ComputeBone(&none), 0);
    EXPECT_EQ(GetBoneIndex(&none, "tip"), -1);
}
