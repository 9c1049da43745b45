#pragma once
// The client's game object: a tank, a building or any scripted thing standing in a scene. It
// draws a model instance (CRenderableObj), plays actions on the model's animation set, owns the
// effects it starts, can carry a second animation set whose bones follow the model's (bind
// points), keeps a local bounding box and pick boxes, and takes a lighting level from the ground
// under it. The object manager creates it and counts its holders. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "engine/frame/PostProcess.h"
#include "game/IObject.h"
#include "game/Int64.h"
#include "gameworld/GameObjectAnimate.h"
#include "gameworld/IntersectBoxs.h"
#include "resources/RenderableObj.h"
#include "resources/RoleAnimatePlayback.h"
#include "scene/shape/Shape.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

class CEffect;
class CRoleAnimateInfo;

class CGameObject : public IObject {
public:
    struct EffectStruct {
        CEffect* pEffect = nullptr;
        int iMetaEffectID = -1;
        bool bHideWeaponRender = false;
        bool bBaseEffect = false;
    };
    typedef std::map<int, EffectStruct> EffectMap;

    // A position in an object's effect map, for the scripts. It keeps the key it stands on and the
    // object's liveness rather than a map node: a script may hold it while the effect ends or the
    // object goes, and then it stands at the end instead of on freed memory. Next() after the
    // entry went still finds the entry after its key.
    struct Iterator {
        EffectMap* pMap = nullptr;
        std::shared_ptr<const bool> alive;
        int key = 0;
        bool atEnd = true;
        void Next();
        bool Ok() const;
        int GetKey() const;
        EffectStruct* GetData();

    private:
        EffectMap* LiveMap() const;
    };

    // A copy of the scene light 0 and ambient settings.
    struct LightBackup {
        D3D_Engine::_FRGB OldLightColor;
        float fOldLightStrength = 1.0f;
        D3D_Engine::_FRGB OldAmbColor;
        float fOldAmbStrength = 1.0f;
    };

    // The targets handed to PlayEffect: object ids, points and a rotation (degrees about z, then
    // x, then y).
    struct EffectTargets {
        std::vector<Int64> m_TargetIDs;
        std::vector<D3D_Engine::_POINT3> m_TargetPositions;
        float rotation[3] = {0.0f, 0.0f, 0.0f};
        void AddObj(Int64 id) { m_TargetIDs.push_back(id); }
        void AddPoint(D3D_Engine::_POINT3 point) { m_TargetPositions.push_back(point); }
        void AddRot(float x, float y, float z) {
            rotation[0] = x;
            rotation[1] = y;
            rotation[2] = z;
        }
    };

    // PlayEffect flag bits.
    enum : unsigned {
        EffectHideWeapon = 0x1,
        EffectBase = 0x2,
        EffectActionPhase = 0x4,
        EffectMounts = 0x10,
        EffectRandomRotate = 0x20,
    };

    CGameObject();
    ~CGameObject() override;

    static CGameObject* ConvertFromIObject(IObject* object) { return static_cast<CGameObject*>(object); }

    // ---- IObject ---------------------------------------------------------------------------------
    int Initialize() override;
    void Release() override;
    void Reset() override;
    // In a scene the height comes from the scene's ground (+ 0.05).
    void SetPosition(float x, float y, float z) override;
    void SetDirection(float x, float y, float z) override;
    void OnRequestEnterScene() override {}
    void OnEnterScene() override;
    void OnRequestLeaveScene() override {}
    // Raises the leave event, then gives up the scene's reference through the object manager:
    // the object may be freed by this call.
    void OnLeaveScene() override;
    int Logic(float dt) override;
    void Render() override;
    int IntersectSegment(const D3D_Engine::_POINT3 segment[2], float* distance) override;
    int IntersectSegmentOBB(const D3D_Engine::_POINT3 segment[2], D3D_Engine::_POINT3* hit) override;
    int GetCurrentTM(D3DXMATRIX* out, bool mounts) override;
    void SetRenderAlpha(float alpha) override;
    IObjectAnimate* GetCurrentAnimate(bool mounts) override;
    CRoleAnimateInfo* GetCurrentRoleAnimate(bool mounts) override { return m_pBindPointAnimate; }
    D3D_Engine::_POINT3 GetBeAttackPos() override;
    D3D_Engine::_POINT3 GetBoundingBoxCorner(int corner) override;
    int GetSystemTimeControler() override;
    int GetEffectOffset(int effectId, D3D_Engine::_POINT3* offset) override;
    int GetEffectBindBone(int effectId, std::string& bone) override;
    using IObject::GetEffectOffset;

    // ---- Own slots ---------------------------------------------------------------------------------
    virtual int IsShadowObject() { return 0; }
    virtual void RenderShadow();
    virtual void RenderEffects();
    virtual int IsRenderObject() { return 1; }
    // p1, p2, b1, b2 are passed to the animation set; value is its out value.
    virtual bool PlayAction(int action, float p1 = 0.0f, float p2 = 1.0f, bool b1 = true, bool b2 = true,
                            int* value = nullptr);
    virtual void StopAction(int action);
    virtual bool SetActionBlendFlag(bool blend);
    // The list form: -1 when the effect cannot be created or started.
    virtual int PlayEffect(int metaEffectId, const std::vector<Int64>* ids,
                           const std::vector<D3D_Engine::_POINT3>* positions, const D3DXMATRIX* transform, float p1,
                           float p2, float p3, unsigned flags);
    // The targets form (null: no targets, no rotation).
    virtual int PlayEffect(int metaEffectId, const EffectTargets* targets, float p1 = -1.0f, float p2 = -1.0f,
                           float p3 = -1.0f, int flags = 1);
    virtual void UnloadCurrentModel();

    // ---- Per frame and drawing ---------------------------------------------------------------------
    void LogicEffects(float dt);
    void LogicBoundingBox();
    void CalcEmissiveFromEffect();
    bool HaveEmissiveColor() const { return m_bHaveEmissiveColor; }
    D3D_Engine::_FRGB GetEmissiveColor() const { return m_EmissiveColor; }

    // ---- Lights ------------------------------------------------------------------------------------
    LightBackup GetLightAmbient() const;
    void SetLightAmbient(D3D_Engine::_FRGB light, float lightStrength, D3D_Engine::_FRGB ambient,
                         float ambientStrength);
    void SetLightAmbient(const LightBackup* backup);
    // Byte `index` (0 lowest) of the ground lighting at the position; -1 outside a scene with a
    // terrain or for an index above 3.
    int GetCurPosLighting(int index);
    // The lighting the object and its effects are drawn under (Render and RenderEffects draw
    // between these): a white light 0 and a grey ambient, scaled by the ground's light level in a
    // scene with a terrain; the end puts back what the begin saved.
    void BeginObjectLighting(LightBackup* saved);
    void EndObjectLighting(const LightBackup& saved);

    // ---- Sizes, flags, placement --------------------------------------------------------------------
    void SetRadius(float radius);
    float GetRadius() const { return m_fRadius; }
    void SetHigh(float high);
    float GetHigh() const { return m_fHigh; }
    void SetRenderFlag(bool on) { m_bRenderFlag = on; }
    bool GetRenderFlag() const { return m_bRenderFlag; }
    void SetSceneID(int metaSceneId, int lineId) {
        m_iMetaSceneID = metaSceneId;
        m_iSceneLineID = lineId;
    }
    int GetMetaSceneID() const { return m_iMetaSceneID; }
    int GetSceneLineID() const { return m_iSceneLineID; }
    // Moves the object without the ground rule.
    void OffsetPosition(float dx, float dy, float dz);
    CRenderableObj* GetRenderObj() { return &m_RenderObj; }
    void SetScale(float scale) { m_fScale = scale; }
    float GetScale() const { return m_fScale; }
    float GetRenderAlpha() const { return m_fRenderAlpha; }
    CIntersectBoxs* GetIntersectBoxs() { return &m_IntersectBoxs; }
    const D3D_Engine::ShapeAABB& GetBoundingBox() const { return m_BoundingBox; }
    bool IsSceneEntered() const { return m_bSceneEntered; }
    bool IsAnimateLoaded() const { return m_bAnimateLoaded; }
    // Centre and radius; radius -1 while the box is not fitted.
    D3D_Engine::_POINT4 GetBoundingBall();
    D3D_Engine::_POINT3 GetCurrentPointPos(const char* bone);
    D3D_Engine::_POINT2_INT GetCurrentPointPos_Screen(const char* bone);

    // ---- Actions -------------------------------------------------------------------------------------
    void SetActionEndFlag(bool enterEnd, bool actionEnd) {
        m_ActionEnd.bEnterEndRequested = enterEnd;
        m_ActionEnd.bActionEndRequested = actionEnd;
    }
    // The length of the action's phase (0 enter, 1 loop, 2 leave); -1 without an animation.
    float GetActionTime(int action, int phase = 1);
    void SetEnterEndEffects(int effect1, int effect2, int effect3, bool trigger, Int64 target,
                            const D3D_Engine::_POINT3* targetPos);

    // ---- Effects -------------------------------------------------------------------------------------
    void SetEffectEndEffectID(int effectId, bool combine) {
        m_iEffectEndEffectID = effectId;
        m_bEffectEndCombine = combine;
    }
    void RequestStopEffect(int effectId, bool immediately);
    bool HaveEffect(int metaEffectId) const;
    void SetEffectOffsetFlag(bool on);
    Iterator EffectItBegin();
    const EffectMap& GetEffects() const { return m_Effects; }

    // ---- Bind points ---------------------------------------------------------------------------------
    bool LoadBindPointAnimate(int animateId);
    void ComputeBindPointAnimate();
    CRoleAnimateInfo* GetBindPointAnimate() const { return m_pBindPointAnimate; }

    // ---- Holders (the object manager only) -------------------------------------------------------------
    int AddRef() { return ++m_iRefCount; }
    int DecRef() { return --m_iRefCount; }
    int GetRefCount() const { return m_iRefCount; }

    // Bound to the scripts as variables.
    EffectMap m_Effects;
    uint8_t m_bAmbientLightScale = 255;
    uint8_t m_bLightScale = 255;
    float m_fBaseScale = 1.0f;

private:
    // One end-of-phase listener of the model's animation.
    struct ActionListener : TActionFrameListener {
        CGameObject* pOwner = nullptr;
        bool bEnterEnd = false;
    };
    struct ActionEndRecord {
        bool bEnterEndRequested = false;
        bool bActionEndRequested = false;
        int iActionID = -1;
        int iEnterEndFrame = -1;
        bool bEnterEndArmed = false;
        int iActionEndFrame = -1;
        bool bActionEndArmed = false;
        int iEnterEndEffect1 = -1, iEnterEndEffect2 = -1, iEnterEndEffect3 = -1;
        bool bEnterEndTrigger = false;
        Int64 i64EnterEndTarget = Int64(-1);
        D3D_Engine::_POINT3 vEnterEndTargetPos{0.0f, 0.0f, 0.0f};
        bool bHaveEnterEndTargetPos = false;
        // The animation the armed listeners are registered on.
        CRoleAnimateInfo* pAnimate = nullptr;
    };

    static bool InvokeActionListener(TActionFrameListener* self, int actionId, int frame);
    void OnEnterEnd(int actionId, int frame);
    void OnActionEnd(int actionId, int frame);
    void ClearEnterEnd();
    void ClearActionEnd();
    void RemoveActionListeners();
    void ResetValues();
    void DeleteAllEffects();
    void ForgetEffect(int effectId);
    // The entry's effect while the effect manager still holds it under the entry's id, else null:
    // a script may hand an object's effect back to the manager (DeleteEffect, Release) directly.
    static CEffect* HeldEffect(const EffectMap::value_type& entry);
    void ReleaseBindPointAnimate();
    void RaiseIdEvent(int id);
    // The light targets under the object: false outside a scene.
    bool LightTargets(uint8_t* ambient, uint8_t* light);

    CRenderableObj m_RenderObj;
    float m_fRadius = 0.5f;
    float m_fHigh = 1.0f;
    float m_fScale = 1.0f;
    float m_fRenderAlpha = 1.0f;
    D3D_Engine::ShapeAABB m_BoundingBox;
    bool m_bRenderFlag = true;
    int m_iMetaSceneID = 0;
    int m_iSceneLineID = 0;
    CIntersectBoxs m_IntersectBoxs;
    int m_iRefCount = 1;
    ActionEndRecord m_ActionEnd;
    ActionListener m_EnterEndListener;
    ActionListener m_ActionEndListener;
    int m_iEffectEndEffectID = -1;
    bool m_bEffectEndCombine = false;
    CRoleAnimateInfo* m_pBindPointAnimate = nullptr;
    CGameObjectAnimate m_BindPointView;
    std::map<std::string, D3DXMATRIX> m_BindPointMatrices;
    bool m_bEffectOffsetFlag = false;
    std::map<int, D3D_Engine::_POINT3> m_EffectOffsets;
    std::map<int, std::string> m_EffectBindBones;
    bool m_bSceneEntered = false;
    bool m_bAnimateLoaded = false;
    bool m_bHaveEmissiveColor = false;
    D3D_Engine::_FRGB m_EmissiveColor;
    // False once the object is destroyed: callers that raise script events check it afterwards.
    std::shared_ptr<bool> m_pAlive{std::make_shared<bool>(true)};
};
