#pragma once
// Small geometry helpers shared by the scene content, the effects and the script API: the plane,
// the rotation from one direction to another, a random rotation, a matrix split into scale,
// rotation and translation, and the prefix test behind relative file paths. Angles are degrees;
// quaternions are (x, y, z, w).
#include "engine/EngineMath.h"

namespace D3D_Engine {

// Points p with m_vNormal . p == m_fDist.
class Plane {
public:
    Plane() = default;
    Plane(const _POINT3& normal, float dist) : m_vNormal(normal), m_fDist(dist) {}
    // Through `point`.
    Plane(const _POINT3& normal, const _POINT3& point);
    // Normal normalise((p2 - p0) x (p1 - p0)) (zero for collinear points), through p0.
    Plane(const _POINT3& p0, const _POINT3& p1, const _POINT3& p2);

    // Signed: positive on the side the normal points to.
    float GetDistance(const _POINT3& p) const;

    _POINT3 m_vNormal;
    float m_fDist = 0.0f;
};

// The rotation turning unit vector `from` into unit vector `to` (row-vector convention). False,
// with `out` untouched, when they are parallel or opposite.
bool MatrixFrom2Vector(const _POINT3& from, const _POINT3& to, D3DXMATRIX* out);

// A random rotation written into one static quaternion whose reference every call returns.
_POINT4& RandQuaternion();

// Translation (row 4), scale (row lengths, z negative for a mirror) and the rotation quaternion
// of m; every output may be null, and a null m does nothing.
void MatrixToSRTQuaternion(const D3DXMATRIX* m, _POINT3* translation, _POINT4* rotation, _POINT3* scale);

// The prefix's length when `prefix` starts `path` (case-sensitive), else -1; -1 for null.
int MatchPathPrefix(const wchar_t* path, const wchar_t* prefix);

}  // namespace D3D_Engine
