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

class CSimpleMetaScene;

// What keeps a pointer to a description it does not own (a scene handed one by SetSceneID): told as
// the description goes, while its fields can still be read, so that it keeps a copy in its place. A
// script may free a description it made, and NewSMScene frees the manager's one at its next call,
// while a scene still points at it.
class ISceneMetaHolder {
public:
    virtual void SceneMetaGoing(const CSimpleMetaScene* meta) = 0;

protected:
    ~ISceneMetaHolder() = default;
};

// `holder` is told when `meta` goes (HoldSceneMeta), or no longer (LetGoSceneMeta). Any thread.
void HoldSceneMeta(const CSimpleMetaScene* meta, ISceneMetaHolder* holder);
void LetGoSceneMeta(const CSimpleMetaScene* meta, ISceneMetaHolder* holder);

class CSimpleMetaScene {
public:
    CSimpleMetaScene() = default;
    CSimpleMetaScene(const CSimpleMetaScene&) = default;
    CSimpleMetaScene& operator=(const CSimpleMetaScene&) = default;
    // Tells its holders, and the script host: a script's value of a freed description goes dead.
    ~CSimpleMetaScene();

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
