#pragma once
// Emitter definitions: the numbers read from an emitter file, the source shape particles are born
// in and the template object cloned for every particle. Shared through the engine's
// emitter-definition pool; emitters only read them.
#include "scene/SceneContent.h"
#include "scene/particles/EmitterFileReader.h"

namespace D3D_Engine {
class CRenderable;
class Shape;
}  // namespace D3D_Engine

struct TEmitterData {
    D3D_Engine::TEmitterParams P;
    D3D_Engine::Shape* pSource = nullptr;        // owned
    D3D_Engine::CRenderable* pObject = nullptr;  // owned template, never drawn
    int32_t iObjectType = 0;                     // 64 billboard, 128 emitter, 0 none
};

namespace D3D_Engine {

// Builds a definition from a record read from the file at `path` (used for the self-reference
// check of nested emitter files). Null when the record names an emitter file that is already
// being loaded on this thread, directly or through others.
TEmitterData* BuildEmitterData(const TEmitterFileRecord& record);

// Emitter files nest (a particle may itself be an emitter); nesting deeper than this is refused.
constexpr int kMaxEmitterNesting = 8;

}  // namespace D3D_Engine
