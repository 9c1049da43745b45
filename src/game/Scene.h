#pragma once
// The scene interface: the objects standing in one loaded map and the scene's services to the
// cameras, the objects and the scripts. The base operations keep the objects (keyed by their full
// 64-bit id) and the two queues through which objects enter and leave; CSceneManager
// (gameworld/SceneManager.h) is the implementation with a terrain.
//
// Objects ask to enter or leave at any time, also while the scene walks its objects: the requests
// wait in the queues until LogicEnterLeave moves them. The scene does not own its objects; it only
// sends them their notifications. Used on the main thread only.
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"
#include "game/Int64.h"
#include "game/SceneLink.h"

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <unordered_map>
#include <vector>

class CCameraManager;
class IObject;
namespace D3D_Engine {
class CTerrain;
class Texture;
struct TerrainPickResult;
}  // namespace D3D_Engine

class IScene {
public:
    IScene() = default;
    // Every link still naming the scene is emptied.
    virtual ~IScene();
    IScene(const IScene&) = delete;
    IScene& operator=(const IScene&) = delete;

    virtual int Initialize();
    // Every object leaves (ClearAllObjects), and the camera manager is detached.
    virtual void Release();
    virtual IObject* GetSceneObject(Int64 id);
    // The first object waiting to enter with that id.
    virtual IObject* GetSceneEnterObject(Int64 id);
    virtual void RequestEnterScene(IObject* object);
    // An object in the scene is queued to leave; objects still waiting to enter with that id leave
    // the queue at once (told OnLeaveScene, never OnEnterScene).
    virtual void RequestLeaveScene(Int64 id);
    // Drops the first queued leave of that id.
    virtual void CancelLeaveScene(Int64 id);
    // The queues, then every object's Logic in id order.
    virtual void Logic(float dt);
    virtual void LogicEnterLeave(float dt);
    // Draws a texture over the ground for this frame: rect is (x1, y1, x2, y2) in world units, the
    // angle in degrees; `quad` chooses a flat quad at `height` (+ `lift`) over a decal projected on
    // the terrain within 10 units of `height`; `mode` is the decal's blending.
    virtual void DrawTexToRect(D3D_Engine::_POINT4 rect, D3D_Engine::Texture* texture, float angle, DWORD colour,
                               int mode, bool quad, float height, float lift = 0.0f);
    virtual bool GetMousePosOnTerrain(D3D_Engine::_POINT3* out);
    virtual float GetTerrainHeight(float x, float y) = 0;
    // The nearest object of the kind hit by the segment whose user-select bits miss `mask`;
    // `distance` is its distance (3.4e38 and null when none is hit).
    virtual IObject* PickSceneObject(const D3D_Engine::_POINT3 segment[2], float& distance, unsigned objectType,
                                     IObject* exclude, Int64 mask);
    virtual int Pick(const D3D_Engine::_POINT3 segment[2], float param, D3D_Engine::TerrainPickResult* result);
    // Where the camera is: the scene streams its terrain round it.
    virtual void SetCameraPosition(float x, float y, float z);
    virtual float GetHeight(const D3D_Engine::_POINT3& point);
    virtual D3D_Engine::CTerrain* GetTerrainPtr();
    virtual void RenderAllTexRect();
    // Adds the object under its id and tells it it entered; false (and nothing sent) when the id
    // is taken.
    virtual bool AddSceneObject(IObject* object);
    virtual void RemoveSceneObject(Int64 id);

    // Waiting objects are told they entered and then that they left; objects in the scene that
    // they left; each object once, however often it asked to enter; the queues and the map are
    // emptied. No object is deleted.
    void ClearAllObjects();
    // Also tells the camera manager its scene (null stores no manager and tells nobody).
    void SetCameraManager(CCameraManager* manager);
    CCameraManager* GetCameraManager();

    const std::list<IObject*>& GetEnterList() const { return m_EnterList; }
    const std::list<Int64>& GetLeaveList() const { return m_LeaveList; }

    // An object about to be freed leaves the map and the queues without a word (its owner frees it now).
    void ForgetObject(IObject* object);

    // An object that changes its id while it names this scene (IObject::SetObjectID): if it waits
    // to enter, it is found by its new id from now on.
    void OnObjectIdChanged(IObject* object, Int64 oldId);

    std::map<Int64, IObject*> m_Objects;

protected:
    std::list<IObject*> m_EnterList;
    std::list<Int64> m_LeaveList;
    CCameraManager* m_pCameraManager = nullptr;

private:
    // The queues by id, so that a request or a look-up by id reaches only the entries of that id,
    // however long the queues are. Each id's entries stand in queue order.
    struct WaitingEntry {
        uint64_t uOrder;  // when it was queued: the list's order
        std::list<IObject*>::iterator itAt;
    };
    void ForgetQueues();
    std::unordered_map<int64_t, std::vector<WaitingEntry>> m_EnterById;
    std::unordered_map<int64_t, std::deque<std::list<Int64>::iterator>> m_LeaveById;
    uint64_t m_uEnterOrder = 0;
    friend class SceneLink;
    SceneLink* m_pLinks = nullptr;  // the links naming this scene, a list through their own fields
};
