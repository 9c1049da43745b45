#pragma once
// An effect: key-frame groups of elements played on a game object (the owner), aimed at targets,
// with a transform and an alpha track that fades the owner. The effect manager keeps one prototype
// per definition file and makes every live effect as a copy of one; the owner starts the copy,
// updates and draws it each frame, asks IsEnd and hands it back to the manager. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "effects/AlphaKeys.h"
#include "engine/EngineMath.h"
#include "game/IObject.h"
#include "game/Int64.h"

#include <set>
#include <string>
#include <vector>

class CEffect;
class CEffectKeyFrameGroup;
class TiXmlElement;

// Told about the effect's timeline: group, key-frame and element events, one line each.
class IEffectTrace {
public:
    virtual ~IEffectTrace() = default;
    // `line` names the source and the event ("group 0 start (Order, key frames: 0 1)").
    virtual void OnEffectEvent(const CEffect* effect, const std::string& line) = 0;
};

class CEffect {
public:
    CEffect();
    // A copy of a prototype: its settings and alpha track, fresh groups with their random choices.
    CEffect(const CEffect& prototype);
    CEffect& operator=(const CEffect&) = delete;
    ~CEffect();

    // Reads the root element of a definition; false (error names the element) when a group fails
    // to read: the groups read before it stay.
    bool LoadXml(const TiXmlElement* root, std::string* error = nullptr);

    int Start();
    void SetStarted() { m_bStarted = true; }
    void Logic(float dt);
    void Render();
    void Stop();
    bool IsEnd() const { return m_bEnded; }
    bool IsRenderComplete() const { return m_bRenderComplete; }
    bool IsStarted() const { return m_bStarted; }
    // Clears and deletes the groups; restores the owner's alpha when asked to; forgets the owner.
    void ReleaseGroups();

    void SetID(int id) { m_iID = id; }
    int GetID() const { return m_iID; }
    void SetOwner(IObject* owner) { m_pOwner = owner; }
    IObject* GetOwner() const { return m_pOwner; }
    void SetTargetIDs(const std::vector<Int64>& ids) { m_TargetIDs = ids; }
    const std::vector<Int64>& GetTargetIDs() const { return m_TargetIDs; }
    void SetTargetPositions(const std::vector<D3D_Engine::_POINT3>& positions);
    const std::vector<D3D_Engine::_POINT3>& GetTargetPositions() const { return m_TargetPositions; }
    // The scene's object of target id `index`, or null.
    IObject* GetTargetObject(int index) const;
    void SetTransform(const D3DXMATRIX& matrix) { m_matTransform = matrix; }
    const D3DXMATRIX& GetTransform() const { return m_matTransform; }
    void SetScale(float x, float y, float z);
    void ApplyScale(D3DXMATRIX* matrix) const;
    void SetMountsFlag(bool on) { m_bMounts = on; }
    bool GetMountsFlag() const { return m_bMounts; }
    void SetRandomRotate(bool on) { m_bRandomRotate = on; }
    bool GetRandomRotate() const { return m_bRandomRotate; }
    void SetModelUseBackTM(bool on) { m_bModelUseBackTM = on; }
    bool GetModelUseBackTM() const { return m_bModelUseBackTM; }
    void SetBindToObjectTransform(bool on) { m_bBindToObjectTM = on; }
    void SetActionPhase(int phase, bool flag);
    int GetActionPhase() const { return m_iActionPhase; }
    bool GetActionPhaseFlag() const { return m_bActionPhaseFlag; }
    int GetLastActionPhase() const { return m_iLastActionPhase; }

    // Sub-effects started by an element are bound to the element's animation set or matrix.
    void SetBindAnimate(IObjectAnimate* animate) { m_pBindAnimate = animate; }
    void SetBindMatrix(const D3DXMATRIX* matrix) { m_pBindMatrix = matrix; }
    void SetBoundToSource(bool on) { m_bBoundToSource = on; }
    bool GetBindMatrix(D3DXMATRIX* out, int type, int id, const std::string& bone);
    bool GetObjectBindMatrix(D3DXMATRIX* out, IObject* object, int id, const std::string& bone, bool targetMode);
    bool GetAnimateBindMatrix(D3DXMATRIX* out, int id, const std::string& bone);
    bool GetBindTransform(D3DXMATRIX* out);
    IObjectAnimate* GetBindAnimate() const;
    void GetFaceDirection(D3D_Engine::_POINT3* out) const;

    void SetEmissiveColor(const float* colour);
    bool HaveEmissiveColor() const { return m_bHasEmissive; }
    const float* GetEmissiveColor() const { return m_vEmissive; }
    float GetMaxTraceTime(const float* from, const float* to);

    int GetModelID() const { return m_iModelID; }
    int GetAnimateID() const { return m_iAnimateID; }
    int GetAnimationID() const { return m_iAnimationID; }
    void SetLaunchValues(float validDistance, float decalRadius, float speed);
    const float* GetLaunchValues() const { return m_fLaunch; }
    const D3D_Engine::_POINT3& GetPrimaryTargetPosition() const { return m_vPrimaryTarget; }
    void SetPrimaryTargetPosition(const D3D_Engine::_POINT3& p) { m_vPrimaryTarget = p; }
    float GetElapsed() const { return m_fElapsed; }
    const CAlphaTrack& GetAlphaTrack() const { return m_WBEffectManager; }
    const std::vector<CEffectKeyFrameGroup*>& GetGroups() const { return m_Groups; }

    // The timeline observer (copied into instances, sub-effects and copies); null for none.
    void SetTrace(IEffectTrace* trace) { m_pTrace = trace; }
    IEffectTrace* GetTrace() const { return m_pTrace; }
    void TraceEvent(const std::string& line) const;

    // File settings.
    float TotleTime = -1.0f;
    bool IsStopImmediately = true;
    bool IsRestoreOwnerAlpha = false;
    float TempShowHideTime = 0.0f;
    bool EmiAlOnlyWeapon = false;
    bool NoExcluding = false;

private:
    CAlphaTrack m_WBEffectManager;
    std::vector<CEffectKeyFrameGroup*> m_Groups;
    int m_iID = -1;
    float m_fElapsed = 0.0f;
    D3D_Engine::_POINT3 m_vPrimaryTarget{0, 0, 0};
    D3DXMATRIX m_matTransform;
    bool m_bBoundToSource = false;
    IObject* m_pOwner = nullptr;
    IObjectAnimate* m_pBindAnimate = nullptr;
    const D3DXMATRIX* m_pBindMatrix = nullptr;
    bool m_bStarted = false, m_bEnded = false, m_bRenderComplete = false, m_bFinished = false;
    bool m_bStopRequested = false;
    float m_fLaunch[3] = {0.0f, -1.0f, 0.0f};
    float m_vScale[3] = {1.0f, 1.0f, 1.0f};
    std::vector<Int64> m_TargetIDs;
    std::vector<D3D_Engine::_POINT3> m_TargetPositions;
    int m_iModelID = -1, m_iAnimateID = -1, m_iAnimationID = -1;
    int m_iActionPhase = 0;
    bool m_bActionPhaseFlag = true;
    int m_iLastActionPhase = 0;
    bool m_bBindToObjectTM = false;
    bool m_bMounts = false, m_bRandomRotate = false, m_bModelUseBackTM = false;
    bool m_bHasEmissive = false;
    float m_vEmissive[3] = {0, 0, 0};
    IEffectTrace* m_pTrace = nullptr;
};
