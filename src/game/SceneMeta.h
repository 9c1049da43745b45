#pragma once
// The description of a scene to load: which map (terrain configuration), the time of day, whether
// the ground is drawn, the first camera and the background music. Scripts fill one in and hand it
// to a scene (CSceneManager::SetSceneID), which keeps the pointer.
#include "engine/EngineMath.h"

#include <string>

// The first camera's points: a point to the game, and to scripts a data-table cell of three floats
// (Array3<float,float,float>), which a script may assign whole from another cell.
struct SceneMetaPoint : D3D_Engine::_POINT3 {
    SceneMetaPoint() = default;
    SceneMetaPoint(const D3D_Engine::_POINT3& p) : D3D_Engine::_POINT3(p) {}
    // Any record of three coordinates x, y, z: a point or a cell.
    template <class Cell>
    SceneMetaPoint& operator=(const Cell& cell) {
        x = static_cast<float>(cell.x);
        y = static_cast<float>(cell.y);
        z = static_cast<float>(cell.z);
        return *this;
    }
};

class CSimpleMetaScene {
public:
    int m_iID = -1;
    // UTF-8 path of the terrain configuration file.
    std::string m_strSceneFileName;
    // The time of day at load, in quarter hours.
    int m_iDefaultTime = 0;
    bool m_bIsShowTerrain = true;
    SceneMetaPoint m_CameraPos;
    SceneMetaPoint m_CameraTarget;
    int m_iBackgroundSound = -1;
};
