#pragma once
// Stencil shadow volumes of meshes for the engine's shadow light (g_ShadowLights[0]). The faces of
// the first vertex set that face the light are capped twice (in place and extruded away from the
// light) and their silhouette edges are extruded into side quads: a closed volume, drawn into the
// stencil buffer with the depth-fail method. A frame goes: ClearShadow, then ComputeMeshShadow and
// DrawMeshShadow for every casting mesh, then RenderShadow with the clear's reference value.
// Main thread only.
#include "engine/Mesh.h"
#include "scene/SceneContent.h"
#include "scene/mesh/MeshBuffers.h"

namespace D3D_Engine {

// Brings the volume up to date for the current shadow light; `record` null = the mesh data's own.
// 0 when the mesh or its data is missing, the data is not built, its marks are missing, or the
// record is not valid or lacks a buffer; 1 otherwise (also when nothing had to be done). With
// FF_SMART_SHADOWVOLUME an unskinned mesh whose extrusion, light and world matrix are unchanged
// keeps the volume already in the buffers.
int ComputeMeshShadow(CMesh* mesh, float extrusion, TMeshShadow* record);
// Fills the record's buffers from the working positions of the first vertex set. 0 when the data
// is not built, the marks are missing, the record is not valid, lacks a buffer or its first set
// has more vertices than 16-bit indices can reach; 1 otherwise. A failed lock leaves the volume
// empty.
int BuildShadowVolume(TMeshData* data, float extrusion, TMeshShadow* record);
// Draws the volume into the stencil buffer (`visualise` 1 also shows it in translucent magenta).
// 0 when data, marks or buffers are missing; 1 for an empty volume; else whether the draw worked.
int DrawMeshShadow(CMesh* mesh, int visualise, TMeshShadow* record);
// Clears the stencil buffer only, to `stencil`; 1. From here on the screen rectangle of the
// volumes drawn is kept, so that RenderShadow covers only that part of the target (the whole
// target once anything else has written the stencil since).
int ClearShadow(DWORD stencil);
// Darkens every pixel whose stencil value is above `ref` with black of opacity `alpha`; 1.
// Unless `plain`, the quad reads the scene's depth (the depth-stencil texture the target draws
// with, the engine's shadow texture) and fades the shadow with the view distance: full up to 0.8 x
// `distance`, gone at `distance` (no fade for a negative distance), and under the engine's fog
// it fades into the fog as the scene does. Plain, or without that texture or the shadow quad's
// shaders, it is one flat darkening.
int RenderShadow(float alpha, float distance, int ref, bool plain);

}  // namespace D3D_Engine
