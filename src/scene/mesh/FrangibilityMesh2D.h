#pragma once
// The breakable screen: the frame is captured into a texture and cut into flat pieces shaped by
// the triangles of a P3D mesh laid out in the unit square; the pieces fly apart and spin in front
// of the camera, drawn as thin textured slabs. Main thread only.
#include "d3d9/D3D9Types.h"
#include "engine/EngineMath.h"
#include "engine/draw/DynamicBuffer.h"
#include "scene/shape/GeometryHelpers.h"

#include <string>
#include <vector>

namespace D3D_Engine {

class TCamera;

class FrangibilityMesh2D {
public:
    // One corner of a piece, camera space; also the vertex of the draw (position, diffuse, uv).
    struct _Vertex {
        float x, y, z;
        DWORD color;
        float u, v;
    };
    struct _SubFragment {
        _Vertex corner[3];
    };
    struct _Fragment {
        std::vector<_SubFragment> subFragments;
        _POINT3 centre;
        _POINT3 offset;
        BYTE broken = 0;
        BYTE visible = 1;
        _POINT3 spinAxis;
        float spinAngle = 0.0f;  // radians
        float spinRate = 0.0f;   // radians per second
        _POINT3 velocity;
        float scale = 1.0f;
    };

    FrangibilityMesh2D() = default;
    ~FrangibilityMesh2D();
    FrangibilityMesh2D(const FrangibilityMesh2D&) = delete;
    FrangibilityMesh2D& operator=(const FrangibilityMesh2D&) = delete;

    // Cuts the view at `depth` into the faces of the mesh and captures the current scene target.
    // rect: left, top, width, height, or null for the window rectangle. 1, or 0 when the mesh
    // cannot be loaded (the old pieces and capture are gone either way).
    int Create(const wchar_t* path, const char* meshName, const TCamera* camera, float depth, float thickness,
               const int* rect, DWORD frontColor, DWORD backColor, bool groupById);
    // Sets moving every unbroken piece whose centre is closer than `radius` to `point` (its z a
    // distance in front of the camera); spins in degrees per second. 1.
    int Break(const _POINT3& point, float radius, float speed, float minSpin, float maxSpin);
    // Moves the broken pieces by `dt` seconds; frees the capture once no piece is left. 1.
    int Update(float dt);
    // Draws the pieces; pieces that have left the view are removed. 1.
    int Render(int param);
    // Drops the pieces, the capture and the buffers.
    void Release();

    int GetFragmentCount() const { return static_cast<int>(m_Fragments.size()); }
    const std::vector<_Fragment>& GetFragments() const { return m_Fragments; }
    IDirect3DTexture9* GetCaptureTexture() const { return m_lpTexture; }

private:
    void ReleaseCapture();

    CDynamicBuffer m_Buffer;
    std::vector<_Fragment> m_Fragments;
    std::wstring m_strPath;
    IDirect3DTexture9* m_lpTexture = nullptr;
    IDirect3DSurface9* m_lpSurface = nullptr;
    int32_t m_Rect[4] = {};
    D3DXMATRIX m_Projection{};
    float m_fFar = 0.0f;
    float m_fThickness = 0.0f;
    DWORD m_dwFrontColor = 0xFFFFFFFF;
    DWORD m_dwBackColor = 0xFFFFFFFF;
    BYTE m_bGroupById = 0;
    Plane m_Planes[5];  // left, top, right, bottom side planes of the view, then the far plane
};

}  // namespace D3D_Engine
