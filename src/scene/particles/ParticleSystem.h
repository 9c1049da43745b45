#pragma once
// The particle system's global state: the three object pools (billboards, particles, emitters),
// the billboard drawing switch and the end-of-scene flush of the fourteen billboard batch pools.
// InitParticle and ReleaseParticle are declared in scene/SceneContent.h.
#include "scene/SceneContent.h"
#include "scene/particles/ClassPool.h"

namespace D3D_Engine {

class BillBoard;
class PEmitter;
class Particle;

constexpr int32_t kBillBoardPoolSize = 20000;
constexpr int32_t kParticlePoolSize = 15000;
constexpr int32_t kEmitterPoolSize = 10000;

// Null outside InitParticle .. ReleaseParticle.
ClassPool<BillBoard>* GetBillBoardPool();
ClassPool<Particle>* GetParticlePool();
ClassPool<PEmitter>* GetEmitterPool();

void SetRenderBillBoard(bool on);
bool GetRenderBillBoard();

// Draws every quad queued in the batch pools in the fixed pass order (normal, screen, multiply,
// soft, displacement) and empties all fourteen pools.
void RenderAllBillBoard();

// Registers "BillBoard" and "PEmitter" in the renderable class registry (done at program start).
void RegisterParticleClasses();

}  // namespace D3D_Engine
