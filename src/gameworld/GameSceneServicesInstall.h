#pragma once
// The scene layer's side of the game manager's scene switching and sounds (game/
// GameSceneServices.h): scenes are CSceneManager objects, sounds come from a scene audio (the
// resource manager's audio pool unless a test gives its own).
class ISceneAudio;

namespace gameworld {

// Installs the services in the game manager; `audio` null uses the audio pool. New scenes are
// given the same audio.
void InstallGameSceneServices(ISceneAudio* audio = nullptr);
// Removes them.
void UninstallGameSceneServices();

}  // namespace gameworld
