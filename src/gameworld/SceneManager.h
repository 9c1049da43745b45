#pragma once
// The scene implementation: one loaded map (its terrain with the region, weather and terrain-object
// managers), the game objects standing in it (IScene), its ambient sounds and its background
// music, loaded either on the calling thread (InitializeImpl) or on a loading thread of its own
// (Initialize), and drawn in passes each frame from the script's frame handler.
//
// Load states (GetInitComplete): 0 not loaded or loading, 1 loaded, -1 load failed, -2 cancelled
// (set by the owner while the thread loads; the thread keeps it). Until the state is 1 only the
// loading thread touches the terrain and the sounds; the state itself is atomic.
//
// Each Initialize starts a thread that is handed this scene directly. A scene's destructor waits
// for its loading threads, so a scene is never freed under its thread; an owner that does not want
// to wait gives the scene up with CSceneLoadThreads::Abandon, which frees it once its thread ends.
#include "game/Int64.h"
#include "game/Scene.h"
#include "game/SceneMeta.h"
#include "gameworld/SceneSound.h"

#include <atomic>
#include <map>
#include <memory>
#include <vector>

class CAudioInfo;
class CEffect;
class CGameIntroduce;
class CRoleAnimateInfo;
class CRoleModelInfo;
class ISceneAudio;

class CSceneManager : public IScene, public ISceneMetaHolder {
public:
    CSceneManager();
    // Waits for the scene's loading threads; frees the containers without notifying anyone (the
    // objects are not the scene's) and detaches the camera manager. The terrain and the music are
    // left to Release.
    ~CSceneManager() override;
    CSceneManager(const CSceneManager&) = delete;
    CSceneManager& operator=(const CSceneManager&) = delete;

    using IScene::Initialize;
    using IScene::Release;

    // ---- IScene ----
    void Logic(float dt) override;
    bool GetMousePosOnTerrain(D3D_Engine::_POINT3*) override { return false; }
    float GetTerrainHeight(float x, float y) override;
    void SetCameraPosition(float x, float y, float z) override;
    float GetHeight(const D3D_Engine::_POINT3& point) override;
    D3D_Engine::CTerrain* GetTerrainPtr() override { return m_pTerrain; }

    // ---- Loading ----
    // Keeps the pointer; should its owner free the description first, the scene keeps a copy.
    void SetSceneID(CSimpleMetaScene* meta, int lineID);
    void SceneMetaGoing(const CSimpleMetaScene* meta) override;
    void SetLoadPosition(float x, float y, float z);
    // Loads on a new loading thread, with `terrain` handed over from the previous scene or null
    // (the map of the description is loaded). The state is 0 until the thread ends. 1 when the
    // thread started, 0 (state -1) when it could not be. The thread reads a copy of the
    // description taken here: its owner may free it while the thread still loads.
    virtual int Initialize(D3D_Engine::CTerrain* terrain);
    // Loads on the calling thread. 1 when loaded (or already loaded), 0 when the description is
    // missing or its terrain cannot be loaded.
    virtual int InitializeImpl();
    void SetInitComplete(int state) { m_iInitComplete.store(state, std::memory_order_release); }
    int GetInitComplete() const { return m_iInitComplete.load(std::memory_order_acquire); }
    // After the load: the complete-show event, then the scene's own music unless blocked.
    void OnInitComplete();
    // The same description chosen again: objects leave, the terrain streams at the load position.
    int Reset(int lineID);
    // Only in state 1: objects leave, the camera manager is detached, the terrain (and with it the
    // music) released when asked, the sounds deleted; the state goes back to 0.
    void Release(bool releaseTerrain, bool releaseMusic = true);
    // The description's pointer and counters.
    CSimpleMetaScene* GetMetaScene() { return m_pMetaScene; }
    int GetMetaSceneID();
    int GetSceneLineID() const { return m_iSceneLineID; }
    const D3D_Engine::_POINT3& GetLoadPosition() const { return m_LoadPosition; }
    // The next object id of the scene (64-bit, from 1).
    Int64 GenObjectID();

    // ---- Drawing ----
    void Render2D() {}
    void Render3D();
    // The ground alone; returns the terrain mask it used (RenderPost takes it back).
    unsigned RenderTerrain();
    void RenderPost(unsigned flags);
    void SetRenderSceneFlag(bool on);
    bool GetRenderSceneFlag() const { return m_bRenderSceneFlag; }
    void SetOnlyRenderFlag(bool on);
    bool GetOnlyRenderFlag() const { return m_bOnlyRenderFlag; }
    void SetWeatherTime(float t);

    // ---- Sound ----
    CSceneSoundManager* GetSceneSoundManager() { return &m_SceneSoundManager; }
    CAudioInfo* GetBackgroundMusic() { return m_pBackgroundMusic; }
    // id -1: the description's music; -2: `music` as handed over (no lookup). Does not play.
    int SetBackgroundMusic(int id = -1, CAudioInfo* music = nullptr);
    int PlayBackgroundMusic();
    void StopBackgroundMusic();
    // The next OnInitComplete leaves the music alone.
    void BlockInitBgm() { m_bBlockInitBgm = true; }
    // Where the scene's sounds and music come from (the audio pool unless set; null restores it).
    void SetAudio(ISceneAudio* audio);

    // ---- Services for the scripts (SceneServices.cpp) ----
    // What a pick on the terrain's placed objects found: iID -1 when the terrain was not hit, 0
    // when no object of the range holds the hit point; vPoint the terrain's hit.
    struct TObjPickResult {
        int iID = -1;
        D3D_Engine::_POINT3 vPoint;
    };
    // Placed objects are addressed by their numeric id; where several share one, queries read the
    // first. Without a terrain every query answers its neutral value and nothing changes.
    void SetTerrainObjVisible(int id, bool visible);
    // The object's translation; with `introduce` under a game camera, the introduce animation's
    // bone of that number (moved by the introduce zero point's object when there is one).
    D3D_Engine::_POINT3 GetTerrainObjPositionByID(int id, bool introduce);
    // Angles in degrees, each in [0, 360).
    D3D_Engine::_POINT3 GetTerrainObjDirectionByID(int id, bool introduce);
    // The terrain under screen point (x, y), then the first id of idFrom..idTo whose object's
    // world box holds the hit point's x and y.
    TObjPickResult PickInTerrainObj(float x, float y, int idFrom, int idTo);
    // A state below 1 erases the entry; ids no placed object has are ignored.
    void SetTerrainObjRectState(int id, int state);
    // -1 without a terrain, 0 without an entry.
    int GetTerrainObjRectState(int id);
    void ClearTerrainObjRectStates();
    // Each state's rectangle texture of the game manager laid as a quad over its object's box.
    void RenderTerrainObjRects();
    void DrawTexToRect(D3D_Engine::_POINT4 rect, D3D_Engine::Texture* texture, float angle, DWORD colour, int mode,
                       bool quad, float height, float lift = 0.0f) override;

    // Two animations whose bones "0", "1", "2"... are animated anchor points: odd indices read the
    // first, even ones the second.
    void LoadDriveDynAnimate(int id1, int id2);
    void SetDriveDynFrame(float frame);
    D3D_Engine::_POINT3 GetDriveDynPosition(int index);
    D3D_Engine::_POINT3 GetDriveDynDirection(int index);
    CRoleAnimateInfo* GetDriveDynAnimate(int slot) const {
        return slot == 0 || slot == 1 ? m_pDriveDynAnimate[slot] : nullptr;
    }

    // Where a quad asked for at `height` lies: the highest of the ground and the surfaces under it
    // (object tops) that is at most a small step above `height`, walked from the lowest up.
    static float QuadSurfaceHeight(float ground, std::vector<float> surfaces, float height);

    // Models and effects loaded only to warm the caches.
    void FakeLoadSpecialModel(int id);
    // True when something was fake-loaded and all of it is complete.
    bool CheckFakeLoadModels();
    void ReleaseFakeLoadModels();
    const std::vector<CRoleModelInfo*>& GetFakeLoadModels() const { return m_FakeLoadModels; }
    // Started and kept for the rest of the program (the effect manager owns the effect).
    static void FakeLoadSpecialEffect(int id);
    // The first effect fake-loaded for `id` that the effect manager still holds, else null.
    static CEffect* GetFakeLoadEffect(int id);

    // Stores the position of scene light 0 without applying it (the next setting of that light
    // uses it); returns the previous position.
    D3D_Engine::_POINT3 SetLightPosition(float x, float y, float z);

    // No introductions in this client.
    bool CheckAndStartGameIntroduce() { return false; }
    void StartNpcIntroduce(int) {}
    void StartIntroduce(CGameIntroduce*, int = -1) {}
    void EndIntroduce() {}
    CGameIntroduce* GetCurIntroduce() { return nullptr; }

    // The loading thread's last word: `state` unless the owner cancelled (-2).
    void SettleLoad(int state);
    // Frees what a given-up scene holds whatever its state (its loading thread has ended).
    void ReleaseAbandoned();

    // The file of the scene's ambient sounds for a description id.
    static std::string SceneSoundFileName(int sceneId);
    // The scene range for a fog end distance.
    static int SceneRangeForFog(float fogEnd);

private:
    unsigned TerrainShowMask();
    void RenderTerrainPasses(unsigned show);
    // The passes after the opaque scene: weather, billboards, the objects' transparent pass.
    void RenderPostPasses(unsigned show);
    D3D_Engine::_POINT3 CameraEye();
    bool Loaded() const { return GetInitComplete() == 1; }
    void SetBackgroundVisible(bool visible);
    // Both drive-dyn animations back to the animation pool.
    void PutDriveDynAnimates();

    std::atomic<int> m_iInitComplete{0};
    int m_iSceneLineID = -1;
    CSimpleMetaScene* m_pMetaScene = nullptr;
    // A copy of the description handed to SetSceneID, taken as its owner freed it while this scene
    // still pointed at it (SceneMetaGoing).
    std::unique_ptr<CSimpleMetaScene> m_pOwnMeta;
    // The description as Initialize found it, for the loading thread.
    CSimpleMetaScene m_LoadMeta;
    bool m_bLoadMetaTaken = false;
    // The audio pool is used on the main thread only: a loading thread reads the sound table, and
    // the first Logic of the shown scene takes the sounds and starts them.
    bool m_bSoundsPending = false;
    D3D_Engine::CTerrain* m_pTerrain = nullptr;
    D3D_Engine::_POINT3 m_LoadPosition;
    ISceneAudio* m_pAudio;
    CSceneSoundManager m_SceneSoundManager;
    CAudioInfo* m_pBackgroundMusic = nullptr;
    bool m_bRenderSceneFlag = false;
    bool m_bOnlyRenderFlag = false;
    unsigned m_dwSavedBackgroundColor = 0xFF000000u;
    int m_iBackgroundColorSaved = -1;
    std::map<int, int> m_TerrainObjRectStates;
    Int64 m_i64NextObjectID = Int64(1);
    bool m_bBlockInitBgm = false;
    std::vector<CRoleModelInfo*> m_FakeLoadModels;
    CRoleAnimateInfo* m_pDriveDynAnimate[2] = {nullptr, nullptr};
};
