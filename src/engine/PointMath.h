#pragma once
// The few vector operations on _POINT3 that geometry code needs beyond its operators, shared so that
// every file computes them alike.
#include "engine/EngineMath.h"

#include <cmath>

namespace D3D_Engine {

inline _POINT3 Add(const _POINT3& a, const _POINT3& b) {
    return _POINT3(a.x + b.x, a.y + b.y, a.z + b.z);
}
inline _POINT3 Sub(const _POINT3& a, const _POINT3& b) {
    return _POINT3(a.x - b.x, a.y - b.y, a.z - b.z);
}
inline _POINT3 Scale(const _POINT3& a, float s) {
    return _POINT3(a.x * s, a.y * s, a.z * s);
}
inline float Dot(const _POINT3& a, const _POINT3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline _POINT3 Cross(const _POINT3& a, const _POINT3& b) {
    return _POINT3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
inline float Length(const _POINT3& a) {
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
// A zero vector stays zero rather than turning into NaNs.
inline _POINT3 Normalised(const _POINT3& v) {
    const float length = Length(v);
    return length > 0.0f ? v / length : v;
}

}  // namespace D3D_Engine
