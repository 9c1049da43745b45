/*
 * Yes-or-no overlap tests between pairs of shapes, with one entry point that picks the test from
 * the two kinds. IntersectShapes orders the pair by kind number, checks that each object really is
 * of the class its kind names, and hands both to the matching CMath function. Those functions only
 * read world geometry already stored in the shapes, so the world placement has to be applied
 * before a test. Oriented boxes are handled by projecting onto their own axes, which lets the
 * sphere case share its arithmetic with the axis-aligned box. Nothing is written to the shapes and
 * no contact point or distance is returned.
 */
#include "scene/shape/ShapeIntersect.h"

#include "engine/Engine.h"
#include "engine/PointMath.h"

namespace CMath {

using D3D_Engine::_POINT3;

namespace {

float Axis(const _POINT3& v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// The box-sphere accumulation on plain corners (shared with the oriented form).
bool BoxSphere(const _POINT3& mn, const _POINT3& mx, const _POINT3& centre, float radius) {
    // Sums the squared distance from the sphere's centre to the nearest point of the box, axis by
    // axis, and compares it with the squared radius, so no square root is needed. For a box from 0
    // to 2 on each axis, centre (3, 1, 1) and radius 1, x gives c = 1, h = 1, d = 2 and adds 1, y
    // and z add nothing, and 1 <= 1 is a hit: touching counts.
    const float r2 = radius * radius;
    float sum = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float c = (Axis(mn, i) + Axis(mx, i)) * 0.5f;
        const float h = (Axis(mx, i) - Axis(mn, i)) * 0.5f;
        const float d = Axis(centre, i) - c;
        if (d + h < 0.0f) {
            sum += (d + h) * (d + h);
        } else if (d - h > 0.0f) {
            sum += (d - h) * (d - h);
        } else {
            // Within the box's span on this axis the centre adds no distance.
            continue;
        }
        // The sum can only grow, so the remaining axes cannot bring it back under the limit.
        if (sum > r2)
            return false;
    }
    return sum <= r2;
}

void OrientedCorners(const ShapeOBB& box, const _POINT3& origin, _POINT3 out[8]) {
    _POINT3 axes[3];
    D3D_Engine::Quaternion_ToAxes(box.m_Quaternion, axes);
    // Extents are full edge lengths, while corners lie half an edge from the centre.
    const float h[3] = {box.m_vExtents.x * 0.5f, box.m_vExtents.y * 0.5f, box.m_vExtents.z * 0.5f};
    for (int i = 0; i < 8; ++i) {
        // The three low bits of i choose the sign along each box axis, so the eight values give
        // the eight corners; i = 5 (binary 101) is +x, -y, +z.
        const float sx = (i & 1) ? h[0] : -h[0];
        const float sy = (i & 2) ? h[1] : -h[1];
        const float sz = (i & 4) ? h[2] : -h[2];
        out[i] = _POINT3(box.m_vCenter.x + axes[0].x * sx + axes[1].x * sy + axes[2].x * sz - origin.x,
                         box.m_vCenter.y + axes[0].y * sx + axes[1].y * sy + axes[2].y * sz - origin.y,
                         box.m_vCenter.z + axes[0].z * sx + axes[1].z * sy + axes[2].z * sz - origin.z);
    }
}

}  // namespace

bool intersectAABBAABB(const ShapeAABB& a, const ShapeAABB& b) {
    if (a.m_bNull || b.m_bNull)
        return false;
    return a.m_vMax.x >= b.m_vMin.x && a.m_vMin.x <= b.m_vMax.x && a.m_vMax.y >= b.m_vMin.y &&
           a.m_vMin.y <= b.m_vMax.y && a.m_vMax.z >= b.m_vMin.z && a.m_vMin.z <= b.m_vMax.z;
}

bool intersectAABBSphere(const ShapeAABB& a, const ShapeSphere& b) {
    if (a.m_bNull || b.m_bNull)
        return false;
    return BoxSphere(a.m_vMin, a.m_vMax, b.m_vCenter, b.m_fRadius);
}

bool intersectAABBRay(const ShapeAABB& a, const ShapeRay& b) {
    if (a.m_bNull)
        return false;
    const _POINT3& o = b.m_vOri;
    const _POINT3& d = b.m_vDir;
    const _POINT3& mn = a.m_vMin;
    const _POINT3& mx = a.m_vMax;
    // An origin strictly inside hits whatever the direction. The face loop below would not find
    // it, since it looks only for faces entered from outside.
    if (mn.x < o.x && o.x < mx.x && mn.y < o.y && o.y < mx.y && mn.z < o.z && o.z < mx.z)
        return true;
    // Each face the ray can enter through: axis i, the face's plane value, and the bounds of the
    // other two axes at the crossing.
    for (int i = 0; i < 3; ++i) {
        const int j = (i + 1) % 3;
        const int k = (i + 2) % 3;
        const float oi = Axis(o, i);
        const float di = Axis(d, i);
        for (int side = 0; side < 2; ++side) {
            const float plane = side == 0 ? Axis(mn, i) : Axis(mx, i);
            // Only a face with the origin on its outer side and the direction heading towards it
            // qualifies. This also guarantees that di is not zero in the division below.
            const bool enters = side == 0 ? (oi < plane && di > 0.0f) : (oi > plane && di < 0.0f);
            if (!enters)
                continue;
            // t is measured in lengths of the direction vector, which therefore need not be
            // normalised. With a box from 0 to 2, origin (-1, 1, 1) and direction (2, 0, 0), t is
            // 0.5 and the crossing (0, 1, 1) lies on the face.
            const float t = (plane - oi) / di;
            // Written as a negation so that a NaN is skipped too.
            if (!(t > 0.0f))
                continue;
            const float pj = Axis(o, j) + t * Axis(d, j);
            const float pk = Axis(o, k) + t * Axis(d, k);
            if (Axis(mn, j) <= pj && pj <= Axis(mx, j) && Axis(mn, k) <= pk && pk <= Axis(mx, k))
                return true;
        }
    }
    return false;
}

bool intersectAABBOBB(const ShapeAABB&, const ShapeOBB&) {
    D3D_Engine::OutputInfoW(L"Unsupport CMath::intersectAABBOBB", 1);
    return false;
}

bool intersectSphereSphere(const ShapeSphere& a, const ShapeSphere& b) {
    const _POINT3 d = Sub(a.m_vCenter, b.m_vCenter);
    const float r = a.m_fRadius + b.m_fRadius;
    // The comparison is strict: radii 1 and 2 with centres 3 apart give 9 < 9, so spheres that
    // just touch do not intersect, unlike in the box tests.
    return Dot(d, d) < r * r;
}

bool intersectSphereRay(const ShapeSphere& a, const ShapeRay& b) {
    const _POINT3 l = Sub(a.m_vCenter, b.m_vOri);
    const float l2 = Dot(l, l);
    const float r2 = a.m_fRadius * a.m_fRadius;
    if (l2 <= r2)
        return true;
    // t is the distance along the ray to the point nearest the centre, which holds only for a
    // unit-length direction. By Pythagoras l2 - t * t is then the squared distance from centre to
    // ray: l = (5, 1, 0) along x gives 26 - 25 = 1.
    const float t = Dot(l, b.m_vDir);
    // The origin is already known to be outside, so a centre behind it means the ray leads away
    // from the sphere.
    if (t < 0.0f)
        return false;
    return l2 - t * t <= r2;
}

bool intersectSphereOBB(const ShapeSphere& a, const ShapeOBB& b) {
    // The sphere's centre in the box's frame (the inverse of a rotation is its transpose).
    _POINT3 axes[3];
    D3D_Engine::Quaternion_ToAxes(b.m_Quaternion, axes);
    const _POINT3 w = Sub(a.m_vCenter, b.m_vCenter);
    const _POINT3 p(Dot(w, axes[0]), Dot(w, axes[1]), Dot(w, axes[2]));
    const _POINT3 h(b.m_vExtents.x * 0.5f, b.m_vExtents.y * 0.5f, b.m_vExtents.z * 0.5f);
    return BoxSphere(_POINT3(-h.x, -h.y, -h.z), h, p, a.m_fRadius);
}

bool intersectRayOBB(const ShapeRay& a, const ShapeOBB& b) {
    _POINT3 axes[3];
    D3D_Engine::Quaternion_ToAxes(b.m_Quaternion, axes);
    const _POINT3 w = Sub(a.m_vOri, b.m_vCenter);
    float tmin = 0.0f, tmax = 0.0f;
    for (int i = 0; i < 3; ++i) {
        const float h = Axis(b.m_vExtents, i) * 0.5f;
        const float p = Dot(w, axes[i]);
        const float q = Dot(a.m_vDir, axes[i]);
        // Ray parameters where the two faces across this axis are crossed. For half size 1, p = -3
        // and q = 1 they are 4 and 2.
        const float t1 = (h - p) / q;
        const float t2 = (-h - p) / q;
        // A ray parallel to the faces has q = 0. Outside the slab both quotients are the same
        // infinity and the ray misses; strictly between the faces they are opposite infinities and
        // leave the interval unchanged.
        if (t1 == t2)
            return false;
        const float lo = t1 < t2 ? t1 : t2;
        const float hi = t1 < t2 ? t2 : t1;
        if (i == 0) {
            tmin = lo;
            tmax = hi;
        } else {
            tmin = lo > tmin ? lo : tmin;
            tmax = hi < tmax ? hi : tmax;
            if (tmax < tmin)
                return false;
        }
    }
    // The interval is not empty here; it is rejected only if it lies wholly behind the origin.
    return tmax >= 0.0f || tmin >= 0.0f;
}

bool intersectOBBOBB(const ShapeOBB& a, const ShapeOBB& b) {
    _POINT3 ca[8], cb[8];
    // Both corner sets are taken relative to a's centre, which keeps the projections small
    // compared with the starting bounds used below, even far from the world origin.
    OrientedCorners(a, a.m_vCenter, ca);
    OrientedCorners(b, a.m_vCenter, cb);
    _POINT3 axesA[3], axesB[3];
    D3D_Engine::Quaternion_ToAxes(a.m_Quaternion, axesA);
    D3D_Engine::Quaternion_ToAxes(b.m_Quaternion, axesB);
    const _POINT3* axes[6] = {&axesA[0], &axesA[1], &axesA[2], &axesB[0], &axesB[1], &axesB[2]};
    for (const _POINT3* axis : axes) {
        float minA = 100000.0f, maxA = -100000.0f, minB = 100000.0f, maxB = -100000.0f;
        for (int i = 0; i < 8; ++i) {
            const float pa = Dot(ca[i], *axis);
            const float pb = Dot(cb[i], *axis);
            minA = pa < minA ? pa : minA;
            maxA = pa > maxA ? pa : maxA;
            minB = pb < minB ? pb : minB;
            maxB = pb > maxB ? pb : maxB;
        }
        // A gap between the projections on one axis proves the boxes apart; intervals that merely
        // touch count as overlapping.
        if (maxB < minA || minB > maxA)
            return false;
    }
    return true;
}

}  // namespace CMath

namespace D3D_Engine {

bool IntersectShapes(const Shape* a, const Shape* b) {
    if (a == nullptr || b == nullptr)
        return false;
    if (a->m_eShapeType < 0 || b->m_eShapeType < 0 || a->m_eShapeType > Shape::ETri || b->m_eShapeType > Shape::ETri)
        return false;
    // The cases below list only pairs with the lower kind first. Swapping is harmless because the
    // answer does not depend on the order.
    if (a->m_eShapeType > b->m_eShapeType) {
        const Shape* t = a;
        a = b;
        b = t;
    }
    // Each test reads the classes its kinds name; an object of another class is refused.
    switch (a->m_eShapeType * 5 + b->m_eShapeType) {
    case Shape::EAABB * 5 + Shape::EAABB: {
        const ShapeAABB *x = AsAABB(a), *y = AsAABB(b);
        return x && y && CMath::intersectAABBAABB(*x, *y);
    }
    case Shape::EAABB * 5 + Shape::ESphere: {
        const ShapeAABB* x = AsAABB(a);
        const ShapeSphere* y = AsSphere(b);
        return x && y && CMath::intersectAABBSphere(*x, *y);
    }
    case Shape::EAABB * 5 + Shape::ERay: {
        const ShapeAABB* x = AsAABB(a);
        const ShapeRay* y = AsRay(b);
        return x && y && CMath::intersectAABBRay(*x, *y);
    }
    case Shape::EAABB * 5 + Shape::EOBB: {
        const ShapeAABB* x = AsAABB(a);
        const ShapeOBB* y = AsOBB(b);
        return x && y && CMath::intersectAABBOBB(*x, *y);
    }
    case Shape::ESphere * 5 + Shape::ESphere: {
        const ShapeSphere *x = AsSphere(a), *y = AsSphere(b);
        return x && y && CMath::intersectSphereSphere(*x, *y);
    }
    case Shape::ESphere * 5 + Shape::ERay: {
        const ShapeSphere* x = AsSphere(a);
        const ShapeRay* y = AsRay(b);
        return x && y && CMath::intersectSphereRay(*x, *y);
    }
    case Shape::ESphere * 5 + Shape::EOBB: {
        const ShapeSphere* x = AsSphere(a);
        const ShapeOBB* y = AsOBB(b);
        return x && y && CMath::intersectSphereOBB(*x, *y);
    }
    case Shape::ERay * 5 + Shape::EOBB: {
        const ShapeRay* x = AsRay(a);
        const ShapeOBB* y = AsOBB(b);
        return x && y && CMath::intersectRayOBB(*x, *y);
    }
    case Shape::EOBB * 5 + Shape::EOBB: {
        const ShapeOBB *x = AsOBB(a), *y = AsOBB(b);
        return x && y && CMath::intersectOBBOBB(*x, *y);
    }
    // Ray against ray and every pair with a triangle end here and report no intersection.
    default:
        return false;
    }
}

}  // namespace D3D_Engine
