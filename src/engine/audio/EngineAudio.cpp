/*
 * Keeps one process-wide system pointer; the release store and acquire load let a reader see the
 * system's prior set-up.
 */
#include "engine/audio/EngineAudio.h"

#include <atomic>

namespace D3D_Engine {

namespace {
std::atomic<AudioSystem*> g_pEngineAudio{nullptr};
}  // namespace

AudioSystem* GetEngineAudioSystem() {
    return g_pEngineAudio.load(std::memory_order_acquire);
}

void SetEngineAudioSystem(AudioSystem* system) {
    g_pEngineAudio.store(system, std::memory_order_release);
}

}  // namespace D3D_Engine
