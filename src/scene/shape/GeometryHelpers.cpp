/*
 * Builds planes, rotations and quaternions from vectors, and takes a matrix apart again. Angles
 * pass through a sine table in degrees, and both quaternion producers share AxisAngle for the
 * half-angle form. Apart from the static result of RandQuaternion, the functions keep no state.
 */
#include "scene/shape/GeometryHelpers.h"
#include "engine/PointMath.h"

#include <cmath>
#include <cstdlib>

namespace D3D_Engine {

namespace {

// The half-angle quaternion of a unit axis and an angle in degrees, from the sine table.
_POINT4 AxisAngle(const _POINT3& axis, float degrees) {
    float s, c;
    LookupSinCos(degrees * 0.5f, &s, &c);
    return _POINT4(axis.x * s, axis.y * s, axis.z * s, c);
}

}  // namespace

Plane::Plane(const _POINT3& normal, const _POINT3& point) : m_vNormal(normal), m_fDist(Dot(normal, point)) {}

Plane::Plane(const _POINT3& p0, const _POINT3& p1, const _POINT3& p2) {
    // For p0 (0,0,0), p1 (1,0,0), p2 (0,1,0) the normal is (0,0,-1); swapping p1 and p2 turns the
    // plane over.
    const _POINT3 a = Sub(p2, p0);
    const _POINT3 b = Sub(p1, p0);
    Vector3_X_Vector3(&a, &b, &m_vNormal);
    Vector3_Normalize(&m_vNormal);
    m_fDist = Dot(m_vNormal, p0);
}

float Plane::GetDistance(const _POINT3& p) const {
    // A true distance only while the normal has unit length; otherwise the result is scaled by
    // that length.
    return Dot(m_vNormal, p) - m_fDist;
}

bool MatrixFrom2Vector(const _POINT3& from, const _POINT3& to, D3DXMATRIX* out) {
    // The cosine of the angle, which holds only because both inputs are unit vectors.
    const float c = Dot(from, to);
    // Within about 0.08 degrees of parallel or opposite the cross product is too short to give a
    // reliable axis.
    if (std::fabs(c) > 0.999999f || out == nullptr)
        return false;
    _POINT3 axis;
    Vector3_X_Vector3(&from, &to, &axis);
    Vector3_ReduceToUnit(&axis);
    // Here 2k is 1 - cos and 2s is sin, the terms of the axis-angle matrix. Turning (1,0,0) into
    // (0,1,0) gives c = 0, k = s = 0.5 and axis (0,0,1), so the first row becomes (0,1,0).
    float k = (1.0f - c) / 2.0f;
    float s = std::sqrt(1.0f - c * c) / 2.0f;
    if (std::fabs(c - 1.0f) <= 0.000001f) {
        k = 0.0f;
        s = 0.0f;
    }
    const float x = axis.x, y = axis.y, z = axis.z;
    D3DXMATRIX& m = *out;
    m._11 = 1.0f - 2.0f * k * (y * y + z * z);
    m._12 = 2.0f * (k * x * y + s * z);
    m._13 = 2.0f * (k * x * z - s * y);
    m._21 = 2.0f * (k * x * y - s * z);
    m._22 = 1.0f - 2.0f * k * (x * x + z * z);
    m._23 = 2.0f * (k * y * z + s * x);
    m._31 = 2.0f * (k * x * z + s * y);
    m._32 = 2.0f * (k * y * z - s * x);
    m._33 = 1.0f - 2.0f * k * (x * x + y * y);
    m._14 = m._24 = m._34 = 0.0f;
    m._41 = m._42 = m._43 = 0.0f;
    m._44 = 1.0f;
    return true;
}

_POINT4& RandQuaternion() {
    // The next call overwrites this object, so a caller that keeps the value must copy it.
    static _POINT4 result;
    _POINT3 axis;
    // Each component is a whole number from -50 to 49, and the angle a whole degree from 0 to 359.
    axis.x = static_cast<float>(std::rand() % 100 - 50);
    axis.y = static_cast<float>(std::rand() % 100 - 50);
    axis.z = static_cast<float>(std::rand() % 100 - 50);
    const float angle = static_cast<float>(std::rand() % 360);
    Vector3_ReduceToUnit(&axis);
    result = AxisAngle(axis, angle);
    return result;
}

void MatrixToSRTQuaternion(const D3DXMATRIX* m, _POINT3* translation, _POINT4* rotation, _POINT3* scale) {
    if (m == nullptr)
        return;
    if (translation)
        *translation = _POINT3(m->_41, m->_42, m->_43);
    _POINT3 rows[3] = {_POINT3(m->_11, m->_12, m->_13), _POINT3(m->_21, m->_22, m->_23),
                       _POINT3(m->_31, m->_32, m->_33)};
    float lengths[3];
    for (int i = 0; i < 3; ++i)
        lengths[i] = std::sqrt(Dot(rows[i], rows[i]));
    _POINT3 cross;
    // A negative triple product means the rows are mirrored. Scale (1,1,-1) gives lengths
    // (1,1,-1), and dividing row 3 by -1 below turns the mirror back into a proper rotation.
    Vector3_X_Vector3(&rows[0], &rows[1], &cross);
    if (Dot(cross, rows[2]) < 0.0f)
        lengths[2] = -lengths[2];
    if (scale)
        *scale = _POINT3(lengths[0], lengths[1], lengths[2]);
    if (rotation == nullptr)
        return;
    D3DXMATRIX unit = *m;
    float* r[3] = {&unit._11, &unit._21, &unit._31};
    for (int i = 0; i < 3; ++i) {
        // A row of length zero stays as it is, which avoids a division by zero.
        if (lengths[i] != 0.0f) {
            r[i][0] /= lengths[i];
            r[i][1] /= lengths[i];
            r[i][2] /= lengths[i];
        }
    }
    _POINT4 q;
    MatrixToQuaternion(&unit, &q);
    D3DXQUATERNION dq(q.x, q.y, q.z, q.w);
    D3DXVECTOR3 axis;
    float radians = 0.0f;
    QuaternionToAxisAngle(&dq, &axis, &radians);
    float degrees = static_cast<float>(radians * 180.0 / 3.141592654);
    // A matrix of NaN or infinite values (a damaged file) has no angle: no turn rather than an
    // undefined integer conversion.
    if (!std::isfinite(degrees))
        degrees = 0.0f;
    // Brings the angle into one turn: 730 becomes 10, and -90 becomes 270 through the step below.
    degrees -= static_cast<float>(static_cast<int>(degrees / 360.0f)) * 360.0f;
    if (degrees < 0.0f)
        degrees += 360.0f;
    _POINT3 unitAxis(axis.x, axis.y, axis.z);
    Vector3_ReduceToUnit(&unitAxis);
    const _POINT4 built = AxisAngle(unitAxis, degrees);
    D3DXQUATERNION normalised(built.x, built.y, built.z, built.w);
    D3DXQuaternionNormalize(&normalised, &normalised);
    *rotation = _POINT4(normalised.x, normalised.y, normalised.z, normalised.w);
}

int MatchPathPrefix(const wchar_t* path, const wchar_t* prefix) {
    if (path == nullptr || prefix == nullptr)
        return -1;
    int i = 0;
    while (path[i] != L'\0' && path[i] == prefix[i])
        ++i;
    // An empty prefix matches with length 0, so callers must compare with -1 and not test for
    // zero. A path that ends before the prefix does gives -1.
    return prefix[i] == L'\0' ? i : -1;
}

}  // namespace D3D_Engine
