// The scene's smaller services to the scripts: queries on the terrain's placed objects by id, the
// coloured state rectangles over them, textured rectangles on the ground (decals or batched quads),
// the drive-dyn anchor animations, fake loads and the scene light's position.
#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9Texture.h"
#include "effects/Effect.h"
#include "effects/EffectManager.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/RenderState.h"
#include "engine/frame/Light.h"
#include "engine/image/Texture.h"
#include "foundation/NumberConversions.h"
#include "game/GameManager.h"
#include "game/camera/CameraManager.h"
#include "game/camera/GameCamera.h"
#include "gameworld/SceneManager.h"
#include "resources/AnimatePool.h"
#include "resources/ModelPool.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "resources/RoleModelInfo.h"
#include "world/objects/TerrainObjectManager.h"
#include "world/terrain/Terrain.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

using D3D_Engine::_POINT3;
using D3D_Engine::_TEXRECT_VERTEX;
using D3D_Engine::CTerrainObjectManager;
using D3D_Engine::DynamicDPPoolEx;

namespace {

const double kPi = 3.141592654;

// A quad sits this far above the surface it lies on; surfaces up to kQuadStep above the requested
// height still carry it.
const float kQuadClearance = 0.01f;
const float kQuadStep = 0.2f;
// A decal reaches this far above and below the requested height.
const float kDecalHeightRange = 10.0f;
const DWORD kDecalFlags = 5;
const float kRectLift = 0.06f;

// Effects started only to warm the caches; they live as long as the program. The effect manager
// owns them: an entry counts only while the manager still holds its instance, so that an effect
// the manager released (its Release, or a DeleteEffect by a script) is never handed out again.
struct FakeLoadEffect {
    // Borrowed. The clean-up compares this pointer without following it, so an effect already
    // freed by the manager does no harm there.
    CEffect* effect;
    // The id handed to CreateEffect, which is also the key GetFakeLoadEffect searches by. Several
    // entries may carry the same one.
    int metaId;
    // The number of this one running effect, read from the effect itself, by which the manager is
    // asked whether it still holds it.
    int instanceId;
};
// A function-local static, so the list exists from its first use on, whatever the order of static
// initialisation. Destroying it at exit frees the entries and leaves the effects alone.
std::vector<FakeLoadEffect>& FakeLoadEffects() {
    static std::vector<FakeLoadEffect> effects;
    return effects;
}

// Drops the entries whose effect the manager no longer holds.
void ForgetReleasedFakeLoadEffects() {
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    std::vector<FakeLoadEffect>& effects = FakeLoadEffects();
    effects.erase(std::remove_if(effects.begin(), effects.end(),
                                 [&](const FakeLoadEffect& entry) {
                                     // Both the id and the pointer must match: an id that now
                                     // leads to a different effect, or to none, drops the entry.
                                     // Without a manager every entry goes, since nothing can vouch
                                     // for the pointers.
                                     return !manager || manager->GetLiveEffect(entry.instanceId) != entry.effect;
                                 }),
                  effects.end());
}

float Degrees360(double radians) {
    double degrees = radians * 180.0 / kPi;
    // asin and atan2 give no angle below half a turn backwards, so adding one full turn is enough:
    // -90 becomes 270.
    if (degrees < 0.0)
        degrees += 360.0;
    return static_cast<float>(degrees);
}

// x about the first axis, y about the second, z about the third, in degrees.
_POINT3 MatrixAngles(const D3DXMATRIX& m) {
    // An entry a rounding step past 1 would make asin NaN.
    const double m23 = m._23 > 1.0f ? 1.0 : (m._23 < -1.0f ? -1.0 : m._23);
    // asin yields only -90 to 90 degrees, so the x angle comes out in the first or last quarter of
    // the circle: an m23 of -0.5 is -30, reported as 330. The two atan2 calls cover the full
    // circle; a plain quarter turn about the third axis has _12 = 1 and _22 = 0 and reads as 90.
    return _POINT3(Degrees360(std::asin(m23)), Degrees360(std::atan2(m._31, m._33)),
                   Degrees360(std::atan2(m._12, m._22)));
}

// The index of the first placed object with `id`, or -1.
int FirstObject(D3D_Engine::CTerrain* terrain, int id) {
    // Callers may pass the scene's terrain untested; SetTerrainObjRectState relies on this as its
    // only check for a terrain.
    if (!terrain)
        return -1;
    const std::vector<int> indices = terrain->GetObjectManager()->GetObjectIndexByID(id);
    return indices.empty() ? -1 : indices.front();
}

// Null when a manager on the way is absent or the current camera is no game camera. The introduce
// queries then fall back to the placed object's own transform.
CGameCamera* CurrentGameCamera() {
    CGameManager* game = CGameManager::GetGameManager(0);
    CCameraManager* cameras = game ? game->GetCameraManager() : nullptr;
    return cameras ? CGameCamera::ConvertFrom(cameras->GetCurrentCamera()) : nullptr;
}

// Null without a resource manager. Callers have to test it, also when giving animations back.
CAnimatePool* AnimatePool() {
    CResouceManager* resources = CResouceManager::GetResouceManager(0);
    return resources ? resources->GetAnimatePool() : nullptr;
}

CModelPool* ModelPool() {
    CResouceManager* resources = CResouceManager::GetResouceManager(0);
    return resources ? resources->GetModelPool() : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Placed objects
// ---------------------------------------------------------------------------------------------

void CSceneManager::SetTerrainObjVisible(int id, bool visible) {
    if (!m_pTerrain)
        return;
    CTerrainObjectManager* objects = m_pTerrain->GetObjectManager();
    // Switches all objects sharing the id, where the position and direction queries look at the
    // first alone.
    for (int index : objects->GetObjectIndexByID(id))
        objects->SetObjectVisible(index, visible ? 1 : 0);
}

_POINT3 CSceneManager::GetTerrainObjPositionByID(int id, bool introduce) {
    _POINT3 result(0.0f, 0.0f, 0.0f);
    if (!m_pTerrain)
        return result;
    CTerrainObjectManager* objects = m_pTerrain->GetObjectManager();
    if (introduce) {
        if (CGameCamera* camera = CurrentGameCamera()) {
            // The frame is set before the bone is read, so the answer belongs to frame 0 and not
            // to whichever frame was set last. The query therefore changes the camera's introduce
            // frame.
            camera->SetIntroduceFrame(0);
            result = camera->GetIntroduceObjPosition(id);
            const int zero = FirstObject(m_pTerrain, CGameCamera::GetIntroAniZeroPointID());
            // Only the zero point's translation is added, not its rotation: a bone at (1, 2, 0)
            // with the zero point at (100, 50, 3) gives (101, 52, 3). Without such an object the
            // bone's position is returned unmoved.
            if (const D3DXMATRIX* m = zero >= 0 ? objects->GetObjectTransform(zero) : nullptr)
                result = _POINT3(result.x + m->_41, result.y + m->_42, result.z + m->_43);
            return result;
        }
    }
    const int index = FirstObject(m_pTerrain, id);
    if (const D3DXMATRIX* m = index >= 0 ? objects->GetObjectTransform(index) : nullptr)
        result = _POINT3(m->_41, m->_42, m->_43);
    return result;
}

_POINT3 CSceneManager::GetTerrainObjDirectionByID(int id, bool introduce) {
    if (!m_pTerrain)
        return _POINT3(0.0f, 0.0f, 0.0f);
    if (introduce) {
        if (CGameCamera* camera = CurrentGameCamera()) {
            camera->SetIntroduceFrame(0);
            // The zero point plays no part here, unlike in GetTerrainObjPositionByID.
            return camera->GetIntroduceObjDirection(id);
        }
    }
    const int index = FirstObject(m_pTerrain, id);
    const D3DXMATRIX* m = index >= 0 ? m_pTerrain->GetObjectManager()->GetObjectTransform(index) : nullptr;
    return m ? MatrixAngles(*m) : _POINT3(0.0f, 0.0f, 0.0f);
}

CSceneManager::TObjPickResult CSceneManager::PickInTerrainObj(float x, float y, int idFrom, int idTo) {
    TObjPickResult result;
    // An empty range answers -1 just like a missed terrain, and vPoint is then not filled from a
    // hit.
    if (!m_pTerrain || idTo < idFrom)
        return result;
    D3D_Engine::TerrainPickResult hit;
    if (!m_pTerrain->Pick(x, y, 5, &hit, nullptr, 0))
        return result;
    result.vPoint = hit.point;
    result.iID = 0;
    // The lowest id of the range whose first object holds the hit point. Walking the placed
    // objects once gives the same answer as trying each id of the range in turn, in a time that
    // does not grow with the width of the range a script asks for.
    CTerrainObjectManager* objects = m_pTerrain->GetObjectManager();
    // Ids whose first used object has been looked at. An id stays in here even when its box misses
    // the point, so a later object with the same id is not tried.
    std::set<int> seen;
    // Needed beside iID because 0 and negative numbers may be real ids when the range includes
    // them; iID alone could not tell "nothing yet" from a match.
    bool found = false;
    for (int index = 0; index < objects->GetObjectNum(); ++index) {
        const D3D_Engine::TTerrainObject* object = objects->GetObject(index);
        // Unused slots are passed over before their id is recorded; otherwise one could hide a
        // used object with the same id further on.
        if (!object || !object->bUsed.load())
            continue;
        const int id = object->iID;
        // The range test comes first so that insert runs for ids of the range only, which keeps
        // the set small.
        if (id < idFrom || id > idTo || !seen.insert(id).second)
            continue;
        // A higher id cannot win any more, so its box is not fetched. With the range 10 to 20 and
        // boxes around the point for ids 15, 12 and 18 in that order, 15 is taken, 12 replaces it
        // and 18 is skipped.
        if (found && id >= result.iID)
            continue;
        const D3D_Engine::TObjectAABB box = objects->GetObjectAABB(index, 1);
        // Edges count as inside. Height is ignored, so a point on the ground below a raised object
        // still matches it.
        if (hit.point.x >= box.vMin.x && hit.point.x <= box.vMax.x && hit.point.y >= box.vMin.y &&
            hit.point.y <= box.vMax.y) {
            result.iID = id;
            found = true;
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// State rectangles
// ---------------------------------------------------------------------------------------------

void CSceneManager::SetTerrainObjRectState(int id, int state) {
    if (FirstObject(m_pTerrain, id) < 0)
        return;
    auto found = m_TerrainObjRectStates.find(id);
    if (found != m_TerrainObjRectStates.end()) {
        if (state < 1)
            m_TerrainObjRectStates.erase(found);
        else
            found->second = state;
    } else if (state > 0) {
        // Entries are stored with states of 1 or more only, which lets GetTerrainObjRectState use
        // 0 for "no entry".
        m_TerrainObjRectStates[id] = state;
    }
}

int CSceneManager::GetTerrainObjRectState(int id) {
    if (!m_pTerrain)
        return -1;
    auto found = m_TerrainObjRectStates.find(id);
    return found == m_TerrainObjRectStates.end() ? 0 : found->second;
}

void CSceneManager::ClearTerrainObjRectStates() {
    m_TerrainObjRectStates.clear();
}

void CSceneManager::RenderTerrainObjRects() {
    CGameManager* game = CGameManager::GetGameManager(0);
    if (!m_pTerrain || !game)
        return;
    CTerrainObjectManager* objects = m_pTerrain->GetObjectManager();
    for (const auto& entry : m_TerrainObjRectStates) {
        const int index = FirstObject(m_pTerrain, entry.first);
        auto texture = game->m_TerrainObjRectTex.find(entry.second);
        // The entry is skipped, not erased, so its rectangle appears once both the object and a
        // texture for the state can be found.
        if (index < 0 || texture == game->m_TerrainObjRectTex.end() || !texture->second)
            continue;
        const D3D_Engine::TObjectAABB box = objects->GetObjectAABB(index, 1);
        // The requested height of 0 admits object tops up to 0.2 only; higher ones are ignored and
        // the rectangle lies on the ground or a low surface beneath them.
        DrawTexToRect(D3D_Engine::_POINT4(box.vMin.x, box.vMin.y, box.vMax.x, box.vMax.y), texture->second, 0.0f,
                      0xFFFFFFFFu, 1, true, 0.0f, kRectLift);
    }
}

// ---------------------------------------------------------------------------------------------
// Textured rectangles
// ---------------------------------------------------------------------------------------------

float CSceneManager::QuadSurfaceHeight(float ground, std::vector<float> surfaces, float height) {
    // The ground is taken as it is, even when it lies far above or below the requested height.
    if (surfaces.empty())
        return ground + kQuadClearance;
    std::sort(surfaces.begin(), surfaces.end());
    float surface = ground;
    for (float h : surfaces) {
        // Sorted upwards, so the first surface out of reach ends the search. With ground 1.0,
        // surfaces 3.0, 1.5 and 1.1 and height 1.4, the limit is 1.6: 1.1 and 1.5 are accepted,
        // 3.0 stops the loop, and the result is 1.51.
        if (h > height + kQuadStep)
            break;
        surface = h;
    }
    return surface + kQuadClearance;
}

void CSceneManager::DrawTexToRect(D3D_Engine::_POINT4 rect, D3D_Engine::Texture* texture, float angle, DWORD colour,
                                  int mode, bool quad, float height, float lift) {
    if (!m_pTerrain)
        return;
    // The four components are two opposite corners, (x, y) and (z, w), not a corner and a size.
    const float x1 = rect.x, y1 = rect.y, x2 = rect.z, y2 = rect.w;
    if (!quad) {
        // A height of 5 lets the decal cover ground from -5 to 15. The lift applies to quads only.
        const float range[2] = {height - kDecalHeightRange, height + kDecalHeightRange};
        m_pTerrain->RenderDecal(x1, y1, x2, y2, texture, angle, kDecalFlags, colour, 0, 0, mode, range, 0.0f);
        return;
    }
    _TEXRECT_VERTEX* vertices = nullptr;
    WORD* indices = nullptr;
    DWORD base = 0;
    // Reserves room in the batch for one quad. From here on the four vertices and six indices must
    // all be written, so a new early return belongs above this call.
    if (DynamicDPPoolEx<_TEXRECT_VERTEX>::GetInstance()->Alloc(4, 6, D3D_Engine::GetDeviceTexture(texture),
                                                               D3DPT_TRIANGLELIST, &vertices, &indices, &base) != 1)
        return;
    _POINT3 c((x1 + x2) * 0.5f, (y1 + y2) * 0.5f, height);
    std::vector<D3D_Engine::ObjectPickResult> hits;
    // Sampled at the centre alone: the quad is flat and does not follow a slope. The call also
    // collects the object surfaces at that spot.
    const float ground = m_pTerrain->GetHeight(c.x, c.y, nullptr, &hits, 0);
    std::vector<float> surfaces;
    surfaces.reserve(hits.size());
    for (const D3D_Engine::ObjectPickResult& h : hits)
        surfaces.push_back(h.value);
    // Replaces the requested height, which served only as the limit for choosing a surface.
    c.z = QuadSurfaceHeight(ground, std::move(surfaces), height) + lift;
    const double radians = static_cast<double>(angle) * kPi / 180.0;
    const float cs = static_cast<float>(std::cos(radians)), sn = static_cast<float>(std::sin(radians));
    // Each row is x, y, tu, tv. tv runs against y, so the texture's top edge lies along y2.
    const float corners[4][4] = {
        {x1, y1, 0.0f, 1.0f}, {x1, y2, 0.0f, 0.0f}, {x2, y2, 1.0f, 0.0f}, {x2, y1, 1.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i][0] - c.x, dy = corners[i][1] - c.y;
        // Turns the corner about the rectangle's centre. For the rectangle (0, 0) to (4, 2) at 90
        // degrees the centre is (2, 1), and the corner (0, 0) with offsets -2 and -1 lands on (3,
        // -1).
        vertices[i].vPos = _POINT3(c.x + dx * cs - dy * sn, c.y + dx * sn + dy * cs, c.z);
        vertices[i].dwColor = colour;
        vertices[i].tu = corners[i][2];
        vertices[i].tv = corners[i][3];
    }
    const WORD order[6] = {0, 1, 2, 0, 2, 3};
    // The order counts from this quad's own first vertex, while the batch holds others before it:
    // with a base of 8 the indices are 8, 9, 10, 8, 10, 11.
    for (int i = 0; i < 6; ++i)
        indices[i] = static_cast<WORD>(base + order[i]);
}

// ---------------------------------------------------------------------------------------------
// Drive-dyn animations
// ---------------------------------------------------------------------------------------------

void CSceneManager::LoadDriveDynAnimate(int id1, int id2) {
    CAnimatePool* pool = AnimatePool();
    const int ids[2] = {id1, id2};
    for (int slot = 0; slot < 2; ++slot) {
        CRoleAnimateInfo*& held = m_pDriveDynAnimate[slot];
        // An animation already in its slot is kept, so repeated calls with the same ids neither
        // take nor return anything.
        if (held && held->GetID() == ids[slot])
            continue;
        if (held) {
            // The old animation goes back before the slot is refilled, which keeps each Get paired
            // with one Put.
            if (pool)
                pool->Put(held);
            held = nullptr;
        }
        if (!pool)
            continue;
        held = pool->Get(ids[slot], 2, true);
        // A failed Get leaves the slot null, and the drive-dyn queries answer zeros for it.
        if (held) {
            held->SetModelAni(0);
            held->SetKeyBoneUpdate(false);
        }
    }
}

void CSceneManager::SetDriveDynFrame(float frame) {
    for (CRoleAnimateInfo* animation : m_pDriveDynAnimate)
        if (animation)
            animation->SetBoneFrame(NumberConversions::SaturateToInt32(frame));
}

_POINT3 CSceneManager::GetDriveDynPosition(int index) {
    _POINT3 p(0.0f, 0.0f, 0.0f);
    // Parity picks the animation, but the bone name is the whole index: 3 reads bone "3" of slot
    // 0, and 4 reads bone "4" of slot 1.
    CRoleAnimateInfo* animation = m_pDriveDynAnimate[(index & 1) ? 0 : 1];
    // Resets the point after a failed lookup, so nothing the call may have left in it reaches the
    // script.
    if (animation && animation->GetCurrentBonePos(std::to_string(index).c_str(), &p) != 1)
        p = _POINT3(0.0f, 0.0f, 0.0f);
    return p;
}

_POINT3 CSceneManager::GetDriveDynDirection(int index) {
    CRoleAnimateInfo* animation = m_pDriveDynAnimate[(index & 1) ? 0 : 1];
    D3DXMATRIX m;
    // The matrix starts out unset and is read only after the lookup has reported 1.
    if (animation && animation->GetCurrentBoneMatrix(std::to_string(index).c_str(), &m) == 1)
        return MatrixAngles(m);
    return _POINT3(0.0f, 0.0f, 0.0f);
}

void CSceneManager::PutDriveDynAnimates() {
    CAnimatePool* pool = AnimatePool();
    for (CRoleAnimateInfo*& animation : m_pDriveDynAnimate) {
        if (animation && pool)
            pool->Put(animation);
        // Cleared even without a pool, so a second call cannot return the same animation twice.
        animation = nullptr;
    }
}

// ---------------------------------------------------------------------------------------------
// Fake loads
// ---------------------------------------------------------------------------------------------

void CSceneManager::FakeLoadSpecialModel(int id) {
    CModelPool* pool = ModelPool();
    // Null results are not stored, so CheckFakeLoadModels can use the entries untested. The same
    // id loaded twice is held twice and later returned twice.
    if (CRoleModelInfo* model = pool ? pool->Get(id, 2, true, nullptr) : nullptr)
        m_FakeLoadModels.push_back(model);
}

bool CSceneManager::CheckFakeLoadModels() {
    if (m_FakeLoadModels.empty())
        return false;
    for (CRoleModelInfo* model : m_FakeLoadModels)
        if (!model->GetCompleteFlag())
            return false;
    return true;
}

void CSceneManager::ReleaseFakeLoadModels() {
    CModelPool* pool = ModelPool();
    for (CRoleModelInfo* model : m_FakeLoadModels)
        if (pool)
            pool->Put(model);
    m_FakeLoadModels.clear();
}

void CSceneManager::FakeLoadSpecialEffect(int id) {
    CEffectManager* manager = CEffectManager::GetEffectManager(0);
    CEffect* effect = manager ? manager->CreateEffect(id) : nullptr;
    if (!effect)
        return;
    effect->Start();
    // Stale entries are dropped on each addition too, so the list does not grow with effects long
    // gone.
    ForgetReleasedFakeLoadEffects();
    FakeLoadEffects().push_back({effect, id, effect->GetID()});
}

CEffect* CSceneManager::GetFakeLoadEffect(int id) {
    // Must come before the search: it ensures that the pointer handed out is one the manager still
    // holds.
    ForgetReleasedFakeLoadEffects();
    for (const FakeLoadEffect& entry : FakeLoadEffects())
        if (entry.metaId == id)
            return entry.effect;
    return nullptr;
}

// ---------------------------------------------------------------------------------------------
// Light
// ---------------------------------------------------------------------------------------------

_POINT3 CSceneManager::SetLightPosition(float x, float y, float z) {
    // The lights are global, not part of this scene, so the change outlives it. Passing the
    // returned position back in restores the earlier value.
    const _POINT3 previous = g_SceneLights[0].vVector;
    g_SceneLights[0].vVector = _POINT3(x, y, z);
    return previous;
}
