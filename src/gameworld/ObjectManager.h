#pragma once
// The registry of game objects: creates a CGameObject per id on request, hands out the existing
// one when an id is asked for again, and counts the holders so that an object is released and
// destroyed when its last holder lets it go. Objects with the id (-1, -1) are never registered.
// Main thread only.
#include "foundation/Singleton.h"
#include "game/Int64.h"

#include <map>

class CGameObject;
class IObject;

class CObjectManager : public SingletonT<CObjectManager, true> {
public:
    static CObjectManager* GetObjectManager(int create = 1) { return GetSingleton(create); }

    CObjectManager() = default;
    ~CObjectManager() override;

    int Initialize() { return 1; }
    void Release() {}
    void Reset() {}
    // The registered object of the id with one more holder, or a new one (one holder).
    CGameObject* CreateGameObject(Int64 id);
    // The object of id 0.
    CGameObject* CreateGameObjectDef() { return CreateGameObject(Int64(0)); }
    // One holder fewer; the last one releases, unregisters and destroys the object.
    void DeleteObject(IObject* object);
    // The registered object, or null; no holder is added.
    CGameObject* GetGameObject(Int64 id);
    int GetObjectCount() const { return static_cast<int>(m_Objects.size()); }

private:
    std::map<Int64, CGameObject*> m_Objects;
};
