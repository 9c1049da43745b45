#pragma once
// Shims of the texture entries.
#include "engine/Texture.h"
#include "script/engine/ShapesNative.h"

// True when the object at `object` is owned by Lua's collector.
static inline bool ScriptOwnedByLua(lua_State* L, void* object) {
    lua_pushstring(L, "tolua_gc");
    lua_rawget(L, LUA_REGISTRYINDEX);
    lua_pushlightuserdata(L, object);
    lua_rawget(L, -2);
    const bool owned = !lua_isnil(L, -1);
    lua_pop(L, 2);
    return owned;
}

// Release keeps the script's value while references remain (a cloned texture stays usable);
// the release that deletes the texture empties it.
// A texture the script owns is deleted by its collector: a Release that would delete it first
// would leave the collector a freed object.
static inline int ScriptTextureRelease(D3D_Engine::Texture* self, lua_State* L) {
    if (ScriptOwnedByLua(L, self) && self->m_iRefCount <= 1)
        tolua_error(L, "Release would delete a texture the script owns (its collector deletes it)", nullptr);
    const int remaining = self->Release();
    // The last reference went: the script's value (self, argument 1) is dead from here on.
    if (remaining <= 0)
        client_tolua_release_object(L, 1);
    return remaining;
}

namespace D3D_Engine {

inline TEXTUREFRAME* ScriptCreateTextureFrame(int width, int height, _FRGBA colour, bool mipmaps) {
    return CreateTextureFrame(width, height, colour.r, colour.g, colour.b, colour.a, mipmaps ? TRUE : FALSE);
}

// Deletes the surface and releases its texture. A surface the script owns is left to its
// collector (refused here). The surface's script value, and the texture's when its last
// reference goes, are emptied.
inline bool ScriptReleaseSurface(lua_State* L, SURFACE* surface) {
    if (surface == nullptr)
        return false;
    if (ScriptOwnedByLua(L, surface))
        tolua_error(L, "ReleaseSurface would delete a surface the script owns (its collector deletes it)", nullptr);
    Texture* texture = surface->lpTex;
    if (texture != nullptr && texture->m_iRefCount <= 1) {
        tolua_pushusertype(L, texture, "D3D_Engine::Texture");
        client_tolua_release_object(L, -1);
        lua_pop(L, 1);
    }
    // The surface (argument 1) is deleted: the script's value is dead from here on.
    client_tolua_release_object(L, 1);
    return ReleaseSurface(surface) != 0;
}

inline Texture* ScriptCreateTexture(int width, int height, _FRGBA colour, bool mipmaps) {
    return CreateTexture(width, height, colour.r, colour.g, colour.b, colour.a, mipmaps ? TRUE : FALSE);
}

inline Texture* ScriptLoadTexture(const char* file, bool restoreDirectory, bool mipmaps) {
    if (file == nullptr)
        return nullptr;
    return LoadTexture(file, restoreDirectory ? TRUE : FALSE, mipmaps ? TRUE : FALSE);
}

inline Texture* ScriptCloneTexture(Texture* texture) {
    if (texture != nullptr)
        CloneTexture(texture);
    return texture;
}

}  // namespace D3D_Engine
