#pragma once
// What the cameras use of the engine's scene content: the breakable screen mesh of the slide
// transition and the pick ray through a screen point. The scene content defines them; the game
// layer only declares what it calls.
#include "engine/Camera.h"
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

namespace D3D_Engine {

// Captures the screen and cuts it into flat pieces taken from the triangles of a P3D mesh, which
// then fly apart in front of the camera.
class FrangibilityMesh2D {
public:
    FrangibilityMesh2D();
    ~FrangibilityMesh2D();
    FrangibilityMesh2D(const FrangibilityMesh2D&) = delete;
    FrangibilityMesh2D& operator=(const FrangibilityMesh2D&) = delete;

    // rect: left, top, width, height, or null for the engine's viewport. 1, or 0 when the mesh
    // cannot be made (the old pieces and capture are gone either way).
    int Create(const wchar_t* path, const char* meshName, TCamera* camera, float depth, float thickness,
               const int* rect, DWORD frontColor, DWORD backColor, bool groupById);
    int Break(const _POINT3& point, float radius, float speed, float minSpin, float maxSpin);
    int Update(float dt);
    int Render(int param);
    // The pieces still in play.
    int GetFragmentCount() const;
    // Drops the pieces, the capture and the buffers.
    void Release();

private:
    struct Impl;
    Impl* m_pImpl = nullptr;
};

// The pick ray through a screen point (pixels): ray[0] the first point, ray[1] the second.
void ScreenToRay(TCamera* camera, int x, int y, _POINT3 ray[2]);

}  // namespace D3D_Engine
