#pragma once
// Drawing a mesh (scene/mesh/MeshObject.h) with its material through the Direct3D 9 layer, between the
// engine's begin and end of frame. The fixed-function path (RENDER_FIXPIPELINE, or a device below
// shader level 2) sets per sub-mesh the sub-material's colours as texture factor and material, its
// base, added and opacity layers as texture stages, its culling, fill and transparency. The shader
// path uses the mesh vertex shaders of the shader pack (slots 1..8, skinned layout 17..24) with the
// mesh constant layout (c11..c13 world rows, c14.. three rows per skin matrix, c184..c189 texture
// matrices, c238 fog, c240, c241) and the sub-material's linked pixel shader; the fixed path blends
// skinned vertices between the skin matrices as indexed world matrices. Blend mode and depth come
// from the render flags on both; RENDER_CULLING skips meshes outside the camera's frustum, and the
// shader path also draws into the displacement target (RENDER_DISPLACEMENT) or through a screen
// block (RENDER_ZBLOCK, scene/mesh/MeshScreenBlock.h).
#include "engine/MaterialRecord.h"
#include "engine/Mesh.h"
#include "engine/draw/RenderFlags.h"
#include "foundation/Win32Types.h"
#include "scene/shape/Shape.h"

namespace D3D_Engine {

class TCamera;

// What a placed object adds to the RenderMesh calls that follow on this thread (null: nothing):
// its PRT texture, drawn on the shader path through the sub-materials' PRT shader variants for
// texture coordinate set `prtChannel` (0..2), sampled with clamped addresses.
struct MeshObjectExtras {
    IDirect3DTexture9* prtTexture = nullptr;
    int prtChannel = -1;
};
void SetMeshObjectExtras(const MeshObjectExtras* extras);

// Draws the mesh; `alpha` is the opacity factor of the draw (1 opaque). A mesh whose data or
// material has not been built draws nothing. The current frame matrix follows parameter 7 always.
void RenderMesh(CMesh* mesh, DWORD flags, float alpha);
// Shader-path state of one sub-material: 1 when a pixel shader was set.
int ApplySubMaterialShader(const SUBMATERIAL* sub, DWORD flags, float frame);
// Fixed-path state of one sub-material: the number of texture stages used plus one; 0 with
// RENDER_DISPLACEMENT.
int ApplySubMaterialFixed(const SUBMATERIAL* sub, DWORD flags, float frame);

// One line segment from a to b with colours (red, green, blue, alpha) at its ends, placed by
// `world` (null: identity), through the engine's line buffer. 1 when drawn, 0 without the buffer.
int DrawLine(const _POINT3& a, const _POINT3& b, const float colorA[4], const float colorB[4], const D3DXMATRIX* world,
             DWORD flags);
// The twelve edges of the box as five line strips. 1 when all five were drawn.
int DrawAABB(const ShapeAABB& box, const float color[4], const D3DXMATRIX* world, DWORD flags);
// The fixed-function transforms of geometry given in world space: the world identity, view and
// projection those of the viewport's camera when there is one. The camera, or null.
TCamera* SetWorldSpaceTransforms(IDirect3DDevice9* d);

}  // namespace D3D_Engine
