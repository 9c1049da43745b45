// The scene content's side of the terrain object manager's models: meshes from the mesh and
// material pools, emitters from the particle pool, bone groups read from BON files, and effect
// packages through the hooks their code installs.
#include "world/objects/TerrainModelServices.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/image/LightMapFile.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"

#include "engine/EngineResourcePool.h"
#include "engine/frame/Light.h"
#include "engine/shader/MaterialShader.h"
#include "scene/SceneContent.h"
#include "scene/anim/BoneGroup.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshPick.h"
#include "scene/mesh/MeshRender.h"
#include "scene/mesh/MeshShadow.h"
#include "scene/particles/PEmitter.h"
#include "world/objects/TerrainMeshPass.h"

namespace D3D_Engine {

namespace {

// Its hooks are empty until SetTerrainPackageHooks fills them, so each use below tests the hook it
// is about to call.
TerrainPackageHooks g_packageHooks;

// Packs the device's texture bias into bits 26 to 30 of the mip filter, where D3DX reads how many
// leading mip levels of a DDS file to skip. A bias of 1 gives 0x04000000 with the linear filter in
// the low bits. The mask keeps five bits, so the filter bits and the top bit stay untouched.
DWORD PRTMipFilter() {
    return ((static_cast<DWORD>(g_DeviceCaps.iTextureBias) << 26) & 0x7C000000u) | D3DX_FILTER_LINEAR;
}

// Gives null for a null mesh or a negative material index, so callers need to test only the
// result.
MATERIAL* MaterialOf(CMesh* mesh) {
    return mesh && mesh->m_iMaterialIndex >= 0 ? GetMaterialByIndex(static_cast<UINT>(mesh->m_iMaterialIndex), FALSE)
                                               : nullptr;
}

// An object's bones lent to the shared mesh of its model for one call: the skin follows the
// object's bone group and playing instance, matched bone by bone; everything is given back when
// the call ends.
class LentPose {
public:
    // Lends nothing when the pose has no group or instance or the mesh has no skin; the mesh then
    // keeps its own pose. Once a group and an instance are given, mesh must not be null, because
    // its skin is read. m_pSkinBones must hold an entry for each bone of the geometry.
    LentPose(CMesh* mesh, const TerrainMeshPose& pose) : m_mesh(mesh) {
        TMeshData* data = GetMeshData(mesh);
        if (!pose.group || pose.instance < 0 || !mesh->m_pSkinBones || !data || !data->lpGeometry)
            return;
        const size_t bones = data->lpGeometry->geometry.bones.size();
        m_saved.resize(bones);
        for (size_t i = 0; i < bones; ++i) {
            m_saved[i] = mesh->m_pSkinBones[i].iBoneIndex;
            // Bones past the end of the map get -1, as do all bones when there is no map, so none
            // is left pointing into the mesh's former group.
            mesh->m_pSkinBones[i].iBoneIndex =
                pose.boneMap && static_cast<int>(i) < pose.boneMapNum ? pose.boneMap[i] : -1;
        }
        m_group = mesh->m_pSkinGroup;
        m_instance = mesh->m_iSkinInstance;
        mesh->m_pSkinGroup = pose.group;
        mesh->m_iSkinInstance = pose.instance;
        // Set last, once everything is saved and replaced, so the destructor restores only what
        // was really lent.
        m_lent = true;
    }
    ~LentPose() {
        // Without this check a pose that was never lent would overwrite the mesh's own group and
        // instance with null and -1.
        if (!m_lent)
            return;
        for (size_t i = 0; i < m_saved.size(); ++i)
            m_mesh->m_pSkinBones[i].iBoneIndex = m_saved[i];
        m_mesh->m_pSkinGroup = m_group;
        m_mesh->m_iSkinInstance = m_instance;
    }
    // A copy would give the mesh its old skin back a second time, possibly in the middle of
    // another loan.
    LentPose(const LentPose&) = delete;
    LentPose& operator=(const LentPose&) = delete;

private:
    CMesh* m_mesh;
    bool m_lent = false;
    std::vector<int32_t> m_saved;
    CBoneGroup* m_group = nullptr;
    int32_t m_instance = -1;
};

// Hands out resources and instances as bare pointers, so the caller must pass the same kind to
// every later call on one. Meshes are shared: the calls that place a mesh write into it and
// restore it before returning, so two of them must not run on the same mesh at once.
class SceneTerrainModels : public ITerrainModelServices {
public:
    void* CreateResource(int kind, const wchar_t* path, const char* meshName, DWORD flags) override {
        switch (kind) {
        case TERRAIN_MODEL_MESH:
            return CreateMesh(path, meshName, flags, 0);
        case TERRAIN_MODEL_EMITTER: {
            CRenderable* emitter = CreatePEmitter();
            // An emitter whose file cannot be set is released here, so the caller gets either a
            // usable emitter or null.
            if (emitter && !static_cast<PEmitter*>(emitter)->SetEmitterFile(path)) {
                emitter->Release();
                emitter = nullptr;
            }
            // The pointer leaves as a CRenderable*, and code that gets it back as void* must cast
            // to that type first and only then to PEmitter*. A direct cast would skip any
            // adjustment between base and derived class.
            return emitter;
        }
        case TERRAIN_MODEL_PACKAGE:
            return g_packageHooks.create ? g_packageHooks.create(path) : nullptr;
        default:
            return nullptr;
        }
    }
    void DestroyResource(int kind, void* resource) override {
        if (!resource)
            return;
        if (kind == TERRAIN_MODEL_MESH)
            ReleaseMesh(static_cast<CMesh*>(resource));
        else if (kind == TERRAIN_MODEL_EMITTER)
            static_cast<CRenderable*>(resource)->Release();
        else if (kind == TERRAIN_MODEL_PACKAGE && g_packageHooks.destroy)
            g_packageHooks.destroy(resource);
    }
    // With later unset, whatever the flags name is built at once. With later set, only what is
    // lacking is built, so repeated calls do not redo finished work.
    void BuildMesh(void* resource, DWORD flags, bool later) override {
        auto* mesh = static_cast<CMesh*>(resource);
        TMeshData* data = GetMeshData(mesh);
        if (data && (flags & TERRAIN_BUILD_BUFFERS)) {
            const bool built = data->bBuilt.load() != 0;
            if (!later) {
                // Three cases build buffers. A direct call does so regardless of the mesh's state.
                // A later call builds an unbuilt mesh, unless it is already queued and the extra
                // data is asked for. A later call on a built mesh acts only when the extra data is
                // wanted and was not part of the earlier build.
                BuildMeshBuffers(data, flags, -1);
            } else if (!built && (!data->bQueued.load() || !(flags & TERRAIN_BUILD_EXTRA))) {
                BuildMeshBuffers(data, flags, -1);
            } else if (built && (flags & TERRAIN_BUILD_EXTRA) && !(data->dwBuildFlags & TERRAIN_BUILD_EXTRA)) {
                // The old buffers are released first, since the mesh is built again as a whole
                // with the new flags.
                ReleaseMeshBuffers(data);
                BuildMeshBuffers(data, flags, -1);
            }
        }
        MATERIAL* material = MaterialOf(mesh);
        // The PRT variants are added to every material build made here, whatever flags the caller
        // passes.
        if (material && (flags & TERRAIN_BUILD_SHADERS) && (!later || !material->bBuilt.load()))
            BuildMaterialShaders(material, flags | MATBUILD_PRT_VARIANTS, -1);
    }
    // Gives back the buffers and shaders but keeps the mesh resource itself, unlike
    // DestroyResource.
    void ReleaseMeshBuilds(void* resource) override {
        auto* mesh = static_cast<CMesh*>(resource);
        if (TMeshData* data = GetMeshData(mesh))
            ReleaseMeshBuffers(data);
        if (MATERIAL* material = MaterialOf(mesh))
            ReleaseMaterialShaders(material);
    }
    void* CreateInstance(int kind, void* resource) override {
        if (!resource)
            return nullptr;
        // A mesh has no instances of its own: the resource serves every object. ReleaseInstance
        // therefore does nothing for this kind, and the mesh goes only through DestroyResource.
        if (kind == TERRAIN_MODEL_MESH)
            return resource;
        if (kind == TERRAIN_MODEL_EMITTER)
            return static_cast<CRenderable*>(resource)->Clone();
        if (kind == TERRAIN_MODEL_PACKAGE && g_packageHooks.clone)
            return g_packageHooks.clone(resource);
        return nullptr;
    }
    void ReleaseInstance(int kind, void* instance) override {
        if (!instance)
            return;
        // Emitter clones are released one by one. Package instances go through the same destroy
        // hook as the packages themselves.
        if (kind == TERRAIN_MODEL_EMITTER)
            static_cast<CRenderable*>(instance)->Release();
        else if (kind == TERRAIN_MODEL_PACKAGE && g_packageHooks.destroy)
            g_packageHooks.destroy(instance);
    }
    void PlayPackage(void* instance, float startTime) override {
        if (instance && g_packageHooks.play)
            g_packageHooks.play(instance, startTime);
    }
    void UpdateInstance(int kind, void* instance, const D3DXMATRIX& world, float dt, bool emit) override {
        if (!instance)
            return;
        if (kind == TERRAIN_MODEL_EMITTER) {
            auto* emitter = static_cast<PEmitter*>(static_cast<CRenderable*>(instance));
            // The transform goes first, so that both the update and the emission work with the new
            // placement. With emit false the particles already alive still move on, but no new
            // ones are shot.
            emitter->SetTransform(&world);
            emitter->UpdateParticle(dt);
            if (emit)
                emitter->Shoot(dt, -1.0f);
        } else if (kind == TERRAIN_MODEL_PACKAGE && g_packageHooks.update) {
            g_packageHooks.update(instance, world, dt);
        }
    }
    // Returns the distance of the nearest hit, or a negative value for none. nearest is written
    // only on a hit, so its old content survives a miss. hits is added to and not cleared, which
    // lets a caller gather the hits of several meshes in one list.
    float PickMesh(void* resource, const D3DXMATRIX& world, const float (*line)[3], bool segment, int faceMode,
                   bool mask, TerrainMeshHit* nearest, std::vector<TerrainMeshHit>* hits) override {
        auto* mesh = static_cast<CMesh*>(resource);
        if (!mesh)
            return -1.0f;
        // The mesh is shared by every object of its model: it wears this object's placement for
        // the length of the call only.
        const D3DXMATRIX savedWorld = mesh->m_WorldTM, savedCurrent = mesh->m_CurrentTM;
        mesh->m_WorldTM = world;
        mesh->m_CurrentTM = world;
        const _POINT3 ray[2] = {_POINT3(line[0][0], line[0][1], line[0][2]),
                                _POINT3(line[1][0], line[1][1], line[1][2])};
        _POINT3 point, normal;
        int face = -1, group = -1;
        std::vector<TPickMeshResult> all;
        // The full list is asked for only when the caller wants it; otherwise the pick functions
        // get null in its place.
        const float d = segment ? PickMeshBySegment(ray, mesh, &point, &normal, &face, &group, faceMode, mask ? 1 : 0,
                                                    hits ? &all : nullptr)
                                : PickMeshByRay(ray, mesh, &point, &normal, &face, &group, faceMode, mask ? 1 : 0,
                                                hits ? &all : nullptr);
        // Restored before the results are looked at, so there is one way out for hit and miss
        // alike.
        mesh->m_WorldTM = savedWorld;
        mesh->m_CurrentTM = savedCurrent;
        const auto fill = [](TerrainMeshHit& h, float dist, const _POINT3& p, const _POINT3& n, int a, int b) {
            h.fDist = dist;
            h.vPoint[0] = p.x, h.vPoint[1] = p.y, h.vPoint[2] = p.z;
            h.vNormal[0] = n.x, h.vNormal[1] = n.y, h.vNormal[2] = n.z;
            h.iDetail[0] = a;
            h.iDetail[1] = b;
        };
        if (hits)
            for (const TPickMeshResult& r : all)
                fill(hits->emplace_back(), r.fDist, r.vHitPoint, r.vFaceNormal, r.iFace, r.iGroupID);
        if (d >= 0.0f && nearest)
            fill(*nearest, d, point, normal, face, group);
        return d;
    }
    float PickMeshPosed(void* resource, const D3DXMATRIX& world, const TerrainMeshPose& pose, const float (*line)[3],
                        bool segment, int faceMode, bool mask, TerrainMeshHit* nearest,
                        std::vector<TerrainMeshHit>* hits) override {
        auto* mesh = static_cast<CMesh*>(resource);
        if (!mesh)
            return -1.0f;
        // It needs a name: an unnamed temporary would be destroyed at the end of this statement,
        // and the pick would run with the mesh's own skin. As it stands, the skin goes back after
        // PickMesh has returned.
        const LentPose lent(mesh, pose);
        return PickMesh(resource, world, line, segment, faceMode, mask, nearest, hits);
    }
    bool FaceMaskPasses(void* resource, int face, const float (*corners)[3], const float* hit) override {
        auto* mesh = static_cast<CMesh*>(resource);
        // Without a mesh there is no mask to stop the hit, so it counts as passing.
        if (!mesh)
            return true;
        const _POINT3 tri[3] = {_POINT3(corners[0][0], corners[0][1], corners[0][2]),
                                _POINT3(corners[1][0], corners[1][1], corners[1][2]),
                                _POINT3(corners[2][0], corners[2][1], corners[2][2])};
        return MeshFaceMaskPasses(mesh, face, tri, _POINT3(hit[0], hit[1], hit[2]));
    }
    // Returns 1 when a face lies at (x, y) and 0 otherwise, leaving out untouched on a miss. In
    // out, fDist carries the height found, not a distance, and equals vPoint[2].
    int MeshHeight(void* resource, const D3DXMATRIX& world, float x, float y, int faceMode,
                   TerrainMeshHit* out) override {
        auto* mesh = static_cast<CMesh*>(resource);
        if (!mesh)
            return 0;
        const D3DXMATRIX savedWorld = mesh->m_WorldTM, savedCurrent = mesh->m_CurrentTM;
        mesh->m_WorldTM = world;
        mesh->m_CurrentTM = world;
        float h = 0.0f;
        _POINT3 n(0, 0, 1);
        int face = -1, group = -1;
        const int found = GetMeshHeight(mesh, x, y, &h, &n, &face, &group, faceMode);
        mesh->m_WorldTM = savedWorld;
        mesh->m_CurrentTM = savedCurrent;
        // Only when both are negative is it a miss: found = -1 with face = 12 is still a hit.
        if (found < 0 && face < 0)  // a group id of -1 is a hit too: the face tells
            return 0;
        if (out) {
            out->fDist = h;
            out->vPoint[0] = x, out->vPoint[1] = y, out->vPoint[2] = h;
            out->vNormal[0] = n.x, out->vNormal[1] = n.y, out->vNormal[2] = n.z;
            out->iDetail[0] = face;
            out->iDetail[1] = group;
        }
        return 1;
    }
    // The shorter form of DrawMeshObject: the fields not set here keep the defaults of
    // TerrainMeshDraw.
    bool DrawMesh(void* resource, const D3DXMATRIX& world, DWORD renderFlags, float alpha) override {
        TerrainMeshDraw draw;
        draw.world = world;
        draw.renderFlags = renderFlags;
        draw.alpha = alpha;
        return DrawMeshObject(resource, draw);
    }
    bool DrawMeshObject(void* resource, const TerrainMeshDraw& draw) override {
        auto* mesh = static_cast<CMesh*>(resource);
        TMeshData* data = GetMeshData(mesh);
        MATERIAL* material = MaterialOf(mesh);
        // Checked before anything is changed, so a mesh or material that is not built yet returns
        // false with nothing to undo.
        if (!data || !material || !data->bBuilt.load(std::memory_order_acquire) ||
            !material->bBuilt.load(std::memory_order_acquire))
            return false;
        // The mesh is shared by every object of its model: it wears this object's placement,
        // texture matrices and texture frame for the draw only (the drawing derives its world
        // matrix from the current one).
        const D3DXMATRIX saved = mesh->m_WorldTM, savedCurrent = mesh->m_CurrentTM;
        // Saved whether or not the draw brings its own matrices, so the restore below needs no
        // condition.
        D3DXMATRIX savedUV[3];
        for (int k = 0; k < 3; ++k)
            savedUV[k] = mesh->m_UVTM[k];
        const float savedFrame = mesh->m_fParam[7];
        mesh->m_WorldTM = mesh->m_CurrentTM = draw.world;
        if (draw.uvMatrices)
            for (int k = 0; k < 3; ++k)
                mesh->m_UVTM[k] = draw.uvMatrices[k];
        mesh->m_fParam[7] = draw.frame;
        // The light scale is global and not part of the mesh, so it would also affect later draws
        // if it were not put back. A negative draw.lightScale means the current scale stays.
        const float savedLight = GetLightScale(0);
        if (draw.lightScale >= 0.0f)
            SetLightScale(0, draw.lightScale);
        MeshObjectExtras extras;
        extras.prtTexture = draw.prtTexture;
        extras.prtChannel = draw.prtChannel;
        // The extras live on this function's stack and are handed over by address. They must be
        // cleared again right after RenderMesh, before the address goes stale and before another
        // mesh is drawn with them.
        SetMeshObjectExtras(draw.prtTexture ? &extras : nullptr);
        // Lives until the function returns, so the skin is given back after the other fields. The
        // order does not matter, as the two sets of fields do not overlap.
        const LentPose lent(mesh, draw.pose);
        // Only the bits that mean the same to the mesh drawing pass through.
        constexpr DWORD kMeshBits = RENDER_ALPHA | RENDER_MULTIPLY | RENDER_SCREEN | RENDER_NOAMBIENT | RENDER_NOFOG |
                                    RENDER_NOLIGHT | RENDER_NOZWRITE | RENDER_NOGLOWWRITE;
        // Devices without the shader 2.0 capability are sent down the fixed-function path.
        const DWORD path = (g_DeviceCaps.dwDeviceCaps & DEVICECAPS_SHADER20) ? 0u : DWORD(RENDER_FIXPIPELINE);
        RenderMesh(mesh, (draw.renderFlags & kMeshBits) | RENDER_TEROBJMGR | path, draw.alpha);
        SetMeshObjectExtras(nullptr);
        if (draw.lightScale >= 0.0f)
            SetLightScale(0, savedLight);
        mesh->m_fParam[7] = savedFrame;
        for (int k = 0; k < 3; ++k)
            mesh->m_UVTM[k] = savedUV[k];
        mesh->m_WorldTM = saved;
        mesh->m_CurrentTM = savedCurrent;
        // True means that the mesh was ready and went to RenderMesh, not that anything became
        // visible.
        return true;
    }
    bool DrawMeshShadowVolume(void* resource, const D3DXMATRIX& world) override {
        auto* mesh = static_cast<CMesh*>(resource);
        if (!mesh)
            return false;
        // Volumes far longer than any object: the caps lie beyond the scene.
        constexpr float kExtrusion = 1000.0f;
        const D3DXMATRIX saved = mesh->m_WorldTM, savedCurrent = mesh->m_CurrentTM;
        mesh->m_WorldTM = mesh->m_CurrentTM = world;
        // The volume must be computed for this placement before it is drawn; when that does not
        // return 1 the drawing is skipped. No pose is lent here, so the mesh's own skin state
        // applies.
        const bool drawn = ComputeMeshShadow(mesh, kExtrusion, nullptr) == 1 && DrawMeshShadow(mesh, 0, nullptr) != 0;
        mesh->m_WorldTM = saved;
        mesh->m_CurrentTM = savedCurrent;
        return drawn;
    }
    // Stage 0 clears the stencil before the volumes of DrawMeshShadowVolume, and any other stage
    // darkens the picture after them. Both calls must use the same base value, because the second
    // reads the stencil against what the first left there.
    void ShadowStage(int stage) override {
        constexpr DWORD kStencilBase = 128;
        if (stage == 0)
            ClearShadow(kStencilBase);
        else
            RenderShadow(0.7f, -1.0f, kStencilBase, false);
    }
    int DrawMeshPass(void* resource, int pass, const TerrainMeshPose& pose, const D3DXMATRIX* worlds, int count,
                     const D3DXMATRIX* decal) override {
        return DrawTerrainMeshPass(static_cast<CMesh*>(resource), pass, pose, worlds, count, decal);
    }
    void DrawInstance(int kind, void* instance, float alpha) override {
        // Only emitters are drawn here; for meshes and packages the call does nothing.
        if (kind == TERRAIN_MODEL_EMITTER && instance)
            static_cast<CRenderable*>(instance)->Render(0, alpha);
    }
    // Copies the geometry into flat arrays that no longer depend on the mesh. It returns false,
    // with out unchanged, when there is no geometry; otherwise the former content of out is
    // dropped.
    bool GetMeshGeometry(void* resource, TerrainMeshGeometry& out) override {
        auto* mesh = static_cast<CMesh*>(resource);
        TMeshData* data = GetMeshData(mesh);
        if (!data || !data->lpGeometry)
            return false;
        const P3DMeshGeometry& g = data->lpGeometry->geometry;
        out = TerrainMeshGeometry();
        if (!g.vertexSets.empty()) {
            out.positions.reserve(g.vertexSets[0].size() * 3);
            // Only the first vertex set is taken. Vertex v starts at positions[3 * v].
            for (const P3DVertex& v : g.vertexSets[0])
                out.positions.insert(out.positions.end(), v.position, v.position + 3);
        }
        out.faces.reserve(g.faces.size() * 4);
        for (const P3DFace& f : g.faces) {
            // Four numbers per face, the last being the material id: face 2 takes entries 8 to 11.
            out.faces.insert(out.faces.end(), {f.vertex[0], f.vertex[1], f.vertex[2], f.materialId});
        }
        // The names keep the order of the geometry's bones, which is also the order in which
        // pose.boneMap is indexed.
        for (const P3DBone& b : g.bones)
            out.bones.push_back(b.name);
        out.frame = g.node;
        out.secondFaceNum = static_cast<int>(g.edges.size());
        out.meshDataIndex = mesh->m_iMeshDataIndex;
        out.materialIndex = mesh->m_iMaterialIndex;
        return true;
    }
    CBoneGroup* LoadBoneGroup(const wchar_t* bon, const char* name, const wchar_t* table) override {
        CBoneGroup* group = LoadBoneGroupByName(bon, name);
        // The table is optional, and the group is returned whether or not the table could be
        // loaded.
        if (group && table && *table)
            group->LoadAnimateTable(table);
        return group;
    }
    void FreeBoneGroup(CBoneGroup* group) override { D3D_Engine::FreeBoneGroup(group); }
    int CreateBoneInstance(CBoneGroup* group, int animation, bool loop, bool revert, float frame) override {
        if (!group)
            return -1;
        const int instance = group->CreateInstance();
        // The animation starts as soon as the instance exists. A negative instance means that none
        // could be made; it is passed on as it is, and the other bone calls here ignore it or
        // report failure.
        if (instance >= 0)
            group->PlayAnimate(instance, -1, animation, loop ? 1 : 0, revert ? 1 : 0, frame, 0, -1, -1, -1.0f, 1.0f, 0);
        return instance;
    }
    void ReleaseBoneInstance(CBoneGroup* group, int instance) override {
        if (group && instance >= 0)
            group->ReleaseInstance(instance);
    }
    bool HasBoneInstance(CBoneGroup* group, int instance) override {
        // Tests the number against the range of slots only, not whether that slot is in use.
        return group && instance >= 0 && instance < group->GetInstanceSlotNum();
    }
    void SetBoneFrame(CBoneGroup* group, int instance, float frame) override {
        if (group && instance >= 0)
            group->SetBoneFrame(instance, -1, frame, 0);
    }
    int FindBone(CBoneGroup* group, const char* name) override {
        if (!group || !name)
            return -1;
        // The first match wins, so of two bones with the same name the lower index is returned.
        // These are the indices that the entries of pose.boneMap hold.
        for (int i = 0; i < group->GetBoneNum(); ++i) {
            const BONE* bone = group->GetBone(i);
            if (bone && bone->name == name)
                return i;
        }
        return -1;
    }
    int BoneCount(CBoneGroup* group) override { return group ? group->GetBoneNum() : 0; }
    bool GetBoneMatrix(CBoneGroup* group, int instance, int bone, D3DXMATRIX* out) override {
        if (!group || instance < 0 || bone < 0)
            return false;
        // The pose is worked out on every call, so that the matrix follows a frame set just
        // before.
        group->ComputeBone(instance);
        return group->GetBoneMatrix(instance, bone, out, 0) != 0;
    }
    IDirect3DTexture9* LoadPRTTexture(const wchar_t* ddsPath, const wchar_t* pvrPath) override {
        IDirect3DDevice9* device = g_lpD3DDevice;
        if (!device)
            return nullptr;
        // The package index first (".dds", then ".pvr"), then the ".dds" file on disk; read whole,
        // as the engine loading thread reads the same files.
        std::vector<unsigned char> bytes;
        // The reads are tried in turn and stop at the first that succeeds, so a packaged file wins
        // over one on disk. Null comes back only when all three fail.
        if (!D3D_Engine::ReadWholeLightMapFile(FileOpenW(ddsPath, L"rb", FILE_LOCATION_PACKAGE), bytes) &&
            !D3D_Engine::ReadWholeLightMapFile(FileOpenW(pvrPath, L"rb", FILE_LOCATION_PACKAGE), bytes) &&
            !D3D_Engine::ReadWholeLightMapFile(FileOpenW(ddsPath, L"rb", FILE_LOCATION_DISK), bytes))
            return nullptr;
        IDirect3DTexture9* texture = nullptr;
        // The texture goes into the default pool, so it must be released before the device is
        // reset and loaded again afterwards. The caller owns the reference it receives.
        const HRESULT result = CreateTextureFromFileInMemoryEx(
            device, bytes.data(), static_cast<UINT>(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0,
            D3DFMT_FROM_FILE, D3DPOOL_DEFAULT, D3DX_FILTER_LINEAR, PRTMipFilter(), 0, nullptr, nullptr, &texture);
        return result == D3D_OK ? texture : nullptr;
    }
};

SceneTerrainModels g_sceneModels;
// Starts out pointing at the scene's own services, so GetTerrainModelServices works before anyone
// has installed others.
std::atomic<ITerrainModelServices*> g_services{&g_sceneModels};

}  // namespace

// Replaces the whole set, so a hook left empty in the new one is switched off. The set is plain
// data without a lock: install it while no other thread is using packages.
void SetTerrainPackageHooks(const TerrainPackageHooks& hooks) {
    g_packageHooks = hooks;
}

ITerrainModelServices* GetTerrainModelServices() {
    return g_services.load();
}

// Null brings the scene's own services back, so the getter never returns null. The pointer is not
// owned and must outlive its use. Callers that fetched the former services keep them, and what
// those created should be released through them too.
void SetTerrainModelServices(ITerrainModelServices* services) {
    g_services.store(services ? services : &g_sceneModels);
}

}  // namespace D3D_Engine
