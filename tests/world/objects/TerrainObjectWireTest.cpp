// The terrain's queries with placed objects standing on a generated slope map: heights, normals,
// ray picks and triangle picks choose between the ground and the objects as computed here from the
// generator's heights and the objects' planes; and the rain and snow switches with their settings.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/Engine.h"
#include "support/FakeTerrainModels.h"
#include "support/WideText.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainMapFixture.h"

using namespace D3D_Engine;

namespace {

using testsupport::Wide;

class TerrainObjectWireTest : public terraintest::TerrainMapTest {
protected:
    void SetUp() override {
        m_spec.heights = TerrainMapSpec::Heights::Slope;
        TerrainMapTest::SetUp();
        if (HasFatalFailure())
            return;
        ASSERT_EQ(m_terrain.Load(Wide(File("terrain.txt")).c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1)
            << m_terrain.GetLastError();
        ASSERT_EQ(m_terrain.SetRange(40, 0), 1);
        m_terrain.SetSceneRange(128, 16);
        ASSERT_TRUE(m_terrain.SetPosition(64.0f, 64.0f, 0.0f, -1));
    }
    void TearDown() override {
        m_terrain.Release();
        TerrainMapTest::TearDown();
    }
    // A flat square facing up at height z over (x0, y0) - (x1, y1): a bridge deck.
    int Deck(const char* name, float x0, float y0, float x1, float y1, float z,
             DWORD flags = 3 | TERRAIN_OBJECT_FLAGS_COLLISION) {
        TerrainMeshGeometry g = faketerrain::Quad(x0, y0, x1, y1, z);
        g.faces = {0, 2, 1, 7, 0, 3, 2, 7};
        m_fake.models.geometry[name] = g;
        TObjectAABB box;
        box.vMin = _POINT3(x0, y0, z - 1.0f);
        box.vMax = _POINT3(x1, y1, z + 1.0f);
        const int index = m_terrain.GetObjectManager()->AddObject(L"m.p3d", name, &box, nullptr, -1, flags, -1);
        m_terrain.SetPosition(64.0f, 64.0f, 0.0f, -1, nullptr, true);
        return index;
    }
    // The ground height at a world point from the generator: the bilinear blend of the stored
    // vertex heights (tenths, truncated).
    float Ground(float x, float y) const {
        const float vx = x / m_spec.vertexStep, vy = y / m_spec.vertexStep;
        const int i = static_cast<int>(std::floor(vx)), j = static_cast<int>(std::floor(vy));
        const auto h = [&](int a, int b) {
            return static_cast<float>(static_cast<int>(GeneratedHeight(m_spec, a, b) * 10.0f)) / 10.0f;
        };
        const float a = vx - i, b = vy - j;
        return (1 - a) * (1 - b) * h(i, j) + a * (1 - b) * h(i + 1, j) + (1 - a) * b * h(i, j + 1) +
               a * b * h(i + 1, j + 1);
    }

    faketerrain::ScopedTerrainModels m_fake;
    CTerrain m_terrain;
};

// GetHeight and GetNormal: on a deck above the ground the deck wins (code 4, its index); beside it,
// or where the deck lies below the ground, the ground wins with its own height and normal.
TEST_F(TerrainObjectWireTest, HeightsAndNormalsTakeTheHigherSurface) {
    const float top = Ground(70.0f, 70.0f) + 6.0f;
    const int deck = Deck("deck", 60.0f, 60.0f, 80.0f, 80.0f, top);
    const int sunk = Deck("sunk", 30.0f, 60.0f, 40.0f, 70.0f, Ground(35.0f, 65.0f) - 5.0f);
    ASSERT_GE(deck, 0);
    ASSERT_GE(sunk, 0);

    TerrainPickResult r;
    std::vector<ObjectPickResult> list;
    EXPECT_NEAR(m_terrain.GetHeight(70.0f, 70.0f, &r, &list, 0), top, 1e-3f);
    EXPECT_EQ(r.code, 4);
    EXPECT_EQ(r.object, deck);
    EXPECT_NEAR(r.terrainPoint.z, Ground(70.0f, 70.0f), 1e-3f);
    EXPECT_NEAR(r.objectPoint.z, top, 1e-3f);
    // The ground's entry, then the deck's triangles under the point (it lies on their shared
    // edge: both).
    ASSERT_EQ(list.size(), 3u);
    EXPECT_EQ(list[0].id[0], -1);
    EXPECT_NEAR(list[0].value, Ground(70.0f, 70.0f), 1e-3f);
    for (size_t i = 1; i < list.size(); ++i) {
        EXPECT_EQ(list[i].id[0], deck);
        EXPECT_NEAR(list[i].value, top, 1e-3f);
    }
    const _POINT3 up = m_terrain.GetNormal(70.0f, 70.0f, nullptr, 0);
    EXPECT_NEAR(up.z, 1.0f, 1e-5f);

    struct Case {
        float x, y;
    };
    for (const Case c : {Case{90.0f, 70.0f}, Case{35.0f, 65.0f}}) {
        SCOPED_TRACE(c.x);
        EXPECT_NEAR(m_terrain.GetHeight(c.x, c.y, &r, nullptr, 0), Ground(c.x, c.y), 1e-3f);
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.object, -1);
        const _POINT3 n = m_terrain.GetNormal(c.x, c.y, nullptr, 0);
        const _POINT3 ground = m_terrain.GetTerrainNormal(c.x, c.y);
        EXPECT_FLOAT_EQ(n.x, ground.x);
        EXPECT_FLOAT_EQ(n.z, ground.z);
        EXPECT_LT(n.z, 0.999f) << "a slope's normal leans";
    }
    // Face mode 2 takes only faces turned down: the deck faces up, so the ground answers.
    EXPECT_NEAR(m_terrain.GetHeight(70.0f, 70.0f, &r, nullptr, 2), Ground(70.0f, 70.0f), 1e-3f);
    EXPECT_EQ(r.code, 1);
}

// A slanted ray crosses a deck before it reaches the ground: the deck's point (on its plane, as
// computed here) and index win while the terrain part keeps the ground hit; an object mask or bit
// mark the deck does not pass and a ray that passes beside the deck leave the ground as the answer.
TEST_F(TerrainObjectWireTest, RaysHitObjectsBeforeTheGround) {
    const float top = Ground(70.0f, 70.0f) + 6.0f;
    const int deck = Deck("deck", 60.0f, 60.0f, 80.0f, 80.0f, top);
    const _POINT3 ray[2] = {_POINT3(50.0f, 70.0f, top + 40.0f), _POINT3(70.0f, 70.0f, top)};

    TerrainPickResult r;
    std::vector<ObjectPickResult> list;
    ASSERT_TRUE(m_terrain.Pick(ray, TERRAIN_PICK_TERRAIN | 0x80u, &r, &list, 0));
    EXPECT_EQ(r.object, deck);
    EXPECT_NE(r.code, 1);
    // Where the ray meets the plane z = top: at its second point.
    EXPECT_NEAR(r.point.x, 70.0f, 1e-3f);
    EXPECT_NEAR(r.point.z, top, 1e-3f);
    EXPECT_NEAR(r.normal.z, 1.0f, 1e-5f);
    // The ground hit lies beyond the deck on the same line, on the generator's surface.
    EXPECT_GT(r.terrainPoint.x, 70.0f);
    EXPECT_NEAR(r.terrainPoint.z, Ground(r.terrainPoint.x, r.terrainPoint.y), 2e-2f);
    const float along = (r.terrainPoint.x - 50.0f) / 20.0f;
    EXPECT_NEAR(r.terrainPoint.z, top + 40.0f - 40.0f * along, 1e-2f);
    bool deckListed = false;
    for (const ObjectPickResult& e : list)
        deckListed = deckListed || (e.id[0] == deck && std::fabs(e.value - std::sqrt(1600.0f + 400.0f)) < 1e-2f);
    EXPECT_TRUE(deckListed) << "the deck's hit with its distance in the list";

    // Bits 1-6 of the flags are the manager's object mask for the call (its kinds: 1 drawn, 2
    // collision, 4 box, 8 pick, ...), bit 7 keeps the manager's own, and the last argument filters by
    // the objects' bit marks. The deck is drawn and collides, is no pick object and has no bit mark.
    CTerrainObjectManager* objects = m_terrain.GetObjectManager();
    const DWORD ownMask = objects->GetVisibleItem();
    const struct {
        DWORD flags, managerMask;
        int bitMark;
        bool deck;
    } cases[] = {
        {TERRAIN_PICK_TERRAIN, 0x1, 0, false},                // no object bits: the manager is not asked
        {TERRAIN_PICK_TERRAIN | (0x8u << 1), 0x1, 0, false},  // pick objects only
        {TERRAIN_PICK_TERRAIN | (0x2u << 1), 0x8, 0, true},   // collision objects, whatever the manager's mask
        {TERRAIN_PICK_TERRAIN | 0x80u, 0x8, 0, false},        // the manager's own mask: pick objects
        {TERRAIN_PICK_TERRAIN | 0x80u, 0x1, 0x4, false},      // a bit mark the deck lacks
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        objects->SetVisibleItem(c.managerMask);
        ASSERT_TRUE(m_terrain.Pick(ray, c.flags, &r, nullptr, c.bitMark));
        EXPECT_EQ(r.object, c.deck ? deck : -1);
        EXPECT_EQ(r.code == 1, !c.deck);
        EXPECT_EQ(objects->GetVisibleItem(), c.managerMask) << "the manager's mask is put back";
    }
    objects->SetVisibleItem(ownMask);

    // Objects alone (no ground bit): a hit on the deck, none beside it.
    EXPECT_TRUE(m_terrain.Pick(ray, 0x80u, &r, nullptr, 0));
    EXPECT_EQ(r.object, deck);
    const _POINT3 beside[2] = {_POINT3(90.0f, 90.0f, top + 40.0f), _POINT3(100.0f, 100.0f, top)};
    EXPECT_FALSE(m_terrain.Pick(beside, 0x80u, &r, nullptr, 0));
    EXPECT_TRUE(m_terrain.Pick(beside, TERRAIN_PICK_TERRAIN | 0x80u, &r, nullptr, 0));
    EXPECT_EQ(r.code, 1);

    // A screen point needs a camera.
    EXPECT_FALSE(m_terrain.Pick(10.0f, 10.0f, 129, &r, nullptr, 0));
}

// Triangle and box picks ask the objects' triangles when the ground gave nothing and bit 2 or 4
// is set.
TEST_F(TerrainObjectWireTest, TriangleAndBoxPicksFallBackToObjects) {
    const float top = Ground(70.0f, 70.0f) + 6.0f;
    Deck("deck", 60.0f, 60.0f, 80.0f, 80.0f, top);
    const _POINT3 wall[3] = {_POINT3(62, 70, top - 1), _POINT3(78, 70, top - 1), _POINT3(70, 70, top + 3)};
    EXPECT_FALSE(m_terrain.TrianglePick(wall, TERRAIN_PICK_TERRAIN));
    EXPECT_TRUE(m_terrain.TrianglePick(wall, TERRAIN_PICK_TERRAIN | 0x4u));
    std::vector<TrianglePickResult> out;
    EXPECT_TRUE(m_terrain.TrianglePick(wall, 0x10u, &out));
    ASSERT_FALSE(out.empty());
    for (const TrianglePickResult& t : out)
        EXPECT_NEAR(t.segment[0].z, top, 1e-3f);
    BOUNDINGBOX box{{66, 66, top - 1}, {74, 74, top + 1}};
    EXPECT_FALSE(m_terrain.AABBPick(&box, TERRAIN_PICK_TERRAIN));
    EXPECT_TRUE(m_terrain.AABBPick(&box, 0x4u));
    BOUNDINGBOX sky{{66, 66, top + 10}, {74, 74, top + 20}};
    EXPECT_FALSE(m_terrain.AABBPick(&sky, TERRAIN_PICK_TERRAIN | 0x14u));
}

// The rain and snow settings: stored while an effect is off and used when it is switched on; the
// snow material is held only while snow is on; nothing answers before the terrain is loaded.
TEST_F(TerrainObjectWireTest, RainAndSnowSwitches) {
    CTerrain bare;
    EXPECT_FALSE(bare.GetTerrainRainEnable());
    EXPECT_FALSE(bare.GetWeatherRainEnable());
    EXPECT_FALSE(bare.GetSnowEnable());
    EXPECT_EQ(bare.GetSnowMatID(), -1);
    EXPECT_EQ(bare.GetWeatherRainHeight(), 0.0f);
    EXPECT_EQ(bare.SetWeatherRainHeight(7.0f), 1);
    EXPECT_EQ(bare.GetWeatherRainHeight(), 0.0f);
    EXPECT_EQ(bare.GetCloudShadowTex(), nullptr);
    EXPECT_EQ(bare.GetRadiosityTex(), nullptr);
    EXPECT_EQ(bare.GetGrassColorTexture(), nullptr);

    EXPECT_EQ(m_terrain.SetWeatherRainHeight(7.0f), 1);
    EXPECT_EQ(m_terrain.SetWeatherRainRadius(3.0f), 1);
    EXPECT_EQ(m_terrain.GetWeatherRainHeight(), 7.0f);
    EXPECT_EQ(m_terrain.GetWeatherRainRadius(), 3.0f);
    EXPECT_FALSE(m_terrain.GetWeatherRainEnable());
    EXPECT_FALSE(m_terrain.GetWeatherRain()->IsCreated());
    // The map names no rain files: switched on, the switch holds and nothing is made.
    EXPECT_EQ(m_terrain.SetWeatherRainEnable(true), 1);
    EXPECT_TRUE(m_terrain.GetWeatherRainEnable());
    EXPECT_EQ(m_terrain.GetWeatherRainHeight(), 7.0f);
    EXPECT_EQ(m_terrain.SetTerrainRainEnable(true), 1);
    EXPECT_TRUE(m_terrain.GetTerrainRainEnable());
    EXPECT_EQ(m_terrain.SetTerrainRainDistance(12.0f), 1);
    EXPECT_EQ(m_terrain.GetTerrainRainDistance(), 12.0f);
    EXPECT_EQ(m_terrain.SetTerrainRainBumpTexSize(2.0f), 1);
    EXPECT_EQ(m_terrain.SetTerrainRainBumpWaterTexSize(3.0f), 1);
    EXPECT_EQ(m_terrain.GetTerrainRainBumpTexSize(), 2.0f);
    EXPECT_EQ(m_terrain.GetTerrainRainBumpWaterTexSize(), 3.0f);
    EXPECT_EQ(m_terrain.SetTerrainRainEnable(false), 1);
    EXPECT_FALSE(m_terrain.GetTerrainRainEnable());

    CTerrainTextureManager& table = *m_terrain.GetTextureManager();
    ASSERT_GT(table.GetCount(), 2);
    EXPECT_EQ(m_terrain.SetSnowMatID(2), 1);
    EXPECT_EQ(m_terrain.GetSnowMatID(), 2);
    EXPECT_EQ(table.GetRefCount(2), 0) << "snow is off: no material held";
    EXPECT_EQ(m_terrain.SetSnowEnable(true), 1);
    EXPECT_TRUE(m_terrain.GetSnowEnable());
    EXPECT_EQ(table.GetRefCount(2), 1);
    EXPECT_EQ(m_terrain.GetWeather().GetSnowMaterial(), 2);
    EXPECT_EQ(m_terrain.SetSnowMatID(1), 1);
    EXPECT_EQ(table.GetRefCount(2), 0);
    EXPECT_EQ(table.GetRefCount(1), 1);
    m_terrain.Update(0.1f);
    EXPECT_EQ(m_terrain.SetSnowEnable(false), 1);
    EXPECT_EQ(table.GetRefCount(1), 0);
    EXPECT_EQ(m_terrain.GetWeather().GetSnowMaterial(), -1);
    // Held again and given back by Release.
    m_terrain.SetSnowEnable(true);
    EXPECT_EQ(table.GetRefCount(1), 1);
    m_terrain.Release();
    EXPECT_FALSE(m_terrain.GetSnowEnable());
    EXPECT_EQ(m_terrain.GetSnowMatID(), -1);
}

}  // namespace
