#pragma once
// Shims of the device, push and vector-helper entries.
#include "engine/Engine.h"
#include "engine/EngineMath.h"
#include "platform/DeviceServices.h"

#include <cmath>
#include <string>
#include <vector>

using platform::NetworkType2G;
using platform::NetworkType3G;
using platform::NetworkTypeNoNet;
using platform::NetworkTypeWan;
using platform::NetworkTypeWifi;

// The host whose reachability stands for the network.
static inline int ScriptGetNetworkType() {
    return GetNetworkType("www.example.com");
}

static inline void ScriptSetVisibleViewLayout(bool visible) {
    SetVisibleViewLayout(visible ? 1 : 0);
}

// No push service on this platform: the hooks do nothing, in-out texts come back unchanged.
static inline void StartPushSdk(std::string&, std::string&, std::string&) {}
static inline void RegisterRemoteNotification() {}
static inline void ReStartPushSdk() {}
static inline void StopPushSdk() {}
static inline void SetPushDeviceToken(std::string&) {}
static inline void SetPushTags(std::vector<std::string>*) {}
static inline std::string GetPushID() {
    return std::string();
}

namespace scriptmath {

constexpr float kPi = 3.141592654f;
constexpr float kTurn = 6.283185308f;

inline D3D_Engine::_POINT3 Normalised(D3D_Engine::_POINT3 v) {
    D3D_Engine::Vector3_Normalize(&v);
    return v;
}

// arccos of a dot product of unit vectors, kept inside its domain against rounding.
inline float Angle(float dot) {
    return std::acos(dot > 1.0f ? 1.0f : (dot < -1.0f ? -1.0f : dot));
}

inline float Length(const D3D_Engine::_POINT3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

inline float Dot(const D3D_Engine::_POINT3& a, const D3D_Engine::_POINT3& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

}  // namespace scriptmath

// The angle of v about the z axis, from 0 to a full turn counter-clockwise from x; in degrees
// the result is twice the angle (0 to 720), as scripts have always received it.
static inline float CalcCoordAngleFromVector3_ZRot(D3D_Engine::_POINT3 v, bool radians) {
    const D3D_Engine::_POINT3 w = scriptmath::Normalised(D3D_Engine::_POINT3(v.x, v.y, 0.0f));
    // arccos(w.x), taken through atan2 so that angles near 0 keep their precision (a float w.x
    // rounds to 1 for turns below about 0.0003 radians); a zero vector gives arccos(0).
    float angle =
        (w.x == 0.0f && w.y == 0.0f) ? scriptmath::Angle(0.0f) : static_cast<float>(std::atan2(std::fabs(v.y), v.x));
    if (w.y < 0.0f && angle > 0.00001f)
        angle = scriptmath::kTurn - angle;
    if (radians)
        return angle;
    return angle / scriptmath::kPi * 180.0f * 2.0f;
}

static inline D3D_Engine::_POINT3 CalcRayPoint(D3D_Engine::_POINT3 origin, D3D_Engine::_POINT3 direction,
                                               float distance) {
    const D3D_Engine::_POINT3 d = scriptmath::Normalised(direction);
    return D3D_Engine::_POINT3(origin.x + d.x * distance, origin.y + d.y * distance, origin.z + d.z * distance);
}

// a turned towards b by `fraction` of the angle between them, at `length` (a's length when
// negative); the rotation comes from the engine's sine table in thousandths of a degree.
static inline D3D_Engine::_POINT3 InterpolateFrom2Vectors(D3D_Engine::_POINT3 a, D3D_Engine::_POINT3 b, float fraction,
                                                          float length) {
    if (length < 0.0f)
        length = scriptmath::Length(a);
    const D3D_Engine::_POINT3 na = scriptmath::Normalised(a);
    const D3D_Engine::_POINT3 nb = scriptmath::Normalised(b);
    const float angle = scriptmath::Angle(scriptmath::Dot(na, nb));
    const D3D_Engine::_POINT3 axis = scriptmath::Normalised(
        D3D_Engine::_POINT3(na.y * nb.z - na.z * nb.y, na.z * nb.x - na.x * nb.z, na.x * nb.y - na.y * nb.x));
    const float degrees = static_cast<float>(angle / scriptmath::kPi * 180.0f) * fraction;
    // Out of the integer range (or NaN) the conversion would be undefined: no turn then.
    const double scaled = static_cast<double>(degrees) * 0.5 * 1000.0;
    long long k = (scaled > -1e15 && scaled < 1e15) ? static_cast<long long>(scaled) : 0;
    k %= 360000;
    if (k < 0)
        k += 360000;
    const float s = g_SinTable[k];
    const float c = g_SinTable[k + 90000];
    const D3D_Engine::_POINT4 q(axis.x * s, axis.y * s, axis.z * s, c);
    D3DXMATRIX m;
    D3D_Engine::QuaternionToMatrix(&q, &m);
    const D3D_Engine::_POINT3 r(na.x * m._11 + na.y * m._21 + na.z * m._31 + m._41,
                                na.x * m._12 + na.y * m._22 + na.z * m._32 + m._42,
                                na.x * m._13 + na.y * m._23 + na.z * m._33 + m._43);
    return D3D_Engine::_POINT3(r.x * length, r.y * length, r.z * length);
}

static inline float ArcLengthFrom2Vectors(D3D_Engine::_POINT3 a, D3D_Engine::_POINT3 b, float radius) {
    if (radius < 0.0f)
        radius = scriptmath::Length(a);
    const float angle = scriptmath::Angle(scriptmath::Dot(scriptmath::Normalised(a), scriptmath::Normalised(b)));
    const float degrees = static_cast<float>(angle / scriptmath::kPi * 180.0f);
    return radius * scriptmath::kTurn * degrees / 360.0f;
}
