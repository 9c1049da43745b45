#pragma once
// The script side of the game manager's scene switching, sounds and global helpers: entries whose
// arguments scripts give in another form than the native functions take.
#include "engine/image/Texture.h"
#include "game/GameManager.h"
#include "game/SceneMeta.h"

#include <string>

// The texture path arrives as UTF-8.
static inline bool LoadTerrainObjRectTex(CGameManager* self, int id, const char* path) {
    if (!path)
        return false;
    const std::wstring wide = UTF8ToWString(path);
    if (wide.empty())
        return false;
    return self->LoadTerrainObjRectTex(id, wide.c_str());
}

// A surface loaded from the UTF-8 file name; nil when it cannot be loaded.
static inline D3D_Engine::SURFACE* GameScriptLoadSurface(const char* name) {
    if (!name)
        return nullptr;
    const std::wstring wide = UTF8ToWString(name);
    if (wide.empty())
        return nullptr;
    return D3D_Engine::CreateSurfaceFromFile(wide.c_str());
}

static inline bool GameScriptCreateRecordDirectory(const char* root, const char* name, const char* sub) {
    return CreateRecordDirectory(root, name, sub);
}

static inline Int64 GameScriptGenSceneObjectID(const char* text) {
    return GenSceneObjectID(text);
}
