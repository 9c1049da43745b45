// The element kinds that show on screen, drawn headless over a generated map and read back: the
// terrain decal (placement, spin, pulse, the touch point), the screen blur through the engine's
// full-screen pass, and screen textures (their timeline and the slot drawn over the frame).
#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectElement.h"
#include "effects/EffectKeyFrame.h"
#include "effects/EffectManager.h"
#include "effects/EffectMath.h"
#include "effects/EffectRandom.h"
#include "effects/ScreenTexElement.h"
#include "effects/TerrainTexElement.h"
#include "engine/draw/EngineSprite.h"
#include "engine/frame/PostProcess.h"
#include "support/FakeEffectOwner.h"
#include "support/FakeEffectScene.h"
#include "world/render/TerrainDrawFixture.h"

#include <memory>

namespace {

using namespace D3D_Engine;
using effecttest::FakeEffectOwner;
using effecttest::FakeEffectScene;
using terraindraw::Describe;
using terraindraw::Near;

// Builds an effect with a single group and a single key frame, so FirstElement needs to look only
// at index 0 on each level. std::to_string writes six decimals, so the default duration goes into
// the XML as "-1.000000".
std::string OneElement(const std::string& element, float seconds = -1.0f) {
    return "<Effect><Frame Type=\"Order\"><KeyFrame StartTime=\"0\" DurationTime=\"" + std::to_string(seconds) + "\">" +
           element + "</KeyFrame></Frame></Effect>";
}

// Walks group, key frame and element by index 0 and gives null if a level is empty or the element
// has another type. The tests read null as "the element was dropped or has ended", so fetch the
// pointer again after an update that may remove it.
template <typename T>
T* FirstElement(CEffect* effect) {
    if (!effect || effect->GetGroups().empty())
        return nullptr;
    const auto& keyFrames = effect->GetGroups()[0]->GetKeyFrames();
    if (keyFrames.empty() || keyFrames[0]->GetElements().empty())
        return nullptr;
    return dynamic_cast<T*>(keyFrames[0]->GetElements()[0]);
}

// A 32-bit BMP of one colour (0xAARRGGBB).
std::string SolidBmp(uint32_t argb) {
    // 64 pixels fill the 8 x 8 picture; the screen texture test expects this width of 8 in the
    // slot.
    return testsupport::WriteBmp(testsupport::Bmp(8, 8, 32, std::vector<uint32_t>(64, argb)));
}

// Loads a generated map and lets a fake owner stand on it at (30, 62). Tests play an effect from
// XML, advance it with Logic, and then check both the pixels read back and the rectangles that the
// fake scene recorded.
class GroundScreenDraw : public terraindraw::TerrainDrawTest {
protected:
    void SetUp() override {
        TerrainDrawTest::SetUp();
        // A fatal assertion in the base SetUp returns only from that function, so it has to be
        // checked here before the map is used. The same holds after LoadMap.
        if (HasFatalFailure())
            return;
        LoadMap(40.0f, 60.0f, 40);
        if (HasFatalFailure())
            return;
        LookAt(_POINT3(30.0f, 40.0f, 40.0f), _POINT3(30.0f, 62.0f, 5.0f));
        PlainLight();
        dir.write("white.bmp", SolidBmp(0xFFFFFFFF));
        dir.write("red.bmp", SolidBmp(0xFFFF0000));
        dir.write("blue.bmp", SolidBmp(0xFF0000FF));
        // A fixed seed makes random choices repeat from run to run; TearDown switches back to the
        // game's generator.
        effects::SeedRandom(5);
        manager = CEffectManager::GetEffectManager(1);
        scene.terrain = terrain.get();
        // The owner leads the effect to the fake scene, whose drawn list and touch point the tests
        // read and set.
        owner.scene = &scene;
        owner.local = true;
        PlaceOwner(30.0f, 62.0f);
    }
    void TearDown() override {
        effects::UseGameRandom();
        // The slot is global state, so it is emptied here and a later test does not find this
        // test's picture.
        effects::SetScreenTexSlot(nullptr);
        // SetUp can return before it has created the manager, so the pointer is tested before use.
        if (CEffectManager* m = CEffectManager::GetEffectManager(0))
            m->ReleaseInstance();
        if (ElementFactory* f = ElementFactory::GetElementFactory(0))
            f->ReleaseInstance();
        TerrainDrawTest::TearDown();
    }
    // Writes only the translation row and takes z from the terrain, so the owner stands on the
    // ground and keeps its rotation.
    void PlaceOwner(float x, float y) {
        owner.transform._41 = x;
        owner.transform._42 = y;
        owner.transform._43 = terrain->GetTerrainHeight(x, y);
    }
    // Parses the XML into a prototype, registers it under the id and plays an instance made from
    // it. The owner is set before Start. A test that plays several effects gives each its own id.
    CEffect* Play(const std::string& xml, int id) {
        std::unique_ptr<CEffect> prototype(new CEffect());
        std::string error;
        // EXPECT is used because a fatal assertion cannot return from a function that returns a
        // value.
        EXPECT_TRUE(effects::ReadEffectDefinition(xml.data(), xml.size(), "test.xml", prototype.get(), &error))
            << error;
        prototype->SetID(id);
        // release() hands the prototype to the manager; from here on the test works with the
        // instance that CreateEffect returns.
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(id);
        if (!effect)
            return nullptr;
        effect->SetOwner(&owner);
        effect->Start();
        effect->SetStarted();
        return effect;
    }
    // One frame: the ground, then the effect drawn (its decals onto the ground).
    std::vector<uint8_t> Draw(CEffect* effect) {
        return Frame([&] {
            terrain->Render(0, SHOW_TERRAIN);
            // Without an effect the frame shows bare ground, the picture that decal frames are
            // compared with.
            if (effect)
                effect->Render();
        });
    }
    terraindraw::Pixel Ground(const std::vector<uint8_t>& pixels, float x, float y) { return AtGround(pixels, x, y); }

    CEffectManager* manager = nullptr;
    FakeEffectScene scene;
    FakeEffectOwner owner;
};

// Radius 3 is half the side of the square: with the owner at (30, 62) it covers x 27..33 and y
// 59..65.
const char* const kDecal = "<Element Type=\"TerrainTexture\" PlayTime=\"-1\" Texture=\"white.bmp\" "
                           "Radius=\"3\"><BindPoint Type=\"0\" ID=\"-3\"/>"
                           "</Element>";

TEST_F(GroundScreenDraw, DecalLiesWhiteOnTheGroundUnderTheOwner) {
    // Taken before the effect exists, so pixels outside the decal can be compared for exact
    // equality.
    const std::vector<uint8_t> plain = Draw(nullptr);
    CEffect* effect = Play(OneElement(kDecal), 1);
    ASSERT_NE(effect, nullptr);
    effect->Logic(0.1f);
    auto* decal = FirstElement<CTerrainTexElement>(effect);
    ASSERT_NE(decal, nullptr);
    ASSERT_NE(decal->GetTexture(), nullptr);
    const std::vector<uint8_t> pixels = Draw(effect);
    ASSERT_EQ(scene.drawn.size(), 1u);
    const effecttest::DrawnRect& r = scene.drawn[0];
    // The rectangle holds its low corner in x and y and its high corner in z and w: 30 - 3 = 27,
    // 62 - 3 = 59, 30 + 3 = 33, 62 + 3 = 65.
    EXPECT_FLOAT_EQ(r.rect.x, 27.0f);
    EXPECT_FLOAT_EQ(r.rect.y, 59.0f);
    EXPECT_FLOAT_EQ(r.rect.z, 33.0f);
    EXPECT_FLOAT_EQ(r.rect.w, 65.0f);
    EXPECT_EQ(r.colour, 0xFFFFFFFFu);
    EXPECT_EQ(r.mode, 1) << "the decal's own render type";
    EXPECT_FALSE(r.quad);
    const terraindraw::Pixel centre = Ground(pixels, 30.0f, 62.0f);
    EXPECT_TRUE(Near(centre, 255, 255, 255, 10)) << Describe(centre);
    // Both points lie clear of the square: y 69 is 4 past the edge at 65, and x 24 is 3 short of
    // the edge at 27.
    EXPECT_EQ(Ground(pixels, 30.0f, 69.0f), Ground(plain, 30.0f, 69.0f)) << "beyond the square";
    EXPECT_EQ(Ground(pixels, 24.0f, 62.0f), Ground(plain, 24.0f, 62.0f));

    // A launch radius above 0 replaces Radius; 0 or below keeps it.
    for (float radius : {5.0f, 0.0f, -1.0f}) {
        // The second value is the radius. 5 gives a side of 10, while 0 and -1 give 2 * 3 = 6; as
        // 5 comes first, they also show that an earlier launch radius does not stick.
        effect->SetLaunchValues(0.0f, radius, 0.0f);
        effect->Logic(0.1f);
        const float* rect = decal->GetRect();
        EXPECT_FLOAT_EQ(rect[2] - rect[0], radius > 0.0f ? 10.0f : 6.0f) << radius;
    }
}

// Pulsing between 0.5 and 1.5 times; without IsForthBack the size stays at the bound it reaches.
TEST_F(GroundScreenDraw, DecalPulsesBetweenItsScaleBounds) {
    for (bool forthBack : {true, false}) {
        SCOPED_TRACE(forthBack ? "forth and back" : "one way");
        const std::string xml =
            OneElement(std::string("<Element Type=\"TerrainTexture\" PlayTime=\"-1\" Texture=\"white.bmp\" "
                                   "ScaleSpeed=\"1\" ScaleMin=\"0.5\" ScaleMax=\"1.5\" "
                                   "IsForthBack=\"") +
                       (forthBack ? "true" : "false") + "\"><BindPoint Type=\"0\" ID=\"-3\"/></Element>");
        CEffect* effect = Play(xml, forthBack ? 1 : 2);
        ASSERT_NE(effect, nullptr);
        // A zero-length update leaves the scale at 1, so the first recorded step is 1 + 0.25.
        effect->Logic(0.0f);
        auto* decal = FirstElement<CTerrainTexElement>(effect);
        ASSERT_NE(decal, nullptr);
        std::vector<float> scales;
        for (int i = 0; i < 12; ++i) {
            effect->Logic(0.25f);
            scales.push_back(decal->GetScaleFactor());
        }
        // Speed 1 over 0.25 s moves the scale by 0.25: up from 1 to 1.5 in two steps, down to 0.5
        // in four more, then up again. These values are exact in binary, so the vectors can be
        // compared without a tolerance.
        const std::vector<float> pulse = {1.25f, 1.5f, 1.25f, 1.0f, 0.75f, 0.5f, 0.75f, 1.0f, 1.25f, 1.5f, 1.25f, 1.0f};
        const std::vector<float> oneWay = {1.25f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f, 1.5f};
        EXPECT_EQ(scales, forthBack ? pulse : oneWay);
        // Deleting the effect and running one manager update clears it away before the next pass
        // plays its own.
        manager->DeleteEffect(effect->GetID());
        manager->Logic();
    }
}

// Spinning: the angle grows by RotationSpeed per second, or runs the other way with direction 1,
// starting from the bind bone's yaw when asked to.
TEST_F(GroundScreenDraw, DecalSpinsFromTheBindBonesYaw) {
    // The expected angle is in degrees after half a second, brought into the range 0 to 360.
    struct Case {
        const char* keys;
        float yaw;  // of the owner, degrees
        float expected;
    };
    // 90 degrees per second for 0.5 s is 45; direction 1 gives -45, which reads as 315. A yaw of
    // -60 reads as 300, and a yaw of 300 plus 45 of spin gives 345.
    const Case cases[] = {
        {"RotationSpeed=\"90\"", 0.0f, 45.0f},
        {"RotationSpeed=\"90\" RotationDirection=\"1\"", 0.0f, 315.0f},
        {"TexRotByBindBone=\"true\"", 30.0f, 30.0f},
        {"TexRotByBindBone=\"true\"", -60.0f, 300.0f},
        {"TexRotByBindBone=\"true\" RotationSpeed=\"90\"", 300.0f, 345.0f},
    };
    int id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.keys);
        const D3DXMATRIX turn = effects::RotationDegrees(2, c.yaw);
        // Assigning the turn replaces the whole matrix, so the position is saved first and written
        // back after it.
        const float x = owner.transform._41, y = owner.transform._42, z = owner.transform._43;
        owner.transform = turn;
        owner.transform._41 = x;
        owner.transform._42 = y;
        owner.transform._43 = z;
        CEffect* effect =
            Play(OneElement(std::string("<Element Type=\"TerrainTexture\" PlayTime=\"-1\" Texture=\"white.bmp\" ") +
                            c.keys + " FollowFlag=\"true\"><BindPoint Type=\"0\" ID=\"-3\"/></Element>"),
                 ++id);
        ASSERT_NE(effect, nullptr);
        effect->Logic(0.0f);
        effect->Logic(0.5f);
        auto* decal = FirstElement<CTerrainTexElement>(effect);
        ASSERT_NE(decal, nullptr);
        // The yaw passes through a float rotation matrix, so the angle is compared with a small
        // tolerance.
        EXPECT_NEAR(decal->GetAngle(), c.expected, 1e-3f);
        manager->DeleteEffect(effect->GetID());
        manager->Logic();
    }
    D3DXMatrixIdentity(&owner.transform);
    PlaceOwner(30.0f, 62.0f);
}

// Under the touch point: drawn only with an invalid texture, which shows when the point is
// farther from the owner than the effect's valid distance; without a touch point nothing moves.
TEST_F(GroundScreenDraw, DecalOnTheTouchPoint) {
    CEffect* plain = Play(
        OneElement("<Element Type=\"TerrainTexture\" PlayTime=\"-1\" Texture=\"white.bmp\" IsOnMousePos=\"true\"/>"),
        1);
    ASSERT_NE(plain, nullptr);
    scene.hasTouch = true;
    // The point is 4 units along x from the owner at (30, 62), the distance that the two valid
    // distances below are chosen around.
    scene.touch = _POINT3(34.0f, 62.0f, terrain->GetTerrainHeight(34.0f, 62.0f));
    plain->Logic(0.1f);
    Draw(plain);
    EXPECT_TRUE(scene.drawn.empty()) << "no invalid texture: nothing drawn";
    // Removed before the second effect plays, so that the single rectangle counted below can only
    // be that one's.
    manager->DeleteEffect(plain->GetID());
    manager->Logic();

    CEffect* effect =
        Play(OneElement("<Element Type=\"TerrainTexture\" PlayTime=\"-1\" Texture=\"white.bmp\" IsOnMousePos=\"true\" "
                        "TextureInvalid=\"red.bmp\" Radius=\"2\"/>"),
             2);
    ASSERT_NE(effect, nullptr);
    auto* decal = FirstElement<CTerrainTexElement>(effect);
    ASSERT_NE(decal, nullptr);
    // 10 leaves the point at distance 4 within range and the decal white; 2 puts it out of range
    // and the decal turns red.
    for (float valid : {10.0f, 2.0f}) {
        SCOPED_TRACE(valid);
        // The fake scene adds to this list with every draw, so it is cleared to count one frame
        // alone.
        scene.drawn.clear();
        effect->SetLaunchValues(valid, 0.0f, 0.0f);
        effect->Logic(0.1f);
        const std::vector<uint8_t> pixels = Draw(effect);
        ASSERT_EQ(scene.drawn.size(), 1u);
        // The touch point's x less the radius: 34 - 2 = 32. The launch radius of 0 keeps the
        // element's own 2.
        EXPECT_FLOAT_EQ(scene.drawn[0].rect.x, 32.0f);
        const terraindraw::Pixel p = Ground(pixels, 34.0f, 62.0f);
        if (valid > 4.0f)
            EXPECT_TRUE(Near(p, 255, 255, 255, 10)) << Describe(p);
        else
            EXPECT_TRUE(Near(p, 255, 0, 0, 10)) << "out of range: the invalid texture " << Describe(p);
    }
    scene.hasTouch = false;
    // The point is moved to the origin as well: an element that still read it would leave x = 34.
    scene.touch = _POINT3(0, 0, 0);
    effect->Logic(0.1f);
    EXPECT_FLOAT_EQ(decal->GetCentre().x, 34.0f) << "without a touch point the centre stays";
}

TEST_F(GroundScreenDraw, DecalWithoutALoadableTextureIsDropped) {
    // The effect itself is still created; only its element is missing, and that already before any
    // update.
    CEffect* none = Play(OneElement("<Element Type=\"TerrainTexture\"/>"), 1);
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(FirstElement<CTerrainTexElement>(none), nullptr);
    // The main texture loads here, yet the failing TextureInvalid is enough to drop the whole
    // element.
    CEffect* bad = Play(
        OneElement("<Element Type=\"TerrainTexture\" PlayTime=\"-1\" Texture=\"white.bmp\" TextureInvalid=\"x.qqq\"/>"),
        2);
    ASSERT_NE(bad, nullptr);
    EXPECT_EQ(FirstElement<CTerrainTexElement>(bad), nullptr);
}

// ---- Screen blur -----------------------------------------------------------------------------

// A white decal's sharp edge: softened while the blur element runs, sharp again once it ends.
TEST_F(GroundScreenDraw, BlurSoftensTheFrameWhileItRuns) {
    CEffect* decal = Play(OneElement(kDecal), 1);
    ASSERT_NE(decal, nullptr);
    decal->Logic(0.1f);
    // Counts the blended pixels on the screen row between two ground points on either side of the
    // decal. A sharp edge gives few of them, a blurred one more.
    auto edges = [&](const std::vector<uint8_t>& pixels) {
        // Pixels neither ground nor white along a row through the square.
        int soft = 0;
        const terraindraw::Pixel ground = Ground(pixels, 24.0f, 62.0f);
        _POINT2_INT a{0, 0}, b{0, 0};
        const _POINT3 left(24.0f, 62.0f, terrain->GetTerrainHeight(24.0f, 62.0f));
        const _POINT3 right(36.0f, 62.0f, terrain->GetTerrainHeight(36.0f, 62.0f));
        // Both ends are projected to find the columns; the row comes from the left end. The
        // columns are then clamped to the picture.
        WorldToScreen(&left, &a);
        WorldToScreen(&right, &b);
        for (int x = std::max(0, a.x); x <= std::min(kSize - 1, b.x); ++x) {
            // Pixels are stored row by row with four bytes each, so the byte offset is (row *
            // width + column) * 4.
            const size_t at = (static_cast<size_t>(a.y) * kSize + static_cast<size_t>(x)) * 4;
            const int r = pixels[at], g = pixels[at + 1], bl = pixels[at + 2];
            const bool white = r > 245 && g > 245 && bl > 245;
            const bool isGround =
                std::abs(r - ground[0]) < 6 && std::abs(g - ground[1]) < 6 && std::abs(bl - ground[2]) < 6;
            // White means above 245 in each channel, ground means less than 6 away from the sample
            // in each; a mix of the two meets neither and counts as soft.
            soft += white || isGround ? 0 : 1;
        }
        return soft;
    };
    // The game's frame runs the full-screen pass after the scene.
    auto frame = [&](CEffect* blur) {
        // The pass runs in each frame, with or without a blur effect, so the counts differ only by
        // what the blur element switched on.
        return Frame([&] {
            terrain->Render(0, SHOW_TERRAIN);
            decal->Render();
            if (blur)
                blur->Render();
            ExecuteEffect(EFFECT_GAUSSBLUR);
        });
    };
    const int sharp = edges(frame(nullptr));
    CEffect* blur = Play(
        OneElement("<Element Type=\"ScreenBlur\" BlurType=\"0\" TimeBegin=\"0\" TimeHold=\"1\" TimeEnd=\"0\"/>"), 2);
    ASSERT_NE(blur, nullptr);
    blur->Logic(0.1f);
    EXPECT_GT(edges(frame(blur)), sharp + 2) << "sharp " << sharp;
    // Twelve more steps bring the total to 1.3 s, past the 1 s hold with no fade on either side.
    for (int i = 0; i < 12; ++i)
        blur->Logic(0.1f);
    // The flag is global, so a blur that left it set would also soften later frames.
    EXPECT_EQ(g_Effect3D.bGaussBlur, 0) << "the element has finished";
    EXPECT_EQ(edges(frame(blur)), sharp);
}

// ---- Screen textures -------------------------------------------------------------------------

const char* const kTwoTextures =
    "<Element Type=\"ScreenTex\" PlayTime=\"%s\"><TexProperty TexName=\"red.bmp\" PlayTime=\"1\" "
    "TimeFadein=\"0.25\" TimeHold=\"0.25\" TimeFadeout=\"0.25\"/><TexProperty TexName=\"missing.qqq\"/>"
    "<TexProperty TexName=\"blue.bmp\" PlayTime=\"1\" TimeFadein=\"0.25\" TimeHold=\"0.25\" "
    "TimeFadeout=\"0.25\"/></Element>";

// Fills in the one %s of the format, the element's PlayTime. The text must stay below 1024 bytes,
// as snprintf would cut it and break the XML.
std::string TwoTextures(const char* playTime) {
    char text[1024];
    std::snprintf(text, sizeof(text), kTwoTextures, playTime);
    return OneElement(text);
}

// Texture 0 plays, then texture 1, which starts over each time it is done until the element is
// stopping; then the element stops. A record whose picture cannot be loaded is dropped.
TEST_F(GroundScreenDraw, ScreenTexturesPlayInTurnUntilTheElementStops) {
    CEffect* effect = Play(TwoTextures("4"), 1);
    ASSERT_NE(effect, nullptr);
    effect->Logic(0.0f);
    auto* element = FirstElement<CScreenTexElement>(effect);
    ASSERT_NE(element, nullptr);
    ASSERT_EQ(element->GetRecords().size(), 2u) << "the unloadable record is dropped";
    // Blue is third in the XML but has index 1, because the dropped record leaves no gap.
    EXPECT_EQ(element->GetRecords()[1]->TexName, L"blue.bmp");
    std::string timeline;
    int stoppedAt = -1;
    // At most 60 steps of 0.125 s, or 7.5 s, so an element that never stops ends the loop and
    // fails the check on stoppedAt.
    for (int i = 0; i < 60 && stoppedAt < 0; ++i) {
        effect->Logic(0.125f);
        // The pointer comparison comes first: once the element has left the key frame, the short
        // circuit keeps IsStopped from being called on it.
        if (FirstElement<CScreenTexElement>(effect) != element || element->IsStopped())
            stoppedAt = i;
        else
            timeline += std::to_string(element->GetCurrentIndex());
    }
    // Each record: 1 s of play, then done once its alpha is back at the minimum.
    EXPECT_EQ(timeline.substr(0, 9), "000000000");
    // One second of play is eight steps, so a longer run of ones shows that record 1 started over.
    EXPECT_NE(timeline.find("01111111111"), std::string::npos) << timeline;
    // PlayTime 4 is 32 steps of 0.125 s; the element goes on a little beyond that, but less than
    // 48 steps, or 6 s.
    EXPECT_GT(stoppedAt, 32) << timeline;
    EXPECT_LT(stoppedAt, 48) << timeline;

    // Nothing loadable: the element ends at its first update instead of holding its key frame.
    CEffect* empty = Play(OneElement("<Element Type=\"ScreenTex\"><TexProperty TexName=\"none.qqq\"/></Element>"), 2);
    ASSERT_NE(empty, nullptr);
    empty->Logic(0.0f);
    empty->Logic(0.1f);
    EXPECT_EQ(FirstElement<CScreenTexElement>(empty), nullptr);
}

// The slot drawn over the frame: the current picture at its alpha; End empties the slot.
TEST_F(GroundScreenDraw, TheScreenTextureSlotIsDrawnOverTheFrame) {
    CEffect* effect = Play(TwoTextures("-1"), 1);
    ASSERT_NE(effect, nullptr);
    effect->Logic(0.0f);
    // Three steps make 0.375 s, between the end of the fade-in at 0.25 and the end of the hold at
    // 0.5.
    for (int i = 0; i < 3; ++i)  // into the hold: alpha 1
        effect->Logic(0.125f);
    const std::vector<uint8_t> pixels = Frame([&] {
        terrain->Render(0, SHOW_TERRAIN);
        effect->Render();
        // The slot is drawn in a 2D block after the scene, so the picture covers the ground. The
        // argument picks topmost textures or the others, and only the matching call draws and
        // returns 1.
        Begin2D();
        EXPECT_EQ(effects::RenderScreenTexture(true), 0) << "not a topmost texture";
        EXPECT_EQ(effects::RenderScreenTexture(false), 1);
        End2D();
    });
    const ScreenTexDraw* slot = effects::GetScreenTexSlot();
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->viewportWidth, kSize);
    EXPECT_EQ(slot->textureWidth, 8);
    EXPECT_FLOAT_EQ(slot->alpha, 1.0f);
    // Pixel indices of the first corner, the middle and the last corner: the 8 x 8 picture is
    // stretched over the whole view.
    for (int at : {0, kSize * kSize / 2 + kSize / 2, kSize * kSize - 1}) {
        const terraindraw::Pixel p{pixels[at * 4], pixels[at * 4 + 1], pixels[at * 4 + 2], pixels[at * 4 + 3]};
        EXPECT_TRUE(Near(p, 255, 0, 0, 4)) << Describe(p);
    }
    manager->DeleteEffect(effect->GetID());
    manager->Logic();
    EXPECT_EQ(effects::GetScreenTexSlot(), nullptr);
}

}  // namespace
