#pragma once
// The top-level singleton of the client. The application shell creates it when the view loads,
// calls CreateDevice on the first draw and RunOnce every frame on the main thread; touches,
// activation and memory warnings enter the client here. Everything after start-up is driven by
// the main script "gamedata/script/game.lua": each frame the manager raises (System,
// GameRunOnce) and the script's handler calls back into the managers, among them Logic and
// Render.
//
// The managers of the subsystems above the game layer (resources, effects, objects, GUI, network,
// platform bridge) are reached through hooks those subsystems install: the singleton creators of
// CreateDevice (SetSingletonCreator) and the GUI (game/GameGui.h). A hook that is not installed is
// skipped at its place. The data-table managers of this layer install their creators themselves.
#include "engine/EngineMath.h"
#include "foundation/Singleton.h"
#include "foundation/Win32Types.h"
#include "game/Int64.h"

#include <cstdint>
#include <list>
#include <map>
#include <string>

class CLuaManager;
class CInputManager;
class CCameraManager;
class CSceneManager;
class CSimpleMetaScene;
class CAudioInfo;
class CHotkeyProcess;
class GameNetworkManager;
class CGamePlatformPromotion;
namespace D3D_Engine {
class AudioSystem;
class Texture;
typedef Texture TEXTURE;
}  // namespace D3D_Engine

// The offset of the drawn picture on the screen (script global of the same name): touches have it
// subtracted before they reach the engine input, and Render passes it to the end of the frame.
extern D3D_Engine::_POINT2 Translate;

class CGameManager : public SingletonT<CGameManager, true> {
public:
    // The main script, in the bundle or the documents directory.
    static constexpr const char* kMainScript = "gamedata/script/game.lua";
    // The manager singletons CreateDevice constructs, in its order.
    enum ManagerSingleton {
        SINGLETON_RESOUCEMANAGER,
        SINGLETON_EFFECTMANAGER,
        SINGLETON_METARESOUCEDATAMANAGER,
        SINGLETON_EFFECTLASTRENDER,
        SINGLETON_ELEMENTFACTORY,
        SINGLETON_RELATIVEPOSMANAGER,
        SINGLETON_TRAILPOOL,
        SINGLETON_METAMANAGER,
        SINGLETON_OBJECTMANAGER,
        SINGLETON_GUIMANAGER,
        SINGLETON_IMAGEMANAGER,
        SINGLETON_COUNT
    };
    // Constructs one manager singleton (its accessor called with create 1).
    typedef void (*SingletonCreator)();
    // Installed by the subsystem that owns the singleton; null removes it.
    static void SetSingletonCreator(ManagerSingleton which, SingletonCreator creator);

    static CGameManager* GetGameManager(int create);

    CGameManager();
    ~CGameManager() override;

    // ---- Called by the shell (main thread) -----------------------------------------------------
    void SetViewController(void* controller) { m_pViewController = controller; }
    void* GetViewController() const { return m_pViewController; }
    // 1 success, 0 when the engine cannot start. Registers the script packages on every call; a
    // call after a successful one returns 1 without touching the engine.
    int CreateDevice(void* viewController, int width, int height, const RECT* viewport);
    void RunOnce();
    // Clears the device-created flag; nothing else is torn down.
    void ReleaseDevice() { m_bCreateDeviceFlag = false; }
    // Finger positions in pixels: `Translate` is taken off and the result cut to whole pixels for
    // the input state. The shell's positions carry their fractions (the float forms), so that the
    // offset is taken off before the cut.
    void FingerBegin(int x, int y);
    void FingerMove(int x, int y, int prevX, int prevY);
    void FingerEnd(int x, int y, int prevX, int prevY);
    void FingerBegin(float x, float y);
    void FingerMove(float x, float y, float prevX, float prevY);
    void FingerEnd(float x, float y, float prevX, float prevY);
    void FingerCancel();
    // A mouse pointer with no button held, in pixels: the GUI gets it with the frame's input, so
    // that what lies under the pointer shows its hover look; or the pointer left the picture.
    void PointerHover(int x, int y);
    void PointerHover(float x, float y);
    void PointerLeave();
    // The mouse wheel turned by `steps` with the pointer at (x, y) in pixels: the input state's
    // wheel values take it at once, the GUI with the frame's input.
    void MouseWheel(int x, int y, float steps);
    void MouseWheel(float x, float y, float steps);
    void SetAcceleration(float x, float y, float z);
    // The next Logic measures a zero delta.
    void OnBecomeActive(int fromPlatform);
    // A full script garbage collection, then (System, OnMemory). Returns 1.
    int OnMemoryWarning();
    // An URL the application was asked to open (UTF-8), handed to the platform bridge; false
    // without a bridge.
    bool HandleOpenURL(const char* url);

    // ---- Bound to the scripts ------------------------------------------------------------------
    int Logic();
    void Render();
    float GetGlobalTime();
    // Starts a location request; the position comes later as (System, OnLocation) while the
    // scripts poll LogicLocation. `restartSeconds`: how long stopped updates rest before they start
    // again. 0 started, 2 not permitted, 3 location services off.
    int OnInitializeLocation(float restartSeconds);
    // Registers the Lua function named handlerName as the handler of (type, id); `place` is where a
    // script registered it ("file:12"), named should the name not resolve.
    int RegistProcess(int type, int id, const char* handlerName, const std::string& place = std::string());
    CCameraManager* GetCameraManager() { return m_pCameraManager; }
    CSceneManager* GetSceneManager() { return m_pSceneManager; }
    D3D_Engine::AudioSystem* GetAudioSystem() { return m_pAudioSystem; }
    int GetOrientation() const { return m_iOrientation; }
    int GetTimeControler() const { return m_iTimeControler; }
    uintptr_t GetMainWin() const { return reinterpret_cast<uintptr_t>(m_hMainWnd); }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }
    CInputManager* GetInputManager() { return m_pInputManager; }
    void InitAudioSystem();
    void InitInPut();
    void Clear();
    // deferred 1: only the request for the end of the frame; otherwise native mode at once.
    void SetCanNotExecuteLua(bool value, int deferred);

    // ---- Scenes and sounds (GameManagerScenes.cpp) ----------------------------------------------
    CSimpleMetaScene* NewSMScene();
    CSceneManager* CreateScene(CSimpleMetaScene* info, int sceneParam, float x, float y, float z, bool async = false);
    void ReleaseScene(bool releaseTerrain, bool releaseMusic = true);
    // A scene a script frees (its Free) leaves the manager: no longer current or parked. The
    // description the manager kept for a parked scene is handed to the caller, to be deleted once
    // the scene is gone.
    CSimpleMetaScene* ForgetScene(CSceneManager* scene);
    void AddLandScene(int id);
    void ResetLandSceneMap();
    void SetSceneMusic(CAudioInfo* music);
    void AddBindPointBoneParentMap(const char* bindPoint, const char* parentBone);
    bool LoadTerrainObjRectTex(int id, const wchar_t* path);
    bool PlayAudio(int id, bool reuse = false, bool loop = false);
    bool StopAudioByID(int id, bool keep = false);
    void StopAllAudio();
    bool PlayVoice(int id, D3D_Engine::_POINT3 position, D3D_Engine::_POINT3 velocity, float minDistance,
                   float maxDistance, bool loop = false);
    bool StopVoiceByID(int id);
    void StopAllVoice();
    void SetAllVoiceVolume(float volume);
    void UpdateAudio();
    // Frees the scenes, descriptions and sounds still held (the manager's destructor).
    void ReleaseScenesAndSounds();

    // ---- Native only ---------------------------------------------------------------------------
    CLuaManager* GetLuaManager() { return m_pLuaManager; }
    bool IsCanNotExecuteLua() const;

    // Members (the script API exposes them as fields).
    CLuaManager* m_pLuaManager = nullptr;
    CCameraManager* m_pCameraManager = nullptr;
    // The game-server connection, made by the network layer's hooks (game/GameNetwork.h) with the
    // manager and freed with it; null without them.
    GameNetworkManager* m_Network = nullptr;
    // The platform bridge, made and freed the same way (game/GamePlatform.h).
    CGamePlatformPromotion* m_Platform = nullptr;
    CInputManager* m_pInputManager = nullptr;
    CSceneManager* m_pSceneManager = nullptr;
    CSimpleMetaScene* m_pCurSceneInfo = nullptr;
    CSimpleMetaScene* m_pNextSceneInfo = nullptr;
    std::map<int, CSceneManager*> m_LandScenes;
    D3D_Engine::AudioSystem* m_pAudioSystem = nullptr;
    int m_iWidth = 0;
    int m_iHeight = 0;
    int m_iInitCompleteFlag = 0;
    float m_fDeltaFrameTime = 0.0f;
    float m_fDeltaRenderTime = 0.0f;
    double m_fLastUpdateTime = -1.0;
    double m_fLastRenderTime = 0.0;
    bool m_bShowLoadingLogo = false;
    void* m_hMainWnd = nullptr;
    int m_iTimeControler = -1;
    bool m_bShowCursor = false;
    int m_iCurrentCursorID = 0;
    std::list<CAudioInfo*> m_AudioList;
    int m_iKeepAudioID = -1;
    std::list<CAudioInfo*> m_VoiceList;
    CHotkeyProcess* m_pHotkeyProcess = nullptr;
    bool m_bInputCaptureGame = false;
    bool m_bShowGUI = false;
    bool m_bNeedGameIntroduce = false;
    std::string m_strLanguage;
    bool m_bCreateDeviceFlag = false;
    bool m_bLandInitOk = false;
    bool m_bSceneCompleteShow = false;
    std::map<std::string, std::string> m_BindPointBoneParentMap;
    CAudioInfo* m_pSceneMusic = nullptr;
    std::map<int, D3D_Engine::TEXTURE*> m_TerrainObjRectTex;
    // The descriptions of the scenes parked in m_LandScenes (each scene refers to its own).
    std::map<CSceneManager*, CSimpleMetaScene*> m_KeptSceneInfos;
    void* m_pViewController = nullptr;
    // The native-frame flags (the script worker owns the Lua state) live in the script host, where
    // the worker reads them: SetCanNotExecuteLua / IsCanNotExecuteLua.
    bool m_bReloadFlag = false;
    int m_iOrientation = 1;
    bool m_bStartProfile = false;

private:
    // m_pNextSceneInfo becomes m_pCurSceneInfo when it is the description asked for, else a copy
    // of `wanted` does; returns it.
    CSimpleMetaScene* TakeNextDescription(CSimpleMetaScene* info, const CSimpleMetaScene& wanted);
    RECT m_Viewport = {0, 0, 0, 0};
    bool m_bProfileStarted = false;
};

// The game's sound system (the game manager created on demand); null until InitAudioSystem
// succeeded.
D3D_Engine::AudioSystem* GetGameAudioSystem();
// The game's frame time controller.
int GetGameTimeControler();
// The current scene when it is loaded (load state 1), else null.
CSceneManager* GetCurrentLoadedScene();
// UTF-8 to a wide string: code points above 0xFFFF become '?'; a bad lead byte or a sequence cut
// off at the end gives an empty string.
std::wstring UTF8ToWString(const std::string& text);
// The direction of (x, y) in degrees in [0, 360); z is ignored.
float VectorToAngle(float x, float y, float z);
// Empty text with a loaded scene: the scene's next object id; otherwise the text as a signed
// decimal 64-bit number (0 when it does not parse).
Int64 GenSceneObjectID(const char* text);
// Creates root, root + lower-cased name, and that + "\\" + sub (parents as needed); the result of
// the last creation. Nothing is made, and false returned, when one of them or a folder above it is
// one of the client's own files (clientfiles::FolderReachesClientFile).
bool CreateRecordDirectory(const char* root, const char* name, const char* sub);
