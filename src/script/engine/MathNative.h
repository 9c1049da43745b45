/*
 * Gives the bindings reference and value forms of the engine's vector, matrix and quaternion
 * functions. Many shims only take addresses and forward the call, with results written to a
 * reference argument or returned by value. The sine, cosine and axis-angle entries work from
 * g_SinTable instead, and AngleIndex turns their degrees into a position in it. Tangent and power
 * have tables and index rules of their own, so their results are stepped and limited rather than
 * exact.
 */
#pragma once
// Shims of the math entries of the engine package: the root names the bindings use, and the
// free functions whose native forms take pointers (the entries take references, so the argument
// checks refuse nil before anything is read), each named as its Lua entry with a Script prefix.
#include "engine/Engine.h"
#include "engine/EngineMath.h"
#include "foundation/Clock.h"
#include "foundation/Win32Types.h"
#include "scene/shape/GeometryHelpers.h"
#include "scene/shape/Shape.h"
#include "script/ToluaSupport.h"

#include <cmath>

// EngineGlobalsNative.h has the same typedef; C++ accepts the repetition as long as both name the
// same type.
typedef RECT tagRECT;

static inline double ScriptGetMachineTime(bool real) {
    return GetMachineTime(real ? 1 : 0);
}

namespace mathscript {

using D3D_Engine::_POINT2;
using D3D_Engine::_POINT3;
using D3D_Engine::_POINT4;

// Table index of an angle in thousandths of a degree: the integer part of the float product,
// reduced to one turn (the reduction in double precision keeps huge angles defined).
inline int AngleIndex(float degrees) {
    // The result lies between 0 and 359999. For example, 450 degrees gives 450000 and wraps to
    // 90000, while -90 gives -90000 and becomes 270000.
    const float product = degrees * 1000.0f;
    // An infinite or NaN product is replaced by 0, since fmod would return NaN for it and
    // converting that to int is undefined.
    double t = std::isfinite(product) ? std::trunc(static_cast<double>(product)) : 0.0;
    int i = static_cast<int>(std::fmod(t, 360000.0));
    // fmod keeps the sign of its first operand, so a negative angle needs one turn added before it
    // can serve as an index.
    if (i < 0)
        i += 360000;
    return i;
}

// The axis is used as given and must already have unit length for the result to be a unit
// quaternion. The angle is halved before it is reduced to one turn, so 360 degrees reads the sine
// at 180 and gives w = -1, not 1.
inline _POINT4 HalfAngleQuaternion(const _POINT3& axis, float degrees) {
    const int i = AngleIndex(degrees * 0.5f);
    const float s = g_SinTable[i];
    // The cosine is the sine a quarter turn further on. With the largest index, 359999, this reads
    // entry 449999, so the table has to run a quarter turn past the full circle. A 90 degree
    // rotation uses entries 45000 and 135000.
    const float c = g_SinTable[i + 90000];
    return _POINT4(axis.x * s, axis.y * s, axis.z * s, c);
}

}  // namespace mathscript

// The module functions' shims live in the module's namespace, where the bindings call them.
namespace D3D_Engine {

static inline D3D_Engine::_POINT2 ScriptSetPoint2(float x, float y) {
    return D3D_Engine::_POINT2(x, y);
}
static inline D3D_Engine::_POINT3 ScriptSetPoint3(float x, float y, float z) {
    return D3D_Engine::_POINT3(x, y, z);
}
static inline D3D_Engine::_POINT4 ScriptSetPoint4(float x, float y, float z, float w) {
    return D3D_Engine::_POINT4(x, y, z, w);
}
static inline float ScriptVectorLength2(const D3D_Engine::_POINT2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}
static inline float ScriptVectorLength3(const D3D_Engine::_POINT3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}
// Leaves out the square root, so results must be compared with squared distances: (3, 4) gives 25
// here and 5 from ScriptVectorLength2.
static inline float ScriptVectorLengthSq2(const D3D_Engine::_POINT2& v) {
    return v.x * v.x + v.y * v.y;
}
static inline float ScriptVectorLengthSq3(const D3D_Engine::_POINT3& v) {
    return v.x * v.x + v.y * v.y + v.z * v.z;
}
static inline float ScriptPoint2_To_Point2(const D3D_Engine::_POINT2& a, const D3D_Engine::_POINT2& b) {
    return D3D_Engine::Vector2_Distance(&a, &b);
}
static inline float ScriptPoint3_To_Point3(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b) {
    return D3D_Engine::Vector3_Distance(&a, &b);
}
static inline float ScriptVector3_P_Vector3(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b) {
    return D3D_Engine::Vector3_P_Vector3(&a, &b);
}
static inline void ScriptVector3_X_Vector3(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b,
                                           D3D_Engine::_POINT3& out) {
    D3D_Engine::Vector3_X_Vector3(&a, &b, &out);
}
static inline void ScriptVector3_X_Matrix(const D3D_Engine::_POINT3& v, const D3DXMATRIX& m, D3D_Engine::_POINT3& out) {
    D3D_Engine::Vector3_X_Matrix(&v, &m, &out);
}
static inline void ScriptVector3_X_Matrix3(const D3D_Engine::_POINT3& v, const D3DXMATRIX& m,
                                           D3D_Engine::_POINT3& out) {
    D3D_Engine::Vector3_X_Matrix3(&v, &m, &out);
}
static inline void ScriptVector3_ReduceToUnit(D3D_Engine::_POINT3& v) {
    D3D_Engine::Vector3_ReduceToUnit(&v);
}
static inline void ScriptVector3_Normalize(D3D_Engine::_POINT3& v) {
    D3D_Engine::Vector3_Normalize(&v);
}
static inline void ScriptVector3_TransformCoord(const D3D_Engine::_POINT3& v, const D3DXMATRIX& m,
                                                D3D_Engine::_POINT3& out) {
    D3D_Engine::Vector3_TransformCoord(&v, &m, &out);
}
static inline void ScriptVector2_X_Matrix(const D3D_Engine::_POINT2& v, const D3DXMATRIX& m, D3D_Engine::_POINT2& out) {
    D3D_Engine::Vector2_X_Matrix(&v, &m, &out);
}
static inline void ScriptVector2_Normalize(D3D_Engine::_POINT2& v) {
    D3D_Engine::Vector2_Normalize(&v);
}
static inline void ScriptQuaternion_ReduceToUnit(D3D_Engine::_POINT4& q) {
    D3D_Engine::Quaternion_ReduceToUnit(&q);
}
static inline bool ScriptIsIdentity(const D3DXMATRIX& m) {
    return D3D_Engine::IsIdentity(&m);
}
static inline void ScriptResetMatrix(D3DXMATRIX& m) {
    D3D_Engine::ResetMatrix(&m);
}
static inline void ScriptResetMatrix3(D3DXMATRIX& m) {
    // Passes the matrix's element array rather than its address, unlike ScriptResetMatrix, because
    // this engine function takes the rows themselves.
    D3D_Engine::ResetMatrix3(m.m);
}
// Rows 0 to 3 only: another row would lie outside the matrix.
static inline void ScriptSetMatrix_Row(lua_State* L, D3DXMATRIX& m, int row, float a, float b, float c) {
    // RaiseFormatted has to leave the function here, as the write below has no other guard.
    if (row < 0 || row > 3)
        scripterrors::RaiseFormatted(L, "SetMatrix_Row: the row must be 0 to 3");
    D3D_Engine::SetMatrix_Row(&m, row, a, b, c);
}
static inline void ScriptMatrix_X_Matrix(const D3DXMATRIX& a, const D3DXMATRIX& b, D3DXMATRIX& out) {
    D3D_Engine::Matrix_X_Matrix(&a, &b, &out);
}
// The returned pointer is the address of out, so no new matrix is created. It is returned in every
// case and therefore cannot tell a script whether the matrix had an inverse.
static inline D3DXMATRIX* ScriptMatrixInverse(const D3DXMATRIX& m, D3DXMATRIX& out) {
    D3D_Engine::MatrixInverse(&m, &out);
    return &out;
}
static inline void ScriptTranslateMatrix(D3DXMATRIX& m, float x, float y, float z, bool set) {
    D3D_Engine::TranslateMatrix(&m, x, y, z, set ? 1 : 0);
}
static inline void ScriptScaleMatrix(D3DXMATRIX& m, float sx, float sy, float sz) {
    D3D_Engine::ScaleMatrix(&m, sx, sy, sz);
}
static inline void ScriptRotateMatrix_X(D3DXMATRIX& m, float degrees) {
    D3D_Engine::RotateMatrix_X(&m, degrees);
}
static inline void ScriptRotateMatrix_Y(D3DXMATRIX& m, float degrees) {
    D3D_Engine::RotateMatrix_Y(&m, degrees);
}
static inline void ScriptRotateMatrix_Z(D3DXMATRIX& m, float degrees) {
    D3D_Engine::RotateMatrix_Z(&m, degrees);
}
static inline void ScriptTranslateVector3(D3D_Engine::_POINT3& v, float x, float y, float z, bool set) {
    D3D_Engine::TranslateVector3(&v, x, y, z, set ? 1 : 0);
}
static inline void ScriptScaleVector3(D3D_Engine::_POINT3& v, float sx, float sy, float sz) {
    D3D_Engine::ScaleVector3(&v, sx, sy, sz);
}
static inline void ScriptRotateVector3_X(D3D_Engine::_POINT3& v, float degrees) {
    D3D_Engine::RotateVector3_X(&v, degrees);
}
static inline void ScriptRotateVector3_Y(D3D_Engine::_POINT3& v, float degrees) {
    D3D_Engine::RotateVector3_Y(&v, degrees);
}
static inline void ScriptRotateVector3_Z(D3D_Engine::_POINT3& v, float degrees) {
    D3D_Engine::RotateVector3_Z(&v, degrees);
}
static inline void ScriptTranslateVector2(D3D_Engine::_POINT2& v, float x, float y, bool set) {
    D3D_Engine::TranslateVector2(&v, x, y, set ? 1 : 0);
}
static inline void ScriptScaleVector2(D3D_Engine::_POINT2& v, float sx, float sy) {
    D3D_Engine::ScaleVector2(&v, sx, sy);
}
static inline void ScriptRotateVector2(D3D_Engine::_POINT2& v, float degrees) {
    D3D_Engine::RotateVector2(&v, degrees);
}
static inline void ScriptQuaternion_X_Matrix(const D3D_Engine::_POINT4& v, const D3DXMATRIX& m,
                                             D3D_Engine::_POINT4& out) {
    D3D_Engine::Quaternion_X_Matrix(&v, &m, &out);
}
static inline void ScriptMatrix_X_Quaternion(const D3DXMATRIX& m, const D3D_Engine::_POINT4& q, D3DXMATRIX& out) {
    D3D_Engine::Matrix_X_Quaternion(&m, &q, &out);
}
// The unit normal of (c - a) x (b - a) with z rounded to three decimals.
static inline D3D_Engine::_POINT3 ScriptNormalFrom3Vertex(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b,
                                                          const D3D_Engine::_POINT3& c) {
    // Both edges start at a, and the order of the product matters: exchanging b and c turns the
    // normal round.
    const D3D_Engine::_POINT3 ca = c - a, ba = b - a;
    D3D_Engine::_POINT3 n;
    D3D_Engine::Vector3_X_Vector3(&ca, &ba, &n);
    D3D_Engine::Vector3_ReduceToUnit(&n);
    // Runs after the reduction to unit length, and x and y keep their full precision, so the
    // returned length can differ slightly from 1. For example, z = 0.7071 becomes 707.6, is cut to
    // 707 and returns as 0.707.
    n.z = static_cast<float>(D3D_Engine::TruncToInt32((n.z + 0.0005f) * 1000.0f)) / 1000.0f;
    return n;
}
static inline bool ScriptMatrixFrom2Vector(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b,
                                           D3DXMATRIX& out) {
    return D3D_Engine::MatrixFrom2Vector(a, b, &out);
}
static inline void ScriptMatrixToSRT(const D3DXMATRIX& m, D3D_Engine::_POINT3& scale, D3D_Engine::_POINT4& rotation,
                                     D3D_Engine::_POINT3& translation) {
    D3D_Engine::MatrixToSRT(&m, &scale, &rotation, &translation);
}
static inline void ScriptSRTToMatrix(D3DXMATRIX& out, const D3D_Engine::_POINT3& scale,
                                     const D3D_Engine::_POINT4& rotation, const D3D_Engine::_POINT3& translation) {
    // The engine function takes the rotation before the scale, while the script entry has the
    // scale first. Keep the exchange when editing either argument list.
    D3D_Engine::SRTToMatrix(&out, &rotation, &scale, &translation);
}
static inline void ScriptMatrixToQuaternion(const D3DXMATRIX& m, D3D_Engine::_POINT4& q) {
    D3D_Engine::MatrixToQuaternion(&m, &q);
}
// The axis in x, y, z and the angle in degrees in w.
static inline void ScriptQuaternionToAxisAngle(const D3D_Engine::_POINT4& q, D3D_Engine::_POINT4& out) {
    // The quaternion is copied before out is written, so a script may pass the same object for
    // both.
    const D3DXQUATERNION dq(q.x, q.y, q.z, q.w);
    D3DXVECTOR3 axis;
    float radians = 0.0f;
    QuaternionToAxisAngle(&dq, &axis, &radians);
    // The division is done in double precision and narrowed to float at the end; half of pi comes
    // out as about 90.
    out = D3D_Engine::_POINT4(axis.x, axis.y, axis.z, static_cast<float>(radians / 3.141592654 * 180.0));
}
// Brings a copy of the axis to unit length, so the script's own value is not changed, then builds
// the quaternion from the half angle in degrees held in w.
static inline void ScriptAxisAngleToQuaternion(const D3D_Engine::_POINT4& axisAngle, D3D_Engine::_POINT4& q) {
    D3D_Engine::_POINT3 axis(axisAngle.x, axisAngle.y, axisAngle.z);
    D3D_Engine::Vector3_ReduceToUnit(&axis);
    q = mathscript::HalfAngleQuaternion(axis, axisAngle.w);
}
// Skips the reduction to unit length, so the caller must supply a unit axis; a longer one scales
// x, y and z of the result but not w.
static inline void ScriptNorAxisAngleToQuaternion(const D3D_Engine::_POINT4& axisAngle, D3D_Engine::_POINT4& q) {
    q = mathscript::HalfAngleQuaternion(D3D_Engine::_POINT3(axisAngle.x, axisAngle.y, axisAngle.z), axisAngle.w);
}
static inline void ScriptQuaternionToMatrix(const D3D_Engine::_POINT4& q, D3DXMATRIX& m) {
    D3D_Engine::QuaternionToMatrix(&q, &m);
}
// The engine function returns a reference, and its address is passed on without a copy. The script
// does not own the object behind it.
static inline D3D_Engine::_POINT4* ScriptRandQuaternion() {
    return &D3D_Engine::RandQuaternion();
}
static inline float ScriptSin(float degrees) {
    return g_SinTable[mathscript::AngleIndex(degrees)];
}
// Reads the sine table a quarter turn ahead, as HalfAngleQuaternion does: 0 degrees reads entry
// 90000.
static inline float ScriptCos(float degrees) {
    return g_SinTable[mathscript::AngleIndex(degrees) + 90000];
}
static inline float ScriptTan(float degrees) {
    // This table has steps of a hundredth of a degree, not a thousandth, so AngleIndex cannot be
    // used: 45 degrees is entry 4500 here. Wrapping and the handling of non-finite products follow
    // the same pattern.
    const float product = degrees * 100.0f;
    const double t = std::isfinite(product) ? std::trunc(static_cast<double>(product)) : 0.0;
    int i = static_cast<int>(std::fmod(t, 36000.0));
    if (i < 0)
        i += 36000;
    // Keeps the index within the entries up to 8999. An angle of 135 degrees gives 13500 and so
    // reads entry 8999.
    if (i > 8999)
        i = 8999;
    return g_TanTable[i];
}
static inline float ScriptPow(float base, float exponent) {
    // A zero base is tested before the exponent, so zero to the power zero gives 0, not 1.
    if (base == 0.0f)
        return 0.0f;
    // Fractions of the exponent are dropped: 2.9 counts as 2, and 0.5 counts as 0 and returns 1
    // for a base other than zero.
    const int e = D3D_Engine::TruncToInt32(exponent);
    if (e == 0)
        return 1.0f;
    // Unsigned indexes limited to 99: a base below 0.01, above 1.0 or negative reads row 99,
    // an exponent above 100 or negative column 99.
    const double scaled = std::trunc(static_cast<double>(base * 100.0f));
    // Rows stand for hundredths of the base and columns for whole exponents, both starting at one.
    // A base of 0.5 with exponent 2 scales to 50 and reads row 49, column 1. The range is tested
    // before the cast because converting a negative or too large double to unsigned is undefined.
    const unsigned row = (scaled >= 1.0 && scaled <= 100.0) ? static_cast<unsigned>(scaled) - 1 : 99u;
    const unsigned column = e >= 1 ? static_cast<unsigned>(e - 1) : 99u;
    return g_PowTable[row > 99 ? 99 : row][column > 99 ? 99 : column];
}

}  // namespace D3D_Engine
