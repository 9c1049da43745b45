// PRT textures of terrain objects: file names, requests to the engine loading thread and their
// arrival, direct loads, and the manager's device loss and reset.
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexBuffer.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/image/Texture.h"
#include "foundation/FileSystem.h"
#include "foundation/LockedQueue.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

namespace D3D_Engine {

// Keeps the PRT textures of the objects in step with the device. A texture comes in either through
// a request pushed to the loading thread, whose answer is taken up in OnPRTTextureLoaded, or
// through a direct load on the calling thread. Both stores overwrite the pointer without a release
// and raise the meter by one, and ReleasePRT lowers it, so a texture already held has to be
// released before a new one arrives. OnLost drops the textures and OnReset asks for them again.
std::wstring CTerrainObjectManager::PRTFileName(int number, const wchar_t* extension) const {
    wchar_t name[MAX_PATH + 32];
    std::swprintf(name, sizeof(name) / sizeof(name[0]), L"%ls\\%d.%ls", m_PRTDir.c_str(), number, extension);
    return name;
}

// The exchange takes the pointer out in one step, so the release and the count happen once even if
// two callers meet here.
void CTerrainObjectManager::ReleasePRT(TTerrainObject& o) {
    if (IDirect3DTexture9* texture = o.pPRTTexture.exchange(nullptr)) {
        texture->Release();
        StepMeter(g_PerformanceMeter.m_iLoadObjectPRTTexNum, -1);
    }
}

void CTerrainObjectManager::RequestPRTTexture(int index) {
    if (!Valid(index) || !m_pTerrain)
        return;
    const TTerrainObject& o = m_Objects[size_t(index)];
    auto* request = static_cast<TLoadRequest*>(MemAlloc(sizeof(TLoadRequest)));
    if (!request)
        return;
    std::memset(request, 0, sizeof(TLoadRequest));
    request->dwKind = 2;
    request->iIndex = index;
    request->iID = o.iPRTNumber.load();
    const std::wstring path = PRTFileName(request->iID, L"dds");
    // The request was zeroed above, so copying at most MAX_PATH - 1 characters leaves the path
    // terminated even when it is cut short.
    std::wcsncpy(request->szPath, path.c_str(), MAX_PATH - 1);
    request->dwFlags = m_pTerrain->GetTerrainGUID();
    request->dwParam = 0;
    // The request belongs to the queue only when Push returns 1; otherwise it is still ours and
    // has to be freed here.
    if (g_LoadQueue.Push(request, 0, 0, 1) != 1)
        MemFree(request);
}

void CTerrainObjectManager::LoadPRTTexture(int index) {
    if (!Valid(index))
        return;
    TTerrainObject& o = m_Objects[size_t(index)];
    const std::wstring path = PRTFileName(o.iPRTNumber.load(), L"dds");
    IDirect3DTexture9* texture =
        GetTerrainModelServices()->LoadPRTTexture(path.c_str(), PRTFileName(o.iPRTNumber.load(), L"pvr").c_str());
    if (!texture) {
        char narrow[MAX_PATH * 4] = {};
        WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, narrow, sizeof(narrow) - 1, nullptr, nullptr);
        char text[MAX_PATH * 4 + 64];
        std::snprintf(text, sizeof(text), "PRT Texture file %s not found!", narrow);
        OutputInfo(text);
        return;
    }
    o.pPRTTexture = texture;
    StepMeter(g_PerformanceMeter.m_iLoadObjectPRTTexNum, 1);
}

// The loaded texture travels as a pointer in dwParam. A return of 0 means the object did not take
// it over.
int CTerrainObjectManager::OnPRTTextureLoaded(const TLoadRequest* request) {
    if (!CheckPRTTextureRequest(request))
        return 0;
    auto* texture = reinterpret_cast<IDirect3DTexture9*>(request->dwParam);
    if (!texture)
        return 0;
    m_Objects[size_t(request->iIndex)].pPRTTexture = texture;
    StepMeter(g_PerformanceMeter.m_iLoadObjectPRTTexNum, 1);
    return 1;
}

void CTerrainObjectManager::OnLost() {
    ReleaseInstanceBuffer();
    for (TTerrainObject& o : m_Objects) {
        if (!o.bUsed.load())
            continue;
        ReleasePRT(o);
        // The flag is saved and put back round ReleaseShadow, so a device loss does not change
        // what it says.
        const bool made = o.Shadow.bMade;
        ReleaseShadow(o);
        o.Shadow.bMade = made;
    }
}

void CTerrainObjectManager::OnReset() {
    CreateInstanceBuffer();
    for (int i = 0; i < GetObjectNum(); ++i) {
        TTerrainObject& o = m_Objects[size_t(i)];
        // Objects that nothing refers to get no texture back here, which keeps a reset from
        // loading files for them.
        if (!o.bUsed.load() || o.iRefCount.load() <= 0)
            continue;
        ReleasePRT(o);
        if (o.sPRTFlag.load() && o.iPRTState.load() == 2 && PRTAllowed()) {
            if (LoadThreadAvailable() && m_pTerrain)
                RequestPRTTexture(i);
            else
                LoadPRTTexture(i);
        }
        // Own shadow volumes are never made on this port (no second render target).
        ReleaseShadow(o);
    }
}

}  // namespace D3D_Engine
