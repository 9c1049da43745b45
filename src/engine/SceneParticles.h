#pragma once
// Part of the seam to the scene content (with SceneServices.h): the particle system's fixed pools,
// created at engine start-up and destroyed at release. The scene content defines these; the engine
// only declares them.

// Creates the billboard, particle and emitter pools.
void InitParticle();
// Destroys the emitter, particle and billboard pools; a second call does nothing.
void ReleaseParticle();
