// Pooled particle effects drawn headless and read back: the pool draws its prototypes' emitters,
// into which shared effects shoot; a shared effect draws nothing itself, a copied one draws its own
// particles. The camera looks down +Z with pixel coordinates as world x and y.
#include "engine/EngineResourcePool.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "foundation/FileSystem.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/EffectInfo.h"
#include "scene/particles/ParticleSystem.h"
#include "support/ImageWriters.h"
#include "support/MetaTableWriters.h"
#include "support/PixelSceneTest.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <functional>

namespace {

using namespace D3D_Engine;
using enginetest::Pixel;

// Each test starts with one emitter file and the catalogue tables written to a temporary directory
// and loaded into the pool. A test then takes effects from the pool, places them with MoveTo,
// shoots particles and counts the white pixels in the frames it reads back.
class EffectDraw : public enginetest::PixelSceneTest {
protected:
    void SetUp() override {
        PixelSceneTest::SetUp();
        // Particles that stay where they are born for a long time, 4 x 4 pixel white squares.
        dir.write("effect/dot.emt",
                  "MinFroce = 0\r\nMaxFroce = 0\r\nMinParticleLife = 100\r\nMaxParticleLife = 100\r\nAlphaEnd = 1\r\n"
                  "EmitterSrcType = 0\r\nAABBLocalMinX = 0\r\nAABBLocalMinY = 0\r\nAABBLocalMinZ = 0\r\n"
                  "AABBLocalMaxX = 0\r\nAABBLocalMaxY = 0\r\nAABBLocalMaxZ = 0\r\n"
                  "EmitterObjType = 64\r\nBillWidth = 4\r\nBillHeight = 4\r\nBillCameraBoard = 0\r\n"
                  "BillTex = white.tga\r\nNorTex = NULL\r\nBillTexCol = 1\r\nBillTexRow = 1\r\nBillTexTotle = 1\r\n"
                  "BillRenderType = 0\r\nBillCenterX = 0.5\r\nBillCenterY = 0.5\r\nBillDepth = 0\r\n");
        // Each of the seven types gets a table, empty except for type 2, whose record 1 names the
        // emitter. LoadAll(2) and the tests' Get(1, ...) rely on these two numbers. The tables
        // have to be on disk before Initialize runs.
        for (int type = 0; type < 7; ++type) {
            std::vector<metatables::RecordWriter> records;
            if (type == 2)
                records.push_back(metatables::RecordWriter::Main(1).String("effect\\dot.emt"));
            dir.write(metatables::CataloguePath(type), metatables::TableBytes(records));
        }
        CMetaManager::GetMetaManager(1);
        ASSERT_TRUE(CMetaResouceDataManager::GetManager(1)->Initialize());
        ASSERT_TRUE(pool.LoadAll(2));
        // A fixed seed makes anything drawn from rand() repeat from run to run.
        std::srand(3);
    }

    // Undoes SetUp in reverse: the pool lets go of its effects before the managers are released,
    // and the base fixture goes last.
    void TearDown() override {
        pool.ReleaseAll();
        CMetaManager::GetMetaManager(0)->UnloadMetaData();
        CMetaManager::GetMetaManager(0)->ReleaseInstance();
        CMetaResouceDataManager::GetManager(0)->ReleaseInstance();
        PixelSceneTest::TearDown();
    }

    // The translation sits in the matrix's fourth row, so x and y are the pixel the effect is
    // centred on.
    static void MoveTo(CEffectInfo* effect, float x, float y) {
        D3DXMATRIX m;
        D3DXMatrixIdentity(&m);
        m._41 = x;
        m._42 = y;
        m._43 = 0.5f;
        effect->SetTranslateTM(&m);
        effect->SetTransform();
    }

    // Counts pixels with all three channels above 200; x1 and y1 are exclusive, so 12, 12, 20, 20
    // spans 64 pixels.
    int White(const std::vector<uint8_t>& pixels, int x0, int y0, int x1, int y1) const {
        int n = 0;
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x) {
                const Pixel p = ViewPixel(pixels, x, y);
                n += p[0] > 200 && p[1] > 200 && p[2] > 200;
            }
        return n;
    }

    CEffectPool pool;
};

TEST_F(EffectDraw, ThePoolDrawsPrototypesAndSharedEffectsDrawNothing) {
    ASSERT_EQ(Start(), 0u) << report;
    CEffectInfo* prototype = pool.Get(1, DataLoadType::PreLoadData, false);
    CEffectInfo* shared = pool.Get(1, DataLoadType::ShareData, false);
    CEffectInfo* copy = pool.Get(1, DataLoadType::CloneData, false);
    ASSERT_NE(prototype, nullptr);
    ASSERT_NE(shared, nullptr);
    ASSERT_NE(copy, nullptr);
    MoveTo(prototype, 16.0f, 16.0f);
    MoveTo(copy, 48.0f, 16.0f);
    shared->ShootPar(1);
    copy->ShootPar(1);
    // The shared effect's shot lands in the prototype, while the copy's shot is not counted here.
    ASSERT_EQ(prototype->GetCurParticleNum(), 1);

    // The prototype already holds a live particle, so a black frame means the shared effect
    // skipped it, not that there was nothing to draw.
    const std::vector<uint8_t> nothing = Frame([&] { shared->Render(0.0f); });
    EXPECT_EQ(White(nothing, 0, 0, kWidth, kHeight), 0);

    const std::vector<uint8_t> pooled = Frame([&] { pool.Render(0.0f); });
    // A 4 x 4 square centred on 16 covers about 14 to 18, some 16 pixels; asking for more than 8
    // tolerates edge differences.
    EXPECT_GT(White(pooled, 12, 12, 20, 20), 8);
    // The copy's particle at x = 48 would show up in this half if the pool drew copies.
    EXPECT_EQ(White(pooled, 32, 0, kWidth, kHeight), 0);

    const std::vector<uint8_t> copied = Frame([&] { copy->Render(0.0f); });
    EXPECT_GT(White(copied, 44, 12, 52, 20), 8);
    EXPECT_EQ(White(copied, 0, 0, 32, kHeight), 0);
    // The prototype is put back last, after the effects obtained from it.
    for (CEffectInfo* e : {copy, shared, prototype})
        pool.Put(e);
}

}  // namespace
