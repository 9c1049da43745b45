// The game object registry.
#include "gameworld/ObjectManager.h"

#include "game/Scene.h"
#include "gameworld/GameObject.h"

CObjectManager::~CObjectManager() {
    // Objects still held when the registry goes are released with it.
    std::map<Int64, CGameObject*> objects;
    objects.swap(m_Objects);
    for (auto& entry : objects)
        if (entry.second) {
            entry.second->Release();
            delete entry.second;
        }
}

CGameObject* CObjectManager::CreateGameObject(Int64 id) {
    auto it = m_Objects.find(id);
    if (it != m_Objects.end() && it->second) {
        it->second->AddRef();
        return it->second;
    }
    CGameObject* object = new CGameObject();
    object->Initialize();
    object->SetObjectID(id);
    if (id == Int64(-1))
        return object;
    m_Objects[id] = object;
    return object;
}

CGameObject* CObjectManager::GetGameObject(Int64 id) {
    auto it = m_Objects.find(id);
    return it == m_Objects.end() ? nullptr : it->second;
}

void CObjectManager::DeleteObject(IObject* object) {
    CGameObject* game = dynamic_cast<CGameObject*>(object);
    if (!game || game->DecRef() > 0)
        return;
    // A script may let go of an object that waits to enter a scene or stands in one: the scene would keep
    // calling it.
    if (IScene* scene = game->GetScene())
        scene->ForgetObject(game);
    game->Release();
    // The entry under the object's id, when it is this object's; a script may have changed the id
    // of a registered object, and no entry may keep pointing at a freed one.
    auto it = m_Objects.find(game->GetObjectID());
    if (it != m_Objects.end() && it->second == game) {
        m_Objects.erase(it);
    } else {
        for (auto entry = m_Objects.begin(); entry != m_Objects.end(); ++entry)
            if (entry->second == game) {
                m_Objects.erase(entry);
                break;
            }
    }
    delete game;
}
