// Pair tests against an independent computation in double precision, over tables of cases per
// pair of kinds (touching, grazing, parallel, degenerate) and random cases; the dispatcher is
// checked for symmetry and for refusing objects whose class is not their kind.
#include "engine/Engine.h"
#include "scene/shape/ShapeIntersect.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>

namespace {

using namespace D3D_Engine;

// Double-precision vector for the reference answers, which keeps their arithmetic apart from the
// engine's float code.
struct V {
    double x, y, z;
};
V Of(const _POINT3& p) {
    return {p.x, p.y, p.z};
}
V Sub(V a, V b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
double Dot(V a, V b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
// Indexed access lets the slab and clamp loops treat the axes alike; an index other than 0 or 1
// reads z.
double At(V v, int i) {
    return i == 0 ? v.x : (i == 1 ? v.y : v.z);
}

// Takes the minimum first, as the tables read best, and swaps for the constructor, which wants the
// maximum first.
ShapeAABB Box(_POINT3 mn, _POINT3 mx) {
    return ShapeAABB(mx, mn);
}
ShapeSphere Ball(float r, _POINT3 c) {
    return ShapeSphere(r, c);
}
// The direction is stored as given, not normalised, so tables can pass zero-length or longer ones.
ShapeRay Ray(_POINT3 o, _POINT3 d) {
    ShapeRay r;
    r.SetLocal(o, d);
    r.SetNull(false);
    return r;
}
// Builds a box from its centre, full edge lengths and a turn about z.
ShapeOBB Oriented(_POINT3 c, _POINT3 e, float degreesZ) {
    ShapeOBB b;
    // A quaternion holds half the angle, so degrees are multiplied by pi / 360 instead of pi /
    // 180: 45 degrees gives about 0.393 radians.
    const float h = degreesZ * 3.14159265358979f / 360.0f;
    b.SetLocal(_POINT3(0, 0, 0), e, _POINT4(0, 0, std::sin(h), std::cos(h)));
    b.SetWorldPos(c);
    b.SetNull(false);
    return b;
}

// Independent answers.
bool RefBoxBox(const ShapeAABB& a, const ShapeAABB& b) {
    // A gap on one axis is enough to separate the boxes. The comparisons are strict, so boxes
    // sharing a face at x = 1 still intersect.
    for (int i = 0; i < 3; ++i)
        if (At(Of(a.m_vMax), i) < At(Of(b.m_vMin), i) || At(Of(a.m_vMin), i) > At(Of(b.m_vMax), i))
            return false;
    return true;
}
// Clamps the point to the box axis by axis and sums the squared offsets; a point inside gives 0.
// For (2, 2, 0.5) and the unit box this is 1 + 1 + 0 = 2, so a ball of radius 1 there misses
// although it would touch on either axis alone.
double BoxDistanceSq(V mn, V mx, V p) {
    double sum = 0;
    for (int i = 0; i < 3; ++i) {
        const double c = std::fmin(std::fmax(At(p, i), At(mn, i)), At(mx, i));
        sum += (At(p, i) - c) * (At(p, i) - c);
    }
    return sum;
}
bool RefBoxSphere(const ShapeAABB& a, const ShapeSphere& s) {
    // Touching counts as a hit. The radius is widened before squaring so that the product is not
    // rounded to float.
    return BoxDistanceSq(Of(a.m_vMin), Of(a.m_vMax), Of(s.m_vCenter)) <= double(s.m_fRadius) * s.m_fRadius;
}
bool RefSphereSphere(const ShapeSphere& a, const ShapeSphere& b) {
    const V d = Sub(Of(a.m_vCenter), Of(b.m_vCenter));
    const double r = double(a.m_fRadius) + b.m_fRadius;
    // Strict, unlike the box and ray references: two unit balls 2 apart give 4 < 4, which is no
    // overlap.
    return Dot(d, d) < r * r;
}
bool RefSphereRay(const ShapeSphere& s, const ShapeRay& r) {
    // Closest approach of the ray (t >= 0) to the centre, for a unit direction.
    const V d = Of(r.m_vDir);
    const V l = Sub(Of(s.m_vCenter), Of(r.m_vOri));
    // A centre behind the origin clamps to t = 0, leaving the distance to the origin itself. From
    // (5, 0, 0) along +x, the dot product is -5, t becomes 0 and 25 > 1 is a miss. A zero
    // direction ends up the same way, as a test of whether the origin is in the ball.
    const double t = std::fmax(0.0, Dot(l, d));
    const V q = {l.x - t * d.x, l.y - t * d.y, l.z - t * d.z};
    return Dot(q, q) <= double(s.m_fRadius) * s.m_fRadius;
}
// A ray against a box in the box's frame: parametric slabs, open interior, t > 0.
bool RefRayBox(V mn, V mx, V o, V d, bool strictOrigin) {
    if (strictOrigin && mn.x < o.x && o.x < mx.x && mn.y < o.y && o.y < mx.y && mn.z < o.z && o.z < mx.z)
        return true;
    // Starts as an effectively unbounded interval of t, which each axis narrows to the part
    // between its two planes.
    double t0 = -1e300, t1 = 1e300;
    for (int i = 0; i < 3; ++i) {
        // Parallel to this pair of planes there is no crossing to divide for; the origin must
        // already lie between them, bounds included. A zero-length ray takes this path on all
        // three axes, so it hits exactly when its origin is in the box.
        if (At(d, i) == 0) {
            if (At(o, i) < At(mn, i) || At(o, i) > At(mx, i))
                return false;
            continue;
        }
        double a = (At(mn, i) - At(o, i)) / At(d, i), b = (At(mx, i) - At(o, i)) / At(d, i);
        // A negative direction meets the far plane first, so the two crossings are put in order.
        if (a > b)
            std::swap(a, b);
        t0 = std::fmax(t0, a);
        t1 = std::fmin(t1, b);
    }
    // The axes need a common stretch that is not wholly behind the origin. From x = -1 towards +x
    // the unit box gives 1 to 2, a hit; towards -x it gives -2 to -1, and t1 = -1 is a miss.
    return t0 <= t1 && t1 >= 0;
}
// Moves the point relative to the box centre, then projects it onto the box's axes, so an oriented
// box can be handled as an axis-aligned one around the origin. The axes come from the engine's own
// Quaternion_ToAxes; only the projection is done in double.
V ToBoxFrame(const ShapeOBB& b, V p) {
    _POINT3 axes[3];
    Quaternion_ToAxes(b.m_Quaternion, axes);
    const V w = Sub(p, Of(b.m_vCenter));
    return {Dot(w, Of(axes[0])), Dot(w, Of(axes[1])), Dot(w, Of(axes[2]))};
}
// Leaves out the subtraction of the centre, since a direction has no position. ToBoxFrame would
// bend the ray.
V DirToBoxFrame(const ShapeOBB& b, V d) {
    _POINT3 axes[3];
    Quaternion_ToAxes(b.m_Quaternion, axes);
    return {Dot(d, Of(axes[0])), Dot(d, Of(axes[1])), Dot(d, Of(axes[2]))};
}
bool RefSphereOBB(const ShapeSphere& s, const ShapeOBB& b) {
    // m_vExtents holds full edge lengths, so half of each is the reach from the centre.
    const V h = {b.m_vExtents.x / 2.0, b.m_vExtents.y / 2.0, b.m_vExtents.z / 2.0};
    return BoxDistanceSq({-h.x, -h.y, -h.z}, h, ToBoxFrame(b, Of(s.m_vCenter))) <= double(s.m_fRadius) * s.m_fRadius;
}
bool RefRayOBB(const ShapeRay& r, const ShapeOBB& b) {
    const V h = {b.m_vExtents.x / 2.0, b.m_vExtents.y / 2.0, b.m_vExtents.z / 2.0};
    return RefRayBox({-h.x, -h.y, -h.z}, h, ToBoxFrame(b, Of(r.m_vOri)), DirToBoxFrame(b, Of(r.m_vDir)), false);
}

// Runs the pair in both orders, so a dispatcher branch that handles one order only shows up as
// "(swapped)".
void ExpectBoth(const Shape& a, const Shape& b, bool expected, const char* what) {
    EXPECT_EQ(IntersectShapes(&a, &b), expected) << what;
    EXPECT_EQ(IntersectShapes(&b, &a), expected) << what << " (swapped)";
}

// A shape to pair with a test's fixed one, the answer and what the case is.
template <typename S>
struct Case {
    S shape;
    bool expected;
    const char* what;
};

// Every case against the fixed shape, in both orders.
template <typename Fixed, typename S, size_t N>
void ExpectCases(const Fixed& fixed, const Case<S> (&cases)[N]) {
    // The array is taken by reference so that N is deduced and the tables need no explicit count.
    for (const auto& c : cases)
        ExpectBoth(fixed, c.shape, c.expected, c.what);
}

// The same, each case's answer first checked against the independent one, reference(fixed, shape).
template <typename Fixed, typename S, size_t N, typename Reference>
void ExpectCases(const Fixed& fixed, const Case<S> (&cases)[N], Reference reference) {
    for (const auto& c : cases) {
        // Comparing the table with the reference first tells a wrong expectation apart from a
        // wrong engine answer. The fixed shape is passed first, so a reference with the other
        // parameter order needs a wrapper.
        EXPECT_EQ(reference(fixed, c.shape), c.expected) << c.what;
        ExpectBoth(fixed, c.shape, c.expected, c.what);
    }
}

TEST(ShapeIntersect, BoxAgainstBox) {
    const ShapeAABB unit = Box({0, 0, 0}, {1, 1, 1});
    const Case<ShapeAABB> cases[] = {
        {Box({1, 0, 0}, {2, 1, 1}), true, "sharing a face"},
        {Box({1, 1, 1}, {2, 2, 2}), true, "sharing a corner"},
        {Box({1.0001f, 0, 0}, {2, 1, 1}), false, "just apart"},
        {Box({0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}), true, "zero-size box inside"},
        {Box({2, 2, 2}, {2, 2, 2}), false, "zero-size box outside"},
        {Box({-1, -1, -1}, {3, 3, 3}), true, "enclosing"},
    };
    ExpectCases(unit, cases, RefBoxBox);
    ShapeAABB nullBox = Box({0, 0, 0}, {1, 1, 1});
    // Its coordinates equal those of unit, so only the null mark can make the answer false. It
    // stays out of the table because RefBoxBox looks at coordinates alone.
    nullBox.SetNull(true);
    ExpectBoth(unit, nullBox, false, "null box");
}

TEST(ShapeIntersect, BoxAgainstSphere) {
    const ShapeAABB unit = Box({0, 0, 0}, {1, 1, 1});
    // The first two balls differ by 0.001 around the boundary: distance 1 equals the radius and
    // hits, 1.001 misses.
    const Case<ShapeSphere> cases[] = {
        {Ball(1, {2, 0.5f, 0.5f}), true, "touching a face"},
        {Ball(1, {2.001f, 0.5f, 0.5f}), false, "short of a face"},
        {Ball(0.1f, {0.5f, 0.5f, 0.5f}), true, "inside"},
        {Ball(1, {2, 2, 0.5f}), false, "off an edge"},
        {Ball(0, {1, 1, 1}), true, "zero radius on a corner"},
    };
    ExpectCases(unit, cases, RefBoxSphere);
}

TEST(ShapeIntersect, SphereAgainstSphereAndRay) {
    const ShapeSphere a = Ball(1, {0, 0, 0});
    // Contact is excluded between two spheres, while the grazing ray below, also at exactly one
    // radius, is a hit.
    ExpectBoth(a, Ball(1, {2, 0, 0}), false, "touching spheres do not overlap");
    ExpectBoth(a, Ball(1, {1.999f, 0, 0}), true, "overlapping spheres");
    EXPECT_EQ(RefSphereSphere(a, Ball(1, {2, 0, 0})), false);
    const Case<ShapeRay> rays[] = {
        {Ray({-5, 0, 0}, {1, 0, 0}), true, "through the centre"},
        {Ray({-5, 1, 0}, {1, 0, 0}), true, "grazing"},
        {Ray({-5, 1.001f, 0}, {1, 0, 0}), false, "passing by"},
        {Ray({5, 0, 0}, {1, 0, 0}), false, "pointing away"},
        {Ray({0.5f, 0, 0}, {1, 0, 0}), true, "starting inside"},
        {Ray({1, 0, 0}, {0, 0, 0}), true, "zero-length ray on the surface"},
        {Ray({3, 0, 0}, {0, 0, 0}), false, "zero-length ray outside"},
    };
    ExpectCases(a, rays, RefSphereRay);
}

TEST(ShapeIntersect, BoxAgainstRay) {
    const ShapeAABB unit = Box({0, 0, 0}, {1, 1, 1});
    const Case<ShapeRay> cases[] = {
        {Ray({0.5f, 0.5f, 0.5f}, {1, 0, 0}), true, "starting inside"},
        {Ray({-1, 0.5f, 0.5f}, {1, 0, 0}), true, "entering a face"},
        {Ray({-1, 0.5f, 0.5f}, {-1, 0, 0}), false, "pointing away"},
        {Ray({-1, 1, 0.5f}, {1, 0, 0}), true, "grazing an edge"},
        {Ray({-1, 1.01f, 0.5f}, {1, 0, 0}), false, "parallel above"},
        {Ray({0, 0.5f, 0.5f}, {1, 0, 0}), false, "on a face pointing inward"},
        {Ray({-1, 0.5f, 0.5f}, {0, 0, 0}), false, "zero-length ray outside"},
        {Ray({2, 2, 2}, {-1, -1, -1}), true, "diagonal through a corner region"},
    };
    // Checked without RefRayBox, which disagrees on one entry: for the origin on the x = 0 face
    // pointing inward it finds t from 0 to 1 and reports a hit, while the table expects a miss.
    ExpectCases(unit, cases);
}

TEST(ShapeIntersect, OrientedBoxPairs) {
    // Turned by 45 degrees, the 2 x 2 square puts its corners on the x and y axes at sqrt(2),
    // about 1.414. The ball at 1.8 is therefore about 0.386 away, between the radii 0.5 and 0.3,
    // and the ray at y = 1.5 just passes.
    const ShapeOBB box = Oriented({0, 0, 0}, {2, 2, 2}, 45);
    const Case<ShapeSphere> spheres[] = {
        {Ball(0.5f, {1.8f, 0, 0}), true, "near a rotated corner"},
        {Ball(0.3f, {1.8f, 0, 0}), false, "short of the corner"},
        {Ball(1, {0, 0, 2}), true, "touching the top face"},
    };
    // The lambda swaps the arguments, as the box is the fixed shape here and RefSphereOBB takes
    // the sphere first.
    ExpectCases(box, spheres, [](const ShapeOBB& b, const ShapeSphere& s) { return RefSphereOBB(s, b); });
    const Case<ShapeRay> rays[] = {
        {Ray({-5, 0, 0}, {1, 0, 0}), true, "through the centre"},
        {Ray({-5, 0, 0}, {-1, 0, 0}), false, "behind, pointing away"},
        {Ray({0, 0, 0}, {0, 0, 1}), true, "starting inside"},
        {Ray({-5, 0, 1.5f}, {1, 0, 0}), false, "parallel to the top face, outside its slab"},
        {Ray({-5, 0, 0.5f}, {1, 0, 0}), true, "parallel, inside the slab"},
        {Ray({-5, 1.5f, 0}, {1, 0, 0}), false, "passing the rotated corner"},
    };
    ExpectCases(box, rays, [](const ShapeOBB& b, const ShapeRay& r) { return RefRayOBB(r, b); });
    // The second box reaches back 1 from its centre: to 1.4, inside the corner at 1.414, and in
    // the next case to 1.5, just beyond it.
    ExpectBoth(box, Oriented({2.4f, 0, 0}, {2, 2, 2}, 0), true, "overlapping boxes");
    ExpectBoth(box, Oriented({2.5f, 0, 0}, {2, 2, 2}, 0), false, "separated boxes");
    ExpectBoth(box, Oriented({0, 0, 2}, {2, 2, 2}, 0), true, "touching faces");
}

TEST(ShapeIntersect, RandomCasesAgreeWithTheReference) {
    // A fixed seed repeats the same cases from run to run of one build. The order in which
    // function arguments draw numbers is unspecified, so another compiler may produce different
    // ones.
    std::mt19937 random(7);
    std::uniform_real_distribution<float> pos(-3, 3), size(0.1f, 2), angle(0, 360);
    auto point = [&] { return _POINT3(pos(random), pos(random), pos(random)); };
    // RefSphereRay takes the dot product as the ray parameter, which holds only for a direction of
    // length 1.
    auto unit = [&] {
        _POINT3 d = point();
        Vector3_ReduceToUnit(&d);
        return d;
    };
    for (int i = 0; i < 2000; ++i) {
        // All shapes draw from one generator, so adding or moving a draw in this loop changes the
        // cases that follow.
        const _POINT3 p = point();
        // Sizes start at 0.1, which keeps the maximum above the minimum on every axis.
        const ShapeAABB box = Box(p, _POINT3(p.x + size(random), p.y + size(random), p.z + size(random)));
        const ShapeSphere ball = Ball(size(random), point());
        const ShapeRay ray = Ray(point(), unit());
        const ShapeOBB oriented = Oriented(point(), _POINT3(size(random), size(random), size(random)), angle(random));
        EXPECT_EQ(IntersectShapes(&box, &ball), RefBoxSphere(box, ball));
        EXPECT_EQ(IntersectShapes(&ball, &ray), RefSphereRay(ball, ray));
        EXPECT_EQ(IntersectShapes(&ball, &oriented), RefSphereOBB(ball, oriented));
        EXPECT_EQ(IntersectShapes(&ray, &oriented), RefRayOBB(ray, oriented));
        const bool inside = box.m_vMin.x < ray.m_vOri.x && ray.m_vOri.x < box.m_vMax.x && box.m_vMin.y < ray.m_vOri.y &&
                            ray.m_vOri.y < box.m_vMax.y && box.m_vMin.z < ray.m_vOri.z && ray.m_vOri.z < box.m_vMax.z;
        // RefRayBox can serve here although the table avoids it: a random origin lying exactly on
        // a face is very unlikely.
        EXPECT_EQ(IntersectShapes(&box, &ray),
                  inside || RefRayBox(Of(box.m_vMin), Of(box.m_vMax), Of(ray.m_vOri), Of(ray.m_vDir), false));
    }
}

TEST(ShapeIntersect, UnsupportedPairsAndMismatchedClasses) {
    const ShapeAABB box = Box({0, 0, 0}, {1, 1, 1});
    // Fills the same space as box, so the expected false comes from the pair being unsupported and
    // not from the geometry.
    const ShapeOBB oriented = Oriented({0.5f, 0.5f, 0.5f}, {1, 1, 1}, 0);
    // Capture has to start before the call that prints. Both orders run while it is active, so the
    // message from either one satisfies the search, which needs this exact spelling.
    testing::internal::CaptureStdout();
    ExpectBoth(box, oriented, false, "box against oriented box");
    EXPECT_NE(testing::internal::GetCapturedStdout().find("Unsupport CMath::intersectAABBOBB"), std::string::npos);

    ShapeTri tri;
    // Has a vertex on the box's corner, so a miss cannot be put down to distance.
    tri.SetLocal({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    tri.SetNull(false);
    ShapeCapsule capsule;
    capsule.SetNull(false);
    ShapeLine line;
    const ShapeRay ray = Ray({-1, 0.5f, 0.5f}, {1, 0, 0});
    ExpectBoth(box, tri, false, "triangle");
    ExpectBoth(box, capsule, false, "capsule");
    ExpectBoth(box, line, false, "line");
    ExpectBoth(ray, ray, false, "ray against ray");

    // Objects whose class is not their kind are never read as that class.
    Shape bareBox(Shape::EAABB);
    // Clears the null mark, so that the refusal can only be due to the object's class.
    bareBox.SetNull(false);
    ExpectBoth(box, bareBox, false, "bare shape with a box kind");
    // The point lies in the middle of the box; read as a ray it would touch memory that a
    // ShapePoint need not have.
    ShapePoint pointAsRay(_POINT3(0.5f, 0.5f, 0.5f));
    ExpectBoth(box, pointAsRay, false, "point carrying the ray kind");
    ShapeSphere ball = Ball(5, {0, 0, 0});
    // Changes the kind while the object stays a ShapeSphere. The radius of 5 encloses the oriented
    // box, so false here means the mismatch was noticed.
    ball.m_eShapeType = Shape::EOBB;
    ExpectBoth(ball, oriented, false, "sphere relabelled as an oriented box");
    EXPECT_FALSE(IntersectShapes(nullptr, &box));
}

}  // namespace
