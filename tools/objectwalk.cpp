// objectwalk: writes the object tables of a generated map (meshes, emitters and effect packages on a
// grid, some playing bone animations, some grouped), loads them into a terrain object manager, walks
// a viewer along a diagonal path and prints, at every step, the object blocks loaded and dropped and
// the reference counts of objects, models and animations. At the end it saves and reloads the
// tables and checks that every reference was given back.
//
// The models' resources are counted stand-ins (no device is opened): the walk shows the streaming
// and the reference counting, not the drawing.
//
// usage: objectwalk <directory> [--objects N] [--range R] [--step S]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "foundation/FileSystem.h"
#include "world/objects/TerrainObjectManager.h"

using namespace D3D_Engine;

namespace {

// Counts what the manager creates and destroys.
class CountingModels : public ITerrainModelServices {
public:
    // Each count but the last goes up on creation and down on release, so it must be back at 0
    // after the managers are gone. created only goes up and tells how many resources were made in
    // all.
    int resources = 0, instances = 0, groups = 0, boneInstances = 0, created = 0;

    void* CreateResource(int, const wchar_t*, const char*, DWORD) override {
        ++resources;
        ++created;
        // The allocated int stands for the resource. It gives each one a distinct address that is
        // not null, and DestroyResource must delete it as the same type.
        return new int(0);
    }
    void DestroyResource(int, void* r) override {
        if (r) {
            --resources;
            delete static_cast<int*>(r);
        }
    }
    void BuildMesh(void*, DWORD, bool) override {}
    void ReleaseMeshBuilds(void*) override {}
    void* CreateInstance(int kind, void* r) override {
        // A mesh's instance is the resource itself, so nothing is allocated or counted. Other
        // kinds get an int of their own.
        if (kind == TERRAIN_MODEL_MESH)
            return r;
        ++instances;
        return new int(1);
    }
    // The kind is ignored, so this may be called only with pointers from the counted branch of
    // CreateInstance; a mesh's pointer belongs to DestroyResource.
    void ReleaseInstance(int, void* i) override {
        --instances;
        delete static_cast<int*>(i);
    }
    void PlayPackage(void*, float) override {}
    void UpdateInstance(int, void*, const D3DXMATRIX&, float, bool) override {}
    bool GetMeshGeometry(void*, TerrainMeshGeometry& out) override {
        // A 4 x 4 unit square at height 1 round the object's origin.
        out = TerrainMeshGeometry();
        // Four corners with three coordinates each, then two triangles of four numbers: three
        // corner indices and a 0. The triangles (0, 1, 2) and (0, 2, 3) share the diagonal from
        // corner 0 to corner 2.
        out.positions = {-2, -2, 1, 2, -2, 1, 2, 2, 1, -2, 2, 1};
        out.faces = {0, 1, 2, 0, 0, 2, 3, 0};
        D3DXMatrixIdentity(&out.frame);
        return true;
    }
    CBoneGroup* LoadBoneGroup(const wchar_t*, const char*, const wchar_t*) override {
        ++groups;
        // The pointer is only a handle to an int and must never be used as a CBoneGroup.
        // FreeBoneGroup casts it back before the delete.
        return reinterpret_cast<CBoneGroup*>(new int(2));
    }
    void FreeBoneGroup(CBoneGroup* g) override {
        if (g) {
            --groups;
            delete reinterpret_cast<int*>(g);
        }
    }
    int CreateBoneInstance(CBoneGroup*, int, bool, bool, float) override {
        ++boneInstances;
        // Numbers are never used again, so a number that was released cannot be mistaken for a
        // later instance.
        live.insert(nextInstance);
        return nextInstance++;
    }
    // erase returns 1 for a live number and 0 otherwise, so releasing the same instance twice
    // lowers the count only once.
    void ReleaseBoneInstance(CBoneGroup*, int i) override { boneInstances -= static_cast<int>(live.erase(i)); }
    bool HasBoneInstance(CBoneGroup*, int i) override { return live.count(i) != 0; }
    void SetBoneFrame(CBoneGroup*, int, float) override {}
    int FindBone(CBoneGroup*, const char*) override { return -1; }
    int BoneCount(CBoneGroup*) override { return 0; }
    bool GetBoneMatrix(CBoneGroup*, int, int, D3DXMATRIX*) override { return false; }
    IDirect3DTexture9* LoadPRTTexture(const wchar_t*, const wchar_t*) override { return nullptr; }

private:
    std::set<int> live;
    int nextInstance = 0;
};

// The object grid has 32 columns 64 units apart, which fills the 2048 units exactly. A block of
// 256 units covers 4 by 4 grid places.
constexpr int kWorld = 2048;
constexpr int kBlock = 256;

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // fclose comes first in the expression, so the file is closed even after a short write, and an
    // error on closing counts as a failure too.
    return std::fclose(f) == 0 && ok;
}

// Builds the tables from the object number alone, so the same count gives the same map on each
// run. The position in the model list is the number that objects use, so its order is tied to the
// i % 4 below.
bool WriteTables(const std::string& dir, int count) {
    ObjectModelTable models;
    models.models.push_back({0, "models\\house.p3d", "house", -1, 0});
    models.models.push_back({0, "models\\tree.p3d", "tree", -1, 0});
    models.models.push_back({0, "effects\\smoke.ptl", "smoke", -1, 0});
    models.models.push_back({0, "effects\\glow.epk", "glow", -1, 0});
    std::vector<ObjectTableAnimate> animates(1);
    animates[0] = {"anims\\flag.bon", "flag", "", 0, {{TERRAIN_BG_FLAGS_LOOP, 0, 1.0f}}};
    std::vector<ObjectTableObject> objects;
    const int side = 1;
    int n = 0;
    for (int i = 0; n < count; ++i) {
        // Objects fill the grid row by row: number 33 has gx 1 and gy 1 and stands at (96, 96).
        // The last column is at 32 + 64 * 31 = 2016, still inside the world.
        const int gx = i % 32, gy = i / 32;
        ObjectTableObject o;
        o.used = true;
        o.model = i % 4;
        o.flags = TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER;
        if (o.model == 0)
            o.flags |= TERRAIN_OBJECT_FLAGS_COLLISION;
        // Every fifth object is bound to the one animation. As 5 and 4 have no common factor,
        // these objects run through all four models: 0, 5, 10 and 15 use models 0, 1, 2 and 3.
        if (i % 5 == 0) {
            o.flags |= TERRAIN_OBJECT_FLAGS_RIGID_BIND;
            o.animate = 0;
            o.animation = 0;
        }
        D3DXMatrixIdentity(&o.placement);
        o.placement._41 = 32.0f + 64.0f * gx;
        o.placement._42 = 32.0f + 64.0f * (gy % 32);
        o.boxMin[0] = o.boxMin[1] = -8.0f * side;
        o.boxMax[0] = o.boxMax[1] = 8.0f * side;
        o.boxMax[2] = 10.0f;
        // Every seventh object joins one of three groups in turn: 0, 7, 14 and 21 go to groups 0,
        // 1, 2 and 0. The others get -1.
        o.group = i % 7 == 0 ? i / 7 % 3 : -1;
        objects.push_back(o);
        ++n;
    }
    // The error code form does not throw. If the directory cannot be made, the first WriteFile
    // fails and reports it.
    std::error_code ec;
    std::filesystem::create_directories(dir + "/objects", ec);
    return WriteFile(dir + "/objects/scene.fl", WriteObjectModelTable(models)) &&
           WriteFile(dir + "/objects/scene.al", WriteObjectAnimateTable(animates)) &&
           WriteFile(dir + "/objects/scene.ol", WriteObjectTable(objects));
}

// Widens each char by itself without decoding, so the path is expected to be plain ASCII.
std::wstring Wide(const std::string& s) {
    return std::wstring(s.begin(), s.end());
}

// Both managers load through this function with the same paths, so a difference after saving comes
// from the tables and not from the arguments.
void Load(CTerrainObjectManager& m, const std::wstring& base) {
    const std::wstring objects = base + L"\\objects";
    m.Load(kWorld, kBlock, (objects + L"\\scene.fl").c_str(), (objects + L"\\scene.ol").c_str(), base.c_str(),
           (objects + L"\\scene.al").c_str(), base.c_str(), objects.c_str(), nullptr);
}

struct Counts {
    int loaded = 0, objects = 0, models = 0, animates = 0, cells = 0;
};

// Takes a snapshot without changing the manager. Objects are counted once if referenced at all,
// while the model and animation figures are sums of reference counts, so several objects sharing a
// model raise the sum but not the number of models.
Counts Count(const CTerrainObjectManager& m) {
    Counts c;
    c.loaded = m.GetLoadedBlockNum();
    for (int i = 0; i < m.GetObjectNum(); ++i)
        c.objects += m.GetObject(i)->iRefCount.load() > 0 ? 1 : 0;
    for (int i = 0; i < m.GetModelNum(); ++i)
        c.models += m.GetModel(i)->iRefCount;
    for (int i = 0; i < m.GetAnimateNum(); ++i)
        c.animates += m.GetAnimate(i)->iRefCount;
    // Counts the cells that hold at least one entry; the grid has the same number of cells on both
    // sides.
    for (int y = 0; y < m.GetTriCellNum(); ++y)
        for (int x = 0; x < m.GetTriCellNum(); ++x)
            c.cells += m.GetTriCell(x, y)->Entries.empty() ? 0 : 1;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s <directory> [--objects N] [--range R] [--step S]\n", argv[0]);
        return 2;
    }
    const std::string dir = std::filesystem::absolute(argv[1]).string();
    int count = 400, range = 512;
    float step = 180.0f;
    // Options are read as pairs of name and value, and the condition i + 1 < argc keeps the value
    // inside argv.
    for (int i = 2; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--objects"))
            count = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--range"))
            range = std::atoi(argv[i + 1]);
        else if (!std::strcmp(argv[i], "--step"))
            step = static_cast<float>(std::atof(argv[i + 1]));
    }
    // 1024 is the 32 by 32 places of the grid. atoi gives 0 for text that is no number, which is
    // refused here. The negated test also refuses NaN, and a step of 0 would never end the walk.
    if (count < 1 || count > 1024 || range < 1 || !(step > 0.0f)) {
        std::fprintf(stderr, "objects 1..1024, range and step above 0\n");
        return 2;
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (!WriteTables(dir, count)) {
        std::fprintf(stderr, "cannot write the tables in %s\n", dir.c_str());
        return 1;
    }
    SetBundleDirectory(dir.c_str());
    SetDocumentsDirectory(dir.c_str());
    // Declared outside the managers' block so that it outlives them: they hand resources back to
    // it until their end.
    CountingModels counting;
    SetTerrainModelServices(&counting);
    int result = 0;
    {
        CTerrainObjectManager m;
        const std::wstring base = Wide(dir);
        Load(m, base);
        if (!m.GetLastError().empty()) {
            std::fprintf(stderr, "%s\n", m.GetLastError().c_str());
            result = 1;
        }
        m.SetSceneRange(range, 16);
        std::printf("objects %d, models %d, animations %d, groups %d, %d x %d blocks of %d, ring %lld, cells of %d\n",
                    m.GetObjectNum(), m.GetModelNum(), m.GetAnimateNum(), m.GetGroupNum(), m.GetBlockNum(),
                    m.GetBlockNum(), m.GetBlockSize(), m.GetRingSize(), m.GetTriCellSize());
        // Starts at zero, so the change printed for the first step equals its number of loaded
        // blocks.
        Counts last;
        int k = 0;
        // The viewer moves along x = y and stays 40 units inside the world. With the default step
        // of 180 it stops at 40, 220 and so on up to 1840, which makes 11 steps.
        for (float t = 40.0f; t < kWorld - 40.0f; t += step, ++k) {
            m.SetPosition(t, t, k, 2, 0);
            m.Update(1.0f / 30.0f);
            const Counts c = Count(m);
            std::printf("step %2d at (%6.1f, %6.1f): blocks loaded %2d (%+d), objects referenced %3d, model refs %3d, "
                        "animation refs %2d, triangle cells %3d, live resources %d, bone groups %d\n",
                        k, t, t, c.loaded, c.loaded - last.loaded, c.objects, c.models, c.animates, c.cells,
                        counting.resources, counting.groups);
            last = c;
        }
        // Saves over the files that WriteTables made, so the reload below reads the manager's own
        // output. The return value 1 stands for success.
        if (m.Save((base + L"\\objects\\scene.fl").c_str(), (base + L"\\objects\\scene.ol").c_str(), base.c_str(),
                   (base + L"\\objects\\scene.al").c_str(), base.c_str()) != 1) {
            std::fprintf(stderr, "saving failed\n");
            result = 1;
        }
        CTerrainObjectManager back;
        Load(back, base);
        // Compares the numbers of objects, models and groups and the load error, not the contents
        // of the records.
        const bool same = back.GetObjectNum() == m.GetObjectNum() && back.GetModelNum() == m.GetModelNum() &&
                          back.GetGroupNum() == m.GetGroupNum() && back.GetLastError().empty();
        std::printf("saved and reloaded: %d objects, %s\n", back.GetObjectNum(), same ? "same tables" : "DIFFERENT");
        result |= same ? 0 : 1;
        back.Release();
        // Moves the viewer far outside the world, so that the counts taken next show what is still
        // held with no block near. They must be taken before Release, while the manager still has
        // its tables.
        m.SetPosition(-10000.0f, -10000.0f, 0, 2, 1);
        const Counts c = Count(m);
        m.Release();
        std::printf("after the walk: blocks loaded %d, objects referenced %d, model refs %d, animation refs %d\n",
                    c.loaded, c.objects, c.models, c.animates);
    }
    // Printed after the block has ended, when both managers have been destroyed and anything still
    // counted was not given back.
    std::printf("after release: %d resources, %d instances, %d bone groups, %d bone instances (%d made)\n",
                counting.resources, counting.instances, counting.groups, counting.boneInstances, counting.created);
    // The services pointer refers to a local object, so it is cleared before main returns.
    SetTerrainModelServices(nullptr);
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
    // Turns a leftover count into exit status 1, so a script can notice it. created is not tested,
    // as it does not go down.
    if (counting.resources || counting.instances || counting.groups || counting.boneInstances)
        result = 1;
    return result;
}
