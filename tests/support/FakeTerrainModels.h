/*
 * Hands out heap records through the opaque pointers of the terrain model interface and keeps them
 * in sets until they are given back, so the sets show what is alive. Instances point at the
 * resource they were made from, and bone groups carry their own instance numbers and frames.
 * Direct picks, posed picks and height queries all end in PickMesh, which works on the geometry
 * registered under the resource's mesh name. Draws and picks are logged for the test to read, and
 * ScopedTerrainModels connects one Models to the engine for its own lifetime.
 */
#pragma once
// A test double of the terrain object manager's model services: resources, instances and bone
// groups are counted records, mesh geometry comes from what the test registers per mesh name.
// Install with a ScopedTerrainModels; every count says what is alive, so a test can check that
// every reference an object took was given back.
#include <atomic>
#include <cmath>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "d3d9/D3D9Texture.h"
#include "world/objects/TerrainModelServices.h"

namespace faketerrain {

// A texture without a device: reference counted, counted while alive, made by any thread.
class Texture : public IDirect3DTexture9 {
public:
    // The static inside an inline function gives every source file that includes this header the
    // same counter.
    static std::atomic<int>& Live() {
        static std::atomic<int> live{0};
        return live;
    }
    Texture() { ++Live(); }
    ~Texture() override { --Live(); }
    ULONG AddRef() override { return static_cast<ULONG>(++m_refs); }
    ULONG Release() override {
        // The new count is kept in a local because no member may be read after the delete; only
        // the caller that brings it to zero deletes.
        const int left = --m_refs;
        if (left == 0)
            delete this;
        return static_cast<ULONG>(left);
    }
    // There is no pixel storage behind this texture, so each call that would describe or touch a
    // level fails.
    HRESULT GetLevelDesc(UINT, D3DSURFACE_DESC*) override { return D3DERR_INVALIDCALL; }
    HRESULT GetSurfaceLevel(UINT, IDirect3DSurface9**) override { return D3DERR_INVALIDCALL; }
    HRESULT LockRect(UINT, D3DLOCKED_RECT*, const RECT*, DWORD) override { return D3DERR_INVALIDCALL; }
    HRESULT UnlockRect(UINT) override { return D3DERR_INVALIDCALL; }
    HRESULT AddDirtyRect(const RECT*) override { return D3DERR_INVALIDCALL; }
    bool BindForSampling(UINT, const DWORD*) override { return false; }
    int GetTargetKind() override { return 1; }

private:
    // A new texture starts with one reference, which belongs to whoever created it.
    std::atomic<int> m_refs{1};
};

struct Resource {
    int kind = 0;
    std::wstring path;
    std::string mesh;
    DWORD flags = 0;
    int builds = 0;
    int buildReleases = 0;
};

// A placed model that is not a mesh. playStart stays -1 until PlayPackage is called, and world
// holds the matrix of the latest UpdateInstance.
struct Instance {
    int kind = 0;
    Resource* resource = nullptr;
    int updates = 0;
    int emits = 0;
    float playStart = -1.0f;
    D3DXMATRIX world;
};

// instances holds the numbers now alive, while frames keeps the last frame of released ones too,
// so test for life with instances and not with frames.
struct BoneGroup {
    std::wstring bon;
    std::string name;
    std::vector<std::string> bones;
    std::set<int> instances;
    int next = 0;
    std::map<int, float> frames;
};

class Models : public D3D_Engine::ITerrainModelServices {
public:
    // Geometry of the mesh of that name; bones of the bone groups of that name.
    std::map<std::string, D3D_Engine::TerrainMeshGeometry> geometry;
    std::map<std::string, std::vector<std::string>> boneNames;
    std::set<std::wstring> missing;      // paths whose resources (or PRT textures) cannot be made
    std::vector<std::wstring> prtLoads;  // the ".dds" paths of direct PRT loads
    D3DXMATRIX boneMatrix;               // what GetBoneMatrix answers

    std::set<Resource*> resources;
    std::set<Instance*> instances;
    std::set<BoneGroup*> groups;
    int created = 0;
    int destroyed = 0;
    int meshPicks = 0;

    Models() { D3DXMatrixIdentity(&boneMatrix); }
    // The sets own their records, so whatever was not given back is freed here. A test that looks
    // for leaks has to read the sets before this runs.
    ~Models() override {
        for (Resource* r : resources)
            delete r;
        for (Instance* i : instances)
            delete i;
        for (BoneGroup* g : groups)
            delete g;
    }

    // Sums over the groups still loaded: two groups with 2 and 1 live instances give 3, and
    // freeing a group drops its instances from the sum.
    int LiveBoneInstances() const {
        int n = 0;
        for (const BoneGroup* g : groups)
            n += static_cast<int>(g->instances.size());
        return n;
    }
    static Instance* AsInstance(void* p) { return static_cast<Instance*>(p); }

    void* CreateResource(int kind, const wchar_t* path, const char* meshName, DWORD flags) override {
        // A path listed as missing fails before anything is made, so created does not move.
        if (missing.count(path))
            return nullptr;
        auto* r = new Resource{kind, path, meshName ? meshName : "", flags, 0, 0};
        resources.insert(r);
        ++created;
        return r;
    }
    void DestroyResource(int, void* resource) override {
        auto* r = static_cast<Resource*>(resource);
        // The set is searched by address before the record is touched, so an unknown or already
        // destroyed pointer is neither deleted nor counted.
        if (resources.erase(r)) {
            delete r;
            ++destroyed;
        }
    }
    void BuildMesh(void* mesh, DWORD, bool) override { ++static_cast<Resource*>(mesh)->builds; }
    void ReleaseMeshBuilds(void* mesh) override { ++static_cast<Resource*>(mesh)->buildReleases; }
    void* CreateInstance(int kind, void* resource) override {
        auto* r = static_cast<Resource*>(resource);
        // A mesh has no Instance record: its resource serves as the instance. That is why the mesh
        // calls can cast their pointer to Resource, and why UpdateInstance and DrawInstance must
        // not be given a mesh.
        if (kind == D3D_Engine::TERRAIN_MODEL_MESH)
            return r;
        auto* i = new Instance{kind, r, 0, 0, -1.0f, D3DXMATRIX()};
        D3DXMatrixIdentity(&i->world);
        instances.insert(i);
        return i;
    }
    void ReleaseInstance(int, void* instance) override {
        auto* i = static_cast<Instance*>(instance);
        // A mesh pointer is not in this set, so releasing a mesh instance changes nothing and the
        // resource lives on until DestroyResource.
        if (instances.erase(i))
            delete i;
    }
    void PlayPackage(void* instance, float start) override { static_cast<Instance*>(instance)->playStart = start; }
    void UpdateInstance(int, void* instance, const D3DXMATRIX& world, float, bool emit) override {
        auto* i = static_cast<Instance*>(instance);
        i->world = world;
        ++i->updates;
        i->emits += emit ? 1 : 0;
    }
    bool GetMeshGeometry(void* mesh, D3D_Engine::TerrainMeshGeometry& out) override {
        // Looks up by mesh name alone, so two resources with the same mesh name share geometry
        // whatever their paths. On a miss, out is left as it was.
        const auto it = geometry.find(static_cast<Resource*>(mesh)->mesh);
        if (it == geometry.end())
            return false;
        out = it->second;
        return true;
    }
    // Picks the registered geometry placed by `world`, with its own ray-triangle arithmetic:
    // details are the face and its attribute.
    float PickMesh(void* mesh, const D3DXMATRIX& world, const float (*line)[3], bool segment, int faceMode, bool,
                   D3D_Engine::TerrainMeshHit* nearest, std::vector<D3D_Engine::TerrainMeshHit>* hits) override {
        // Counted before the geometry is looked up, so picks on unregistered meshes count as well,
        // and so does each posed pick and height query.
        ++meshPicks;
        D3D_Engine::TerrainMeshGeometry g;
        if (!GetMeshGeometry(mesh, g))
            return -1.0f;
        // World coordinate k of vertex v, with the vertex as a row vector and the translation in
        // the fourth row: under an identity matrix with _41 = 5, the vertex (1, 2, 3) gets x = 6.
        const auto at = [&](int v, int k) {
            const float* p = &g.positions[size_t(3 * v)];
            return p[0] * (&world._11)[k] + p[1] * (&world._21)[k] + p[2] * (&world._31)[k] + (&world._41)[k];
        };
        const double o[3] = {line[0][0], line[0][1], line[0][2]};
        // The direction is left unnormalised, so s below is a fraction of the line: 0 at its first
        // point and 1 at its second. The segment test relies on this, and multiplying by len turns
        // s into a distance.
        const double d[3] = {line[1][0] - o[0], line[1][1] - o[1], line[1][2] - o[2]};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        float best = -1.0f;
        for (int f = 0; f < g.TriangleNum(); ++f) {
            double t[3][3];
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 3; ++k)
                    t[c][k] = at(g.faces[size_t(4 * f + c)], k);
            const double e1[3] = {t[1][0] - t[0][0], t[1][1] - t[0][1], t[1][2] - t[0][2]};
            const double e2[3] = {t[2][0] - t[0][0], t[2][1] - t[0][1], t[2][2] - t[0][2]};
            // Normal (T2 - T0) x (T1 - T0); a front hit travels against it.
            const double n[3] = {e2[1] * e1[2] - e2[2] * e1[1], e2[2] * e1[0] - e2[0] * e1[2],
                                 e2[0] * e1[1] - e2[1] * e1[0]};
            const double dn = n[0] * d[0] + n[1] * d[1] + n[2] * d[2];
            // Mode 0 keeps front hits, mode 2 back hits, other modes both. For Quad(0, 0, 1, 1, 0)
            // in an identity world the normal points to -z, so a downward ray has dn > 0: mode 0
            // drops it, modes 1 and 2 keep it. Skipping dn == 0 covers lines parallel to the face
            // and triangles without area, and keeps the division by dn below valid.
            if (dn == 0.0 || (faceMode == 0 && dn > 0.0) || (faceMode == 2 && dn < 0.0))
                continue;
            const double w[3] = {o[0] - t[0][0], o[1] - t[0][1], o[2] - t[0][2]};
            // Where the line meets the triangle's plane. From z = 10 to z = -10 over a face at z =
            // 0 with normal (0, 0, -1), n.w is -10 and dn is 20, so s = 0.5 and the distance is
            // 0.5 * 20 = 10.
            const double s = -(n[0] * w[0] + n[1] * w[1] + n[2] * w[2]) / dn;
            if (s < 0.0 || (segment && s > 1.0))
                continue;
            const double p[3] = {o[0] + s * d[0], o[1] + s * d[1], o[2] + s * d[2]};
            // Barycentric inside test.
            const double q[3] = {p[0] - t[0][0], p[1] - t[0][1], p[2] - t[0][2]};
            const auto dot = [](const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; };
            const double d11 = dot(e1, e1), d12 = dot(e1, e2), d22 = dot(e2, e2), q1 = dot(q, e1), q2 = dot(q, e2);
            const double den = d11 * d22 - d12 * d12;
            // u and v are the weights of the second and third corner. den equals the squared
            // length of n, which is not zero once dn has passed the test above.
            const double u = (d22 * q1 - d12 * q2) / den, v = (d11 * q2 - d12 * q1) / den;
            // The small tolerance keeps rounding from losing hits on an edge. A point on an edge
            // shared by two faces can therefore hit both: the centre of a Quad, picked with mode
            // 1, adds two entries to hits.
            if (u < -1e-9 || v < -1e-9 || u + v > 1.0 + 1e-9)
                continue;
            D3D_Engine::TerrainMeshHit h;
            h.fDist = static_cast<float>(s * len);
            const double nl = std::sqrt(dot(n, n));
            for (int k = 0; k < 3; ++k) {
                h.vPoint[k] = static_cast<float>(p[k]);
                // The normal is scaled to unit length but keeps the side given by the winding; it
                // is not turned towards the ray for back hits.
                h.vNormal[k] = static_cast<float>(n[k] / nl);
            }
            h.iDetail[0] = f;
            h.iDetail[1] = g.faces[size_t(4 * f + 3)];
            // Hits are appended in face order, not sorted by distance, and entries already in the
            // vector stay.
            if (hits)
                hits->push_back(h);
            // A negative best means no hit so far and is also the answer for a miss. With equal
            // distances the first face wins, since the comparison is strict.
            if (best < 0.0f || h.fDist < best) {
                best = h.fDist;
                if (nearest)
                    *nearest = h;
            }
        }
        return best;
    }
    // Every mesh and instance draw, in order.
    struct Draw {
        std::string mesh;  // empty for an instance
        // The translation of the world matrix, enough for a test to tell which placement was
        // drawn.
        float x, y;
        DWORD flags;
        float alpha;
    };
    std::vector<Draw> draws;
    bool DrawMesh(void* mesh, const D3DXMATRIX& world, DWORD flags, float alpha) override {
        draws.push_back({static_cast<Resource*>(mesh)->mesh, world._41, world._42, flags, alpha});
        return true;
    }
    void DrawInstance(int, void* instance, float alpha) override {
        // An instance draw has no flags of its own, so 0 is logged. The position is that of the
        // last UpdateInstance, or the origin if there was none.
        draws.push_back(
            {"", static_cast<Instance*>(instance)->world._41, static_cast<Instance*>(instance)->world._42, 0, alpha});
    }
    // Faces whose pick mask drops every hit, by mesh name; the poses picks were lent.
    std::map<std::string, std::set<int>> maskedFaces;
    std::vector<D3D_Engine::CBoneGroup*> pickPoses;
    // Answers only callers that ask per face: PickMesh ignores its mask argument and never looks
    // at maskedFaces.
    bool FaceMaskPasses(void* mesh, int face, const float (*)[3], const float*) override {
        const auto it = maskedFaces.find(static_cast<Resource*>(mesh)->mesh);
        return it == maskedFaces.end() || !it->second.count(face);
    }
    float PickMeshPosed(void* mesh, const D3DXMATRIX& world, const D3D_Engine::TerrainMeshPose& pose,
                        const float (*line)[3], bool segment, int faceMode, bool mask,
                        D3D_Engine::TerrainMeshHit* nearest, std::vector<D3D_Engine::TerrainMeshHit>* hits) override {
        // The pose is only noted; the pick itself runs on the registered, undeformed geometry.
        pickPoses.push_back(pose.group);
        return PickMesh(mesh, world, line, segment, faceMode, mask, nearest, hits);
    }
    // The height from a vertical ray down from far above.
    int MeshHeight(void* mesh, const D3DXMATRIX& world, float x, float y, int faceMode,
                   D3D_Engine::TerrainMeshHit* out) override {
        // The ray spans 1e5 to -1e5, so a surface outside that range is not found.
        const float line[2][3] = {{x, y, 1e5f}, {x, y, -1e5f}};
        D3D_Engine::TerrainMeshHit h;
        // Modes other than 1 and 2 are treated as 0. A miss returns 0 and leaves out unwritten.
        if (PickMesh(mesh, world, line, true, faceMode == 1 ? 1 : (faceMode == 2 ? 2 : 0), false, &h, nullptr) < 0.0f)
            return 0;
        // The distance along the ray is replaced by the height: a surface at z = 12 is picked at
        // distance 99988, but fDist is handed back as 12.
        h.fDist = h.vPoint[2];
        if (out)
            *out = h;
        return 1;
    }
    D3D_Engine::CBoneGroup* LoadBoneGroup(const wchar_t* bon, const char* name, const wchar_t*) override {
        const auto it = boneNames.find(name);
        // Only groups whose name has registered bones can be loaded; the .bon path is stored but
        // not checked.
        if (it == boneNames.end())
            return nullptr;
        auto* g = new BoneGroup{bon, name, it->second, {}, 0, {}};
        groups.insert(g);
        // The engine's type is used purely as an opaque handle. The pointer really leads to a
        // BoneGroup, so it must go only to the calls of this double.
        return reinterpret_cast<D3D_Engine::CBoneGroup*>(g);
    }
    void FreeBoneGroup(D3D_Engine::CBoneGroup* group) override {
        auto* g = reinterpret_cast<BoneGroup*>(group);
        if (groups.erase(g))
            delete g;
    }
    int CreateBoneInstance(D3D_Engine::CBoneGroup* group, int, bool, bool, float frame) override {
        auto* g = reinterpret_cast<BoneGroup*>(group);
        // Numbers are not reused within a group: after making 0, 1 and 2 and releasing 1, the next
        // is 3, so a stale number stays recognisable.
        const int i = g->next++;
        g->instances.insert(i);
        g->frames[i] = frame;
        return i;
    }
    void ReleaseBoneInstance(D3D_Engine::CBoneGroup* group, int instance) override {
        reinterpret_cast<BoneGroup*>(group)->instances.erase(instance);
    }
    bool HasBoneInstance(D3D_Engine::CBoneGroup* group, int instance) override {
        return reinterpret_cast<BoneGroup*>(group)->instances.count(instance) != 0;
    }
    void SetBoneFrame(D3D_Engine::CBoneGroup* group, int instance, float frame) override {
        reinterpret_cast<BoneGroup*>(group)->frames[instance] = frame;
    }
    // Gives the position of the first bone with exactly this name in the registered list, or -1.
    int FindBone(D3D_Engine::CBoneGroup* group, const char* name) override {
        const auto& bones = reinterpret_cast<BoneGroup*>(group)->bones;
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i] == name)
                return static_cast<int>(i);
        return -1;
    }
    int BoneCount(D3D_Engine::CBoneGroup* group) override {
        return static_cast<int>(reinterpret_cast<BoneGroup*>(group)->bones.size());
    }
    // Every bone of every group and instance gets the same matrix, which the constructor set to
    // identity and the test may change.
    bool GetBoneMatrix(D3D_Engine::CBoneGroup*, int, int, D3DXMATRIX* out) override {
        *out = boneMatrix;
        return true;
    }
    IDirect3DTexture9* LoadPRTTexture(const wchar_t* dds, const wchar_t*) override {
        // Logged before the missing check, so failed attempts show up in the list too. On success
        // the caller owns the texture's single reference.
        prtLoads.push_back(dds);
        return missing.count(dds) ? nullptr : new Texture();
    }
};

class ScopedTerrainModels {
public:
    // The engine gets the address of the member, so this object must stay in place while
    // installed. The destructor body runs before models is destroyed, so the engine's pointer is
    // cleared first. Scopes don't nest: an inner one leaves null behind, not the outer one's
    // services.
    ScopedTerrainModels() { D3D_Engine::SetTerrainModelServices(&models); }
    ~ScopedTerrainModels() { D3D_Engine::SetTerrainModelServices(nullptr); }
    Models models;
};

// A flat square of two triangles, from (x0, y0) to (x1, y1) at height z, attribute 7.
inline D3D_Engine::TerrainMeshGeometry Quad(float x0, float y0, float x1, float y1, float z) {
    D3D_Engine::TerrainMeshGeometry g;
    // The corners run round the square, and both faces below share the diagonal from corner 0 to
    // corner 2.
    g.positions = {x0, y0, z, x1, y0, z, x1, y1, z, x0, y1, z};
    g.faces = {0, 1, 2, 7, 0, 2, 3, 7};
    D3DXMatrixIdentity(&g.frame);
    g.meshDataIndex = 3;
    g.materialIndex = 4;
    return g;
}

}  // namespace faketerrain
