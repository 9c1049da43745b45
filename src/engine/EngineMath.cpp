/*
 * Vector, quaternion and matrix helpers for row vectors: a point is multiplied on the left of its
 * matrix, and translation sits in the fourth row. Rotations take degrees, look up sine and cosine
 * in g_SinTable and go through one shared scratch matrix per axis, which CGlobalVarManager must
 * have set to identity beforehand. Results are built in locals or by D3DX calls, so an output may
 * be the same object as an input. Apart from the optional parts of MatrixToSRT and SRTToMatrix, a
 * null pointer makes the vector and matrix functions leave their outputs alone or return 0 or
 * false.
 */
#include "engine/EngineMath.h"

#include "engine/Engine.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

// Compared byte for byte by IsIdentity.
const D3DXMATRIX kIdentity(1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                           1.0f);

constexpr int kFullCircle = 360000;  // thousandths of a degree
// Cosine is read as the sine a quarter turn further on. The largest index is therefore 359999 +
// 90000 = 449999, which is why the table runs past a full circle to 450001 entries.
constexpr int kQuarterCircle = 90000;

D3DXQUATERNION ToQuaternion(const _POINT4& q) {
    return D3DXQUATERNION(q.x, q.y, q.z, q.w);
}

// Takes w as 1 and ignores the fourth column, so it suits affine matrices only. The three locals
// are needed because RotateVectorBy passes the same vector as input and output.
void TransformPoint(const _POINT3& v, const D3DXMATRIX& m, _POINT3* out) {
    const float x = v.x * m._11 + v.y * m._21 + v.z * m._31 + m._41;
    const float y = v.x * m._12 + v.y * m._22 + v.z * m._32 + m._42;
    const float z = v.x * m._13 + v.y * m._23 + v.z * m._33 + m._43;
    *out = _POINT3(x, y, z);
}

}  // namespace

// The angle is cut to a whole thousandth of a degree, with no interpolation between entries. For
// example, 30 degrees reads entries 30000 and 120000, while -90 gives -90000, wraps to 270000 and
// reads its cosine at 360000.
void LookupSinCos(float degrees, float* s, float* c) {
    // The integer part of thousandths of a degree, reduced to one turn. The reduction happens in
    // double precision first so that huge or non-finite angles cannot overflow the integer.
    double thousandths = static_cast<double>(degrees) * 1000.0;
    // Infinity and NaN are treated as angle 0, because fmod would turn them into a NaN that has no
    // valid integer conversion.
    if (!std::isfinite(thousandths))
        thousandths = 0.0;
    // fmod keeps the sign of the angle, so the result lies strictly between -360000 and 360000 and
    // one added turn is enough to make it a valid index.
    int a = static_cast<int>(std::fmod(thousandths, static_cast<double>(kFullCircle)));
    if (a < 0)
        a += kFullCircle;
    *s = g_SinTable[a];
    *c = g_SinTable[a + kQuarterCircle];
}

namespace {

// A translation's component: written (set == 1) or added to what stands there.
void SetOrAddComponent(float& component, float value, int set) {
    // Only the exact value 1 replaces; 0, 2 or -1 all add. With 5 in place and a value of 2, set =
    // 1 leaves 2 and set = 0 leaves 7.
    if (set == 1)
        component = value;
    else
        component += value;
}

// The rotation by `degrees` from axis `a` towards axis `b`, written into the four entries of `m`
// it changes (the rest of `m` is left as it stands, as the other builds of that matrix left it).
D3DXMATRIX* BuildRotationIn(D3DXMATRIX& m, int a, int b, float degrees) {
    float s, c;
    LookupSinCos(degrees, &s, &c);
    // With row vectors, row a is where axis a ends up. For Z (a = 0, b = 1) at 90 degrees, row 0
    // becomes (0, 1, 0), so X turns onto Y.
    m.m[a][a] = c;
    m.m[a][b] = s;
    m.m[b][a] = -s;
    m.m[b][b] = c;
    return &m;
}

// The returned pointer is the shared scratch matrix, so its content lasts only until the next X
// rotation or ScaleMatrix call.
D3DXMATRIX* BuildRotationX(float degrees) {
    return BuildRotationIn(g_TransformMatrix_X, 1, 2, degrees);
}

// The axes run from Z to X, not X to Z, to keep the same turning sense as the other two rotations.
D3DXMATRIX* BuildRotationY(float degrees) {
    return BuildRotationIn(g_TransformMatrix_Y, 2, 0, degrees);
}

D3DXMATRIX* BuildRotationZ(float degrees) {
    return BuildRotationIn(g_TransformMatrix_Z, 0, 1, degrees);
}

// The rotation is multiplied on the right, so it acts after whatever m already does and also
// swings m's translation around the origin.
void RotateMatrixBy(D3DXMATRIX* m, const D3DXMATRIX* rotation) {
    if (m)
        D3DXMatrixMultiply(m, m, rotation);
}

void RotateVectorBy(_POINT3* v, const D3DXMATRIX* rotation) {
    if (v)
        TransformPoint(*v, *rotation, v);
}

}  // namespace

// A null argument gives 0, which a caller cannot tell from two coinciding points.
float Vector2_Distance(const _POINT2* a, const _POINT2* b) {
    if (!a || !b)
        return 0.0f;
    const float dx = b->x - a->x;
    const float dy = b->y - a->y;
    return std::sqrt(dx * dx + dy * dy);
}

float Vector3_Distance(const _POINT3* a, const _POINT3* b) {
    if (!a || !b)
        return 0.0f;
    const float dx = b->x - a->x;
    const float dy = b->y - a->y;
    const float dz = b->z - a->z;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
}

float Vector3_P_Vector3(const _POINT3* a, const _POINT3* b) {
    if (!a || !b)
        return 0.0f;
    return a->x * b->x + a->y * b->y + a->z * b->z;
}

// X cross Y gives +Z: for (1, 0, 0) and (0, 1, 0) the last component is 1 * 1 - 0 * 0 = 1.
// Swapping the arguments flips the sign.
void Vector3_X_Vector3(const _POINT3* a, const _POINT3* b, _POINT3* out) {
    if (!a || !b || !out)
        return;
    const _POINT3 r(a->y * b->z - b->y * a->z, b->x * a->z - b->z * a->x, a->x * b->y - b->x * a->y);
    *out = r;
}

void Vector3_ReduceToUnit(_POINT3* v) {
    if (!v)
        return;
    D3DXVECTOR3 d = v->ToD3DX();
    D3DXVec3Normalize(&d, &d);
    *v = _POINT3::From(d);
}

void Vector3_Normalize(_POINT3* v) {
    Vector3_ReduceToUnit(v);
}

// A zero vector is left as it is, since dividing by its length would produce NaNs.
void Vector2_Normalize(_POINT2* v) {
    if (!v)
        return;
    const float length = std::sqrt(v->x * v->x + v->y * v->y);
    if (length == 0.0f)
        return;
    v->x /= length;
    v->y /= length;
}

void Quaternion_ReduceToUnit(_POINT4* q) {
    if (!q)
        return;
    const float length = std::sqrt(q->x * q->x + q->y * q->y + q->z * q->z + q->w * q->w);
    // A zero quaternion has no direction: it stays as it is rather than turning into NaNs.
    if (length == 0.0f)
        return;
    q->x /= length;
    q->y /= length;
    q->z /= length;
    q->w /= length;
}

// Treats the vector as (x, y, 0, 1), so the translation is applied and the third row plays no
// part.
void Vector2_X_Matrix(const _POINT2* v, const D3DXMATRIX* m, _POINT2* out) {
    if (!v || !m || !out)
        return;
    const _POINT2 r(v->x * m->_11 + v->y * m->_21 + m->_41, v->x * m->_12 + v->y * m->_22 + m->_42);
    *out = r;
}

void Vector3_X_Matrix(const _POINT3* v, const D3DXMATRIX* m, _POINT3* out) {
    if (!v || !m || !out)
        return;
    TransformPoint(*v, *m, out);
}

// Leaves out the translation row, which makes it the one for directions and offsets. Scale in the
// matrix still changes the length.
void Vector3_X_Matrix3(const _POINT3* v, const D3DXMATRIX* m, _POINT3* out) {
    if (!v || !m || !out)
        return;
    const _POINT3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31, v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                    v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
    *out = r;
}

// Unlike Vector3_X_Matrix, this computes w as well and divides by it, as a projection matrix
// requires.
void Vector3_TransformCoord(const _POINT3* v, const D3DXMATRIX* m, _POINT3* out) {
    if (!v || !m || !out)
        return;
    const D3DXVECTOR3 in = v->ToD3DX();
    D3DXVECTOR3 r;
    D3DXVec3TransformCoord(&r, &in, m);
    *out = _POINT3::From(r);
}

// Multiplies the four components as a plain row vector by the full matrix. It does not combine two
// rotations; Matrix_X_Quaternion does that.
void Quaternion_X_Matrix(const _POINT4* q, const D3DXMATRIX* m, _POINT4* out) {
    if (!q || !m || !out)
        return;
    float r[4];
    for (int j = 0; j < 4; ++j)
        r[j] = q->x * m->m[0][j] + q->y * m->m[1][j] + q->z * m->m[2][j] + q->w * m->m[3][j];
    *out = _POINT4(r[0], r[1], r[2], r[3]);
}

// The rotation is applied after m. The quaternion should have unit length, because the D3DX
// conversion does not normalise it.
void Matrix_X_Quaternion(const D3DXMATRIX* m, const _POINT4* q, D3DXMATRIX* out) {
    if (!m || !q || !out)
        return;
    const D3DXQUATERNION quaternion = ToQuaternion(*q);
    D3DXMATRIX rotation;
    D3DXMatrixRotationQuaternion(&rotation, &quaternion);
    D3DXMatrixMultiply(out, m, &rotation);
}

void QuaternionToMatrix(const _POINT4* q, D3DXMATRIX* out) {
    if (!q || !out)
        return;
    const D3DXQUATERNION quaternion = ToQuaternion(*q);
    D3DXMatrixRotationQuaternion(out, &quaternion);
}

// Expects a pure rotation. MatrixToSRT divides the scale out of the rows before calling this.
void MatrixToQuaternion(const D3DXMATRIX* m, _POINT4* out) {
    if (!m || !out)
        return;
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, m);
    *out = _POINT4(q.x, q.y, q.z, q.w);
}

// The match must be exact: a rounding error in one entry, or a -0.0 in place of 0.0, makes the
// answer false.
bool IsIdentity(const D3DXMATRIX* m) {
    return m && *m == kIdentity;
}

void ResetMatrix(D3DXMATRIX* m) {
    if (m)
        D3DXMatrixIdentity(m);
}

void ResetMatrix3(float m3[3][4]) {
    if (!m3)
        return;
    std::memset(m3, 0, sizeof(float) * 12);
    m3[0][0] = m3[1][1] = m3[2][2] = 1.0f;
}

// The fourth column keeps its value. Row 3 sets the translation, and a row outside 0 to 3 is
// ignored.
void SetMatrix_Row(D3DXMATRIX* m, int row, float x, float y, float z) {
    if (!m || row < 0 || row > 3)
        return;
    m->m[row][0] = x;
    m->m[row][1] = y;
    m->m[row][2] = z;
}

void Matrix_X_Matrix(const D3DXMATRIX* a, const D3DXMATRIX* b, D3DXMATRIX* out) {
    if (a && b && out)
        D3DXMatrixMultiply(out, a, b);
}

// The determinant is not requested and the D3DX result, null for a singular matrix, is not passed
// on, so the caller must supply an invertible matrix.
void MatrixInverse(const D3DXMATRIX* m, D3DXMATRIX* out) {
    if (m && out)
        D3DXMatrixInverse(out, nullptr, m);
}

void TranslateMatrix(D3DXMATRIX* m, float x, float y, float z, int set) {
    if (!m)
        return;
    SetOrAddComponent(m->_41, x, set);
    SetOrAddComponent(m->_42, y, set);
    SetOrAddComponent(m->_43, z, set);
}

void ScaleMatrix(D3DXMATRIX* m, float sx, float sy, float sz) {
    if (!m)
        return;
    // m * diag(sx, sy, sz, 1) scales the first three columns. The X scratch matrix is left as
    // it always was after a scale (its second and third diagonal entries hold sy and sz), but
    // the product itself never uses the scratch, which may still hold an X rotation.
    for (int row = 0; row < 4; ++row) {
        m->m[row][0] *= sx;
        m->m[row][1] *= sy;
        m->m[row][2] *= sz;
    }
    // Entries _23 and _32 are not touched here. The next BuildRotationX rewrites them together
    // with _22 and _33, and it relies on _11 being 1.
    g_TransformMatrix_X._11 = 1.0f;
    g_TransformMatrix_X._22 = sy;
    g_TransformMatrix_X._33 = sz;
}

void RotateMatrix_X(D3DXMATRIX* m, float degrees) {
    RotateMatrixBy(m, BuildRotationX(degrees));
}

void RotateMatrix_Y(D3DXMATRIX* m, float degrees) {
    RotateMatrixBy(m, BuildRotationY(degrees));
}

void RotateMatrix_Z(D3DXMATRIX* m, float degrees) {
    RotateMatrixBy(m, BuildRotationZ(degrees));
}

void TranslateVector3(_POINT3* v, float x, float y, float z, int set) {
    if (!v)
        return;
    SetOrAddComponent(v->x, x, set);
    SetOrAddComponent(v->y, y, set);
    SetOrAddComponent(v->z, z, set);
}

void ScaleVector3(_POINT3* v, float sx, float sy, float sz) {
    if (!v)
        return;
    v->x *= sx;
    v->y *= sy;
    v->z *= sz;
}

void RotateVector3_X(_POINT3* v, float degrees) {
    RotateVectorBy(v, BuildRotationX(degrees));
}

void RotateVector3_Y(_POINT3* v, float degrees) {
    RotateVectorBy(v, BuildRotationY(degrees));
}

void RotateVector3_Z(_POINT3* v, float degrees) {
    RotateVectorBy(v, BuildRotationZ(degrees));
}

void TranslateVector2(_POINT2* v, float x, float y, int set) {
    if (!v)
        return;
    SetOrAddComponent(v->x, x, set);
    SetOrAddComponent(v->y, y, set);
}

void ScaleVector2(_POINT2* v, float sx, float sy) {
    if (!v)
        return;
    v->x *= sx;
    v->y *= sy;
}

// The scratch matrix is rebuilt even when v is null. Its translation row stays zero, so the turn
// is about the origin.
void RotateVector2(_POINT2* v, float degrees) {
    const D3DXMATRIX* z = BuildRotationZ(degrees);
    if (v)
        Vector2_X_Matrix(v, z, v);
}

void MatrixToSRT(const D3DXMATRIX* m, _POINT3* scale, _POINT4* rotation, _POINT3* translation) {
    if (!m)
        return;
    if (translation)
        *translation = _POINT3(m->_41, m->_42, m->_43);
    // The scale of each axis is the length of its row, because SRTToMatrix multiplies whole rows
    // by the scale.
    float s[3];
    for (int row = 0; row < 3; ++row)
        s[row] = std::sqrt(m->m[row][0] * m->m[row][0] + m->m[row][1] * m->m[row][1] + m->m[row][2] * m->m[row][2]);
    const float determinant = m->_11 * (m->_22 * m->_33 - m->_23 * m->_32) -
                              m->_12 * (m->_21 * m->_33 - m->_23 * m->_31) +
                              m->_13 * (m->_21 * m->_32 - m->_22 * m->_31);
    // Row lengths lose the sign, and a negative determinant means the matrix mirrors. The
    // mirroring is put on Z: diag(-2, 3, 4) gives scale (2, 3, -4) and leaves diag(-1, 1, -1), a
    // proper half turn about Y that a quaternion can hold.
    if (determinant < 0.0f)
        s[2] = -s[2];
    if (scale)
        *scale = _POINT3(s[0], s[1], s[2]);
    if (rotation) {
        D3DXMATRIX r;
        D3DXMatrixIdentity(&r);
        for (int row = 0; row < 3; ++row) {
            // A collapsed axis has no direction to recover: its row is taken as it stands.
            const float divisor = s[row] != 0.0f ? s[row] : 1.0f;
            for (int col = 0; col < 3; ++col)
                r.m[row][col] = m->m[row][col] / divisor;
        }
        MatrixToQuaternion(&r, rotation);
    }
}

// A null part counts as no rotation, no scale or no translation. The rotation comes before the
// scale in this parameter list, the reverse of MatrixToSRT.
void SRTToMatrix(D3DXMATRIX* out, const _POINT4* rotation, const _POINT3* scale, const _POINT3* translation) {
    if (!out)
        return;
    if (rotation)
        QuaternionToMatrix(rotation, out);
    else
        D3DXMatrixIdentity(out);
    // Scaling the rows makes the scale act before the rotation. With scale (2, 1, 1) and 90
    // degrees about Z, row 0 becomes (0, 2, 0), so the point (1, 0, 0) lands on (0, 2, 0).
    if (scale) {
        const float s[3] = {scale->x, scale->y, scale->z};
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 4; ++col)
                out->m[row][col] *= s[row];
    }
    // Written last and into row 3, which the scale loop skips, so the translation is neither
    // scaled nor rotated.
    if (translation) {
        out->_41 = translation->x;
        out->_42 = translation->y;
        out->_43 = translation->z;
    }
}

}  // namespace D3D_Engine
