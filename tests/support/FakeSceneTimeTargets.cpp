#include "support/FakeSceneTimeTargets.h"

#include <array>
#include <map>

namespace scenefake {
namespace {

std::map<int, D3D_Engine::CBoneGroup*>& HandleGroups() {
    static std::map<int, D3D_Engine::CBoneGroup*> groups;
    return groups;
}

std::map<D3D_Engine::CMesh*, std::array<float, 10>>& MeshParams() {
    static std::map<D3D_Engine::CMesh*, std::array<float, 10>> params;
    return params;
}

}  // namespace

std::vector<BoneUpdate>& BoneUpdates() {
    static std::vector<BoneUpdate> updates;
    return updates;
}

void SetHandleGroup(int poolIndex, D3D_Engine::CBoneGroup* group) {
    HandleGroups()[poolIndex] = group;
}

void ResetTimeTargets() {
    BoneUpdates().clear();
    HandleGroups().clear();
    MeshParams().clear();
}

}  // namespace scenefake

namespace D3D_Engine {

void UpdateBoneGroupInstance(CBoneGroup* group, UINT instance, float step, float time) {
    scenefake::BoneUpdates().push_back({group, instance, step, time});
}

CBoneGroup* GetBoneGroupByHandle(TBoneGroupHandle* handle) {
    if (!handle || handle->iPoolIndex == -1)
        return nullptr;
    auto& groups = scenefake::HandleGroups();
    auto found = groups.find(handle->iPoolIndex);
    return found == groups.end() ? nullptr : found->second;
}

__attribute__((weak)) int SetMeshParam(CMesh* mesh, DWORD index, float value) {
    if (!mesh || index > 9)
        return 0;
    auto& params = scenefake::MeshParams();
    auto found = params.find(mesh);
    if (found == params.end())
        found = params.emplace(mesh, std::array<float, 10>{}).first;
    found->second[index] = value;
    return 1;
}

__attribute__((weak)) float GetMeshParam(CMesh* mesh, DWORD index) {
    if (!mesh || index > 9)
        return 0.0f;
    auto& params = scenefake::MeshParams();
    auto found = params.find(mesh);
    return found == params.end() ? 0.0f : found->second[index];
}

}  // namespace D3D_Engine
