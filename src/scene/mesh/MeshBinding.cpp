/*
 * Connects meshes to bone groups by collecting the names a group matches on and passing them to
 * its BindMesh or UnbindMesh. The names are pointers into the mesh data, gathered by NamesOf for
 * each call. Binding needs that data and gives -1 without it, while unbinding goes ahead
 * regardless.
 */
#include "scene/mesh/MeshBinding.h"

#include "scene/anim/BoneGroup.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"

#include <string>
#include <vector>

namespace D3D_Engine {

namespace {

// The skin-bone and mesh names of the mesh's data, as the group's binding reads them. The
// pointers live as long as the mesh data.
struct BindNames {
    std::vector<const char*> bones;
    TMeshBindNames names;
};

bool NamesOf(CMesh* mesh, BindNames* out) {
    TMeshData* data = GetMeshData(mesh);
    if (!data)
        return false;
    const TMeshGeometry& g = *data->lpGeometry;
    for (const P3DBone& bone : g.geometry.bones)
        out->bones.push_back(bone.name.c_str());
    // Taken after the loop, since push_back may move the array. Copying a BindNames would leave
    // the copy's lpSkinBones pointing into the original's vector.
    out->names.lpSkinBones = out->bones.empty() ? nullptr : out->bones.data();
    out->names.iSkinBoneNum = static_cast<int32_t>(out->bones.size());
    out->names.lpMeshName = g.name.c_str();
    return true;
}

}  // namespace

int BindMeshToBoneGroup(CMesh* mesh, CBoneGroup* group, int instance, DWORD flags) {
    BindNames names;
    if (!mesh || !group || !NamesOf(mesh, &names))
        return -1;
    return group->BindMesh(instance, mesh, flags, names.names);
}

int UnbindMeshFromBoneGroup(CMesh* mesh, CBoneGroup* group, DWORD flags) {
    if (!mesh)
        return 0;
    if (!group)
        return UnbindMeshFromAll(mesh, flags);
    BindNames names;
    NamesOf(mesh, &names);
    group->UnbindMesh(mesh, flags, names.names);
    return 1;
}

int UnbindMeshFromAll(CMesh* mesh, DWORD flags) {
    if (!mesh)
        return 0;
    BindNames names;
    NamesOf(mesh, &names);
    if (mesh->m_pSkinGroup)
        mesh->m_pSkinGroup->UnbindMesh(mesh, flags, names.names);
    // Read after the skin group's call, so this sees whatever state that call left.
    if (mesh->m_pAttachGroup)
        mesh->m_pAttachGroup->UnbindMesh(mesh, flags, names.names);
    return 1;
}

}  // namespace D3D_Engine
