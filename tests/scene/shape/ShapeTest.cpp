/*
 * Pins down the behaviour of the shape classes: creation by number or name, reference counts,
 * placement, conversion between kinds, vertex output, ray casts and random points. The tests share
 * no shapes, so they can run in any order. Shapes from the factories and from ToShape with a null
 * target are heap objects held in Owned, while the others live on the stack and must not be
 * deleted by Release. Many expectations record which calls leave the null flag, the corners or the
 * stored size unchanged.
 */
#include "scene/shape/Shape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace D3D_Engine;

constexpr float kShapeEps = 1e-4f;

// A failure is reported at these lines rather than at the caller's, and the failing line tells
// which axis was off.
void ExpectShapePoint(const _POINT3& p, float x, float y, float z, float eps = kShapeEps) {
    EXPECT_NEAR(p.x, x, eps);
    EXPECT_NEAR(p.y, y, eps);
    EXPECT_NEAR(p.z, z, eps);
}

// Deletes through Release at scope end.
struct Releaser {
    // Release returns the references left, so the loop also frees a shape that holds several and
    // stops at 0, after which the object is gone.
    void operator()(Shape* s) const {
        while (s && s->Release() > 0) {
        }
    }
};
template <class T>
using Owned = std::unique_ptr<T, Releaser>;

TEST(Shape, FactoriesKindsAndNullFlags) {
    // Kinds above EOBB give null from the numeric factory; the loop runs to 7, one past the
    // highest kind the name factory reports below.
    for (int kind = 0; kind < 8; ++kind) {
        Owned<Shape> s(CreateShape(kind));
        if (kind <= Shape::EOBB) {
            ASSERT_NE(s, nullptr) << kind;
            EXPECT_EQ(s->GetShapeType(), kind);
            EXPECT_TRUE(s->IsNull());
        } else {
            EXPECT_EQ(s, nullptr) << kind;
        }
    }
    EXPECT_EQ(CreateShape(-1), nullptr);
    EXPECT_EQ(Shape::GetShapeTypeNum(), 5);

    const char* names[] = {"ShapeAABB",    "ShapeOBB",   "ShapeSphere", "ShapeRay",
                           "ShapeCapsule", "ShapePoint", "ShapeLine",   "ShapeTri"};
    // Listed in the order of the names, not by value; ShapePoint and ShapeLine both report 6.
    const int kinds[] = {0, 3, 1, 2, 5, 6, 6, 4};
    for (int i = 0; i < 8; ++i) {
        Owned<Shape> s(CreateShapeByName(names[i]));
        ASSERT_NE(s, nullptr) << names[i];
        EXPECT_EQ(s->GetShapeType(), kinds[i]);
    }
    EXPECT_EQ(CreateShapeByName("ShapeCube"), nullptr);
    EXPECT_EQ(CreateShapeByName(nullptr), nullptr);

    // This constructor takes the maximum corner first, the reverse of SetLocal, and clears the
    // null flag.
    ShapeAABB corners(_POINT3(1, 1, 1), _POINT3(0, 0, 0));
    EXPECT_FALSE(corners.IsNull());
    ExpectShapePoint(corners.GetMax(), 1, 1, 1);
    ExpectShapePoint(corners.GetMin(), 0, 0, 0);
    ExpectShapePoint(corners.GetCenter(), 0.5f, 0.5f, 0.5f);
    // Built directly, a point reports ERay, though made by name it reports 6. AsRay still refuses
    // it, so the kind number alone does not make a ray.
    ShapePoint point(_POINT3(1, 2, 3));
    EXPECT_EQ(point.GetShapeType(), Shape::ERay);
    EXPECT_EQ(AsRay(&point), nullptr);
}

TEST(Shape, ReleaseDeletesSubclassesButNotTheBareBase) {
    Shape* box = ShapeAABB::CreateNew();
    box->m_iRefCount = 2;
    EXPECT_EQ(box->Release(), 1);
    EXPECT_EQ(box->Release(), 0);  // deleted (the sanitizers see a leak or a double free otherwise)
    // A bare Shape on the stack must survive reaching 0; the second call, counting on to -1,
    // relies on the object still being there.
    Shape bare(Shape::EAABB);
    EXPECT_EQ(bare.Release(), 0);
    EXPECT_EQ(bare.Release(), -1);
}

TEST(Shape, BoxPlacementFollowsLocalAndWorld) {
    ShapeAABB box;
    box.SetLocal(_POINT3(-1, -1, -1), _POINT3(1, 1, 1));
    EXPECT_TRUE(box.IsNull());  // SetLocal does not clear the flag
    ExpectShapePoint(box.m_vSize, 2, 2, 2);
    box.SetWorldPos(_POINT3(10, 0, 0));
    ExpectShapePoint(box.GetMin(), 9, -1, -1);
    ExpectShapePoint(box.GetMax(), 11, 1, 1);
    // The local scale multiplies the size on every call; the corners follow at the next move.
    box.SetLocalScale(_POINT3(2, 2, 2));
    // The size goes 2, 4, 8 over the two calls, while the maximum corner stays at 11 until
    // SetWorldPos rebuilds it as 0 + 8 / 2 = 4.
    box.SetLocalScale(_POINT3(2, 2, 2));
    ExpectShapePoint(box.m_vSize, 8, 8, 8);
    ExpectShapePoint(box.GetMax(), 11, 1, 1);
    box.SetWorldPos(_POINT3(0, 0, 0));
    ExpectShapePoint(box.GetMax(), 4, 4, 4);
    // The two GetExtents: the corners' span and the stored size.
    box.SetExtents(_POINT3(1, 1, 1));
    // The const reference selects the overload that measures the corners, -4 to 4, so 8;
    // SetExtents changed only the stored size.
    const ShapeAABB& constant = box;
    ExpectShapePoint(constant.GetExtents(), 8, 8, 8);
    ExpectShapePoint(box.GetExtents(), 1, 1, 1);
}

TEST(Shape, SphereOrientedBoxAndTrianglePlacement) {
    ShapeSphere sphere;
    sphere.SetLocal(2.0f, _POINT3(1, 0, 0));
    sphere.SetWorldPos(_POINT3(0, 5, 0));
    ExpectShapePoint(sphere.GetCenter(), 1, 5, 0);
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    m._41 = 7;
    // The matrix replaces the earlier world position: x is 1 + 7 = 8 and the y of 5 is gone.
    sphere.SetTransform(m);
    ExpectShapePoint(sphere.GetCenter(), 8, 0, 0);
    // Only the x scale reaches the radius, 2 * 3 = 6; the two 100s would show up if y or z were
    // used.
    sphere.SetWorldScale(_POINT3(3, 100, 100));
    EXPECT_NEAR(sphere.GetRadius(), 6.0f, kShapeEps);

    ShapeOBB box;
    // A quaternion holds half the angle, so a quarter pi here turns by 90 degrees about z.
    const _POINT4 quarterZ(0, 0, std::sin(0.25f * 3.14159265f), std::cos(0.25f * 3.14159265f));
    box.SetLocal(_POINT3(1, 0, 0), _POINT3(2, 4, 6), _POINT4(0, 0, 0, 1));
    box.SetWorldOrientation(quarterZ);
    box.SetWorldPos(_POINT3(0, 0, 1));
    ExpectShapePoint(box.GetCenter(), 1, 0, 1);  // the local offset is not rotated
    // Compared without sign because q and -q are the same rotation.
    EXPECT_NEAR(std::fabs(box.GetOrientation().z), std::fabs(quarterZ.z), kShapeEps);

    ShapeTri tri;
    tri.SetLocal(_POINT3(0, 0, 0), _POINT3(1, 0, 0), _POINT3(0, 1, 0));
    tri.SetWorldPos(_POINT3(0, 0, 2));
    ExpectShapePoint(tri.m_v1, 1, 0, 2);
    EXPECT_NEAR(std::fabs(tri.m_vNormal.z), 1.0f, kShapeEps);
}

TEST(Shape, ConversionsAndTheirRefusals) {
    ShapeAABB box(_POINT3(2, 2, 2), _POINT3(0, 0, 0));
    // The sphere's radius comes from this size: its diagonal is sqrt(4 + 4 + 4) = 3.464, and three
    // quarters of that is 2.598.
    box.m_vSize = _POINT3(2, 2, 2);
    Owned<Shape> sphere(box.ToShape(Shape::ESphere, nullptr));
    ASSERT_NE(sphere, nullptr);
    const ShapeSphere* s = AsSphere(sphere.get());
    ASSERT_NE(s, nullptr);
    EXPECT_FALSE(s->IsNull());
    EXPECT_NEAR(s->GetRadius(), 0.75f * std::sqrt(12.0f), kShapeEps);
    ExpectShapePoint(s->GetCenter(), 1, 1, 1);

    ShapeSphere ball(3.0f, _POINT3(1, 2, 3));
    Owned<Shape> cube(ball.ToShape(Shape::EOBB, nullptr));
    ASSERT_NE(AsOBB(cube.get()), nullptr);
    // The extents are half sizes, equal to the radius of 3 and not the diameter.
    ExpectShapePoint(AsOBB(cube.get())->GetExtents(), 3, 3, 3);
    Owned<Shape> around(ball.ToShape(Shape::EAABB, nullptr));
    ExpectShapePoint(AsAABB(around.get())->GetMin(), -2, -1, 0);

    ShapeRay ray;
    ray.SetLocal(_POINT3(0, 0, 0), _POINT3(0, 1, 0));
    Owned<Shape> span(ray.ToShape(Shape::EAABB, nullptr));  // a null ray still converts
    ASSERT_NE(span, nullptr);
    // The ray is boxed as a segment 10000 long. Floats near 10000 lie about 0.001 apart, so the
    // default tolerance would be finer than one step.
    ExpectShapePoint(AsAABB(span.get())->GetMax(), 0, 10000, 0, 0.01f);

    ShapeTri tri;
    tri.SetLocal(_POINT3(0, 0, 0), _POINT3(1, 0, 0), _POINT3(0, 1, 0));
    tri.SetNull(false);
    Owned<Shape> triBox(tri.ToShape(Shape::EAABB, nullptr));
    // The box is padded by 0.0001 on each side, which gives a flat triangle some thickness. The
    // tolerance must be tighter than the default, which is as large as the padding itself.
    ExpectShapePoint(AsAABB(triBox.get())->GetMin(), -0.0001f, -0.0001f, -0.0001f, 1e-6f);

    // Null shapes, unsupported kinds, and targets whose class is not the requested kind.
    ShapeAABB empty;
    EXPECT_EQ(empty.ToShape(Shape::ESphere, nullptr), nullptr);
    EXPECT_EQ(box.ToShape(Shape::ERay, nullptr), nullptr);
    EXPECT_EQ(tri.ToShape(Shape::ESphere, nullptr), nullptr);
    ShapeSphere notABox;
    EXPECT_EQ(ball.ToShape(Shape::EAABB, &notABox), nullptr);
    // Its kind says EAABB but its class is only Shape, so the conversion must check the class
    // before writing a box into it.
    Shape bareBox(Shape::EAABB);
    EXPECT_EQ(ball.ToShape(Shape::EAABB, &bareBox), nullptr);
    ShapePoint pointAsRay(_POINT3(0, 0, 0));
    EXPECT_EQ(ray.ToShape(Shape::ERay, &pointAsRay), nullptr);
    ShapeAABB target;
    // A matching target is filled and returned itself, so there is no new object to release.
    EXPECT_EQ(ball.ToShape(Shape::EAABB, &target), &target);
    EXPECT_FALSE(target.IsNull());

    // Copy writes only into a real box.
    ShapeSphere other(1.0f, _POINT3(0, 0, 0));
    EXPECT_FALSE(box.Copy(&other));
    EXPECT_EQ(other.GetRadius(), 1.0f);
    EXPECT_FALSE(box.Copy(&bareBox));
    ShapeAABB copy;
    EXPECT_TRUE(box.Copy(&copy));
    ExpectShapePoint(copy.GetMax(), 2, 2, 2);
}

TEST(Shape, VertexDataTransformAndRayCast) {
    ShapeAABB box(_POINT3(1, 2, 3), _POINT3(0, 0, 0));
    EXPECT_EQ(box.GetVBData(nullptr, 0), 0u);
    // A null buffer with a non-zero count asks for the number of vertices needed; a real buffer
    // below 8 gets nothing.
    EXPECT_EQ(box.GetVBData(nullptr, 5), 8u);
    _VBXYZ v[8];
    EXPECT_EQ(box.GetVBData(v, 7), 0u);
    ASSERT_EQ(box.GetVBData(v, 8), 8u);
    ExpectShapePoint(v[0].vPos, 0, 0, 0);
    ExpectShapePoint(v[1].vPos, 0, 0, 3);
    ExpectShapePoint(v[2].vPos, 1, 0, 3);
    ExpectShapePoint(v[6].vPos, 1, 2, 3);
    ExpectShapePoint(v[7].vPos, 1, 2, 0);

    D3DXMATRIX m(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 10, 0, 0, 1);  // 90 degrees about z, then x + 10
    // With row vectors x' = 10 - y and y' = x, so y from 0 to 2 becomes x from 8 to 10. The result
    // stays flagged null though its corners are set.
    const ShapeAABB moved = box.Transform(m);
    EXPECT_TRUE(moved.IsNull());
    ExpectShapePoint(moved.GetMin(), 8, 0, 0);
    ExpectShapePoint(moved.GetMax(), 10, 1, 3);

    ShapeTri tri;
    tri.SetLocal(_POINT3(0, 0, 0), _POINT3(1, 0, 0), _POINT3(0, 1, 0));
    ShapeRay ray;
    ray.SetLocal(_POINT3(0.2f, 0.2f, 5), _POINT3(0, 0, -1));
    float distance = 123.0f;
    EXPECT_TRUE(tri.RayCastFace(ray, &distance));
    EXPECT_NEAR(distance, 5.0f, kShapeEps);
    ray.SetLocal(_POINT3(2, 2, 5), _POINT3(0, 0, -1));
    // The miss overwrites the 5 left by the hit with -1.
    EXPECT_FALSE(tri.RayCastFace(ray, &distance));
    EXPECT_EQ(distance, -1.0f);
}

TEST(Shape, RandomPointsStayInside) {
    ShapeAABB box;
    box.SetLocal(_POINT3(-1, 2, 3), _POINT3(1, 4, 5));
    ShapeSphere ball(2.0f, _POINT3(1, 1, 1));
    ShapeOBB oriented;
    oriented.m_vWorldPos = _POINT3(1, 2, 3);
    for (int i = 0; i < 200; ++i) {
        _POINT3 p;
        box.RandPoint(&p);
        EXPECT_TRUE(p.x >= -1 && p.x <= 1 && p.y >= 2 && p.y <= 4 && p.z >= 3 && p.z <= 5);
        ball.RandPoint(&p);
        // Distance from the centre (1, 1, 1); the tolerance below absorbs rounding for points near
        // the surface.
        const float d = std::sqrt((p.x - 1) * (p.x - 1) + (p.y - 1) * (p.y - 1) + (p.z - 1) * (p.z - 1));
        EXPECT_LE(d, 2.0f + kShapeEps);
    }
    _POINT3 p;
    oriented.RandPoint(&p);
    ExpectShapePoint(p, 2, 4, 6);
}

}  // namespace
