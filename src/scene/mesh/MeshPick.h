#pragma once
// Picking placed meshes: the pick ray through a screen point, ray and segment picks against a
// mesh at its current pose (skinned or placed by its world matrix) behind a bounding-box pretest,
// with an optional per-texel pick mask and an optional list of every hit, and the height of a mesh
// under a point. The picks keep their world positions in per-call storage: meshes that share mesh
// data may be picked one after the other without disturbing each other. Main thread only.
#include "engine/Mesh.h"
#include "engine/frame/Camera.h"

#include <vector>

namespace D3D_Engine {

struct TPickMeshResult {
    float fDist;
    _POINT3 vHitPoint;
    _POINT3 vFaceNormal;
    int32_t iFace;
    int32_t iGroupID;
};

// The body of the seam's ScreenToRay.
void ComputeScreenRay(TCamera* camera, int x, int y, _POINT3 ray[2]);
// Distance of the nearest accepted hit from ray[0], or -1. Every output may be null.
float PickMeshByRay(const _POINT3 ray[2], CMesh* mesh, _POINT3* hitPos, _POINT3* hitNormal, int* face, int* groupId,
                    int faceMode, int useMask, std::vector<TPickMeshResult>* results);
float PickMeshBySegment(const _POINT3 seg[2], CMesh* mesh, _POINT3* hitPos, _POINT3* hitNormal, int* face, int* groupId,
                        int faceMode, int useMask, std::vector<TPickMeshResult>* results);
// Whether a hit on face `face` of the mesh (its corners and the hit point in any one space) passes
// the pick mask of the face's sub-material; true without a mask, a built material or such a face.
bool MeshFaceMaskPasses(const CMesh* mesh, int face, const _POINT3 corners[3], const _POINT3& hit);
// The group id of the first face under (x, y) that the face mode accepts, or -1 (nothing written).
int GetMeshHeight(CMesh* mesh, float x, float y, float* height, _POINT3* normal, int* face, int* groupId, int faceMode);

}  // namespace D3D_Engine
