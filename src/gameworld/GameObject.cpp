// The game object's state, life cycle, scene notifications, per-frame logic, lighting, drawing,
// transforms and picking. Actions, effects and bind points are in GameObjectActions.cpp.
#include "gameworld/GameObject.h"

#include "effects/Effect.h"
#include "effects/EffectManager.h"
#include "engine/draw/DeviceManager.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Light.h"
#include "foundation/NumberConversions.h"
#include "foundation/ScriptValues.h"
#include "foundation/StreamSerialize.h"
#include "game/GameManager.h"
#include "game/Scene.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "gameworld/ObjectManager.h"
#include "resources/AnimatePool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "scene/shape/PickTests.h"
#include "world/terrain/Terrain.h"

#include <algorithm>
#include <cmath>

using D3D_Engine::_POINT3;

namespace {

// The translation of a x b.
_POINT3 TranslationOf(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    // With row vectors the last row of a x b is where b takes a's origin, so for a bone matrix and
    // its model's matrix this is the bone's place in the world.
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, &a, &b);
    return _POINT3(m._41, m._42, m._43);
}

}  // namespace

// Both listeners share one static Invoke, so pOwner leads back to the object and bEnterEnd tells
// which of the two fired. The box starts null so that LogicBoundingBox will fit it to the model.
CGameObject::CGameObject() {
    m_EnterEndListener.pOwner = this;
    m_EnterEndListener.bEnterEnd = true;
    m_EnterEndListener.pObject = this;
    m_EnterEndListener.Invoke = &CGameObject::InvokeActionListener;
    m_ActionEndListener.pOwner = this;
    m_ActionEndListener.bEnterEnd = false;
    m_ActionEndListener.pObject = this;
    m_ActionEndListener.Invoke = &CGameObject::InvokeActionListener;
    m_BoundingBox.SetNull(true);
    m_IntersectBoxs.Initialize(this);
}

// The liveness flag goes false before anything is torn down. It lives in shared storage, so a copy
// held by OnLeaveScene or by a script's Iterator can still be read after the object's memory is
// gone.
CGameObject::~CGameObject() {
    *m_pAlive = false;
    // The object manager releases objects before it destroys them; an object destroyed without
    // that still leaves no registration behind on an animation set.
    RemoveActionListeners();
    m_BindPointView.Bind(nullptr);
    // Nor an effect still pointing at it.
    DeleteAllEffects();
    ReleaseBindPointAnimate();
    // Scripts reach the effect map as a member value.
    ScriptValues::Gone(&m_Effects);
}

// Unlike Reset, this leaves the loaded model in m_RenderObj alone, and it also clears the scene
// and animation flags. The holder count is not touched.
int CGameObject::Initialize() {
    // Scripts may initialise an object again: what it still holds goes back first.
    RemoveActionListeners();
    DeleteAllEffects();
    ResetValues();
    ReleaseBindPointAnimate();
    m_BindPointMatrices.clear();
    SetEffectOffsetFlag(false);
    m_bSceneEntered = false;
    m_bAnimateLoaded = false;
    return 1;
}

// 255 marks the two light levels as not measured, so the next Logic in a scene takes the ground's
// level at once instead of fading to it.
void CGameObject::ResetValues() {
    m_bAmbientLightScale = 255;
    m_bLightScale = 255;
    m_fRadius = 0.5f;
    m_fHigh = 1.0f;
    m_fBaseScale = 1.0f;
    m_fScale = 1.0f;
    m_fRenderAlpha = 1.0f;
    m_bRenderFlag = true;
    m_iMetaSceneID = 0;
    m_iSceneLineID = 0;
}

// The listeners are registered on the model's animation, so they are removed while the model still
// holds it, before m_RenderObj.Clear().
void CGameObject::Reset() {
    ResetValues();
    RemoveActionListeners();
    m_BindPointView.Bind(nullptr);
    m_RenderObj.Clear();
    DeleteAllEffects();
    ReleaseBindPointAnimate();
    m_BindPointMatrices.clear();
    m_BindPointView.CollectDropped();
}

// Gives back what the object holds but neither frees it nor changes m_iRefCount; its lifetime
// stays with the object manager.
void CGameObject::Release() {
    Reset();
}

// HeldEffect returns null for an effect a script has already handed back, so an old pointer in the
// entry is not followed. The owner is cleared before the deletion, so the effect no longer points
// at this object while it is deleted.
void CGameObject::DeleteAllEffects() {
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    for (auto& entry : m_Effects) {
        if (CEffect* effect = HeldEffect(entry)) {
            effect->SetOwner(nullptr);
            manager->DeleteEffect(entry.first);
        }
        // Script values hold the address of this map entry, so they must be emptied before clear()
        // frees it, whether or not its effect was still held.
        ScriptValues::Gone(&entry.second);
    }
    m_Effects.clear();
    // Instance ids come back for later effects: nothing chosen for the old ones stays.
    m_EffectOffsets.clear();
    m_EffectBindBones.clear();
}

// The view lets go of the animation before the pool gets it back. A second call does nothing,
// since the pointer is null by then; without a resource manager the pointer is only dropped.
void CGameObject::ReleaseBindPointAnimate() {
    if (!m_pBindPointAnimate)
        return;
    m_BindPointView.Bind(nullptr);
    if (CResouceManager* resources = CResouceManager::GetResouceManager(0))
        resources->GetAnimatePool()->Put(m_pBindPointAnimate);
    m_pBindPointAnimate = nullptr;
}

// The event carries just the eight bytes of the object's id. Its handlers are scripts and may free
// this object, so a caller that uses members afterwards must check a copy of m_pAlive taken before
// the call.
void CGameObject::RaiseIdEvent(int id) {
    CLuaManager* host = GetGameLuaManager();
    if (!host)
        return;
    CStreamSerialize stream;
    stream.writeBytes(&m_i64ObjectID, 8);
    host->CallEvent(ScriptEvent::Scene, id, &stream);
}

// ---- Scene notifications ----------------------------------------------------------------------------

void CGameObject::OnEnterScene() {
    // Set before the event, so that a handler asking IsSceneEntered already gets true.
    m_bSceneEntered = true;
    RaiseIdEvent(ScriptEvent::OnEnterScene);
}

void CGameObject::OnLeaveScene() {
    // Out of its scene the object keeps no pointer to it (the scene may be freed next).
    m_pScene = nullptr;
    m_bSceneEntered = false;
    // A local copy, because the member itself is destroyed with the object if a handler frees it.
    const std::shared_ptr<bool> alive = m_pAlive;
    RaiseIdEvent(ScriptEvent::OnLeaveScene);
    // A handler that let go of the last holder has freed the object already.
    if (!*alive)
        return;
    if (CObjectManager* manager = CObjectManager::GetObjectManager(0))
        manager->DeleteObject(this);
}

// ---- Placement --------------------------------------------------------------------------------------

void CGameObject::SetPosition(float x, float y, float z) {
    if (m_pScene)
        z = m_pScene->GetTerrainHeight(x, y) + 0.05f;
    IObject::SetPosition(x, y, z);
}

// Since the ground rule is skipped, dz takes effect even in a scene, but the next SetPosition
// there puts the object back on the ground.
void CGameObject::OffsetPosition(float dx, float dy, float dz) {
    IObject::SetPosition(m_Position.x + dx, m_Position.y + dy, m_Position.z + dz);
}

// Rotations do not commute, so the order z, x, y is part of the meaning of the three angles.
// GetCurrentTM reads the matrix back from the render object.
void CGameObject::SetDirection(float x, float y, float z) {
    IObject::SetDirection(x, y, z);
    D3DXMATRIX rotate;
    D3DXMatrixIdentity(&rotate);
    D3D_Engine::RotateMatrix_Z(&rotate, z);
    D3D_Engine::RotateMatrix_X(&rotate, x);
    D3D_Engine::RotateMatrix_Y(&rotate, y);
    m_RenderObj.SetRotateMatrix(rotate);
}

// Scales, then rotates, then moves. The rotation carries no translation, so adding the position to
// the last row equals multiplying by a translation matrix: with scale 2, no rotation and position
// (10, 0, 0), local (1, 0, 0) lands on (12, 0, 0).
int CGameObject::GetCurrentTM(D3DXMATRIX* out, bool) {
    if (!out)
        return 0;
    const float scale = m_RenderObj.GetTotalScale();
    D3DXMATRIX scaling;
    D3DXMatrixIdentity(&scaling);
    scaling._11 = scaling._22 = scaling._33 = scale;
    D3DXMatrixMultiply(out, &scaling, &m_RenderObj.GetRotateMatrix());
    out->_41 += m_Position.x;
    out->_42 += m_Position.y;
    out->_43 += m_Position.z;
    return 1;
}

// Kept twice: the model draws with its own copy, while RenderShadow tests the one here.
void CGameObject::SetRenderAlpha(float alpha) {
    m_fRenderAlpha = alpha;
    m_RenderObj.SetRenderAlpha(alpha);
}

// Returns the same member view on each call, bound to the current bind point animation. The caller
// does not own it and must not keep it beyond the object's life.
IObjectAnimate* CGameObject::GetCurrentAnimate(bool) {
    if (!m_pBindPointAnimate)
        return nullptr;
    m_BindPointView.Bind(m_pBindPointAnimate);
    return &m_BindPointView;
}

int CGameObject::GetSystemTimeControler() {
    return GetGameTimeControler();
}

// The box stands on the object's origin: radius 2 with height 3 gives (-2, -2, 0) to (2, 2, 3),
// replacing whatever box was there.
void CGameObject::SetRadius(float radius) {
    m_fRadius = radius;
    m_BoundingBox.SetLocal(_POINT3(-radius, -radius, 0.0f), _POINT3(radius, radius, m_fHigh));
}

// The value becomes the top's local z, not the distance from the bottom: a box starting at z -1
// with high 3 is 4 tall.
void CGameObject::SetHigh(float high) {
    m_fHigh = high;
    const _POINT3 min = m_BoundingBox.GetMin();
    const _POINT3 max = m_BoundingBox.GetMax();
    m_BoundingBox.SetLocal(min, _POINT3(max.x, max.y, high));
}

// Fits the box once. While the model has no box to give, the null mark stays and the next call
// tries again.
void CGameObject::LogicBoundingBox() {
    if (!m_BoundingBox.IsNull())
        return;
    _POINT3 min, max;
    if (!m_RenderObj.GetLocalBoundingBox(&min, &max))
        return;
    m_BoundingBox.SetLocal(min, max);
    m_BoundingBox.SetNull(false);
}

// The radius is half the box's diagonal: (-1, -1, 0) to (1, 1, 2) gives about 1.73, centred 1
// above the position. Callers must test for the negative radius before using the ball.
D3D_Engine::_POINT4 CGameObject::GetBoundingBall() {
    if (m_BoundingBox.IsNull())
        return D3D_Engine::_POINT4(0.0f, 0.0f, 0.0f, -1.0f);
    const _POINT3& min = m_BoundingBox.GetMin();
    const _POINT3& max = m_BoundingBox.GetMax();
    const float ex = max.x - min.x, ey = max.y - min.y, ez = max.z - min.z;
    return D3D_Engine::_POINT4(m_Position.x + (min.x + max.x) * 0.5f, m_Position.y + (min.y + max.y) * 0.5f,
                               m_Position.z + (min.z + max.z) * 0.5f, std::sqrt(ex * ex + ey * ey + ez * ez) * 0.5f);
}

// Corners are in the box's local space, while 8 and above give the world position. Bit 0 picks x,
// bit 1 y and bit 2 z: corner 5 is max x, min y, max z.
_POINT3 CGameObject::GetBoundingBoxCorner(int corner) {
    // Only 8 and above mean the position: any other number picks a corner by its three low bits
    // (-1 the maximum, as 7).
    if (corner >= 8)
        return GetPosition();
    const _POINT3& min = m_BoundingBox.GetMin();
    const _POINT3& max = m_BoundingBox.GetMax();
    return _POINT3((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z);
}

// Uses the model's bone when it has one, otherwise a point two thirds up the object: at z 10 with
// height 3 that is z 12.
_POINT3 CGameObject::GetBeAttackPos() {
    if (CRoleAnimateInfo* animate = m_RenderObj.GetAnimation()) {
        D3DXMATRIX bone;
        if (animate->GetCurrentBoneMatrix("b_a_e", &bone) == 1)
            return TranslationOf(bone, m_RenderObj.GetCurrentMatrix());
    }
    return _POINT3(m_Position.x, m_Position.y, m_Position.z + m_fHigh * 2.0f / 3.0f);
}

// The bind point animation is asked first, so its bone wins over one of the same name in the
// model. Each bone goes through the matrix of its own animation. A null or unknown name gives the
// origin, which a caller cannot tell from a bone that really is there.
_POINT3 CGameObject::GetCurrentPointPos(const char* bone) {
    if (!bone)
        return _POINT3(0.0f, 0.0f, 0.0f);
    D3DXMATRIX matrix;
    if (m_pBindPointAnimate && m_pBindPointAnimate->GetCurrentBoneMatrix(bone, &matrix) == 1)
        return TranslationOf(matrix, m_pBindPointAnimate->GetCurrentMatrix());
    CRoleAnimateInfo* animate = m_RenderObj.GetAnimation();
    if (animate && animate->GetCurrentBoneMatrix(bone, &matrix) == 1)
        return TranslationOf(matrix, animate->GetCurrentMatrix());
    return _POINT3(0.0f, 0.0f, 0.0f);
}

D3D_Engine::_POINT2_INT CGameObject::GetCurrentPointPos_Screen(const char* bone) {
    const _POINT3 point = GetCurrentPointPos(bone);
    D3D_Engine::_POINT2_INT pixel(0, 0);
    D3D_Engine::WorldToScreen(&point, &pixel);
    return pixel;
}

// ---- Per frame --------------------------------------------------------------------------------------

bool CGameObject::LightTargets(uint8_t* ambient, uint8_t* light) {
    // On false the outputs are left unwritten, and Logic then keeps the levels it had.
    if (!m_pScene)
        return false;
    D3D_Engine::CTerrain* terrain = m_pScene->GetTerrainPtr();
    if (!terrain) {
        *ambient = *light = 200;
        return true;
    }
    // The lowest byte is the ambient level and the next one the light level: 0xC864 gives ambient
    // 100 and light 200.
    const DWORD lighting = terrain->GetLighting(m_Position.x, m_Position.y, m_Position.z, false);
    *ambient = static_cast<uint8_t>(lighting & 0xFF);
    *light = static_cast<uint8_t>((lighting >> 8) & 0xFF);
    return true;
}

namespace {

// Moves a level towards its target by at most step; 255 (not measured) takes the target at once.
uint8_t FadeLevel(uint8_t level, uint8_t target, float step) {
    if (level == 255)
        return target;
    // Worked out in float, so a step past 0 or 255 cannot wrap the byte, and clamped so it stops
    // at the target: from 100 towards 101 with step 2 gives 101.
    float value = level;
    if (value < target)
        value = std::min(value + step, static_cast<float>(target));
    else
        value = std::max(value - step, static_cast<float>(target));
    return static_cast<uint8_t>(NumberConversions::SaturateToInt32(value));
}

}  // namespace

// The position reaches the model before the model's own Logic, and the effects run last, once the
// model is placed and advanced for this frame.
int CGameObject::Logic(float dt) {
    m_BindPointView.CollectDropped();
    uint8_t ambient = 0, light = 0;
    if (LightTargets(&ambient, &light)) {
        // A dt of 0.5 allows a change of at most 64 levels.
        const float step = dt * 128.0f;
        m_bAmbientLightScale = FadeLevel(m_bAmbientLightScale, ambient, step);
        m_bLightScale = FadeLevel(m_bLightScale, light, step);
    }
    m_RenderObj.SetPosition(m_Position.x, m_Position.y, m_Position.z);
    m_RenderObj.Logic(dt);
    LogicEffects(dt);
    return 1;
}

// Reads the ground directly, without the fading Logic applies. Negative indices give -1 too, and
// so does a scene without terrain, where LightTargets would report 200.
int CGameObject::GetCurPosLighting(int index) {
    if (index > 3 || index < 0 || !m_pScene)
        return -1;
    D3D_Engine::CTerrain* terrain = m_pScene->GetTerrainPtr();
    if (!terrain)
        return -1;
    const DWORD lighting = terrain->GetLighting(m_Position.x, m_Position.y, m_Position.z, false);
    return static_cast<int>((lighting >> (index * 8)) & 0xFF);
}

// ---- Lighting and drawing -----------------------------------------------------------------------------

CGameObject::LightBackup CGameObject::GetLightAmbient() const {
    // Only colours and strengths are saved. The light's position and the two light scales are not,
    // which is why SetLightAmbient reads the position from light 0 and EndObjectLighting sets the
    // scales itself.
    LightBackup backup;
    const D3D_Engine::_LIGHT_& light = g_SceneLights[0];
    backup.OldLightColor = D3D_Engine::_FRGB(light.vColor.x, light.vColor.y, light.vColor.z);
    backup.fOldLightStrength = light.fStrength;
    backup.OldAmbColor = D3D_Engine::_FRGB(g_AmbientLight.vColor.x, g_AmbientLight.vColor.y, g_AmbientLight.vColor.z);
    backup.fOldAmbStrength = g_AmbientLight.fStrength;
    return backup;
}

void CGameObject::SetLightAmbient(D3D_Engine::_FRGB light, float lightStrength, D3D_Engine::_FRGB ambient,
                                  float ambientStrength) {
    const _POINT3 position = g_SceneLights[0].vVector;
    D3D_Engine::SetSceneLight(0, 1, 1, position.x, position.y, position.z, light.r, light.g, light.b, lightStrength,
                              1.0f, -1.0f, 0.0f);
    D3D_Engine::SetAmbientLight(ambient.r, ambient.g, ambient.b, ambientStrength, 1.0f);
}

void CGameObject::SetLightAmbient(const LightBackup* backup) {
    if (backup)
        SetLightAmbient(backup->OldLightColor, backup->fOldLightStrength, backup->OldAmbColor, backup->fOldAmbStrength);
}

// Changes global light state, so each call needs its EndObjectLighting. Pairs should not be
// nested: the inner end sets both scales to 1 for the rest of the outer one.
void CGameObject::BeginObjectLighting(LightBackup* saved) {
    *saved = GetLightAmbient();
    const _POINT3 position = g_SceneLights[0].vVector;
    D3D_Engine::SetSceneLight(0, 1, 1, position.x, position.y, position.z, 1.0f, 1.0f, 1.0f, 1.1f, 1.0f, -1.0f, 0.0f);
    D3D_Engine::SetAmbientLight(0.35f, 0.35f, 0.35f, 1.0f, 1.0f);
    // Both scales are set even when no terrain follows, so that none is left over from earlier
    // drawing.
    D3D_Engine::SetAmbientScale(1.0f);
    D3D_Engine::SetLightScale(0, 1.0f);
    if (m_pScene && m_pScene->GetTerrainPtr()) {
        D3D_Engine::SetAmbientScale(1.7f);
        // Keeps the object readable on dark ground and just short of full light on bright ground:
        // level 100 (0.39) is raised to 0.5, 200 gives about 0.78, and 255 is cut to 0.95.
        const float scale = std::min(std::max(m_bLightScale / 255.0f, 0.5f), 0.95f);
        D3D_Engine::SetLightScale(0, scale);
    }
}

void CGameObject::EndObjectLighting(const LightBackup& saved) {
    SetLightAmbient(&saved);
    D3D_Engine::SetLightScale(0, 1.0f);
    D3D_Engine::SetAmbientScale(1.0f);
    g_DeviceManager.Flush();
}

void CGameObject::Render() {
    if (!m_bRenderFlag)
        return;
    LightBackup saved;
    BeginObjectLighting(&saved);
    bool haveEmissive = false;
    bool weaponOnly = false;
    float colour[3] = {0.0f, 0.0f, 0.0f};
    // The map runs in ascending effect id, so the lowest id with an emissive colour decides it,
    // while one effect with EmiAlOnlyWeapon is enough to set that flag for the model.
    for (auto& entry : m_Effects) {
        CEffect* effect = HeldEffect(entry);
        if (!effect)
            continue;
        if (!haveEmissive && effect->HaveEmissiveColor()) {
            const float* c = effect->GetEmissiveColor();
            colour[0] = c[0];
            colour[1] = c[1];
            colour[2] = c[2];
            haveEmissive = true;
        }
        if (effect->EmiAlOnlyWeapon)
            weaponOnly = true;
    }
    // Set on each draw, also to false, so the restriction ends with the effect that asked for it.
    m_RenderObj.SetEmiAlphaOnlyAffectWeapon(weaponOnly);
    m_RenderObj.Render(haveEmissive, colour[0], colour[1], colour[2], 1, false, true, false, false);
    EndObjectLighting(saved);
}

void CGameObject::RenderEffects() {
    if (!m_bRenderFlag)
        return;
    LightBackup saved;
    BeginObjectLighting(&saved);
    // An effect's Render must not remove its own entry from m_Effects, as the loop still stands on
    // it.
    for (auto& entry : m_Effects)
        if (CEffect* effect = HeldEffect(entry))
            effect->Render();
    EndObjectLighting(saved);
}

void CGameObject::RenderShadow() {
    if (m_bRenderFlag && m_fRenderAlpha >= 0.0001f)
        m_RenderObj.RenderShadow(true, false);
}

// Chooses the colour as Render does, but stores it for HaveEmissiveColor and GetEmissiveColor;
// Render does not read these fields. Clearing first drops the colour of an effect that has ended.
void CGameObject::CalcEmissiveFromEffect() {
    m_bHaveEmissiveColor = false;
    m_EmissiveColor = D3D_Engine::_FRGB(0.0f, 0.0f, 0.0f);
    for (auto& entry : m_Effects) {
        CEffect* effect = HeldEffect(entry);
        if (effect && effect->HaveEmissiveColor()) {
            const float* c = effect->GetEmissiveColor();
            m_EmissiveColor = D3D_Engine::_FRGB(c[0], c[1], c[2]);
            m_bHaveEmissiveColor = true;
            return;
        }
    }
}

// Same order as in Reset, but the effects and the bind point animation stay.
void CGameObject::UnloadCurrentModel() {
    RemoveActionListeners();
    m_RenderObj.Clear();
}

// ---- Picking ----------------------------------------------------------------------------------------

int CGameObject::IntersectSegment(const _POINT3 segment[2], float* distance) {
    if (!segment)
        return 0;
    // Once pick boxes exist they alone decide: a miss on them does not fall back to the bounding
    // box, and leaves distance unwritten.
    if (m_IntersectBoxs.IsHaveIntersectBox()) {
        _POINT3 hit(0.0f, 0.0f, 0.0f), direction(0.0f, 0.0f, 0.0f);
        int boxId = -1;
        if (!m_IntersectBoxs.IntersectRay(segment, &hit, &direction, boxId))
            return 0;
        const float dx = hit.x - segment[0].x, dy = hit.y - segment[0].y, dz = hit.z - segment[0].z;
        if (distance)
            *distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        return 1;
    }
    // Here the bounding box is only moved to the position; IntersectSegmentOBB also applies
    // rotation and scale.
    D3DXMATRIX place;
    D3DXMatrixIdentity(&place);
    place._41 = m_Position.x;
    place._42 = m_Position.y;
    place._43 = m_Position.z;
    _POINT3 hit(0.0f, 0.0f, 0.0f);
    // A negative result means a miss and is still written to distance, so callers should go by the
    // return value. Exactly 0 counts as a hit.
    const float d = D3D_Engine::IntersectSegmentBox(segment, m_BoundingBox, &place, &hit, 1);
    if (distance)
        *distance = d;
    return d >= 0.0f ? 1 : 0;
}

int CGameObject::IntersectSegmentOBB(const _POINT3 segment[2], _POINT3* hit) {
    if (!segment)
        return 0;
    D3DXMATRIX place;
    GetCurrentTM(&place, false);
    _POINT3 local(0.0f, 0.0f, 0.0f);
    _POINT3* out = hit ? hit : &local;
    // hit is an input as well as an output: its z on entry chooses the box, so the caller must set
    // it before each call. A point left from an earlier hit below -0.5 would select the raised
    // box.
    if (hit && hit->z < -0.5f) {
        // Asked for the raised box: the top lifted by the box's own height.
        const _POINT3& min = m_BoundingBox.GetMin();
        const _POINT3& max = m_BoundingBox.GetMax();
        D3D_Engine::ShapeAABB raised;
        // The bottom stays and the height doubles: a box from z 1 to 3 becomes 1 to 5.
        raised.SetLocal(min, _POINT3(max.x, max.y, max.z + (max.z - min.z)));
        return D3D_Engine::IntersectSegmentBox(segment, raised, &place, out, 1) >= 0.0f ? 1 : 0;
    }
    return D3D_Engine::IntersectSegmentBox(segment, m_BoundingBox, &place, out, 1) >= 0.0f ? 1 : 0;
}
