/*
 * Steers the engine cameras through one current game camera and runs the timing of the slide and
 * its fade. ChangeCamera picks the current camera from the id map, and the steering calls are
 * forwarded to it; with none current they do nothing or return a default. LogicSlide advances the
 * slide, then the delay, then the fade, through shared timers in which a negative value means
 * idle. Init comes before ChangeCamera, because a camera is initialised with the size stored
 * there.
 */
#include "game/camera/CameraManager.h"

#include "d3d9/D3D9Texture.h"
#include "engine/Engine.h"
#include "engine/SceneServices.h"
#include "engine/image/Texture.h"
#include "game/camera/GameCamera.h"

#include <cmath>
#include <set>

using D3D_Engine::_POINT3;

namespace {
constexpr double kPi = 3.141592654;
// Half the vertical field of view of the main camera, in hundredths of a degree: 29.35.
constexpr int kHalfFovTanIndex = 2935;
// In degrees; half of it is the 29.35 that kHalfFovTanIndex selects in the tangent table.
constexpr float kMainCameraFOV_V = 58.70311f;
}  // namespace

CCameraManager::CCameraManager()
    : m_pSlideMesh(D3D_Engine::SceneContent().NewFrangibilityMesh2D()), m_strSlideFile(L"gamedata\\models\\slide.p3d") {
}

// Release still uses the slide mesh, so the mesh is deleted after it.
CCameraManager::~CCameraManager() {
    Release();
    D3D_Engine::SceneContent().DeleteFrangibilityMesh2D(m_pSlideMesh);
}

int CCameraManager::Init(int width, int height) {
    m_iWidth = width;
    m_iHeight = height;
    m_iCurCameraID = -1;
    m_pCurCamera = nullptr;
    m_bInit = true;
    m_CameraA.FOV_V = kMainCameraFOV_V;
    const float screenW = static_cast<float>(g_ScreenRes.cx);
    const float screenH = static_cast<float>(g_ScreenRes.cy);
    // The horizontal field follows from the vertical one and the aspect ratio of the screen, not
    // of the width and height passed in. For 1920 by 1080: 1.778 times tan 29.35 degrees is about
    // 1.0, whose arctangent doubled gives about 90 degrees. A zero height would divide by zero, so
    // the field then keeps its value.
    if (screenH > 0.0f)
        m_CameraA.FOV_H =
            static_cast<float>(2.0 * std::atan(screenW * g_TanTable[kHalfFovTanIndex] / screenH) * 180.0 / kPi);
    return 1;
}

void CCameraManager::Release() {
    // A camera may be held twice (registered and special, or under two ids): delete it once.
    std::set<CCamera*> owned;
    for (auto& entry : m_Cameras)
        if (entry.second)
            owned.insert(entry.second);
    if (m_pGayCamera)
        owned.insert(m_pGayCamera);
    m_Cameras.clear();
    m_pGayCamera = nullptr;
    // The current camera was one of those held (or is gone with them).
    m_pCurCamera = nullptr;
    m_iCurCameraID = -1;
    // The map and both pointers are emptied before this, so the manager never points at a deleted
    // camera.
    for (CCamera* camera : owned)
        delete camera;
    for (IDirect3DTexture9*& target : m_pDualRT)
        LetGoDualTarget(target);
    D3D_Engine::ReleaseSurface(m_pBackTexture);
    m_pBackTexture = nullptr;
    for (D3D_Engine::SURFACE*& mask : m_pMaskTexture) {
        D3D_Engine::ReleaseSurface(mask);
        mask = nullptr;
    }
    if (m_pSlideMesh)
        D3D_Engine::SceneContent().ReleaseFrangibilityMesh2D(m_pSlideMesh);
    m_bSlidePlaying = false;
    // OpenDriveCamera may have given the engine a camera stored inside this manager; null drops
    // that pointer before the manager goes.
    D3D_Engine::SetViewport(nullptr);
}

// Once added, the camera is deleted by Release. On false it was not stored, so it stays with the
// caller.
bool CCameraManager::AddCamera(CCamera* camera, int id) {
    return m_Cameras.emplace(id, camera).second;
}

void CCameraManager::RemoveCamera(int id) {
    auto it = m_Cameras.find(id);
    if (it == m_Cameras.end())
        return;
    // A removed camera is no longer current: it may be deleted by its new owner.
    if (m_pCurCamera == it->second) {
        m_pCurCamera = nullptr;
        m_iCurCameraID = -1;
    }
    m_Cameras.erase(it);
}

void CCameraManager::ChangeCamera(int id) {
    auto it = m_Cameras.find(id);
    if (it == m_Cameras.end() || !it->second) {
        m_iCurCameraID = -1;
        m_pCurCamera = nullptr;
        return;
    }
    CCamera* camera = it->second;
    // The outgoing view must be read before m_pCurCamera is overwritten, so that the new camera
    // receives where the last one stood and looked.
    if (m_pCurCamera)
        camera->SetLastCamera(m_pCurCamera->GetCameraPosition(), m_pCurCamera->GetCameraDirection(), false);
    m_iCurCameraID = id;
    m_pCurCamera = camera;
    // Called after the id and pointer are set, so a camera that asks the manager during its
    // initialisation finds itself current.
    camera->Initialize(this, m_iWidth, m_iHeight);
    if (id == GAME_CAMERA && m_pGayCamera)
        m_pGayCamera->Initialize2(this, m_iWidth, m_iHeight, m_fFovSide2);
}

void CCameraManager::SetGayCamera(CCamera* camera) {
    if (camera == m_pGayCamera)
        return;
    // Owned: a replaced special camera would otherwise be lost, unless it is still held elsewhere.
    if (m_pGayCamera && m_pGayCamera != m_pCurCamera && !IsRegistered(m_pGayCamera))
        delete m_pGayCamera;
    m_pGayCamera = camera;
}

bool CCameraManager::IsRegistered(const CCamera* camera) const {
    for (const auto& entry : m_Cameras)
        if (entry.second == camera)
            return true;
    return false;
}

// Reads the body of engine camera C or A, not the current game camera, so it gives a value even
// when none is current.
_POINT3 CCameraManager::GetCameraPosition(bool drive) {
    return drive ? m_CameraC.Body : m_CameraA.Body;
}

void CCameraManager::SetCameraPosition(_POINT3 position) {
    if (m_pCurCamera)
        m_pCurCamera->SetCameraPosition(position);
}

_POINT3 CCameraManager::GetCameraDirection() {
    return m_pCurCamera ? m_pCurCamera->GetCameraDirection() : _POINT3(1.0f, 0.0f, 0.0f);
}

_POINT3 CCameraManager::GetCurrentCameraDirection() {
    return m_pCurCamera ? m_pCurCamera->GetCurrentCameraDir() : _POINT3(1.0f, 0.0f, 0.0f);
}

// Both angles are scaled by the rotate factor first: with the default 0.5, a turn of 10 reaches
// the camera as 5.
int CCameraManager::RotateDirection(float a, float b) {
    if (m_pCurCamera)
        m_pCurCamera->RotateDirection(a * m_fRotateParam, b * m_fRotateParam);
    return 1;
}

int CCameraManager::ProcessCameraDistance(float distance) {
    return m_pCurCamera ? m_pCurCamera->ProcessCameraDistance(distance) : 1;
}

void CCameraManager::ResetCamera() {
    if (m_pCurCamera)
        m_pCurCamera->ResetCamera();
}

void CCameraManager::ReBuildCamera() {
    if (!m_pCurCamera)
        return;
    m_pCurCamera->ReBuildCamera();
    m_pCurCamera->MakeCamera(&m_CameraA);
}

// Shows the full fade value at once and starts the delay at 0; LogicSlide begins the decline when
// the delay has run out.
void CCameraManager::StartFade() {
    m_fFadeValue = 1.0f;
    m_fDelayTimer = 0.0f;
}

// The mesh is created before it is broken, since the break works on the pieces just cut. If there
// are none, the next LogicSlide counts zero and ends the slide. Only a war of 1 starts the fade,
// while any nonzero value reaches the camera as true at the end.
void CCameraManager::PlaySlide(const char* meshName, float depth, float thickness, bool groupById, _POINT3 impact,
                               float radius, float speed, float minSpin, float maxSpin, int war) {
    D3D_Engine::SceneContent().CreateFrangibilityMesh2D(m_pSlideMesh, m_strSlideFile.c_str(), meshName ? meshName : "",
                                                        &m_CameraA, depth, thickness, nullptr, 0xFFFFFFFF, 0xFFFFFFFF,
                                                        groupById);
    D3D_Engine::SceneContent().BreakFrangibilityMesh2D(m_pSlideMesh, impact, radius, speed, minSpin, maxSpin);
    m_bSlidePlaying = true;
    m_iSlideWar = war;
    if (war == 1)
        StartFade();
}

void CCameraManager::SkipSlide(int war) {
    if (m_pCurCamera)
        m_pCurCamera->OnSlideEnd(war != 0);
    if (war == 1)
        StartFade();
}

// The start speed is solved so that speed * t + acceleration * t * t / 2 reaches 1 exactly at the
// duration. With duration 2 and acceleration 0.1 it is (1 - 0.2) / 2 = 0.4, and at t = 2 the sum
// is 0.8 + 0.2 = 1.
void CCameraManager::SetDualCameraCombineParams(float delay, float duration, float acceleration, int effectId) {
    m_fCombineDelay = delay;
    m_fFadeDuration = duration;
    m_fFadeAcceleration = acceleration;
    // A zero duration ends the fade on its first step; no start speed is needed then.
    m_fFadeStartSpeed = duration != 0.0f ? (1.0f - acceleration * duration * duration / 2.0f) / duration : 0.0f;
    m_iCombineEffectID = effectId;
}

void CCameraManager::LogicSlide(float dt) {
    D3D_Engine::SceneContent().UpdateFrangibilityMesh2D(m_pSlideMesh, dt);
    if (m_bSlidePlaying && D3D_Engine::SceneContent().GetFrangibilityMesh2DFragmentCount(m_pSlideMesh) == 0) {
        // The value is copied and the state cleared before the callback, so a slide started from
        // OnSlideEnd keeps its own settings.
        const int war = m_iSlideWar;
        m_bSlidePlaying = false;
        m_iSlideWar = 0;
        if (m_pCurCamera)
            m_pCurCamera->OnSlideEnd(war != 0);
    }
    if (m_fDelayTimer > -0.5f) {
        m_fDelayTimer += dt;
        if (m_fDelayTimer >= m_fCombineDelay) {
            m_fFadeTimer = 0.0f;
            // The time beyond the delay is carried into the fade. With a delay of 1.0, a timer at
            // 0.95 and a step of 0.1, the fade starts 0.05 in rather than at 0.
            dt = m_fDelayTimer - m_fCombineDelay;
            m_fDelayTimer = -1.0f;
        }
    }
    if (m_fFadeTimer > -0.5f) {
        m_fFadeTimer += dt;
        const float t = m_fFadeTimer;
        if (t >= m_fFadeDuration) {
            // Falls below the -0.5 threshold of FadeRunning, so the fade counts as over before
            // OnCombineEnd is called.
            m_fFadeValue = -1.0f;
            m_fFadeTimer = -1.0f;
            if (m_pCurCamera)
                m_pCurCamera->OnCombineEnd();
        } else {
            float v = t * m_fFadeStartSpeed + t * t * m_fFadeAcceleration / 2.0f;
            // A strong acceleration can leave the range midway: duration 2 and acceleration -2
            // give a start speed of 2.5, and at t = 1 the sum is 1.5, held to 1.
            v = v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v);
            m_fFadeValue = 1.0f - v;
        }
    }
}

void CCameraManager::Render() {
    D3D_Engine::SceneContent().RenderFrangibilityMesh2D(m_pSlideMesh, 0);
    if (m_pCurCamera)
        m_pCurCamera->Render();
}

// Copies field by field, so a field added to TCamera that views depend on must be added here too.
// A null on either side, or a copy onto itself, changes nothing.
void CCameraManager::CopyCamera(D3D_Engine::TCamera* to, const D3D_Engine::TCamera* from) {
    if (!to || !from || to == from)
        return;
    to->Body = from->Body;
    to->Target = from->Target;
    to->FOV_H = from->FOV_H;
    to->FOV_V = from->FOV_V;
    to->Range_H = from->Range_H;
    to->Range_V = from->Range_V;
    to->MatrixCameraBase = from->MatrixCameraBase;
    to->fRoll = from->fRoll;
    to->MatrixCamera = from->MatrixCamera;
    to->MatrixProjection = from->MatrixProjection;
    to->ClipPlane = from->ClipPlane;
    to->MatrixCamera2 = from->MatrixCamera2;
    to->MatrixCameraInv = from->MatrixCameraInv;
    to->dwFlags = from->dwFlags;
}

D3D_Engine::TCamera* CCameraManager::UpdateAndGetDriveCamera(bool side, _POINT3 body, _POINT3 target) {
    D3D_Engine::TCamera* copy = side ? &m_CameraD : &m_CameraC;
    CopyCamera(copy, side ? &m_CameraB : &m_CameraA);
    // Only the body and target are replaced; the matrices and clip planes stay those of the source
    // camera. The returned pointer is into the manager, and the next call for the same side
    // overwrites it.
    copy->Body = body;
    copy->Target = target;
    return copy;
}

void CCameraManager::OpenDriveCamera(bool side, bool drive) {
    D3D_Engine::TCamera* camera = side ? (drive ? &m_CameraD : &m_CameraB) : (drive ? &m_CameraC : &m_CameraA);
    // Set first, because the constant upload takes no camera of its own.
    D3D_Engine::SetViewport(camera);
    D3D_Engine::SetViewportConstant();
}
