#pragma once
// The drawable mesh (engine/Mesh.h): creation from the engine's mesh-data and material pools,
// cloning, release, the sub-mesh material table, the ten parameters (7 the frame shown, 8 the
// vertex set shown), the world and skin matrices, and the bounding box of the current geometry.
// Main thread only, except creation, which the resource loading thread may also run.
#include "engine/Mesh.h"
#include "scene/SceneContent.h"
#include "scene/shape/Shape.h"

namespace D3D_Engine {

// Null on failure; no pool reference is kept then. `setDirectory` 1 makes the calling thread's
// current directory the engine directory first.
CMesh* CreateMesh(const wchar_t* path, const char* meshName, DWORD flags, int setDirectory);
// The `index`-th mesh entry of the file (counting mesh entries only).
CMesh* CreateMeshByIndex(const wchar_t* path, int index, DWORD flags, int setDirectory);
// A second mesh sharing the source's mesh data and current material, in its creation state.
CMesh* CloneMesh(CMesh* source, DWORD flags, int setDirectory);
// Drops the mesh-data reference in use and the material taken at creation; 1, or 0 for null.
int ReleaseMesh(CMesh* mesh);
// Compacts the material's sub-materials to those the mesh data's faces use.
void ReduceMeshMaterial(TMeshData* data, MATERIAL* material);
// Makes pool material `handle` (-1: the creation material) the one in use; no reference taken.
int SetMeshMaterial(CMesh* mesh, int handle);

// The frame index for parameter 7 (or the vertex set for parameter 8): (int) value modulo the
// frame count, 0 for a negative remainder or no frames.
int MeshFrameIndex(float value, int frameNum);
// The mesh data in use, or null.
TMeshData* GetMeshData(const CMesh* mesh);
// World matrix and skin matrices of the mesh now; the data's bone count. Attached to a bone, the
// world matrix carries the mesh from its first frame by the bone's final matrix; skin matrix i is
// offset_i x bone_i x inverse node (x world with includeWorld 1). Without a skin group, and for a
// skin bone the group has no bone for, the skin matrix is the world matrix (identity without it).
int UpdateMeshBoneMatrix(CMesh* mesh, int includeWorld);
// The box of the current geometry: space 0 the mesh's own, 1 the world.
ShapeAABB GetMeshAABB(CMesh* mesh, int space);

// The bodies of the seam's SetMeshParam and GetMeshParam.
int StoreMeshParam(CMesh* mesh, DWORD index, float value);
float ReadMeshParam(CMesh* mesh, DWORD index);

}  // namespace D3D_Engine
