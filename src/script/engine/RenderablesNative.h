/*
 * Passes script calls on renderables and primitive batches on to the engine objects. Where a shim
 * checks an argument, the check stands ahead of the engine call, because a refusal leaves through
 * the Lua error and the call is never reached. Matrices are reported as argument 2, since self is
 * argument 1.
 */
#pragma once
// Shims of the renderable and primitive-batch entries: nil matrices and stream indices outside
// the batch's eight slots are refused with a script error before the engine reads them.
#include "engine/draw/PrimitiveData.h"
#include "engine/draw/Renderable.h"
#include "script/engine/ShapesNative.h"

// The draw records' array reaches scripts as "UnOrderArray<D3D_Engine::TRenderData>", the name the
// game's scripts cast by.
using D3D_Engine::UnOrderArray;

static inline void ScriptSetTransform(D3D_Engine::CRenderable* self, lua_State* L, D3DXMATRIX* matrix) {
    ShapeScriptRequire(L, matrix, 2, "SetTransform", "D3DXMATRIX");
    self->SetTransform(matrix);
}

static inline void ScriptTransform(D3D_Engine::CRenderable* self, lua_State* L, D3DXMATRIX* matrix) {
    ShapeScriptRequire(L, matrix, 2, "Transform", "D3DXMATRIX");
    self->Transform(matrix);
}

static inline void ScriptGetTransform(D3D_Engine::CRenderable* self, lua_State* L, D3DXMATRIX* matrix) {
    ShapeScriptRequire(L, matrix, 2, "GetTransform", "D3DXMATRIX");
    self->GetTransform(matrix);
}

static inline const D3D_Engine::CRenderable* ScriptGetDepend(const D3D_Engine::CRenderable* self) {
    return self->GetDepend();
}

static inline const D3D_Engine::CBaseParam* ScriptGetBaseParam(const D3D_Engine::CRenderable* self) {
    // The cast selects the non-const GetBaseParam, and the result goes out const again. Scripts
    // get the address of the object the engine refers to, not a copy.
    return &const_cast<D3D_Engine::CRenderable*>(self)->GetBaseParam();
}

static inline UnOrderArray<D3D_Engine::TRenderData>* ScriptGetRenderData(D3D_Engine::CRenderable* self) {
    return &self->GetRenderData();
}

static inline void ScriptRequireStream(lua_State* L, long long stream, const char* entry) {
    // The wide signed parameter keeps both int and unsigned callers exact: -1 fails the first
    // test, and an unsigned 4294967295 stays positive and fails the second.
    if (stream < 0 || stream >= D3D_Engine::PrimitiveData::kMaxStreams) {
        char message[96];
        // The 7 is written out in the text, so it must change along with kMaxStreams.
        std::snprintf(message, sizeof message, "%s: stream %lld is outside 0 to 7", entry, stream);
        scripterrors::RaiseFormatted(L, "%s", message);
    }
}

static inline bool ScriptSetStreamStage(D3D_Engine::PrimitiveData* self, lua_State* L, unsigned int stream,
                                        IDirect3DVertexBuffer9* buffer, unsigned int stride, unsigned int offset) {
    ScriptRequireStream(L, stream, "SetStreamStage");
    // The cast to int cannot change the value, as only 0 to 7 gets past the check.
    return self->SetStreamStage(static_cast<int>(stream), buffer, stride, offset) != 0;
}

static inline IDirect3DVertexBuffer9* ScriptGetStream(const D3D_Engine::PrimitiveData* self, lua_State* L, int stream) {
    ScriptRequireStream(L, stream, "GetStream");
    return self->GetStream(stream);
}

static inline unsigned int ScriptGetStreamStride(const D3D_Engine::PrimitiveData* self, lua_State* L, int stream) {
    ScriptRequireStream(L, stream, "GetStreamStride");
    return self->GetStreamStride(stream);
}
