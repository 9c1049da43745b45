/*
 * Implements the collision shapes: their placement, conversion between kinds, debug drawing and
 * creation by kind or name. A shape keeps local values and a world placement, and its world
 * setters combine the two into the fields that queries and drawing read; SetLocal stores new local
 * values and then re-applies the placement. ToShape picks a builder for the requested kind, which
 * fills the caller's object or a new one. Drawing turns corners or chords into coloured line
 * vertices and sends them all through DrawLines.
 */
#include "scene/shape/Shape.h"

#include "d3d9/D3D9Device.h"
#include "engine/Engine.h"
#include "engine/PointMath.h"
#include "engine/draw/RenderState.h"
#include "scene/shape/PickTests.h"

#include <cmath>
#include <cstdlib>
#include <typeinfo>

namespace D3D_Engine {

namespace {

_POINT3 Mul(const _POINT3& a, const _POINT3& b) {
    return _POINT3(a.x * b.x, a.y * b.y, a.z * b.z);
}
_POINT3 Min3(const _POINT3& a, const _POINT3& b) {
    return _POINT3(std::fmin(a.x, b.x), std::fmin(a.y, b.y), std::fmin(a.z, b.z));
}
_POINT3 Max3(const _POINT3& a, const _POINT3& b) {
    return _POINT3(std::fmax(a.x, b.x), std::fmax(a.y, b.y), std::fmax(a.z, b.z));
}
// The identity orientation as the conversions build it: axis (0, 0, 1), angle 0.
_POINT4 IdentityOrientation() {
    float s, c;
    LookupSinCos(0.0f, &s, &c);
    return _POINT4(0.0f, 0.0f, s, c);
}

// The object as class T when it is exactly that class and carries T's kind.
template <class T>
const T* ExactlyAs(const Shape* shape, int kind) {
    // The kind alone is not enough: ShapePoint is also built with kind ERay, and the typeid test
    // keeps it from being cast to ShapeRay. The test also turns away classes derived from T.
    if (shape == nullptr || shape->m_eShapeType != kind || typeid(*shape) != typeid(T))
        return nullptr;
    return static_cast<const T*>(shape);
}

// The conversion target: the caller's (when it is of the requested class) or a new one.
template <class T>
T* TargetOf(int kind, Shape* target) {
    // Without a target the caller receives a newly created object. A target of the wrong class
    // gives null and is left unchanged.
    if (target == nullptr)
        return static_cast<T*>(CreateShape(kind));
    return const_cast<T*>(ExactlyAs<T>(target, kind));
}

// Every base field but the reference count.
void CopyBase(Shape& to, const Shape& from) {
    // The reference count stays out because it belongs to the holders of the target, not to its
    // contents.
    to.m_eShapeType = from.m_eShapeType;
    to.m_bNull = from.m_bNull;
    to.m_vLocalPos = from.m_vLocalPos;
    to.m_vLocalScale = from.m_vLocalScale;
    to.m_LocalQuaternion = from.m_LocalQuaternion;
    to.m_vWorldPos = from.m_vWorldPos;
    to.m_vWorldScale = from.m_vWorldScale;
    to.m_WorldQuaternion = from.m_WorldQuaternion;
}

// What every converted target gets last: unit local scale, its world placement re-applied, and
// the null flag cleared.
void FinishTarget(Shape* target) {
    target->m_vLocalScale = _POINT3(1.0f, 1.0f, 1.0f);
    // The placement is copied first because the setters take references, and a setter may write
    // the very member it was given.
    const _POINT3 pos = target->m_vWorldPos;
    const _POINT4 orientation = target->m_WorldQuaternion;
    const _POINT3 scale = target->m_vWorldScale;
    target->SetWorldPos(pos);
    target->SetWorldOrientation(orientation);
    // A reused target keeps its own world placement, and this multiplies it into the new size:
    // radius 3 with world scale 2 ends as 6.
    target->SetWorldScale(scale);
    target->m_bNull = false;
}

// The conversion targets, one builder per target kind, each from what any source can describe.
// An axis-aligned box from its corners.
Shape* BoxTarget(Shape* target, const _POINT3& min, const _POINT3& max) {
    ShapeAABB* box = TargetOf<ShapeAABB>(Shape::EAABB, target);
    if (box == nullptr)
        return nullptr;
    // SetLocal resets the local scale and re-applies the placement itself, so FinishTarget is not
    // needed; only the null flag is left to clear.
    box->SetLocal(min, max);
    box->m_bNull = false;
    return box;
}

// A sphere from its centre and radius.
Shape* SphereTarget(Shape* target, const _POINT3& centre, float radius) {
    ShapeSphere* sphere = TargetOf<ShapeSphere>(Shape::ESphere, target);
    if (sphere == nullptr)
        return nullptr;
    // The centre goes into the local position because SetWorldPos, called by FinishTarget, derives
    // m_vCenter from it.
    sphere->m_vLocalPos = centre;
    sphere->m_fRadius = radius;
    FinishTarget(sphere);
    return sphere;
}

// An unrotated oriented box from its centre and extents.
Shape* OrientedBoxTarget(Shape* target, const _POINT3& centre, const _POINT3& extents) {
    ShapeOBB* box = TargetOf<ShapeOBB>(Shape::EOBB, target);
    if (box == nullptr)
        return nullptr;
    box->m_vLocalPos = centre;
    box->m_vExtents = extents;
    // Drops any local turn a reused box had. Its world orientation still applies through
    // FinishTarget.
    box->m_LocalQuaternion = IdentityOrientation();
    FinishTarget(box);
    return box;
}

// A copy of the same kind: every base field, then the kind's own fields (`fields`).
template <class T, class Fields>
Shape* SameKindTarget(const T& from, int kind, Shape* target, Fields fields) {
    T* to = TargetOf<T>(kind, target);
    if (to == nullptr)
        return nullptr;
    // The derived fields are copied as they stand and no world setter runs, so the placement and
    // scale are not applied a second time.
    CopyBase(*to, from);
    fields(*to);
    return to;
}

// The eight corners in the debug-drawing order: minus/plus along x, y, z as
// (-,-,-) (-,-,+) (+,-,+) (+,-,-) (-,+,-) (-,+,+) (+,+,+) (+,+,-).
const int kCornerSigns[8][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}, {1, 0, 0}, {0, 1, 0}, {0, 1, 1}, {1, 1, 1}, {1, 1, 0}};

// Corner i takes the maximum on an axis where its row in kCornerSigns holds 1. DrawBoxEdges relies
// on this numbering.
void BoxCorners(const _POINT3& mn, const _POINT3& mx, _POINT3 out[8]) {
    for (int i = 0; i < 8; ++i) {
        out[i] = _POINT3(kCornerSigns[i][0] ? mx.x : mn.x, kCornerSigns[i][1] ? mx.y : mn.y,
                         kCornerSigns[i][2] ? mx.z : mn.z);
    }
}

void OrientedCorners(const ShapeOBB& box, _POINT3 out[8]) {
    _POINT3 axes[3];
    Quaternion_ToAxes(box.m_Quaternion, axes);
    // Extents are full edge lengths. An unturned box with extents (2,4,6) has corner 0 at the
    // centre plus (-1,-2,-3).
    const _POINT3 h = Scale(box.m_vExtents, 0.5f);
    for (int i = 0; i < 8; ++i) {
        _POINT3 p = box.m_vCenter;
        p = Add(p, Scale(axes[0], kCornerSigns[i][0] ? h.x : -h.x));
        p = Add(p, Scale(axes[1], kCornerSigns[i][1] ? h.y : -h.y));
        p = Add(p, Scale(axes[2], kCornerSigns[i][2] ? h.z : -h.z));
        out[i] = p;
    }
}

// Vertex colours reach the GL layer as the bytes red, green, blue, alpha; colours given to the
// shapes are D3DCOLOR values 0xAARRGGBB.
DWORD VertexColour(DWORD argb) {
    // 0xFF102030 becomes 0xFF302010: red and blue change places, green and alpha stay.
    const DWORD a = argb >> 24, r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    return r | g << 8 | b << 16 | a << 24;
}

// The layout must match the XYZ and DIFFUSE vertex format set in DrawLines: three floats, then the
// colour. The assertion below catches padding that would break the stride.
struct LineVertex {
    _POINT3 pos;
    DWORD colour;
};
static_assert(sizeof(LineVertex) == 16, "line vertices are 16 bytes");

// Draws `count` lines on the engine device with the debug-drawing state.
bool DrawLines(const LineVertex* vertices, UINT count) {
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (device == nullptr)
        return false;
    // The vertices are already in world space, so the world matrix must not move them again.
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    device->SetTransform(D3DTS_WORLD, &identity);
    // Clearing the shaders and the declaration selects the fixed pipeline, which reads the
    // vertices by the format set below.
    SetVertexShader(nullptr);
    SetVertexDeclaration(nullptr);
    SetPixelShader(nullptr);
    SetRenderState(D3DRS_ZENABLE, 1);
    SetRenderState(D3DRS_ZWRITEENABLE, 1);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    SetRenderState(D3DRS_ALPHATESTENABLE, 0);
    SetRenderState(D3DRS_LIGHTING, 0);
    device->SetTexture(0, nullptr);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_CURRENT);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    // Replaces the MODULATE set above. With stage 0 disabled no texture is blended and the vertex
    // colour reaches the screen.
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    D3D_Engine::SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE);
    // The count is in lines, so the array must hold twice as many vertices. The states set here
    // are not restored afterwards.
    device->DrawPrimitiveUP(D3DPT_LINELIST, count, vertices, sizeof(LineVertex));
    return true;
}

bool DrawBoxEdges(const _POINT3 corners[8], const DWORD* colour) {
    // Four edges around the minimum y face, four around the maximum y face, then four joining
    // them, in the numbering of kCornerSigns.
    static const int kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                      {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};
    // A null colour draws opaque white.
    const DWORD c = VertexColour(colour ? *colour : 0xFFFFFFFFu);
    LineVertex lines[24];
    for (int i = 0; i < 12; ++i) {
        lines[2 * i] = {corners[kEdges[i][0]], c};
        lines[2 * i + 1] = {corners[kEdges[i][1]], c};
    }
    return DrawLines(lines, 12);
}

// The edges of a box shape through its eight vertices (GetVBData).
bool DrawBoxShape(Shape& box, const DWORD* colour) {
    _VBXYZ vertices[8];
    // A shape that does not supply exactly eight vertices is not drawn; the base class supplies
    // none.
    if (box.GetVBData(vertices, 8) != 8)
        return false;
    _POINT3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = vertices[i].vPos;
    return DrawBoxEdges(corners, colour);
}

// Defines Release for a class so that the last release deletes the object. Nothing may touch the
// object after a result of 0, and a shape that was not allocated with new must not be released
// down to 0.
#define SHAPE_RELEASE(Class)                                                                                           \
    int32_t Class::Release() {                                                                                         \
        const int32_t count = --m_iRefCount;                                                                           \
        if (count == 0)                                                                                                \
            delete this;                                                                                               \
        return count;                                                                                                  \
    }

}  // namespace

// ---- Shape ----------------------------------------------------------------------------------

Shape::Shape(int kind) : m_eShapeType(kind) {}

int32_t Shape::Release() {
    // The base version only counts down; deletion is left to the classes that use SHAPE_RELEASE.
    return --m_iRefCount;
}

void Shape::RandPoint(_POINT3* out) {
    if (out)
        *out = Scale(m_vWorldPos, 2.0f);
}

Shape* Shape::ToShape(int, Shape*) {
    return nullptr;
}

unsigned Shape::GetVBData(_VBXYZ*, unsigned) {
    return 0;
}

void Shape::SetLocalPos(const _POINT3& pos) {
    m_vLocalPos = pos;
    // Passing the stored world position back through the setter recomputes what depends on the new
    // local one. The copy keeps the argument from aliasing the member being written.
    const _POINT3 world = m_vWorldPos;
    SetWorldPos(world);
}

void Shape::SetLocalOrientation(const _POINT4& orientation) {
    m_LocalQuaternion = orientation;
    const _POINT4 world = m_WorldQuaternion;
    SetWorldOrientation(world);
}

void Shape::SetLocalScale(const _POINT3& scale) {
    m_vLocalScale = scale;
    const _POINT3 world = m_vWorldScale;
    SetWorldScale(world);
}

// Runs the shape's own world setters with the stored placement, so fields derived from it follow
// changed local values. Size fields must be set anew before this call, because SetWorldScale
// multiplies them.
void Shape::RefreshWorld() {
    const _POINT3 pos = m_vWorldPos;
    const _POINT4 orientation = m_WorldQuaternion;
    const _POINT3 scale = m_vWorldScale;
    SetWorldPos(pos);
    SetWorldOrientation(orientation);
    SetWorldScale(scale);
}

// ---- ShapeAABB ------------------------------------------------------------------------------

ShapeAABB::ShapeAABB(const _POINT3& max, const _POINT3& min) : Shape(EAABB), m_vMin(min), m_vMax(max) {
    // The constructor takes the maximum corner first, while SetLocal takes the minimum first.
    m_bNull = false;
}

SHAPE_RELEASE(ShapeAABB)

void ShapeAABB::RandPoint(_POINT3* out) {
    if (out == nullptr)
        return;
    // Each fraction runs from 0 to 0.999, so the maximum faces are never reached. Separate
    // statements fix the order of the random draws, which constructor arguments would leave open.
    const float fx = static_cast<float>(std::rand() % 1000) / 1000.0f;
    const float fy = static_cast<float>(std::rand() % 1000) / 1000.0f;
    const float fz = static_cast<float>(std::rand() % 1000) / 1000.0f;
    *out = _POINT3(m_vMin.x + m_vSize.x * fx, m_vMin.y + m_vSize.y * fy, m_vMin.z + m_vSize.z * fz);
}

Shape* ShapeAABB::ToShape(int kind, Shape* target) {
    if (m_bNull)
        return nullptr;
    switch (kind) {
    case EAABB:
        return SameKindTarget(*this, kind, target, [this](ShapeAABB& box) {
            box.m_vMin = m_vMin;
            box.m_vMax = m_vMax;
            box.m_vSize = m_vSize;
        });
    case ESphere:
        // Larger than the sphere through the corners, whose radius is half the diagonal: size
        // (2,2,1) has diagonal 3 and gives 2.25 instead of 1.5.
        return SphereTarget(target, GetCenter(), 0.75f * Length(m_vSize));
    case EOBB:
        // The size can be passed unchanged, since both classes store full edge lengths.
        return OrientedBoxTarget(target, GetCenter(), m_vSize);
    default:
        return nullptr;
    }
}

unsigned ShapeAABB::GetVBData(_VBXYZ* buffer, unsigned capacity) {
    // A null buffer asks how many vertices are needed; the answer is 8 unless the capacity is 0.
    if (buffer == nullptr)
        return capacity != 0 ? 8u : 0u;
    // A buffer that is too small is left untouched rather than filled in part.
    if (capacity < 8)
        return 0;
    _POINT3 corners[8];
    BoxCorners(m_vMin, m_vMax, corners);
    for (int i = 0; i < 8; ++i)
        buffer[i].vPos = corners[i];
    return 8;
}

void ShapeAABB::SetWorldPos(const _POINT3& pos) {
    m_vWorldPos = pos;
    // Size (2,2,2), local position (1,0,0) and world position (2,0,0) give the centre (3,0,0) and
    // corners (2,-1,-1) and (4,1,1).
    const _POINT3 half = Scale(m_vSize, 0.5f);
    const _POINT3 centre = Add(m_vLocalPos, pos);
    m_vMin = Sub(centre, half);
    m_vMax = Add(centre, half);
}

void ShapeAABB::SetWorldScale(const _POINT3& scale) {
    // Multiplies the current size, so repeated calls add up: size 1 scaled by 2 twice is 4. The
    // corners are rebuilt from the size in SetWorldPos.
    m_vSize = Mul(m_vSize, Mul(m_vLocalScale, scale));
}

bool ShapeAABB::Render(const DWORD* colour) {
    return DrawBoxShape(*this, colour);
}

bool ShapeAABB::Copy(Shape* target) const {
    // Only a target that is exactly a ShapeAABB is accepted. It receives the two corners and keeps
    // its own size and placement.
    const ShapeAABB* box = ExactlyAs<ShapeAABB>(target, EAABB);
    if (box == nullptr)
        return false;
    ShapeAABB* writable = const_cast<ShapeAABB*>(box);
    writable->m_vMin = m_vMin;
    writable->m_vMax = m_vMax;
    return true;
}

void ShapeAABB::SetLocal(const _POINT3& min, const _POINT3& max) {
    // Size and centre replace the two corners as the source values, and SetWorldPos rebuilds the
    // corners from them. Corners (0,0,0) and (2,2,2) become size 2 around (1,1,1).
    m_vSize = Sub(max, min);
    m_vLocalPos = Scale(Add(min, max), 0.5f);
    m_vLocalScale = _POINT3(1.0f, 1.0f, 1.0f);
    RefreshWorld();
}

_POINT3 ShapeAABB::GetCenter() const {
    return Scale(Add(m_vMin, m_vMax), 0.5f);
}

_POINT3 ShapeAABB::GetExtents() const {
    // Full edge lengths, taken from the corners and not from m_vSize.
    return Sub(m_vMax, m_vMin);
}

ShapeAABB ShapeAABB::Transform(const D3DXMATRIX& m) const {
    // All eight corners are needed because a rotation can make any of them the extreme one. The
    // result encloses the turned box, so it can grow: a cube of side 2 turned 45 degrees about z
    // becomes about 2.83 wide in x and y.
    _POINT3 corners[8];
    BoxCorners(m_vMin, m_vMax, corners);
    ShapeAABB result;
    for (int i = 0; i < 8; ++i) {
        _POINT3 p;
        Vector3_X_Matrix(&corners[i], &m, &p);
        // The first corner seeds both bounds; otherwise the initial values of the new box would
        // count as a point. Only the corners of the result are filled in.
        result.m_vMin = i == 0 ? p : Min3(result.m_vMin, p);
        result.m_vMax = i == 0 ? p : Max3(result.m_vMax, p);
    }
    return result;
}

// ---- ShapeSphere ----------------------------------------------------------------------------

ShapeSphere::ShapeSphere(float radius, const _POINT3& center) : Shape(ESphere), m_fRadius(radius), m_vCenter(center) {
    m_bNull = false;
}

SHAPE_RELEASE(ShapeSphere)

void ShapeSphere::RandPoint(_POINT3* out) {
    if (out == nullptr)
        return;
    _POINT3 dir;
    dir.x = static_cast<float>(std::rand() % 1000 - 500) / 500.0f;
    dir.y = static_cast<float>(std::rand() % 1000 - 500) / 500.0f;
    dir.z = static_cast<float>(std::rand() % 1000 - 500) / 500.0f;
    Vector3_ReduceToUnit(&dir);
    // A factor from -1 to 0.998, where a negative one lands on the opposite side of the centre.
    // Being linear in the radius, it places points more densely near the centre.
    const float r = m_fRadius * static_cast<float>(std::rand() % 1000 - 500) / 500.0f;
    *out = Add(m_vCenter, Scale(dir, r));
}

Shape* ShapeSphere::ToShape(int kind, Shape* target) {
    if (m_bNull)
        return nullptr;
    const _POINT3 r(m_fRadius, m_fRadius, m_fRadius);
    switch (kind) {
    case ESphere:
        return SameKindTarget(*this, kind, target, [this](ShapeSphere& sphere) {
            sphere.m_fRadius = m_fRadius;
            sphere.m_vCenter = m_vCenter;
        });
    case EAABB:
        return BoxTarget(target, Sub(m_vCenter, r), Add(m_vCenter, r));
    case EOBB:
        return OrientedBoxTarget(target, m_vCenter, r);
    default:
        return nullptr;
    }
}

void ShapeSphere::SetWorldPos(const _POINT3& pos) {
    m_vWorldPos = pos;
    m_vCenter = Add(m_vLocalPos, pos);
}

void ShapeSphere::SetWorldScale(const _POINT3& scale) {
    // Only the x factors count, so a sphere stays round under an uneven scale. As with the boxes,
    // repeated calls multiply.
    m_fRadius *= m_vLocalScale.x * scale.x;
}

void ShapeSphere::SetTransform(const D3DXMATRIX& m) {
    // Uses the translation row only; any rotation or scale in the matrix is ignored.
    SetWorldPos(_POINT3(m._41, m._42, m._43));
}

bool ShapeSphere::Render(const DWORD* colour) {
    if (m_bNull)
        return false;
    const DWORD c = VertexColour(colour ? *colour : 0xFFFFFFFFu);
    // Three circles of twelve chords with two ends each make 72 vertices.
    LineVertex lines[72];
    int n = 0;
    for (int plane = 0; plane < 3; ++plane) {
        for (int i = 0; i < 12; ++i) {
            for (int end = 0; end < 2; ++end) {
                float s, co;
                // Each chord spans 30 degrees, and the last one ends at (11 + 1) * 30 = 360, which
                // closes the circle.
                LookupSinCos(static_cast<float>((i + end) * 30), &s, &co);
                _POINT3 p;
                // One circle each in the xy, yz and xz planes.
                if (plane == 0)
                    p = _POINT3(s, co, 0.0f);
                else if (plane == 1)
                    p = _POINT3(0.0f, co, s);
                else
                    p = _POINT3(s, 0.0f, co);
                lines[n++] = {Add(m_vCenter, Scale(p, m_fRadius)), c};
            }
        }
    }
    return DrawLines(lines, 36);
}

void ShapeSphere::SetLocal(float radius, const _POINT3& center) {
    m_fRadius = radius;
    m_vLocalPos = center;
    // A local scale left from earlier would otherwise be multiplied into the new radius by
    // RefreshWorld.
    m_vLocalScale = _POINT3(1.0f, 1.0f, 1.0f);
    RefreshWorld();
}

// ---- ShapeRay -------------------------------------------------------------------------------

SHAPE_RELEASE(ShapeRay)

Shape* ShapeRay::ToShape(int kind, Shape* target) {
    switch (kind) {
    case ERay:
        return SameKindTarget(*this, kind, target, [this](ShapeRay& ray) {
            ray.m_vDir = m_vDir;
            ray.m_vOri = m_vOri;
        });
    case EAABB: {
        // The box covers 10000 direction lengths. Min3 and Max3 sort the ends because the
        // direction may be negative: from the origin along (0,-1,0) the corners are (0,-10000,0)
        // and (0,0,0).
        const _POINT3 end = Add(m_vOri, Scale(m_vDir, 10000.0f));
        return BoxTarget(target, Min3(m_vOri, end), Max3(m_vOri, end));
    }
    default:
        return nullptr;
    }
}

bool ShapeRay::Render(const DWORD*) {
    // The colour argument is not used. Opaque black reads the same in both byte orders, so it
    // needs no VertexColour.
    const LineVertex line[2] = {{m_vOri, 0xFF000000u}, {Add(m_vOri, Scale(m_vDir, 10.0f)), 0xFF000000u}};
    return DrawLines(line, 1);
}

void ShapeRay::SetLocal(const _POINT3& origin, const _POINT3& direction) {
    m_vOri = origin;
    // Stored as given, without normalising, so the lengths used by Render and ToShape scale with
    // it.
    m_vDir = direction;
}

// ---- ShapeOBB -------------------------------------------------------------------------------

SHAPE_RELEASE(ShapeOBB)

Shape* ShapeOBB::ToShape(int kind, Shape* target) {
    if (m_bNull)
        return nullptr;
    switch (kind) {
    case EOBB:
        return SameKindTarget(*this, kind, target, [this](ShapeOBB& box) {
            box.m_vCenter = m_vCenter;
            box.m_vExtents = m_vExtents;
            box.m_Quaternion = m_Quaternion;
        });
    case ESphere:
        // Half the diagonal, the sphere through the corners: extents (2,4,4) have length 6 and
        // give radius 3.
        return SphereTarget(target, m_vCenter, 0.5f * Length(m_vExtents));
    case EAABB: {
        const _POINT3 half = Scale(m_vExtents, 0.5f);
        return BoxTarget(target, Sub(m_vCenter, half), Add(m_vCenter, half));
    }
    default:
        return nullptr;
    }
}

unsigned ShapeOBB::GetVBData(_VBXYZ* buffer, unsigned capacity) {
    if (buffer == nullptr)
        return capacity != 0 ? 8u : 0u;
    if (capacity < 8)
        return 0;
    _POINT3 corners[8];
    OrientedCorners(*this, corners);
    for (int i = 0; i < 8; ++i)
        buffer[i].vPos = corners[i];
    return 8;
}

void ShapeOBB::SetWorldPos(const _POINT3& pos) {
    m_vWorldPos = pos;
    m_vCenter = Add(m_vLocalPos, pos);
}

void ShapeOBB::SetWorldOrientation(const _POINT4& orientation) {
    m_WorldQuaternion = orientation;
    D3DXMATRIX local, world, both;
    QuaternionToMatrix(&m_LocalQuaternion, &local);
    QuaternionToMatrix(&orientation, &world);
    // With row vectors the left factor acts first, so the box takes its local turn and then the
    // world one.
    Matrix_X_Matrix(&local, &world, &both);
    MatrixToQuaternion(&both, &m_Quaternion);
}

void ShapeOBB::SetWorldScale(const _POINT3& scale) {
    // Multiplies the current extents, so the scale must be applied once to freshly set ones, as
    // SetLocal does.
    m_vExtents = Mul(m_vExtents, Mul(m_vLocalScale, scale));
}

bool ShapeOBB::Render(const DWORD* colour) {
    return DrawBoxShape(*this, colour);
}

void ShapeOBB::SetLocal(const _POINT3& center, const _POINT3& extents, const _POINT4& orientation) {
    m_vExtents = extents;
    m_vLocalPos = center;
    m_LocalQuaternion = orientation;
    m_vLocalScale = _POINT3(1.0f, 1.0f, 1.0f);
    RefreshWorld();
}

// ---- ShapeTri -------------------------------------------------------------------------------

SHAPE_RELEASE(ShapeTri)

Shape* ShapeTri::ToShape(int kind, Shape* target) {
    if (m_bNull || kind != EAABB)
        return nullptr;
    // The padding gives a flat triangle some thickness: one lying in z = 0 gets a box from -0.0001
    // to 0.0001 in z.
    const _POINT3 pad(0.0001f, 0.0001f, 0.0001f);
    const _POINT3 mn = Min3(Min3(m_v0, m_v1), m_v2);
    const _POINT3 mx = Max3(Max3(m_v0, m_v1), m_v2);
    return BoxTarget(target, Sub(mn, pad), Add(mx, pad));
}

void ShapeTri::SetWorldPos(const _POINT3& pos) {
    m_v0 = Add(m_vLocal0, pos);
    m_v1 = Add(m_vLocal1, pos);
    m_v2 = Add(m_vLocal2, pos);
    // For corners (0,0,0), (1,0,0), (0,1,0) the normal is (0,0,-1), the same side as in the pick
    // tests. The cross product of two unit vectors has the length of the sine between them, hence
    // the last normalisation.
    _POINT3 a = Sub(m_v0, m_v1);
    _POINT3 b = Sub(m_v2, m_v1);
    Vector3_ReduceToUnit(&a);
    Vector3_ReduceToUnit(&b);
    Vector3_X_Vector3(&a, &b, &m_vNormal);
    Vector3_ReduceToUnit(&m_vNormal);
}

bool ShapeTri::Render(const DWORD* colour) {
    const DWORD c = VertexColour(colour ? *colour : 0xFFFFFFFFu);
    const LineVertex lines[6] = {{m_v0, c}, {m_v1, c}, {m_v1, c}, {m_v2, c}, {m_v2, c}, {m_v0, c}};
    return DrawLines(lines, 3);
}

void ShapeTri::SetLocal(const _POINT3& p0, const _POINT3& p1, const _POINT3& p2) {
    m_vLocal0 = p0;
    m_vLocal1 = p1;
    m_vLocal2 = p2;
    RefreshWorld();
}

bool ShapeTri::RayCastFace(const ShapeRay& ray, float* distance) const {
    // The second point only gives the direction, since a ray also hits beyond it.
    const _POINT3 points[2] = {ray.m_vOri, Add(ray.m_vOri, ray.m_vDir)};
    const _POINT3 corners[3] = {m_v0, m_v1, m_v2};
    _POINT3 hit;
    if (IntersectRayTriangle(points, corners, &hit, PICK_FACE_BOTH, nullptr, 0.00001f)) {
        // Measured between points, so it is a world distance whatever the length of m_vDir.
        if (distance)
            *distance = Length(Sub(hit, ray.m_vOri));
        return true;
    }
    if (distance)
        *distance = -1.0f;
    return false;
}

// ---- Data-only shapes -----------------------------------------------------------------------

SHAPE_RELEASE(ShapeCapsule)

void ShapeCapsule::SetLocal(const _POINT3* p0, const _POINT3* p1, float radius) {
    // A null end point keeps the stored one, while the radius is always replaced.
    if (p0)
        m_vPoint0 = *p0;
    if (p1)
        m_vPoint1 = *p1;
    m_fRadius = radius;
}

ShapePoint::ShapePoint(const _POINT3& pos) : Shape(ERay), m_vPos(pos) {
    m_bNull = false;
}

SHAPE_RELEASE(ShapePoint)
SHAPE_RELEASE(ShapeLine)

// ---- Free functions -------------------------------------------------------------------------

Shape* CreateShape(int kind) {
    // Only these four kinds can be made by number; for the others it returns null, and ToShape
    // then has no new target to fill.
    switch (kind) {
    case Shape::EAABB:
        return ShapeAABB::CreateNew();
    case Shape::ESphere:
        return ShapeSphere::CreateNew();
    case Shape::ERay:
        return ShapeRay::CreateNew();
    case Shape::EOBB:
        return ShapeOBB::CreateNew();
    default:
        return nullptr;
    }
}

const ShapeAABB* AsAABB(const Shape* shape) {
    return ExactlyAs<ShapeAABB>(shape, Shape::EAABB);
}
const ShapeSphere* AsSphere(const Shape* shape) {
    return ExactlyAs<ShapeSphere>(shape, Shape::ESphere);
}
const ShapeRay* AsRay(const Shape* shape) {
    return ExactlyAs<ShapeRay>(shape, Shape::ERay);
}
const ShapeOBB* AsOBB(const Shape* shape) {
    return ExactlyAs<ShapeOBB>(shape, Shape::EOBB);
}
const ShapeTri* AsTri(const Shape* shape) {
    return ExactlyAs<ShapeTri>(shape, Shape::ETri);
}

void Quaternion_ToAxes(const _POINT4& q, _POINT3 axes[3]) {
    D3DXMATRIX m;
    QuaternionToMatrix(&q, &m);
    // With row vectors the rows of the rotation are the turned x, y and z axes.
    axes[0] = _POINT3(m._11, m._12, m._13);
    axes[1] = _POINT3(m._21, m._22, m._23);
    axes[2] = _POINT3(m._31, m._32, m._33);
}

namespace {

std::map<std::string, ShapeCreator>& ShapeClassMap() {
    // Built on the first call, so registration does not depend on the order in which static
    // objects are initialised.
    static std::map<std::string, ShapeCreator> map;
    return map;
}

// Wraps CreateNew in a function that returns Shape*, so that one creator type serves the whole
// map.
template <class T>
Shape* MakeShape() {
    return T::CreateNew();
}

}  // namespace

int RegisterShapeClasses() {
    // The initialiser of a function static runs once, so later calls only return 1.
    static const bool registered = [] {
        auto& map = ShapeClassMap();
        map.emplace("ShapeAABB", &MakeShape<ShapeAABB>);
        map.emplace("ShapeOBB", &MakeShape<ShapeOBB>);
        map.emplace("ShapeSphere", &MakeShape<ShapeSphere>);
        map.emplace("ShapeRay", &MakeShape<ShapeRay>);
        map.emplace("ShapeCapsule", &MakeShape<ShapeCapsule>);
        map.emplace("ShapePoint", &MakeShape<ShapePoint>);
        map.emplace("ShapeLine", &MakeShape<ShapeLine>);
        map.emplace("ShapeTri", &MakeShape<ShapeTri>);
        return true;
    }();
    return registered ? 1 : 0;
}

Shape* CreateShapeByName(const char* name) {
    // Must come before the lookup, because building a std::string key from null is undefined.
    if (name == nullptr)
        return nullptr;
    // Fills the map on demand, so callers need not register the classes first. The lookup is exact
    // and case-sensitive, and an unknown name gives null.
    RegisterShapeClasses();
    auto& map = ShapeClassMap();
    auto it = map.find(name);
    return it == map.end() ? nullptr : it->second();
}

}  // namespace D3D_Engine
