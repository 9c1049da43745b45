/*
 * Runs the loading thread, which pops requests from g_LoadQueue and builds mesh buffers or
 * material shaders, or loads light-map textures. A mesh or material request names a pool slot and
 * an id; the record is fetched, checked against the id, built, and its busy mark cleared. A PRT
 * request instead travels on to its owner's result queue with the texture in dwParam. The serving
 * functions return whether the request was handed on, because the loop frees every request that
 * was not.
 */
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/d3dx/D3DX9Tex.h"
#include "engine/Engine.h"
#include "engine/EngineResourcePool.h"
#include "engine/EngineStartup.h"
#include "engine/SceneServices.h"
#include "engine/WorldServices.h"
#include "engine/image/LightMapFile.h"
#include "engine/image/Texture.h"
#include "engine/shader/MaterialShader.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"

#include <cstdio>
#include <vector>

namespace D3D_Engine {

namespace {

constexpr DWORD kQueuedBuild = 0x800000;      // the builder would queue the work again
constexpr DWORD kLoadThreadBuild = 0x400000;  // the builder runs on the loading thread

// Serves a PRT texture request. True when the request was handed to its owner's result queue.
bool ServePRTRequest(TLoadRequest* request) {
    if (request->dwFlags == 0xFFFFFFFFu)
        return false;
    bool handed = false;
    // Held across the lookup, the load and the push, so that code taking the same lock cannot
    // change the map in between.
    EnterCriticalSection(&g_PRTRequestCriticalSection);
    const auto found = g_PRTRequestMap.find(request->dwFlags);
    CTerrain* owner = found != g_PRTRequestMap.end() ? static_cast<CTerrain*>(found->second) : nullptr;
    if (owner && TerrainRequests().CheckPRTTextureRequest(owner, request, request->dwKind == 2 ? 1 : 0) == 1) {
        IDirect3DTexture9* texture = LoadLightMapTexture(request->szPath);
        CLockedQueue* results = texture ? TerrainRequests().GetPRTResultQueue(owner) : nullptr;
        if (texture && results) {
            request->dwParam = reinterpret_cast<uintptr_t>(texture);
            // Once pushed, the request and its texture reference belong to the queue's reader, so
            // nothing here may touch them afterwards.
            handed = results->Push(request, 0, 0, 1) == 1;
            if (!handed)
                texture->Release();
        } else {
            if (texture)
                texture->Release();
            request->dwParam = 0;
            if (request->dwKind == 2) {
                char narrow[MAX_PATH * 4] = {};
                WideCharToMultiByte(CP_UTF8, 0, request->szPath, -1, narrow, sizeof(narrow), nullptr, nullptr);
                narrow[sizeof(narrow) - 1] = '\0';
                std::printf("Object PRT Texture file %s not found!\n", narrow);
                std::fflush(stdout);
            }
        }
    }
    LeaveCriticalSection(&g_PRTRequestCriticalSection);
    return handed;
}

// Serves one request. True when it was handed on (its owner frees it).
bool ServeRequest(TLoadRequest* request) {
    // The path came from another thread's buffer: never read past its end.
    request->szPath[MAX_PATH - 1] = L'\0';
    SetCurrentDirectoryW(request->szPath);
    if (request->iIndex == -1 || request->iID == -1)
        return false;
    // With the queue bit left set the work would come back to this thread instead of being done:
    // 0x800001 becomes 0x400001.
    const DWORD flags = (request->dwFlags & ~kQueuedBuild) | kLoadThreadBuild;
    switch (request->dwKind) {
    case 0:
        if (TMeshData* data = GetMeshDataByIndex(static_cast<UINT>(request->iIndex), TRUE)) {
            // The slot may hold another record by now; a different id means the requested one is
            // gone, and nothing is built.
            if (data->iId == request->iID)
                SceneContent().BuildMeshBuffers(data, flags, static_cast<int>(request->dwParam));
            // Cleared on an id mismatch too, or the next one to want the record would spin
            // forever. The release order makes the build's writes visible to whoever takes the
            // mark with acquire.
            data->iBusy.store(0, std::memory_order_release);
        }
        return false;
    case 1:
        if (MATERIAL* material = GetMaterialByIndex(static_cast<UINT>(request->iIndex), TRUE)) {
            if (material->iId == request->iID)
                BuildMaterialShaders(material, flags, static_cast<int>(request->dwParam));
            material->bBusy.store(0, std::memory_order_release);
        }
        return false;
    case 2:
    case 3:
        return ServePRTRequest(request);
    default:
        return false;
    }
}

}  // namespace

DWORD WINAPI EngineLoadThread(LPVOID) {
    while (!g_bStopLoadThread.load()) {
        auto* request = static_cast<TLoadRequest*>(g_LoadQueue.Pop(nullptr, nullptr, nullptr, 1, 0));
        if (!request) {
            Sleep(10);
            continue;
        }
        // A pause holds back the request already popped. Testing the stop flag here as well lets
        // the thread end while the pause count is still above zero.
        while (g_iLoadPauseCount.load() > 0 && !g_bStopLoadThread.load())
            Sleep(1);
        if (g_bStopLoadThread.load()) {
            MemFree(request);
            break;
        }
        if (!ServeRequest(request))
            MemFree(request);
    }
    // The thread's current-directory entry ends with it.
    SetCurrentDirectoryW(nullptr);
    return 0;
}

}  // namespace D3D_Engine
