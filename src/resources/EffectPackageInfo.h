#pragma once
// Pooled effect packages: a CEffectPackageInfo is one engine effect package loaded from a package
// file (meta type 3), which the game plays, places, aims at named targets, advances and draws.
// PreLoadData hands out the prototype with its own package, CloneData a clone whose package is a
// copy of the prototype's, ShareData a clone that plays the prototype's package itself and never
// draws it. Main thread except Load.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "resources/BasePool.h"

#include <atomic>
#include <string>

namespace D3D_Engine {
class CEffectPackage;
}

class CEffectPackageInfo : public CBaseResouce {
public:
    CEffectPackageInfo();
    ~CEffectPackageInfo() override;

    bool Load() override;
    void Unload() override;
    bool LoadFromTab(CTabFileW* table) override;
    bool InitFromMeta(CMetaData* record) override;
    CBaseResouce* Clone() override;
    // Plays the package when a Play came before completion and no Stop followed it.
    void Finalize() override;

    // Before completion Play only records the request (and its flag); Stop cancels it.
    void Play(bool loop);
    int Stop();
    bool IsPlaying();
    // Whether the complete package still plays or shows elements.
    bool IsLive();
    void SetTransform(const D3DXMATRIX* matrix);
    D3DXMATRIX* GetTransform() { return &m_matTransform; }
    // Hands the stored matrix to the package as its world matrix (whenever a package exists).
    void ApplyTransform();
    // Aims the package's target element of the index ("target" + (index + 1)) at the position.
    void SetTargetPos(int index, const D3D_Engine::_POINT3* position);
    void Logic(float dt);
    // Draws PreLoadData and CloneData packages; a ShareData clone draws nothing.
    void Render(DWORD flags, float alpha);

    D3D_Engine::CEffectPackage* GetPackage() const { return m_pPackage.load(); }
    const std::string& GetFile() const { return m_strFile; }

private:
    bool Usable() const { return GetCompleteFlag() && m_pPackage.load(); }

    // Written by Load on the loading thread while the main thread may read it.
    std::atomic<D3D_Engine::CEffectPackage*> m_pPackage{nullptr};
    std::string m_strFile;
    D3DXMATRIX m_matTransform;
    bool m_bPlaying = false;
    bool m_bPlayParam = false;
    bool m_bOwnPackage = false;  // freed with this object
};

class CEffectPackagePool : public CBasePool {
public:
    CBaseResouce* NewResouce() override { return new CEffectPackageInfo(); }
    CEffectPackageInfo* Get(int id, int type, bool async) {
        return static_cast<CEffectPackageInfo*>(GetResouce(id, type, async, nullptr));
    }
};
