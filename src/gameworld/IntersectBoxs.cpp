// Pick boxes from the mesh parts of an intersect model.
#include "gameworld/IntersectBoxs.h"

#include "engine/Mesh.h"
#include "foundation/ScriptValues.h"
#include "gameworld/GameObject.h"
#include "resources/ModelPool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleModelInfo.h"
#include "scene/mesh/MeshObject.h"
#include "scene/shape/PickTests.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// Finds which part of a game object a segment hits first. SetIntersectModel takes a model from the
// pool, Build turns its meshes into box entries once the model is complete, and IntersectRay
// places each entry at the time of the query, so the boxes follow moving parts. Build is tried
// again by each query until it succeeds. The entries hold bare mesh pointers into the model and
// mean something only while that model is held.
CModelPool* ModelPool() {
    CResouceManager* manager = CResouceManager::GetResouceManager(0);
    return manager ? manager->GetModelPool() : nullptr;
}

bool IsBoundToBones(const D3D_Engine::CMesh* mesh) {
    // Only the first skin bone is looked at: an index of -1 there marks the mesh as unbound, and
    // PlacePart then treats it like an unskinned part.
    return mesh->m_iSkinBoneNum > 0 && mesh->m_pSkinBones && mesh->m_pSkinBones[0].iBoneIndex != -1;
}

}  // namespace

CIntersectBoxs::~CIntersectBoxs() {
    Release();
    ScriptValues::Gone(this);
}

int CIntersectBoxs::Initialize(CGameObject* owner) {
    m_pOwner = owner;
    if (!m_pModel)
        m_Boxes.clear();
    return 1;
}

void CIntersectBoxs::Release() {
    if (m_pModel) {
        if (CModelPool* pool = ModelPool())
            pool->Put(m_pModel);
        m_pModel = nullptr;
    }
}

bool CIntersectBoxs::SetIntersectModel(int modelId) {
    if (m_pModel && m_pModel->GetID() == modelId)
        return true;
    Release();
    m_bBuilt = false;
    CModelPool* pool = ModelPool();
    if (!pool)
        return false;
    m_pModel = pool->Get(modelId, 2, true, nullptr);
    return m_pModel != nullptr;
}

int CIntersectBoxs::ParsePartID(const char* name) {
    if (!name)
        return -1;
    const char* first = std::strchr(name, '_');
    if (!first)
        return 0;
    const char* start = first + 1;
    const char* end = std::strchr(start, '_');
    // For "hull_12_a" the text between the two '_' gives 12. "hull_7" has no second '_', so the
    // text runs to the end and gives 7. "hull_12ab" gives 12, because the conversion stops at the
    // first character that is no digit.
    const std::string digits(start, end ? static_cast<size_t>(end - start) : std::strlen(start));
    if (digits.empty())
        return 0;
    char* stop = nullptr;
    const long value = std::strtol(digits.c_str(), &stop, 10);
    // A number too large for an id counts as no number.
    if (stop == digits.c_str() || value > 2147483647L || value < -2147483647L - 1)
        return 0;
    return static_cast<int>(value);
}

void CIntersectBoxs::Build() {
    // This runs once per model: m_bBuilt stays set until SetIntersectModel clears it. Each entry
    // copies m_pOwner below, so the owner has to be set before the first build.
    if (!m_pModel || !m_pModel->GetCompleteFlag() || m_bBuilt)
        return;
    m_Boxes.clear();
    for (auto it = m_pModel->MeshMapBegin(); it != m_pModel->MeshMapEnd(); ++it) {
        if (!it->second)
            continue;
        Box entry;
        entry.iID = ParsePartID(it->first.c_str());
        entry.pMesh = it->second;
        entry.pOwner = m_pOwner;
        m_Boxes.push_back(entry);
    }
    m_bBuilt = true;
}

bool CIntersectBoxs::PlacePart(const Box& entry, D3D_Engine::ShapeAABB* box, D3DXMATRIX* matrix) {
    D3D_Engine::CMesh* mesh = entry.pMesh;
    if (!mesh)
        return false;
    if (!IsBoundToBones(mesh) && entry.pOwner) {
        D3DXMATRIX owner;
        D3DXMatrixIdentity(&owner);
        entry.pOwner->GetCurrentTM(&owner, false);
        // D3DX matrices apply from left to right: the part's own first frame comes first, then the
        // owner's transform carries it into the world.
        D3DXMatrixMultiply(matrix, &mesh->m_FirstFrameTM, &owner);
    } else {
        D3D_Engine::UpdateMeshBoneMatrix(mesh, 1);
        *matrix = mesh->m_WorldTM;
    }
    const D3D_Engine::ShapeAABB local = D3D_Engine::GetMeshAABB(mesh, 0);
    box->SetLocal(local.m_vMin, local.m_vMax);
    return true;
}

bool CIntersectBoxs::IntersectRay(const D3D_Engine::_POINT3 segment[2], D3D_Engine::_POINT3* hit,
                                  D3D_Engine::_POINT3* direction, int& boxId) {
    if (!segment)
        return false;
    Build();
    // Boxes an earlier model left are not picked once the model is gone.
    if (!m_pModel)
        return false;
    const D3D_Engine::_POINT3 d(segment[1].x - segment[0].x, segment[1].y - segment[0].y, segment[1].z - segment[0].z);
    const float maxDistance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    float best = 100000.0f;
    bool found = false;
    D3D_Engine::_POINT3 bestHit(0.0f, 0.0f, 0.0f);
    int bestId = boxId;
    for (const Box& entry : m_Boxes) {
        D3D_Engine::ShapeAABB box;
        D3DXMATRIX matrix;
        if (!PlacePart(entry, &box, &matrix))
            continue;
        D3D_Engine::_POINT3 p(0.0f, 0.0f, 0.0f);
        const float distance = D3D_Engine::IntersectRayBox(segment, box, &matrix, &p, 1);
        // A segment from (0,0,0) to (3,4,0) has length 5, so a hit at 4 counts and one at 6 lies
        // past its end. The starting value of best also caps the reach: hits at 100000 or farther
        // are dropped even on a longer segment.
        if (distance >= 0.0f && distance <= maxDistance && distance < best) {
            best = distance;
            bestHit = p;
            bestId = entry.iID;
            found = true;
        }
    }
    if (!found)
        return false;
    if (hit)
        *hit = bestHit;
    boxId = bestId;
    if (direction) {
        *direction = maxDistance > 0.0f ? D3D_Engine::_POINT3(d.x / maxDistance, d.y / maxDistance, d.z / maxDistance)
                                        : D3D_Engine::_POINT3(0.0f, 0.0f, 0.0f);
    }
    return true;
}
