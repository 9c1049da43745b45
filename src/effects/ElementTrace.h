#pragma once
// The trajectory of an effect element: a straight line (optionally back and forth), a ballistic
// arc onto a target, an orbit round an axis, a spin in place, or a chase through the targets.
// Once per element update it computes the element's transform (its result matrix); it draws
// nothing. A trajectory may own a child trajectory that moves relative to it, to any depth.
// The world is z-up. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"

class CEffect;
class CEffectElement;
class TiXmlElement;

class CElementTrace {
public:
    enum Kind { Line = 1, Arc = 2, Orbit = 3, Spin = 4, Chase = 5, None = 6 };

    explicit CElementTrace(CEffectElement* element);
    // A copy for a copied element: every file key and the child chain; the run-time state afresh.
    CElementTrace(const CElementTrace& other, CEffectElement* element);
    CElementTrace(const CElementTrace&) = delete;
    CElementTrace& operator=(const CElementTrace&) = delete;
    virtual ~CElementTrace();

    // Reads the keys of a "TraceInfo" element and its nested "TraceInfo", if any; 1.
    int LoadXml(const TiXmlElement* element);
    // Writes the keys on `element` (and a nested "TraceInfo" for the child); 1.
    int SaveXml(TiXmlElement* element) const;
    // 0 when there already is a child; otherwise makes a default one and returns 1.
    int CreateChild();

    // t: the element's time since its Begin; base: the element's current position.
    void Update(float t, float dt, const D3DXMATRIX& bind, const D3D_Engine::_POINT3& base);
    // Estimated travel time between two points (arc and chase); -1 for the other kinds or when
    // the trajectory never gets there.
    float GetTraceTime(const float* from, const float* to) const;

    const D3DXMATRIX& GetResultMatrix() const { return m_matResult; }
    const D3D_Engine::_POINT3& GetDirection() const { return m_vDirection; }
    const D3D_Engine::_POINT3& GetAxis() const { return m_vAxis; }
    const D3DXMATRIX& GetLastDirectionMatrix() const { return m_matLastDir; }
    CElementTrace* GetChild() const { return m_pChild; }
    CElementTrace* GetParent() const { return m_pParent; }
    int GetTurnCount() const { return m_iTurnCount; }

    // File keys.
    int m_iType = None;
    float m_fInitVelocity = 3.0f;
    bool m_bIsUseTargetPoint = false;
    bool m_bIsTargetBasePoint = false;
    float m_fMoveDistance = 2.0f;
    float m_fAcceleration = 0.0f;
    bool m_bIsBackAndForth = false;
    int m_iBackForthTimes = -1;
    float m_fInitAngle = 0.0f;
    float m_fAngularRate = 80.0f;
    float m_fRadius = 1.0f;
    float m_fHOffset = 0.0f;
    int m_iRotationDir = 0;
    bool m_bIsDirFollowTrace = false;
    bool m_bIsFollowTraceWithSelfRot = false;
    bool m_bIsTraceDirPlane = false;
    bool m_bIsDirFollowBP = false;
    bool m_bIsDirToParentTrace = true;
    D3DXMATRIX m_matSelfRot;
    D3DXMATRIX m_matRelativeToBP;
    bool m_bIsRotAxisFitParent = true;
    bool m_bIsAttachToGround = false;
    bool m_bIsChangeDirByBone = false;

private:
    CEffect* GetEffect() const;
    void StopElement();
    bool GetTargetPoint(int index, D3D_Engine::_POINT3* out) const;
    // The orientation along `direction`; identity unless the trajectory follows its direction or
    // `force` is set.
    D3DXMATRIX MakeDirectionMatrix(const D3D_Engine::_POINT3& direction, bool inPlane, bool force) const;
    float TraceSpeed(CEffect* effect) const;
    // The kinds' steps: false ends the update at once.
    bool UpdateLine(CEffect* effect, float t, const D3D_Engine::_POINT3& base);
    bool UpdateBoneLine(CEffect* effect, float dt, const D3D_Engine::_POINT3& base);
    void UpdateArc(CEffect* effect, float t, const D3D_Engine::_POINT3& base);
    void UpdateOrbit(CEffect* effect, float t);
    void UpdateSpin(float t);
    bool UpdateChase(CEffect* effect, float dt, const D3D_Engine::_POINT3& base);
    void FinishRotation(const D3D_Engine::_POINT3& position);

    CEffectElement* m_pElement = nullptr;
    CElementTrace* m_pParent = nullptr;
    CElementTrace* m_pChild = nullptr;
    D3DXMATRIX m_matResult;
    D3DXMATRIX m_matBind;
    D3DXMATRIX m_matLastDir;
    D3D_Engine::_POINT3 m_vDirection{0, 0, 0};
    D3D_Engine::_POINT3 m_vAxis{0, 0, 0};
    D3D_Engine::_POINT3 m_vPosOffset{0, 0, 0};
    D3D_Engine::_POINT3 m_vBaseOffset{0, 0, 0};
    // Line.
    bool m_bLineStarted = false;
    D3D_Engine::_POINT3 m_vLineStart{0, 0, 0};
    D3DXMATRIX m_matLineOrient;
    float m_fLastTurnTime = 0.0f;
    int m_iTurnCount = 0;
    // Chase and bone line.
    int m_iTargetIndex = 0;
    D3D_Engine::_POINT3 m_vChasePos{0, 0, 0};
    float m_fSpeed = 0.0f;
    bool m_bFirstUpdate = true;
    bool m_bReturning = false;
    float m_fTravelled = 0.0f;
};
