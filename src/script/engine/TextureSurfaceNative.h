#pragma once
// Shims of the texture entries.
#include "engine/frame/PostProcess.h"
#include "engine/image/Texture.h"
#include "game/GameManager.h"
#include "game/camera/CameraManager.h"
#include "script/engine/ShapesNative.h"

#include <cstdint>
#include <vector>

// A wide string that native code hands to a script: the object points at a zero-terminated
// string of 32-bit characters that stays its owner's. Scripts cannot make one.
struct Wstring {
    const wchar_t* m_pString = nullptr;
};

// One 32-bit pixel in memory order red, green, blue, alpha. An RGBA value in a script points at
// the first of a block of pixels that native code handed over.
struct RGBA {
    uint8_t r = 0, g = 0, b = 0, a = 0;
};

// True when the surface is a picture the game's camera manager lent the scripts (GetDCTex).
static inline bool ScriptSurfaceOfAHolder(const D3D_Engine::SURFACE* surface) {
    CGameManager* game = CGameManager::GetGameManager(0);
    CCameraManager* cameras = game ? game->GetCameraManager() : nullptr;
    return cameras && cameras->HoldsSurface(surface);
}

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

// The references to engine textures the scripts of a state took (CreateTexture, LoadTexture,
// CloneTexture) and have not given back (Release, ReleaseSurface), counted by address in the
// registry. A script may keep a texture to its end: the state gives back what is left when it
// closes, before the engine that holds the textures' frames goes.
constexpr const char* kScriptTextureReferencesKey = "client.script_texture_references";

// The registry's count table (pushed), made on first use with a finalizer that runs when the state closes.
static inline void ScriptTextureReferencesPush(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kScriptTextureReferencesKey);
    if (lua_istable(L, -1))
        return;
    lua_pop(L, 1);
    lua_newtable(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kScriptTextureReferencesKey);
    // A box kept in the registry is collected only when the state closes: its finalizer gives back
    // what the counts hold.
    lua_newuserdata(L, 1);
    lua_newtable(L);
    lua_pushcfunction(L, [](lua_State* state) -> int {
        lua_getfield(state, LUA_REGISTRYINDEX, kScriptTextureReferencesKey);
        if (!lua_istable(state, -1))
            return 0;
        lua_pushnil(state);
        while (lua_next(state, -2)) {
            auto* texture = static_cast<D3D_Engine::Texture*>(lua_touserdata(state, -2));
            for (lua_Integer count = lua_tointeger(state, -1); count > 0; --count)
                D3D_Engine::ReleaseTexture(texture);
            lua_pop(state, 1);
        }
        lua_pop(state, 1);
        lua_pushnil(state);
        lua_setfield(state, LUA_REGISTRYINDEX, kScriptTextureReferencesKey);
        return 0;
    });
    lua_setfield(L, -2, "__gc");
    lua_setmetatable(L, -2);
    lua_setfield(L, LUA_REGISTRYINDEX, "client.script_texture_references_closer");
}

// One reference more (`change` 1) or less (-1) held by the scripts of L; a texture they hold
// none of is left alone. Returns `texture`.
static inline D3D_Engine::Texture* ScriptTextureReferences(lua_State* L, D3D_Engine::Texture* texture, int change) {
    if (texture == nullptr)
        return texture;
    ScriptTextureReferencesPush(L);
    lua_pushlightuserdata(L, texture);
    lua_rawget(L, -2);
    const lua_Integer held = lua_tointeger(L, -1);  // 0 when none
    lua_pop(L, 1);
    if (change > 0 || held > 0) {
        lua_pushlightuserdata(L, texture);
        if (held + change > 0)
            lua_pushinteger(L, held + change);
        else
            lua_pushnil(L);
        lua_rawset(L, -3);
    }
    lua_pop(L, 1);
    return texture;
}

// Release keeps the script's value while references remain (a cloned texture stays usable);
// the release that deletes the texture empties it.
// A texture the script owns is deleted by its collector: a Release that would delete it first
// would leave the collector a freed object.
static inline int ScriptTextureRelease(D3D_Engine::Texture* self, lua_State* L) {
    if (ScriptOwnedByLua(L, self) && self->m_iRefCount <= 1)
        scripterrors::RaiseFormatted(L, "Release would delete a texture the script owns (its collector deletes it)");
    ScriptTextureReferences(L, self, -1);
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
        scripterrors::RaiseFormatted(
            L, "ReleaseSurface would delete a surface the script owns (its collector deletes it)");
    if (ScriptSurfaceOfAHolder(surface))
        scripterrors::RaiseFormatted(
            L, "ReleaseSurface would delete a picture of the camera manager's dual camera (the manager frees it)");
    Texture* texture = surface->lpTex;
    ScriptTextureReferences(L, texture, -1);
    if (texture != nullptr && texture->m_iRefCount <= 1) {
        tolua_pushusertype(L, texture, "D3D_Engine::Texture");
        client_tolua_release_object(L, -1);
        lua_pop(L, 1);
    }
    // The surface (argument 1) is deleted: the script's value is dead from here on.
    client_tolua_release_object(L, 1);
    return ReleaseSurface(surface) != 0;
}

inline Texture* ScriptCreateTexture(lua_State* L, int width, int height, _FRGBA colour, bool mipmaps) {
    return ScriptTextureReferences(
        L, CreateTexture(width, height, colour.r, colour.g, colour.b, colour.a, mipmaps ? TRUE : FALSE), 1);
}

// The largest block of caller pixels turned into the engine's packed colours (4096 x 4096).
constexpr long long kScriptPixelLimit = 4096LL * 4096LL;

// Caller pixels (red, green, blue, alpha bytes) as the engine's packed colours (alpha in the top
// byte, then red, green, blue). False for a block beyond kScriptPixelLimit. No pixels, or no
// size, leave `packed` empty: the engine makes its placeholder or refuses the size itself.
inline bool ScriptPackPixels(const RGBA* pixels, int width, int height, std::vector<DWORD>& packed) {
    if (pixels == nullptr || width <= 0 || height <= 0)
        return true;
    const long long count = static_cast<long long>(width) * height;
    if (count > kScriptPixelLimit)
        return false;
    packed.resize(static_cast<size_t>(count));
    for (size_t i = 0; i < packed.size(); ++i)
        packed[i] = (static_cast<DWORD>(pixels[i].a) << 24) | (static_cast<DWORD>(pixels[i].r) << 16) |
                    (static_cast<DWORD>(pixels[i].g) << 8) | pixels[i].b;
    return true;
}

inline Texture* ScriptCreateTexture(lua_State* L, Wstring* name, int width, int height, RGBA* pixels, bool mipmaps) {
    std::vector<DWORD> packed;
    if (name == nullptr || name->m_pString == nullptr || !ScriptPackPixels(pixels, width, height, packed))
        return nullptr;
    return ScriptTextureReferences(
        L,
        CreateTexture(name->m_pString, width, height, packed.empty() ? nullptr : packed.data(), mipmaps ? TRUE : FALSE),
        1);
}

inline TEXTUREFRAME* ScriptCreateTextureFrame(Wstring* name, int width, int height, RGBA* pixels, bool mipmaps) {
    std::vector<DWORD> packed;
    if (name == nullptr || name->m_pString == nullptr || !ScriptPackPixels(pixels, width, height, packed))
        return nullptr;
    return CreateTextureFrame(name->m_pString, width, height, packed.empty() ? nullptr : packed.data(),
                              mipmaps ? TRUE : FALSE);
}

inline Texture* ScriptLoadTexture(lua_State* L, Wstring* file, bool restoreDirectory, bool mipmaps) {
    if (file == nullptr || file->m_pString == nullptr)
        return nullptr;
    return ScriptTextureReferences(
        L, LoadTexture(file->m_pString, restoreDirectory ? TRUE : FALSE, mipmaps ? TRUE : FALSE), 1);
}

inline Texture* ScriptLoadTexture(lua_State* L, const char* file, bool restoreDirectory, bool mipmaps) {
    if (file == nullptr)
        return nullptr;
    return ScriptTextureReferences(L, LoadTexture(file, restoreDirectory ? TRUE : FALSE, mipmaps ? TRUE : FALSE), 1);
}

inline Texture* ScriptCloneTexture(lua_State* L, Texture* texture) {
    if (texture != nullptr)
        CloneTexture(texture);
    return ScriptTextureReferences(L, texture, 1);
}

}  // namespace D3D_Engine
