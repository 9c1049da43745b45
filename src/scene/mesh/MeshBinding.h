#pragma once
// Binding meshes (engine/Mesh.h) to bone groups (scene/anim/BoneGroup.h): the skin (the mesh's skin
// bones matched by name to the group's bones) and the attachment (the group bone named like the
// mesh follows it as a whole). Main thread only.
#include "engine/Mesh.h"
#include "foundation/Win32Types.h"

namespace D3D_Engine {

class CBoneGroup;

enum : DWORD {
    MESHBIND_SKIN = 1,
    MESHBIND_ATTACH = 2,
};

// The instance the mesh was bound to (instance -1: a new one), or -1 for a null mesh or group or
// when nothing could be bound.
int BindMeshToBoneGroup(CMesh* mesh, CBoneGroup* group, int instance, DWORD flags);
// 1 after unbinding from `group` (null group: from whatever the mesh is bound to), 0 for a null mesh.
int UnbindMeshFromBoneGroup(CMesh* mesh, CBoneGroup* group, DWORD flags);
// Unbinds the mesh from its skin group and its attachment group; 0 for a null mesh, else 1.
int UnbindMeshFromAll(CMesh* mesh, DWORD flags);

}  // namespace D3D_Engine
