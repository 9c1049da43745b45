/*
 * Forwards script calls to the collision shapes, turning the pointers Lua supplies into the
 * references most shape methods take. Such a shim first runs ShapeScriptRequire on each pointer
 * and only then dereferences it. The SetLocal shims share one name and are told apart by the type
 * of self, so a caller must hold the concrete shape type; none accepts a plain Shape. Release also
 * reads tolua's ownership table in the Lua registry before it lets a reference go.
 */
#pragma once
// Shims of the collision-shape entries. Each is named as its Lua entry and takes self first.
// An entry whose object argument would be read refuses nil with the entry's own argument message
// (the run time lets nil through every object check); Release refuses to delete a shape that the
// script owns, which its collector deletes later.
#include "scene/shape/ShapeIntersect.h"
#include "script/ToluaSupport.h"

#include <cstdio>

// Raises "#ferror in function 'entry'." for a nil object at `position` (type `type` expected).
static inline void ShapeScriptRequire(lua_State* L, const void* object, int position, const char* entry,
                                      const char* type) {
    // The usual case returns without touching the Lua stack.
    if (object != nullptr)
        return;
    char message[96];
    // In tolua's convention the leading #f marks an argument error, for which the record below
    // supplies the position and the expected type.
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", entry);
    tolua_Error error;
    error.index = position;
    // Zero says that the argument is a single value, not an element of an array.
    error.array = 0;
    error.type = type;
    // Callers dereference the object straight after this function, so they rely on the error call
    // not returning for nil.
    client_tolua_error(L, message, &error);
}

// These are macros so that the literal can be joined to a prefix: "const " SHAPE_P3 becomes "const
// D3D_Engine::_POINT3". They are undefined at the end, which keeps them from files that include
// this one.
#define SHAPE_P3 "D3D_Engine::_POINT3"
#define SHAPE_P4 "D3D_Engine::_POINT4"

static inline D3D_Engine::Shape* ShapeScriptCreateShape(int kind) {
    return D3D_Engine::CreateShape(kind);
}

static inline bool IntersectShapes(lua_State* L, const D3D_Engine::Shape* a, const D3D_Engine::Shape* b) {
    // The shapes count as arguments 2 and 3 although there is no self here; the numbers serve the
    // error text only.
    ShapeScriptRequire(L, a, 2, "IntersectShapes", "const D3D_Engine::Shape");
    ShapeScriptRequire(L, b, 3, "IntersectShapes", "const D3D_Engine::Shape");
    return D3D_Engine::IntersectShapes(a, b);
}

// A shape the script owns is deleted by its collector: a Release that would delete it first
// would leave the collector a freed object.
static inline int Release(D3D_Engine::Shape* self, lua_State* L) {
    // tolua keeps the objects its collector must delete in a registry table under this key,
    // indexed by address.
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, self);
    // The first lookup left the table on top and the address now lies above it, so the table is at
    // -2. The raw lookup replaces the address with the entry, nil when the script does not own the
    // shape.
    lua_rawget(L, -2);
    const bool owned = !lua_isnil(L, -1);
    // Drops the entry and the table, leaving the stack as it was on entry; the ownership answer
    // had to be read before this.
    lua_pop(L, 2);
    // An owned shape with a count of 2 may be released, as one reference remains for the
    // collector. With a count of 1 the call is refused. A shape the script does not own passes at
    // either count.
    if (owned && self->m_iRefCount <= 1)
        scripterrors::RaiseFormatted(L, "Release would delete a shape the script owns (its collector deletes it)");
    return self->Release();
}

static inline void SetLocalPos(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT3* pos) {
    ShapeScriptRequire(L, pos, 2, "SetLocalPos", SHAPE_P3);
    self->SetLocalPos(*pos);
}

static inline void SetLocalOrientation(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT4* orientation) {
    ShapeScriptRequire(L, orientation, 2, "SetLocalOrientation", SHAPE_P4);
    self->SetLocalOrientation(*orientation);
}

static inline void SetLocalScale(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT3* scale) {
    ShapeScriptRequire(L, scale, 2, "SetLocalScale", SHAPE_P3);
    self->SetLocalScale(*scale);
}

static inline void RandPoint(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT3* out) {
    ShapeScriptRequire(L, out, 2, "RandPoint", SHAPE_P3);
    // The point is the output here: the shape writes its result into the script's own object, so
    // nil would leave nowhere to write.
    self->RandPoint(out);
}

static inline D3D_Engine::Shape* ToShape(D3D_Engine::Shape* self, int kind, D3D_Engine::Shape* target) {
    // A nil target is not refused here and reaches the shape as a null pointer.
    return self->ToShape(kind, target);
}

// The script hands one record: a shape that needs more writes nothing and answers 0.
static inline unsigned int GetVBData(D3D_Engine::Shape* self, D3D_Engine::_VBXYZ* buffer, unsigned int count) {
    // With a buffer, a count of 36 is cut to 1, so the shape is never told of more room than the
    // script's single record has; 0 and 1 stay as they are. Without a buffer the count goes on
    // unchanged.
    return self->GetVBData(buffer, buffer != nullptr && count > 1 ? 1u : count);
}

// Only the default colour: a userdata is no colour record the shape could read safely.
static inline bool Render(D3D_Engine::Shape* self, lua_State* L, void* colour) {
    if (colour != nullptr)
        scripterrors::RaiseFormatted(L, "Render takes nil (the default colour)");
    return self->Render(nullptr);
}

static inline void SetWorldPos(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT3* pos) {
    ShapeScriptRequire(L, pos, 2, "SetWorldPos", SHAPE_P3);
    self->SetWorldPos(*pos);
}

static inline void SetWorldOrientation(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT4* orientation) {
    ShapeScriptRequire(L, orientation, 2, "SetWorldOrientation", SHAPE_P4);
    self->SetWorldOrientation(*orientation);
}

static inline void SetWorldScale(D3D_Engine::Shape* self, lua_State* L, D3D_Engine::_POINT3* scale) {
    ShapeScriptRequire(L, scale, 2, "SetWorldScale", SHAPE_P3);
    self->SetWorldScale(*scale);
}

static inline void SetExtents(D3D_Engine::ShapeAABB* self, lua_State* L, D3D_Engine::_POINT3* size) {
    ShapeScriptRequire(L, size, 2, "SetExtents", SHAPE_P3);
    self->SetExtents(*size);
}

static inline bool Copy(D3D_Engine::ShapeAABB* self, lua_State* L, D3D_Engine::Shape* other) {
    ShapeScriptRequire(L, other, 2, "Copy", "D3D_Engine::Shape");
    return self->Copy(other);
}

static inline void SetLocal(D3D_Engine::ShapeAABB* self, lua_State* L, D3D_Engine::_POINT3* min,
                            D3D_Engine::_POINT3* max) {
    ShapeScriptRequire(L, min, 2, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, max, 3, "SetLocal", SHAPE_P3);
    self->SetLocal(*min, *max);
}

static inline void SetLocal(D3D_Engine::ShapeOBB* self, lua_State* L, D3D_Engine::_POINT3* center,
                            D3D_Engine::_POINT3* extents, D3D_Engine::_POINT4* orientation) {
    ShapeScriptRequire(L, center, 2, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, extents, 3, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, orientation, 4, "SetLocal", SHAPE_P4);
    self->SetLocal(*center, *extents, *orientation);
}

static inline void SetLocal(D3D_Engine::ShapeSphere* self, lua_State* L, float radius, D3D_Engine::_POINT3* center) {
    // The radius is argument 2, which puts the centre at 3.
    ShapeScriptRequire(L, center, 3, "SetLocal", SHAPE_P3);
    self->SetLocal(radius, *center);
}

static inline void SetLocal(D3D_Engine::ShapeRay* self, lua_State* L, D3D_Engine::_POINT3* origin,
                            D3D_Engine::_POINT3* direction) {
    ShapeScriptRequire(L, origin, 2, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, direction, 3, "SetLocal", SHAPE_P3);
    self->SetLocal(*origin, *direction);
}

static inline void SetOrigin(D3D_Engine::ShapeRay* self, lua_State* L, const D3D_Engine::_POINT3* origin) {
    ShapeScriptRequire(L, origin, 2, "SetOrigin", "const " SHAPE_P3);
    self->SetOrigin(*origin);
}

static inline void SetDirection(D3D_Engine::ShapeRay* self, lua_State* L, const D3D_Engine::_POINT3* direction) {
    ShapeScriptRequire(L, direction, 2, "SetDirection", "const " SHAPE_P3);
    self->SetDirection(*direction);
}

// Each end point only when given (nil keeps it).
static inline void SetLocal(D3D_Engine::ShapeCapsule* self, D3D_Engine::_POINT3* p0, D3D_Engine::_POINT3* p1,
                            float radius) {
    // Nothing is dereferenced here, so the shim needs neither a nil check nor the Lua state.
    self->SetLocal(p0, p1, radius);
}

static inline void SetLocal(D3D_Engine::ShapeLine* self, lua_State* L, D3D_Engine::_POINT3* p0,
                            D3D_Engine::_POINT3* p1) {
    ShapeScriptRequire(L, p0, 2, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, p1, 3, "SetLocal", SHAPE_P3);
    self->SetLocal(*p0, *p1);
}

static inline void SetLocal(D3D_Engine::ShapeTri* self, lua_State* L, D3D_Engine::_POINT3* p0, D3D_Engine::_POINT3* p1,
                            D3D_Engine::_POINT3* p2) {
    ShapeScriptRequire(L, p0, 2, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, p1, 3, "SetLocal", SHAPE_P3);
    ShapeScriptRequire(L, p2, 4, "SetLocal", SHAPE_P3);
    self->SetLocal(*p0, *p1, *p2);
}

static inline bool RayCastFace(D3D_Engine::ShapeTri* self, lua_State* L, D3D_Engine::ShapeRay* ray, float* distance) {
    ShapeScriptRequire(L, ray, 2, "RayCastFace", "D3D_Engine::ShapeRay");
    // Only the ray is dereferenced here; the distance pointer goes on as given.
    return self->RayCastFace(*ray, distance);
}

#undef SHAPE_P3
#undef SHAPE_P4
