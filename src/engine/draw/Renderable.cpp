/*
 * Gives drawable objects their default behaviour and holds the registry of creators by class name.
 * The virtual defaults do little: Update and Render report success, while Clone, Save and Load
 * return null or 0 until a derived class overrides them.
 */
#include "engine/draw/Renderable.h"

#include "engine/EngineMath.h"

namespace D3D_Engine {

CBaseParam CBaseParam::IDENTITY;

CRenderable::CRenderable() {
    ResetMatrix(&m_Transform);
}

CRenderable::~CRenderable() {
    m_RenderData.Clear();
    // The reference taken by SetDepend would otherwise keep the dependency alive forever.
    if (m_pDepend) {
        CRenderable* depend = m_pDepend;
        m_pDepend = nullptr;
        depend->Release();
    }
}

bool CRenderable::SetRenderableState(int, DWORD) {
    return false;
}

void CRenderable::SetTransform(const D3DXMATRIX* matrix) {
    if (matrix)
        m_Transform = *matrix;
}

void CRenderable::Transform(const D3DXMATRIX*) {}

void CRenderable::GetTransform(D3DXMATRIX* matrix) {
    if (matrix)
        *matrix = m_Transform;
}

CRenderable* CRenderable::Clone() {
    return nullptr;
}

bool CRenderable::Update(float) {
    return true;
}

bool CRenderable::Render(void*, float) {
    return true;
}

int CRenderable::Save(FILE*, void*) {
    return 0;
}

int CRenderable::Load(FILE*, void*) {
    return 0;
}

UINT CRenderable::GetStorageSupport() {
    return 0;
}

void CRenderable::SetName(const char* name) {
    m_strName = name ? name : "";
}

void CRenderable::SetDepend(CRenderable* depend) {
    // The new reference is taken before the old one is dropped, so setting the same dependency
    // again cannot destroy it.
    if (depend)
        ++depend->m_iRefCount;
    CRenderable* old = m_pDepend;
    m_pDepend = depend;
    if (old)
        old->Release();
}

RenderableClassMap& GetRenderableClassMap() {
    // Built on the first call, so static initialisers elsewhere can register classes in whatever
    // order they run.
    static RenderableClassMap map;
    return map;
}

int RegisterRenderableClass(RenderableClassMap& map, const char* name, RenderableCreator creator) {
    if (name)
        map.emplace(name, creator);
    return 1;
}

}  // namespace D3D_Engine
