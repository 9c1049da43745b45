#pragma once
// Small matrix helpers of the effects (row vectors, as the engine's matrices).
#include "d3d9/d3dx/D3DX9Math.h"

#include <cmath>

namespace effects {

inline D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

inline D3DXMATRIX Scaling(float x, float y, float z) {
    D3DXMATRIX m = Identity();
    m._11 = x;
    m._22 = y;
    m._33 = z;
    return m;
}

inline D3DXMATRIX Translation(float x, float y, float z) {
    D3DXMATRIX m = Identity();
    m._41 = x;
    m._42 = y;
    m._43 = z;
    return m;
}

// Rotation about an axis by degrees (0 x, 1 y, 2 z).
inline D3DXMATRIX RotationDegrees(int axis, float degrees) {
    const float r = degrees * 3.14159265358979f / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    D3DXMATRIX m = Identity();
    if (axis == 0) {
        m._22 = c, m._23 = s, m._32 = -s, m._33 = c;
    } else if (axis == 1) {
        m._11 = c, m._13 = -s, m._31 = s, m._33 = c;
    } else {
        m._11 = c, m._12 = s, m._21 = -s, m._22 = c;
    }
    return m;
}

inline D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return m;
}

}  // namespace effects
