// The terrain's side of its object manager: loading the object tables with the map, adding,
// saving and reducing objects, the scene range, the per-frame update and the drawing passes with
// the engine's camera, and served object PRT requests.
#include <chrono>

#include "engine/Engine.h"
#include "engine/frame/Camera.h"
#include "foundation/FileSystem.h"
#include "world/terrain/Terrain.h"
#include "world/terrain/TerrainRender.h"

namespace D3D_Engine {

namespace {

const wchar_t* PathOrNull(const std::wstring& s) {
    return s.empty() ? nullptr : s.c_str();
}

}  // namespace

void CTerrain::LoadObjects() {
    const std::wstring prtDir = m_cfg.objectFileDir;
    m_ObjectManager.Load(GetWorldSize(), m_cfg.sceneBlockSize, PathOrNull(m_cfg.sceneFileList),
                         PathOrNull(m_cfg.sceneObjectList), m_cfg.modelFileDir.c_str(),
                         PathOrNull(m_cfg.sceneAnimateList), m_cfg.animateFileDir.c_str(), prtDir.c_str(), this);
    if (m_error.empty() && !m_ObjectManager.GetLastError().empty())
        m_error = "objects: " + m_ObjectManager.GetLastError();
}

int CTerrain::AddObject(const wchar_t* file, const char* meshName, const TObjectAABB* box, const D3DXMATRIX* matrix,
                        int group, int prtNumber) {
    if (!m_bInit)
        return -1;
    return m_ObjectManager.AddObject(file, meshName, box, matrix, group,
                                     TERRAIN_OBJECT_FLAGS_VISIBLE | TERRAIN_OBJECT_FLAGS_RENDER, prtNumber);
}

int CTerrain::SaveObject() {
    if (!m_bInit)
        return 0;
    const int saved = m_ObjectManager.Save(PathOrNull(m_cfg.sceneFileList), PathOrNull(m_cfg.sceneObjectList),
                                           m_cfg.modelFileDir.c_str(), PathOrNull(m_cfg.sceneAnimateList),
                                           m_cfg.animateFileDir.c_str());
    // A refused save says why (a table that is one of the client's own files).
    if (!saved && !m_ObjectManager.GetLastError().empty())
        m_error = "objects: " + m_ObjectManager.GetLastError();
    return saved;
}

int CTerrain::ReduceObjectTable(int flags) {
    if (!m_bInit)
        return 0;
    SetCurrentDirectoryW(m_szBaseDir.c_str());
    return m_ObjectManager.ReduceObjectTable(flags);
}

void CTerrain::SetSceneRange(int range, unsigned triangleCellLimit) {
    m_ObjectManager.SetSceneRange(range, triangleCellLimit);
}

void CTerrain::SetObjectView() {
    TObjectViewInfo view;
    if (TCamera* camera = g_Viewport.lpCamera) {
        view.bCamera = true;
        view.vCameraPos = camera->Body;
        view.View = camera->MatrixCamera;
        view.inFrustum = OBBInFrustum;
    }
    // Visible ranges are measured against the far fog distance of the weather's environment.
    view.fFogFar = m_bInit ? m_Weather.FogEndDistance() : 0.0f;
    m_ObjectManager.SetViewInfo(view);
}

void CTerrain::UpdateObjects(float dt) {
    SetObjectView();
    m_ObjectManager.Update(dt);
}

void CTerrain::RenderObjects(DWORD flags, TerrainRenderInfo& info) {
    const auto start = std::chrono::steady_clock::now();
    // The camera may have moved since the update: the frustum tests use the one drawn with.
    SetObjectView();
    TObjectRenderStats stats;
    if (m_ObjectManager.Render(flags, &stats) == 1)
        for (int i = 0; i < 4; ++i)
            info.iObjects[i] += stats.iCounter[3 + i];
    info.fObjects += std::chrono::duration<float>(std::chrono::steady_clock::now() - start).count();
}

int CTerrain::TakeObjectPRTTexture(const TLoadRequest* request) {
    if (!request || request->dwFlags != m_dwTerrainGUID)
        return 0;
    return m_ObjectManager.OnPRTTextureLoaded(request);
}

}  // namespace D3D_Engine
