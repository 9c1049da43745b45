/*
 * Keeps ten floats per mesh address in one map that outlives each test, so ResetTimeTargets must
 * run between tests or a reused address would find old values.
 */
#include "support/FakeSceneTimeTargets.h"
#include "support/FakeSceneServices.h"

#include <array>
#include <map>

namespace scenefake {
namespace {

std::map<D3D_Engine::CMesh*, std::array<float, 10>>& MeshParams() {
    static std::map<D3D_Engine::CMesh*, std::array<float, 10>> params;
    return params;
}

}  // namespace

void ResetTimeTargets() {
    MeshParams().clear();
}

}  // namespace scenefake

namespace D3D_Engine::fake {

int SetMeshParam(CMesh* mesh, DWORD index, float value) {
    if (!mesh || index > 9)
        return 0;
    auto& params = scenefake::MeshParams();
    auto found = params.find(mesh);
    // The first write creates ten zeros, so setting index 3 leaves the others reading 0.
    if (found == params.end())
        found = params.emplace(mesh, std::array<float, 10>{}).first;
    found->second[index] = value;
    return 1;
}

float GetMeshParam(CMesh* mesh, DWORD index) {
    if (!mesh || index > 9)
        return 0.0f;
    auto& params = scenefake::MeshParams();
    auto found = params.find(mesh);
    // Reading an unknown mesh adds no entry.
    return found == params.end() ? 0.0f : found->second[index];
}

}  // namespace D3D_Engine::fake
