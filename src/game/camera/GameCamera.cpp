/*
 * Turns camera state into view directions, shake offsets and Scene events for the game's scripts.
 * CCamera keeps the manager, size, position and target and owns one CCameraShake, which reaches
 * the manager through its camera to find the axis to move along. CGameCamera recomputes direction
 * and distance whenever position or target is set, and reports initialisation, swaps and the end
 * of war actions as events. It also holds the introduce animation, whose bones supply positions
 * and directions. The animation's ID and the billline sizes are shared by all game cameras.
 */
#include "game/camera/GameCamera.h"

#include "engine/Engine.h"
#include "foundation/NumberConversions.h"
#include "foundation/RandomUtility.h"
#include "foundation/ScriptValues.h"
#include "foundation/StreamSerialize.h"
#include "game/GameManager.h"
#include "game/GameResources.h"
#include "game/GameSceneServices.h"
#include "game/Scene.h"
#include "game/camera/CameraManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

using D3D_Engine::_POINT3;

namespace {

constexpr double kCameraPi = 3.141592654;

// The unit vector from a to b; zero when they coincide.
_POINT3 UnitFromTo(const _POINT3& a, const _POINT3& b) {
    _POINT3 d(b.x - a.x, b.y - a.y, b.z - a.z);
    D3D_Engine::Vector3_Normalize(&d);
    return d;
}

float Length(const _POINT3& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Raises a Scene event on the game's script host with the stream given; nothing without a host.
void RaiseSceneEvent(int id, CStreamSerialize* stream) {
    if (CLuaManager* host = GetGameLuaManager())
        host->CallEvent(ScriptEvent::Scene, id, stream);
}

// An event without values: the handlers get no stream, as from every other raiser of these ids.
void RaiseSceneEvent(int id) {
    RaiseSceneEvent(id, nullptr);
}

// -1 until a caller sets an ID. LoadIntroduceAnimate compares this with the ID of the animation a
// camera holds to decide whether to load again.
int g_iIntroduceAnimateID = -1;
int g_iIntroAniZeroPointID = -1;
float g_fBilllineLength = 0.0f;
float g_fBilllineHeightAbove = 0.0f;
float g_fBilllineHeightBelow = 0.0f;

}  // namespace

// Converts a field of view in degrees from one screen axis to the other through the shared view
// distance. With fov 60, side 600 and otherSide 800, the tangent of 30 degrees is scaled by 800 /
// 600, giving about 75.2 degrees. `side` must not be 0.
float OtherFieldOfView(float fov, float side, float otherSide) {
    // The table is indexed by hundredths of a degree of the half angle, so 60 degrees gives 3000.
    // The remainder keeps the sign in C++, hence the correction below: -100 becomes 35900.
    int index = NumberConversions::SaturateToInt32(fov * 0.5f * 100.0f) % 36000;
    if (index < 0)
        index += 36000;
    // A half angle beyond the table's end uses its last entry instead of reading past it.
    if (index > D3D_Engine::kTanTableSize - 1)
        index = D3D_Engine::kTanTableSize - 1;
    return static_cast<float>(2.0 * std::atan(otherSide * g_TanTable[index] / side) * 180.0 / kCameraPi);
}

// Gives the horizontal direction in degrees, counted from +x towards +y; height plays no part.
float CameraVectorToAngle(float x, float y, float /*z*/) {
    const double length = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
    if (length <= 0.0)
        return 0.0f;  // no horizontal direction: angle 0 rather than acos(NaN)
    // Rounding can lift the ratio slightly above 1, for which acos would return NaN.
    double ratio = std::fabs(x) / length;
    if (ratio > 1.0)
        ratio = 1.0;
    // The absolute x yields an angle of 0 to 90, which the signs then place in its quadrant: (-1,
    // 1) gives 135, (-1, -1) gives 225 and (1, -1) gives 315.
    const double d = std::acos(ratio) * 180.0 / kCameraPi;
    double angle = d;
    if (x < 0.0f && y > 0.0f)
        angle = 180.0 - d;
    else if (x < 0.0f)
        angle = 180.0 + d;
    else if (y < 0.0f)
        angle = 360.0 - d;
    // A tiny negative y can make d round to 0 and the result exactly 360, which is the same
    // direction as 0.
    if (angle >= 360.0)
        angle -= 360.0;
    return static_cast<float>(angle);
}

// ---- CCameraShake ------------------------------------------------------------------------------

void CCameraShake::OnStart() {
    m_bShaking = true;
    m_Offset = _POINT3(0.0f, 0.0f, 0.0f);
    m_fElapsedTime = 0.0f;
}

// Clears the offset along with the flag, so that the last displacement does not remain after the
// shake.
void CCameraShake::OnEnd() {
    m_bShaking = false;
    m_Offset = _POINT3(0.0f, 0.0f, 0.0f);
}

// A sine wave under an amplitude that climbs linearly to its peak and falls back to 0 at the end.
// For a time of 2, a proportion of 0.25 and a maximum of 8, the peak is at 0.5; the amplitude is 4
// at 0.25 and again at 1.25.
float CCameraShake::GetWaveValue() const {
    const float total = fShakeTime;
    const float t = m_fElapsedTime;
    const float peak = total * fAmProportion;
    float amplitude = 0.0f;
    // A proportion of 0 puts the peak at the start, so the climb is skipped rather than divided by
    // 0; the second test guards a peak at the very end in the same way.
    if (t <= peak && peak > 0.0f)
        amplitude = t * (fMaxAmplitude / peak);
    else if (total - peak > 0.0f)
        amplitude = (total - t) * (fMaxAmplitude / (total - peak));
    const float v = amplitude * std::sin(t * fVel);
    // The two halves of the wave are scaled separately, so a shake can swing further one way than
    // the other.
    return v >= 0.0f ? v * fUpProportion : v * fDownProportion;
}

// Advances the shake by dt and returns the wave. m_Offset is updated only when a manager is
// reachable and the type is 0, 1 or 2; otherwise the wave is returned alone.
float CCameraShake::Logic(float dt) {
    if (!m_bShaking)
        return 0.0f;
    m_fElapsedTime += dt;
    if (m_fElapsedTime >= fShakeTime) {
        OnEnd();
        return 0.0f;
    }
    const float wave = GetWaveValue();
    CCameraManager* manager = m_pCamera ? m_pCamera->GetCameraManager() : nullptr;
    if (!manager)
        return wave;
    const D3D_Engine::TCamera* camera = manager->GetCamera();
    _POINT3 direction;
    // Type 2 moves along the view, 1 along the camera's up direction, and 0 sideways, along the
    // cross product of the two.
    switch (iShakeType) {
    case 2:
        direction = UnitFromTo(camera->Body, camera->Target);
        break;
    case 1:
        camera->ComputeCameraUpDir(&direction);
        break;
    case 0: {
        const _POINT3 view = UnitFromTo(camera->Body, camera->Target);
        _POINT3 up;
        camera->ComputeCameraUpDir(&up);
        D3D_Engine::Vector3_X_Vector3(&view, &up, &direction);
        D3D_Engine::Vector3_Normalize(&direction);
        break;
    }
    default:
        return wave;
    }
    m_Offset = _POINT3(direction.x * wave, direction.y * wave, direction.z * wave);
    return wave;
}

// ---- CCamera -----------------------------------------------------------------------------------

CCamera::CCamera() : m_pShake(new CCameraShake()) {
    // Without this link CCameraShake::Logic finds no manager and never computes an offset.
    m_pShake->m_pCamera = this;
}

CCamera::~CCamera() {
    // A script may hold the camera or its shake (the camera manager's Release frees its cameras).
    ScriptValues::Gone(m_pShake);
    delete m_pShake;
    ScriptValues::Gone(this);
}

void CCamera::Initialize(CCameraManager* manager, int w, int h) {
    // Stored before MakeCamera runs, since that step reads m_pManager to find the scene.
    m_pManager = manager;
    m_iWidth = w;
    m_iHeight = h;
    if (manager)
        MakeCamera(manager->GetCamera());
}

// Empty defaults for cameras that need no work at these steps; CGameCamera has its own Initialize1
// and Initialize2.
void CCamera::Initialize1(CCameraManager*, int, int, float) {}
void CCamera::Initialize2(CCameraManager*, int, int, float) {}
void CCamera::Release() {}
void CCamera::Logic(float) {}
void CCamera::Render() {}
void CCamera::ResetCamera() {}

void CCamera::ReBuildCamera() {
    const float width = static_cast<float>(g_ScreenRes.cx);
    const float height = static_cast<float>(g_ScreenRes.cy);
    if (height <= 0.0f)
        return;  // no screen yet: the horizontal field of view cannot be derived
    // The vertical field of view is the given one and the horizontal one follows from the screen's
    // shape, so this has to run again after either changes.
    m_fCameraFOV_H = OtherFieldOfView(m_fCameraFOV_V, height, width);
}

void CCamera::SetCameraPosition(_POINT3) {}
void CCamera::SetCameraTargetPos(_POINT3) {}

_POINT3 CCamera::GetCurrentCameraDir() {
    return UnitFromTo(m_Position, m_Target);
}

_POINT3 CCamera::GetCameraPosition() {
    return m_Position;
}

_POINT3 CCamera::GetCameraTarget() {
    return m_Target;
}

int CCamera::RotateDirection(float, float) {
    return 1;
}

int CCamera::ProcessCameraDistance(float) {
    return 1;
}

void CCamera::MakeCamera(D3D_Engine::CAMERA*) {
    if (!m_pManager || !m_pManager->GetScene())
        return;
    const _POINT3 position = m_pManager->GetCameraPosition(false);
    m_pManager->GetScene()->SetCameraPosition(position.x, position.y, position.z);
}

void CCamera::Shake(float shakeTime, float vel, float maxAmplitude, int shakeType, float amProportion,
                    float upProportion, float downProportion) {
    // A running shake is not restarted or altered; a caller that wants to replace it has to call
    // ShakeEnd first.
    if (m_pShake->IsShaking())
        return;
    m_pShake->fShakeTime = shakeTime;
    m_pShake->fVel = vel;
    m_pShake->fMaxAmplitude = maxAmplitude;
    m_pShake->iShakeType = shakeType;
    // Each proportion is held to 0..1, not only raised to 0: above 1 the amplitude's peak would fall
    // past the shake's end and the wave outgrow its amplitude, which scripts starting a shake never
    // meant. A proportion a script assigns to the record itself is stored as given.
    const auto proportion = [](float value) { return value > 0.0f ? std::min(value, 1.0f) : 0.0f; };
    m_pShake->fAmProportion = proportion(amProportion);
    m_pShake->fUpProportion = proportion(upProportion);
    m_pShake->fDownProportion = proportion(downProportion);
    m_pShake->OnStart();
}

void CCamera::ShakeEnd() {
    m_pShake->OnEnd();
}

bool CCamera::IsShakeEnd() {
    return !m_pShake->IsShaking();
}

void CCamera::OnSlideEnd(bool) {}
void CCamera::OnSwapDualCameraSide() {}
void CCamera::OnCombineEnd() {}

void CCamera::SetLastCamera(_POINT3 position, _POINT3 direction, bool flag) {
    m_LastCameraPos = position;
    m_LastCameraDir = direction;
    m_bLastCamera = flag;
}

// m_Direction and m_fDistance are derived values, so this must follow each change of position or
// target. From (0, 0, 0) to (3, 4, 0) the direction is (0.6, 0.8, 0) and the distance 5.
void CCamera::UpdateDirection() {
    m_Direction = UnitFromTo(m_Position, m_Target);
    const _POINT3 d(m_Target.x - m_Position.x, m_Target.y - m_Position.y, m_Target.z - m_Position.z);
    m_fDistance = Length(d);
}

// ---- CGameCamera -------------------------------------------------------------------------------

CGameCamera::CGameCamera() = default;
CGameCamera::~CGameCamera() {
    if (!m_pIntroduceAnimate)
        return;
    // The animation goes back to the resources it was taken from. If they are already gone, only
    // the pointer is dropped.
    if (game::IGameResources* resources = game::GetGameResources())
        resources->PutAnimate(m_pIntroduceAnimate);
    m_pIntroduceAnimate = nullptr;
}

void CGameCamera::Initialize(CCameraManager* manager, int w, int h) {
    CCamera::Initialize(manager, w, h);
    LoadIntroduceAnimate();
    CStreamSerialize stream;
    // The handlers receive width, height and field of view in this order, as two 32-bit integers
    // and a float. Scripts depend on the layout, and Initialize1 must write the same one.
    const int32_t size[2] = {w, h};
    const float fov = -1.0f;
    stream.writeData(size, sizeof size);
    stream.writeData(&fov, sizeof fov);
    RaiseSceneEvent(ScriptEvent::CameraInit, &stream);
    // Both halves of the war-end handshake start cleared. Initialize1 and Initialize2 leave them
    // alone, so resizing a view during an action does not lose an end already reported.
    m_bPendingActionEnd = false;
    m_bCombineEnded = false;
}

void CGameCamera::Initialize1(CCameraManager* manager, int w, int h, float fov) {
    CCamera::Initialize(manager, w, h);
    CStreamSerialize stream;
    const int32_t size[2] = {w, h};
    stream.writeData(size, sizeof size);
    stream.writeData(&fov, sizeof fov);
    RaiseSceneEvent(ScriptEvent::CameraInit, &stream);
}

// Raises a different event from Initialize1 and sends the field of view alone, so its handlers
// must not read a size from the stream.
void CGameCamera::Initialize2(CCameraManager* manager, int w, int h, float fov) {
    CCamera::Initialize(manager, w, h);
    CStreamSerialize stream;
    stream.writeData(&fov, sizeof fov);
    RaiseSceneEvent(ScriptEvent::GayCameraInit, &stream);
}

void CGameCamera::Release() {}
void CGameCamera::Logic(float) {}
void CGameCamera::MakeCamera(D3D_Engine::CAMERA*) {}

int CGameCamera::RotateDirection(float, float) {
    return 1;
}

int CGameCamera::ProcessCameraDistance(float) {
    return 1;
}

void CGameCamera::SetCameraPosition(_POINT3 position) {
    m_Position = position;
    UpdateDirection();
}

void CGameCamera::SetCameraTargetPos(_POINT3 target) {
    m_Target = target;
    UpdateDirection();
}

_POINT3 CGameCamera::GetCameraDirection() {
    return m_Direction;
}

void CGameCamera::ResetCamera() {
    m_i64Value = 0;
    // Measures the view direction from +y instead of +x. A direction of 180 degrees becomes 90 and
    // selects side 1; a direction of 0 becomes 270 and selects -1.
    float angle = CameraVectorToAngle(m_Direction.x, m_Direction.y, m_Direction.z) - 90.0f;
    if (angle < 0.0f)
        angle += 360.0f;
    // Within 10 degrees of +y the previous side is kept, so that small movements around that axis
    // do not flip it.
    if (angle >= 10.0f && angle <= 350.0f)
        m_iSide = angle < 180.0f ? 1 : -1;
}

// Outside a war the end is reported at once. In a war both the slide and the combine effect must
// have ended, in either order, and the later of the two raises WarPreEnd.
void CGameCamera::OnSlideEnd(bool war) {
    if (!war) {
        RaiseSceneEvent(ScriptEvent::WarActionEnd);
        return;
    }
    m_bPendingActionEnd = true;
    if (m_bCombineEnded)
        RaiseSceneEvent(ScriptEvent::WarPreEnd);
}

void CGameCamera::OnSwapDualCameraSide() {
    RaiseSceneEvent(ScriptEvent::SwapCamera);
}

void CGameCamera::OnCombineEnd() {
    // The combine effect is played by the first object of the loaded scene, which calls
    // OnCombineRealEnd when it ends. Without a scene, an object or an effect that starts, the
    // combine ends at once: otherwise no end would ever come.
    if (m_pManager) {
        IGameSceneServices* services = game::GetGameSceneServices();
        CSceneManager* scene = GetCurrentLoadedScene();
        if (services && scene && services->PlayCombineEffect(scene, m_pManager->GetCombineEffectID()))
            return;
    }
    OnCombineRealEnd();
}

// The other half of the handshake with OnSlideEnd: if the slide has not ended yet, the flag alone
// is left for it to find.
void CGameCamera::OnCombineRealEnd() {
    m_bCombineEnded = true;
    if (m_bPendingActionEnd)
        RaiseSceneEvent(ScriptEvent::WarPreEnd);
}

void CGameCamera::LoadIntroduceAnimate() {
    game::IGameResources* resources = game::GetGameResources();
    if (m_pIntroduceAnimate) {
        // An animation that already has the wanted ID is kept, so repeated initialisation does not
        // reload it. A different one is put back before the new one is fetched.
        if (resources && resources->GetAnimateID(m_pIntroduceAnimate) == g_iIntroduceAnimateID)
            return;
        if (resources)
            resources->PutAnimate(m_pIntroduceAnimate);
        m_pIntroduceAnimate = nullptr;
    }
    if (!resources)
        return;
    m_pIntroduceAnimate = resources->GetAnimate(g_iIntroduceAnimateID, 2, true);
    if (m_pIntroduceAnimate) {
        resources->SetModelAni(m_pIntroduceAnimate, 0);
        resources->SetKeyBoneUpdate(m_pIntroduceAnimate, false);
    }
}

// Without a loaded animation the call does nothing, and the bone getters below return their fixed
// fallbacks.
void CGameCamera::SetIntroduceFrame(int frame) {
    game::IGameResources* resources = game::GetGameResources();
    if (m_pIntroduceAnimate && resources)
        resources->SetBoneFrame(m_pIntroduceAnimate, frame);
}

namespace {

_POINT3 BonePosition(CRoleAnimateInfo* animation, const char* bone, const _POINT3& fallback) {
    game::IGameResources* resources = game::GetGameResources();
    _POINT3 position = fallback;
    // The fallback is returned explicitly because a failed lookup might already have written into
    // `position`.
    if (!animation || !resources || !resources->GetCurrentBonePos(animation, bone, &position))
        return fallback;
    return position;
}

// The inverse functions return negative angles too, which are moved up by a full turn: -90 degrees
// becomes 270.
float Degrees360(double radians) {
    double degrees = radians * 180.0 / kCameraPi;
    if (degrees < 0.0)
        degrees += 360.0;
    return static_cast<float>(degrees);
}

}  // namespace

_POINT3 CGameCamera::GetIntroduceBody() {
    return BonePosition(m_pIntroduceAnimate, "Box001", _POINT3(0.0f, 0.0f, 0.0f));
}

_POINT3 CGameCamera::GetIntroduceTarget() {
    // The fallback differs from that of GetIntroduceBody, so body and target never coincide when
    // both are missing and the view still has a direction, along +y.
    return BonePosition(m_pIntroduceAnimate, "Box002", _POINT3(0.0f, 1.0f, 0.0f));
}

_POINT3 CGameCamera::GetIntroduceObjPosition(int n) {
    // The objects' bones are named by their plain decimal number, so n = 3 looks for the bone "3".
    return BonePosition(m_pIntroduceAnimate, std::to_string(n).c_str(), _POINT3(0.0f, 0.0f, 0.0f));
}

// Returns three angles in degrees. A missing animation or bone gives zeros, just as an identity
// matrix does, so the caller cannot tell the two apart.
_POINT3 CGameCamera::GetIntroduceObjDirection(int n) {
    game::IGameResources* resources = game::GetGameResources();
    D3DXMATRIX m;
    if (!m_pIntroduceAnimate || !resources ||
        !resources->GetCurrentBoneMatrix(m_pIntroduceAnimate, std::to_string(n).c_str(), &m))
        return _POINT3(0.0f, 0.0f, 0.0f);
    // A matrix entry a rounding step past 1 would make asin NaN.
    const double m23 = m._23 > 1.0f ? 1.0 : (m._23 < -1.0f ? -1.0 : m._23);
    return _POINT3(Degrees360(std::asin(m23)), Degrees360(std::atan2(m._31, m._33)),
                   Degrees360(std::atan2(m._12, m._22)));
}

// Picks a point on an upright rectangle through p that stands across the camera's horizontal
// direction. If the camera looks straight up or down there is no such direction, and the point
// varies in height only.
_POINT3 CGameCamera::RandomBilllinePoint(_POINT3 p) {
    _POINT3 horizontal(m_Direction.x, m_Direction.y, 0.0f);
    D3D_Engine::Vector3_Normalize(&horizontal);
    const _POINT3 side(-horizontal.y, horizontal.x, 0.0f);
    const float length = g_fBilllineLength;
    const float r = length * static_cast<float>(RandomUtility::RandPercent()) / 100.0f;
    // Centres the random distance on p: with length 10 and a draw of 30 percent, r is 3 and the
    // point lies 2 to the side.
    const float along = length / 2.0f - r;
    _POINT3 result(p.x + side.x * along, p.y + side.y * along, p.z);
    // A second draw sets the height between the lower and upper limit: with 1 below, 3 above and
    // 50 percent, z rises by -1 + 0.5 * 4 = 1.
    result.z += -g_fBilllineHeightBelow + static_cast<float>(RandomUtility::RandPercent()) / 100.0f *
                                              (g_fBilllineHeightAbove + g_fBilllineHeightBelow);
    return result;
}

CGameCamera* CGameCamera::ConvertFrom(CCamera* camera) {
    // The manager's current camera type counts, not just the object: a game camera yields null
    // while another type is in use.
    if (!camera || !camera->GetCameraManager() ||
        camera->GetCameraManager()->GetCurrentCameraType() != CCameraManager::GAME_CAMERA)
        return nullptr;
    // The camera's own class is checked too: the manager takes any camera under any id (scripts
    // call AddCamera and RemoveCamera as well), and a camera of another class handed out as this
    // one would be read past its end.
    return dynamic_cast<CGameCamera*>(camera);
}

// Changes the ID only. An animation already held stays until the next LoadIntroduceAnimate, which
// CGameCamera::Initialize calls.
void CGameCamera::SetIntroduceAnimateID(int id) {
    g_iIntroduceAnimateID = id;
}

int CGameCamera::GetIntroduceAnimateID() {
    return g_iIntroduceAnimateID;
}

void CGameCamera::SetIntroAniZeroPointID(int id) {
    g_iIntroAniZeroPointID = id;
}

int CGameCamera::GetIntroAniZeroPointID() {
    return g_iIntroAniZeroPointID;
}

// Applies to every game camera from its next RandomBilllinePoint on. heightBelow is a distance
// downwards, so it is given as a positive number.
void CGameCamera::SetBilllineLength(float length, float heightAbove, float heightBelow) {
    g_fBilllineLength = length;
    g_fBilllineHeightAbove = heightAbove;
    g_fBilllineHeightBelow = heightBelow;
}
