#pragma once
// Pooled particle effects: a CEffectInfo is one engine emitter made from an emitter definition
// file (meta type 2), with the transform, alpha, scale lock and ground bounce the game sets on it.
// PreLoadData hands out the prototype with its own emitter, CloneData a clone whose emitter is a
// copy of the prototype's, ShareData a clone that shoots into the prototype's emitter (the pool
// advances and draws that one through the prototype). Main thread except Load.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "resources/BasePool.h"
#include "scene/particles/PEmitter.h"

#include <atomic>
#include <string>

// Makes particles bounce on the ground (height 0): they land, turn upward with half their speed,
// and stop once that speed drops below 0.15.
class CGroundBounceCallback : public D3D_Engine::ParticleCallback {
public:
    void OnParticle(D3D_Engine::PEmitter* emitter, D3D_Engine::Particle* particle, DWORD userData) override;
};

class CEffectInfo : public CBaseResouce {
public:
    CEffectInfo();
    ~CEffectInfo() override;

    bool Load() override;
    void Unload() override;
    bool LoadFromTab(CTabFileW* table) override;
    bool InitFromMeta(CMetaData* record) override;
    CBaseResouce* Clone() override;
    void Finalize() override;

    // Each does nothing and returns 0 before completion or without an emitter.
    int ShootPar(float dt);
    int ShootPar(int count);
    int ShootPar(float dt, const D3D_Engine::_POINT3& position, const D3D_Engine::_POINT3& direction);
    void UpdatePar(float dt);
    void Render(float dt);
    void SetTranslateTM(const D3DXMATRIX* matrix);
    D3DXMATRIX* GetTranslateTM() { return &m_matTranslate; }
    void SetLockScale(bool lock);
    int GetCurParticleNum();
    void SetTransform();
    bool SetCallback();
    void SetEffectAlpha(float alpha);

    D3D_Engine::PEmitter* GetEmitter() const { return m_pEmitter.load(); }
    const std::string& GetFile() const { return m_strFile; }

private:
    bool Usable() const { return GetCompleteFlag() && m_pEmitter.load(); }
    void InstallCallback();

    // Written by Load on the loading thread while the main thread may read it.
    std::atomic<D3D_Engine::PEmitter*> m_pEmitter{nullptr};
    D3DXMATRIX m_matTranslate;
    CGroundBounceCallback* m_pCallBack = nullptr;  // the shared callback once SetCallback ran
    float m_fAlpha = -1.0f;
    bool m_bLockScale = false;
    std::string m_strFile;
    bool m_bOwnEmitter = false;      // released with this object
    bool m_bCopyOnFinalize = false;  // a copy of the prototype's emitter is due
};

class CEffectPool : public CBasePool {
public:
    CBaseResouce* NewResouce() override { return new CEffectInfo(); }
    CEffectInfo* Get(int id, int type, bool async) {
        return static_cast<CEffectInfo*>(GetResouce(id, type, async, nullptr));
    }
    // Draws the prototype of every member whose prototype is loaded, in id order.
    void Render(float dt);
};
