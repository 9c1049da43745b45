#pragma once
// Precise pick boxes of a game object: one box per mesh part of a separate intersect model, each
// placed with the part's current matrix, so that a segment can tell which part of a tank it hit.
// The model is a private copy taken from the model pool; the boxes are built once it has loaded.
// Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "scene/shape/Shape.h"

#include <list>
#include <string>

class CGameObject;
class CRoleModelInfo;
namespace D3D_Engine {
class CMesh;
}

class CIntersectBoxs {
public:
    struct Box {
        int iID = -1;
        D3D_Engine::ShapeAABB box;
        D3D_Engine::CMesh* pMesh = nullptr;
        CGameObject* pOwner = nullptr;
    };

    CIntersectBoxs() = default;
    ~CIntersectBoxs();
    CIntersectBoxs(const CIntersectBoxs&) = delete;
    CIntersectBoxs& operator=(const CIntersectBoxs&) = delete;

    // Stores the owner; without a model the box list is emptied. Returns 1.
    int Initialize(CGameObject* owner);
    // Gives the model back to the pool (the box list stays).
    void Release();
    bool IsHaveIntersectBox() const { return m_pModel != nullptr; }
    // The model already held keeps its boxes; otherwise the held one goes back and the new one is
    // requested. False when the pool gives none.
    bool SetIntersectModel(int modelId);
    // The nearest box hit within the segment: hit point, unit direction of the segment and the
    // box's id. False (outputs untouched) for no hit.
    bool IntersectRay(const D3D_Engine::_POINT3 segment[2], D3D_Engine::_POINT3* hit, D3D_Engine::_POINT3* direction,
                      int& boxId);

    // The id a part name carries: the characters after the first '_' up to the next '_', read as a
    // decimal number (0 when empty or not a number); -1 for no name.
    static int ParsePartID(const char* name);
    // The part's world matrix: unskinned parts by their first frame times the owner's transform,
    // skinned ones by their bone matrix.
    static bool PlacePart(const Box& entry, D3D_Engine::ShapeAABB* box, D3DXMATRIX* matrix);
    const std::list<Box>& GetBoxes() const { return m_Boxes; }
    CGameObject* GetOwner() const { return m_pOwner; }

private:
    void Build();

    std::list<Box> m_Boxes;
    CGameObject* m_pOwner = nullptr;
    bool m_bBuilt = false;
    CRoleModelInfo* m_pModel = nullptr;
};
