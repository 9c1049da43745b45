#pragma once
// The engine's fixed vertex layouts. Each keeps its flexible vertex format in a process-wide
// variable that scripts may reassign; code reads it at the moment it creates a buffer or draws.
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

#include <cstddef>

namespace D3D_Engine {

typedef DWORD ARGBCOLOR;

struct _VBXYZ {
    _POINT3 vPos;
    static DWORD FVF;
};

struct VBXYZT1 {
    _POINT3 vPos;
    float tu, tv;
    static DWORD FVF;
};

struct VBXYZCT1 {
    _POINT3 vPos;
    DWORD dwColor;  // ARGB
    float tu, tv;
    static DWORD FVF;
};

struct VBXYZCT1D1 {
    _POINT3 vPos;
    DWORD dwColor;
    float tu, tv;
    float m;
    static DWORD FVF;
};

struct VBXYZCT1D3 {
    _POINT3 vPos;
    DWORD dwColor;
    float tu, tv;
    ARGBCOLOR m[3];
    static DWORD FVF;
};

struct VBXYZCT2 {
    _POINT3 vPos;
    DWORD dwColor;
    float tu, tv;
    float tu1, tv1;
    static DWORD FVF;
};

static_assert(sizeof(_VBXYZ) == 12, "_VBXYZ stride");
static_assert(sizeof(VBXYZT1) == 20 && offsetof(VBXYZT1, tu) == 12, "VBXYZT1 layout");
static_assert(sizeof(VBXYZCT1) == 24 && offsetof(VBXYZCT1, dwColor) == 12 && offsetof(VBXYZCT1, tv) == 20,
              "VBXYZCT1 layout");
static_assert(sizeof(VBXYZCT1D1) == 28 && offsetof(VBXYZCT1D1, m) == 24, "VBXYZCT1D1 layout");
static_assert(sizeof(VBXYZCT1D3) == 36 && offsetof(VBXYZCT1D3, m) == 24, "VBXYZCT1D3 layout");
static_assert(sizeof(VBXYZCT2) == 32 && offsetof(VBXYZCT2, tu1) == 24, "VBXYZCT2 layout");

}  // namespace D3D_Engine
