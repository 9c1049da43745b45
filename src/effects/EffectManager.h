#pragma once
// The effect manager owns every effect: one prototype per "MetaEffectFileInfo" record (meta type
// 6: an id and the path of an XML definition) and the live copies game objects ask for. Owners
// update and draw their copies themselves and hand them back with DeleteEffect; the manager deletes
// handed-back effects at its next Logic. It also keeps the effect clock used by element animations
// without an owner and the settings game objects read when they place effects. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "foundation/Singleton.h"
#include "resources/IDAllocator.h"

#include <list>
#include <map>
#include <set>
#include <string>

class CEffect;

class CEffectManager : public SingletonT<CEffectManager, true> {
public:
    static CEffectManager* GetEffectManager(int create = 1);

    CEffectManager();
    ~CEffectManager() override;

    // Reads one prototype per meta record of type 6 (a file that cannot be read or is refused is
    // reported on the engine log and skipped), creates the effect clock; always true.
    bool Initialize();
    void Release();
    // Deletes the effects handed back since the last call.
    void Logic(float dt = 0.0f);
    // A new, unstarted copy of the prototype, or null (no such prototype, or no instance id left).
    CEffect* CreateEffect(int effectId);
    // A live copy of any effect (a sub-effect copied with its element), or null.
    CEffect* CreateCopy(const CEffect* source);
    // Stops the instance and releases its groups at once; the object goes at the next Logic.
    void DeleteEffect(int instanceId);
    // The prototype of an effect id, or null.
    CEffect* GetEffect(int effectId);
    // The live instance of an id, or null.
    CEffect* GetLiveEffect(int instanceId);
    bool IsEffectEnd(int instanceId) const;
    // Enters a prototype under its id unless one is there already (the manager then deletes it).
    void AddMetaEffect(CEffect* effect);
    void ReloadMetaEffect(int effectId);
    int GetEffectTimer() const { return m_iEffectTimer; }

    void SetEffectBindOffset(bool on) { m_bEffectBindOffset = on; }
    bool GetEffectBindOffset() const { return m_bEffectBindOffset; }
    void SetEffectOffsetRadius(float radius) { m_fEffectOffsetRadius = radius; }
    float GetEffectOffsetRadius() const { return m_fEffectOffsetRadius; }
    void AddAllowedOffsetEffect(int effectId) { m_setAllowedOffset.insert(effectId); }
    bool IsAllowedOffsetEffect(int effectId) const { return m_setAllowedOffset.count(effectId) != 0; }
    void SetBeAttackPoint(const char* bone1, const char* bone2);
    const std::string& GetBeAttackPoint(int i) const { return m_strBeAttack[i == 0 ? 0 : 1]; }

    // Where sound elements measure their distance from: the listener set here, else the origin.
    void SetListenerPosition(const D3D_Engine::_POINT3* position);
    void GetListenerPosition(D3D_Engine::_POINT3* out) const;

    int GetPrototypeCount() const { return static_cast<int>(m_mapPrototype.size()); }
    int GetLiveCount() const { return static_cast<int>(m_mapLive.size()); }

private:
    CEffect* Register(CEffect* copy);

    std::map<int, CEffect*> m_mapPrototype;
    std::map<int, CEffect*> m_mapLive;
    std::list<int> m_listPending;
    CIDAllocator m_IDAllocator;
    int m_iEffectTimer = -1;
    bool m_bEffectBindOffset = false;
    float m_fEffectOffsetRadius = 1.0f;
    std::set<int> m_setAllowedOffset;
    std::string m_strBeAttack[2];
    bool m_bHasListener = false;
    D3D_Engine::_POINT3 m_vListener{0, 0, 0};
};

// Singletons of the effects that the game manager creates at start-up and that hold nothing yet:
// the effects drawn last, the relative bone positions and the trail pool are filled by the element
// kinds that use them.
class CEffectLastRender : public SingletonT<CEffectLastRender, true> {
public:
    static CEffectLastRender* GetEffectLastRender(int create = 1) { return GetSingleton(create); }
};
class CRelativePosManager : public SingletonT<CRelativePosManager, true> {
public:
    static CRelativePosManager* GetRelativePosManager(int create = 1) { return GetSingleton(create); }
    // The offset registered for an id; false: none is (bind id -6 then uses the object's transform).
    bool GetRelativePos(int id, D3D_Engine::_POINT3* out) const;
};
class TrailPool : public SingletonT<TrailPool, true> {
public:
    static TrailPool* GetTrailPool(int create = 1) { return GetSingleton(create); }
};

namespace effects {

// Installs the effect singletons' creators in the game manager's start-up.
void Install();

}  // namespace effects
