#pragma once
// The scene interface: the objects standing in one loaded map and the scene's services to the
// cameras, the objects and the scripts. CSceneManager is its implementation.
//
// The scenes define the base operations; until they exist, SceneDefault.cpp gives the operations
// of a scene that holds nothing (the client and the tests link it as a library of its own).
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"

class CCameraManager;
class IObject;
struct Int64;
namespace D3D_Engine {
class CTerrain;
class Texture;
struct TerrainPickResult;
}  // namespace D3D_Engine

class IScene {
public:
    virtual int Initialize();
    virtual void Release();
    virtual IObject* GetSceneObject(Int64 id);
    virtual IObject* GetSceneEnterObject(Int64 id);
    virtual void RequestEnterScene(IObject* object);
    virtual void RequestLeaveScene(Int64 id);
    virtual void CancelLeaveScene(Int64 id);
    virtual void Logic(float dt);
    virtual void LogicEnterLeave(float dt);
    // Draws a texture over the ground for this frame: rect is (x1, y1, x2, y2) in world units, the
    // angle in degrees; `quad` chooses a flat quad at `height` (+ `lift`) over a decal projected on
    // the terrain within 10 units of `height`; `mode` is the decal's blending.
    virtual void DrawTexToRect(D3D_Engine::_POINT4 rect, D3D_Engine::Texture* texture, float angle, DWORD colour,
                               int mode, bool quad, float height, float lift = 0.0f);
    virtual bool GetMousePosOnTerrain(D3D_Engine::_POINT3* out);
    virtual float GetTerrainHeight(float x, float y) = 0;
    virtual IObject* PickSceneObject(const D3D_Engine::_POINT3 segment[2], float& distance, unsigned objectType,
                                     IObject* exclude, Int64 mask);
    virtual int Pick(const D3D_Engine::_POINT3 segment[2], float param, D3D_Engine::TerrainPickResult* result);
    // Where the camera is: the scene streams its terrain round it.
    virtual void SetCameraPosition(float x, float y, float z);
    virtual float GetHeight(const D3D_Engine::_POINT3& point);
    virtual D3D_Engine::CTerrain* GetTerrainPtr();
    virtual void RenderAllTexRect();
    virtual bool AddSceneObject(IObject* object);
    virtual void RemoveSceneObject(Int64 id);

    void ClearAllObjects();
    void SetCameraManager(CCameraManager* manager);
    CCameraManager* GetCameraManager();

protected:
    CCameraManager* m_pCameraManager = nullptr;
};
