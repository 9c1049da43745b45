#pragma once
// The engine's audio system as the scene content reaches it: the game layer owns the one system and
// registers it here while it is initialised; effect packages create their sounds through it. Without
// one (no sound output, or tests that make none) elements create no sound.
namespace D3D_Engine {

class AudioSystem;

// The registered system, or null.
AudioSystem* GetEngineAudioSystem();
// Registers (or, with null, withdraws) the system. The owner withdraws it before destroying it.
void SetEngineAudioSystem(AudioSystem* system);

}  // namespace D3D_Engine
