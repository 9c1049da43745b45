#pragma once
// The camera manager: owns the engine cameras and the game cameras that steer them, switches the
// current game camera, forwards the camera operations the scripts ask for, plays the
// screen-breaking slide with its fade and combine timing, keeps the drive copies of the engine
// cameras and holds the state of the dual camera (two views on one screen). Main thread only.
#include "d3d9/D3D9Types.h"
#include "engine/EngineMath.h"
#include "engine/frame/Camera.h"
#include "foundation/Win32Types.h"
#include "game/SceneLink.h"

#include <map>
#include <string>

class CCamera;
class IScene;
namespace D3D_Engine {
class FrangibilityMesh2D;
struct SURFACE;
}  // namespace D3D_Engine

class CCameraManager {
public:
    // Camera ids the client uses: 1 the land-scene camera, 2 the game camera.
    enum { LAND_SCENE_CAMERA = 1, GAME_CAMERA = 2 };

    CCameraManager();
    ~CCameraManager();
    CCameraManager(const CCameraManager&) = delete;
    CCameraManager& operator=(const CCameraManager&) = delete;

    // Stores the drawable size, clears the current camera and sets up engine camera A's fields of
    // view. Returns 1.
    int Init(int width, int height);
    // Deletes every camera held, releases the dual-camera targets and textures and the slide, and
    // leaves the engine without a current camera.
    void Release();
    // False (and the first camera kept) when the id is taken.
    bool AddCamera(CCamera* camera, int id);
    // Forgets the camera without deleting it.
    void RemoveCamera(int id);
    // Makes the camera of `id` current and initialises it; an unknown id leaves none current.
    void ChangeCamera(int id);

    D3D_Engine::TCamera* GetCamera() { return &m_CameraA; }
    CCamera* GetCurrentCamera() { return m_pCurCamera; }
    int GetCurrentCameraType() const { return m_iCurCameraID; }
    CCamera* GetCurrentGayCamera() { return m_pGayCamera; }
    void SetGayCamera(CCamera* camera);
    D3D_Engine::TCamera* GetGayCamera(bool side) { return side ? &m_CameraD : &m_CameraB; }

    D3D_Engine::_POINT3 GetCameraPosition(bool drive);
    void SetCameraPosition(D3D_Engine::_POINT3 position);
    D3D_Engine::_POINT3 GetCameraDirection();
    D3D_Engine::_POINT3 GetCurrentCameraDirection();
    int RotateDirection(float a, float b);
    int ProcessCameraDistance(float distance);
    void ResetCamera();
    void ReBuildCamera();

    void SetScene(IScene* scene) { m_pScene = scene; }
    IScene* GetScene() { return m_pScene; }
    void SetCameraRotateParam(float factor) { m_fRotateParam = factor; }
    int GetWidth() const { return m_iWidth; }
    int GetHeight() const { return m_iHeight; }

    // The slide transition: the screen breaks into the pieces of a mesh of "gamedata\models\slide.p3d".
    void PlaySlide(const char* meshName, float depth, float thickness, bool groupById, D3D_Engine::_POINT3 impact,
                   float radius, float speed, float minSpin, float maxSpin, int war);
    void SkipSlide(int war);
    void SetDualCameraCombineParams(float delay, float duration, float acceleration, int effectId);
    void LogicSlide(float dt);
    void Render();
    bool IsSlidePlaying() const { return m_bSlidePlaying; }
    float GetFadeValue() const { return m_fFadeValue; }
    int GetCombineEffectID() const { return m_iCombineEffectID; }

    // The drive copies: D of B for `side`, else C of A, with a new body and target.
    D3D_Engine::TCamera* UpdateAndGetDriveCamera(bool side, D3D_Engine::_POINT3 body, D3D_Engine::_POINT3 target);
    // Makes D (true, true), B (true, false), C (false, true) or A (false, false) the engine's
    // current camera and uploads its constants.
    void OpenDriveCamera(bool side, bool drive);

    // ---- The dual camera: two views on one screen, each drawn into its own render target and blitted
    // into its part of the screen, with a seam drawn from mask pictures between them. The layout is
    // top and bottom; each "_lr" twin is the left and right layout.
    struct CameraPair {
        CameraPair() = default;
        CameraPair(const CameraPair& o) : pCurCamera(o.pCurCamera) { CopyCamera(&camera, &o.camera); }
        CameraPair& operator=(const CameraPair& o) {
            if (this == &o)
                return *this;
            pCurCamera = o.pCurCamera;
            CopyCamera(&camera, &o.camera);
            return *this;
        }
        // The script's accessors of the engine camera: the member itself, and a copy into it.
        D3D_Engine::TCamera* get_camera() { return &camera; }
        void set_camera(D3D_Engine::TCamera* from) { CopyCamera(&camera, from); }
        CCamera* pCurCamera = nullptr;
        D3D_Engine::TCamera camera;
    };
    void InitDualCamera(const char* backTexture, float fovFull, float fovSide1, float fovSide2);
    void SetDualCameraBackColor(int red, int green, int third);
    void LoadDualCameraMask(const char* mask1, const char* mask2, int band, int length);
    void LoadDualCameraMask_lr(const char* mask1, const char* mask2, int band, int length);
    void OpenDualCamera(bool open, const D3D_Engine::_POINT3* body, const D3D_Engine::_POINT3* target, bool opposite);
    bool IsDualCamera() const { return m_bDualCamera; }
    bool IsDualCameraOppSide() const { return m_bOppositeSide; }
    void UpdateDualCameraViewRatio(float ratio);
    void UpdateDualCameraViewRatio_lr(float ratio);
    // 1 and 2 the targets of the two sides, any other value the screen again.
    void ChangeDualCameraRenderTarget(int kind);
    void DualCameraBlt();
    void DualCameraBlt_lr();
    CameraPair SwapDualCameraSide();
    bool DualCamWorldToScreen(D3D_Engine::_POINT3 point, D3D_Engine::_POINT2_INT* out, bool side);
    void SetDualCameraOneRT(bool on) { m_bOneRenderTarget = on; }
    void SetDualCameraLR(bool on) { m_bLeftRight = on; }
    IDirect3DTexture9* GetDCRT(bool second) const { return m_pDualRT[second ? 1 : 0]; }
    // Field 1 x, 2 y, 3 width, 4 height of the side's view rectangle; 0 for any other field.
    unsigned GetDCViewData(bool second, int field) const;
    void SetDCViewData(bool second, int field, int value, bool clampAtZero);
    int GetDCBltOffset(bool second) const { return m_iBltOffset[second ? 1 : 0]; }
    void SetDCBltOffset(bool second, int offset) { m_iBltOffset[second ? 1 : 0] = offset; }
    int GetDCLineData(int field) const;
    int GetDCMaskData(int field, bool second) const;
    // 1 and 2 the mask pictures, 3 the seam picture; null otherwise.
    D3D_Engine::SURFACE* GetDCTex(int which) const;
    // Whether the surface is one of those pictures (the manager frees it, nobody else).
    bool HoldsSurface(const D3D_Engine::SURFACE* surface) const;
    DWORD GetDCBackColor() const { return m_dwBackColor; }
    float GetDualCameraViewRatio() const { return m_fViewRatio; }

    // Copies the camera data (not the renderable's identity) of one engine camera to another.
    static void CopyCamera(D3D_Engine::TCamera* to, const D3D_Engine::TCamera* from);

    // ---- State (in the order the manager keeps it) ----------------------------------------------
    bool m_bInit = false;
    D3D_Engine::TCamera m_CameraA;
    std::map<int, CCamera*> m_Cameras;
    int m_iCurCameraID = -1;
    CCamera* m_pCurCamera = nullptr;
    bool m_bDualCamera = false;

    // Dual camera.
    IDirect3DTexture9* m_pDualRT[2] = {nullptr, nullptr};
    D3DVIEWPORT9 m_DualView[2] = {{0, 0, 0, 0, 0.0f, 1.0f}, {0, 0, 0, 0, 0.0f, 1.0f}};
    D3DVIEWPORT9 m_SavedViewport = {0, 0, 0, 0, 0.0f, 1.0f};
    int m_iBltOffset[2] = {0, 0};
    int m_iRenderTargetKind = 0;
    bool m_bOppositeSide = false;
    D3D_Engine::SURFACE* m_pBackTexture = nullptr;
    D3D_Engine::SURFACE* m_pMaskTexture[2] = {nullptr, nullptr};
    DWORD m_dwBackColor = 0xFF000000;
    DWORD m_dwSavedBackgroundColor = 0;
    float m_fViewRatio = 2.0f;
    int m_iUpperPart = 0, m_iMaskBand = 0, m_iLowerPart = 0, m_iMaskPos = 0, m_iMaskLength = 0, m_iMaskPosAtMinus1 = 0,
        m_iMaskPosAtPlus1 = 0;
    float m_fFovFull = 0.0f, m_fFovSide1 = 0.0f, m_fFovSide2 = 0.0f;

    CCamera* m_pGayCamera = nullptr;
    D3D_Engine::TCamera m_CameraB;
    float m_fFadeValue = -1.0f;
    float m_fCombineDelay = 0.0f;
    float m_fFadeStartSpeed = 0.0f;
    float m_fFadeTimer = -1.0f;
    float m_fFadeDuration = 0.0f;
    float m_fFadeAcceleration = 0.0f;
    float m_fDelayTimer = -1.0f;
    bool m_bOneRenderTarget = false;
    bool m_bLeftRight = false;
    int m_iCombineEffectID = -1;
    SceneLink m_pScene;  // the scene empties it when it goes
    float m_fRotateParam = 0.5f;
    int m_iWidth = 0;
    int m_iHeight = 0;
    D3D_Engine::FrangibilityMesh2D* m_pSlideMesh = nullptr;
    std::wstring m_strSlideFile;
    bool m_bSlidePlaying = false;
    int m_iSlideWar = 0;
    D3D_Engine::TCamera m_CameraC;
    D3D_Engine::TCamera m_CameraD;

private:
    void StartFade();
    bool FadeRunning() const { return m_fFadeValue >= -0.5f; }
    void ApplyDualViews(float fov1, float fov2);
    void UpdateDualViews(float ratio, bool leftRight);
    // Loads both mask pictures and keeps them only when both load (the first one's size out).
    bool KeepDualMasks(const char* mask1, const char* mask2, int* width, int* height);
    // The seam layout along the split axis of length `along`.
    void SetDualMaskLayout(float along, float band, float length, float maskLength);
    void DualCameraBltSides(bool leftRight);
    bool IsRegistered(const CCamera* camera) const;
    // Releases a dual-camera target and empties its slot.
    void LetGoDualTarget(IDirect3DTexture9*& target);
};
