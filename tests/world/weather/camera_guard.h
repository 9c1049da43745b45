#pragma once
// Makes a camera the engine's current one for a test's scope.
#include "engine/Engine.h"
#include "engine/frame/Camera.h"

class CameraGuard {
public:
    explicit CameraGuard(D3D_Engine::TCamera* camera) : m_saved(g_Viewport.lpCamera) { g_Viewport.lpCamera = camera; }
    ~CameraGuard() { g_Viewport.lpCamera = m_saved; }
    CameraGuard(const CameraGuard&) = delete;
    CameraGuard& operator=(const CameraGuard&) = delete;

private:
    D3D_Engine::TCamera* m_saved;
};
