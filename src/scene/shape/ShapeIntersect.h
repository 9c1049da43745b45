#pragma once
// Whether two collision shapes overlap. Boolean answers only: no contact point, depth or normal.
// IntersectShapes orders the pair by kind and dispatches to one test per pair of kinds; pairs with
// a triangle, ray against ray, and kinds above ETri give false, and box against oriented box is
// not supported (it says so on every call and gives false). A shape whose object is not of the
// class its kind names is refused (false).
#include "scene/shape/Shape.h"

namespace D3D_Engine {

bool IntersectShapes(const Shape* a, const Shape* b);

}  // namespace D3D_Engine

namespace CMath {

using D3D_Engine::ShapeAABB;
using D3D_Engine::ShapeOBB;
using D3D_Engine::ShapeRay;
using D3D_Engine::ShapeSphere;

// Touching boxes overlap; a null box overlaps nothing.
bool intersectAABBAABB(const ShapeAABB& a, const ShapeAABB& b);
// Squared distance from the centre to the box against r squared (touching counts).
bool intersectAABBSphere(const ShapeAABB& a, const ShapeSphere& b);
// Origin strictly inside, or a face entered ahead of the origin. A ray starting on a face and
// pointing inward misses.
bool intersectAABBRay(const ShapeAABB& a, const ShapeRay& b);
// Not supported: prints "Unsupport CMath::intersectAABBOBB" and gives false.
bool intersectAABBOBB(const ShapeAABB& a, const ShapeOBB& b);
// Strict: touching spheres do not overlap.
bool intersectSphereSphere(const ShapeSphere& a, const ShapeSphere& b);
// Exact for a unit direction.
bool intersectSphereRay(const ShapeSphere& a, const ShapeRay& b);
bool intersectSphereOBB(const ShapeSphere& a, const ShapeOBB& b);
// Slab test in the box's frame; the box must lie at least partly ahead of the origin.
bool intersectRayOBB(const ShapeRay& a, const ShapeOBB& b);
// Separating axes among the six face normals only (edge-edge axes are not tried).
bool intersectOBBOBB(const ShapeOBB& a, const ShapeOBB& b);

}  // namespace CMath
