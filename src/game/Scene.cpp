// The scene interface's base operations: the object map, the enter and leave queues, the object
// pick and the camera manager link.
#include "game/Scene.h"

#include "d3d9/D3D9Device.h"
#include "engine/draw/DynamicDPPool.h"
#include "engine/draw/RenderState.h"
#include "game/IObject.h"
#include "game/camera/CameraManager.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

void SceneLink::Set(IScene* scene) {
    if (scene == m_pScene)
        return;
    if (m_pScene) {
        (m_pPrev ? m_pPrev->m_pNext : m_pScene->m_pLinks) = m_pNext;
        if (m_pNext)
            m_pNext->m_pPrev = m_pPrev;
        m_pPrev = m_pNext = nullptr;
    }
    m_pScene = scene;
    if (scene) {
        m_pNext = scene->m_pLinks;
        if (m_pNext)
            m_pNext->m_pPrev = this;
        scene->m_pLinks = this;
    }
}

IScene::~IScene() {
    while (m_pLinks)
        m_pLinks->Set(nullptr);
}

int IScene::Initialize() {
    m_pCameraManager = nullptr;
    return 1;
}

void IScene::Release() {
    ClearAllObjects();
    if (m_pCameraManager) {
        m_pCameraManager->SetScene(nullptr);
        m_pCameraManager = nullptr;
    }
}

IObject* IScene::GetSceneObject(Int64 id) {
    auto found = m_Objects.find(id);
    return found == m_Objects.end() ? nullptr : found->second;
}

IObject* IScene::GetSceneEnterObject(Int64 id) {
    auto found = m_EnterById.find(id.Value());
    if (found == m_EnterById.end())
        return nullptr;
    // An object renamed while it named another scene is still filed under its old id here.
    for (const WaitingEntry& entry : found->second)
        if ((*entry.itAt)->GetObjectID() == id)
            return *entry.itAt;
    return nullptr;
}

void IScene::RequestEnterScene(IObject* object) {
    if (!object)
        return;
    object->SetScene(this);
    object->OnRequestEnterScene();
    m_EnterList.push_back(object);
    // Appended: the latest of its id.
    m_EnterById[object->GetObjectID().Value()].push_back(WaitingEntry{m_uEnterOrder++, std::prev(m_EnterList.end())});
}

void IScene::RequestLeaveScene(Int64 id) {
    auto found = m_Objects.find(id);
    if (found != m_Objects.end()) {
        found->second->OnRequestLeaveScene();
        m_LeaveList.push_back(id);
        m_LeaveById[id.Value()].push_back(std::prev(m_LeaveList.end()));
        return;
    }
    auto waiting = m_EnterById.find(id.Value());
    if (waiting == m_EnterById.end())
        return;
    // Every object waiting with the id leaves the queue before any is told: a handler that queues
    // or cancels requests meets queues that no longer hold them.
    std::vector<WaitingEntry>& filed = waiting->second;
    std::vector<IObject*> told;
    for (auto it = filed.begin(); it != filed.end();) {
        if ((*it->itAt)->GetObjectID() == id) {
            // An object that asked to enter twice is told once: a game object leaving frees itself.
            if (std::find(told.begin(), told.end(), *it->itAt) == told.end())
                told.push_back(*it->itAt);
            m_EnterList.erase(it->itAt);
            it = filed.erase(it);
        } else {
            ++it;
        }
    }
    if (filed.empty())
        m_EnterById.erase(waiting);
    for (IObject* object : told)
        object->OnLeaveScene();
}

void IScene::CancelLeaveScene(Int64 id) {
    auto found = m_LeaveById.find(id.Value());
    if (found == m_LeaveById.end())
        return;
    m_LeaveList.erase(found->second.front());
    found->second.pop_front();
    if (found->second.empty())
        m_LeaveById.erase(found);
}

void IScene::OnObjectIdChanged(IObject* object, Int64 oldId) {
    auto old = m_EnterById.find(oldId.Value());
    if (old == m_EnterById.end())
        return;
    std::vector<WaitingEntry>& from = old->second;
    std::vector<WaitingEntry> moved;
    for (auto it = from.begin(); it != from.end();) {
        if (*it->itAt == object) {
            moved.push_back(*it);
            it = from.erase(it);
        } else {
            ++it;
        }
    }
    if (from.empty())
        m_EnterById.erase(old);
    if (moved.empty())
        return;
    std::vector<WaitingEntry>& to = m_EnterById[object->GetObjectID().Value()];
    for (const WaitingEntry& entry : moved) {
        auto at = std::lower_bound(to.begin(), to.end(), entry.uOrder,
                                   [](const WaitingEntry& e, uint64_t order) { return e.uOrder < order; });
        to.insert(at, entry);
    }
}

void IScene::ForgetObject(IObject* object) {
    for (auto it = m_Objects.begin(); it != m_Objects.end();)
        it = it->second == object ? m_Objects.erase(it) : std::next(it);
    for (auto waiting = m_EnterById.begin(); waiting != m_EnterById.end();) {
        std::vector<WaitingEntry>& filed = waiting->second;
        filed.erase(std::remove_if(filed.begin(), filed.end(),
                                   [object](const WaitingEntry& entry) { return *entry.itAt == object; }),
                    filed.end());
        waiting = filed.empty() ? m_EnterById.erase(waiting) : std::next(waiting);
    }
    m_EnterList.remove(object);
}

void IScene::ForgetQueues() {
    m_EnterById.clear();
    m_LeaveById.clear();
}

void IScene::Logic(float dt) {
    LogicEnterLeave(dt);
    // An object's Logic may ask objects to leave: that only queues ids, so the walk stays valid.
    for (auto& entry : m_Objects)
        entry.second->Logic(dt);
}

void IScene::LogicEnterLeave(float) {
    // The lists are taken out first: a notification may queue further requests, which then wait
    // for the next pass instead of changing the lists being walked.
    std::list<IObject*> entering;
    entering.swap(m_EnterList);
    std::list<Int64> leaving;
    leaving.swap(m_LeaveList);
    ForgetQueues();
    for (IObject* object : entering)
        AddSceneObject(object);
    for (const Int64& id : leaving)
        RemoveSceneObject(id);
}

void IScene::DrawTexToRect(D3D_Engine::_POINT4, D3D_Engine::Texture*, float, DWORD, int, bool, float, float) {}

bool IScene::GetMousePosOnTerrain(D3D_Engine::_POINT3*) {
    return false;
}

IObject* IScene::PickSceneObject(const D3D_Engine::_POINT3 segment[2], float& distance, unsigned objectType,
                                 IObject* exclude, Int64 mask) {
    distance = 3.4e38f;
    IObject* result = nullptr;
    for (auto& entry : m_Objects) {
        IObject* object = entry.second;
        if (object->IsObjectType(objectType) != 1 || object == exclude)
            continue;
        const Int64 select = object->GetUserSelect();
        if ((select.m_uLow & mask.m_uLow) != 0 || (select.m_iHigh & mask.m_iHigh) != 0)
            continue;
        float d = 0.0f;
        if (object->IntersectSegment(segment, &d) == 1 && d < distance) {
            result = object;
            distance = d;
        }
    }
    return result;
}

int IScene::Pick(const D3D_Engine::_POINT3*, float, D3D_Engine::TerrainPickResult*) {
    return 0;
}

void IScene::SetCameraPosition(float, float, float) {}

float IScene::GetHeight(const D3D_Engine::_POINT3& point) {
    return point.z;
}

D3D_Engine::CTerrain* IScene::GetTerrainPtr() {
    return nullptr;
}

// The frame's textured rectangles: the texture's colour, its alpha times the quad's, blended over
// what is drawn and depth-tested without writing depth.
void IScene::RenderAllTexRect() {
    using namespace D3D_Engine;
    SetVertexDeclaration(nullptr);
    SetVertexShader(nullptr);
    SetPixelShader(nullptr);
    IDirect3DDevice9* device = g_lpD3DDevice;
    if (device) {
        D3DXMATRIX identity;
        ResetMatrix(&identity);
        device->SetTransform(D3DTS_WORLD, &identity);
    }
    SetRenderState(D3DRS_ALPHATESTENABLE, 1);
    SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    SetRenderState(D3DRS_ALPHAREF, 1);
    SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
    SetRenderState(D3DRS_ZWRITEENABLE, 0);
    SetRenderState(D3DRS_ZENABLE, 1);
    SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    if (device) {
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
        device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, 0);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
        device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    SetRenderState(D3DRS_LIGHTING, 0);
    SetRenderState(D3DRS_SPECULARENABLE, 0);
    DynamicDPPoolEx<_TEXRECT_VERTEX>* pool = DynamicDPPoolEx<_TEXRECT_VERTEX>::GetInstance();
    pool->Flush();
    pool->ClearBatches();
}

bool IScene::AddSceneObject(IObject* object) {
    if (!object)
        return false;
    if (!m_Objects.emplace(object->GetObjectID(), object).second)
        return false;
    object->OnEnterScene();
    return true;
}

void IScene::RemoveSceneObject(Int64 id) {
    auto found = m_Objects.find(id);
    if (found == m_Objects.end())
        return;
    IObject* object = found->second;
    object->OnLeaveScene();
    // The notification may have changed the map; erase by key.
    m_Objects.erase(id);
}

void IScene::ClearAllObjects() {
    std::list<IObject*> entering;
    entering.swap(m_EnterList);
    ForgetQueues();
    // Each object hears of the clearing once, whether it asked to enter twice or asked while in the
    // scene already: a game object leaving its scene frees itself, and a second word would reach it freed.
    std::unordered_set<IObject*> told;
    for (auto& entry : m_Objects)
        told.insert(entry.second);
    for (IObject* object : entering) {
        if (!told.insert(object).second)
            continue;
        object->OnEnterScene();
        object->OnLeaveScene();
    }
    std::map<Int64, IObject*> objects;
    objects.swap(m_Objects);
    std::unordered_set<IObject*> left;
    for (auto& entry : objects)
        if (left.insert(entry.second).second)
            entry.second->OnLeaveScene();
    m_EnterList.clear();
    m_LeaveList.clear();
    ForgetQueues();
    m_Objects.clear();
}

void IScene::SetCameraManager(CCameraManager* manager) {
    m_pCameraManager = manager;
    if (manager)
        manager->SetScene(this);
}

CCameraManager* IScene::GetCameraManager() {
    return m_pCameraManager;
}
