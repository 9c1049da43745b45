#pragma once
// The engine's vectors and its vector and matrix helpers. Matrices are D3DX matrices: row
// vectors, translation in the fourth row. The rotation helpers take degrees and read sine and
// cosine from g_SinTable; the last rotation built about each axis stays in g_TransformMatrix_X,
// _Y and _Z. Every helper ignores a null required argument.
#include "d3d9/d3dx/D3DX9Math.h"

#include <cstdint>

namespace D3D_Engine {

struct _POINT2 {
    float x = 0.0f, y = 0.0f;
    _POINT2() = default;
    _POINT2(float fx, float fy) : x(fx), y(fy) {}
};

struct _POINT3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    _POINT3() = default;
    _POINT3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    D3DXVECTOR3 ToD3DX() const { return D3DXVECTOR3(x, y, z); }
    static _POINT3 From(const D3DXVECTOR3& v) { return _POINT3(v.x, v.y, v.z); }
};

// Also serves as a quaternion (w is the scalar part).
struct _POINT4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    _POINT4() = default;
    _POINT4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
};

struct _POINT2_INT {
    int32_t x = 0, y = 0;
};

struct _POINT3_INT {
    int32_t x = 0, y = 0, z = 0;
};

struct _POINT4_INT {
    int32_t x = 0, y = 0, z = 0, w = 0;
};

static_assert(sizeof(_POINT2) == 8 && sizeof(_POINT3) == 12 && sizeof(_POINT4) == 16,
              "engine vectors are packed floats");

float Vector2_Distance(const _POINT2* a, const _POINT2* b);
float Vector3_Distance(const _POINT3* a, const _POINT3* b);
// Dot product.
float Vector3_P_Vector3(const _POINT3* a, const _POINT3* b);
// Cross product a x b.
void Vector3_X_Vector3(const _POINT3* a, const _POINT3* b, _POINT3* out);
// Unit length in place; a zero vector stays as it is.
void Vector3_ReduceToUnit(_POINT3* v);
void Vector3_Normalize(_POINT3* v);
void Vector2_Normalize(_POINT2* v);
void Quaternion_ReduceToUnit(_POINT4* q);

// (x, y, 0, 1) * m, keeping x and y.
void Vector2_X_Matrix(const _POINT2* v, const D3DXMATRIX* m, _POINT2* out);
// (x, y, z, 1) * m without the division by w.
void Vector3_X_Matrix(const _POINT3* v, const D3DXMATRIX* m, _POINT3* out);
// (x, y, z, 0) * m: the rotation part only.
void Vector3_X_Matrix3(const _POINT3* v, const D3DXMATRIX* m, _POINT3* out);
// (x, y, z, 1) * m divided by w.
void Vector3_TransformCoord(const _POINT3* v, const D3DXMATRIX* m, _POINT3* out);
// The four components as a row vector times m.
void Quaternion_X_Matrix(const _POINT4* q, const D3DXMATRIX* m, _POINT4* out);
// out = m * (rotation matrix of q).
void Matrix_X_Quaternion(const D3DXMATRIX* m, const _POINT4* q, D3DXMATRIX* out);
void QuaternionToMatrix(const _POINT4* q, D3DXMATRIX* out);
void MatrixToQuaternion(const D3DXMATRIX* m, _POINT4* out);

// True when the 64 bytes equal the identity exactly.
bool IsIdentity(const D3DXMATRIX* m);
void ResetMatrix(D3DXMATRIX* m);
// Three rows of four floats: zero, then 1 on the diagonal.
void ResetMatrix3(float m3[3][4]);
// Writes the first three floats of row 0..3; other rows are ignored.
void SetMatrix_Row(D3DXMATRIX* m, int row, float x, float y, float z);
void Matrix_X_Matrix(const D3DXMATRIX* a, const D3DXMATRIX* b, D3DXMATRIX* out);
void MatrixInverse(const D3DXMATRIX* m, D3DXMATRIX* out);

// set 1: the translation becomes (x, y, z); any other value adds (x, y, z) to it.
void TranslateMatrix(D3DXMATRIX* m, float x, float y, float z, int set);
// m = m * diag(sx, sy, sz, 1).
void ScaleMatrix(D3DXMATRIX* m, float sx, float sy, float sz);
// m = m * rotation about the axis.
void RotateMatrix_X(D3DXMATRIX* m, float degrees);
void RotateMatrix_Y(D3DXMATRIX* m, float degrees);
void RotateMatrix_Z(D3DXMATRIX* m, float degrees);

void TranslateVector3(_POINT3* v, float x, float y, float z, int set);
void ScaleVector3(_POINT3* v, float sx, float sy, float sz);
void RotateVector3_X(_POINT3* v, float degrees);
void RotateVector3_Y(_POINT3* v, float degrees);
void RotateVector3_Z(_POINT3* v, float degrees);
void TranslateVector2(_POINT2* v, float x, float y, int set);
void ScaleVector2(_POINT2* v, float sx, float sy);
void RotateVector2(_POINT2* v, float degrees);

// Scale (the row lengths, z negative for a mirrored matrix), rotation quaternion and translation
// of m; null outputs are skipped.
void MatrixToSRT(const D3DXMATRIX* m, _POINT3* scale, _POINT4* rotation, _POINT3* translation);
// out = diag(scale) * rotation, translation in the fourth row; null inputs are left out.
void SRTToMatrix(D3DXMATRIX* out, const _POINT4* rotation, const _POINT3* scale, const _POINT3* translation);

// Sine and cosine of an angle in degrees from g_SinTable (thousandths of a degree).
void LookupSinCos(float degrees, float* s, float* c);

}  // namespace D3D_Engine
