/*
 * Builds drawable meshes on top of pooled mesh data and materials, and computes their matrices and
 * bounds. Creation and cloning first obtain one reference to the data and one to the material,
 * then hand both to Assemble, which either passes them to the new mesh or releases them. Parameter
 * 7 selects the current frame matrix, UpdateMeshBoneMatrix derives the world and skin matrices
 * from it, and GetMeshAABB refreshes those before measuring. A mesh can switch to another material
 * without owning it, so the material taken at creation is remembered separately for release.
 */
#include "scene/mesh/MeshObject.h"

#include "scene/anim/BoneGroup.h"
#include "scene/mesh/MeshBinding.h"

#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/FileSystem.h"
#include "foundation/Win32.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshLoad.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace D3D_Engine {

namespace {

// Negative handles are stopped here because the cast to UINT would turn them into huge indices.
MATERIAL* MaterialOf(int handle) {
    return handle >= 0 ? GetMaterialByIndex(static_cast<UINT>(handle), FALSE) : nullptr;
}

// The index of the sub-material that faces of material id `id` use: the first whose stored id is
// id + 1, else -1.
int SubMaterialById(const MATERIAL* material, int32_t id) {
    // The flag is tested as well as the number, so an unflagged record never matches. Face id 4,
    // for example, needs a flagged record storing 5.
    for (UINT s = 0; s < material->dwSubMaterialNum; ++s)
        if ((material->lpSubMaterials[s].dwFlags & SUBMAT_ID) && material->lpSubMaterials[s].iId == id + 1)
            return static_cast<int>(s);
    return -1;
}

// Fills a new mesh object once both references are held; null (references released) on failure.
CMesh* Assemble(int dataHandle, int materialHandle, DWORD flags) {
    // Both references belong to this function from here on, so each failure path has to give back
    // both.
    TMeshData* data = GetMeshDataByIndex(static_cast<UINT>(dataHandle), FALSE);
    MATERIAL* material = MaterialOf(materialHandle);
    if (!data || !data->lpGeometry || !material) {
        ReleaseMeshData(static_cast<UINT>(dataHandle));
        ReleaseMaterial(static_cast<UINT>(materialHandle));
        return nullptr;
    }
    // Either build bit is enough to allow the reduction. It has to precede SetMeshMaterial below,
    // which records sub-material positions that the reduction shifts.
    if ((flags & LOADMESH_REDUCEMAT) && (flags & LOADMESH_BUILD))
        ReduceMeshMaterial(data, material);
    if (flags & LOADMESH_BUILD_BUFFERS)
        BuildMeshBuffers(data, flags, -1);
    if (flags & LOADMESH_BUILD_SHADERS)
        BuildMaterialShaders(material, flags, -1);

    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    auto* mesh = new (std::nothrow) CMesh;
    // Arrays are allocated only for non-zero counts, so the failure test below must not treat a
    // missing array as an error when the data has no sub-meshes or no bones.
    if (mesh && !g.subMeshes.empty())
        mesh->m_pSubMeshMaterials = new (std::nothrow) int32_t[g.subMeshes.size()]();
    if (mesh && !g.bones.empty())
        mesh->m_pSkinBones = new (std::nothrow) TSkinBone[g.bones.size()];
    if (!mesh || (!g.subMeshes.empty() && !mesh->m_pSubMeshMaterials) || (!g.bones.empty() && !mesh->m_pSkinBones)) {
        if (mesh) {
            delete[] mesh->m_pSubMeshMaterials;
            delete[] mesh->m_pSkinBones;
            delete mesh;
        }
        ReleaseMeshData(static_cast<UINT>(dataHandle));
        ReleaseMaterial(static_cast<UINT>(materialHandle));
        return nullptr;
    }
    mesh->m_iMeshDataIndex = mesh->m_iOrgMeshDataIndex = dataHandle;
    mesh->m_iMaterialIndex = mesh->m_iOrgMaterialIndex = materialHandle;
    // Needs the data index set just above, since it finds the sub-meshes through the mesh. Without
    // sub-meshes it returns 0, and the material index assigned above stands.
    SetMeshMaterial(mesh, materialHandle);
    mesh->m_CurrentTM = g.frames.empty() ? D3DXMATRIX() : g.frames[0];
    // A default-constructed D3DXMATRIX holds no defined values, so data without frames gets the
    // identity explicitly.
    if (g.frames.empty())
        D3DXMatrixIdentity(&mesh->m_CurrentTM);
    mesh->m_FirstFrameTM = mesh->m_CurrentTM;
    mesh->m_iFrameNum = g.frameNum;
    mesh->m_iSkinBoneNum = 0;
    mesh->m_pSkinGroup = nullptr;
    mesh->m_iSkinInstance = -1;
    for (size_t i = 0; i < g.bones.size(); ++i) {
        // Index -1 marks a skin bone not tied to any group bone; UpdateMeshBoneMatrix then moves
        // it with the whole mesh.
        mesh->m_pSkinBones[i].iBoneIndex = -1;
        D3DXMatrixIdentity(&mesh->m_pSkinBones[i].SkinTM);
    }
    mesh->m_pAttachGroup = nullptr;
    mesh->m_iAttachInstance = -1;
    return mesh;
}

void UseEngineDirectory(int setDirectory) {
    if (setDirectory == 1)
        SetCurrentDirectoryW(g_szEngineWorkDir);
}

}  // namespace

// The range test keeps the float-to-int conversion defined, and NaN fails it too, giving 0. With 5
// frames, 7.9 truncates to 7 and gives 2, while -1.5 gives remainder -1 and so 0.
int MeshFrameIndex(float value, int frameNum) {
    if (frameNum < 1 || !(value > -2147483648.0f && value < 2147483647.0f))
        return 0;
    const int i = static_cast<int>(value) % frameNum;
    return i < 0 ? 0 : i;
}

// Also null when the record exists but has no geometry, so callers may use lpGeometry without a
// test of their own.
TMeshData* GetMeshData(const CMesh* mesh) {
    if (!mesh || mesh->m_iMeshDataIndex < 0)
        return nullptr;
    TMeshData* data = GetMeshDataByIndex(static_cast<UINT>(mesh->m_iMeshDataIndex), FALSE);
    return data && data->lpGeometry ? data : nullptr;
}

// The data reference is taken first and must be returned if the material cannot be had; after that
// Assemble answers for both.
CMesh* CreateMesh(const wchar_t* path, const char* meshName, DWORD flags, int setDirectory) {
    if (!path || !*path || !meshName || !*meshName)
        return nullptr;
    UseEngineDirectory(setDirectory);
    const int dataHandle = AcquireMeshData(path, meshName, flags);
    if (dataHandle < 0)
        return nullptr;
    const int materialHandle = AcquireMeshMaterial(path, meshName, flags);
    if (materialHandle < 0) {
        ReleaseMeshData(static_cast<UINT>(dataHandle));
        return nullptr;
    }
    return Assemble(dataHandle, materialHandle, flags);
}

// The container is opened here just to turn the ordinal into a name. `file` must live through the
// CreateMesh call, which borrows the name from its directory; the 0 passed there avoids setting
// the directory twice.
CMesh* CreateMeshByIndex(const wchar_t* path, int index, DWORD flags, int setDirectory) {
    if (!path || !*path)
        return nullptr;
    UseEngineDirectory(setDirectory);
    P3DFile file;
    if (!OpenP3DFile(path, &file))
        return nullptr;
    const int at = FindP3DEntryByOrdinal(file.dir, P3DENTRY_MESH, index);
    if (at < 0)
        return nullptr;
    return CreateMesh(path, file.dir.entries[static_cast<size_t>(at)].name.c_str(), flags, 0);
}

// The clone takes the material the source uses now, which becomes the clone's own creation
// material even if the source was created with another. Frame, parameters and bone bindings are
// not copied.
CMesh* CloneMesh(CMesh* source, DWORD flags, int setDirectory) {
    if (!source || source->m_iMeshDataIndex < 0 || source->m_iMaterialIndex < 0)
        return nullptr;
    UseEngineDirectory(setDirectory);
    if (AddRefMeshData(static_cast<UINT>(source->m_iMeshDataIndex), flags) < 0)
        return nullptr;
    if (AddRefMaterial(static_cast<UINT>(source->m_iMaterialIndex), flags) < 0) {
        ReleaseMeshData(static_cast<UINT>(source->m_iMeshDataIndex));
        return nullptr;
    }
    return Assemble(source->m_iMeshDataIndex, source->m_iMaterialIndex, flags);
}

int ReleaseMesh(CMesh* mesh) {
    if (!mesh)
        return 0;
    // Its bone groups forget it (they would otherwise clear the binding of a freed mesh).
    UnbindMeshFromAll(mesh, MESHBIND_SKIN | MESHBIND_ATTACH);
    if (mesh->m_iMeshDataIndex >= 0)
        ReleaseMeshData(static_cast<UINT>(mesh->m_iMeshDataIndex));
    // The creation material is released, not the one in use: SetMeshMaterial takes no reference,
    // so a material set later still belongs to whoever supplied it.
    if (mesh->m_iOrgMaterialIndex >= 0)
        ReleaseMaterial(static_cast<UINT>(mesh->m_iOrgMaterialIndex));
    delete[] mesh->m_pSkinBones;
    delete[] mesh->m_pSubMeshMaterials;
    delete mesh;
    return 1;
}

// On failure the old table and material index both stay as they were, because everything is
// checked before the first write.
int SetMeshMaterial(CMesh* mesh, int handle) {
    if (!mesh || !mesh->m_pSubMeshMaterials)
        return 0;
    if (handle == -1)
        handle = mesh->m_iOrgMaterialIndex;
    TMeshData* data = GetMeshData(mesh);
    MATERIAL* material = MaterialOf(handle);
    if (!data || !material)
        return 0;
    const std::vector<P3DSubMesh>& subs = data->lpGeometry->geometry.subMeshes;
    for (size_t i = 0; i < subs.size(); ++i) {
        // The table holds sub-material positions. With stored ids 1 and 3, face id 2 looks for 3
        // and gets position 1. Without a match the raw id is stored, which may lie beyond the
        // sub-material count.
        const int s = SubMaterialById(material, subs[i].materialId);
        mesh->m_pSubMeshMaterials[i] = s >= 0 ? s : subs[i].materialId;
    }
    mesh->m_iMaterialIndex = handle;
    return 1;
}

void ReduceMeshMaterial(TMeshData* data, MATERIAL* material) {
    if (!data || !data->lpGeometry || !material || !material->dwSubMaterialNum)
        return;
    // The record's lock is taken before the material's and released after it; code that needs both
    // must keep this order to avoid a deadlock.
    data->lpGeometry->lock.Lock();
    EnterCriticalSection(&material->Lock);
    const UINT count = material->dwSubMaterialNum;
    // Positions of the sub-materials in use, without duplicates, in order of first use; this
    // becomes their new order.
    std::vector<UINT> used;
    for (const P3DSubMesh& sub : data->lpGeometry->geometry.subMeshes) {
        int s = SubMaterialById(material, sub.materialId);
        // An unmatched id wraps around the count: with 4 sub-materials, id 6 uses position 2. The
        // unsigned cast keeps negative ids in range, so -1 gives 3.
        if (s < 0)
            s = static_cast<int>(static_cast<UINT>(sub.materialId) % count);
        bool seen = false;
        for (UINT u : used)
            seen = seen || u == static_cast<UINT>(s);
        if (!seen)
            used.push_back(static_cast<UINT>(s));
    }
    // The positions are distinct and below `count`, so equal sizes mean that every sub-material is
    // used and nothing needs to move. If the allocation below fails, the material is left
    // untouched.
    if (used.size() != count) {
        auto* kept = new (std::nothrow) SUBMATERIAL[used.size()];
        if (kept) {
            // The kept records move over whole (their owned buffers with them); the dropped ones
            // are freed here.
            std::vector<bool> moved(count, false);
            for (size_t i = 0; i < used.size(); ++i) {
                SUBMATERIAL& from = material->lpSubMaterials[used[i]];
                kept[i] = from;
                // A record without an id was found by its position, which is about to change.
                // Storing the old position plus one lets SubMaterialById still find it: a record
                // moved from 5 to 1 gets 6, which face id 5 matches.
                if (!(kept[i].dwFlags & SUBMAT_ID) || kept[i].iId == 0) {
                    kept[i].iId = static_cast<int32_t>(used[i]) + 1;
                    kept[i].dwFlags |= SUBMAT_ID;
                }
                moved[used[i]] = true;
            }
            for (UINT s = 0; s < count; ++s) {
                SUBMATERIAL& sub = material->lpSubMaterials[s];
                if (moved[s])
                    continue;
                delete[] sub.lpName;
                for (UINT k = 0; k < sub.dwLayerNum; ++k)
                    delete[] sub.lpLayers[k].lpTexturePath;
                delete[] sub.lpLayers;
            }
            delete[] material->lpSubMaterials;
            material->lpSubMaterials = kept;
            material->dwSubMaterialNum = static_cast<UINT>(used.size());
        }
    }
    LeaveCriticalSection(&material->Lock);
    data->lpGeometry->lock.Unlock();
}

int UpdateMeshBoneMatrix(CMesh* mesh, int includeWorld) {
    TMeshData* data = GetMeshData(mesh);
    if (!data)
        return 0;
    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    // World: the attachment bone's final matrix carries the mesh from its first frame on.
    D3DXMATRIX bone;
    // ComputeBone has to succeed before the bone matrix is fetched; if either fails, the mesh is
    // placed by its own frame matrix as if unattached.
    if (mesh->m_pAttachGroup && mesh->m_pAttachGroup->ComputeBone(mesh->m_iAttachInstance) &&
        mesh->m_pAttachGroup->GetBoneMatrix(mesh->m_iAttachInstance, mesh->m_iAttachBone, &bone, 0)) {
        D3DXMATRIX m;
        // D3DX multiplies for row vectors, so the left factor applies first. While the first frame
        // is current, its inverse and m_CurrentTM cancel, leaving the bone matrix alone.
        D3DXMatrixMultiply(&m, &bone, &g.firstFrameInverse);
        D3DXMatrixMultiply(&mesh->m_WorldTM, &m, &mesh->m_CurrentTM);
    } else {
        mesh->m_WorldTM = mesh->m_CurrentTM;
    }
    const size_t bones = g.bones.size();
    CBoneGroup* skin = mesh->m_pSkinGroup;
    // A group whose ComputeBone fails takes the rigid branch below, just as a missing group does.
    if (skin && mesh->m_pSkinBones && skin->ComputeBone(mesh->m_iSkinInstance)) {
        // The factor common to all bones is worked out once, with the world matrix appended on
        // request, so the loop needs only two products per bone.
        D3DXMATRIX toMesh = g.nodeInverse;
        if (includeWorld == 1)
            D3DXMatrixMultiply(&toMesh, &g.nodeInverse, &mesh->m_WorldTM);
        for (size_t i = 0; i < bones; ++i) {
            TSkinBone& s = mesh->m_pSkinBones[i];
            D3DXMATRIX final;
            // A skin bone the group has no bone for stays with the mesh as a whole.
            if (s.iBoneIndex < 0 || !skin->GetBoneMatrix(mesh->m_iSkinInstance, s.iBoneIndex, &final, 0)) {
                if (includeWorld == 1)
                    s.SkinTM = mesh->m_WorldTM;
                else
                    D3DXMatrixIdentity(&s.SkinTM);
                continue;
            }
            D3DXMATRIX m;
            // The offset must come first: it applies to the stored vertex before the bone's matrix
            // moves it.
            D3DXMatrixMultiply(&m, &g.bones[i].offset, &final);
            D3DXMatrixMultiply(&s.SkinTM, &m, &toMesh);
        }
    } else if (mesh->m_pSkinBones) {
        // Without a skin group the skin draws rigidly with the world matrix.
        for (size_t i = 0; i < bones; ++i)
            mesh->m_pSkinBones[i].SkinTM = mesh->m_WorldTM;
    }
    // GetMeshAABB relies on this count to tell skinned data from rigid data; 0 also stands for a
    // mesh without data.
    return static_cast<int>(bones);
}

ShapeAABB GetMeshAABB(CMesh* mesh, int space) {
    ShapeAABB out;
    TMeshData* data = GetMeshData(mesh);
    if (!data)
        return out;
    const P3DMeshGeometry& g = data->lpGeometry->geometry;
    size_t set = 0;
    if (g.flags & P3DGEOM_FRAME_VERTICES)
        set = static_cast<size_t>(MeshFrameIndex(mesh->m_fParam[8], mesh->m_iFrameNum));
    // Data with fewer vertex sets than frames falls back to the first set.
    if (set >= g.vertexSets.size())
        set = 0;
    // World is included so that the skin matrices yield world positions; the call also refreshes
    // m_WorldTM, which the unskinned path below needs.
    const int bones = UpdateMeshBoneMatrix(mesh, 1);
    if (bones > 0) {
        D3DXMATRIX toSpace;
        D3DXMatrixIdentity(&toSpace);
        // The skinned positions are already in world space, so the mesh's own space is reached by
        // undoing the world matrix.
        if (space == 0)
            D3DXMatrixInverse(&toSpace, nullptr, &mesh->m_WorldTM);
        bool first = true;
        for (const P3DVertex& v : g.vertexSets[set]) {
            D3DXVECTOR3 sum(0, 0, 0);
            const D3DXVECTOR3 p(v.position[0], v.position[1], v.position[2]);
            // Each influence moves the stored position by its own bone, and the results are
            // blended by weight: weights 0.75 and 0.25 on x values 4 and 8 give 5.
            for (int k = 0; k < v.influenceNum; ++k) {
                D3DXVECTOR3 skinned, local;
                D3DXVec3TransformCoord(&skinned, &p, &mesh->m_pSkinBones[v.bones[k]].SkinTM);
                D3DXVec3TransformCoord(&local, &skinned, &toSpace);
                sum += local * v.weights[k];
            }
            const _POINT3 q(sum.x, sum.y, sum.z);
            // The first vertex seeds both corners; otherwise the box would stretch to include
            // whatever corners it started with.
            if (first) {
                out.m_vMin = out.m_vMax = q;
                first = false;
            }
            out.m_vMin = _POINT3(std::min(out.m_vMin.x, q.x), std::min(out.m_vMin.y, q.y), std::min(out.m_vMin.z, q.z));
            out.m_vMax = _POINT3(std::max(out.m_vMax.x, q.x), std::max(out.m_vMax.y, q.y), std::max(out.m_vMax.z, q.z));
        }
        out.SetNull(false);
        return out;
    }
    // Without bones the stored box of the set is used and no vertex is visited. Note that the
    // constructor takes the maximum corner first.
    const P3DBox& box = g.boxes[set];
    ShapeAABB local(_POINT3(box.max[0], box.max[1], box.max[2]), _POINT3(box.min[0], box.min[1], box.min[2]));
    // Only the box is transformed, so under rotation the result can be larger than a box fitted to
    // the vertices themselves.
    if (space == 1)
        local = local.Transform(mesh->m_WorldTM);
    ShapeAABB result;
    result.m_vMin = local.GetMin();
    result.m_vMax = local.GetMax();
    result.SetNull(false);
    return result;
}

// Setting parameter 7 also picks the frame matrix at once: 12.0 with 10 frames selects frame 2. An
// attached mesh keeps its current matrix, and m_WorldTM follows only at the next
// UpdateMeshBoneMatrix. The result is 0 whether or not the value was stored.
int StoreMeshParam(CMesh* mesh, DWORD index, float value) {
    if (!mesh || index > 9)
        return 0;
    mesh->m_fParam[index] = value;
    if (index == 7 && !mesh->m_pAttachGroup)
        if (TMeshData* data = GetMeshData(mesh)) {
            const std::vector<D3DXMATRIX>& frames = data->lpGeometry->geometry.frames;
            // The frame count and the number of stored matrices are separate values, so the index
            // is checked against the vector before use.
            const size_t i = frames.size() > 1 ? static_cast<size_t>(MeshFrameIndex(value, mesh->m_iFrameNum)) : 0;
            if (i < frames.size())
                mesh->m_CurrentTM = frames[i];
        }
    return 0;
}

// A null mesh or an index above 9 reads as 0, which cannot be told from a stored 0.
float ReadMeshParam(CMesh* mesh, DWORD index) {
    return mesh && index <= 9 ? mesh->m_fParam[index] : 0.0f;
}

}  // namespace D3D_Engine
