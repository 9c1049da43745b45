// The terrain object manager with the model services replaced by counted records: adding objects,
// the table files, block streaming with reference counts, the per-frame update, collision
// triangles and reduction.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>

#include "d3d9/D3D9Surface.h"
#include "engine/Engine.h"
#include "engine/frame/PostProcess.h"
#include "foundation/FileSystem.h"
#include "support/FakeTerrainModels.h"
#include "support/TempDir.h"
#include "support/WideText.h"
#include "world/objects/TerrainObjectManager.h"

using namespace D3D_Engine;

namespace {

using testsupport::Wide;

TObjectAABB Box(float x0, float y0, float x1, float y1, float z0 = 0.0f, float z1 = 1.0f) {
    TObjectAABB b;
    b.vMin = _POINT3(x0, y0, z0);
    b.vMax = _POINT3(x1, y1, z1);
    return b;
}

D3DXMATRIX At(float x, float y, float z = 0.0f) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

class ObjectManagerTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetBundleDirectory(m_dir.path().c_str());
        SetDocumentsDirectory(m_dir.path().c_str());
        m_base = Wide(m_dir.path());
        std::filesystem::create_directories(m_dir.path() + "/objects");
    }
    void TearDown() override {
        m_m.Release();
        SetBundleDirectory(nullptr);
        SetDocumentsDirectory(nullptr);
    }
    std::wstring Path(const char* name) const { return m_base + L"\\objects\\" + Wide(name); }
    // Loads the three tables from the objects folder into a world of 1000 units in blocks of 250.
    void LoadTables(CTerrainObjectManager& m, int world = 1000, int block = 250) {
        m.Load(world, block, Path("scene.fl").c_str(), Path("scene.ol").c_str(), m_base.c_str(),
               Path("scene.al").c_str(), m_base.c_str(), (m_base + L"\\objects").c_str(), nullptr);
    }
    int Save(CTerrainObjectManager& m) {
        return m.Save(Path("scene.fl").c_str(), Path("scene.ol").c_str(), m_base.c_str(), Path("scene.al").c_str(),
                      m_base.c_str());
    }
    void WriteTables(const ObjectModelTable& models, const std::vector<ObjectTableAnimate>& animates,
                     const std::vector<ObjectTableObject>& objects) {
        const auto put = [this](const char* name, const std::vector<uint8_t>& b) {
            m_dir.write(std::string("objects/") + name, std::string(b.begin(), b.end()));
        };
        put("scene.fl", WriteObjectModelTable(models));
        put("scene.al", WriteObjectAnimateTable(animates));
        put("scene.ol", WriteObjectTable(objects));
    }
    static ObjectTableObject Used(int model, float x, float y, int group = -1) {
        ObjectTableObject o;
        o.used = true;
        o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER;
        o.model = model;
        o.placement = At(x, y);
        o.boxMin[0] = o.boxMin[1] = -1.0f;
        o.boxMax[0] = o.boxMax[1] = o.boxMax[2] = 1.0f;
        o.group = group;
        return o;
    }
    // An empty world of 1000 units in blocks of 250 for objects added by hand.
    void EmptyWorld(int range = 250) {
        m_m.Load(1000, 250, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
        m_m.SetSceneRange(range, 0);
    }
    int Add(const wchar_t* file, float x, float y, DWORD flags = 3, int group = -1, const char* mesh = "box") {
        const TObjectAABB box = Box(-1, -1, 1, 1);
        const D3DXMATRIX at = At(x, y);
        return m_m.AddObject(file, mesh, &box, &at, group, flags, -1);
    }
    int Refs(int i) const {
        const auto* object = m_m.GetObject(i);
        return object ? object->iRefCount.load() : -1;
    }

    testsupport::TempDir m_dir;
    std::wstring m_base;
    faketerrain::ScopedTerrainModels m_fake;
    CTerrainObjectManager m_m;
};

TEST_F(ObjectManagerTest, AddObjectSharesModelsAndNumbersGroupsAndPRTTextures) {
    EmptyWorld();
    const int a = Add(L"Trees\\Oak.P3D", 10, 10, 3, -2, "Trunk");
    const int b = Add(L"trees\\oak.p3d", 20, 10, 3, -2, "TRUNK");
    const int c = Add(L"fx\\fire.ptl", 30, 10, 3, 5, "");
    const int d = Add(L"misc\\note.txt", 40, 10, 3, 0, "");
    ASSERT_EQ(m_m.GetModelNum(), 3);
    EXPECT_EQ(m_m.GetObject(a)->iModel, m_m.GetObject(b)->iModel);
    EXPECT_EQ(m_m.GetModel(0)->Objects, (std::vector<int32_t>{a, b}));
    EXPECT_EQ(m_m.GetModel(0)->MeshName, "trunk");
    EXPECT_EQ(m_m.GetModel(1)->MeshName, "fire");
    EXPECT_EQ(m_m.GetModel(1)->iKind, TERRAIN_MODEL_EMITTER);
    EXPECT_EQ(m_m.GetModel(2)->iKind, TERRAIN_MODEL_NONE);
    EXPECT_EQ(m_m.GetObject(a)->dwHideMark, OBJECT_HIDE_FLAG_MODEL);
    EXPECT_EQ(m_m.GetObject(c)->dwHideMark, OBJECT_HIDE_FLAG_EMITTER);
    EXPECT_EQ(m_m.GetObject(d)->dwHideMark, 0u);
    // Two new groups of one object each; group 5 does not exist; group 0 takes d.
    EXPECT_EQ(m_m.GetGroupNum(), 2);
    EXPECT_EQ(m_m.GetObjectGroup(a), 0);
    EXPECT_EQ(m_m.GetObjectGroup(b), 1);
    EXPECT_EQ(m_m.GetObjectGroup(c), -1);
    EXPECT_EQ(m_m.GetGroup(0)->Objects, (std::vector<int32_t>{a, d}));
    EXPECT_EQ(m_m.GetGroup(2), nullptr);
    // One batch per model without animation; the largest batch is two.
    EXPECT_EQ(m_m.GetModel(0)->Batches.size(), 1u);
    EXPECT_EQ(m_m.GetLargestBatch(), 2);
    // A kind without a resource is referenced without one.
    m_m.SetPosition(40, 10, 0, -1, 0);
    EXPECT_EQ(m_m.GetModel(2)->pResource, nullptr);
    EXPECT_EQ(m_m.GetObject(d)->pInstance, nullptr);

    // PRT numbers: -1 takes the next, a larger one moves the next past it, a smaller one used by an
    // object is replaced by the next, an unused smaller one is taken.
    struct Case {
        int asked;
        int got;
        int next;
    };
    EXPECT_EQ(m_m.GetNextPRTNumber(), 4);
    const Case cases[] = {{8, 8, 9}, {5, 5, 9}, {5, 9, 10}, {-1, 10, 11}, {2, 11, 12}};
    for (const Case& k : cases) {
        const TObjectAABB box = Box(0, 0, 1, 1);
        const int i = m_m.AddObject(L"x.p3d", "x", &box, nullptr, -1, 3, k.asked);
        EXPECT_EQ(m_m.GetObject(i)->iPRTNumber.load(), k.got) << k.asked;
        EXPECT_EQ(m_m.GetNextPRTNumber(), k.next) << k.asked;
    }
}

TEST_F(ObjectManagerTest, RenderStateVisibilityAndQueriesAnswerBadIndicesWithDefaults) {
    EmptyWorld();
    const int a = Add(L"a.p3d", 10, 10);
    EXPECT_EQ(m_m.SetObjectRenderState(a, 0x80, 128), 1);
    EXPECT_EQ(m_m.GetObject(a)->dwFlags & 0x480, 0x480u);
    EXPECT_EQ(m_m.GetObjectRenderState(a), 0x80u | uint64_t(128) << 32);
    EXPECT_EQ(m_m.SetObjectRenderState(a, 0, 255), 1);
    EXPECT_EQ(m_m.GetObject(a)->dwFlags & 0x480, 0u);
    EXPECT_EQ(m_m.SetObjectVisible(a, 0), 1);
    EXPECT_EQ(m_m.GetObject(a)->dwFlags & TERRAIN_OBJECT_FLAGS_VISIBLE, 0u);
    EXPECT_TRUE(m_m.GetObjectIndexByID(0) == std::vector<int>{a});
    EXPECT_TRUE(m_m.GetObjectIndexByID(7).empty());
    for (int bad : {-1, 1, 99}) {
        EXPECT_EQ(m_m.SetObjectRenderState(bad, 1, 1), 0);
        EXPECT_EQ(m_m.GetObjectRenderState(bad), 0u);
        EXPECT_EQ(m_m.TestObjectFlag(bad, ~0u), 0u);
        EXPECT_EQ(m_m.GetObjectTransform(bad), nullptr);
        EXPECT_EQ(m_m.GetObjectGroup(bad), -1);
        EXPECT_EQ(m_m.GetObjectAABB(bad, 1).vMax.x, 0.0f);
        EXPECT_EQ(m_m.AddRefObject(bad, 0), -1);
        EXPECT_EQ(m_m.ReleaseObject(bad), -1);
    }
    // The world box follows the world matrix.
    EXPECT_EQ(m_m.GetObjectAABB(a, 1).vMin.x, 9.0f);
    EXPECT_EQ(m_m.GetObjectAABB(a, 0).vMin.x, -1.0f);
}

// A caster's buffers carry the shadow-volume streams only while shadow volumes are on (object
// shadows in the settings and the effect depth target there): a change of the caster flag reloads a
// loaded object then, to make its buffers again with or without them, and never else.
TEST_F(ObjectManagerTest, AShadowFlagChangeReloadsTheObjectOnlyWhileShadowVolumesAreOn) {
    // A depth target looked at only for being there.
    struct DepthTarget : IDirect3DSurface9 {
        HRESULT GetDesc(D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
        HRESULT LockRect(D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
        HRESULT UnlockRect() override { return D3DERR_INVALIDCALL; }
        IDirect3DTextureDefault9* GetContainerTexture() override { return nullptr; }
        unsigned GetGLTexture() override { return 0; }
        int GetTargetKind() override { return 2; }
    } depth;
    struct Restore {
        DWORD caps = g_DeviceCaps.dwTerrainCaps;
        IDirect3DSurface9* target = g_Effect3D.lpEffectDepthSurf;
        ~Restore() {
            g_DeviceCaps.dwTerrainCaps = caps;
            g_Effect3D.lpEffectDepthSurf = target;
        }
    } restore;
    const struct {
        const char* what;
        bool shadows, target;
        DWORD from, to;
        bool reloads;
    } cases[] = {
        {"volumes on, made a caster", true, true, 0x80, 0x880, true},
        {"volumes on, a caster no more", true, true, 0x880, 0x80, true},
        {"volumes on, another flag changed", true, true, 0x800, 0x880, false},
        {"no object shadows", false, true, 0x80, 0x880, false},
        {"no effect depth target", true, false, 0x80, 0x880, false},
        {"no effect depth target, a caster no more", true, false, 0x880, 0x80, false},
    };
    EmptyWorld();
    m_m.SetPosition(100, 100, 0, -1, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        g_DeviceCaps.dwTerrainCaps = 0;
        g_Effect3D.lpEffectDepthSurf = nullptr;
        const int i = Add(L"a.p3d", 100, 100);
        ASSERT_EQ(m_m.SetObjectRenderState(i, c.from, 255), 1);
        ASSERT_EQ(Refs(i), 1);
        g_DeviceCaps.dwTerrainCaps = c.shadows ? DWORD(TC_OBJECT_SHADOW) : 0u;
        g_Effect3D.lpEffectDepthSurf = c.target ? &depth : nullptr;
        const int made = m_fake.models.created, gone = m_fake.models.destroyed;
        ASSERT_EQ(m_m.SetObjectRenderState(i, c.to, 255), 1);
        EXPECT_EQ(m_fake.models.created - made, c.reloads ? 1 : 0);
        EXPECT_EQ(m_fake.models.destroyed - gone, c.reloads ? 1 : 0);
        EXPECT_EQ(Refs(i), 1);
        const D3DXMATRIX away = At(900, 900);
        m_m.SetObjectTransform(i, &away);  // unloaded: the next case's object loads its model afresh
        ASSERT_EQ(Refs(i), 0);
    }
}

TEST_F(ObjectManagerTest, SaveThenLoadGivesTheSameObjects) {
    EmptyWorld();
    const int a = Add(L"trees\\oak.p3d", 100, 100, 0x1F, -2);
    Add(L"fx\\fire.ptl", 600, 700, 3, 0, "");
    const int c = Add(L"/elsewhere/outside.p3d", 300, 900, 3);
    m_m.SetObjectRenderState(a, 0x880, 64);
    ASSERT_EQ(Save(m_m), 1);

    CTerrainObjectManager back;
    LoadTables(back);
    EXPECT_EQ(back.GetLastError(), "");
    ASSERT_EQ(back.GetObjectNum(), 3);
    ASSERT_EQ(back.GetModelNum(), 3);
    for (int i = 0; i < 3; ++i) {
        const TTerrainObject& o = *m_m.GetObject(i);
        const TTerrainObject& r = *back.GetObject(i);
        EXPECT_EQ(r.dwFlags, o.dwFlags | TERRAIN_OBJECT_FLAGS_PRTTEX) << i;
        EXPECT_EQ(r.iModel, o.iModel);
        EXPECT_EQ(r.iGroup, o.iGroup);
        EXPECT_EQ(r.iPRTNumber.load(), o.iPRTNumber.load());
        EXPECT_EQ(r.dwRenderFlags, o.dwRenderFlags);
        EXPECT_EQ(r.iAlpha, o.iAlpha);
        EXPECT_EQ(r.dwHideMark, o.dwHideMark);
        EXPECT_EQ(0, std::memcmp(&r.Placement, &o.Placement, sizeof(D3DXMATRIX)));
        EXPECT_EQ(r.LocalBox.vMax.y, o.LocalBox.vMax.y);
    }
    EXPECT_EQ(back.GetModel(0)->Path, m_base + L"\\trees\\oak.p3d");
    EXPECT_EQ(back.GetModel(1)->MeshName, "fire");
    // A path outside the model directory is written whole and read back joined to it.
    EXPECT_EQ(back.GetModel(m_m.GetObject(c)->iModel)->Path,
              m_base + L"\\" + m_m.GetModel(m_m.GetObject(c)->iModel)->Path);
    EXPECT_EQ(back.GetNextPRTNumber(), 3);
    // Blocks: 4 x 4 of 250 units; the objects sit in their own blocks.
    EXPECT_EQ(back.GetBlockNum(), 4);
    EXPECT_EQ(back.GetBlock(2, 2)->Objects, (std::vector<int32_t>{1}));
}

// A model's file is saved relative to the model directory only when a separator follows the
// directory in its path: a neighbour folder whose name begins with the directory's, and the
// directory itself, are saved whole, so each names its own file when read back. A name past 259
// bytes is cut before a character, never inside one.
TEST_F(ObjectManagerTest, SavedModelNamesAreRelativeOnlyInsideTheModelDirectory) {
    const std::wstring dir = L"/maps/models";
    const std::wstring longName = dir + L"/" + std::wstring(200, L'\u00E9') + L".p3d";
    std::string longSaved;  // 129 characters of two bytes each: 258 of the 259 bytes
    for (int i = 0; i < 129; ++i)
        longSaved += "\xC3\xA9";
    m_m.Load(1000, 250, nullptr, nullptr, dir.c_str(), nullptr, dir.c_str(), m_base.c_str(), nullptr);
    const struct {
        std::wstring path;
        std::string saved;
    } cases[] = {
        {dir + L"/trees/oak.p3d", "trees/oak.p3d"},
        {dir + L"\\rock.p3d", "rock.p3d"},
        {dir + L"2/oak.p3d", "/maps/models2/oak.p3d"},
        {dir, "/maps/models"},
        {longName, longSaved},
    };
    for (const auto& c : cases)
        Add(c.path.c_str(), 100, 100);
    ASSERT_EQ(m_m.Save(Path("scene.fl").c_str(), Path("scene.ol").c_str(), dir.c_str(), Path("scene.al").c_str(),
                       dir.c_str()),
              1);
    const std::string bytes = m_dir.read("objects/scene.fl");
    ObjectModelTable table;
    std::string error;
    ASSERT_TRUE(ParseObjectModelTable(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), table, error))
        << error;
    ASSERT_EQ(table.models.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(table.models[i].file, cases[i].saved) << i;
}

TEST_F(ObjectManagerTest, LoadRenumbersGroupsAndReportsBadAnimationsAndBadTables) {
    ObjectModelTable models;
    models.models.push_back({0, "a.p3d", "a", -1, 0});
    std::vector<ObjectTableAnimate> animates(1);
    animates[0].bon = "a.bon";
    animates[0].group = "g";
    animates[0].entries.push_back({1, 0, 1.0f});
    std::vector<ObjectTableObject> objects = {Used(0, 10, 10, 7), Used(0, 20, 10, 3), Used(0, 30, 10, 7),
                                              Used(0, 40, 10), ObjectTableObject()};
    objects[1].flags |= TERRAIN_OBJECT_FLAGS_RIGID_BIND;
    objects[1].animate = 2;
    objects[1].animation = -1;
    objects[2].flags |= TERRAIN_OBJECT_FLAGS_RIGID_BIND;
    objects[2].animate = 0;
    objects[2].animation = 0;
    WriteTables(models, animates, objects);
    testing::internal::CaptureStdout();
    LoadTables(m_m);
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "Terrain Animate Data Error!\n");
    ASSERT_EQ(m_m.GetObjectNum(), 5);
    EXPECT_EQ(m_m.GetObjectGroup(0), 0);
    EXPECT_EQ(m_m.GetObjectGroup(1), 1);
    EXPECT_EQ(m_m.GetObjectGroup(2), 0);
    EXPECT_EQ(m_m.GetObjectGroup(3), -1);
    EXPECT_EQ(m_m.GetAnimate(0)->Entries[0].Objects, (std::vector<int32_t>{2}));
    // Objects of one model split in batches by animation: (-1,-1), (2,-1) and (0,0).
    EXPECT_EQ(m_m.GetModel(0)->Batches.size(), 3u);
    // The free slot lands in block (0, 0) with an all-zero box.
    EXPECT_EQ(m_m.GetObject(4)->bUsed.load(), 0);
    ASSERT_EQ(Save(m_m), 1);
    CTerrainObjectManager back;
    LoadTables(back);
    EXPECT_EQ(back.GetObjectGroup(1), 1);
    EXPECT_EQ(back.GetGroupNum(), 2);

    // A table naming a model that does not exist is refused whole; the other tables still load.
    objects[3].model = 4;
    WriteTables(models, animates, objects);
    CTerrainObjectManager refused;
    LoadTables(refused);
    EXPECT_EQ(refused.GetObjectNum(), 0);
    EXPECT_EQ(refused.GetModelNum(), 1);
    EXPECT_NE(refused.GetLastError().find("model index 4"), std::string::npos) << refused.GetLastError();
    EXPECT_EQ(refused.GetBlockNum(), 4);
    // Missing files give empty tables and blocks from the sizes.
    std::filesystem::remove_all(m_dir.path() + "/objects");
    CTerrainObjectManager none;
    LoadTables(none);
    EXPECT_EQ(none.GetObjectNum(), 0);
    EXPECT_EQ(none.GetLastError(), "");
    EXPECT_EQ(none.GetBlockNum(), 4);
    EXPECT_EQ(Save(none), 0);  // the folder is gone: the model table does not open
}

TEST_F(ObjectManagerTest, RingSizeAndTheLoadAndKeepWindows) {
    EmptyWorld();
    struct Case {
        int range;
        int ring;
    };
    for (const Case& c : {Case{1000, 9}, Case{1100, 11}, Case{250, 3}, Case{100, 3}}) {
        m_m.SetSceneRange(c.range, 0);
        EXPECT_EQ(m_m.GetRingSize(), c.ring) << c.range;
    }
    // 40 x 40 blocks of 25 units, ring 3: a 3 x 3 window, kept one block further.
    m_m.Load(1000, 25, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
    m_m.SetSceneRange(25, 0);
    std::vector<int> at(40);
    for (int bx = 0; bx < 40; ++bx)
        at[size_t(bx)] = Add(L"a.p3d", bx * 25.0f + 12.0f, 512.0f);
    EXPECT_EQ(m_m.SetPosition(512, 512, 7, -1, 0), 1);  // block (20, 20): columns 19..21 load
    EXPECT_EQ(m_m.GetLoadedBlockNum(), 9);
    EXPECT_EQ(Refs(at[19]) + Refs(at[20]) + Refs(at[21]), 3);
    EXPECT_EQ(Refs(at[18]) + Refs(at[22]), 0);
    EXPECT_EQ(m_m.SetPosition(520, 520, 7, -1, 0), 0);  // same block
    EXPECT_EQ(m_m.SetPosition(537, 512, 7, -1, 0), 1);  // one block east: 20..22 load, 19 kept
    EXPECT_EQ(Refs(at[19]) + Refs(at[20]) + Refs(at[21]) + Refs(at[22]), 4);
    EXPECT_EQ(m_m.SetPosition(562, 512, 7, -1, 0), 1);  // and again: 19 is two away and goes
    EXPECT_EQ(Refs(at[19]), 0);
    EXPECT_EQ(Refs(at[20]), 1);
    // force reloads everything in place.
    EXPECT_EQ(m_m.SetPosition(562, 512, 7, -1, 1), 1);
    EXPECT_EQ(m_m.GetLoadedBlockNum(), 9);
    EXPECT_EQ(Refs(at[20]), 0);
    EXPECT_EQ(Refs(at[22]), 1);
}

TEST_F(ObjectManagerTest, ReferenceCountsFollowBlocksAndMovesAndNeverGoBelowZero) {
    EmptyWorld(250);
    const TObjectAABB wide = Box(-20, -1, 20, 1);
    const D3DXMATRIX onEdge = At(250, 100);
    const int span = m_m.AddObject(L"a.p3d", "a", &wide, &onEdge, -1, 3, -1);
    EXPECT_EQ(m_m.GetBlock(0, 0)->Objects.size(), 1u);
    EXPECT_EQ(m_m.GetBlock(1, 0)->Objects.size(), 1u);
    m_m.SetPosition(100, 100, 0, -1, 0);  // window of blocks -1..1: both hold the object
    EXPECT_EQ(Refs(span), 2);
    m_m.SetPosition(900, 900, 0, -1, 0);
    EXPECT_EQ(Refs(span), 0);
    EXPECT_EQ(m_fake.models.resources.size(), 0u);

    // A release without a reference is ignored: the next reference loads again.
    EXPECT_EQ(m_m.ReleaseObject(span), 0);
    EXPECT_EQ(Refs(span), 0);
    EXPECT_EQ(m_m.AddRefObject(span, 0), 1);
    EXPECT_NE(m_m.GetObject(span)->pInstance, nullptr);
    EXPECT_EQ(m_m.ReleaseObject(span), 0);

    // Moving across a block edge moves the object between blocks; it stays referenced while a
    // loaded block holds it, and the same matrix does nothing.
    m_m.SetPosition(100, 100, 0, -1, 0);
    const int mover = Add(L"a.p3d", 100, 100);
    EXPECT_EQ(Refs(mover), 1);
    const D3DXMATRIX east = At(400, 100);
    EXPECT_EQ(m_m.SetObjectTransform(mover, &east), 1);
    EXPECT_EQ(m_m.GetBlock(0, 0)->Objects, (std::vector<int32_t>{span}));
    EXPECT_EQ(m_m.GetBlock(1, 0)->Objects, (std::vector<int32_t>{span, mover}));
    EXPECT_EQ(Refs(mover), 1);
    EXPECT_EQ(m_m.SetObjectTransform(mover, &east), 1);
    EXPECT_EQ(m_m.SetObjectTransform(mover, nullptr), 1);
    const D3DXMATRIX far = At(900, 900);
    m_m.SetObjectTransform(mover, &far);
    EXPECT_EQ(Refs(mover), 0);
    EXPECT_EQ(m_m.GetBlock(3, 3)->Objects, (std::vector<int32_t>{mover}));

    // After a release nothing is left to stream or move.
    EXPECT_EQ(m_m.Release(), 1);
    EXPECT_EQ(m_m.GetBlock(0, 0), nullptr);
    EXPECT_EQ(m_m.SetPosition(500, 500, 0, -1, 1), 1);
    EXPECT_EQ(m_m.GetLoadedBlockNum(), 0);
    EXPECT_EQ(m_m.SetObjectTransform(mover, &east), 0);
}

// The engine's meter counts the objects' PRT textures as their first reference comes and their last goes;
// scripts may write any int there, and a count at an end of the range stays there instead of overflowing.
TEST_F(ObjectManagerTest, TheMetersObjectCountStaysWithinAnIntWhateverAScriptWroteThere) {
    EmptyWorld(250);
    const int object = Add(L"a.p3d", 900, 900);
    ASSERT_EQ(Refs(object), 0);
    const int32_t kept = g_PerformanceMeter.m_iTotalObjectPRTTexNum;
    const struct {
        int32_t written;
        bool release;  // the last reference goes; else the first comes
        int32_t counted;
    } rows[] = {
        {7, false, 8},
        {7, true, 6},
        {INT32_MAX, false, INT32_MAX},
        {INT32_MIN, true, INT32_MIN},
    };
    for (const auto& row : rows) {
        if (row.release) {
            ASSERT_EQ(m_m.AddRefObject(object, 0), 1);
        }
        g_PerformanceMeter.m_iTotalObjectPRTTexNum = row.written;
        EXPECT_EQ(row.release ? m_m.ReleaseObject(object) : m_m.AddRefObject(object, 0), row.release ? 0 : 1);
        EXPECT_EQ(g_PerformanceMeter.m_iTotalObjectPRTTexNum, row.counted) << row.written;
        if (!row.release)
            m_m.ReleaseObject(object);
        EXPECT_EQ(Refs(object), 0);
    }
    g_PerformanceMeter.m_iTotalObjectPRTTexNum = kept;
}

TEST_F(ObjectManagerTest, EveryReferenceIsGivenBackForEveryModelKind) {
    // Meshes, emitters and packages, each playing an animation entry; one mesh attached to a bone.
    ObjectModelTable models;
    models.models.push_back({0, "door.p3d", "hinge", -1, 0});
    models.models.push_back({0, "smoke.ptl", "", -1, 0});
    models.models.push_back({0, "glow.epk", "", -1, 0});
    std::vector<ObjectTableAnimate> animates(1);
    animates[0] = {"door.bon", "door", "", 0, {{1, 0, 1.0f}, {1, 1, 2.0f}}};
    std::vector<ObjectTableObject> objects;
    for (int model = 0; model < 3; ++model)
        for (int entry = 0; entry < 2; ++entry) {
            ObjectTableObject o = Used(model, 100.0f + 30.0f * model, 100.0f + 30.0f * entry);
            o.flags |= TERRAIN_OBJECT_FLAGS_RIGID_BIND | TERRAIN_OBJECT_FLAGS_RANDVALUE;
            o.animate = 0;
            o.animation = entry;
            o.randomValue = model == 2 ? 5 : -1;
            objects.push_back(o);
        }
    WriteTables(models, animates, objects);
    m_fake.models.boneNames["door"] = {"root", "hinge"};
    m_fake.models.boneMatrix._43 = 5.0f;  // the hinge bone stands 5 units up
    LoadTables(m_m);
    m_m.SetSceneRange(250, 0);
    for (int round = 0; round < 2; ++round) {
        m_m.SetPosition(100, 100, 0, -1, 0);
        ASSERT_EQ(m_fake.models.groups.size(), 1u);
        EXPECT_EQ(m_fake.models.LiveBoneInstances(), 2);
        EXPECT_EQ(m_fake.models.instances.size(), 4u);  // emitter and package clones
        EXPECT_EQ(m_m.GetAnimate(0)->iRefCount, 6);
        EXPECT_EQ(m_m.GetObject(0)->iAttachBone, 1);  // the mesh "hinge" hangs on bone 1 and is posed
        EXPECT_EQ(m_m.GetObject(0)->World._43, 5.0f);
        EXPECT_EQ(m_m.GetObject(0)->World._41, 100.0f);
        EXPECT_EQ(m_m.GetObject(1)->iAttachBone, 1);
        EXPECT_EQ(faketerrain::Models::AsInstance(m_m.GetObject(4)->pInstance)->playStart, 5.0f);
        EXPECT_EQ(faketerrain::Models::AsInstance(m_m.GetObject(2)->pInstance)->playStart, -1.0f);
        m_m.Update(0.5f);
        EXPECT_EQ((*m_fake.models.groups.begin())->frames[0], 15.0f * float(round + 1));  // entry times go on
        m_m.SetPosition(900, 900, 0, -1, 0);
        EXPECT_EQ(m_fake.models.groups.size(), 0u) << round;
        EXPECT_EQ(m_fake.models.instances.size(), 0u);
        EXPECT_EQ(m_fake.models.resources.size(), 0u);
        EXPECT_EQ(m_m.GetAnimate(0)->iRefCount, 0);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(Refs(i), 0);
    }
}

TEST_F(ObjectManagerTest, UpdateSetsDistanceBitsAndTurnsBillboards) {
    EmptyWorld(1000);
    const int far = Add(L"a.p3d", 500, 500);
    m_m.SetPosition(500, 500, 0, -1, 0);
    // The camera looks along +y from (500, 0, 0): view z is the distance along y.
    TObjectViewInfo view;
    view.bCamera = true;
    view.vCameraPos = _POINT3(500, 0, 0);
    D3DXMatrixIdentity(&view.View);
    view.View._22 = 0.0f;
    view.View._23 = -1.0f;
    view.View._32 = 1.0f;
    view.View._33 = 0.0f;
    view.View._43 = 0.0f;
    view.fFogFar = 400.0f;
    m_m.SetViewInfo(view);
    TTerrainObject& o = const_cast<TTerrainObject&>(*m_m.GetObject(far));
    o.iVisibleRange = -50;  // half the fog distance: 200 units
    struct Case {
        float y;  // object position; its nearest point is y - 1 away
        DWORD bits;
    };
    for (const Case& c : {Case{150, 0u}, Case{260, TOVF_OVERVR}, Case{350, TOVF_OVERVR | TOVF_OVERVRREFLECT}}) {
        const D3DXMATRIX at = At(500, c.y);
        m_m.SetObjectTransform(far, &at);
        m_m.Update(0.1f);
        EXPECT_EQ(m_m.GetObject(far)->dwFrameBits & 3, c.bits) << c.y;
    }
    // With visible-range culling an emitter beyond its range moves its particles on but shoots
    // no new ones; within range it shoots.
    const DWORD caps = g_DeviceCaps.dwTerrainCaps;
    g_DeviceCaps.dwTerrainCaps = TC_VISIBLERANGE_CULL;
    const int smoke = Add(L"smoke.ptl", 500, 350, 3, -1, "");
    const_cast<TTerrainObject&>(*m_m.GetObject(smoke)).iVisibleRange = 100;
    const auto* instance = faketerrain::Models::AsInstance(m_m.GetObject(smoke)->pInstance);
    ASSERT_NE(instance, nullptr);
    m_m.Update(0.1f);
    EXPECT_EQ(instance->updates, 1);
    EXPECT_EQ(instance->emits, 0);
    const D3DXMATRIX near = At(500, 50);
    m_m.SetObjectTransform(smoke, &near);
    m_m.Update(0.1f);
    EXPECT_EQ(instance->updates, 2);
    EXPECT_EQ(instance->emits, 1);
    EXPECT_EQ(instance->world._42, 50.0f);
    g_DeviceCaps.dwTerrainCaps = caps;

    // A billboard whose Z axis points at the camera keeps its matrix; one pointing away turns.
    const int board = Add(L"b.p3d", 520, 500, 3 | TERRAIN_OBJECT_FLAGS_BILLBOARD);
    view.vCameraPos = _POINT3(520, 500, 100);
    m_m.SetViewInfo(view);
    m_m.Update(0.1f);
    EXPECT_EQ(m_m.GetObject(board)->World._33, 1.0f);
    view.vCameraPos = _POINT3(520, 500, -100);
    m_m.SetViewInfo(view);
    m_m.Update(0.1f);
    EXPECT_NEAR(m_m.GetObject(board)->World._33, -1.0f, 1e-5f);
    EXPECT_EQ(m_m.GetObject(board)->World._41, 520.0f);
}

TEST_F(ObjectManagerTest, CollisionTrianglesAreFiledPerCellWithHeightRanges) {
    m_m.Load(1000, 256, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
    struct Cell {
        int block;
        unsigned limit;
        int size;
    };
    // A limit past the block (a script's -1 among them) takes the block's own width.
    for (const Cell& c : {Cell{256, 20, 16}, Cell{250, 20, 10}, Cell{256, 0, 0}, Cell{250, 0xFFFFFFFFu, 250}}) {
        m_m.Load(1000, c.block, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
        m_m.SetSceneRange(c.block, c.limit);
        EXPECT_EQ(m_m.GetTriCellSize(), c.size) << c.block << " " << c.limit;
    }
    m_m.Load(1024, 256, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), m_base.c_str(), nullptr);
    m_m.SetSceneRange(256, 16);
    ASSERT_EQ(m_m.GetTriCellNum(), 64);
    m_fake.models.geometry["ramp"] = faketerrain::Quad(20, 5, 32, 10, 3);
    m_fake.models.geometry["low"] = faketerrain::Quad(20, 5, 24, 10, -2);
    m_fake.models.geometry["neg"] = faketerrain::Quad(-10, 5, -2, 10, 0);
    m_fake.models.geometry["part"] = faketerrain::Quad(-10, 5, 4, 10, 0);
    m_m.SetPosition(10, 10, 0, -1, 0);
    const auto add = [this](const char* mesh, DWORD flags) {
        const TObjectAABB box = Box(-20, 0, 40, 20);
        return m_m.AddObject(L"m.p3d", mesh, &box, nullptr, -1, flags, -1);
    };
    const int ramp = add("ramp", 3 | TERRAIN_OBJECT_FLAGS_COLLISION);
    const TTerrainObject* o = m_m.GetObject(ramp);
    EXPECT_EQ(o->iTriX0, 1);  // x from 20 to 32: columns 1 and 2
    EXPECT_EQ(o->iTriX1, 2);
    EXPECT_EQ(o->iTriNum, 2);
    EXPECT_EQ(o->iMeshDataIndex, 3);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->Entries.size(), 1u);
    EXPECT_EQ(m_m.GetTriCell(2, 0)->Entries[0].Triangles.size(), 2u);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->fCollisionMax, 3.0f);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->bPickSet, 0);
    const int low = add("low", 3 | TERRAIN_OBJECT_FLAGS_COLLISION | TERRAIN_OBJECT_FLAGS_PICK);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->fCollisionMin, -2.0f);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->fPickMax, -2.0f);
    const int neg = add("neg", 3 | TERRAIN_OBJECT_FLAGS_COLLISION);
    EXPECT_EQ(m_m.GetObject(neg)->iTriX0, -1);  // wholly at negative x: not filed
    const int part = add("part", 3 | TERRAIN_OBJECT_FLAGS_COLLISION);
    EXPECT_EQ(m_m.GetObject(part)->iTriX0, 0);  // partly negative: clamped into column 0
    EXPECT_EQ(m_m.GetObject(part)->iTriX1, 0);
    // Removing objects recomputes the ranges; the last one leaves the cell unset.
    EXPECT_EQ(m_m.ClearObjectTriangles(low), 1);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->fCollisionMin, 3.0f);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->bPickSet, 0);
    EXPECT_EQ(m_m.ClearObjectTriangles(ramp), 1);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->Entries.size(), 0u);
    EXPECT_EQ(m_m.GetTriCell(1, 0)->bCollisionSet, 0);
    EXPECT_EQ(m_m.ClearObjectTriangles(ramp), 0);
    // The mark wraps after 0xFFFE, clearing the marks.
    EXPECT_EQ(m_m.BuildObjectTriangles(ramp), 1);
    TTerrainObject& r = const_cast<TTerrainObject&>(*m_m.GetObject(ramp));
    r.TriMarks[1] = 9;
    r.wTriMark = 0xFFFD;
    EXPECT_EQ(r.ClearTriMark(), 0xFFFE);
    EXPECT_EQ(r.ClearTriMark(), 0);
    EXPECT_EQ(r.TriMarks[1], 0);
    // Emitters and bone-attached meshes get no triangles; a release clears them.
    const TObjectAABB box = Box(0, 0, 10, 10);
    const int fx = m_m.AddObject(L"f.ptl", "", &box, nullptr, -1, 3 | TERRAIN_OBJECT_FLAGS_COLLISION, -1);
    EXPECT_EQ(m_m.GetObject(fx)->iTriX0, -1);
    m_m.SetPosition(900, 900, 0, -1, 0);
    EXPECT_TRUE(m_m.GetObject(ramp)->TriMarks.empty());
    for (int x = 0; x < 3; ++x)
        EXPECT_TRUE(m_m.GetTriCell(x, 0)->Entries.empty()) << x;
}

TEST_F(ObjectManagerTest, ReductionCompactsTablesAndKeepsOnlyLivePRTFiles) {
    ObjectModelTable models;
    models.models.push_back({0, "a.p3d", "a", -1, 0});
    models.models.push_back({0, "unused.p3d", "u", -1, 0});
    models.models.push_back({0, "b.p3d", "b", -1, 0});
    std::vector<ObjectTableAnimate> animates(3);
    animates[0] = {"empty.bon", "e", "", 0, {}};
    animates[1] = {"door.bon", "door", "", 0, {{1, 0, 1.0f}}};
    animates[2] = {"idle.bon", "idle", "", 0, {{1, 0, 1.0f}}};
    // Slots [A, free, B, free]; A in group 9, B in group 4 playing record 1; record 2 has an
    // entry that nobody plays.
    std::vector<ObjectTableObject> objects = {Used(0, 10, 10, 9), ObjectTableObject(), Used(2, 20, 10, 4),
                                              ObjectTableObject()};
    objects[2].flags |= TERRAIN_OBJECT_FLAGS_RIGID_BIND | TERRAIN_OBJECT_FLAGS_PRTTEX;
    objects[2].animate = 1;
    objects[2].animation = 0;
    objects[2].prtNumber = 6;
    objects[2].prtFlag = 1;
    objects[0].flags |= TERRAIN_OBJECT_FLAGS_PRTTEX;
    objects[0].prtNumber = 3;  // no PRT flag: its files go
    WriteTables(models, animates, objects);
    for (const char* f : {"6.dds", "6.pvr", "3.dds", "12.dds", "notes.txt", "keep.png"})
        m_dir.write(std::string("objects/") + f, "x");
    LoadTables(m_m);
    m_m.SetSceneRange(250, 0);
    m_m.SetPosition(10, 10, 0, -1, 0);
    ASSERT_EQ(Refs(2), 1);

    EXPECT_EQ(m_m.ReduceObjectTable(OBJECT_REDUCE_OBJECT | OBJECT_REDUCE_GROUP | OBJECT_REDUCE_ANIMATE_MODEL), 1);
    ASSERT_EQ(m_m.GetObjectNum(), 2);
    EXPECT_EQ(m_m.GetObject(1)->iPRTNumber.load(), 6);
    EXPECT_EQ(m_m.GetModel(m_m.GetObject(1)->iModel)->Objects, (std::vector<int32_t>{1}));
    EXPECT_EQ(m_m.GetGroup(m_m.GetObjectGroup(1))->Objects, (std::vector<int32_t>{1}));
    // Record 0 (no entries) is gone and the last record took its place; record 2's unplayed
    // entry keeps it.
    ASSERT_EQ(m_m.GetAnimateNum(), 2);
    EXPECT_EQ(m_m.GetAnimate(0)->GroupName, "idle");
    EXPECT_EQ(m_m.GetObject(1)->iAnimate, 1);
    EXPECT_EQ(m_m.GetAnimate(1)->Entries[0].Objects, (std::vector<int32_t>{1}));
    // The unused model is gone; the last took its place.
    ASSERT_EQ(m_m.GetModelNum(), 2);
    EXPECT_EQ(m_m.GetObject(1)->iModel, 1);
    EXPECT_EQ(m_m.GetModel(1)->MeshName, "b");
    // The viewer's blocks were reloaded.
    EXPECT_EQ(Refs(0), 1);
    EXPECT_EQ(Refs(1), 1);
    // Only the files of the used object with a PRT flag remain among .dds and .pvr.
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(m_dir.path() + "/objects"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"6.dds", "6.pvr", "keep.png", "notes.txt", "scene.al", "scene.fl",
                                              "scene.ol"}));
}

TEST_F(ObjectManagerTest, ReductionOfGroupsMovesTheLastIntoEmptySlots) {
    ObjectModelTable models;
    models.models.push_back({0, "a.p3d", "a", -1, 0});
    WriteTables(models, {}, {Used(0, 1, 1, 11), Used(0, 2, 1, 12), Used(0, 3, 1, 13), Used(0, 4, 1, 14)});
    LoadTables(m_m);
    ASSERT_EQ(m_m.GetGroupNum(), 4);
    // Editing emptied groups 0 and 2: [empty, {1}, empty, {3}].
    for (int g : {0, 2}) {
        const_cast<TTerrainGroup*>(m_m.GetGroup(g))->Objects.clear();
        const_cast<TTerrainObject*>(m_m.GetObject(g))->iGroup = -1;
    }
    m_m.ReduceObjectTable(OBJECT_REDUCE_GROUP);
    ASSERT_EQ(m_m.GetGroupNum(), 2);
    EXPECT_EQ(m_m.GetGroup(0)->Objects, (std::vector<int32_t>{3}));
    EXPECT_EQ(m_m.GetGroup(1)->Objects, (std::vector<int32_t>{1}));
    EXPECT_EQ(m_m.GetObjectGroup(3), 0);
    EXPECT_EQ(m_m.GetObjectGroup(1), 1);
    EXPECT_EQ(m_m.GetObjectNum(), 4);  // nothing else changed
    EXPECT_EQ(m_m.GetModelNum(), 1);
}

}  // namespace

namespace {

// The table and PRT folder names come from the terrain's table, which a script may have written:
// neither a save nor a reduction writes, moves or deletes one of the client's own files, whatever
// the spelling.
TEST_F(ObjectManagerTest, SaveAndReductionLeaveTheClientsOwnFilesAlone) {
    const std::string docs = m_dir.path();
    m_dir.write("account.cfg", "token");
    m_dir.write("versionid.dat", "5");
    for (const char* f : {"3.dds", "6.pvr"})
        m_dir.write(std::string("patchstage.tmp/") + f, "staged");
    std::filesystem::create_directory_symlink(docs, docs + "/link");
    std::filesystem::create_hard_link(docs + "/account.cfg", docs + "/alias.cfg");
    const auto untouched = [&]() {
        EXPECT_EQ(m_dir.read("account.cfg"), "token");
        EXPECT_EQ(m_dir.read("versionid.dat"), "5");
        EXPECT_EQ(m_dir.read("patchstage.tmp/3.dds"), "staged");
        EXPECT_EQ(m_dir.read("patchstage.tmp/6.pvr"), "staged");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(docs + "/patchstage.tmp"), {}), 2);
    };

    EmptyWorld();
    Add(L"trees\\oak.p3d", 100, 100);
    int row = 0;
    for (const wchar_t* spelling : {L"account.cfg", L"ACCOUNT.CFG", L".\\account.cfg", L"\\\\account.cfg",
                                    L"objects\\..\\account.cfg", L"link\\account.cfg", L"alias.cfg", L"VersionID.dat",
                                    L"patchstage.tmp\\scene.ol", L"link\\\\PatchStage.tmp\\.\\scene.ol"}) {
        const std::wstring table = m_base + L"\\" + spelling;
        EXPECT_EQ(
            m_m.Save(Path("scene.fl").c_str(), table.c_str(), m_base.c_str(), Path("scene.al").c_str(), m_base.c_str()),
            0)
            << "spelling " << row++;
        EXPECT_NE(m_m.GetLastError().find("the client's own file"), std::string::npos) << m_m.GetLastError();
        // Nothing of the save is written when one of its names is refused.
        EXPECT_FALSE(std::filesystem::exists(docs + "/objects/scene.fl"));
        untouched();
    }
    ASSERT_EQ(Save(m_m), 1);
    m_m.Release();

    // A PRT folder that is the staging folder: its files are neither moved nor deleted.
    for (const wchar_t* folder : {L"patchstage.tmp", L"PatchStage.TMP", L"link\\.\\patchstage.tmp"}) {
        CTerrainObjectManager m;
        m.Load(1000, 250, Path("scene.fl").c_str(), Path("scene.ol").c_str(), m_base.c_str(), Path("scene.al").c_str(),
               m_base.c_str(), (m_base + L"\\" + folder).c_str(), nullptr);
        EXPECT_EQ(m.ReduceObjectTable(OBJECT_REDUCE_OBJECT | OBJECT_REDUCE_GROUP | OBJECT_REDUCE_ANIMATE_MODEL), 1);
        untouched();
        m.Release();
    }

    // A save deletes the light maps of a freed slot: not in the staging folder.
    CTerrainObjectManager m;
    m.Load(1000, 250, nullptr, nullptr, m_base.c_str(), nullptr, m_base.c_str(), (m_base + L"\\patchstage.tmp").c_str(),
           nullptr);
    const TObjectAABB box = Box(-1, -1, 1, 1);
    const D3DXMATRIX at = At(10, 10);
    const int freed = m.AddObject(L"a.p3d", "a", &box, &at, -1, 3, 3);
    ASSERT_GE(freed, 0);
    const_cast<TTerrainObject*>(m.GetObject(freed))->bUsed = 0;  // as an editor frees a slot
    EXPECT_EQ(m.Save(Path("scene.fl").c_str(), Path("scene.ol").c_str(), m_base.c_str(), Path("scene.al").c_str(),
                     m_base.c_str()),
              1);
    untouched();
    m.Release();
}

}  // namespace
