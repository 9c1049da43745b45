#pragma once
// The lean mesh passes of the placed objects (decals and the PRT pass), drawn for the scene
// content's model services: one mesh, its sub-meshes bound once, every placement drawn in turn.
#include "d3d9/d3dx/D3DX9Math.h"
#include "world/objects/TerrainModelServices.h"

namespace D3D_Engine {

class CMesh;

// See ITerrainModelServices::DrawMeshPass.
int DrawTerrainMeshPass(CMesh* mesh, int pass, const TerrainMeshPose& pose, const D3DXMATRIX* worlds, int count,
                        const D3DXMATRIX* decal);

}  // namespace D3D_Engine
