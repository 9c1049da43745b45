#pragma once
// Collision and bounding shapes: reference-counted boxes, oriented boxes, spheres, rays and
// triangles that take part in the pair tests (ShapeIntersect.h), and capsules, points and lines
// that only carry data. A shape has a local placement relative to its owner and the owner's
// world placement; the world geometry (corners, centre) follows from both.
//
// A shape's kind names its class. Every operation that reads another shape's geometry by kind
// (pair tests, Copy, ToShape targets) first checks that the object really is of that class and
// refuses it otherwise: a bare Shape(kind) or a point made with kind ERay is never read as a box
// or a ray.
//
// Shapes hold no locks; each is used by one thread at a time.
#include "engine/EngineMath.h"
#include "engine/RefCount.h"
#include "engine/draw/VertexStructures.h"

#include <cstdint>
#include <map>
#include <string>

namespace D3D_Engine {

class Shape : public RefCount {
public:
    enum EShapeType : int32_t {
        EAABB = 0,
        ESphere = 1,
        ERay = 2,
        EOBB = 3,
        ETri = 4,
        ECapsule = 5,
        EUnknow = 6,
    };

    // A bare carrier of the base fields (null). It takes part in no test.
    explicit Shape(int kind);
    ~Shape() override = default;

    // Lowers the count and returns it. A bare Shape is never deleted here; every subclass deletes
    // itself at 0.
    int32_t Release() override;
    // Writes a point of the shape; the base writes twice the world position.
    virtual void RandPoint(_POINT3* out);
    // This shape converted to `kind`, written into `target` (which must be a shape of that class)
    // or into a new shape made by CreateShape; null when the conversion is not offered, when this
    // shape is null, or when the target is not of the requested class.
    virtual Shape* ToShape(int kind, Shape* target);
    // Vertex positions for debug drawing: with no buffer and a non-zero capacity the count needed;
    // 0 when the capacity is too small. The base has none.
    virtual unsigned GetVBData(_VBXYZ* buffer, unsigned capacity);
    virtual void SetLocalPos(const _POINT3& pos);
    virtual void SetLocalOrientation(const _POINT4& orientation);
    virtual void SetLocalScale(const _POINT3& scale);
    virtual void SetWorldPos(const _POINT3& pos) {}
    virtual void SetWorldOrientation(const _POINT4& orientation) {}
    virtual void SetWorldScale(const _POINT3& scale) {}
    virtual void SetTransform(const D3DXMATRIX& m) {}
    // Draws the shape's outline on the engine device; colour null means white.
    virtual bool Render(const DWORD* colour) { return true; }

    bool IsNull() const { return m_bNull; }
    void SetNull(bool value) { m_bNull = value; }
    int GetShapeType() const { return m_eShapeType; }
    const _POINT3& GetWorldPos() const { return m_vWorldPos; }
    // The number of kinds that take part in the pair tests (EAABB to ETri).
    static int GetShapeTypeNum() { return 5; }

    int32_t m_eShapeType;
    bool m_bNull = true;
    _POINT3 m_vLocalPos{0.0f, 0.0f, 0.0f};
    _POINT3 m_vLocalScale{1.0f, 1.0f, 1.0f};
    _POINT4 m_LocalQuaternion{0.0f, 0.0f, 0.0f, 1.0f};
    _POINT3 m_vWorldPos{0.0f, 0.0f, 0.0f};
    _POINT3 m_vWorldScale{1.0f, 1.0f, 1.0f};
    _POINT4 m_WorldQuaternion{0.0f, 0.0f, 0.0f, 1.0f};

protected:
    // Re-applies the world placement after a local change (slots 9, 10, 11 in that order).
    void RefreshWorld();
};

class ShapeAABB : public Shape {
public:
    ShapeAABB() : Shape(EAABB) { m_bNull = true; }
    // Note the order: the first corner is the maximum.
    ShapeAABB(const _POINT3& max, const _POINT3& min);
    static ShapeAABB* CreateNew() { return new ShapeAABB(); }

    int32_t Release() override;
    void RandPoint(_POINT3* out) override;
    Shape* ToShape(int kind, Shape* target) override;
    unsigned GetVBData(_VBXYZ* buffer, unsigned capacity) override;
    // Moves the corners to local position + world position +- size / 2.
    void SetWorldPos(const _POINT3& pos) override;
    // Multiplies the size by local scale x scale (the corners follow at the next SetWorldPos).
    void SetWorldScale(const _POINT3& scale) override;
    bool Render(const DWORD* colour) override;
    // Copies the corners into another box; false (nothing written) for anything else.
    virtual bool Copy(Shape* target) const;

    // Size = max - min, local position = the midpoint; then the world placement is re-applied.
    void SetLocal(const _POINT3& min, const _POINT3& max);
    const _POINT3& GetMin() const { return m_vMin; }
    const _POINT3& GetMax() const { return m_vMax; }
    _POINT3 GetCenter() const;
    // The corners' span.
    _POINT3 GetExtents() const;
    // The stored size.
    _POINT3 GetExtents() { return m_vSize; }
    void SetExtents(const _POINT3& size) { m_vSize = size; }
    // The box around this box's corners transformed by m (null, size unset).
    ShapeAABB Transform(const D3DXMATRIX& m) const;

    _POINT3 m_vMin{0.0f, 0.0f, 0.0f};
    _POINT3 m_vMax{0.0f, 0.0f, 0.0f};
    _POINT3 m_vSize{0.0f, 0.0f, 0.0f};
};

class ShapeSphere : public Shape {
public:
    ShapeSphere() : Shape(ESphere) { m_bNull = true; }
    // A world-space sphere (not null).
    ShapeSphere(float radius, const _POINT3& center);
    static ShapeSphere* CreateNew() { return new ShapeSphere(); }

    int32_t Release() override;
    void RandPoint(_POINT3* out) override;
    Shape* ToShape(int kind, Shape* target) override;
    void SetWorldPos(const _POINT3& pos) override;
    void SetWorldScale(const _POINT3& scale) override;
    // Takes the translation row only.
    void SetTransform(const D3DXMATRIX& m) override;
    bool Render(const DWORD* colour) override;

    void SetLocal(float radius, const _POINT3& center);
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float radius) { m_fRadius = radius; }
    const _POINT3& GetCenter() const { return m_vCenter; }

    float m_fRadius = 0.0f;
    _POINT3 m_vCenter{0.0f, 0.0f, 0.0f};
};

class ShapeRay : public Shape {
public:
    ShapeRay() : Shape(ERay) { m_bNull = true; }
    static ShapeRay* CreateNew() { return new ShapeRay(); }

    int32_t Release() override;
    Shape* ToShape(int kind, Shape* target) override;
    bool Render(const DWORD* colour) override;
    virtual void SetPose(const D3DXMATRIX& m) {}

    void SetLocal(const _POINT3& origin, const _POINT3& direction);
    void SetOrigin(const _POINT3& origin) { m_vOri = origin; }
    const _POINT3& GetOrigin() const { return m_vOri; }
    void SetDirection(const _POINT3& direction) { m_vDir = direction; }
    const _POINT3& GetDirection() const { return m_vDir; }

    _POINT3 m_vDir{0.0f, 0.0f, 0.0f};
    _POINT3 m_vOri{0.0f, 0.0f, 0.0f};
};

class ShapeOBB : public Shape {
public:
    ShapeOBB() : Shape(EOBB) { m_bNull = true; }
    static ShapeOBB* CreateNew() { return new ShapeOBB(); }

    int32_t Release() override;
    Shape* ToShape(int kind, Shape* target) override;
    unsigned GetVBData(_VBXYZ* buffer, unsigned capacity) override;
    // Centre = local position + world position (the local offset is not rotated).
    void SetWorldPos(const _POINT3& pos) override;
    // Orientation = local rotation, then world rotation.
    void SetWorldOrientation(const _POINT4& orientation) override;
    void SetWorldScale(const _POINT3& scale) override;
    bool Render(const DWORD* colour) override;

    // `extents` are full edge lengths along the box's own axes.
    void SetLocal(const _POINT3& center, const _POINT3& extents, const _POINT4& orientation);
    const _POINT3& GetCenter() const { return m_vCenter; }
    const _POINT3& GetExtents() const { return m_vExtents; }
    const _POINT4& GetOrientation() const { return m_Quaternion; }

    _POINT3 m_vCenter{0.0f, 0.0f, 0.0f};
    _POINT3 m_vExtents{0.0f, 0.0f, 0.0f};
    _POINT4 m_Quaternion{0.0f, 0.0f, 0.0f, 1.0f};
};

class ShapeTri : public Shape {
public:
    ShapeTri() : Shape(ETri) { m_bNull = true; }
    static ShapeTri* CreateNew() { return new ShapeTri(); }

    int32_t Release() override;
    Shape* ToShape(int kind, Shape* target) override;
    // Corners = local corners + pos, then the normal; pos itself is not stored.
    void SetWorldPos(const _POINT3& pos) override;
    bool Render(const DWORD* colour) override;

    void SetLocal(const _POINT3& p0, const _POINT3& p1, const _POINT3& p2);
    // The ray (origin, origin + direction) against the corners from both sides: the distance from
    // the origin to the hit, or -1 on a miss.
    bool RayCastFace(const ShapeRay& ray, float* distance) const;

    _POINT3 m_v0{0.0f, 0.0f, 0.0f};
    _POINT3 m_v1{0.0f, 0.0f, 0.0f};
    _POINT3 m_v2{0.0f, 0.0f, 0.0f};
    _POINT3 m_vNormal{0.0f, 0.0f, 0.0f};
    _POINT3 m_vLocal0{0.0f, 0.0f, 0.0f};
    _POINT3 m_vLocal1{0.0f, 0.0f, 0.0f};
    _POINT3 m_vLocal2{0.0f, 0.0f, 0.0f};
};

class ShapeCapsule : public Shape {
public:
    ShapeCapsule() : Shape(ECapsule) { m_bNull = true; }
    static ShapeCapsule* CreateNew() { return new ShapeCapsule(); }

    int32_t Release() override;
    virtual void SetPose(const D3DXMATRIX& m) {}

    // Each end point only when given.
    void SetLocal(const _POINT3* p0, const _POINT3* p1, float radius);
    float GetRadius() const { return m_fRadius; }
    void SetRadius(float radius) { m_fRadius = radius; }
    const _POINT3& GetPoint0() const { return m_vPoint0; }
    const _POINT3& GetPoint1() const { return m_vPoint1; }

    float m_fHeight = 0.0f;
    float m_fRadius = 0.0f;
    _POINT3 m_vPoint0{0.0f, 0.0f, 0.0f};
    _POINT3 m_vPoint1{0.0f, 0.0f, 0.0f};
};

class ShapePoint : public Shape {
public:
    ShapePoint() : Shape(EUnknow) { m_bNull = true; }
    // A point at `pos`; it carries the kind number of a ray (it is still refused as one).
    explicit ShapePoint(const _POINT3& pos);
    static ShapePoint* CreateNew() { return new ShapePoint(); }

    int32_t Release() override;

    _POINT3 m_vPos{0.0f, 0.0f, 0.0f};
};

class ShapeLine : public Shape {
public:
    ShapeLine() : Shape(EUnknow) { m_bNull = true; }
    static ShapeLine* CreateNew() { return new ShapeLine(); }

    int32_t Release() override;

    void SetLocal(const _POINT3& p0, const _POINT3& p1) {
        m_vV0 = p0;
        m_vV1 = p1;
    }

    _POINT3 m_vV0{0.0f, 0.0f, 0.0f};
    _POINT3 m_vV1{0.0f, 0.0f, 0.0f};
};

// A new box, sphere, ray or oriented box (count 1, null); null for every other kind.
Shape* CreateShape(int kind);

// The shape as its kind's class, or null when the object is not of that class (or is null).
const ShapeAABB* AsAABB(const Shape* shape);
const ShapeSphere* AsSphere(const Shape* shape);
const ShapeRay* AsRay(const Shape* shape);
const ShapeOBB* AsOBB(const Shape* shape);
const ShapeTri* AsTri(const Shape* shape);

// The rotation's x, y and z axes (the rows of its rotation matrix) into axes[0..2].
void Quaternion_ToAxes(const _POINT4& q, _POINT3 axes[3]);

// Shapes by class name ("ShapeAABB" ... "ShapeTri"). The engine's renderable registry hands out
// renderables, which shapes are not, so shapes keep a registry of their own with the same rule:
// the first creator registered under a name stays.
typedef Shape* (*ShapeCreator)();
// Registers the eight classes (once; later calls do nothing). Returns 1.
int RegisterShapeClasses();
// A new shape of the named class, or null for a name not registered.
Shape* CreateShapeByName(const char* name);

}  // namespace D3D_Engine
