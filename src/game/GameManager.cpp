/*
 * Builds the client's top-level managers, starts the engine and the main script, and steers each
 * frame. The constructor makes the input, camera and script managers; CreateDevice then runs the
 * installed singleton creators, starts the engine, runs the main script and adds the cameras.
 * RunOnce picks one path per frame: a pending script reload, a native Logic and Render, or the
 * script's own frame event. Touch and pointer input is shifted by the global Translate before it
 * reaches the input manager, the same offset Render hands to EndDraw. The destructor undoes the
 * construction in an order its parts depend on.
 */
#include "game/GameManager.h"

#include "engine/Engine.h"
#include "engine/EngineStartup.h"
#include "engine/TimeControler.h"
#include "engine/audio/AudioSystem.h"
#include "engine/audio/EngineAudio.h"
#include "engine/frame/Frame.h"
#include "engine/frame/PostProcess.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/NumberConversions.h"
#include "foundation/Profile.h"
#include "game/FrameOverlay.h"
#include "game/GameGui.h"
#include "game/GameNetwork.h"
#include "game/GamePlatform.h"
#include "game/InputManager.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "game/camera/LandSceneCamera.h"
#include "game/meta/MetaManager.h"
#include "game/meta/MetaResouceDataManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "platform/LocationManager.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <string>

D3D_Engine::_POINT2 Translate(0.0f, 0.0f);

namespace {

// Indexed by ManagerSingleton, so the order of the enum is the order in which CreateDevice runs
// the creators. A slot holding null is skipped there.
std::atomic<CGameManager::SingletonCreator> g_creators[CGameManager::SINGLETON_COUNT];

// After the main script did not run: when it cannot even be opened (a missing or broken bundle),
// says so with the reason; failures to load or run it were reported by the host already.
void ReportUnopenedMainScript() {
    // Cleared first, so that an errno left by earlier work is not reported as the reason.
    errno = 0;
    // Opening succeeds when the script exists but failed to load or run; the host has reported
    // that, so the file is closed again and nothing is said.
    if (FILE* file = OpenAppFileA(CGameManager::kMainScript, "rb")) {
        FileClose(file);
        return;
    }
    // Copied at once, because the string building below may change errno. A failed open that left
    // errno at 0 is reported as "refused".
    const int why = errno;
    const std::string text = std::string("Lua script file '") + CGameManager::kMainScript + "' cannot be opened: " +
                             (why == ENOENT ? "it is missing from the bundle"
                              : why         ? std::strerror(why)
                                            : "refused");
    D3D_Engine::OutputInfo(text.c_str());
    CLuaManager::Log(text.c_str());
}

// The accessor handed to SetLuaManagerAccessor. It asks for the manager with create 0 and gives
// null when there is none, so looking up the script host is no reason to build the client.
CLuaManager* GameLuaManager() {
    CGameManager* manager = CGameManager::GetGameManager(0);
    return manager ? manager->GetLuaManager() : nullptr;
}

// A touch coordinate less the picture's offset, then cut to whole pixels.
int Untranslate(float v, float offset) {
    // The order matters: 100.7 with an offset of 0.5 gives 100.2 and so pixel 100, while cutting
    // first would give 99.5 and pixel 99.
    return NumberConversions::SaturateToInt32(v - offset);
}

}  // namespace

void CGameManager::SetSingletonCreator(ManagerSingleton which, SingletonCreator creator) {
    // An index outside the table, SINGLETON_COUNT included, is ignored.
    if (which >= 0 && which < SINGLETON_COUNT)
        g_creators[which].store(creator);
}

CGameManager* CGameManager::GetGameManager(int create) {
    return GetSingleton(create);
}

CGameManager::CGameManager() {
    // The hooks are looked up here once: without them m_Network stays null for the life of this
    // manager, and installing them later creates no connection. The platform bridge below follows
    // the same rule.
    if (const game::GameNetworkHooks* network = game::GetGameNetworkHooks())
        m_Network = network->create();
    if (const game::GamePlatformHooks* platform = game::GetGamePlatformHooks())
        m_Platform = platform->create();
    m_pInputManager = new CInputManager();
    m_pCameraManager = new CCameraManager();
    m_pLuaManager = new CLuaManager();  // the Lua state exists before the device
    // A function is installed, not the pointer, so the script host is looked up through the
    // singleton at each use.
    SetLuaManagerAccessor(GameLuaManager);
    // The data-table managers belong to this layer: CreateDevice makes them in their places.
    SetSingletonCreator(SINGLETON_METARESOUCEDATAMANAGER, [] { CMetaResouceDataManager::GetManager(1); });
    SetSingletonCreator(SINGLETON_METAMANAGER, [] { CMetaManager::GetMetaManager(1); });
}

CGameManager::~CGameManager() {
    // Must come first: releasing the current scene switches the camera through m_pCameraManager,
    // and the sounds are stopped and returned while the audio system still exists.
    ReleaseScenesAndSounds();
    SetLuaManagerAccessor(nullptr);
    if (m_pAudioSystem) {
        // The engine's pointer is cleared before the system is deleted, so that it is not left
        // pointing at freed memory.
        D3D_Engine::SetEngineAudioSystem(nullptr);
        m_pAudioSystem->Release();
        delete m_pAudioSystem;
        m_pAudioSystem = nullptr;
    }
    if (m_iTimeControler >= 0)
        D3D_Engine::DeleteTimeControler(static_cast<UINT>(m_iTimeControler));
    delete m_pLuaManager;
    m_pLuaManager = nullptr;
    delete m_pCameraManager;  // deletes the cameras it holds
    m_pCameraManager = nullptr;
    delete m_pInputManager;
    m_pInputManager = nullptr;
    // The object came from the network hooks' create and goes back to their destroy. If the hooks
    // are gone by now, it is only forgotten.
    if (m_Network) {
        if (const game::GameNetworkHooks* network = game::GetGameNetworkHooks())
            network->destroy(m_Network);
        m_Network = nullptr;
    }
    if (m_Platform) {
        if (const game::GamePlatformHooks* platform = game::GetGamePlatformHooks())
            platform->destroy(m_Platform);
        m_Platform = nullptr;
    }
}

int CGameManager::CreateDevice(void* viewController, int width, int height, const RECT* viewport) {
    if (viewport)
        m_Viewport = *viewport;
    else
        m_Viewport = RECT{0, 0, width, height};

    m_pLuaManager->RegisterPackages();
    // Set at the end of a successful pass and cleared by ReleaseDevice, after which the next call
    // runs the whole start-up again, main script included.
    if (m_bCreateDeviceFlag)
        return 1;

    // The working directory becomes the root for file access, set before the main script is opened
    // by its relative path.
    WCHAR directory[MAX_PATH] = {0};
    GetCurrentDirectoryW(MAX_PATH, directory);
    SetFileRootDirectoryW(directory);
    m_hMainWnd = viewController;
    CLuaManager::OpenLuaLog();

    // Creators stay installed after they run, so a repeated start-up calls them again; each must
    // cope with its singleton already being there.
    for (auto& creator : g_creators) {
        if (SingletonCreator create = creator.load())
            create();
    }

    // Init3D reports success as 0, the reverse of this method's own result. On failure the created
    // flag stays false, so a later call tries the start-up again.
    if (D3D_Engine::Init3D(nullptr, width, height, FALSE,
                           D3D_Engine::INIT3DFLAG_MULTIPLATFORM | D3D_Engine::INIT3DFLAG_ASYNCLOADMESH |
                               D3D_Engine::INIT3DFLAG_AUTOVSPS,
                           &m_Viewport, 0xFFFFFFFFu) != 0)
        return 0;

    if (m_Platform) {
        if (const game::GamePlatformHooks* platform = game::GetGamePlatformHooks())
            platform->setViewController(m_Platform, viewController);
    }

    // These fields are set before the main script runs, so the script sees the real size and the
    // values it changes stand.
    m_iWidth = width;
    m_iHeight = height;
    m_iInitCompleteFlag = 0;
    m_bShowCursor = true;
    m_bInputCaptureGame = false;
    m_bShowGUI = true;
    m_bNeedGameIntroduce = false;

    // A failing script is reported by the host; the device stays created.
    if (!m_pLuaManager->DoFile(kMainScript))
        ReportUnopenedMainScript();

    if (m_Network) {
        if (const game::GameNetworkHooks* network = game::GetGameNetworkHooks())
            network->initialize(m_Network);
    }

    // A second creation after ReleaseDevice keeps the cameras of the first.
    if (!m_pCameraManager->GetCurrentGayCamera()) {
        // AddCamera tells whether the manager took the camera. A camera it took is deleted with
        // the manager; a refused one is still owned here and must be freed at once.
        CCamera* land = new CLandSceneCamera();
        if (!m_pCameraManager->AddCamera(land, CCameraManager::LAND_SCENE_CAMERA))
            delete land;
        CCamera* gameCamera = new CGameCamera();
        if (!m_pCameraManager->AddCamera(gameCamera, CCameraManager::GAME_CAMERA))
            delete gameCamera;
        m_pCameraManager->SetGayCamera(new CGameCamera());
    }
    // Runs on each pass that gets this far, also when the cameras were kept, so that they follow a
    // new size.
    m_pCameraManager->Init(width, height);

    // The scene fields are not cleared here: the main script has just run, and a scene it made
    // (with its description) is the current one, which forgetting would leak and leave unparked.
    if (m_iTimeControler < 0)
        m_iTimeControler = static_cast<int>(D3D_Engine::CreateTimeControler(1, 30.0f));
    D3D_Engine::SetDisplacement(TRUE, 30.0f);
    // Set last, so that a pass which returned early does not count as a created device.
    m_bCreateDeviceFlag = true;
    return 1;
}

void CGameManager::RunOnce() {
    if (m_Platform) {
        if (const game::GamePlatformHooks* platform = game::GetGamePlatformHooks())
            platform->logic(m_Platform);
    }

    // m_bProfileStarted latches the request: ProfileStart runs once, on the first frame that finds
    // m_bStartProfile set.
    if (m_bStartProfile && !m_bProfileStarted) {
        m_bProfileStarted = true;
        ProfileStart();
    }

    if (m_bReloadFlag) {
        // The host refuses a reset while Lua runs or the worker holds the state: the reload then
        // waits for a later frame.
        if (!m_pLuaManager->IsExecuting() && !m_pLuaManager->IsCanNotExecuteLua()) {
            // The GUI is released before the script state it worked with is reset.
            if (game::IGameGui* gui = game::GetGameGui(0))
                gui->Release();
            if (m_pLuaManager->Reset()) {
                if (!m_pLuaManager->DoFile(kMainScript))
                    ReportUnopenedMainScript();
                // Cleared once the reset went through, even if the main script then fails. A
                // refused reset leaves the flag set and is tried again next frame.
                m_bReloadFlag = false;
            }
        }
    } else if (m_pLuaManager->IsCanNotExecuteLua()) {
        // Scripts cannot run in this state, so the frame they would normally drive through their
        // handler is made natively.
        Logic();
        Render();
    } else if (!m_pLuaManager->IsExecuting()) {
        Profile::ProfileSample sample("RunOnce");
        m_pLuaManager->CallEvent(ScriptEvent::System, ScriptEvent::GameRunOnce, nullptr);
    }

    // Reached on all paths, since a deferred SetCanNotExecuteLua request waits for the end of the
    // frame.
    m_pLuaManager->EndFrame();
}

int CGameManager::Logic() {
    const double now = GetMachineTime(0);
    // A negative last time means there is no earlier frame, so the delta is 0. Otherwise it is the
    // difference: 10.00 followed by 10.03 gives 0.03.
    m_fDeltaFrameTime = m_fLastUpdateTime < 0.0 ? 0.0f : static_cast<float>(now - m_fLastUpdateTime);
    m_fLastUpdateTime = now;
    if (game::IGameGui* gui = game::GetGameGui(0))
        gui->InjectTimePulse(m_fDeltaFrameTime);
    return 1;
}

void CGameManager::Render() {
    // A refused BeginDraw skips the whole frame, EndDraw included.
    if (!D3D_Engine::BeginDraw(true))
        return;
    // The overlay is drawn in two parts, one below the GUI and one above it; both are drawn even
    // when m_bShowGUI hides the GUI.
    game::DrawFrameOverlay(false);
    if (m_bShowGUI) {
        if (game::IGameGui* gui = game::GetGameGui(0))
            gui->Render();
    }
    game::DrawFrameOverlay(true);
    D3D_Engine::EndDraw(true, &Translate, 0.0f, nullptr);
}

int CGameManager::OnInitializeLocation(float restartSeconds) {
    return InitializeLocation(OnLocationResult, restartSeconds);
}

float CGameManager::GetGlobalTime() {
    return static_cast<float>(GetMachineTime(1));
}

int CGameManager::RegistProcess(int type, int id, const char* handlerName, const std::string& place) {
    if (!handlerName)
        return 0;
    return m_pLuaManager->RegisterEvent(type, id, handlerName, place);
}

void CGameManager::FingerBegin(int x, int y) {
    FingerBegin(static_cast<float>(x), static_cast<float>(y));
}

void CGameManager::FingerMove(int x, int y, int prevX, int prevY) {
    FingerMove(static_cast<float>(x), static_cast<float>(y), static_cast<float>(prevX), static_cast<float>(prevY));
}

void CGameManager::FingerEnd(int x, int y, int prevX, int prevY) {
    FingerEnd(static_cast<float>(x), static_cast<float>(y), static_cast<float>(prevX), static_cast<float>(prevY));
}

void CGameManager::FingerBegin(float x, float y) {
    m_pInputManager->FingerBegin(Untranslate(x, Translate.x), Untranslate(y, Translate.y));
}

void CGameManager::FingerMove(float x, float y, float prevX, float prevY) {
    // A move is dropped unless the first finger is down, so a drag whose start was not recorded
    // does not reach the input state.
    const std::vector<D3D_Engine::FINGERSTATUS> fingers = m_pInputManager->GetFingerState();
    if (fingers.empty() || !(fingers[0].dwState & D3D_Engine::KEYSTATE_DOWN))
        return;
    m_pInputManager->FingerMove(Untranslate(x, Translate.x), Untranslate(y, Translate.y),
                                Untranslate(prevX, Translate.x), Untranslate(prevY, Translate.y));
}

void CGameManager::FingerEnd(float x, float y, float prevX, float prevY) {
    m_pInputManager->FingerEnd(Untranslate(x, Translate.x), Untranslate(y, Translate.y),
                               Untranslate(prevX, Translate.x), Untranslate(prevY, Translate.y));
}

void CGameManager::FingerCancel() {
    m_pInputManager->FingerCancel();
}

void CGameManager::PointerHover(int x, int y) {
    PointerHover(static_cast<float>(x), static_cast<float>(y));
}

void CGameManager::PointerHover(float x, float y) {
    m_pInputManager->PointerHover(Untranslate(x, Translate.x), Untranslate(y, Translate.y));
}

void CGameManager::PointerLeave() {
    m_pInputManager->PointerLeave();
}

void CGameManager::MouseWheel(int x, int y, float steps) {
    MouseWheel(static_cast<float>(x), static_cast<float>(y), steps);
}

void CGameManager::MouseWheel(float x, float y, float steps) {
    m_pInputManager->MouseWheel(Untranslate(x, Translate.x), Untranslate(y, Translate.y), steps);
}

void CGameManager::SetAcceleration(float x, float y, float z) {
    m_pInputManager->SetAcceleration(x, y, z);
}

void CGameManager::OnBecomeActive(int fromPlatform) {
    // Marks the last update as unknown, so that the time spent inactive does not arrive as one
    // huge frame delta.
    m_fLastUpdateTime = -1.0;
    // Not through the bridge itself: the bridge sends its login statistics.
    if (!fromPlatform && m_Platform) {
        if (const game::GamePlatformHooks* platform = game::GetGamePlatformHooks())
            platform->becameActive(m_Platform);
    }
}

bool CGameManager::HandleOpenURL(const char* url) {
    if (!url || !m_Platform)
        return false;
    // The openURL entry is tested as well, because a hook table may leave it null; the URL then
    // counts as not handled.
    const game::GamePlatformHooks* platform = game::GetGamePlatformHooks();
    return platform && platform->openURL && platform->openURL(m_Platform, url);
}

int CGameManager::OnMemoryWarning() {
    m_pLuaManager->Collect();
    m_pLuaManager->CallEvent(ScriptEvent::System, ScriptEvent::OnMemory, nullptr);
    return 1;
}

void CGameManager::InitAudioSystem() {
    if (m_pAudioSystem)
        return;  // a second system would open a second device
    auto* audio = new D3D_Engine::AudioSystem();
    // The system is published to the manager and the engine after Init succeeded. A failed one is
    // deleted and m_pAudioSystem stays null, so a later call may try again.
    if (audio->Init(0)) {
        audio->SetDoppler(1.0f, 1.0f, 1.0f);
        m_pAudioSystem = audio;
        D3D_Engine::SetEngineAudioSystem(audio);
    } else {
        delete audio;
    }
}

void CGameManager::InitInPut() {
    m_pInputManager->InitInputManager(0, 2);
}

void CGameManager::Clear() {
    m_pInputManager->Clear();
}

void CGameManager::SetCanNotExecuteLua(bool value, int deferred) {
    m_pLuaManager->SetCanNotExecuteLua(value, deferred);
}

bool CGameManager::IsCanNotExecuteLua() const {
    return m_pLuaManager->IsCanNotExecuteLua();
}

D3D_Engine::AudioSystem* GetGameAudioSystem() {
    return CGameManager::GetGameManager(1)->m_pAudioSystem;
}

int GetGameTimeControler() {
    // Gives -1 until CreateDevice has made the controller.
    return CGameManager::GetGameManager(1)->m_iTimeControler;
}
