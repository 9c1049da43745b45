// The game camera's see-through on a generated map with placed objects: objects marked for it that
// stand between the camera and its target fade (their group with them), others keep their state,
// and every faded object gets its own render state back once it is out of the way.
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "support/FakeTerrainModels.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/objects/TerrainObjectTable.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainMapFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace D3D_Engine;

class TerrainScene : public IScene {
public:
    explicit TerrainScene(CTerrain* terrain) : m_terrain(terrain) {}
    float GetTerrainHeight(float x, float y) override { return m_terrain ? m_terrain->GetTerrainHeight(x, y) : 0.0f; }
    CTerrain* GetTerrainPtr() override { return m_terrain; }

private:
    CTerrain* m_terrain;
};

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Render flags the objects are stored with, and the value the see-through must give back.
constexpr uint32_t kSavedFlags = 0x40;
constexpr int kSavedAlpha = 200;
// Marks: bit 0 lets the camera fade an object, bits 1 and 3 make the camera's pick see it.
constexpr uint32_t kFades = 0xB, kSeenOnly = 0xA;

class CameraPickAlpha : public terraintest::TerrainMapTest {
protected:
    enum { kRoof, kRoofShed, kLowRoof, kBeam, kLone };

    void SetUp() override {
        m_spec.heights = TerrainMapSpec::Heights::Flat;
        TerrainMapTest::SetUp();
        if (HasFatalFailure())
            return;
        ground = GeneratedHeight(m_spec, 32, 32);
        WriteObjects();
        ASSERT_EQ(terrain.Load(Wide(File("terrain.txt")).c_str(), TERRAIN_INIT_FLAGS_PRELOAD), 1)
            << terrain.GetLastError();
        ASSERT_EQ(terrain.SetRange(40, 0), 1);
        terrain.SetSceneRange(128, 16);
        ASSERT_TRUE(terrain.SetPosition(64.0f, 64.0f, ground, -1, nullptr, true));
        objects = terrain.GetObjectManager();
        ASSERT_EQ(objects->GetObjectNum(), 5);
        scene.SetCameraManager(&cameras);
        camera.m_pManager = &cameras;
        Look(_POINT3(64, 64, ground + 30), _POINT3(64, 64, ground));
    }
    void TearDown() override {
        scene.SetCameraManager(nullptr);
        cameras.SetScene(nullptr);
        terrain.Release();
        TerrainMapTest::TearDown();
    }
    static std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

    // A roof 10 units over the middle of the map (in group 7 with a shed off to the side), a lower
    // roof over it the camera sees but may not fade, a beam far off and a lone roof elsewhere.
    void WriteObjects() {
        const float z = ground;
        struct Placed {
            const char* mesh;
            float x0, y0, x1, y1, height;
            uint32_t mark;
            int group;
        };
        const Placed placed[] = {{"roof", 54, 54, 74, 74, z + 10, kFades, 7},
                                 {"shed", 10, 10, 14, 14, z + 3, kFades, 7},
                                 {"low", 58, 58, 70, 70, z + 5, kSeenOnly, -1},
                                 {"beam", 100, 100, 110, 110, z + 10, kFades, -1},
                                 {"lone", 20, 100, 30, 110, z + 10, kFades, -1}};
        ObjectModelTable models;
        std::vector<ObjectTableObject> table;
        for (const Placed& p : placed) {
            fake.models.geometry[p.mesh] = faketerrain::Quad(p.x0, p.y0, p.x1, p.y1, p.height);
            ObjectTableModel model;
            model.file = "m.p3d";
            model.mesh = p.mesh;
            models.models.push_back(model);
            ObjectTableObject o;
            o.used = true;
            o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER | TERRAIN_OBJECT_FLAGS_RENDERFLAG |
                      TERRAIN_OBJECT_FLAGS_RENDEROPTION | TERRAIN_OBJECT_FLAGS_BITMARK;
            o.id = static_cast<int32_t>(table.size());
            o.model = static_cast<int32_t>(models.models.size() - 1);
            o.boxMin[0] = p.x0, o.boxMin[1] = p.y0, o.boxMin[2] = p.height - 1;
            o.boxMax[0] = p.x1, o.boxMax[1] = p.y1, o.boxMax[2] = p.height + 1;
            o.group = p.group;
            o.renderFlags = kSavedFlags;
            o.alpha = kSavedAlpha;
            o.bitMark = p.mark;
            table.push_back(o);
        }
        std::filesystem::create_directories(File("objects"));
        WriteBytes(File("objects/scene.fl"), WriteObjectModelTable(models));
        WriteBytes(File("objects/scene.ol"), WriteObjectTable(table));
    }
    void Look(const _POINT3& eye, const _POINT3& target) {
        camera.m_Position = eye;
        camera.m_Target = target;
    }
    void Frame(float alpha) {
        camera.UpdatePickAlpha(alpha);
        camera.ImplementPickAlpha();
    }
    // (flags, value) of an object's render state.
    std::pair<uint32_t, int> State(int index) const {
        const uint64_t state = objects->GetObjectRenderState(index);
        return {static_cast<uint32_t>(state), static_cast<int>(static_cast<uint32_t>(state >> 32))};
    }
    void ExpectSaved(int index) const {
        EXPECT_EQ(State(index), std::make_pair(kSavedFlags, kSavedAlpha)) << "object " << index;
    }

    faketerrain::ScopedTerrainModels fake;
    CTerrain terrain;
    CTerrainObjectManager* objects = nullptr;
    TerrainScene scene{&terrain};
    CCameraManager cameras;
    CGameCamera camera;
    float ground = 0.0f;
};

TEST_F(CameraPickAlpha, ObjectsInTheWayFadeWithTheirGroupAndComeBack) {
    Frame(0.25f);
    // The roof and its group's shed fade: the alpha flag on their own flags, the alpha as a byte.
    EXPECT_EQ(State(kRoof), std::make_pair(kSavedFlags | 1u, 63));
    EXPECT_EQ(State(kRoofShed), std::make_pair(kSavedFlags | 1u, 63));
    // The lower roof is in the way too, but not marked for fading.
    ExpectSaved(kLowRoof);
    ExpectSaved(kBeam);
    ExpectSaved(kLone);

    // Still in the way with another alpha: the new value on the same saved flags.
    Frame(0.5f);
    EXPECT_EQ(State(kRoof), std::make_pair(kSavedFlags | 1u, 127));

    // The camera moves over the lone roof: the first two get their state back, the lone one fades.
    Look(_POINT3(25, 105, ground + 30), _POINT3(25, 105, ground));
    Frame(0.25f);
    ExpectSaved(kRoof);
    ExpectSaved(kRoofShed);
    EXPECT_EQ(State(kLone), std::make_pair(kSavedFlags | 1u, 63));

    // Nothing in the way: everything as stored.
    Look(_POINT3(90, 20, ground + 30), _POINT3(90, 20, ground));
    Frame(0.25f);
    for (int i : {kRoof, kRoofShed, kLowRoof, kBeam, kLone})
        ExpectSaved(i);
}

TEST_F(CameraPickAlpha, ObjectsBehindTheTargetOrAnAlphaNearOneLeaveTheStateAlone) {
    // Looking at a point above the roof from higher up: the roof lies beyond the target.
    Look(_POINT3(64, 64, ground + 40), _POINT3(64, 64, ground + 20));
    Frame(0.25f);
    ExpectSaved(kRoof);
    // Back over the ground: an alpha above 0.9 counts as seen and restores at once.
    Look(_POINT3(64, 64, ground + 30), _POINT3(64, 64, ground));
    Frame(0.95f);
    ExpectSaved(kRoof);
    ExpectSaved(kRoofShed);
}

TEST_F(CameraPickAlpha, WithoutASceneOrTerrainNothingChanges) {
    cameras.SetScene(nullptr);
    Frame(0.25f);
    ExpectSaved(kRoof);
    TerrainScene bare(nullptr);
    cameras.SetScene(&bare);
    Frame(0.25f);
    ExpectSaved(kRoof);
    cameras.SetScene(&scene);
    Frame(0.25f);
    EXPECT_EQ(State(kRoof).first, kSavedFlags | 1u);
}

}  // namespace
