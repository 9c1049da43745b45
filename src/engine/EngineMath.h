#pragma once
// The engine's vectors and its vector and matrix helpers. Matrices are D3DX matrices: row
// vectors, translation in the fourth row. The rotation helpers take degrees and read sine and
// cosine from g_SinTable; the last rotation built about each axis stays in g_TransformMatrix_X,
// _Y and _Z. Every helper ignores a null required argument.
#include "d3d9/d3dx/D3DX9Math.h"
#include "foundation/NumberConversions.h"

#include <cstdint>

namespace D3D_Engine {

// Float to integer by truncation toward zero, saturated at the 32-bit range (NaN gives 0), so
// that script arithmetic on the integer vectors is defined for every operand.
inline int32_t TruncToInt32(float v) {
    return NumberConversions::SaturateToInt32(v);
}

// Integer arithmetic of the script-visible vectors wraps at 32 bits instead of overflowing.
inline int32_t Add32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t Sub32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t Mul32(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

// The vectors' arithmetic (the script package binds it as the Lua operators): component-wise
// sums and differences with a vector or a number, scaling by a number, the dot product (operator*
// with a vector), and exact equality.
struct _POINT2 {
    float x = 0.0f, y = 0.0f;
    _POINT2() = default;
    _POINT2(float fx, float fy) : x(fx), y(fy) {}
    _POINT2 operator+(const _POINT2& b) const { return _POINT2(x + b.x, y + b.y); }
    _POINT2 operator-(const _POINT2& b) const { return _POINT2(x - b.x, y - b.y); }
    _POINT2 operator+(float n) const { return _POINT2(x + n, y + n); }
    _POINT2 operator-(float n) const { return _POINT2(x - n, y - n); }
    _POINT2 operator*(float s) const { return _POINT2(x * s, y * s); }
    _POINT2 operator/(float s) const { return _POINT2(x / s, y / s); }
    float operator*(const _POINT2& b) const { return x * b.x + y * b.y; }
    bool operator==(const _POINT2& b) const { return x == b.x && y == b.y; }
};

struct _POINT3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
    _POINT3() = default;
    _POINT3(float fx, float fy, float fz) : x(fx), y(fy), z(fz) {}
    D3DXVECTOR3 ToD3DX() const { return D3DXVECTOR3(x, y, z); }
    static _POINT3 From(const D3DXVECTOR3& v) { return _POINT3(v.x, v.y, v.z); }
    _POINT3 operator+(const _POINT3& b) const { return _POINT3(x + b.x, y + b.y, z + b.z); }
    _POINT3 operator-(const _POINT3& b) const { return _POINT3(x - b.x, y - b.y, z - b.z); }
    _POINT3 operator+(float n) const { return _POINT3(x + n, y + n, z + n); }
    _POINT3 operator-(float n) const { return _POINT3(x - n, y - n, z - n); }
    _POINT3 operator*(float s) const { return _POINT3(x * s, y * s, z * s); }
    _POINT3 operator/(float s) const { return _POINT3(x / s, y / s, z / s); }
    float operator*(const _POINT3& b) const { return x * b.x + y * b.y + z * b.z; }
    bool operator==(const _POINT3& b) const { return x == b.x && y == b.y && z == b.z; }
};

// Also serves as a quaternion (w is the scalar part).
struct _POINT4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    _POINT4() = default;
    _POINT4(float fx, float fy, float fz, float fw) : x(fx), y(fy), z(fz), w(fw) {}
    _POINT4 operator+(const _POINT4& b) const { return _POINT4(x + b.x, y + b.y, z + b.z, w + b.w); }
    _POINT4 operator-(const _POINT4& b) const { return _POINT4(x - b.x, y - b.y, z - b.z, w - b.w); }
    _POINT4 operator+(float n) const { return _POINT4(x + n, y + n, z + n, w + n); }
    _POINT4 operator-(float n) const { return _POINT4(x - n, y - n, z - n, w - n); }
    _POINT4 operator*(float s) const { return _POINT4(x * s, y * s, z * s, w * s); }
    _POINT4 operator/(float s) const { return _POINT4(x / s, y / s, z / s, w / s); }
    float operator*(const _POINT4& b) const { return x * b.x + y * b.y + z * b.z + w * b.w; }
    bool operator==(const _POINT4& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
};

// Integer vectors: a number operand is converted to an integer (toward zero) before a sum or a
// difference; scaling works on each component as a float and truncates the result.
struct _POINT2_INT {
    int32_t x = 0, y = 0;
    _POINT2_INT() = default;
    _POINT2_INT(int32_t fx, int32_t fy) : x(fx), y(fy) {}
    _POINT2_INT operator+(const _POINT2_INT& b) const { return _POINT2_INT(Add32(x, b.x), Add32(y, b.y)); }
    _POINT2_INT operator-(const _POINT2_INT& b) const { return _POINT2_INT(Sub32(x, b.x), Sub32(y, b.y)); }
    _POINT2_INT operator+(float n) const { return _POINT2_INT(Add32(x, TruncToInt32(n)), Add32(y, TruncToInt32(n))); }
    _POINT2_INT operator-(float n) const { return _POINT2_INT(Sub32(x, TruncToInt32(n)), Sub32(y, TruncToInt32(n))); }
    _POINT2_INT operator*(float s) const { return _POINT2_INT(TruncToInt32(x * s), TruncToInt32(y * s)); }
    _POINT2_INT operator/(float s) const { return _POINT2_INT(TruncToInt32(x / s), TruncToInt32(y / s)); }
    int32_t operator*(const _POINT2_INT& b) const { return Add32(Mul32(x, b.x), Mul32(y, b.y)); }
    bool operator==(const _POINT2_INT& b) const { return x == b.x && y == b.y; }
};

struct _POINT3_INT {
    int32_t x = 0, y = 0, z = 0;
    _POINT3_INT() = default;
    _POINT3_INT(int32_t fx, int32_t fy, int32_t fz) : x(fx), y(fy), z(fz) {}
    _POINT3_INT operator+(const _POINT3_INT& b) const {
        return _POINT3_INT(Add32(x, b.x), Add32(y, b.y), Add32(z, b.z));
    }
    _POINT3_INT operator-(const _POINT3_INT& b) const {
        return _POINT3_INT(Sub32(x, b.x), Sub32(y, b.y), Sub32(z, b.z));
    }
    _POINT3_INT operator+(float n) const {
        const int32_t i = TruncToInt32(n);
        return _POINT3_INT(Add32(x, i), Add32(y, i), Add32(z, i));
    }
    _POINT3_INT operator-(float n) const {
        const int32_t i = TruncToInt32(n);
        return _POINT3_INT(Sub32(x, i), Sub32(y, i), Sub32(z, i));
    }
    _POINT3_INT operator*(float s) const {
        return _POINT3_INT(TruncToInt32(x * s), TruncToInt32(y * s), TruncToInt32(z * s));
    }
    _POINT3_INT operator/(float s) const {
        return _POINT3_INT(TruncToInt32(x / s), TruncToInt32(y / s), TruncToInt32(z / s));
    }
    int32_t operator*(const _POINT3_INT& b) const { return Add32(Add32(Mul32(x, b.x), Mul32(y, b.y)), Mul32(z, b.z)); }
    bool operator==(const _POINT3_INT& b) const { return x == b.x && y == b.y && z == b.z; }
};

struct _POINT4_INT {
    int32_t x = 0, y = 0, z = 0, w = 0;
    _POINT4_INT() = default;
    _POINT4_INT(int32_t fx, int32_t fy, int32_t fz, int32_t fw) : x(fx), y(fy), z(fz), w(fw) {}
    _POINT4_INT operator+(const _POINT4_INT& b) const {
        return _POINT4_INT(Add32(x, b.x), Add32(y, b.y), Add32(z, b.z), Add32(w, b.w));
    }
    _POINT4_INT operator-(const _POINT4_INT& b) const {
        return _POINT4_INT(Sub32(x, b.x), Sub32(y, b.y), Sub32(z, b.z), Sub32(w, b.w));
    }
    _POINT4_INT operator+(float n) const {
        const int32_t i = TruncToInt32(n);
        return _POINT4_INT(Add32(x, i), Add32(y, i), Add32(z, i), Add32(w, i));
    }
    _POINT4_INT operator-(float n) const {
        const int32_t i = TruncToInt32(n);
        return _POINT4_INT(Sub32(x, i), Sub32(y, i), Sub32(z, i), Sub32(w, i));
    }
    _POINT4_INT operator*(float s) const {
        return _POINT4_INT(TruncToInt32(x * s), TruncToInt32(y * s), TruncToInt32(z * s), TruncToInt32(w * s));
    }
    _POINT4_INT operator/(float s) const {
        return _POINT4_INT(TruncToInt32(x / s), TruncToInt32(y / s), TruncToInt32(z / s), TruncToInt32(w / s));
    }
    bool operator==(const _POINT4_INT& b) const { return x == b.x && y == b.y && z == b.z && w == b.w; }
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
