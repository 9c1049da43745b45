/*
 * Implements vector, matrix, quaternion and plane arithmetic without keeping state between calls.
 * Vectors are rows, so in a product the left matrix acts first, and a translation sits in the
 * fourth row. A null pOut is answered with null, and results are written after the inputs have
 * been read, so pOut may be one of the inputs. The member operators rest on two small templates
 * and D3DXMatrixMultiply, while larger operations such as D3DXMatrixTransformation and
 * D3DXVec3Unproject are chained from the basic ones.
 */
#include "d3d9/d3dx/D3DX9Math.h"

#include <cmath>
#include <cstring>

// ---- Type constructors and operators ----

namespace {

// The component-wise steps of the float vector types; `Members` are the type's components in
// order (a pointer to each).
template <auto... Members>
struct D3DXComponents {
    template <class T>
    static void Load(T& t, const FLOAT* pf) {
        if (!pf)
            return;
        // The fold over the comma operator runs left to right, so pf[0] reaches the first member
        // and pf[1] the second. A null pf writes nothing.
        int i = 0;
        ((t.*Members = pf[i++]), ...);
    }
    template <class T>
    static T& Add(T& t, const T& u) {
        ((t.*Members += u.*Members), ...);
        return t;
    }
    template <class T>
    static T& Subtract(T& t, const T& u) {
        ((t.*Members -= u.*Members), ...);
        return t;
    }
    // The factor is passed by value, so v *= v.x scales all components by the old x.
    template <class T>
    static T& Scale(T& t, FLOAT f) {
        ((t.*Members *= f), ...);
        return t;
    }
    // There is no test for 0: float division by 0 gives infinities or NaN.
    template <class T>
    static T& Divide(T& t, FLOAT f) {
        ((t.*Members /= f), ...);
        return t;
    }
};

using Vector2Components = D3DXComponents<&D3DXVECTOR2::x, &D3DXVECTOR2::y>;
using Vector3Components = D3DXComponents<&D3DXVECTOR3::x, &D3DXVECTOR3::y, &D3DXVECTOR3::z>;
using Vector4Components = D3DXComponents<&D3DXVECTOR4::x, &D3DXVECTOR4::y, &D3DXVECTOR4::z, &D3DXVECTOR4::w>;
using QuaternionComponents =
    D3DXComponents<&D3DXQUATERNION::x, &D3DXQUATERNION::y, &D3DXQUATERNION::z, &D3DXQUATERNION::w>;
using PlaneComponents = D3DXComponents<&D3DXPLANE::a, &D3DXPLANE::b, &D3DXPLANE::c, &D3DXPLANE::d>;

// Calls `step(entry, row, column)` for every entry of `m`.
template <class Step>
D3DXMATRIX& ForEachMatrixEntry(D3DXMATRIX& m, Step step) {
    // The entry is passed by reference so that the step can change it. The steps used here read
    // the same position of the other matrix, which lets m += m and m -= m work in place.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            step(m.m[i][j], i, j);
    return m;
}

}  // namespace

D3DXVECTOR2::D3DXVECTOR2(const FLOAT* pf) {
    Vector2Components::Load(*this, pf);
}

D3DXVECTOR2& D3DXVECTOR2::operator+=(const D3DXVECTOR2& v) {
    return Vector2Components::Add(*this, v);
}

D3DXVECTOR2& D3DXVECTOR2::operator-=(const D3DXVECTOR2& v) {
    return Vector2Components::Subtract(*this, v);
}

D3DXVECTOR2& D3DXVECTOR2::operator*=(FLOAT f) {
    return Vector2Components::Scale(*this, f);
}

D3DXVECTOR2& D3DXVECTOR2::operator/=(FLOAT f) {
    return Vector2Components::Divide(*this, f);
}

D3DXVECTOR3::D3DXVECTOR3(const FLOAT* pf) {
    Vector3Components::Load(*this, pf);
}

D3DXVECTOR3& D3DXVECTOR3::operator+=(const D3DXVECTOR3& v) {
    return Vector3Components::Add(*this, v);
}

D3DXVECTOR3& D3DXVECTOR3::operator-=(const D3DXVECTOR3& v) {
    return Vector3Components::Subtract(*this, v);
}

D3DXVECTOR3& D3DXVECTOR3::operator*=(FLOAT f) {
    return Vector3Components::Scale(*this, f);
}

D3DXVECTOR3& D3DXVECTOR3::operator/=(FLOAT f) {
    return Vector3Components::Divide(*this, f);
}

D3DXVECTOR4::D3DXVECTOR4(const FLOAT* pf) {
    Vector4Components::Load(*this, pf);
}

D3DXVECTOR4& D3DXVECTOR4::operator+=(const D3DXVECTOR4& v) {
    return Vector4Components::Add(*this, v);
}

D3DXVECTOR4& D3DXVECTOR4::operator-=(const D3DXVECTOR4& v) {
    return Vector4Components::Subtract(*this, v);
}

D3DXVECTOR4& D3DXVECTOR4::operator*=(FLOAT f) {
    return Vector4Components::Scale(*this, f);
}

D3DXVECTOR4& D3DXVECTOR4::operator/=(FLOAT f) {
    return Vector4Components::Divide(*this, f);
}

D3DXMATRIX::D3DXMATRIX(const FLOAT* pf) {
    // Expects sixteen floats, row by row, and copies them into the plain 64-byte base record. A
    // null pointer writes nothing.
    if (pf)
        std::memcpy(static_cast<D3DMATRIX*>(this), pf, sizeof(D3DMATRIX));
}

D3DXMATRIX::D3DXMATRIX(FLOAT f11, FLOAT f12, FLOAT f13, FLOAT f14, FLOAT f21, FLOAT f22, FLOAT f23, FLOAT f24,
                       FLOAT f31, FLOAT f32, FLOAT f33, FLOAT f34, FLOAT f41, FLOAT f42, FLOAT f43, FLOAT f44) {
    _11 = f11;
    _12 = f12;
    _13 = f13;
    _14 = f14;
    _21 = f21;
    _22 = f22;
    _23 = f23;
    _24 = f24;
    _31 = f31;
    _32 = f32;
    _33 = f33;
    _34 = f34;
    _41 = f41;
    _42 = f42;
    _43 = f43;
    _44 = f44;
}

D3DXMATRIX& D3DXMATRIX::operator*=(const D3DXMATRIX& mat) {
    // Using this matrix as output and left factor works because D3DXMatrixMultiply builds the
    // product in a local.
    D3DXMatrixMultiply(this, this, &mat);
    return *this;
}

D3DXMATRIX& D3DXMATRIX::operator+=(const D3DXMATRIX& mat) {
    return ForEachMatrixEntry(*this, [&mat](FLOAT& entry, int i, int j) { entry += mat.m[i][j]; });
}

D3DXMATRIX& D3DXMATRIX::operator-=(const D3DXMATRIX& mat) {
    return ForEachMatrixEntry(*this, [&mat](FLOAT& entry, int i, int j) { entry -= mat.m[i][j]; });
}

D3DXMATRIX& D3DXMATRIX::operator*=(FLOAT f) {
    return ForEachMatrixEntry(*this, [f](FLOAT& entry, int, int) { entry *= f; });
}

D3DXMATRIX& D3DXMATRIX::operator/=(FLOAT f) {
    return ForEachMatrixEntry(*this, [f](FLOAT& entry, int, int) { entry /= f; });
}

D3DXMATRIX D3DXMATRIX::operator-() const {
    D3DXMATRIX r(*this);
    // An entry of 0 becomes -0, which operator== tells apart from 0; negating twice restores the
    // same bits.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = -r.m[i][j];
    return r;
}

D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& mat) const {
    D3DXMATRIX r;
    // The left operand acts first: v * (A * B) equals (v * A) * B, apart from rounding.
    D3DXMatrixMultiply(&r, this, &mat);
    return r;
}

D3DXMATRIX D3DXMATRIX::operator+(const D3DXMATRIX& mat) const {
    D3DXMATRIX r(*this);
    return r += mat;
}

D3DXMATRIX D3DXMATRIX::operator-(const D3DXMATRIX& mat) const {
    D3DXMATRIX r(*this);
    return r -= mat;
}

D3DXMATRIX D3DXMATRIX::operator*(FLOAT f) const {
    D3DXMATRIX r(*this);
    return r *= f;
}

D3DXMATRIX D3DXMATRIX::operator/(FLOAT f) const {
    D3DXMATRIX r(*this);
    return r /= f;
}

// Comparing bytes makes 0.0 and -0.0 different, while a NaN equals a NaN with the same bits.
bool D3DXMATRIX::operator==(const D3DXMATRIX& mat) const {
    // NOLINTNEXTLINE(bugprone-suspicious-memory-comparison): bit for bit on purpose (see the header)
    return std::memcmp(static_cast<const D3DMATRIX*>(this), static_cast<const D3DMATRIX*>(&mat), sizeof(D3DMATRIX)) ==
           0;
}

D3DXQUATERNION::D3DXQUATERNION(const FLOAT* pf) {
    QuaternionComponents::Load(*this, pf);
}

D3DXQUATERNION& D3DXQUATERNION::operator+=(const D3DXQUATERNION& q) {
    return QuaternionComponents::Add(*this, q);
}

D3DXQUATERNION& D3DXQUATERNION::operator-=(const D3DXQUATERNION& q) {
    return QuaternionComponents::Subtract(*this, q);
}

D3DXQUATERNION& D3DXQUATERNION::operator*=(FLOAT f) {
    return QuaternionComponents::Scale(*this, f);
}

D3DXQUATERNION& D3DXQUATERNION::operator/=(FLOAT f) {
    return QuaternionComponents::Divide(*this, f);
}

D3DXPLANE::D3DXPLANE(const FLOAT* pf) {
    PlaneComponents::Load(*this, pf);
}

D3DXPLANE& D3DXPLANE::operator*=(FLOAT f) {
    return PlaneComponents::Scale(*this, f);
}

D3DXPLANE& D3DXPLANE::operator/=(FLOAT f) {
    return PlaneComponents::Divide(*this, f);
}

// ---- Vectors ----

namespace {

inline FLOAT Dot3(const D3DVECTOR& a, const D3DVECTOR& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

inline D3DXVECTOR3 Cross3(const D3DVECTOR& a, const D3DVECTOR& b) {
    // The order of the arguments sets the sign: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), swapped
    // they give (0, 0, -1).
    return D3DXVECTOR3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

// Wraps the array so that the four sums can be returned by value.
struct Row4 {
    FLOAT v[4];
};

// (x, y, z, w) * m.
inline Row4 Transform4(FLOAT x, FLOAT y, FLOAT z, FLOAT w, const D3DMATRIX& m) {
    Row4 r;
    // Entry j sums column j. The fourth row is weighted by w, so a point with w 1 is translated
    // and a direction with w 0 is not.
    for (int j = 0; j < 4; ++j)
        r.v[j] = x * m.m[0][j] + y * m.m[1][j] + z * m.m[2][j] + w * m.m[3][j];
    return r;
}

D3DXMATRIX Translation(const D3DVECTOR& v) {
    D3DXMATRIX r;
    D3DXMatrixIdentity(&r);
    r._41 = v.x;
    r._42 = v.y;
    r._43 = v.z;
    return r;
}

// world * view * projection, each missing matrix standing for the identity.
D3DXMATRIX WorldViewProjection(const D3DXMATRIX* pProjection, const D3DXMATRIX* pView, const D3DXMATRIX* pWorld) {
    // The parameters run from projection to world, the reverse of the product. They share one
    // type, so swapped arguments would compile unnoticed.
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    if (pWorld)
        m = *pWorld;
    if (pView)
        D3DXMatrixMultiply(&m, &m, pView);
    if (pProjection)
        D3DXMatrixMultiply(&m, &m, pProjection);
    return m;
}

}  // namespace

FLOAT D3DXVec3Length(const D3DXVECTOR3* pV) {
    if (!pV)
        return 0.0f;
    return std::sqrt(Dot3(*pV, *pV));
}

D3DXVECTOR2* D3DXVec2Normalize(D3DXVECTOR2* pOut, const D3DXVECTOR2* pV) {
    if (!pOut)
        return nullptr;
    // Copied first, since pOut may be pV. (3, 4) has length 5 and becomes (0.6, 0.8); a zero
    // vector is returned unchanged.
    const D3DXVECTOR2 v = *pV;
    const FLOAT len = std::sqrt(v.x * v.x + v.y * v.y);
    if (len == 0.0f)
        *pOut = v;
    else
        *pOut = D3DXVECTOR2(v.x / len, v.y / len);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV) {
    if (!pOut)
        return nullptr;
    const D3DXVECTOR3 v = *pV;
    const FLOAT len = std::sqrt(Dot3(v, v));
    // A zero vector stays zero here instead of turning into NaN, which D3DXMatrixLookAtRH and
    // D3DXPlaneFromPoints rely on for degenerate input.
    if (len == 0.0f)
        *pOut = v;
    else
        *pOut = D3DXVECTOR3(v.x / len, v.y / len, v.z / len);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Cross(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2) {
    if (!pOut)
        return nullptr;
    *pOut = Cross3(*pV1, *pV2);
    return pOut;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    // The point enters with w 1 and the result is not divided by its w; D3DXVec3TransformCoord
    // does that.
    const Row4 r = Transform4(pV->x, pV->y, pV->z, 1.0f, *pM);
    *pOut = D3DXVECTOR4(r.v[0], r.v[1], r.v[2], r.v[3]);
    return pOut;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    const Row4 r = Transform4(pV->x, pV->y, pV->z, 1.0f, *pM);
    const FLOAT w = r.v[3];
    // Dividing by w leads back to plain coordinates: (2, 4, 6, 2) gives (1, 2, 3). With w 0 there
    // is nothing to divide by, and the three sums are returned as they are.
    if (w == 0.0f)
        *pOut = D3DXVECTOR3(r.v[0], r.v[1], r.v[2]);
    else
        *pOut = D3DXVECTOR3(r.v[0] / w, r.v[1] / w, r.v[2] / w);
    return pOut;
}

D3DXVECTOR4* D3DXVec4Transform(D3DXVECTOR4* pOut, const D3DXVECTOR4* pV, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    const Row4 r = Transform4(pV->x, pV->y, pV->z, pV->w, *pM);
    *pOut = D3DXVECTOR4(r.v[0], r.v[1], r.v[2], r.v[3]);
    return pOut;
}

D3DXVECTOR3* D3DXVec3Project(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                             const D3DXMATRIX* pProjection, const D3DXMATRIX* pView, const D3DXMATRIX* pWorld) {
    if (!pOut)
        return nullptr;
    const D3DXMATRIX m = WorldViewProjection(pProjection, pView, pWorld);
    const Row4 clip = Transform4(pV->x, pV->y, pV->z, 1.0f, m);
    const FLOAT* r = clip.v;
    const FLOAT width = static_cast<FLOAT>(pViewport->Width);
    const FLOAT height = static_cast<FLOAT>(pViewport->Height);
    D3DXVECTOR3 out;
    out.x = width * (r[0] * 0.5f + 0.5f);
    out.y = height * (r[1] * 0.5f + 0.5f);
    // The divided depth, 0 at the near and 1 at the far plane, is spread over the viewport range:
    // 0.25 in a range from 0.2 to 0.8 gives 0.35. With w 0 the near end of the range stands in.
    if (r[3] == 0.0f)
        out.z = pViewport->MinZ;
    else
        out.z = pViewport->MinZ + (r[2] / r[3]) * (pViewport->MaxZ - pViewport->MinZ);
    *pOut = out;
    return pOut;
}

D3DXVECTOR3* D3DXVec3Unproject(D3DXVECTOR3* pOut, const D3DXVECTOR3* pV, const D3DVIEWPORT9* pViewport,
                               const D3DXMATRIX* pProjection, const D3DXMATRIX* pView, const D3DXMATRIX* pWorld) {
    if (!pOut)
        return nullptr;
    // Near and far planes of a projection of the perspective form:
    // m22 = zf/(zn - zf), m23 = -1, m32 = zn*zf/(zn - zf).
    D3DXMATRIX proj;
    D3DXMatrixIdentity(&proj);
    if (pProjection)
        proj = *pProjection;
    const FLOAT m22 = proj.m[2][2];
    const FLOAT m23 = proj.m[2][3];
    const FLOAT m32 = proj.m[3][2];
    // Solves the formulas above for the two planes. For zn 1 and zf 100, m22 and m32 are both
    // -100/99, so their quotient is 1; m22 - m23 is -1/99, and m22 * 1 / (-1/99) gives back 100. A
    // zero divisor yields 0.
    const FLOAT zn = m22 != 0.0f ? m32 / m22 : 0.0f;
    const FLOAT zfDivisor = m22 - m23;
    const FLOAT zf = zfDivisor != 0.0f ? m22 * zn / zfDivisor : 0.0f;

    const FLOAT width = static_cast<FLOAT>(pViewport->Width);
    const FLOAT height = static_cast<FLOAT>(pViewport->Height);
    FLOAT clip[4];
    // Undoes the scaling to width and height in D3DXVec3Project: x 600 of width 800 gives (0.75 -
    // 0.5) * 2 = 0.5.
    clip[0] = width != 0.0f ? (pV->x / width - 0.5f) * 2.0f : 0.0f;
    clip[1] = height != 0.0f ? (pV->y / height - 0.5f) * 2.0f : 0.0f;
    const FLOAT minZ = pViewport->MinZ;
    const FLOAT maxZ = pViewport->MaxZ;
    // A viewport without a depth range cannot tell depths apart, so the point is placed on the
    // near plane.
    if (maxZ == minZ) {
        clip[3] = zn;
    } else {
        // t is the depth from 0 to 1, which does not grow evenly with distance. The next line
        // turns it into clip w, the distance in front of the eye: t 0 gives zn, t 1 gives zf, and
        // t 0.5 with planes 1 and 100 gives 100 / 50.5, about 1.98.
        const FLOAT t = (pV->z - minZ) / (maxZ - minZ);
        clip[3] = zn * zf / (zf - t * (zf - zn));
    }
    // Clip z follows from w through the same projection: 0 on the near plane and zf on the far
    // plane.
    clip[2] = zf != zn ? zf * (clip[3] - zn) / (zf - zn) : 0.0f;

    // Runs the combined transform backwards. The clip point is the one before the division by w,
    // so with a projection of the form above the result has w 1 and needs no division.
    D3DXMATRIX m = WorldViewProjection(pProjection, pView, pWorld);
    D3DXMatrixInverse(&m, nullptr, &m);
    const Row4 r = Transform4(clip[0], clip[1], clip[2], clip[3], m);
    *pOut = D3DXVECTOR3(r.v[0], r.v[1], r.v[2]);
    return pOut;
}

// ---- Matrices ----

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    if (!pOut)
        return nullptr;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pOut->m[i][j] = i == j ? 1.0f : 0.0f;
    return pOut;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1, const D3DXMATRIX* pM2) {
    if (!pOut)
        return nullptr;
    // Built in a local because pOut may be one of the factors, which the loop still reads;
    // WorldViewProjection and D3DXMatrixTransformation depend on this.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM1->m[i][0] * pM2->m[0][j] + pM1->m[i][1] * pM2->m[1][j] + pM1->m[i][2] * pM2->m[2][j] +
                        pM1->m[i][3] * pM2->m[3][j];
    *static_cast<D3DMATRIX*>(pOut) = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    // In place, the loop would overwrite entries that it still has to read from the other side of
    // the diagonal.
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            r.m[i][j] = pM->m[j][i];
    *static_cast<D3DMATRIX*>(pOut) = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    // [M | I], reduced column by column until the left half is I (or as near as a singular M
    // allows); the right half is then the inverse.
    double a[4][8];
    // Doubles keep the rounding of the elimination small until the result is cut to float. pM is
    // not read after this copy, so it may be the same matrix as pOut.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            a[i][j] = pM->m[i][j];
            a[i][j + 4] = i == j ? 1.0 : 0.0;
        }
    double det = 1.0;
    for (int col = 0; col < 4; ++col) {
        // A zero on the diagonal cannot serve as pivot, so the first lower row with a nonzero
        // entry in this column is swapped in. If there is none, the matrix is singular and the
        // pivot stays 0.
        if (a[col][col] == 0.0) {
            for (int row = col + 1; row < 4; ++row) {
                if (a[row][col] != 0.0) {
                    for (int j = 0; j < 8; ++j) {
                        const double t = a[col][j];
                        a[col][j] = a[row][j];
                        a[row][j] = t;
                    }
                    // Swapping two rows changes the sign of the determinant.
                    det = -det;
                    break;
                }
            }
        }
        const double pivot = a[col][col];
        // The determinant is the product of the pivots, taken before the row is scaled to 1: a
        // scaling by 2, 3 and 4 gives 2 * 3 * 4 * 1 = 24. A zero pivot makes it 0 for good.
        det *= pivot;
        if (pivot != 0.0)
            for (int j = 0; j < 8; ++j)
                a[col][j] /= pivot;
        for (int row = 0; row < 4; ++row) {
            if (row == col)
                continue;
            // Saved first, because the loop overwrites this entry when it reaches the pivot
            // column.
            const double f = a[row][col];
            if (f == 0.0)
                continue;
            for (int j = 0; j < 8; ++j)
                a[row][j] -= f * a[col][j];
        }
    }
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            pOut->m[i][j] = static_cast<FLOAT>(a[i][j + 4]);
    // A singular matrix also fills and returns pOut, so a determinant of 0 is what tells the
    // caller that there is no inverse.
    if (pDeterminant)
        *pDeterminant = static_cast<FLOAT>(det);
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* pOut, const D3DXQUATERNION* pQ) {
    if (!pOut)
        return nullptr;
    const FLOAT x = pQ->x, y = pQ->y, z = pQ->z, w = pQ->w;
    const FLOAT n = x * x + y * y + z * z + w * w;
    // A quaternion this close to zero has no usable direction; the result is then all zeros, _44
    // included.
    if (n <= 1e-8f) {
        std::memset(static_cast<D3DMATRIX*>(pOut), 0, sizeof(D3DMATRIX));
        return pOut;
    }
    // Dividing by the squared length lets quaternions of other lengths work too. (0, 0, 1, 1) has
    // n 2 and s 1, which gives _11 = 0, _12 = 1 and _21 = -1, a quarter turn from x to y; (0, 0,
    // 2, 2) gives the same matrix.
    const FLOAT s = n == 1.0f ? 2.0f : 2.0f / n;
    pOut->_11 = 1.0f - s * (y * y + z * z);
    pOut->_12 = s * (x * y + z * w);
    pOut->_13 = s * (x * z - y * w);
    pOut->_14 = 0.0f;
    pOut->_21 = s * (x * y - z * w);
    pOut->_22 = 1.0f - s * (x * x + z * z);
    pOut->_23 = s * (y * z + x * w);
    pOut->_24 = 0.0f;
    pOut->_31 = s * (x * z + y * w);
    pOut->_32 = s * (y * z - x * w);
    pOut->_33 = 1.0f - s * (x * x + y * y);
    pOut->_34 = 0.0f;
    pOut->_41 = 0.0f;
    pOut->_42 = 0.0f;
    pOut->_43 = 0.0f;
    pOut->_44 = 1.0f;
    return pOut;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* pOut, const D3DXVECTOR3* pV, FLOAT angle) {
    if (!pOut)
        return nullptr;
    // The detour through a quaternion also normalises the axis. A zero axis leaves w alone, which
    // gives the identity as long as the cosine of the half angle is not close to 0.
    D3DXQUATERNION q;
    D3DXQuaternionRotationAxis(&q, pV, angle);
    return D3DXMatrixRotationQuaternion(pOut, &q);
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* pOut, const D3DXVECTOR3* pScalingCenter,
                                     const D3DXQUATERNION* pScalingRotation, const D3DXVECTOR3* pScaling,
                                     const D3DXVECTOR3* pRotationCenter, const D3DXQUATERNION* pRotation,
                                     const D3DXVECTOR3* pTranslation) {
    if (!pOut)
        return nullptr;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);

    // A missing argument becomes the identity, so the product below has the same nine factors in
    // each case.
    D3DXMATRIX msc = pScalingCenter ? Translation(*pScalingCenter) : identity;
    D3DXMATRIX mscInv;
    D3DXMatrixInverse(&mscInv, nullptr, &msc);

    D3DXMATRIX msr = identity;
    if (pScalingRotation)
        D3DXMatrixRotationQuaternion(&msr, pScalingRotation);
    D3DXMATRIX msrInv;
    D3DXMatrixInverse(&msrInv, nullptr, &msr);

    D3DXMATRIX ms = identity;
    if (pScaling) {
        ms._11 = pScaling->x;
        ms._22 = pScaling->y;
        ms._33 = pScaling->z;
    }

    D3DXMATRIX mrc = pRotationCenter ? Translation(*pRotationCenter) : identity;
    D3DXMATRIX mrcInv;
    D3DXMatrixInverse(&mrcInv, nullptr, &mrc);

    D3DXMATRIX mr = identity;
    if (pRotation)
        D3DXMatrixRotationQuaternion(&mr, pRotation);

    const D3DXMATRIX mt = pTranslation ? Translation(*pTranslation) : identity;

    // Moves the scaling centre to the origin, turns into the scaling axes, scales and undoes both
    // steps; then turns about the rotation centre and translates last. With scaling centre (1, 0,
    // 0) and scale 2, x 1 stays at 1 and x 3 becomes (3 - 1) * 2 + 1 = 5.
    D3DXMATRIX r = mscInv;
    D3DXMatrixMultiply(&r, &r, &msrInv);
    D3DXMatrixMultiply(&r, &r, &ms);
    D3DXMatrixMultiply(&r, &r, &msr);
    D3DXMatrixMultiply(&r, &r, &msc);
    D3DXMatrixMultiply(&r, &r, &mrcInv);
    D3DXMatrixMultiply(&r, &r, &mr);
    D3DXMatrixMultiply(&r, &r, &mrc);
    D3DXMatrixMultiply(&r, &r, &mt);
    *pOut = r;
    return pOut;
}

D3DXMATRIX* D3DXMatrixLookAtRH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye, const D3DXVECTOR3* pAt,
                               const D3DXVECTOR3* pUp) {
    if (!pOut)
        return nullptr;
    const D3DXVECTOR3 eye = *pEye;
    // A right-handed view looks along -z, so this axis points from the target back to the eye.
    D3DXVECTOR3 zaxis = eye - D3DXVECTOR3(*pAt);
    D3DXVec3Normalize(&zaxis, &zaxis);
    // An up vector parallel to the view direction gives a zero product, and the x and y axes then
    // both stay zero.
    D3DXVECTOR3 xaxis = Cross3(*pUp, zaxis);
    D3DXVec3Normalize(&xaxis, &xaxis);
    // Two unit axes at right angles need no further normalising. The axes become the columns of
    // the result and the last row moves the eye to the origin: eye (0, 0, 5) looking at (0, 0, 0)
    // with up (0, 1, 0) gives _43 = -5.
    const D3DXVECTOR3 yaxis = Cross3(zaxis, xaxis);
    *pOut = D3DXMATRIX(xaxis.x, yaxis.x, zaxis.x, 0.0f, xaxis.y, yaxis.y, zaxis.y, 0.0f, xaxis.z, yaxis.z, zaxis.z,
                       0.0f, -Dot3(xaxis, eye), -Dot3(yaxis, eye), -Dot3(zaxis, eye), 1.0f);
    return pOut;
}

D3DXMATRIX* D3DXMatrixOrthoRH(D3DXMATRIX* pOut, FLOAT w, FLOAT h, FLOAT zn, FLOAT zf) {
    if (!pOut)
        return nullptr;
    std::memset(static_cast<D3DMATRIX*>(pOut), 0, sizeof(D3DMATRIX));
    pOut->_11 = 2.0f / w;
    pOut->_22 = 2.0f / h;
    // View z -zn maps to 0 and -zf to 1: with zn 1 and zf 101 this entry and _43 are both -0.01,
    // and z -101 gives 1.01 - 0.01 = 1. The sizes and zn - zf are divisors and must not be 0.
    pOut->_33 = 1.0f / (zn - zf);
    pOut->_43 = zn / (zn - zf);
    pOut->_44 = 1.0f;
    return pOut;
}

D3DXMATRIX* D3DXMatrixPerspectiveFovRH(D3DXMATRIX* pOut, FLOAT fovy, FLOAT aspect, FLOAT zn, FLOAT zf) {
    if (!pOut)
        return nullptr;
    // The cotangent of half the vertical angle, which is given in radians: a right angle gives 1.
    const FLOAT y = 1.0f / std::tan(fovy * 0.5f);
    std::memset(static_cast<D3DMATRIX*>(pOut), 0, sizeof(D3DMATRIX));
    pOut->_11 = y / aspect;
    pOut->_22 = y;
    // _34 puts -z into w, so the later division shrinks distant points. z -zn then gives depth 0
    // and z -zf gives zf / zf = 1. D3DXVec3Unproject works the planes out of these entries, so the
    // two must change together.
    pOut->_33 = zf / (zn - zf);
    pOut->_34 = -1.0f;
    pOut->_43 = zn * zf / (zn - zf);
    return pOut;
}

// ---- Quaternions ----

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* pOut, const D3DXVECTOR3* pV, FLOAT angle) {
    if (!pOut)
        return nullptr;
    D3DXVECTOR3 axis;
    D3DXVec3Normalize(&axis, pV);
    // A quaternion carries half the angle: a quarter turn about z gives (0, 0, 0.707, 0.707). The
    // normalised axis makes the result a unit quaternion.
    const FLOAT s = std::sin(angle * 0.5f);
    *pOut = D3DXQUATERNION(axis.x * s, axis.y * s, axis.z * s, std::cos(angle * 0.5f));
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* pOut, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    const FLOAT(&m)[4][4] = pM->m;
    // For a pure rotation these are four times the squares of w, x, y and z. They add up to 4, so
    // the largest is at least 1 and dividing by its root is stable. A matrix that also scales
    // breaks this.
    const FLOAT candidates[4] = {
        m[0][0] + m[1][1] + m[2][2] + 1.0f,
        1.0f + m[0][0] - m[1][1] - m[2][2],
        1.0f - m[0][0] + m[1][1] - m[2][2],
        1.0f - m[0][0] - m[1][1] + m[2][2],
    };
    int best = 0;
    for (int i = 1; i < 4; ++i)
        if (candidates[i] > candidates[best])
            best = i;
    const FLOAT c = candidates[best];
    D3DXQUATERNION q;
    // The other three entries are four times their product with the chosen component, and the
    // factor after the switch takes that out again. A quarter turn about z has candidates 2, 0, 0,
    // 2; the tie keeps case 0, which gives (0, 0, 2, 2), and times sqrt(0.125) that is (0, 0,
    // 0.707, 0.707).
    switch (best) {
    case 0:
        q = D3DXQUATERNION(m[1][2] - m[2][1], m[2][0] - m[0][2], m[0][1] - m[1][0], c);
        break;
    case 1:
        q = D3DXQUATERNION(c, m[0][1] + m[1][0], m[0][2] + m[2][0], m[1][2] - m[2][1]);
        break;
    case 2:
        q = D3DXQUATERNION(m[0][1] + m[1][0], c, m[1][2] + m[2][1], m[2][0] - m[0][2]);
        break;
    default:
        q = D3DXQUATERNION(m[0][2] + m[2][0], m[1][2] + m[2][1], c, m[0][1] - m[1][0]);
        break;
    }
    *pOut = q * std::sqrt(0.25f / c);
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionRotationYawPitchRoll(D3DXQUATERNION* pOut, FLOAT yaw, FLOAT pitch, FLOAT roll) {
    if (!pOut)
        return nullptr;
    // Three zero angles give the exact identity without any trigonometry.
    if (yaw == 0.0f && pitch == 0.0f && roll == 0.0f) {
        *pOut = D3DXQUATERNION(0.0f, 0.0f, 0.0f, 1.0f);
        return pOut;
    }
    const FLOAT cr = std::cos(roll), sr = std::sin(roll);
    const FLOAT cp = std::cos(pitch), sp = std::sin(pitch);
    const FLOAT cy = std::cos(yaw), sy = std::sin(yaw);
    const D3DXMATRIX rz(cr, -sr, 0.0f, 0.0f, sr, cr, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const D3DXMATRIX rx(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, cp, -sp, 0.0f, 0.0f, sp, cp, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    const D3DXMATRIX ry(cy, 0.0f, sy, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -sy, 0.0f, cy, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    D3DXMATRIX m;
    // Rows meet the left factor first, so roll acts before pitch and pitch before yaw.
    D3DXMatrixMultiply(&m, &rz, &rx);
    D3DXMatrixMultiply(&m, &m, &ry);
    return D3DXQuaternionRotationMatrix(pOut, &m);
}

D3DXQUATERNION* D3DXQuaternionNormalize(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ) {
    if (!pOut)
        return nullptr;
    // Copied so that pOut may be pQ. A zero quaternion is handed back unchanged.
    const D3DXQUATERNION q = *pQ;
    const FLOAT len = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
    *pOut = len == 0.0f ? q : q / len;
    return pOut;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* pOut, const D3DXQUATERNION* pQ1, const D3DXQUATERNION* pQ2,
                                    FLOAT t) {
    if (!pOut)
        return nullptr;
    const D3DXQUATERNION q1 = *pQ1;
    D3DXQUATERNION q2 = *pQ2;
    FLOAT c = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    // q and -q are the same rotation; flipping q2 makes the blend take the shorter way round.
    if (c < 0.0f) {
        q2 = -q2;
        c = -c;
    }
    // Near 1 the divisor below approaches 0, about 0.014 at this limit, so a straight blend
    // replaces the arc. Its result is not normalised again.
    if (c > 0.9999f) {
        *pOut = q1 * (1.0f - t) + q2 * t;
        return pOut;
    }
    // For unit quaternions c is the cosine of the angle between them. With c 0 and t 0.5 both
    // weights are sin(45 degrees) / 1 = 0.707. t is not clamped, so values outside 0 to 1 go past
    // the ends.
    const FLOAT s = std::sqrt(1.0f - c * c);
    const FLOAT theta = std::atan2(s, c);
    *pOut = q1 * (std::sin((1.0f - t) * theta) / s) + q2 * (std::sin(t * theta) / s);
    return pOut;
}

void QuaternionToAxisAngle(const D3DXQUATERNION* pQ, D3DXVECTOR3* pAxis, FLOAT* pAngle) {
    if (!pQ)
        return;
    D3DXQUATERNION q;
    D3DXQuaternionNormalize(&q, pQ);
    // Rounding in the normalisation can push |w| a hair past 1, where acos has no value.
    const FLOAT w = q.w > 1.0f ? 1.0f : (q.w < -1.0f ? -1.0f : q.w);
    // acos yields 0 to pi, so the reported angle lies between 0 and 2 pi.
    const FLOAT half = std::acos(w);
    if (pAxis) {
        FLOAT s = std::sin(half);
        // Near no turn or a full turn the sine is too small to divide by. The normalisation below
        // sets the length anyway, and an identity quaternion ends with a zero axis.
        if (std::fabs(s) < 5e-4f)
            s = 1.0f;
        D3DXVECTOR3 axis(q.x / s, q.y / s, q.z / s);
        D3DXVec3Normalize(pAxis, &axis);
    }
    if (pAngle)
        *pAngle = 2.0f * half;
}

// ---- Planes ----

D3DXPLANE* D3DXPlaneFromPointNormal(D3DXPLANE* pOut, const D3DXVECTOR3* pPoint, const D3DXVECTOR3* pNormal) {
    if (!pOut)
        return nullptr;
    // d makes the point satisfy the plane equation: normal (0, 1, 0) through (0, 3, 0) gives d -3.
    // The normal is used as given, so d is a distance just for a unit normal.
    const D3DXVECTOR3 n = *pNormal;
    *pOut = D3DXPLANE(n.x, n.y, n.z, -Dot3(n, *pPoint));
    return pOut;
}

D3DXPLANE* D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1, const D3DXVECTOR3* pV2,
                               const D3DXVECTOR3* pV3) {
    if (!pOut)
        return nullptr;
    const D3DXVECTOR3 p1 = *pV1;
    D3DXVECTOR3 n = Cross3(D3DXVECTOR3(*pV3) - p1, D3DXVECTOR3(*pV2) - p1);
    // Points on one line give a zero normal, which stays zero here and leaves a plane of zeros.
    D3DXVec3Normalize(&n, &n);
    *pOut = D3DXPLANE(n.x, n.y, n.z, -Dot3(n, p1));
    return pOut;
}

D3DXPLANE* D3DXPlaneNormalize(D3DXPLANE* pOut, const D3DXPLANE* pP) {
    if (!pOut)
        return nullptr;
    if (!pP)
        return pOut;
    const D3DXPLANE p = *pP;
    // d is divided along with the normal, so the plane keeps its place: (0, 2, 0, -6) becomes (0,
    // 1, 0, -3). A zero normal, like a null pP, leaves pOut unwritten.
    const FLOAT len = std::sqrt(p.a * p.a + p.b * p.b + p.c * p.c);
    if (len != 0.0f)
        *pOut = p / len;
    return pOut;
}

D3DXPLANE* D3DXPlaneTransform(D3DXPLANE* pOut, const D3DXPLANE* pP, const D3DXMATRIX* pM) {
    if (!pOut)
        return nullptr;
    // The plane is multiplied like a row vector, so pM must be the inverse transpose of the matrix
    // that moves the points. For a move by 3 along y that matrix has _24 = -3, and the plane (0,
    // 1, 0, 0) becomes (0, 1, 0, -3).
    const Row4 r = Transform4(pP->a, pP->b, pP->c, pP->d, *pM);
    *pOut = D3DXPLANE(r.v[0], r.v[1], r.v[2], r.v[3]);
    return pOut;
}

D3DXVECTOR3* D3DXPlaneIntersectLine(D3DXVECTOR3* pOut, const D3DXPLANE* pP, const D3DXVECTOR3* pV1,
                                    const D3DXVECTOR3* pV2) {
    if (!pOut)
        return nullptr;
    const D3DVECTOR n = {pP->a, pP->b, pP->c};
    const D3DXVECTOR3 a = *pV1;
    const D3DXVECTOR3 b = *pV2;
    // For the plane (0, 1, 0, -1) and the points (0, 0, 0) and (0, 4, 0), na is 0 and nb is 4. The
    // factor below is 3 / -4 = -0.75 and the result (0, 1, 0). The line has no ends, so the hit
    // may lie outside the two points.
    const FLOAT na = Dot3(n, a);
    const FLOAT nb = Dot3(n, b);
    // Equal values mean that the line runs parallel to the plane or that the points coincide; pOut
    // is then left unwritten.
    if (na == nb)
        return nullptr;
    // A point that already lies on the plane is returned as it is, free of rounding.
    if (na + pP->d == 0.0f) {
        *pOut = a;
    } else if (nb + pP->d == 0.0f) {
        *pOut = b;
    } else {
        *pOut = b - (a - b) * ((nb + pP->d) / (na - nb));
    }
    return pOut;
}
