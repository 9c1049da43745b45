#pragma once
// Effect elements: what an effect shows. The base element plays a pooled particle effect, a sound
// or a model, placed at a bind point of the effect's owner or first target, possibly following it,
// fading by alpha keys, tinting by colour keys, and starting sub-effects. Element kinds derive from
// it; ElementFactory makes elements by kind name and copies them. Key frames call the operations in
// this order: Start, Begin, Logic and Render while not stopped, Stop, Finish, End. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "effects/AlphaKeys.h"
#include "engine/EngineMath.h"
#include "foundation/Singleton.h"
#include "game/IObject.h"

#include <memory>
#include <string>
#include <vector>

class CAudioInfo;
class CEffect;
class CEffectInfo;
class CEffectKeyFrame;
class CElementTrace;
class CRoleAnimateBinding;
class CRoleAnimateInfo;
class CRoleModelInfo;
struct TActionFrameListener;
class TiXmlElement;
namespace effects {
struct KindXml;
}  // namespace effects

struct TColorChange {
    float fTime = 0.0f;
    float DurationTime = 0.0f;
    float vStart[3] = {0, 0, 0};  // 0..1
    float vEnd[3] = {0, 0, 0};
};

class CEffectElement : public IActionFrameListener {
public:
    CEffectElement();
    // Copies the file keys, the keys lists and the offset; run-time fields start afresh.
    CEffectElement(const CEffectElement& other);
    CEffectElement& operator=(const CEffectElement&) = delete;
    ~CEffectElement() override;

    // Reads the base keys; 1 (kinds return 0 to be dropped).
    virtual int LoadXml(const TiXmlElement* element);
    // Writes the keys on `element` in the form LoadXml reads (the trajectory one level deeper); 1.
    virtual int SaveXml(TiXmlElement* element, int depth) const;
    // Takes the element's resources; 0 when one cannot be had (the key frame drops the element).
    virtual int Start(CEffectKeyFrame* keyFrame);
    // Gives the resources and sub-effects back; 0.
    virtual int End();
    virtual void Logic(float dt);
    virtual void Render();
    virtual void Finish();
    virtual void Begin();
    virtual bool IsStopped() { return m_bStopped; }
    // Obeyed when immediately is set or the element has IsStopImmediately.
    virtual void Stop(bool immediately);
    virtual void StopAt(float x, float y, float z);
    // The kind name ("" for the base).
    virtual std::wstring TypeName() const { return std::wstring(); }
    virtual bool UpdateMatrix();

    bool OnActionFrame(int actionId, int frame) override;
    // The end of the leave animation of a model element's own set: back to the effect's last phase
    // other than leave. True.
    bool OnLeaveFrame(int actionId, int frame);
    // Plays the animation of a phase (0 enter, 1 loop, 2 leave) on a model element's own set.
    void SetActionPhase(int phase, bool force);
    int GetPhase() const { return m_iPhase; }
    CRoleAnimateInfo* GetAnimate() const { return m_pAnimate; }

    // The key frame's group's effect, or null.
    CEffect* GetEffect() const;
    CEffectKeyFrame* GetKeyFrame() const { return m_pKeyFrame; }
    void SetKeyFrame(CEffectKeyFrame* keyFrame) { m_pKeyFrame = keyFrame; }
    // Position in the definition's key frame, for traces.
    void SetIndex(int index) { m_iIndex = index; }
    int GetIndex() const { return m_iIndex; }
    bool IsStarted() const { return m_bStarted; }
    bool IsBegun() const { return m_bBegun; }
    bool GetIsStopImmediately() const { return m_bIsStopImmediately; }
    int GetSoundID() const { return m_iSoundID; }
    float GetKeyAlpha() const { return m_fKeyAlpha; }
    bool IsColorActive() const { return m_bColorActive; }
    const float* GetColor() const { return m_vColor; }
    const D3DXMATRIX& GetWorldMatrix() const { return m_matWorld; }
    const D3DXMATRIX& GetOffsetMatrix() const { return m_matOffset; }
    const D3D_Engine::_POINT3& GetCurrentPosition() const { return m_vCurPos; }
    float GetTime() const { return m_fTime; }
    CEffectInfo* GetEffectInfo() const { return m_pEffectInfo; }
    CAudioInfo* GetSound() const { return m_pSound; }
    CRoleModelInfo* GetModel() const { return m_pModel; }
    CEffect* GetSubEffect(int i) const { return i >= 0 && i < 3 ? m_pSubEffect[i] : nullptr; }

    // The position of target `index`: from the effect's target positions, else the point halfway
    // between the two hit-point bones of the target object. False when there is none.
    bool GetTargetPosition(int index, D3D_Engine::_POINT3* out);
    // How far the element was moved towards the eye to show in front of its object's box (zero until
    // a key frame that is not blocked by the body moves it).
    const D3D_Engine::_POINT3& GetBodyOffset() const { return m_vBodyOffset; }
    // The trajectory's time; -1 without a trajectory.
    float GetTraceTime(const float* from, const float* to);
    // The element's trajectory (owned), or null.
    CElementTrace* GetTrace() const { return m_pTrace; }

    // File keys (public for the kinds and the tests, which read them as the file gives them).
    float m_fPlayTime = 0.0f;
    bool m_bIsStopImmediately = false;
    float m_fScale = 1.0f;
    bool m_bFollowFlag = false;
    float m_fBaseFollowSpeed = -1.0f;
    float m_fFollowAcceleration = 0.0f;
    int m_iBindType = 0;
    int m_iBindID = -1;
    std::string m_strBoneName;
    bool m_bRotByBindBone = true;
    int m_iLoadMode = 2;
    int m_iEffectID = -1;
    float m_fReduceTime = 0.0f;
    bool m_bIsBounce = false;
    int m_iShootParType = 0;
    int m_iShootParNum = 0;
    int m_iSoundID = -1;
    float m_fSoundRange = 150.0f;
    int m_iVolume = 1;
    bool m_bLoopFlag = false;
    int m_iModelID = -1;
    int m_iBoneID = -1;
    int m_iAnimationID[3] = {-1, -1, -1};
    float m_fPhasePlayTime[3] = {-1.0f, -1.0f, -1.0f};
    int m_iMaterialID = -1;
    std::vector<TAlphaKey> m_AlphaKeys;
    bool m_bIsLoopAlpha = false;
    std::vector<TColorChange> m_ColorKeys;
    bool m_bIsColorAffectObj = false;
    bool m_bShadow = false;
    int m_iRenderType = 0;
    int m_iMaterialType = -1;
    bool m_bMidwayEnd = false;
    int m_iSubEffectID[3] = {-1, -1, -1};
    bool m_bTargetRelative = false;

protected:
    // visit(name, field) for each base key that is an attribute of the element, in the order
    // SaveXml writes them.
    template <class Self, class Visit>
    static void VisitAttributes(Self& self, const Visit& visit);
    // The "OffsetMat", "BindPoint" and "Alpha" children every kind reads.
    void ReadPlacementAndAlpha(const TiXmlElement* element);
    // With a key frame that is not blocked by the body: moves the world matrix to where the segment
    // from the eye to the element first enters the box of the object the element stands on.
    void PlaceBeforeBody(CEffect* effect);
    IObject* BlockingBody(CEffect* effect) const;
    // The eye that looks at the object: the side's camera of a split screen, else the current camera.
    static bool EyeFacing(IObject* object, D3D_Engine::_POINT3* eye);
    friend class CElementTrace;  // a trajectory stops its element when it ends

    void CreateSubEffects();
    void UpdateAlphaKeys(float dt);
    void UpdateColorKeys();
    bool UpdateTransform(float time, float dt, bool force);
    void FollowStep(float dt, D3DXMATRIX& matrix);
    // The matrix of the bind point (its translation alone unless the element turns with the bone);
    // the effect, or null when there is no effect or no bind point.
    CEffect* ReadBindMatrix(D3DXMATRIX& bind);
    // PlayAction of an animation of the element's own set (no weapon or mounts type).
    void PlayModelAction(int action);
    void LogicModel(float dt);
    void ReturnModel();
    // Trace line for this element ("element <kind> <event>").
    void Trace(const char* event);

    CRoleModelInfo* m_pModel = nullptr;
    CRoleAnimateInfo* m_pAnimate = nullptr;
    CEffectInfo* m_pEffectInfo = nullptr;
    CAudioInfo* m_pSound = nullptr;
    D3D_Engine::_POINT3 m_vCurPos{0, 0, 0};
    D3D_Engine::_POINT3 m_vShootPos{0, 0, 0};
    bool m_bStopping = false;
    bool m_bStarted = false;
    bool m_bBegun = false;
    bool m_bStopped = false;
    float m_fTime = 0.0f;
    float m_fLastDt = 0.0f;
    D3DXMATRIX m_matWorld;
    D3DXMATRIX m_matBind;
    bool m_bColorActive = false;
    float m_vColor[3] = {0, 0, 0};
    float m_fKeyAlpha = 1.0f;
    int m_iAlphaKeyIndex = 0;
    CEffectKeyFrame* m_pKeyFrame = nullptr;
    CEffect* m_pSubEffect[3] = {nullptr, nullptr, nullptr};
    CEffect* m_pCurSubEffect = nullptr;
    D3D_Engine::_POINT3 m_vBodyOffset{0, 0, 0};
    D3DXMATRIX m_matOffset;
    int m_iPhase = 0;
    float m_fActionTime = 0.0f;
    float m_fFollowSpeed = -1.0f;
    D3D_Engine::_POINT3 m_vPrevPos{0, 0, 0};
    float m_fRandomYaw = -300.0f;
    // The leave listener registered on the element's own set.
    int m_iLeaveAction = -1;
    int m_iLeaveFrame = -1;
    std::unique_ptr<TActionFrameListener> m_pLeaveListener;
    // The own set as sub-effects bind to it.
    std::unique_ptr<CRoleAnimateBinding> m_pAnimateBinding;
    int m_iIndex = 0;
    CElementTrace* m_pTrace = nullptr;
};

// Makes elements by kind name and copies them. Kinds that are not built here are made as base
// elements, which read and run the base keys.
class ElementFactory : public SingletonT<ElementFactory, true> {
public:
    static ElementFactory* GetElementFactory(int create = 1);
    CEffectElement* CreateElement(const std::wstring& typeName);
    // Null for null; otherwise a copy of the element's own kind.
    CEffectElement* CloneElement(const CEffectElement* element);
};
