#pragma once
// The description of a scene to load: which map (terrain configuration), the time of day, whether
// the ground is drawn, the first camera and the background music. Scripts fill one in and hand it
// to a scene (CSceneManager::SetSceneID), which keeps the pointer.
#include "engine/EngineMath.h"

#include <string>

class CSimpleMetaScene {
public:
    int m_iID = -1;
    // UTF-8 path of the terrain configuration file.
    std::string m_strSceneFileName;
    // The time of day at load, in quarter hours.
    int m_iDefaultTime = 0;
    bool m_bIsShowTerrain = true;
    D3D_Engine::_POINT3 m_CameraPos;
    D3D_Engine::_POINT3 m_CameraTarget;
    int m_iBackgroundSound = -1;
};
