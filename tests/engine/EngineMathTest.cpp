/*
 * Checks the engine's vector, quaternion and matrix helpers, its lookup tables and its vertex
 * formats against values worked out by hand, without starting a device. Matrices follow the
 * row-vector convention: a vector multiplies from the left and the translation sits in the fourth
 * row. Identity and Rows build the operands, ExpectPoint and ExpectMatrixNear compare within a
 * tolerance, and exact comparisons are kept for results that must match to the bit. The rotation
 * and scale helpers leave their work in global scratch matrices, so in those tests the order of
 * calls is part of what is checked.
 */
#include "engine/EngineMath.h"
#include "engine/Engine.h"
#include "engine/LookupTableEntries.h"
#include "engine/draw/VertexStructures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using namespace D3D_Engine;

constexpr float kEps = 1e-5f;

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// Takes the elements row by row, so m, n and o are the translation and p is _44.
D3DXMATRIX Rows(float a, float b, float c, float d, float e, float f, float g, float h, float i, float j, float k,
                float l, float m, float n, float o, float p) {
    return D3DXMATRIX(a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p);
}

void ExpectPoint(const _POINT3& p, float x, float y, float z, float eps = kEps) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

void ExpectMatrixNear(const D3DXMATRIX& a, const D3DXMATRIX& b, float eps = kEps) {
    // The failure message counts from 1, as the member names do: r = 3, c = 0 prints 41, for _41.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(a.m[r][c], b.m[r][c], eps) << "element " << r + 1 << c + 1;
}

TEST(EngineTables, HoldTheHandComputedEntries) {
    EXPECT_EQ(g_SinTable[0], 0.0f);
    // The sine table is indexed in thousandths of a degree, so 90000 is 90 degrees. Entry 450000
    // is 360 + 90 degrees: the table runs on past one full turn.
    EXPECT_FLOAT_EQ(g_SinTable[90000], 1.0f);
    EXPECT_FLOAT_EQ(g_SinTable[450000], 1.0f);
    EXPECT_NEAR(g_SinTable[30000], 0.5f, 1e-6f);   // sin 30
    EXPECT_NEAR(g_SinTable[180000], 0.0f, 1e-6f);  // sin 180
    // The tangent table is coarser, in hundredths of a degree: 4500 is 45 degrees.
    EXPECT_NEAR(g_TanTable[4500], 1.0f, 1e-6f);    // tan 45
    EXPECT_NEAR(g_TanTable[3000], 0.57735027f, 1e-6f);
    EXPECT_FLOAT_EQ(g_PowTable[49][1], 0.25f);  // 0.5 squared
    EXPECT_FLOAT_EQ(g_PowTable[99][50], 1.0f);
    EXPECT_FLOAT_EQ(g_SphereTable[0][0], 0.0f);  // (-1, -1): outside the unit disc
    EXPECT_NEAR(g_SphereTable[128][128], 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(g_GaussWeights[4], 0.49867785f);
    float sum = 0.0f;
    for (int i = 0; i < 9; ++i)
        sum += g_GaussWeights[i];
    // Entries 0 to 8 are the weights and entry 9 is the reciprocal of their sum, the factor that
    // normalises a weighted total. Changing a weight means changing entry 9 with it.
    EXPECT_NEAR(g_GaussWeights[9], 1.0f / sum, 1e-5f);
    EXPECT_EQ(g_GaussWeights[10], 0.0f);
    EXPECT_EQ(g_GaussWeights[11], 0.0f);
}

// The build computes the tables; every entry must be the float the entry function makes, as if
// the engine had filled the tables at start-up.
TEST(EngineTables, HoldEveryEntryTheirFunctionsMake) {
    using namespace D3D_Engine::lookup;
    // Mismatches are counted and checked once, so a wrong table gives one failure and not one for
    // each entry. The comparison is exact, without a tolerance.
    int wrong = 0;
    for (int i = 0; i < D3D_Engine::kTanTableSize; ++i)
        wrong += g_TanTable[i] != TanEntry(i);
    for (int i = 0; i < D3D_Engine::kSinTableSize; ++i)
        wrong += g_SinTable[i] != SinEntry(i);
    for (int r = 0; r < D3D_Engine::kPowTableSize; ++r)
        for (int c = 0; c < D3D_Engine::kPowTableSize; ++c)
            wrong += g_PowTable[r][c] != PowEntry(r, c);
    for (int j = 0; j < D3D_Engine::kSphereTableSize; ++j)
        for (int i = 0; i < D3D_Engine::kSphereTableSize; ++i)
            wrong += g_SphereTable[j][i] != SphereEntry(j, i);
    EXPECT_EQ(wrong, 0);
    // The last entries of each table are where a short or shifted initialiser would show.
    EXPECT_EQ(g_SinTable[D3D_Engine::kSinTableSize - 1], SinEntry(D3D_Engine::kSinTableSize - 1));
    EXPECT_EQ(g_SphereTable[255][127], SphereEntry(255, 127));
}

TEST(EngineMath, DistancesProductsAndNormals) {
    const _POINT2 a2(1, 2), b2(4, 6);
    EXPECT_FLOAT_EQ(Vector2_Distance(&a2, &b2), 5.0f);
    const _POINT3 a(1, 2, 3), b(3, 5, 9);
    // The difference is (2, 3, 6), and 4 + 9 + 36 = 49.
    EXPECT_FLOAT_EQ(Vector3_Distance(&a, &b), 7.0f);
    EXPECT_FLOAT_EQ(Vector3_P_Vector3(&a, &b), 3 + 10 + 27);
    _POINT3 cross;
    const _POINT3 x(1, 0, 0), y(0, 1, 0);
    Vector3_X_Vector3(&x, &y, &cross);
    ExpectPoint(cross, 0, 0, 1);
    Vector3_X_Vector3(&a, &b, &cross);  // (2*9-5*3, 3*3-9*1, 1*5-3*2)
    ExpectPoint(cross, 3, 0, -1);

    _POINT3 v(3, 0, 4);
    Vector3_Normalize(&v);
    ExpectPoint(v, 0.6f, 0, 0.8f);
    _POINT3 zero3;
    // A zero vector has no direction and must stay zero; dividing by its length would give NaN.
    // The same holds for the 2D vector and the quaternion below.
    Vector3_ReduceToUnit(&zero3);
    ExpectPoint(zero3, 0, 0, 0);

    _POINT2 v2(0, -2);
    Vector2_Normalize(&v2);
    EXPECT_FLOAT_EQ(v2.y, -1.0f);
    _POINT2 zero2;
    Vector2_Normalize(&zero2);
    EXPECT_EQ(zero2.x, 0.0f);
    EXPECT_EQ(zero2.y, 0.0f);

    _POINT4 q(1, 1, 1, 1);
    // The length of (1, 1, 1, 1) is 2, so each component is halved.
    Quaternion_ReduceToUnit(&q);
    EXPECT_FLOAT_EQ(q.x, 0.5f);
    EXPECT_FLOAT_EQ(q.w, 0.5f);
    _POINT4 zero4;
    Quaternion_ReduceToUnit(&zero4);
    EXPECT_EQ(zero4.w, 0.0f);  // not NaN
}

TEST(EngineMath, VectorTimesMatrixForms) {
    const D3DXMATRIX m = Rows(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
    const _POINT2 v2(1, 2);
    _POINT2 out2;
    // The 2D vector counts as (x, y, 0, 1): the third row is skipped and the fourth is added,
    // giving 1*1 + 2*5 + 13 for x.
    Vector2_X_Matrix(&v2, &m, &out2);
    EXPECT_FLOAT_EQ(out2.x, 1 + 10 + 13);
    EXPECT_FLOAT_EQ(out2.y, 2 + 12 + 14);

    const _POINT3 v(1, 2, 3);
    _POINT3 out;
    Vector3_X_Matrix(&v, &m, &out);
    ExpectPoint(out, 1 + 10 + 27 + 13, 2 + 12 + 30 + 14, 3 + 14 + 33 + 15);
    // Uses only the upper 3 x 3 part, so the translation row drops out: the form for directions,
    // where the one above is for positions.
    Vector3_X_Matrix3(&v, &m, &out);
    ExpectPoint(out, 1 + 10 + 27, 2 + 12 + 30, 3 + 14 + 33);
    // Unlike Vector3_X_Matrix, this divides by the resulting w: the fourth column gives 1*4 + 2*8
    // + 3*12 + 16 = 72, so x is 51 / 72.
    Vector3_TransformCoord(&v, &m, &out);
    const float w = 4 + 16 + 36 + 16;
    ExpectPoint(out, 51 / w, 58 / w, 65 / w);

    const _POINT4 unit(0, 0, 0, 1);
    _POINT4 row;
    // Multiplying (0, 0, 0, 1) picks out the fourth row unchanged.
    Quaternion_X_Matrix(&unit, &m, &row);
    EXPECT_EQ(row.x, 13.0f);
    EXPECT_EQ(row.y, 14.0f);
    EXPECT_EQ(row.z, 15.0f);
    EXPECT_EQ(row.w, 16.0f);
}

TEST(EngineMath, QuaternionsAndIdentity) {
    // 90 degrees about z: (0, 0, sin 45, cos 45).
    const float h = std::sqrt(0.5f);
    const _POINT4 q(0, 0, h, h);
    D3DXMATRIX r;
    QuaternionToMatrix(&q, &r);
    ExpectMatrixNear(r, Rows(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));
    _POINT4 back;
    MatrixToQuaternion(&r, &back);
    // A quaternion and its negative describe the same rotation, so only magnitudes are compared.
    EXPECT_NEAR(std::fabs(back.z), h, kEps);
    EXPECT_NEAR(std::fabs(back.w), h, kEps);

    D3DXMATRIX translated = Identity();
    translated._41 = 5;
    D3DXMATRIX product;
    // The quaternion's rotation is applied after the matrix, so it turns the translation as well:
    // (5, 0, 0) becomes (0, 5, 0).
    Matrix_X_Quaternion(&translated, &q, &product);
    ExpectMatrixNear(product, Rows(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 5, 0, 1));

    D3DXMATRIX id = Identity();
    EXPECT_TRUE(IsIdentity(&id));
    // The next float above 1 already fails, so the test for identity allows no tolerance.
    id._22 = std::nextafter(1.0f, 2.0f);
    EXPECT_FALSE(IsIdentity(&id));
    id = Identity();
    // Negative zero equals zero in a float comparison, so this false result depends on comparing
    // bytes.
    id._43 = -0.0f;  // a different byte pattern
    EXPECT_FALSE(IsIdentity(&id));

    float m3[3][4];
    // Fills the array with large non-zero floats first, so an element that ResetMatrix3 failed to
    // write would show.
    std::memset(m3, 0x7F, sizeof m3);
    ResetMatrix3(m3);
    for (int r3 = 0; r3 < 3; ++r3)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m3[r3][c], r3 == c ? 1.0f : 0.0f);

    D3DXMATRIX rows = Identity();
    // Rows count from 0, so 3 is the translation row. Only three elements are written and _44
    // keeps its 1.
    SetMatrix_Row(&rows, 3, 7, 8, 9);
    SetMatrix_Row(&rows, 4, 1, 1, 1);  // no such row: ignored
    ExpectMatrixNear(rows, Rows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 7, 8, 9, 1));

    D3DXMATRIX inverse;
    MatrixInverse(&rows, &inverse);
    ExpectMatrixNear(inverse, Rows(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -7, -8, -9, 1));
}

TEST(EngineMath, TranslateSetsOnlyForFlagOne) {
    struct Case {
        int flag;
        float x, y, z;
    };
    // Flag 1 replaces the old value; the other flags tried, negative ones included, add to it: 10
    // + 1 = 11.
    const Case cases[] = {{1, 1, 2, 3}, {0, 11, 22, 33}, {2, 11, 22, 33}, {-1, 11, 22, 33}};
    for (const Case& c : cases) {
        D3DXMATRIX m = Identity();
        m._41 = 10;
        m._42 = 20;
        m._43 = 30;
        TranslateMatrix(&m, 1, 2, 3, c.flag);
        EXPECT_EQ(m._41, c.x) << "flag " << c.flag;
        EXPECT_EQ(m._42, c.y);
        EXPECT_EQ(m._43, c.z);
        _POINT3 v(10, 20, 30);
        TranslateVector3(&v, 1, 2, 3, c.flag);
        ExpectPoint(v, c.x, c.y, c.z);
        _POINT2 v2(10, 20);
        TranslateVector2(&v2, 1, 2, c.flag);
        EXPECT_EQ(v2.x, c.x);
        EXPECT_EQ(v2.y, c.y);
    }
    _POINT3 s(1, 2, 3);
    ScaleVector3(&s, 2, 3, 4);
    ExpectPoint(s, 2, 6, 12);
    _POINT2 s2(1, 2);
    ScaleVector2(&s2, -1, 0.5f);
    EXPECT_EQ(s2.x, -1.0f);
    EXPECT_EQ(s2.y, 1.0f);
}

TEST(EngineMath, RotationsReadTheTableAndKeepTheScratchMatrices) {
    struct Case {
        float degrees;
        float s, c;
    };
    // Negative angles wrap to a full turn, whole turns read entry 0, thousandths are cut.
    const Case cases[] = {{90, 1, 0},
                          {-90, -1, 0},
                          {270, -1, 0},
                          {360, 0, 1},
                          {720.0004f, 0, 1},
                          {30, 0.5f, std::sqrt(3.0f) / 2},
                          {-330, 0.5f, std::sqrt(3.0f) / 2}};
    for (const Case& c : cases) {
        float s, cs;
        LookupSinCos(c.degrees, &s, &cs);
        EXPECT_NEAR(s, c.s, 1e-6f) << c.degrees;
        EXPECT_NEAR(cs, c.c, 1e-6f) << c.degrees;
    }
    float s, c;
    // Only has to return without reading outside the table; its results are overwritten by the
    // next call, whose NaN angle must yield a sine of 0.
    LookupSinCos(1e30f, &s, &c);  // huge angles stay inside the table
    LookupSinCos(std::nanf(""), &s, &c);
    EXPECT_EQ(s, 0.0f);

    D3DXMATRIX a = Identity(), b = Identity();
    RotateMatrix_Z(&a, -90);
    RotateMatrix_Z(&b, 270);
    // Both angles read the same table entries, so the matrices must agree to the last bit and not
    // merely within a tolerance.
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
    // The scratch matrix still holds the last Z rotation, 270 degrees, with cosine 0 and sine -1.
    ExpectMatrixNear(g_TransformMatrix_Z, Rows(0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1));

    _POINT3 v(1, 0, 0);
    // Positive angles turn x towards y, y towards z and z towards x, which the three calls check
    // in turn.
    RotateVector3_Z(&v, 90);
    ExpectPoint(v, 0, 1, 0);
    v = _POINT3(0, 1, 0);
    RotateVector3_X(&v, 90);
    ExpectPoint(v, 0, 0, 1);
    ExpectMatrixNear(g_TransformMatrix_X, Rows(1, 0, 0, 0, 0, 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1));
    v = _POINT3(0, 0, 1);
    RotateVector3_Y(&v, 90);
    ExpectPoint(v, 1, 0, 0);

    _POINT2 p(2, 0);
    RotateVector2(&p, 90);
    EXPECT_NEAR(p.x, 0, kEps);
    EXPECT_NEAR(p.y, 2, kEps);

    D3DXMATRIX m = Identity();
    m._41 = 3;
    // The whole matrix is multiplied, so the translation turns about the origin too and 3 becomes
    // -3.
    RotateMatrix_Y(&m, 180);
    EXPECT_NEAR(m._41, -3, kEps);
    EXPECT_NEAR(m._11, -1, kEps);
}

TEST(EngineMath, ScaleIsDiagonalEvenAfterAnXRotation) {
    D3DXMATRIX turn = Identity();
    RotateMatrix_X(&turn, 30);  // leaves an X rotation in the scratch matrix
    D3DXMATRIX m = Rows(1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1);
    // ScaleMatrix borrows the X scratch matrix, so it has to clear the sine terms left there by
    // the rotation. The columns are scaled, translation included: 10, 11, 12 become 20, 33, 48.
    ScaleMatrix(&m, 2, 3, 4);
    ExpectMatrixNear(m, Rows(2, 6, 12, 0, 8, 15, 24, 0, 14, 24, 36, 0, 20, 33, 48, 1));
    // The x factor was 2, yet _11 is back at 1, while 3 and 4 stay behind on the diagonal. An X
    // rotation needs _11 to be 1.
    EXPECT_EQ(g_TransformMatrix_X._11, 1.0f);
    EXPECT_EQ(g_TransformMatrix_X._22, 3.0f);
    EXPECT_EQ(g_TransformMatrix_X._33, 4.0f);
    RotateMatrix_X(&turn, 0);  // the next X rotation overwrites the scale
    EXPECT_EQ(g_TransformMatrix_X._22, 1.0f);
    EXPECT_EQ(g_TransformMatrix_X._33, 1.0f);
    EXPECT_EQ(g_TransformMatrix_X._23, 0.0f);
}

TEST(EngineMath, SrtRoundTripAndMirroredAxis) {
    const float h = std::sqrt(0.5f);
    const _POINT4 rotation(0, 0, h, h);
    const _POINT3 scale(2, 3, 4), translation(7, 8, 9);
    D3DXMATRIX m;
    // Scale comes first, then rotation, then translation: the x axis grows to (2, 0, 0) and turns
    // to (0, 2, 0), while (7, 8, 9) is neither scaled nor turned.
    SRTToMatrix(&m, &rotation, &scale, &translation);
    ExpectMatrixNear(m, Rows(0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 4, 0, 7, 8, 9, 1));

    _POINT3 s, t;
    _POINT4 r;
    MatrixToSRT(&m, &s, &r, &t);
    ExpectPoint(s, 2, 3, 4);
    ExpectPoint(t, 7, 8, 9);
    EXPECT_NEAR(std::fabs(r.z), h, kEps);
    EXPECT_NEAR(std::fabs(r.w), h, kEps);

    D3DXMATRIX mirrored = Identity();
    mirrored._33 = -2;
    // A mirrored matrix cannot be a pure rotation, so the sign is carried by the z scale and the
    // rotation stays the identity. An output that is not wanted may be null.
    MatrixToSRT(&mirrored, &s, &r, nullptr);
    ExpectPoint(s, 1, 1, -2);
    EXPECT_NEAR(std::fabs(r.w), 1, kEps);

    D3DXMATRIX plain;
    // A null part counts as its neutral value, and the result is an identity to the byte, as
    // IsIdentity demands.
    SRTToMatrix(&plain, nullptr, nullptr, nullptr);
    EXPECT_TRUE(IsIdentity(&plain));
    MatrixToSRT(nullptr, &s, &r, &t);  // nothing happens
}

TEST(EngineVertexStructures, FormatVariablesStartWithTheirDefaultsAndCanBeAssigned) {
    // Sums of Direct3D vertex format flags: position 2, diffuse colour 64 and one texture
    // coordinate set 256 make 322; two sets count 512 and make 578.
    EXPECT_EQ(VBXYZCT1::FVF, 322u);
    EXPECT_EQ(VBXYZCT2::FVF, 578u);
    EXPECT_EQ(VBXYZT1::FVF, 258u);
    EXPECT_EQ(_VBXYZ::FVF, 2u);
    EXPECT_EQ(VBXYZCT1D1::FVF, 0u);
    EXPECT_EQ(VBXYZCT1D3::FVF, 0u);
    // FVF is a static shared by the whole test program, so the old value is put back for later
    // tests.
    const DWORD saved = VBXYZCT1D1::FVF;
    VBXYZCT1D1::FVF = 0x1142;
    EXPECT_EQ(VBXYZCT1D1::FVF, 0x1142u);
    VBXYZCT1D1::FVF = saved;

    VBXYZCT1D3 vertex = {};
    vertex.m[2] = 0xAABBCCDD;
    uint32_t raw;
    // Pins the byte layout: m[2] sits at offset 32, so with four-byte elements m begins at byte
    // 24. Copying the bytes out avoids reading them through a pointer of another type.
    std::memcpy(&raw, reinterpret_cast<const char*>(&vertex) + 32, 4);
    EXPECT_EQ(raw, 0xAABBCCDDu);
}

}  // namespace
