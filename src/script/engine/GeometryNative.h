#pragma once
// The small geometry classes of the engine package (2D segments) and the plain bounding records
// scripts read and write: script-side value types with their inline members. The plane, the
// integer point and the rectangle are the scene content's.
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"
#include "scene/shape/GeometryHelpers.h"
#include "scene/shape/PointRect.h"

#include <cmath>
#include <cstdint>

namespace D3D_Engine {

enum : int32_t { AXIS_X = 0, AXIS_Y = 1, AXIS_Z = 2 };

struct Segment2 {
    Segment2() = default;
    Segment2(const _POINT2& start, const _POINT2& end) : Start(start), End(end) {}
    float Length() const { return Vector2_Distance(&Start, &End); }
    _POINT2 Start;
    _POINT2 End;
};

struct OrthoSegment2 {
    OrthoSegment2() = default;
    OrthoSegment2(const _POINT2& start, float length, int axis)
        : Start(start), fLength(length), Axis(static_cast<uint32_t>(axis)) {}
    _POINT2 Start;
    float fLength = 0.0f;
    // Scripts write the axis through an int32 conversion and read it back unsigned: -1 written
    // reads 4294967295.
    uint32_t Axis = 0;
};

// A two-dimensional box.
struct TAABB {
    _POINT2 Min;
    _POINT2 Max;
    // Corners 0 (min, min), 1 (min, max), 2 (max, max), 3 (max, min); (65536, 65536) beyond.
    _POINT2 GetVertex(unsigned int i) const {
        switch (i) {
        case 0:
            return _POINT2(Min.x, Min.y);
        case 1:
            return _POINT2(Min.x, Max.y);
        case 2:
            return _POINT2(Max.x, Max.y);
        case 3:
            return _POINT2(Max.x, Min.y);
        default:
            return _POINT2(65536.0f, 65536.0f);
        }
    }
};

struct TOBB : public TAABB {
    D3DXMATRIX TM;
};

struct TSPHERE {
    float fRadius = 0.0f;
    _POINT2 Position;
};

}  // namespace D3D_Engine

// Time controllers and the axes of a rotation, as the script entries call them.
#include "engine/Mesh.h"
#include "engine/TimeControler.h"
#include "engine/draw/VertexStructures.h"
#include "scene/SceneContent.h"
#include "scene/shape/Shape.h"

typedef D3D_Engine::CBoneGroup BONEGROUP;
typedef D3D_Engine::TBoneGroupHandle BONEANIMATE;
typedef D3D_Engine::CMesh MESH;

namespace D3D_Engine {

static inline bool ScriptSetTimeControler(unsigned int index, int mode, float value) {
    return SetTimeControler(index, mode, value) != 0;
}
// The mode and value passed in come back unchanged when no controller has the index.
static inline bool ScriptGetTimeControler(unsigned int index, int* mode, float* value) {
    return GetTimeControler(index, mode, value) != 0;
}
static inline void ScriptDeleteTimeControler(unsigned int index) {
    DeleteTimeControler(index);
}
static inline bool ScriptBindBoneGroup(unsigned int index, BONEGROUP* group, unsigned int clip) {
    return BindTimeControler(index, group, clip) != 0;
}
static inline bool ScriptBindAnimation(unsigned int index, BONEANIMATE* animation) {
    return BindTimeControler(index, animation) != 0;
}
static inline bool ScriptBindMesh(unsigned int index, MESH* mesh, unsigned int part) {
    return BindTimeControler(index, mesh, part) != 0;
}
// A script number cannot be driven by reference: nothing is bound (the engine's rule); the
// number comes back as it was.
static inline bool ScriptBindNumber(unsigned int index, float* value) {
    return BindTimeControler(index, *value) != 0;
}
static inline bool ScriptPlayTimeControler(unsigned int index, bool play) {
    return PlayTimeControler(index, play ? 1 : 0) != 0;
}
static inline void ScriptLoopTime() {
    LoopTime();
}
static inline void ScriptLoopTimeStep(float step) {
    LoopTime(step);
}
// A script passes one vector: it receives the rotation's x axis (the other two axes would be
// written past it).
static inline void ScriptQuaternion_ToAxes(const _POINT4& rotation, _POINT3& axes) {
    _POINT3 all[3];
    Quaternion_ToAxes(rotation, all);
    axes = all[0];
}

}  // namespace D3D_Engine
