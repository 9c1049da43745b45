// D3DX math: row vectors, row-major matrices, right-handed view and projection, radians.
// Expected values are worked out by hand in the comments beside them.
#include "d3d9/d3dx/D3DX9Math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>

namespace {

const float kPi = 3.14159265358979f;
const float kS45 = 0.70710678f;  // sin 45 = cos 45
const float kEps = 1e-5f;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m = Identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float eps = kEps) {
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_NEAR(expected.m[i][j], actual.m[i][j], eps) << "element (" << i << ", " << j << ")";
}

void ExpectVec3Near(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float eps = kEps) {
    EXPECT_NEAR(expected.x, actual.x, eps);
    EXPECT_NEAR(expected.y, actual.y, eps);
    EXPECT_NEAR(expected.z, actual.z, eps);
}

void ExpectQuatNear(const D3DXQUATERNION& expected, const D3DXQUATERNION& actual, float eps = kEps) {
    EXPECT_NEAR(expected.x, actual.x, eps);
    EXPECT_NEAR(expected.y, actual.y, eps);
    EXPECT_NEAR(expected.z, actual.z, eps);
    EXPECT_NEAR(expected.w, actual.w, eps);
}

// 1 or -1: the factor that turns q into the one of q, -q nearer to ref.
float SameHemisphere(const D3DXQUATERNION& ref, const D3DXQUATERNION& q) {
    return ref.x * q.x + ref.y * q.y + ref.z * q.z + ref.w * q.w < 0 ? -1.0f : 1.0f;
}

D3DXVECTOR3 TransformPoint(const D3DXVECTOR3& v, const D3DXMATRIX& m) {
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &v, &m);
    return out;
}

}  // namespace

// ---- Types ----

TEST(D3DXMathTypes, LayoutsMatchDirect3D) {
    EXPECT_EQ(offsetof(D3DVECTOR, z), 8u);
    EXPECT_EQ(offsetof(D3DCOLORVALUE, a), 12u);
    EXPECT_EQ(offsetof(D3DMATRIX, _43), 4u * (4 * 3 + 2));
    EXPECT_EQ(offsetof(D3DXQUATERNION, w), 12u);
    EXPECT_EQ(offsetof(D3DXPLANE, d), 12u);

    const D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const float* f = m;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(float(i + 1), f[i]);  // row by row
    EXPECT_EQ(7.0f, m(1, 2));
    EXPECT_EQ(7.0f, m._23);
    EXPECT_EQ(m, D3DXMATRIX(f));

    const D3DXVECTOR4 v4(D3DXVECTOR3(1, 2, 3), 4);
    EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 4), v4);
    EXPECT_EQ(D3DXVECTOR3(2, 4, 6), D3DXVECTOR3(1, 2, 3) * 2.0f);
    EXPECT_EQ(D3DXVECTOR3(-1, 0, 1), D3DXVECTOR3(1, 2, 3) - D3DXVECTOR3(2, 2, 2));
}

TEST(D3DXMathTypes, MatrixOperators) {
    const D3DXMATRIX a(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const D3DXMATRIX t = Translation(1, 2, 3);

    D3DXMATRIX product;
    D3DXMatrixMultiply(&product, &a, &t);
    EXPECT_EQ(product, a * t);
    // Row 1 of a * t: (1, 2, 3, 4) with 4 * (1, 2, 3) added to the first three.
    EXPECT_EQ(5.0f, product._11);
    EXPECT_EQ(10.0f, product._12);
    EXPECT_EQ(15.0f, product._13);
    EXPECT_EQ(4.0f, product._14);

    D3DXMATRIX sum = a + a;
    EXPECT_EQ(a * 2.0f, sum);
    EXPECT_EQ(2.0f * a, sum);
    EXPECT_EQ(a, sum - a);
    sum -= a;
    EXPECT_EQ(a, sum);

    D3DXMATRIX acc = a;
    acc *= t;
    EXPECT_EQ(product, acc);

    // A true division per element: 5 / 3 and 5 * (1 / 3) round differently in float.
    const D3DXMATRIX fives(5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5);
    volatile float three = 3.0f;
    const float quotient = 5.0f / three;
    ASSERT_NE(quotient, 5.0f * (1.0f / three));
    const D3DXMATRIX divided = fives / three;
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(quotient, static_cast<const float*>(divided)[i]);
}

TEST(D3DXMathTypes, MatrixEqualityComparesBits) {
    D3DXMATRIX plus = Identity();
    D3DXMATRIX minus = Identity();
    minus._12 = -0.0f;
    EXPECT_FALSE(plus == minus);
    EXPECT_TRUE(plus != minus);
    minus._12 = 0.0f;
    EXPECT_TRUE(plus == minus);

    D3DXMATRIX nan = Identity();
    nan._31 = std::nanf("");
    const D3DXMATRIX nanCopy = nan;
    EXPECT_TRUE(nan == nanCopy);
}

// ---- Vectors ----

TEST(D3DXMathVector, LengthNormalizeCross) {
    const D3DXVECTOR3 v(3, 4, 12);
    EXPECT_FLOAT_EQ(13.0f, D3DXVec3Length(&v));
    EXPECT_EQ(0.0f, D3DXVec3Length(nullptr));

    D3DXVECTOR3 n;
    EXPECT_EQ(&n, D3DXVec3Normalize(&n, &v));
    ExpectVec3Near(D3DXVECTOR3(3.0f / 13, 4.0f / 13, 12.0f / 13), n);

    const D3DXVECTOR3 zero(0, 0, 0);
    n = D3DXVECTOR3(9, 9, 9);
    D3DXVec3Normalize(&n, &zero);
    EXPECT_EQ(zero, n);

    D3DXVECTOR2 v2(3, 4);
    D3DXVec2Normalize(&v2, &v2);
    EXPECT_FLOAT_EQ(0.6f, v2.x);
    EXPECT_FLOAT_EQ(0.8f, v2.y);
    const D3DXVECTOR2 zero2(0, 0);
    D3DXVec2Normalize(&v2, &zero2);
    EXPECT_EQ(zero2, v2);

    // x × y = z, and the output may alias an input.
    D3DXVECTOR3 a(1, 0, 0), b(0, 1, 0);
    D3DXVec3Cross(&a, &a, &b);
    EXPECT_EQ(D3DXVECTOR3(0, 0, 1), a);
    const D3DXVECTOR3 p(1, 2, 3), q(4, 5, 6);
    D3DXVECTOR3 c;
    D3DXVec3Cross(&c, &p, &q);
    EXPECT_EQ(D3DXVECTOR3(-3, 6, -3), c);
}

TEST(D3DXMathVector, TransformVersusTransformCoord) {
    // PerspectiveFovRH(pi/2, 1, 1, 100): m00 = m11 = 1, m22 = m32 = -100/99, m23 = -1.
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovRH(&proj, kPi / 2, 1.0f, 1.0f, 100.0f);
    const D3DXVECTOR3 v(1, 2, -10);

    // (1, 2, -10, 1) * proj = (1, 2, 1000/99 - 100/99, 10) = (1, 2, 900/99, 10).
    D3DXVECTOR4 t4;
    EXPECT_EQ(&t4, D3DXVec3Transform(&t4, &v, &proj));
    EXPECT_NEAR(1.0f, t4.x, kEps);
    EXPECT_NEAR(2.0f, t4.y, kEps);
    EXPECT_NEAR(900.0f / 99, t4.z, kEps);
    EXPECT_NEAR(10.0f, t4.w, kEps);

    // TransformCoord divides by w.
    D3DXVECTOR3 c;
    EXPECT_EQ(&c, D3DXVec3TransformCoord(&c, &v, &proj));
    ExpectVec3Near(D3DXVECTOR3(0.1f, 0.2f, 90.0f / 99), c);

    // Vec4Transform with w = 0 ignores the translation row.
    const D3DXMATRIX t = Translation(5, 6, 7);
    const D3DXVECTOR4 dir(1, 2, 3, 0);
    D3DXVECTOR4 d;
    D3DXVec4Transform(&d, &dir, &t);
    EXPECT_EQ(D3DXVECTOR4(1, 2, 3, 0), d);
    const D3DXVECTOR4 point(1, 2, 3, 1);
    D3DXVec4Transform(&d, &point, &t);
    EXPECT_EQ(D3DXVECTOR4(6, 8, 10, 1), d);

    // A last column of zeros gives w = 0: the undivided x, y, z are stored.
    D3DXMATRIX flat = Translation(1, 1, 1);
    flat._44 = 0.0f;
    D3DXVec3TransformCoord(&c, &v, &flat);
    EXPECT_EQ(D3DXVECTOR3(2, 3, -9), c);
}

TEST(D3DXMathVector, ProjectKeepsTheLayersOwnMapping) {
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovRH(&proj, kPi / 2, 1.0f, 1.0f, 100.0f);
    const D3DVIEWPORT9 vp = {10, 20, 640, 480, 0.0f, 1.0f};

    // Clip (1, 2, 900/99, 10): x and y are not divided by w, y is not flipped and the
    // viewport's X and Y are not added; z/w = 90/99.
    const D3DXVECTOR3 v(1, 2, -10);
    D3DXVECTOR3 out;
    EXPECT_EQ(&out, D3DXVec3Project(&out, &v, &vp, &proj, nullptr, nullptr));
    ExpectVec3Near(D3DXVECTOR3(640.0f * 1.0f, 480.0f * 1.5f, 90.0f / 99), out, 1e-3f);

    // A point in the eye's plane has w = 0: z is MinZ.
    const D3DVIEWPORT9 vp2 = {0, 0, 100, 100, 0.25f, 0.75f};
    const D3DXVECTOR3 onEye(0, 0, 0);
    D3DXVec3Project(&out, &onEye, &vp2, &proj, nullptr, nullptr);
    EXPECT_FLOAT_EQ(0.25f, out.z);

    // Without any matrix: (x/2 + 1/2) * size, z mapped into MinZ..MaxZ.
    const D3DXVECTOR3 ndc(0.5f, -0.5f, 0.5f);
    D3DXVec3Project(&out, &ndc, &vp2, nullptr, nullptr, nullptr);
    ExpectVec3Near(D3DXVECTOR3(75.0f, 25.0f, 0.5f), out);
}

TEST(D3DXMathVector, UnprojectInvertsProject) {
    D3DXMATRIX proj, view, world;
    D3DXMatrixPerspectiveFovRH(&proj, kPi / 3, 4.0f / 3, 0.5f, 200.0f);
    const D3DXVECTOR3 eye(3, 4, 10), at(0, 1, 0), up(0, 1, 0);
    D3DXMatrixLookAtRH(&view, &eye, &at, &up);
    const D3DXVECTOR3 yAxis(0, 1, 0);
    D3DXMatrixRotationAxis(&world, &yAxis, 0.3f);
    world._41 = 1.0f;

    const D3DVIEWPORT9 viewports[] = {{0, 0, 640, 480, 0.0f, 1.0f}, {5, 7, 320, 200, 0.2f, 0.9f}};
    const D3DXVECTOR3 points[] = {{0, 0, 0}, {1, 2, -3}, {-2, 0.5f, 4}, {0.25f, -1, 2}};
    for (const D3DVIEWPORT9& vp : viewports) {
        for (const D3DXVECTOR3& p : points) {
            D3DXVECTOR3 screen, back;
            D3DXVec3Project(&screen, &p, &vp, &proj, &view, &world);
            EXPECT_EQ(&back, D3DXVec3Unproject(&back, &screen, &vp, &proj, &view, &world));
            ExpectVec3Near(p, back, 1e-3f);
        }
    }
}

// ---- Matrices ----

TEST(D3DXMathMatrix, MultiplyAppliesTheLeftMatrixFirst) {
    D3DXMATRIX rz;
    const D3DXVECTOR3 zAxis(0, 0, 1);
    D3DXMatrixRotationAxis(&rz, &zAxis, kPi / 2);
    const D3DXMATRIX t = Translation(10, 0, 0);
    const D3DXVECTOR3 p(1, 0, 0);

    // Translate, then rotate: (11, 0, 0) -> (0, 11, 0).
    ExpectVec3Near(D3DXVECTOR3(0, 11, 0), TransformPoint(p, t * rz));
    // Rotate, then translate: (0, 1, 0) -> (10, 1, 0).
    ExpectVec3Near(D3DXVECTOR3(10, 1, 0), TransformPoint(p, rz * t));

    // The output may be either input.
    D3DXMATRIX a = t, b = rz;
    D3DXMatrixMultiply(&a, &a, &rz);
    ExpectMatrixNear(t * rz, a);
    D3DXMatrixMultiply(&b, &t, &b);
    ExpectMatrixNear(t * rz, b);

    D3DXMATRIX i = Identity();
    EXPECT_EQ(t, t * i);
    EXPECT_EQ(t, i * t);
}

TEST(D3DXMathMatrix, RotationAxisAboutEachAxis) {
    // A positive angle turns counter-clockwise looking down the axis (right-handed).
    struct Case {
        D3DXVECTOR3 axis;
        D3DXMATRIX expected;  // for pi/2
    };
    const Case cases[] = {
        {{1, 0, 0}, {1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1}},
        {{0, 1, 0}, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1}},
        {{0, 0, 1}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {{0, 0, 7}, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},  // axis normalised first
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        EXPECT_EQ(&m, D3DXMatrixRotationAxis(&m, &c.axis, kPi / 2));
        ExpectMatrixNear(c.expected, m);
    }
}

TEST(D3DXMathMatrix, TransposeInPlace) {
    D3DXMATRIX m(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    EXPECT_EQ(&m, D3DXMatrixTranspose(&m, &m));
    EXPECT_EQ(D3DXMATRIX(1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16), m);
}

TEST(D3DXMathMatrix, InverseAndDeterminant) {
    struct Case {
        const char* name;
        D3DXMATRIX m;
        D3DXMATRIX inverse;
        float determinant;
    };
    const Case cases[] = {
        {"identity", Identity(), Identity(), 1.0f},
        // Scale (2, 4, 8) then translate (1, 2, 3): scale (1/2, 1/4, 1/8), translate
        // (-1/2, -2/4, -3/8).
        {"scale and translation",
         {2, 0, 0, 0, 0, 4, 0, 0, 0, 0, 8, 0, 1, 2, 3, 1},
         {0.5f, 0, 0, 0, 0, 0.25f, 0, 0, 0, 0, 0.125f, 0, -0.5f, -0.5f, -0.375f, 1},
         64.0f},
        // The first pivot is 0 and row 2 starts with a non-zero value: rows 1 and 2 swap.
        // The matrix swaps x and y and scales them: inverse swaps back with 1/3 and 1/2.
        {"zero first pivot",
         {0, 2, 0, 0, 3, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {0, 1.0f / 3, 0, 0, 0.5f, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         -6.0f},
        // Upper 3x3 (2 1 0 / 1 1 0 / 0 0 1): inverse (1 -1 0 / -1 2 0 / 0 0 1), det 1.
        {"shear",
         {2, 1, 0, 0, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         {1, -1, 0, 0, -1, 2, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
         1.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXMATRIX inv;
        float det = 0.0f;
        EXPECT_EQ(&inv, D3DXMatrixInverse(&inv, &det, &c.m));
        ExpectMatrixNear(c.inverse, inv);
        EXPECT_NEAR(c.determinant, det, kEps);
        ExpectMatrixNear(Identity(), c.m * inv);

        D3DXMATRIX inPlace = c.m;
        D3DXMatrixInverse(&inPlace, nullptr, &inPlace);
        ExpectMatrixNear(c.inverse, inPlace);
    }
}

TEST(D3DXMathMatrix, InverseOfSingularMatrixIsStillWritten) {
    // Callers pass no determinant and use the output pointer as the result, so even a
    // singular matrix gives the output back (there is no null for "no inverse").
    const D3DXMATRIX singular(1, 2, 3, 0, 2, 4, 6, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXMATRIX inv;
    float det = 7.0f;
    EXPECT_EQ(&inv, D3DXMatrixInverse(&inv, &det, &singular));
    EXPECT_EQ(0.0f, det);
    const D3DXMATRIX zero(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(&inv, D3DXMatrixInverse(&inv, nullptr, &zero));
}

TEST(D3DXMathMatrix, RotationQuaternion) {
    D3DXMATRIX m;
    const D3DXQUATERNION zero(0, 0, 0, 0);
    EXPECT_EQ(&m, D3DXMatrixRotationQuaternion(&m, &zero));
    EXPECT_EQ(D3DXMATRIX(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0), m);

    // Non-unit quaternions are normalised on the way: (0, 0, 0, 2) is the identity and a
    // doubled 90-degree turn about z is still that turn.
    const D3DXQUATERNION two(0, 0, 0, 2);
    D3DXMatrixRotationQuaternion(&m, &two);
    EXPECT_EQ(Identity(), m);
    const D3DXQUATERNION zTurn(0, 0, 2 * kS45, 2 * kS45);
    D3DXMatrixRotationQuaternion(&m, &zTurn);
    ExpectMatrixNear(D3DXMATRIX(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), m);
}

TEST(D3DXMathMatrix, Transformation) {
    D3DXMATRIX m;
    EXPECT_EQ(&m, D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
    EXPECT_EQ(Identity(), m);

    // Scale by 2 about the centre (1, 0, 0): (2, 0, 0) -> (3, 0, 0).
    const D3DXVECTOR3 centre(1, 0, 0), scale(2, 2, 2);
    D3DXMatrixTransformation(&m, &centre, nullptr, &scale, nullptr, nullptr, nullptr);
    ExpectVec3Near(D3DXVECTOR3(3, 0, 0), TransformPoint(D3DXVECTOR3(2, 0, 0), m));

    // Turn 90 degrees about z around (1, 0, 0), then translate (0, 0, 5):
    // (2, 0, 0) -> (1, 0, 0) -> (0, 1, 0) -> (1, 1, 0) -> (1, 1, 5).
    D3DXQUATERNION quarter;
    const D3DXVECTOR3 zAxis(0, 0, 1), move(0, 0, 5);
    D3DXQuaternionRotationAxis(&quarter, &zAxis, kPi / 2);
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &quarter, &move);
    ExpectVec3Near(D3DXVECTOR3(1, 1, 5), TransformPoint(D3DXVECTOR3(2, 0, 0), m));

    // Scaling (2, 1, 1) in a frame turned 90 degrees about z stretches along y:
    // (0, 1, 0) -> (1, 0, 0) -> (2, 0, 0) -> (0, 2, 0); (1, 0, 0) stays.
    const D3DXVECTOR3 stretchX(2, 1, 1);
    D3DXMatrixTransformation(&m, nullptr, &quarter, &stretchX, nullptr, nullptr, nullptr);
    ExpectVec3Near(D3DXVECTOR3(0, 2, 0), TransformPoint(D3DXVECTOR3(0, 1, 0), m));
    ExpectVec3Near(D3DXVECTOR3(1, 0, 0), TransformPoint(D3DXVECTOR3(1, 0, 0), m));
}

TEST(D3DXMathMatrix, LookAtRH) {
    struct Case {
        D3DXVECTOR3 eye, at, up;
        D3DXMATRIX expected;
    };
    const Case cases[] = {
        // Looking from +z at the origin: no turn, the eye moves to the origin.
        {{0, 0, 5}, {0, 0, 0}, {0, 1, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, -5, 1}},
        // From +x: z = (1, 0, 0), x = up × z = (0, 0, -1), y = z × x = (0, 1, 0).
        {{5, 0, 0}, {0, 0, 0}, {0, 1, 0}, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, -5, 1}},
        // A non-unit up vector and an eye off the axes: x = (1, 0, 0), y = (0, 1, 0).
        {{2, 3, 9}, {2, 3, 1}, {0, 4, 0}, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -2, -3, -9, 1}},
    };
    for (const Case& c : cases) {
        D3DXMATRIX m;
        EXPECT_EQ(&m, D3DXMatrixLookAtRH(&m, &c.eye, &c.at, &c.up));
        ExpectMatrixNear(c.expected, m);
        // The target lies straight ahead, down -z.
        const D3DXVECTOR3 target = TransformPoint(c.at, m);
        EXPECT_NEAR(0.0f, target.x, kEps);
        EXPECT_NEAR(0.0f, target.y, kEps);
        EXPECT_LT(target.z, 0.0f);
    }

    // Up parallel to the view direction: x is the zero vector, left unnormalised.
    D3DXMATRIX m;
    const D3DXVECTOR3 eye(0, 5, 0), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtRH(&m, &eye, &at, &up);
    EXPECT_EQ(0.0f, m._11);
    EXPECT_EQ(0.0f, m._21);
    EXPECT_EQ(0.0f, m._31);
    EXPECT_FALSE(std::isnan(m._41));
}

TEST(D3DXMathMatrix, Projections) {
    D3DXMATRIX m;
    EXPECT_EQ(&m, D3DXMatrixPerspectiveFovRH(&m, kPi / 2, 1.0f, 1.0f, 100.0f));
    const float k = -100.0f / 99;
    ExpectMatrixNear(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, k, -1, 0, 0, k, 0), m);

    // fovy 60 degrees, aspect 2: y = 1/tan(30) = sqrt(3).
    D3DXMatrixPerspectiveFovRH(&m, kPi / 3, 2.0f, 0.5f, 10.0f);
    EXPECT_NEAR(std::sqrt(3.0f) / 2, m._11, kEps);
    EXPECT_NEAR(std::sqrt(3.0f), m._22, kEps);
    EXPECT_NEAR(10.0f / -9.5f, m._33, kEps);
    EXPECT_NEAR(5.0f / -9.5f, m._43, kEps);
    // The near plane maps to depth 0 and the far plane to 1.
    EXPECT_NEAR(0.0f, TransformPoint(D3DXVECTOR3(0, 0, -0.5f), m).z, kEps);
    EXPECT_NEAR(1.0f, TransformPoint(D3DXVECTOR3(0, 0, -10.0f), m).z, kEps);

    // OrthoRH(4, 2, 1, 11): 2/w, 2/h, 1/(zn - zf), zn/(zn - zf).
    EXPECT_EQ(&m, D3DXMatrixOrthoRH(&m, 4.0f, 2.0f, 1.0f, 11.0f));
    ExpectMatrixNear(D3DXMATRIX(0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, -0.1f, 0, 0, 0, -0.1f, 1), m);
}

// ---- Quaternions ----

TEST(D3DXMathQuaternion, RotationAxisAndNormalize) {
    D3DXQUATERNION q;
    const D3DXVECTOR3 longZ(0, 0, 2);
    EXPECT_EQ(&q, D3DXQuaternionRotationAxis(&q, &longZ, kPi / 2));
    ExpectQuatNear(D3DXQUATERNION(0, 0, kS45, kS45), q);

    const D3DXVECTOR3 zeroAxis(0, 0, 0);
    D3DXQuaternionRotationAxis(&q, &zeroAxis, kPi / 2);
    ExpectQuatNear(D3DXQUATERNION(0, 0, 0, kS45), q);

    const D3DXQUATERNION big(0, 0, 3, 4);
    EXPECT_EQ(&q, D3DXQuaternionNormalize(&q, &big));
    ExpectQuatNear(D3DXQUATERNION(0, 0, 0.6f, 0.8f), q);
    const D3DXQUATERNION zero(0, 0, 0, 0);
    D3DXQuaternionNormalize(&q, &zero);
    EXPECT_EQ(zero, q);
}

TEST(D3DXMathQuaternion, RotationMatrixRoundTripsEveryBranch) {
    // Each quaternion makes a different one of the four candidates the largest.
    const float s30 = 0.5f, c30 = 0.8660254f;
    const D3DXQUATERNION cases[] = {
        {0, 0, kS45, kS45},         // w largest (trace)
        {c30, 0, 0, s30},           // x largest
        {0, c30, 0, s30},           // y largest
        {0, 0.1f, 0.99498744f, 0},  // z largest, half turn
        {0.5f, -0.5f, 0.5f, 0.5f},
    };
    for (const D3DXQUATERNION& q : cases) {
        D3DXMATRIX m;
        D3DXMatrixRotationQuaternion(&m, &q);
        D3DXQUATERNION back;
        EXPECT_EQ(&back, D3DXQuaternionRotationMatrix(&back, &m));
        // q and -q are the same rotation.
        ExpectQuatNear(q, back * SameHemisphere(q, back));
    }

    // Hand-worked: a quarter turn about z, rows (0, 1, 0), (-1, 0, 0), (0, 0, 1): candidate
    // trace + 1 = 2, w = 2, z = m01 - m10 = 2, scaled by sqrt(0.25 / 2).
    const D3DXMATRIX zTurn(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &zTurn);
    ExpectQuatNear(D3DXQUATERNION(0, 0, kS45, kS45), q);
}

TEST(D3DXMathQuaternion, YawPitchRoll) {
    D3DXQUATERNION q;
    EXPECT_EQ(&q, D3DXQuaternionRotationYawPitchRoll(&q, 0, 0, 0));
    EXPECT_EQ(D3DXQUATERNION(0, 0, 0, 1), q);

    // Single angles of pi/2, through the matrices Ry, Rx, Rz as this layer builds them:
    // Ry rows (0, 0, 1), (0, 1, 0), (-1, 0, 0): w = 2, y = m20 - m02 = -2 -> (0, -s, 0, s).
    struct Case {
        float yaw, pitch, roll;
        D3DXQUATERNION expected;
    };
    const Case cases[] = {
        {kPi / 2, 0, 0, {0, -kS45, 0, kS45}},
        {0, kPi / 2, 0, {-kS45, 0, 0, kS45}},
        {0, 0, kPi / 2, {0, 0, -kS45, kS45}},
    };
    for (const Case& c : cases) {
        D3DXQuaternionRotationYawPitchRoll(&q, c.yaw, c.pitch, c.roll);
        // cos(pi/2) is not exactly 0 in float, so another candidate may win the tie and give
        // -q, the same rotation.
        ExpectQuatNear(c.expected, q * SameHemisphere(c.expected, q));
    }

    // Order Rz * Rx * Ry with yaw = pitch = pi/2: (0, 1, 0) * Rx = (0, 0, -1), * Ry = (1, 0, 0).
    D3DXQuaternionRotationYawPitchRoll(&q, kPi / 2, kPi / 2, 0);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &q);
    ExpectVec3Near(D3DXVECTOR3(1, 0, 0), TransformPoint(D3DXVECTOR3(0, 1, 0), m));
    // Roll comes first: with roll = pitch = pi/2, (1, 0, 0) * Rz = (0, -1, 0), * Rx = (0, 0, 1).
    D3DXQuaternionRotationYawPitchRoll(&q, 0, kPi / 2, kPi / 2);
    D3DXMatrixRotationQuaternion(&m, &q);
    ExpectVec3Near(D3DXVECTOR3(0, 0, 1), TransformPoint(D3DXVECTOR3(1, 0, 0), m));
}

TEST(D3DXMathQuaternion, Slerp) {
    const D3DXQUATERNION id(0, 0, 0, 1);
    const D3DXQUATERNION zQuarter(0, 0, kS45, kS45);
    const float s225 = 0.38268343f, c225 = 0.92387953f;
    D3DXQUATERNION q;

    EXPECT_EQ(&q, D3DXQuaternionSlerp(&q, &zQuarter, &id, 0.0f));
    ExpectQuatNear(zQuarter, q);
    D3DXQuaternionSlerp(&q, &id, &zQuarter, 1.0f);
    ExpectQuatNear(zQuarter, q);
    D3DXQuaternionSlerp(&q, &id, &zQuarter, 0.5f);
    ExpectQuatNear(D3DXQUATERNION(0, 0, s225, c225), q);

    // The shorter arc: -zQuarter is the same turn, so the midpoint is the same.
    const D3DXQUATERNION negQuarter = -zQuarter;
    D3DXQuaternionSlerp(&q, &id, &negQuarter, 0.5f);
    ExpectQuatNear(D3DXQUATERNION(0, 0, s225, c225), q);

    // q2 = -q1 is q1 for every t.
    for (float t : {0.0f, 0.3f, 0.5f, 1.0f}) {
        D3DXQuaternionSlerp(&q, &zQuarter, &negQuarter, t);
        ExpectQuatNear(zQuarter, q);
    }

    // Nearly equal quaternions are blended linearly and not normalised.
    const D3DXQUATERNION near1(0, 0, 0.01f, 0.99995f);
    D3DXQuaternionSlerp(&q, &id, &near1, 0.5f);
    ExpectQuatNear(D3DXQUATERNION(0, 0, 0.005f, 0.999975f), q, 1e-6f);
}

TEST(D3DXMathQuaternion, ToAxisAngle) {
    struct Case {
        D3DXQUATERNION q;
        D3DXVECTOR3 axis;
        float angle;
    };
    const Case cases[] = {
        {{0, 0, kS45, kS45}, {0, 0, 1}, kPi / 2},
        {{0, 0, 2 * kS45, 2 * kS45}, {0, 0, 1}, kPi / 2},  // normalised first
        {{0.5f, 0.5f, 0.5f, 0.5f}, {0.57735027f, 0.57735027f, 0.57735027f}, 2 * kPi / 3},
        {{0, -1, 0, 0}, {0, -1, 0}, kPi},
        {{0, 0, 0, 1}, {0, 0, 0}, 0.0f},  // no turn: the axis stays zero
        {{0, 0, 0, 0}, {0, 0, 0}, kPi},   // zero quaternion used as it is: acos(0) * 2
    };
    for (const Case& c : cases) {
        D3DXVECTOR3 axis(9, 9, 9);
        float angle = -1.0f;
        QuaternionToAxisAngle(&c.q, &axis, &angle);
        ExpectVec3Near(c.axis, axis);
        EXPECT_NEAR(c.angle, angle, 1e-5f);

        D3DXVECTOR3 axis2;
        float angle2;
        D3DXQuaternionToAxisAngle(&c.q, &axis2, &angle2);
        EXPECT_EQ(axis, axis2);
        EXPECT_EQ(angle, angle2);
    }

    // A turn small enough for sin(angle/2) < 5e-4 keeps the undivided axis, then normalises it.
    D3DXQUATERNION tiny;
    const D3DXVECTOR3 xAxis(1, 0, 0);
    D3DXQuaternionRotationAxis(&tiny, &xAxis, 1e-4f);
    D3DXVECTOR3 axis;
    float angle;
    QuaternionToAxisAngle(&tiny, &axis, &angle);
    ExpectVec3Near(D3DXVECTOR3(1, 0, 0), axis);
    EXPECT_FALSE(std::isnan(angle));
}

// ---- Planes ----

TEST(D3DXMathPlane, FromPointNormalAndFromPoints) {
    D3DXPLANE p;
    const D3DXVECTOR3 point(1, 2, 3), normal(0, 1, 0);
    EXPECT_EQ(&p, D3DXPlaneFromPointNormal(&p, &point, &normal));
    EXPECT_EQ(D3DXPLANE(0, 1, 0, -2), p);

    // normal = normalise((p3 - p1) × (p2 - p1)): (0, 1, 0) × (1, 0, 0) = (0, 0, -1).
    struct Case {
        D3DXVECTOR3 p1, p2, p3;
        D3DXPLANE expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1, 0}},
        {{0, 0, 2}, {3, 0, 2}, {0, 5, 2}, {0, 0, -1, 2}},
        {{0, 0, 2}, {0, 5, 2}, {3, 0, 2}, {0, 0, 1, -2}},  // the other winding
        {{1, 1, 1}, {2, 2, 2}, {3, 3, 3}, {0, 0, 0, 0}},   // collinear: zero normal kept
    };
    for (const Case& c : cases) {
        EXPECT_EQ(&p, D3DXPlaneFromPoints(&p, &c.p1, &c.p2, &c.p3));
        EXPECT_NEAR(c.expected.a, p.a, kEps);
        EXPECT_NEAR(c.expected.b, p.b, kEps);
        EXPECT_NEAR(c.expected.c, p.c, kEps);
        EXPECT_NEAR(c.expected.d, p.d, kEps);
        EXPECT_FALSE(std::isnan(p.a));
    }
}

TEST(D3DXMathPlane, NormalizeAndTransform) {
    D3DXPLANE p;
    const D3DXPLANE twice(0, 0, 2, 4);
    EXPECT_EQ(&p, D3DXPlaneNormalize(&p, &twice));
    EXPECT_EQ(D3DXPLANE(0, 0, 1, 2), p);

    // A zero normal or a null plane leaves the output as it was.
    const D3DXPLANE flat(0, 0, 0, 5);
    p = D3DXPLANE(7, 7, 7, 7);
    EXPECT_EQ(&p, D3DXPlaneNormalize(&p, &flat));
    EXPECT_EQ(D3DXPLANE(7, 7, 7, 7), p);
    EXPECT_EQ(&p, D3DXPlaneNormalize(&p, nullptr));
    EXPECT_EQ(D3DXPLANE(7, 7, 7, 7), p);

    // (1, 2, 3, 4) * (scale (2, 3, 4), translate (1, 2, 3)) = (2 + 4, 6 + 8, 12 + 12, 4).
    const D3DXMATRIX m(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 1, 2, 3, 1);
    const D3DXPLANE in(1, 2, 3, 4);
    EXPECT_EQ(&p, D3DXPlaneTransform(&p, &in, &m));
    EXPECT_EQ(D3DXPLANE(6, 14, 24, 4), p);
}

TEST(D3DXMathPlane, IntersectLine) {
    const D3DXPLANE ground(0, 1, 0, 0);
    const D3DXPLANE yOne(0, 1, 0, -1);
    struct Case {
        const char* name;
        const D3DXPLANE* plane;
        D3DXVECTOR3 a, b, expected;
    };
    const Case cases[] = {
        {"crossing segment", &ground, {1, 2, 3}, {1, -2, 3}, {1, 0, 3}},
        {"beyond B", &ground, {0, 2, 0}, {0, 1, 0}, {0, 0, 0}},
        {"before A", &yOne, {4, -1, 0}, {4, -3, 0}, {4, 1, 0}},
        {"A on the plane", &yOne, {5, 1, 5}, {0, 7, 0}, {5, 1, 5}},
        {"B on the plane", &yOne, {0, 7, 0}, {2, 1, 2}, {2, 1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        D3DXVECTOR3 out;
        EXPECT_EQ(&out, D3DXPlaneIntersectLine(&out, c.plane, &c.a, &c.b));
        ExpectVec3Near(c.expected, out);
    }

    // Both points at the same signed distance: parallel, no intersection.
    D3DXVECTOR3 out(9, 9, 9);
    const D3DXVECTOR3 a(0, 1, 0), b(5, 1, 5);
    EXPECT_EQ(nullptr, D3DXPlaneIntersectLine(&out, &ground, &a, &b));
    EXPECT_EQ(nullptr, D3DXPlaneIntersectLine(&out, &yOne, &a, &b));  // even within the plane
    EXPECT_EQ(D3DXVECTOR3(9, 9, 9), out);
}

TEST(D3DXMathFunctions, NullOutputDoesNothing) {
    const D3DXVECTOR3 v(1, 2, 3);
    const D3DXVECTOR4 v4(1, 2, 3, 1);
    const D3DXVECTOR2 v2(1, 2);
    const D3DXMATRIX m = Identity();
    const D3DXQUATERNION q(0, 0, 0, 1);
    const D3DXPLANE p(0, 1, 0, 0);
    const D3DVIEWPORT9 vp = {0, 0, 10, 10, 0, 1};
    EXPECT_EQ(nullptr, D3DXVec2Normalize(nullptr, &v2));
    EXPECT_EQ(nullptr, D3DXVec3Normalize(nullptr, &v));
    EXPECT_EQ(nullptr, D3DXVec3Cross(nullptr, &v, &v));
    EXPECT_EQ(nullptr, D3DXVec3Transform(nullptr, &v, &m));
    EXPECT_EQ(nullptr, D3DXVec3TransformCoord(nullptr, &v, &m));
    EXPECT_EQ(nullptr, D3DXVec4Transform(nullptr, &v4, &m));
    EXPECT_EQ(nullptr, D3DXVec3Project(nullptr, &v, &vp, &m, &m, &m));
    EXPECT_EQ(nullptr, D3DXVec3Unproject(nullptr, &v, &vp, &m, &m, &m));
    EXPECT_EQ(nullptr, D3DXMatrixIdentity(nullptr));
    EXPECT_EQ(nullptr, D3DXMatrixMultiply(nullptr, &m, &m));
    EXPECT_EQ(nullptr, D3DXMatrixTranspose(nullptr, &m));
    EXPECT_EQ(nullptr, D3DXMatrixInverse(nullptr, nullptr, &m));
    EXPECT_EQ(nullptr, D3DXMatrixRotationQuaternion(nullptr, &q));
    EXPECT_EQ(nullptr, D3DXMatrixRotationAxis(nullptr, &v, 1.0f));
    EXPECT_EQ(nullptr, D3DXMatrixTransformation(nullptr, &v, &q, &v, &v, &q, &v));
    EXPECT_EQ(nullptr, D3DXMatrixLookAtRH(nullptr, &v, &v, &v));
    EXPECT_EQ(nullptr, D3DXMatrixOrthoRH(nullptr, 1, 1, 1, 2));
    EXPECT_EQ(nullptr, D3DXMatrixPerspectiveFovRH(nullptr, 1, 1, 1, 2));
    EXPECT_EQ(nullptr, D3DXQuaternionRotationAxis(nullptr, &v, 1.0f));
    EXPECT_EQ(nullptr, D3DXQuaternionRotationMatrix(nullptr, &m));
    EXPECT_EQ(nullptr, D3DXQuaternionRotationYawPitchRoll(nullptr, 1, 2, 3));
    EXPECT_EQ(nullptr, D3DXQuaternionNormalize(nullptr, &q));
    EXPECT_EQ(nullptr, D3DXQuaternionSlerp(nullptr, &q, &q, 0.5f));
    EXPECT_EQ(nullptr, D3DXPlaneFromPointNormal(nullptr, &v, &v));
    EXPECT_EQ(nullptr, D3DXPlaneFromPoints(nullptr, &v, &v, &v));
    EXPECT_EQ(nullptr, D3DXPlaneNormalize(nullptr, &p));
    EXPECT_EQ(nullptr, D3DXPlaneTransform(nullptr, &p, &m));
    const D3DXVECTOR3 below(0, -1, 0);
    EXPECT_EQ(nullptr, D3DXPlaneIntersectLine(nullptr, &p, &v, &below));
    // The axis-angle outputs are each optional.
    float angle = 0.0f;
    QuaternionToAxisAngle(&q, nullptr, &angle);
    EXPECT_EQ(0.0f, angle);
}
