#pragma once
// Game cameras: script-driven objects that decide where the engine camera looks. CCamera holds a
// position, a target, the distance and direction between them, the fields of view and a camera
// shake; the camera manager registers cameras by id and calls their virtual operations, and the
// scripts call the same operations. CGameCamera is the battle camera: it tells the scripts when
// it has been set up and takes part in the end-of-action sequence of a battle.
#include "engine/EngineMath.h"
#include "engine/frame/Camera.h"

#include <cstdint>
#include <map>

class CCamera;
class CCameraManager;
class CRoleAnimateInfo;

// A camera shake: a sine wave whose amplitude rises to its peak and falls back to 0 over the shake
// time, applied along one of the engine camera's axes.
class CCameraShake {
public:
    CCameraShake() = default;
    explicit CCameraShake(CCamera* owner) : m_pCamera(owner) {}

    void OnStart();
    void OnEnd();
    bool IsShaking() const { return m_bShaking; }
    float GetWaveValue() const;
    // Advances the shake; the wave value, 0 when not shaking or just ended.
    float Logic(float dt);
    D3D_Engine::_POINT3 GetOffset() const { return m_Offset; }

    float fShakeTime = 0.0f;
    float fVel = 0.0f;
    float fMaxAmplitude = 0.0f;
    int iShakeType = 4;  // 0 side, 1 up, 2 view direction, others: no movement
    float fAmProportion = 0.5f;
    float fUpProportion = 1.0f;
    float fDownProportion = 1.0f;
    D3D_Engine::_POINT3 m_Offset{0.0f, 0.0f, 0.0f};
    float m_fElapsedTime = 0.0f;
    bool m_bShaking = false;
    CCamera* m_pCamera = nullptr;
};

class CCamera {
public:
    CCamera();
    virtual ~CCamera();
    CCamera(const CCamera&) = delete;
    CCamera& operator=(const CCamera&) = delete;

    // Stores the manager and the size, then writes the camera into the manager's engine camera.
    virtual void Initialize(CCameraManager* manager, int w, int h);
    virtual void Initialize1(CCameraManager* manager, int w, int h, float fov);
    virtual void Initialize2(CCameraManager* manager, int w, int h, float fov);
    virtual void Release();
    virtual void Logic(float dt);
    virtual void Render();
    virtual void ResetCamera();
    // Horizontal field of view from the vertical one and the engine's screen size.
    virtual void ReBuildCamera();
    virtual void SetCameraPosition(D3D_Engine::_POINT3 position);
    virtual void SetCameraTargetPos(D3D_Engine::_POINT3 target);
    virtual D3D_Engine::_POINT3 GetCameraDirection() = 0;
    // The unit vector from position to target, computed anew.
    virtual D3D_Engine::_POINT3 GetCurrentCameraDir();
    virtual D3D_Engine::_POINT3 GetCameraPosition();
    virtual D3D_Engine::_POINT3 GetCameraTarget();
    virtual int RotateDirection(float a, float b);
    virtual int ProcessCameraDistance(float distance);
    // Tells the manager's scene where the camera is.
    virtual void MakeCamera(D3D_Engine::CAMERA* camera);
    virtual void Shake(float fShakeTime, float fVel, float fMaxAmplitude, int iShakeType, float fAmProportion,
                       float fUpProportion, float fDownProportion);
    virtual void ShakeEnd();
    virtual bool IsShakeEnd();
    virtual void OnSlideEnd(bool war);
    virtual void OnSwapDualCameraSide();
    virtual void OnCombineEnd();

    float GetCameraDistance() const { return m_fDistance; }
    void SetLastCamera(D3D_Engine::_POINT3 position, D3D_Engine::_POINT3 direction, bool flag);
    CCameraManager* GetCameraManager() const { return m_pManager; }
    CCameraShake* GetShakeInfo() const { return m_pShake; }

    D3D_Engine::_POINT3 m_Position{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 m_Target{0.0f, 0.0f, 0.0f};
    float m_fDistance = 0.0f;
    D3D_Engine::_POINT3 m_Direction{1.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 m_ShakeOffset{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 m_LastCameraPos{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 m_LastCameraDir{0.0f, 0.0f, 0.0f};
    bool m_bLastCamera = true;
    CCameraManager* m_pManager = nullptr;
    CCameraShake* m_pShake = nullptr;
    int m_iWidth = 0;
    int m_iHeight = 0;
    float m_fCameraFOV_V = 0.0f;
    float m_fCameraFOV_H = 0.0f;

protected:
    // Stores a new position or target: direction and distance follow.
    void UpdateDirection();
};

class CGameCamera : public CCamera {
public:
    CGameCamera();
    ~CGameCamera() override;

    void Initialize(CCameraManager* manager, int w, int h) override;
    void Initialize1(CCameraManager* manager, int w, int h, float fov) override;
    void Initialize2(CCameraManager* manager, int w, int h, float fov) override;
    void Release() override;
    void Logic(float dt) override;
    void ResetCamera() override;
    void SetCameraPosition(D3D_Engine::_POINT3 position) override;
    void SetCameraTargetPos(D3D_Engine::_POINT3 target) override;
    D3D_Engine::_POINT3 GetCameraDirection() override;
    int RotateDirection(float a, float b) override;
    int ProcessCameraDistance(float distance) override;
    void MakeCamera(D3D_Engine::CAMERA* camera) override;
    void OnSlideEnd(bool war) override;
    void OnSwapDualCameraSide() override;
    void OnCombineEnd() override;

    // The combine effect has ended (called by the object that played it).
    void OnCombineRealEnd();

    // The introduce animation: its bones give the scripted camera path and object placements.
    // Takes the animation of the current introduce animation id from the animate pool (giving back
    // one of another id).
    void LoadIntroduceAnimate();
    void SetIntroduceFrame(int frame);
    // Bone "Box001"; (0, 0, 0) without it.
    D3D_Engine::_POINT3 GetIntroduceBody();
    // Bone "Box002"; (0, 1, 0) without it.
    D3D_Engine::_POINT3 GetIntroduceTarget();
    // The bone named by n in decimal; (0, 0, 0) without it.
    D3D_Engine::_POINT3 GetIntroduceObjPosition(int n);
    // The bone's angles in degrees, each in [0, 360); (0, 0, 0) without it.
    D3D_Engine::_POINT3 GetIntroduceObjDirection(int n);
    // A point on a horizontal segment of the bill line length centred on p across the view, with
    // a random height offset between -below and +above.
    D3D_Engine::_POINT3 RandomBilllinePoint(D3D_Engine::_POINT3 p);
    // Terrain objects (and their groups) between the camera and its target fade to `alpha`; the
    // others go back to a target of 1. Needs a current scene with a terrain.
    void UpdatePickAlpha(float alpha);
    // Applies the targets: faded objects get the alpha render state, those back at full opacity
    // their own state again, and leave the list.
    void ImplementPickAlpha();
    int GetSide() const { return m_iSide; }

    // The camera when it is the manager's current camera of id 2, else null.
    static CGameCamera* ConvertFrom(CCamera* camera);

    // Process-wide values set by the scripts.
    static void SetIntroduceAnimateID(int id);
    static int GetIntroduceAnimateID();
    static void SetIntroAniZeroPointID(int id);
    static int GetIntroAniZeroPointID();
    static void SetBilllineLength(float length, float heightAbove, float heightBelow);

    int m_iValue0 = 0;
    int m_iValue1 = 0;
    int m_iSide = 0;  // -1 or 1 once ResetCamera has decided it
    struct PickAlphaEntry {
        int iObjectID = 0;
        int iSavedFlags = 0;
        int iSavedValue = 0;
        float fCurAlpha = 1.0f;
        float fTargetAlpha = 1.0f;
        bool bHit = false;
    };
    std::map<int, PickAlphaEntry> m_PickAlphaMap;
    int64_t m_i64Value = 0;
    int m_iValue2 = 0;
    CRoleAnimateInfo* m_pIntroduceAnimate = nullptr;
    bool m_bPendingActionEnd = true;
    bool m_bCombineEnded = true;
};

// The field of view in degrees across `otherSide` of a view whose `side` spans `fov` degrees:
// 2 atan(otherSide tan(fov / 2) / side), the tangent from the engine's table of whole hundredths of a
// degree (the half angle truncated, taken modulo a turn, held at the table's last entry), as the
// engine's own cameras take it.
float OtherFieldOfView(float fov, float side, float otherSide);

// The direction angle of (x, y) in degrees, in [0, 360); z is ignored.
float CameraVectorToAngle(float x, float y, float z);
