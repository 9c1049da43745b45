/*
 * Checks the geometry helpers on small inputs with hand-computed answers: plane construction, the
 * rotation between two directions, random quaternions, splitting a matrix into translation,
 * rotation and scale, and path prefix matching. The tests share no state and can run in any order.
 * Besides ordinary values they pin down the degenerate ones: collinear points, parallel
 * directions, null pointers and empty strings.
 */
#include "scene/shape/GeometryHelpers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace D3D_Engine;

constexpr float kEps = 1e-4f;

TEST(GeometryHelpers, Planes) {
    // The winding decides the sign: (third - first) x (second - first) = (1, 0, 0) x (0, 1, 0) =
    // +z.
    const Plane p(_POINT3(0, 0, 0), _POINT3(0, 1, 0), _POINT3(1, 0, 0));
    EXPECT_NEAR(p.m_vNormal.z, 1.0f, kEps);
    EXPECT_NEAR(p.m_fDist, 0.0f, kEps);
    EXPECT_NEAR(p.GetDistance(_POINT3(0, 0, 5)), 5.0f, kEps);
    // The distance is the plain dot product of the two arguments, +2 and not -2.
    EXPECT_NEAR(Plane(_POINT3(0, 1, 0), _POINT3(0, 2, 0)).m_fDist, 2.0f, kEps);
    // Collinear points have a zero cross product. Normalising it by division would give NaN, which
    // fails these exact comparisons.
    const Plane collinear(_POINT3(0, 0, 0), _POINT3(1, 1, 1), _POINT3(2, 2, 2));
    EXPECT_EQ(collinear.m_vNormal.x, 0.0f);
    EXPECT_EQ(collinear.m_fDist, 0.0f);
    const Plane tilted(_POINT3(1, 2, 3), _POINT3(4, 0, 1), _POINT3(2, 5, 0));
    EXPECT_NEAR(tilted.GetDistance(_POINT3(1, 2, 3)), 0.0f, kEps);
}

TEST(GeometryHelpers, RotationBetweenTwoDirections) {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // A marker value: both refused calls must leave the matrix as it was. Equal and opposite
    // directions have a zero cross product, so they define no rotation axis.
    m._11 = 7;
    EXPECT_FALSE(MatrixFrom2Vector(_POINT3(1, 0, 0), _POINT3(1, 0, 0), &m));
    EXPECT_FALSE(MatrixFrom2Vector(_POINT3(1, 0, 0), _POINT3(-1, 0, 0), &m));
    EXPECT_EQ(m._11, 7.0f);
    ASSERT_TRUE(MatrixFrom2Vector(_POINT3(1, 0, 0), _POINT3(0, 1, 0), &m));
    _POINT3 from(1, 0, 0), to;
    Vector3_X_Matrix(&from, &m, &to);
    EXPECT_NEAR(to.x, 0.0f, kEps);
    EXPECT_NEAR(to.y, 1.0f, kEps);
    EXPECT_EQ(m._44, 1.0f);
    _POINT3 a(1, 2, 3), b(-2, 1, 0.5f);
    // A rotation keeps length, so a can land on b only once both have length 1.
    Vector3_ReduceToUnit(&a);
    Vector3_ReduceToUnit(&b);
    ASSERT_TRUE(MatrixFrom2Vector(a, b, &m));
    Vector3_X_Matrix(&a, &m, &to);
    EXPECT_NEAR(to.x, b.x, kEps);
    EXPECT_NEAR(to.y, b.y, kEps);
    EXPECT_NEAR(to.z, b.z, kEps);
}

TEST(GeometryHelpers, RandomRotationAndDecomposition) {
    _POINT4& first = RandQuaternion();
    // Copied before the second call, because both calls return a reference to the same object.
    const _POINT4 value = first;
    _POINT4& second = RandQuaternion();
    EXPECT_EQ(&first, &second);
    EXPECT_NEAR(value.x * value.x + value.y * value.y + value.z * value.z + value.w * value.w, 1.0f, 1e-3f);

    // A mirror: scale (2, 3, -4), a rotation about z by 90 degrees, a translation.
    const D3DXMATRIX s(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, -4, 0, 0, 0, 0, 1);
    const D3DXMATRIX r(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);  // 90 degrees about z
    D3DXMATRIX m;
    // Vectors are rows here, so s * r scales first and then rotates; the translation goes into the
    // fourth row.
    D3DXMatrixMultiply(&m, &s, &r);
    m._41 = 5;
    m._42 = 6;
    m._43 = 7;
    _POINT3 t, scale;
    _POINT4 q;
    MatrixToSRTQuaternion(&m, &t, &q, &scale);
    EXPECT_NEAR(t.x, 5, kEps);
    EXPECT_NEAR(t.z, 7, kEps);
    EXPECT_NEAR(scale.x, 2, kEps);
    EXPECT_NEAR(scale.y, 3, kEps);
    // The determinant is 2 * 3 * -4 = -24. A mirror could be put on any axis; the helper must
    // report it on z.
    EXPECT_NEAR(scale.z, -4, kEps);
    // q and -q are the same rotation, so only magnitudes are compared: sin and cos of 45 degrees.
    EXPECT_NEAR(std::fabs(q.z), std::sqrt(0.5f), 1e-3f);
    EXPECT_NEAR(std::fabs(q.w), std::sqrt(0.5f), 1e-3f);
    // Nothing to compare here: a null matrix and null outputs must simply be tolerated.
    MatrixToSRTQuaternion(nullptr, &t, &q, &scale);
    MatrixToSRTQuaternion(&m, nullptr, nullptr, nullptr);
}

TEST(GeometryHelpers, PathPrefixes) {
    // The result is the matched length, so 0 for an empty prefix is a match and -1 is the failure.
    // Case matters.
    EXPECT_EQ(MatchPathPrefix(L"data\\a.txt", L"data\\"), 5);
    EXPECT_EQ(MatchPathPrefix(L"dat", L"data"), -1);
    EXPECT_EQ(MatchPathPrefix(L"data", L""), 0);
    EXPECT_EQ(MatchPathPrefix(L"data", L"data"), 4);
    EXPECT_EQ(MatchPathPrefix(L"Data\\a", L"data\\"), -1);
    EXPECT_EQ(MatchPathPrefix(nullptr, L"a"), -1);
    EXPECT_EQ(MatchPathPrefix(L"a", nullptr), -1);
}

}  // namespace
