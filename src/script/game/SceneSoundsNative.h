#pragma once
// The native side of the scene sound entries (SceneSounds.pkg).
#include "engine/EngineMath.h"
#include "gameworld/SceneSound.h"
