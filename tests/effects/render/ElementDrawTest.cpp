// Effect elements drawn headless and read back: a projectile leaving particles along its arc, a
// trail ribbon between two animated bones, and a lightning chain between target points. The
// camera looks down +Z with pixel coordinates as world x and y, except for the arc, which is seen
// from the side (world z up the picture).
#include "../EffectTestSupport.h"
#include "effects/EffectKeyFrame.h"
#include "effects/LightningChainElement.h"
#include "effects/TrailElement.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/EffectInfo.h"
#include "resources/ResouceManager.h"
#include "scene/anim/BoneGroup.h"
#include "scene/particles/ParticleSystem.h"
#include "scene/particles/Strip.h"
#include "support/BonWriters.h"
#include "support/ImageWriters.h"
#include "support/MetaTableWriters.h"
#include "support/PixelSceneTest.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>

namespace {

using namespace D3D_Engine;
using effecttest::FakeEffectOwner;
using enginetest::Pixel;
using enginetest::Sweep;

constexpr double kPiD = 3.14159265358979323846;

class ElementDraw : public enginetest::PixelSceneTest {
protected:
    void SetUp() override {
        PixelSceneTest::SetUp();
        const std::vector<uint32_t> white(16, 0xFFFFFFFF);
        dir.write("gamedata/effect/texture/lightning.bmp", testsupport::WriteBmp(testsupport::Bmp(4, 4, 32, white)));
        // Particles that stay where they are born, 2 x 2 white squares.
        dir.write("effect/dot.emt",
                  "MinFroce = 0\r\nMaxFroce = 0\r\nMinParticleLife = 100\r\nMaxParticleLife = 100\r\nAlphaEnd = 1\r\n"
                  "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
                  "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                  "EmitterObjType = 64\r\nBillWidth = 2\r\nBillHeight = 2\r\nBillCameraBoard = 0\r\n"
                  "BillTex = white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n"
                  "BillRenderType = 0\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n");
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 2)
                records.push_back(metatables::RecordWriter::Main(1).String("effect\\dot.emt"));
            dir.write(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        std::srand(7);
        effects::SeedRandom(7);
        D3DXMatrixIdentity(&viewMatrix);
    }

    void TearDown() override {
        if (CEffectManager* m = CEffectManager::GetEffectManager(0))
            m->ReleaseInstance();
        if (ElementFactory* f = ElementFactory::GetElementFactory(0))
            f->ReleaseInstance();
        if (CResouceManager* resources = CResouceManager::GetResouceManager(0)) {
            resources->GetEffectPool()->ReleaseAll();
            resources->ReleaseInstance();
        }
        if (CMetaManager* meta = CMetaManager::GetMetaManager(0)) {
            meta->UnloadMetaData();
            meta->ReleaseInstance();
        }
        if (CMetaResouceDataManager* data = CMetaResouceDataManager::GetManager(0))
            data->ReleaseInstance();
        PixelSceneTest::TearDown();
    }

    CEffect* Play(const std::string& elementXml, const std::vector<_POINT3>& targets = {}) {
        const std::string xml =
            "<Effect><Frame><KeyFrame StartTime='0' DurationTime='-1'>" + elementXml + "</KeyFrame></Frame></Effect>";
        std::unique_ptr<CEffect> prototype = effecttest::Parse(xml);
        if (!prototype)
            return nullptr;
        CEffectManager* manager = CEffectManager::GetEffectManager(1);
        prototype->SetID(1);
        manager->AddMetaEffect(prototype.release());
        CEffect* effect = manager->CreateEffect(1);
        effect->SetOwner(&owner);
        effect->SetTargetPositions(targets);
        effect->Start();
        effect->SetStarted();
        return effect;
    }

    void PrepareFrame() override { g_lpD3DDevice->SetTransform(D3DTS_VIEW, &viewMatrix); }

    // Pixels in [x0, x1) x [y0, y1) brighter than 60 in any channel.
    int Lit(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = std::max(y0, 0); y < std::min(y1, kHeight); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, kWidth); ++x) {
                const Pixel p = ViewPixel(pixels, x, y);
                n += p[0] > 60 || p[1] > 60 || p[2] > 60;
            }
        return n;
    }

    D3DXMATRIX viewMatrix;
    FakeEffectOwner owner;
};

// A projectile shot from (4, 0, 2) onto a target at (60, 0, 2) with gravity: a particle element
// that leaves one particle per update along its arc, seen from the side.
TEST_F(ElementDraw, AProjectileLeavesItsArcOnTheScreen) {
    ASSERT_EQ(Start(), 0u) << report;
    CMetaManager::GetMetaManager(1);
    ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize());
    CResouceManager* resources = CResouceManager::GetResouceManager(1);
    ASSERT_TRUE(resources->GetEffectPool()->LoadAll(2));
    // World x across, world z up the picture from the bottom row (y = 30 - z).
    viewMatrix._22 = 0.0f;
    viewMatrix._32 = -1.0f;
    viewMatrix._33 = 0.0f;
    viewMatrix._42 = 30.0f;
    viewMatrix._43 = 0.5f;
    camera.MatrixCamera = viewMatrix;
    owner.transform._41 = 4.0f;
    owner.transform._43 = 2.0f;
    const double g = 40.0;
    CEffect* effect = Play("<Element EffectID='1' PlayTime='-1' ShootParType='1' ShootParNum='1'>"
                           "<BindPoint Type='0' ID='-3'/><TraceInfo Type='2' InitAngle='45' Acceleration='40'/>"
                           "</Element>",
                           {_POINT3(60.0f, 0.0f, 2.0f)});
    ASSERT_NE(effect, nullptr);
    CBasePool* pool = resources->GetEffectPool();
    for (int i = 0; i < 4; ++i) {
        pool->ProcessPending();
        pool->Logic(0.0f);
    }
    const float from[3] = {4, 0, 2}, to[3] = {60, 0, 2};
    const float flight = effect->GetMaxTraceTime(from, to);
    ASSERT_GT(flight, 0.0f);
    const float dt = flight / 40.0f;
    // Up to just before it lands: landing stops the element, and its particles go with it.
    for (int i = 0; i < 39; ++i)
        effect->Logic(dt);
    ASSERT_FALSE(effect->IsEnd());
    const std::vector<uint8_t> pixels = Frame([&] { effect->Render(); });
    // The 45 degree parabola over 56 units peaks 14 units up, at x = 32 (picture row 30 - 16).
    const double v = std::sqrt(g * 56.0);
    int onArc = 0;
    for (int i = 1; i < 40; i += 3) {
        const double t = i * flight / 40.0;
        const double x = 4.0 + v * std::cos(kPiD / 4) * t;
        const double z = 2.0 + v * std::sin(kPiD / 4) * t - 0.5 * g * t * t;
        const int px = static_cast<int>(std::lround(x)), py = static_cast<int>(std::lround(30.0 - z));
        onArc += Lit(pixels, px - 1, py - 1, px + 2, py + 2) > 0;
    }
    EXPECT_GE(onArc, 12);
    EXPECT_GT(Lit(pixels, 29, 13, 36, 17), 0);  // the top of the arc
    EXPECT_EQ(Lit(pixels, 20, 0, 44, 10), 0);   // nothing above it
    EXPECT_EQ(Lit(pixels, 16, 22, 48, 32), 0);  // nothing under its middle
}

TEST_F(ElementDraw, ATrailRibbonFollowsTwoBonesAndFadesAfterItsKeyFrame) {
    ASSERT_EQ(Start(), 0u) << report;
    auto group = Sweep(11);
    ASSERT_NE(group, nullptr);
    owner.animate.boneGroup = group.get();
    owner.animate.instance = group->CreateInstance();
    D3DXMatrixIdentity(&owner.animate.bones["low"]);
    D3DXMatrixIdentity(&owner.animate.bones["high"]);
    // Red at the new end, blue at the old end; no fall-out while it plays.
    CEffect* effect = Play("<Element Type='Trail' PlayTime='-1' Texture='white.tga' BondName0='low' BondName1='high'"
                           " MaxDistance='20' SamplePointFactor='1' Speed='0'>"
                           "<Layer RenderType='0' Color0='4294901760' Color1='4294901760' EndColor0='4278190335'"
                           " EndColor1='4278190335'/></Element>");
    ASSERT_NE(effect, nullptr);
    auto frameTo = [&](int k) {
        group->SetBoneFrame(owner.animate.instance, -1, static_cast<float>(k), 0);
        owner.animate.frame = static_cast<float>(k);
        effect->Logic(1.0f / 30.0f);
    };
    for (int k = 0; k < 11; ++k)
        frameTo(k);
    const auto& elements = effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements();
    ASSERT_EQ(elements.size(), 1u);
    const CTrailElement* trail = dynamic_cast<const CTrailElement*>(elements.front());
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(trail->GetStrip(), nullptr);
    ASSERT_EQ(trail->GetStrip()->GetStripNum(), 1);
    const size_t nodes = trail->GetStrip()->GetStrips().front().nodes.size();
    EXPECT_EQ(nodes, 21u);

    const std::vector<uint8_t> pixels = Frame([&] { effect->Render(); });
    // The band spans the last 20 units behind the bones (x 28..48) between y 10 and 22.
    EXPECT_GT(Lit(pixels, 30, 12, 46, 20), 16 * 8 - 4);
    EXPECT_EQ(Lit(pixels, 0, 0, 26, 32), 0);
    EXPECT_EQ(Lit(pixels, 50, 0, 64, 32), 0);
    const Pixel fresh = ViewPixel(pixels, 46, 16);
    const Pixel old = ViewPixel(pixels, 30, 16);
    EXPECT_GT(fresh[0], 160);
    EXPECT_GT(old[2], 160);

    // A paused animation lays nothing new.
    for (int i = 0; i < 3; ++i)
        frameTo(10);
    EXPECT_EQ(trail->GetStrip()->GetStrips().front().nodes.size(), nodes);

    // Stopped, the trail waits for its ribbon to fall out; then the effect ends.
    const_cast<CTrailElement*>(trail)->GetStrip()->SetFallOutSpeed(60.0f);
    effect->Stop();
    effect->Logic(1.0f / 30.0f);
    ASSERT_EQ(elements.size(), 1u);
    EXPECT_TRUE(trail->IsCurtailing());
    EXPECT_FALSE(trail->IsTrailFaded());
    int updates = 1;
    for (; updates < 60 && !effect->IsEnd(); ++updates)
        effect->Logic(1.0f / 30.0f);
    EXPECT_TRUE(effect->IsEnd());
    EXPECT_GT(updates, 3);  // not at once: the ribbon took its time
    const std::vector<uint8_t> gone = Frame([&] { effect->Render(); });
    EXPECT_EQ(Lit(gone, 0, 0, 64, 32), 0);
}

TEST_F(ElementDraw, ALayerlessTrailShowsNothingAndStillFadesWhenItsOwnerLosesItsAnimation) {
    ASSERT_EQ(Start(), 0u) << report;
    auto group = Sweep(6);
    ASSERT_NE(group, nullptr);
    owner.animate.boneGroup = group.get();
    owner.animate.instance = group->CreateInstance();
    D3DXMatrixIdentity(&owner.animate.bones["low"]);
    D3DXMatrixIdentity(&owner.animate.bones["high"]);
    // Without layers the ribbon is laid but shows nothing.
    CEffect* effect = Play("<Element Type='Trail' PlayTime='-1' BondName0='low' BondName1='high' Speed='40'"
                           " SamplePointFactor='1'/>");
    ASSERT_NE(effect, nullptr);
    for (int k = 0; k < 6; ++k) {
        group->SetBoneFrame(owner.animate.instance, -1, static_cast<float>(k), 0);
        owner.animate.frame = static_cast<float>(k);
        effect->Logic(1.0f / 30.0f);
    }
    const auto& elements = effect->GetGroups().at(0)->GetKeyFrames().at(0)->GetElements();
    ASSERT_EQ(elements.size(), 1u);
    const CTrailElement* trail = dynamic_cast<const CTrailElement*>(elements.front());
    ASSERT_NE(trail, nullptr);
    EXPECT_EQ(trail->GetStrip()->GetStripNum(), 1);
    EXPECT_EQ(Lit(Frame([&] { effect->Render(); }), 0, 0, kWidth, kHeight), 0);
    owner.hasAnimate = false;
    effect->Stop();
    for (int i = 0; i < 60 && !effect->IsEnd(); ++i)
        effect->Logic(1.0f / 30.0f);
    EXPECT_TRUE(effect->IsEnd());
}

// Links from the element (bound at (8, 16)) to (32, 6) and on to (56, 26).
TEST_F(ElementDraw, ALightningChainDrawsALinkToEachTarget) {
    ASSERT_EQ(Start(), 0u) << report;
    owner.transform._41 = 8.0f;
    owner.transform._42 = 16.0f;
    owner.transform._43 = 0.5f;
    CEffect* effect = Play("<Element Type='LightningChain' PlayTime='-1'><BindPoint Type='0' ID='-3'/></Element>",
                           {_POINT3(32.0f, 6.0f, 0.5f), _POINT3(56.0f, 26.0f, 0.5f)});
    ASSERT_NE(effect, nullptr);
    effect->Logic(0.02f);
    const std::vector<uint8_t> pixels = Frame([&] { effect->Render(); });
    // Points along each link are lit; the corners away from both links are not.
    int along = 0;
    for (int i = 1; i < 10; ++i) {
        const float f = i / 10.0f;
        const int x0 = static_cast<int>(8 + 24 * f), y0 = static_cast<int>(16 - 10 * f);
        const int x1 = static_cast<int>(32 + 24 * f), y1 = static_cast<int>(6 + 20 * f);
        along += Lit(pixels, x0 - 1, y0 - 1, x0 + 2, y0 + 2) > 0;
        along += Lit(pixels, x1 - 1, y1 - 1, x1 + 2, y1 + 2) > 0;
    }
    EXPECT_GE(along, 16);
    EXPECT_EQ(Lit(pixels, 0, 24, 16, 32), 0);
    EXPECT_EQ(Lit(pixels, 48, 0, 64, 12), 0);
    EXPECT_EQ(Lit(pixels, 0, 0, 6, 10), 0);
}

}  // namespace
