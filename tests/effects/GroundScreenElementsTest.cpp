// The element kinds without a device: made and copied by the factory, their keys written and read
// back, the camera shake, the screen blur's strength curves and the water ripples, each played in
// an effect on a test owner with a fixed clock.
#include "EffectTestSupport.h"
#include "effects/CameraShakeElement.h"
#include "effects/EffectKeyFrame.h"
#include "effects/ElementKinds.h"
#include "effects/FishElement.h"
#include "effects/ScreenBlurElement.h"
#include "effects/ScreenTexElement.h"
#include "effects/TerrainTexElement.h"
#include "engine/Engine.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "support/FakeEffectScene.h"
#include "support/TempDir.h"
#include "support/WeatherTableWriters.h"
#include "world/terrain/TerrainGenerator.h"
#include "world/water/WaterRipple.h"
#include "world/weather/RegionManager.h"
#include "world/weather/WeatherManager.h"

#include <tinyxml.h>

#include <cmath>

namespace {

using effecttest::FakeEffectOwner;
using effecttest::FakeEffectScene;
using effecttest::LoadElement;
using effecttest::SceneCamera;

// Tests of effect elements that build an effect from a small XML string, play it on a fake owner
// in a fake scene and step it by hand. The factory and save tests work on bare elements, while the
// shake, blur and ripple tests run a whole effect and then look at what it changed: the scene's
// camera, the blur settings in `g_Effect3D`, or the ripple list of the loaded weather. An element
// begins in the first update after Play, so each check on a played effect follows at least one
// Run. Global settings changed by a fixture are put back in its TearDown.
class ElementKinds : public effecttest::EffectTest {};

// A definition of one key frame of `seconds` (-1: no limit) holding one element.
std::string OneElement(const std::string& element, float seconds = -1.0f) {
    // Exactly one group with one key frame is produced, which is the shape FirstElement looks
    // into. With the default argument the duration is written as -1.000000.
    return "<Effect><Frame Type=\"Order\"><KeyFrame StartTime=\"0\" DurationTime=\"" + std::to_string(seconds) + "\">" +
           element + "</KeyFrame></Frame></Effect>";
}

// The first element of the first key frame of a live effect.
template <typename T>
T* FirstElement(CEffect* effect) {
    // Null covers several cases: no effect, no group, no key frame, an element that has already
    // been dropped, or one of another kind than T. A finished element leaves the list, so a null
    // after some updates can be the expected result, as in the far owner's blur test.
    if (!effect || effect->GetGroups().empty())
        return nullptr;
    const auto& keyFrames = effect->GetGroups()[0]->GetKeyFrames();
    if (keyFrames.empty() || keyFrames[0]->GetElements().empty())
        return nullptr;
    return dynamic_cast<T*>(keyFrames[0]->GetElements()[0]);
}

// Turns an element into text through a scratch XML node, so that two elements can be compared by
// all the keys they write instead of field by field.
std::string Save(const CEffectElement& element) {
    TiXmlElement out("Element");
    element.SaveXml(&out, 0);
    TiXmlPrinter printer;
    out.Accept(&printer);
    return printer.CStr();
}

TEST_F(ElementKinds, TheFactoryMakesAndCopiesEachKindByName) {
    for (const wchar_t* name : {L"TerrainTexture", L"CameraShake", L"ScreenBlur", L"ScreenTex", L"Fish"}) {
        // CreateElement and CloneElement hand over ownership of a raw pointer, so each result goes
        // straight into a unique_ptr.
        std::unique_ptr<CEffectElement> made(ElementFactory::GetElementFactory(1)->CreateElement(name));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->TypeName(), name);
        std::unique_ptr<CEffectElement> copy(ElementFactory::GetElementFactory(1)->CloneElement(made.get()));
        EXPECT_EQ(copy->TypeName(), name);
    }
    // An unknown name still has to yield an element, one with an empty type name. The result is
    // dereferenced at once, so a null return would crash here and not merely fail.
    std::unique_ptr<CEffectElement> other(ElementFactory::GetElementFactory(1)->CreateElement(L"NoSuchKind"));
    EXPECT_EQ(other->TypeName(), L"");
    EXPECT_EQ(CTerrainTexElement().m_iRenderType, 1) << "the decal's own default render type";
}

// Every kind writes its keys in the form it reads: loading what was saved and saving again gives
// the same text, and the values come back.
TEST_F(ElementKinds, KeysWrittenAreReadBack) {
    const char* const cases[] = {
        "<Element Type=\"TerrainTexture\" Texture=\"ring \xC3\xA9.png\" Radius=\"2.5\" RotationSpeed=\"90\" "
        "RotationDirection=\"1\" ScaleSpeed=\"0.5\" ScaleMax=\"3\" ScaleMin=\"0.25\" IsForthBack=\"false\" "
        "IsOnMousePos=\"true\" Horizontal=\"true\" TexRotByBindBone=\"true\" TextureInvalid=\"bad.png\" "
        "FollowFlag=\"true\" PlayTime=\"4\" RenderType=\"3\"><BindPoint Type=\"1\" ID=\"-3\" BoneName=\"hand\"/>"
        "<Alpha DurationTime=\"1\" StartAlpha=\"0\" EndAlpha=\"1\"/></Element>",
        "<Element Type=\"CameraShake\" ShakeTime=\"1.5\" Velocity=\"20\" MaxAmplitude=\"0.3\" ShakeType=\"1\" "
        "AmProportion=\"0.2\" UpProportion=\"0.8\" DownProportion=\"0.6\" AffectObjType=\"2\" AffectRadius=\"9\" "
        "IsStopImmediately=\"true\"/>",
        "<Element Type=\"ScreenBlur\" TimeBegin=\"0.2\" TimeHold=\"-1\" TimeEnd=\"0.3\" MaxStrenghGauss=\"0.7\" "
        "MaxStrenghMotion=\"8\" AffectObjType=\"1\" AffectRadius=\"12\" BlurType=\"1\"/>",
        "<Element Type=\"ScreenTex\" PlayTime=\"6\" IsLoop=\"true\" IsRandom=\"true\" IsForceStop=\"true\" "
        "IsTopmostScreen=\"true\" AffectObjType=\"2\" AffectRadius=\"3\"><TexProperty TexName=\"a.png\" "
        "PlayTime=\"2\" TimeFadein=\"0.5\" TimeHold=\"1\" TimeFadeout=\"0.5\" AlphaMin=\"0.1\" AlphaMax=\"0.9\" "
        "IsLoop=\"true\" IsForceStop=\"true\" RenderType=\"2\"/><Other TexName=\"b.png\"/></Element>",
        "<Element Type=\"Fish\" Interval=\"0.5\" Velocity=\"2\" InitStength=\"3\" WaveLength=\"1.5\" "
        "ThresholdHeight=\"0.01\" ExistTimeH=\"3\" ExistTimeV=\"2\" InitTime=\"0.25\" EffectID=\"7\">"
        "<ColorChange DurationTime=\"1\" StartColorR=\"255\" EndColorB=\"51\"/></Element>",
    };
    // The saved text is compared with a second save, not with the source, because saving may add
    // defaults or order the keys in its own way. A key ignored by both reading and writing would
    // pass this comparison, which is why single values are checked against the source after the
    // loop.
    for (const char* xml : cases) {
        SCOPED_TRACE(xml);
        std::unique_ptr<CEffectElement> first = LoadElement(xml);
        const std::string saved = Save(*first);
        std::unique_ptr<CEffectElement> second = LoadElement(saved);
        EXPECT_EQ(second->TypeName(), first->TypeName());
        EXPECT_EQ(Save(*second), saved);
    }
    auto decal = LoadElement(cases[0]);
    auto* d = static_cast<CTerrainTexElement*>(decal.get());
    // The two UTF-8 bytes C3 A9 in the source must arrive as the one wide character U+00E9, so
    // this also covers the text conversion.
    EXPECT_EQ(d->m_strTexture, L"ring \u00e9.png");
    EXPECT_FLOAT_EQ(d->m_fRadius, 2.5f);
    EXPECT_FALSE(d->m_bIsForthBack);
    EXPECT_EQ(d->m_strBoneName, "hand");
    auto tex = LoadElement(cases[3]);
    // The second record sits under a tag named Other and gives only a TexName. Its play time of 5
    // is therefore the record's default and is not carried over from the 2 of the record before
    // it.
    const auto& records = static_cast<CScreenTexElement*>(tex.get())->GetRecords();
    ASSERT_EQ(records.size(), 2u) << "every element from the first TexProperty on is a record";
    EXPECT_EQ(records[1]->TexName, L"b.png");
    EXPECT_FLOAT_EQ(records[1]->PlayTime, 5.0f);
    EXPECT_EQ(records[0]->RenderType, 2);
    // Copies of a blur clamp its peaks.
    auto blur = LoadElement("<Element Type=\"ScreenBlur\" MaxStrenghGauss=\"3\" MaxStrenghMotion=\"500\"/>");
    // The peaks of 3 and 500 lie above the limits, so the copy must come out at 1.0 and 100. The
    // limits are checked on the copy alone; nothing is asserted about the loaded element.
    CSreenBlurElement copy(static_cast<const CSreenBlurElement&>(*blur));
    EXPECT_FLOAT_EQ(copy.m_fMaxStrenghGauss, 1.0f);
    EXPECT_EQ(copy.m_iMaxStrenghMotion, 100);
}

// ---- Camera shake ------------------------------------------------------------------------------

const char* const kShake =
    "<Element Type=\"CameraShake\" ShakeTime=\"1.0\" Velocity=\"6.2831853\" MaxAmplitude=\"2\" ShakeType=\"1\" "
    "AffectObjType=\"%d\" AffectRadius=\"5\"/>";

// The shake definition holds one %d, filled with the affect type. Everything else stays the same
// in each test: a shake of 1 second, type 1 and a radius of 5.
std::string ShakeXml(int affect) {
    char text[512];
    std::snprintf(text, sizeof(text), kShake, affect);
    return OneElement(text);
}

TEST_F(ElementKinds, CameraShakeChoosesByOwnerAndDistance) {
    struct Case {
        bool local;
        int affect;
        float distance;  // of a remote owner from the camera, horizontally
        bool shakes;
    };
    // Type 0 shakes for the local owner only, type 1 for remote owners within the radius, and type
    // 2 for the local owner and for remote ones within the radius. Types 3 and 7 never shake. With
    // a radius of 5, distance 4 passes, 5 still passes because the bound is inclusive, and 6
    // fails.
    const Case cases[] = {
        {true, 0, 0, true},  {true, 1, 0, false}, {true, 2, 0, true},   {true, 3, 0, false},   {false, 0, 1, false},
        {false, 1, 4, true}, {false, 2, 5, true}, {false, 1, 6, false}, {false, 2, 30, false}, {false, 7, 1, false},
    };
    int id = 0;
    for (const Case& c : cases) {
        ++id;  // one prototype per case
        SCOPED_TRACE(std::to_string(c.local) + " affect " + std::to_string(c.affect) + " at " +
                     std::to_string(c.distance));
        // Scene, camera and owner are new in each pass, so a shake left over from one case cannot
        // satisfy the next.
        FakeEffectScene scene;
        SceneCamera camera(&scene, D3D_Engine::_POINT3(10.0f, 20.0f, 50.0f));
        FakeEffectOwner owner;
        owner.scene = &scene;
        owner.local = c.local;
        owner.transform._41 = 10.0f + c.distance;
        owner.transform._42 = 20.0f;
        // The camera is at height 50, so the owner is 150 below it. If height counted, the remote
        // cases at distances 4 and 5 would fall far outside the radius and not shake.
        owner.transform._43 = -100.0f;  // height does not count
        CEffect* effect = Play(ShakeXml(c.affect), id, &owner);
        ASSERT_NE(effect, nullptr);
        Run(effect, 1);
        auto* shake = FirstElement<CCameraShakeElement>(effect);
        ASSERT_NE(shake, nullptr);
        EXPECT_EQ(!camera.camera->IsShakeEnd(), c.shakes);
        EXPECT_EQ(shake->GetShakenCamera() != nullptr, c.shakes);
        // The effect has to be gone before this pass ends, since the owner, camera and scene it
        // plays on are locals of the loop body.
        manager->DeleteEffect(effect->GetID());
        manager->Logic();
        EXPECT_TRUE(camera.camera->IsShakeEnd()) << "finishing ends the shake";
    }
}

// The scene, its camera and the owners outlive the effects (released in TearDown).
class CameraShake : public ElementKinds {
protected:
    void SetUp() override {
        ElementKinds::SetUp();
        // Both owners share the one scene and so the one camera. The far owner stands 50 units
        // away along x, well beyond the shake radius of 5.
        owner.scene = far.scene = &scene;
        owner.local = true;
        far.transform._41 = 50.0f;
    }
    FakeEffectScene scene;
    // Declared after the scene because its initializer takes the scene's address; members are
    // built in order of declaration.
    SceneCamera camera{&scene};
    FakeEffectOwner owner, far;
};

// The shake moves the camera along its axis and the element stops when the camera's shake ends; a
// remote owner out of range leaves the element running until its key frame stops it.
TEST_F(CameraShake, EndsWithTheCamerasShake) {
    CEffect* effect = Play(ShakeXml(0), 1, &owner);
    Run(effect, 1);
    auto* shake = FirstElement<CCameraShakeElement>(effect);
    ASSERT_NE(shake, nullptr);
    // The camera's own Logic moves the shake on, so the test steps camera and effect separately.
    // Velocity 6.2831853 times 0.25 is about 1.5708, a quarter of a full circle in radians.
    camera.camera->Logic(0.25f);  // a quarter wave at the peak of the envelope's rise
    const D3D_Engine::_POINT3 offset = camera.camera->GetShakeInfo()->GetOffset();
    EXPECT_NEAR(offset.x, 0.0f, 1e-4f);
    EXPECT_NEAR(offset.y, 0.0f, 1e-4f);
    EXPECT_GT(offset.z, 0.5f) << "type 1 moves along the camera's up";
    Run(effect, 1);
    EXPECT_FALSE(shake->IsStopped());
    // The total is now 1.25 seconds, past the ShakeTime of 1. The element learns of it only in its
    // next update, hence the Run before the check that it stopped.
    camera.camera->Logic(1.0f);
    ASSERT_TRUE(camera.camera->IsShakeEnd());
    Run(effect, 1);
    EXPECT_TRUE(shake->IsStopped());

    CEffect* remote = Play(ShakeXml(1), 2, &far);
    // Twenty updates of 0.1 seconds make 2 seconds, twice the ShakeTime, so an element that
    // stopped on its own clock would show up here.
    Run(remote, 20);
    auto* idle = FirstElement<CCameraShakeElement>(remote);
    ASSERT_NE(idle, nullptr);
    EXPECT_FALSE(idle->IsStopped());
    EXPECT_TRUE(camera.camera->IsShakeEnd());
}

// A camera already shaking keeps its own shake; the element stops when that one ends.
TEST_F(CameraShake, OnAShakingCameraWaitsForItsEnd) {
    // This shake differs from the element's in both time and type (0.5 and 2 against 1.0 and 1),
    // so the checks below can tell whether it was replaced.
    camera.camera->Shake(0.5f, 1.0f, 1.0f, 2, 0.5f, 1.0f, 1.0f);
    CEffect* effect = Play(ShakeXml(0), 1, &owner);
    Run(effect, 1);
    EXPECT_FLOAT_EQ(camera.camera->GetShakeInfo()->fShakeTime, 0.5f);
    EXPECT_EQ(camera.camera->GetShakeInfo()->iShakeType, 2);
    // 0.6 seconds is past the camera's own shake of 0.5 but short of the element's ShakeTime of
    // 1.0. The stop must therefore come from the camera's state.
    camera.camera->Logic(0.6f);
    Run(effect, 1);
    EXPECT_TRUE(FirstElement<CCameraShakeElement>(effect)->IsStopped());
}

// ---- Screen blur -------------------------------------------------------------------------------

class ScreenBlur : public ElementKinds {
protected:
    void SetUp() override {
        ElementKinds::SetUp();
        // The blur settings and shader versions are globals that outlive a test. They start from a
        // known state here and are zeroed again in TearDown, so no blur leaks into another test.
        g_Effect3D = D3D_Engine::EFFECT3D{};
        g_VertexShaderVer = 2;
        g_PixelShaderVer = 2;
        owner.scene = &scene;
        owner.local = true;
    }
    void TearDown() override {
        g_Effect3D = D3D_Engine::EFFECT3D{};
        g_VertexShaderVer = 0;
        g_PixelShaderVer = 0;
        ElementKinds::TearDown();
    }
    // Updates and draws the effect once (an eighth of a second: the phase bounds fall on steps).
    void Frame(CEffect* effect) {
        // 0.125 is a power of two, so repeated sums stay exact in floating point and 0.5 seconds
        // is reached after precisely four steps. A step such as 0.1 could land just before or
        // after a phase bound and shift the expected values by one frame.
        Run(effect, 1, 0.125f);
        effect->Render();
    }
    FakeEffectScene scene;
    SceneCamera camera{&scene};
    FakeEffectOwner owner, far;
};

TEST_F(ScreenBlur, GaussianRisesHoldsAndFallsThenSwitchesOff) {
    CEffect* effect = Play(OneElement("<Element Type=\"ScreenBlur\" BlurType=\"0\"/>"), 1, &owner);
    ASSERT_NE(effect, nullptr);
    std::vector<float> seen;
    for (int i = 0; i < 28; ++i) {
        Frame(effect);
        // -1 marks a frame with the blur switched off. It has to differ from 0, which is a real
        // strength at the end of the fall while the blur is still on.
        seen.push_back(g_Effect3D.bGaussBlur ? g_Effect3D.fGaussBlurStrength : -1.0f);
    }
    const float rise[] = {0.25f, 0.5f, 0.75f, 1.0f}, fall[] = {0.75f, 0.5f, 0.25f, 0.0f};
    // Entry i is taken at (i + 1) * 0.125 seconds. The default rise of 0.5 seconds fills entries 0
    // to 3, so the first is 0.125 / 0.5 = 0.25. The hold of 2 seconds fills entries 4 to 19, and
    // the fall of 0.5 seconds fills 20 to 23, ending at 0.
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(seen[i], rise[i]) << "rise " << i;
        EXPECT_FLOAT_EQ(seen[20 + i], fall[i]) << "fall " << i;
    }
    for (int i = 4; i < 20; ++i)
        EXPECT_FLOAT_EQ(seen[i], 1.0f) << "hold " << i;
    EXPECT_EQ(seen[27], -1.0f) << "stopped and finished: the blur is off";
    EXPECT_EQ(g_Effect3D.bMotionBlur, 0);
}

TEST_F(ScreenBlur, MotionStepsUpByWholeNumbersAndDownNotBelowOne) {
    CEffect* effect =
        Play(OneElement("<Element Type=\"ScreenBlur\" BlurType=\"1\" MaxStrenghMotion=\"4\" TimeHold=\"0.25\"/>"), 1,
             &owner);
    std::vector<int> seen;
    for (int i = 0; i < 10; ++i) {
        Frame(effect);
        // 0 can stand for "off" here because a running motion blur never goes below strength 1.
        seen.push_back(g_Effect3D.bMotionBlur ? g_Effect3D.iMBStrength : 0);
    }
    // Four frames of rise to the peak of 4, two of hold (0.25 seconds) and four of fall. The fall
    // would go 3, 2, 1, 0, but the last value is kept at 1.
    const std::vector<int> expected = {1, 2, 3, 4, 4, 4, 3, 2, 1, 1};
    EXPECT_EQ(seen, expected);
    for (int i = 0; i < 4; ++i)
        Frame(effect);
    EXPECT_EQ(g_Effect3D.bMotionBlur, 0);
}

TEST_F(ScreenBlur, OtherTypesRunTheirTimesWithoutBlurAndFarOwnersEndAtOnce) {
    CEffect* effect = Play(OneElement("<Element Type=\"ScreenBlur\" TimeHold=\"0.25\"/>"), 1, &owner);
    auto* blur = FirstElement<CSreenBlurElement>(effect);
    ASSERT_NE(blur, nullptr);
    // Rise 0.5, hold 0.25 and fall 0.5 make 1.25 seconds, which is exactly ten frames. At that
    // bound the element is still running, and one more update takes it past the end.
    for (int i = 0; i < 10; ++i)
        Frame(effect);
    EXPECT_EQ(g_Effect3D.bGaussBlur, 0);
    EXPECT_EQ(g_Effect3D.bMotionBlur, 0);
    EXPECT_FALSE(blur->IsStopped()) << "type 2 still runs rise, hold and fall";
    Run(effect, 1, 0.125f);
    EXPECT_TRUE(blur->IsStopped());

    far.scene = &scene;
    far.transform._41 = 6.0f;
    CEffect* remote = Play(OneElement("<Element Type=\"ScreenBlur\" BlurType=\"0\" AffectObjType=\"1\"/>"), 2, &far);
    // Checked before the first update so that the null found after it means the element was
    // dropped, not that it failed to load.
    ASSERT_NE(FirstElement<CSreenBlurElement>(remote), nullptr);
    Run(remote, 1);
    EXPECT_EQ(FirstElement<CSreenBlurElement>(remote), nullptr) << "stopped at its Begin, then dropped";
    // Drawing an effect whose only element is gone must neither fail nor switch the blur on.
    remote->Render();
    EXPECT_EQ(g_Effect3D.bGaussBlur, 0);
}

// ---- Water ripples -----------------------------------------------------------------------------

class WaterRipples : public ElementKinds {
protected:
    void SetUp() override {
        ElementKinds::SetUp();
        // The map and weather tables are written into a temporary directory that also serves as
        // the bundle directory. All of them must exist before LoadWeather runs.
        SetBundleDirectory(dir.path().c_str());
        std::string error;
        ASSERT_TRUE(D3D_Engine::GenerateTerrainMap(dir.path(), D3D_Engine::TerrainMapSpec(), error)) << error;
        dir.write("sky.txt", testsupport::SampleSkyTable());
        dir.write("flare.txt", testsupport::SampleFlareTable());
        dir.write("weather.txt", testsupport::SampleWeatherTable());
        dir.write("region.txt", testsupport::SampleRegionTable());
        // The copy is taken before the flags are added, since TearDown restores the device caps
        // from it. The flags are or-ed in so the other caps keep their values.
        savedCaps = g_DeviceCaps;
        g_DeviceCaps.dwDeviceCaps |= D3D_Engine::DEVICECAPS_SHADER20;
        g_DeviceCaps.dwEnvironmentEffect |= D3D_Engine::EE_RIPPER;
        owner.scene = &scene;
        owner.transform._41 = 30.0f;
        owner.transform._42 = 40.0f;
        owner.transform._43 = 7.0f;
    }
    void TearDown() override {
        terrain.Release();
        g_DeviceCaps = savedCaps;
        SetBundleDirectory(nullptr);
        ElementKinds::TearDown();
    }
    // Loads the map with its weather (the ripple list made as a device would make it).
    D3D_Engine::CWeatherManager* LoadWeather() {
        const std::string p = dir.path() + "/terrain.txt";
        // EXPECT is used because ASSERT returns without a value and cannot stand in a function
        // with a result. If loading fails, the code goes on and may return null, so callers must
        // assert on the pointer.
        EXPECT_EQ(terrain.Load(std::wstring(p.begin(), p.end()).c_str(), D3D_Engine::TERRAIN_INIT_FLAGS_PRELOAD), 1)
            << terrain.GetLastError();
        D3D_Engine::CTerrainRegionManager* regions = terrain.GetRegionManager();
        D3D_Engine::CWeatherManager* weather = regions ? regions->GetWeatherManager() : nullptr;
        if (weather && !weather->GetWaterRipple()->IsCreated())
            weather->GetWaterRipple()->CreateBuffers();
        // The element finds the water through the scene's terrain, so this must be set before an
        // effect runs. Setting it to null later cuts the element off while the weather stays
        // loaded.
        scene.terrain = &terrain;
        return weather;
    }

    testsupport::TempDir dir;
    D3D_Engine::CTerrain terrain;
    D3D_Engine::DeviceCaps savedCaps;
    FakeEffectScene scene;
    FakeEffectOwner owner;
};

// With the defaults the first ring comes 2 s after Begin, then one every 2 s, at the element's
// place carried to the water (the bind point's height above the owner kept above the water).
TEST_F(WaterRipples, ARingEveryIntervalOnTheWater) {
    D3D_Engine::CWeatherManager* weather = LoadWeather();
    ASSERT_NE(weather, nullptr);
    ASSERT_TRUE(weather->GetWaterRipple()->IsCreated());
    // The offset matrix is the identity with a translation of (1, 2, 0.5). PlayTime is 1 second,
    // shorter than the wait for the first ring, so any ring at all shows that the play time does
    // not stop the element.
    CEffect* effect =
        Play(OneElement("<Element Type=\"Fish\" PlayTime=\"1\"><OffsetMat of13=\"1\" of14=\"2\" "
                        "of15=\"0.5\" of1=\"1\" of6=\"1\" of11=\"1\" of16=\"1\"/><BindPoint Type=\"0\" ID=\"-3\"/>"
                        "</Element>"),
             1, &owner);
    ASSERT_NE(effect, nullptr);
    // A reference to the live list, so each size() below sees the rings added by the latest
    // update.
    const auto& ripples = weather->GetWaterRipple()->GetRipples();
    std::vector<size_t> counts;
    // Entry i is taken after i + 1 updates of 0.1 seconds. Entry 19 is at 2 seconds and entry 39
    // at 4, and the entries just before them prove that no ring comes early.
    for (int i = 0; i < 60; ++i) {
        Run(effect, 1);
        counts.push_back(ripples.size());
    }
    EXPECT_EQ(counts[18], 0u);
    EXPECT_EQ(counts[19], 1u) << "at 2 s";
    EXPECT_EQ(counts[38], 1u);
    EXPECT_EQ(counts[39], 2u) << "at 4 s: the play time does not end the element";
    EXPECT_EQ(counts[59], 3u);
    ASSERT_FALSE(ripples.empty());
    const D3D_Engine::TRipple& r = ripples.front();
    // The owner at (30, 40) plus the offset (1, 2) gives (31, 42). In height the owner's 7 is
    // replaced by the water height, and only the offset of 0.5 remains above it.
    EXPECT_FLOAT_EQ(r.x, 31.0f);
    EXPECT_FLOAT_EQ(r.y, 42.0f);
    EXPECT_NEAR(r.z, weather->GetWaterHeight() + 0.5f, 1e-4f);
    // The definition sets neither speed nor strength, so these values are the element's defaults.
    EXPECT_FLOAT_EQ(r.speed, 3.5f);
    EXPECT_FLOAT_EQ(r.strength, 2.0f);
    EXPECT_EQ(r.tag, -1);
}

TEST_F(WaterRipples, NoRingsWithoutAnIntervalOrWithoutTheWeather) {
    D3D_Engine::CWeatherManager* weather = LoadWeather();
    ASSERT_NE(weather, nullptr);
    CEffect* effect = Play(OneElement("<Element Type=\"Fish\" Interval=\"-1\"/>"), 1, &owner);
    // Fifty updates are 5 seconds, enough for two rings at the default interval, so an Interval of
    // -1 must really turn the rings off and not fall back to the default.
    Run(effect, 50);
    EXPECT_TRUE(weather->GetWaterRipple()->GetRipples().empty());

    // No terrain in the scene: the timer runs, nothing is added, the position stays unset.
    scene.terrain = nullptr;
    CEffect* dry = Play(OneElement("<Element Type=\"Fish\" Interval=\"0.5\"/>"), 2, &owner);
    // Twenty updates are 2 seconds, time for four rings at an interval of 0.5, yet the list must
    // stay empty.
    Run(dry, 20);
    EXPECT_TRUE(weather->GetWaterRipple()->GetRipples().empty());
    auto* fish = FirstElement<CFishElement>(dry);
    ASSERT_NE(fish, nullptr);
    // The owner stands at height 7, so a zero shows that not even the owner's own position was
    // taken over.
    EXPECT_EQ(fish->GetRipplePosition().z, 0.0f);
}

}  // namespace
