// The scene content's mesh-data, material, mesh-parameter and pick-ray calls of the engine's seam
// (scene/SceneContent.h), under the names the engine's interface gives them.
#include "scene/SceneContent.h"
#include "scene/mesh/MaterialLoad.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshLoad.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshPick.h"

namespace D3D_Engine {

// The result of ReadMeshData is returned as it is, so its failure value reaches the engine
// unchanged.
TMeshData* LoadMeshData(const wchar_t* path, const char* meshName, DWORD flags) {
    return ReadMeshData(path, meshName, flags);
}

int BuildMeshBuffers(TMeshData* data, DWORD flags, int generation) {
    return BuildMeshDataBuffers(data, flags, generation);
}

int FreeMeshData(TMeshData* data) {
    return DeleteMeshData(data);
}

// Counterpart of OnResetMeshData around a device reset: this call handles the loss, the other the
// reset that follows.
int OnLostMeshData(TMeshData* data) {
    return LoseMeshDataBuffers(data);
}

int OnResetMeshData(TMeshData* data) {
    return ResetMeshDataBuffers(data);
}

}  // namespace D3D_Engine

namespace D3D_Engine {

// The third parameter is unnamed and goes no further, so flags given by the engine have no effect
// on the material read.
MATERIAL* LoadMaterial(const wchar_t* path, const char* name, DWORD) {
    return ReadMaterial(path, name);
}

MATERIAL* LoadMeshMaterial(const wchar_t* path, const char* meshName) {
    return ReadMeshMaterial(path, meshName);
}

MATERIAL* CloneMaterial(MATERIAL* source, const char* name) {
    return CopyMaterial(source, name);
}

// Index and value are forwarded as given; this layer does no range check or conversion.
int SetMeshParam(CMesh* mesh, DWORD index, float value) {
    return StoreMeshParam(mesh, index, value);
}

float GetMeshParam(CMesh* mesh, DWORD index) {
    return ReadMeshParam(mesh, index);
}

}  // namespace D3D_Engine

namespace D3D_Engine {

// The result comes back through the caller's array, which must have room for two points, since the
// parameter is only a pointer.
void ScreenToRay(TCamera* camera, int x, int y, _POINT3 ray[2]) {
    ComputeScreenRay(camera, x, y, ray);
}

}  // namespace D3D_Engine
