#pragma once
// The primitive tests under picking: a segment or a ray against one triangle, against a box given
// as its twelve outward triangles (optionally placed by a matrix), and a triangle against a
// triangle. Rays and segments are two points: P0, then P1 (a ray's direction is P1 - P0 and hits
// beyond P1 count). A triangle's normal is normalise((T2 - T0) x (T1 - T0)); its front side is
// the side the normal points to. Every triangle tested adds 1 to the performance meter's pick
// count. Nothing here allocates.
#include "engine/EngineMath.h"

namespace D3D_Engine {

class ShapeAABB;

// Face modes: which crossings count.
enum : int {
    PICK_FACE_FRONT = 0,  // from the front side to the back side only
    PICK_FACE_BOTH = 1,
    PICK_FACE_BACK = 2,  // from the back side to the front side only
};

// Side code: low 16 bits for P0, high 16 bits for P1; 0 on the plane (within epsilon), 1 in
// front, 0xFFFF behind. `hit` receives the plane crossing whenever the ends straddle the plane,
// also when it then falls outside the triangle. sideCode may be null.
bool IntersectSegmentTriangle(const _POINT3 seg[2], const _POINT3 tri[3], _POINT3* hit, int faceMode, int* sideCode,
                              float epsilon);
// As the segment test, but a ray that approaches the plane hits beyond P1, and the edges have a
// tolerance of epsilon.
bool IntersectRayTriangle(const _POINT3 ray[2], const _POINT3 tri[3], _POINT3* hit, int faceMode, int* sideCode,
                          float epsilon);
// Distance from P0 to the nearest hit of the box (its corners only are read), or -1. boxMatrix
// (or null) places the box. With a face mode other than 0 a ray starting inside the box hits at
// P0; a segment lying inside hits at P0 or P1. hit may be null.
float IntersectRayBox(const _POINT3 ray[2], const ShapeAABB& box, const D3DXMATRIX* boxMatrix, _POINT3* hit,
                      int faceMode);
float IntersectSegmentBox(const _POINT3 seg[2], const ShapeAABB& box, const D3DXMATRIX* boxMatrix, _POINT3* hit,
                          int faceMode);
// The segment where two triangles cross: true with two points when at least two edge crossings
// were found. edgeCode bytes: origin triangle (0 = a, 1 = b) and edge index of the first point,
// then of the second. segment and edgeCode may be null; `reserved` is not read.
bool IntersectTriangleTriangle(const _POINT3 a[3], const _POINT3 b[3], _POINT3 segment[2], int* edgeCode, int reserved,
                               float epsilon);

}  // namespace D3D_Engine
