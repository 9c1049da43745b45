/*
 * Turns the definition files named by meta records into prototype effects and hands out copies of
 * them under instance ids. A copy enters the live map through Register and leaves it in two steps:
 * DeleteEffect stops it and queues its id, and the next Logic removes the map entry, frees the id
 * and deletes the object. The queue also takes in effects that are handed back while another one
 * is being deleted. Install hooks the effect singletons and the screen overlay into the game.
 */
#include "effects/EffectManager.h"

#include "effects/Effect.h"
#include "effects/EffectDefinition.h"
#include "effects/EffectElement.h"
#include "effects/ScreenTexElement.h"
#include "engine/Engine.h"
#include "engine/TimeControler.h"
#include "game/FrameOverlay.h"
#include "game/GameManager.h"
#include "game/meta/MetaData.h"
#include "game/meta/MetaResouceDataManager.h"
#include "resources/MetaFields.h"

namespace {

constexpr int kEffectFileMetaType = 6;
constexpr int kEffectFilePathOffset = 16;

}  // namespace

CEffectManager* CEffectManager::GetEffectManager(int create) {
    return GetSingleton(create);
}

CEffectManager::CEffectManager() {
    m_IDAllocator.Initialize(-1, 10000, 10);
}

CEffectManager::~CEffectManager() {
    Release();
}

bool CEffectManager::Initialize() {
    m_IDAllocator.Initialize(-1, 10000, 10);
    if (CMetaResouceDataManager* meta = CMetaResouceDataManager::GetManager(0)) {
        for (CMetaData* record = meta->GetFirstMeta(kEffectFileMetaType); record;
             record = meta->GetNextMeta(kEffectFileMetaType)) {
            std::string path;
            // A record without a readable path is passed over silently, while a definition that
            // fails to load is logged first; neither ends the loop.
            if (!resources::ReadMetaText(record, kEffectFilePathOffset, path) || path.empty())
                continue;
            std::string error;
            CEffect* effect = effects::LoadEffectDefinition(path, &error);
            if (!effect) {
                D3D_Engine::OutputInfo(error.c_str());
                continue;
            }
            if (!m_mapPrototype.emplace(record->GetId(), effect).second)
                delete effect;  // the first record of an id wins
        }
    }
    // A value of -1 means no timer exists yet, so a repeated Initialize keeps the one it has
    // instead of losing its handle.
    if (m_iEffectTimer == -1)
        m_iEffectTimer = static_cast<int>(D3D_Engine::CreateTimeControler(1, 30.0f));
    return true;
}

// The order matters: prototypes go first, then Logic deletes what is queued, including anything
// their groups handed back, and last the copies still live are taken down.
void CEffectManager::Release() {
    for (auto& entry : m_mapPrototype) {
        entry.second->ReleaseGroups();
        delete entry.second;
    }
    m_mapPrototype.clear();
    if (m_iEffectTimer != -1) {
        D3D_Engine::DeleteTimeControler(static_cast<UINT>(m_iEffectTimer));
        m_iEffectTimer = -1;
    }
    Logic();
    // Releasing an effect may hand back its elements' sub-effects: take the map apart one by one.
    while (!m_mapLive.empty()) {
        CEffect* effect = m_mapLive.begin()->second;
        // The entry leaves the map before its groups are released, so a lookup of this id during
        // the release finds nothing.
        m_mapLive.erase(m_mapLive.begin());
        effect->ReleaseGroups();
        delete effect;
    }
    // Ids queued during the loop name effects that are already gone; left in the list, they could
    // match a later copy that gets the same id.
    m_listPending.clear();
}

void CEffectManager::Logic(float) {
    // Deleting an effect can hand back its sub-effects, which join the list while it is walked.
    while (!m_listPending.empty()) {
        const int id = m_listPending.front();
        m_listPending.pop_front();
        // An id that is unknown or was queued twice is not found here, so an effect handed back
        // twice is still deleted once.
        auto it = m_mapLive.find(id);
        if (it == m_mapLive.end())
            continue;
        CEffect* effect = it->second;
        m_mapLive.erase(it);
        m_IDAllocator.FreeID(id);
        delete effect;
    }
}

// Takes ownership of the copy: it is either entered under a new id or, when the allocator returns
// -1, deleted here, so the caller has nothing to clean up on null.
CEffect* CEffectManager::Register(CEffect* copy) {
    const int id = m_IDAllocator.AllocID();
    if (id == -1) {
        delete copy;
        return nullptr;
    }
    copy->SetID(id);
    m_mapLive[id] = copy;
    return copy;
}

CEffect* CEffectManager::CreateEffect(int effectId) {
    auto it = m_mapPrototype.find(effectId);
    if (it == m_mapPrototype.end())
        return nullptr;
    return Register(new CEffect(*it->second));
}

CEffect* CEffectManager::CreateCopy(const CEffect* source) {
    return source ? Register(new CEffect(*source)) : nullptr;
}

// Until Logic runs, the instance stays in the live map without its groups: GetLiveEffect still
// returns it and IsEffectEnd still answers false.
void CEffectManager::DeleteEffect(int instanceId) {
    m_listPending.push_back(instanceId);
    auto it = m_mapLive.find(instanceId);
    if (it == m_mapLive.end())
        return;
    it->second->Stop();
    it->second->ReleaseGroups();
}

CEffect* CEffectManager::GetEffect(int effectId) {
    auto it = m_mapPrototype.find(effectId);
    return it == m_mapPrototype.end() ? nullptr : it->second;
}

CEffect* CEffectManager::GetLiveEffect(int instanceId) {
    auto it = m_mapLive.find(instanceId);
    return it == m_mapLive.end() ? nullptr : it->second;
}

bool CEffectManager::IsEffectEnd(int instanceId) const {
    return m_mapLive.find(instanceId) == m_mapLive.end();
}

void CEffectManager::AddMetaEffect(CEffect* effect) {
    if (!effect)
        return;
    if (!m_mapPrototype.emplace(effect->GetID(), effect).second)
        delete effect;  // the manager owns what it is given; the existing prototype stays
}

void CEffectManager::ReloadMetaEffect(int effectId) {
    auto it = m_mapPrototype.find(effectId);
    if (it == m_mapPrototype.end())
        return;
    it->second->ReleaseGroups();
    delete it->second;
    m_mapPrototype.erase(it);
}

// A null name is stored as an empty string, because a std::string must not be assigned a null
// pointer.
void CEffectManager::SetBeAttackPoint(const char* bone1, const char* bone2) {
    m_strBeAttack[0] = bone1 ? bone1 : "";
    m_strBeAttack[1] = bone2 ? bone2 : "";
}

// Null switches the listener off; the old position stays stored, but GetListenerPosition then
// returns the origin.
void CEffectManager::SetListenerPosition(const D3D_Engine::_POINT3* position) {
    m_bHasListener = position != nullptr;
    if (position)
        m_vListener = *position;
}

void CEffectManager::GetListenerPosition(D3D_Engine::_POINT3* out) const {
    if (out)
        *out = m_bHasListener ? m_vListener : D3D_Engine::_POINT3(0.0f, 0.0f, 0.0f);
}

bool CRelativePosManager::GetRelativePos(int, D3D_Engine::_POINT3*) const {
    return false;
}

namespace effects {

// Each creator builds its singleton only when it is called, so this must run before the game
// manager calls its creators.
void Install() {
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_EFFECTMANAGER,
                                      [] { CEffectManager::GetEffectManager(1); });
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_EFFECTLASTRENDER,
                                      [] { CEffectLastRender::GetEffectLastRender(1); });
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_ELEMENTFACTORY,
                                      [] { ElementFactory::GetElementFactory(1); });
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_RELATIVEPOSMANAGER,
                                      [] { CRelativePosManager::GetRelativePosManager(1); });
    CGameManager::SetSingletonCreator(CGameManager::SINGLETON_TRAILPOOL, [] { TrailPool::GetTrailPool(1); });
    game::SetFrameOverlayDrawer(DrawScreenTextureOverlay);
}

}  // namespace effects
