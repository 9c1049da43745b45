#pragma once
// Materials from P3D containers: a material entry of its own (type 6) or the block in front of a
// mesh's geometry, turned into the engine's material record (engine/MaterialRecord.h) with every
// buffer allocated as DestroyMaterial frees it. Texture names are resolved against the calling
// thread's current directory when loaded.
#include "engine/MaterialRecord.h"
#include "scene/SceneContent.h"
#include "scene/mesh/P3DReader.h"

namespace D3D_Engine {

// The bodies of the engine core's material seam (LoadMaterial, LoadMeshMaterial, CloneMaterial).
MATERIAL* ReadMaterial(const wchar_t* path, const char* name);
MATERIAL* ReadMeshMaterial(const wchar_t* path, const char* meshName);
MATERIAL* CopyMaterial(const MATERIAL* source, const char* newName);

// A material record (kind `kind`) holding the block's sub-materials; texture names resolved
// against `directory` (lower-cased, with a trailing separator). Null when memory runs out.
MATERIAL* NewMaterial(const P3DMaterialBlock& block, const std::wstring& directory);

// The resolved wide path of a stored texture name: names starting with '/', with a drive letter or
// with two separators are kept; others are appended to `directory` (one leading '\' dropped).
std::wstring ResolveTexturePath(const std::string& name, const std::wstring& directory);

}  // namespace D3D_Engine
