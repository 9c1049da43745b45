#pragma once
// The playing half of a role animation set. Requests go into five priority slots; two body parts
// (the whole skeleton or the upper body, and the lower body when the set is separated) each take
// the action of the highest-priority slot and play its enter, main and leave animations one after
// another on the set's instance of the skeleton. The end of each animation comes back as a frame
// event of the instance, which moves the slot to its next phase. The set also twists the upper
// body against the lower one and calls listeners registered for frames of actions.
//
// CRoleAnimateInfo derives from this class; everything here runs on the main thread except
// LoadActionTable, which the prototype's Load runs on the loading thread.
#include "d3d9/d3dx/D3DX9Math.h"
#include "resources/RoleActionTable.h"
#include "scene/anim/BoneGroup.h"

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class CRoleAnimateInfo;
class CRoleModelInfo;

enum { Part_Up = 0, Part_Down = 1, Part_Max = 2 };

struct TActionSlot {
    float fStartOffset = 0.0f;  // frames already elapsed in the main animation; negative: its last frame
    double dStartTime = 0.0;    // machine time when the current phase began
    float fSpeed = 1.0f;
    CAnimateActionInfo* pAction = nullptr;
    int iPhase = -1;  // -1 idle, 0 enter, 1 main, 2 leave, 3 finished
    bool bAllowBlend = true;
};

struct TActionPart {
    int iSlot = -1;
    CAnimateActionInfo* pAction = nullptr;
    int iEventBone = -1;
    int iEndFrame = -1;
    int iAnimation = -1;
    float fStartFrame = 0.0f;
    bool bLoop = false;
    bool bPending = false;  // decided, not started on the bones yet
    float fSpeed = 1.0f;
    float fTextureTime = -1.0f;
    std::vector<std::string> vecTextureBones;
    std::vector<D3DXVECTOR3> vecTextureOffsets;
};

struct TPendingAction {
    int iActionID = -1;
    int iWeaponType = 0;
    int iMountsType = 0;
    float fStartOffset = 0.0f;
    double dRequestTime = 0.0;
    float fSpeed = 1.0f;
    bool bAllowBlend = true;
};

// A frame listener made by its caller, which owns the record: Invoke(record, actionId, frame)
// returning true stops the delivery to the listeners after it.
struct TActionFrameListener {
    void* pObject = nullptr;
    void* pMethod = nullptr;
    bool (*Invoke)(TActionFrameListener* self, int actionId, int frame) = nullptr;
};

struct TActionFrameEntry {
    int iActionID = -1;
    std::vector<TActionFrameListener*> listeners;
};

// The rigid-body correction of one bone: its refix type (0 none, 1 whole translation, 2..4 one
// axis of it, 5 the rotation) from the animate pool, the bone's computed rigid-body matrix
// (identity until computed) and the pool's flag (set: meshes of the bone keep their bind matrix).
struct TBoneRefix {
    int iType = 0;
    D3DXMATRIX Matrix;
    bool bFlag = false;
    TBoneRefix() { D3DXMatrixIdentity(&Matrix); }
};

class CRoleAnimatePlayback : public D3D_Engine::CBoneKeyFrameCallback {
public:
    CRoleAnimatePlayback();
    ~CRoleAnimatePlayback() override;

    // The row's id, or -1 (no row, an unplayable row, or the same action already running without
    // force). Before the set is complete the request is queued and 0 is returned. The row's effect
    // id and change-direction type go to the out values that are given.
    int PlayAction(int actionId, int weaponType, int mountsType, float startOffset, float speed, bool allowBlend = true,
                   bool force = true, int* effectId = nullptr, int* changeDirectionType = nullptr);
    void StopAction(int slot, bool skipEnter = true);
    void StopActionByID(int actionId, bool onlyLooping = true);
    CAnimateActionInfo* GetCurrentPlayingAction(int part) const;
    // The row the table would play now (a group played in turn moves on); null while not complete.
    CAnimateActionInfo* FindAction(int weaponType, int mountsType, int actionId);
    // The last frame of the action's enter (0), main (1) or leave (2) animation, or -1.
    int GetActionEndFrame(int actionId, int weaponType, int mountsType, int phase);
    // The phase's length in seconds at 30 frames a second; -1 without action, 0 without animation.
    float GetActionTime(int actionId, int weaponType, int mountsType, int phase);

    void SetBlend(bool blend) { m_bBlend = blend; }
    bool BindTimeControler(int index);
    int GetTimeControler() const { return m_iTimeControler; }
    float GetFrameTime() const { return m_fFrameTime; }
    void SetCurrentMatrix(const D3DXMATRIX& matrix) { m_CurrentMatrix = matrix; }
    const D3DXMATRIX& GetCurrentMatrix() const { return m_CurrentMatrix; }
    // The matrix of a bone at a frame of the whole skeleton's animation; identity and 0 when not
    // complete or the bone is missing.
    bool GetBoneMatrixAtFrame(const char* bone, float frame, D3DXMATRIX* out) const;
    bool GetBoneMatrixAtFrame(int bone, float frame, D3DXMATRIX* out) const;
    float GetCurrentBoneFrame(int bone) const;
    float GetAnimRotateAngle() const { return m_fCurrentAngle; }
    float GetTargetAngle() const { return m_fTargetAngle; }
    float GetTotalRotate() const { return m_fTotalRotate; }
    // Identity rotated about Z by the total rotate angle.
    D3DXMATRIX GetTotalRotateMatrix() const;

    void AddModel(CRoleModelInfo* model) { m_setModels.insert(model); }
    void DeleteModel(CRoleModelInfo* model) { m_setModels.erase(model); }
    int GetModelCount() const { return static_cast<int>(m_setModels.size()); }

    bool AddActionFrameListener(int actionId, int frame, TActionFrameListener* listener);
    bool RemoveActionFrameListener(int actionId, int frame, TActionFrameListener* listener);

    void SetTextureAnimSpeedScale(float scale) { m_fTextureSpeed = scale < 0.0f ? 0.0f : scale; }
    float GetTextureAnimSpeedScale() const { return m_fTextureSpeed; }
    void PlayGeneralTextureAnim(bool play);
    float GetGeneralTextureTime() const { return m_fGeneralTextureTime; }
    float GetPartTextureTime(int part) const;

    // Per frame: the twist of the upper body, the rigid-body key bones and the texture animations
    // of the bound models.
    void Logic(float dt);
    // The rigid-body matrices of the bones from the first bound model's meshes, once a frame.
    void ComputeKeyBones();
    // A bone's correction entry, or null.
    const TBoneRefix* GetBoneRefix(const std::string& bone) const;
    int GetBoneRefixCount() const { return static_cast<int>(m_mapBoneRefix.size()); }

    // Inspection for tools and tests.
    const TActionSlot& GetSlot(int slot) const { return m_Slots[slot]; }
    const TActionPart& GetPart(int part) const { return m_Parts[part]; }
    int GetKeyBone(int index) const { return m_iKeyBones[index]; }
    int GetPendingCount() const { return static_cast<int>(m_listPending.size()); }
    TActionTable* GetActionTable() const;

    void OnKeyFrame(int32_t instance, int32_t bone, int32_t animation, float frame, float relativeFrame,
                    int32_t count) override;
    // The frame event of the instance (the frame truncated to an int).
    void OnBoneKeyFrame(int bone, float frame);

protected:
    // The prototype reads its action table from `path` (loading thread); a table that does not
    // open leaves none.
    void LoadActionTable(const std::string& path);
    // Completion on the main thread, after the instance exists.
    void FinalizePlayback();
    // Before the instance is released.
    void UnloadPlayback();
    // Looks the key bones up for the stored mode.
    void LookupKeyBones();
    // One correction entry per bone of the skeleton (the prototype, loading thread); a clone copies
    // its prototype's.
    void BuildBoneRefix(D3D_Engine::CBoneGroup* group);
    void CopyBoneRefix(const CRoleAnimatePlayback& prototype) { m_mapBoneRefix = prototype.m_mapBoneRefix; }
    void ClearBoneRefix() { m_mapBoneRefix.clear(); }
    // Every bound model gives its meshes back to the skeleton and the set forgets it.
    void UnbindModels();

private:
    CRoleAnimateInfo* Self();
    const CRoleAnimateInfo* Self() const;
    bool Ready() const;
    bool IsSinglePart() const;
    int StartAction(CAnimateActionInfo* row, float startOffset, float speed, bool allowBlend, double time, bool force);
    void ApplyActionSlots();
    int ResolvePart(int part, int slot);
    void ResetPart(int part);
    void ClearSlot(int slot) { m_Slots[slot] = TActionSlot(); }
    int AnimationLength(int animation) const;
    int AnimationLast(int animation) const;
    void StartPart(int part, const int* bones, const bool* recursive, int count);
    float BlendTime(int part) const;
    void ComputeKeyBone(int bone, CRoleModelInfo* model);
    // Key-bone placement and texture animation offsets on one bound model.
    void ApplyToModel(CRoleModelInfo* model, bool partTexture, bool generalTexture);

    TActionSlot m_Slots[5];
    TActionPart m_Parts[2];
    std::list<TPendingAction> m_listPending;
    int m_iKeyBones[4] = {-1, -1, -1, -1};
    std::map<int, TActionFrameEntry> m_mapListeners;
    float m_fTargetAngle = 0.0f;
    float m_fCurrentAngle = 0.0f;
    float m_fTotalRotate = 0.0f;
    std::set<CRoleModelInfo*> m_setModels;
    std::map<std::string, TBoneRefix> m_mapBoneRefix;
    float m_fTextureSpeed = 1.0f;
    float m_fGeneralTextureTime = -1.0f;
    std::vector<D3DXVECTOR3> m_vecGeneralOffsets;
    int m_iTimeControler = -1;
    float m_fFrameTime = 1.0f / 30.0f;
    bool m_bBlend = false;
    bool m_bPartNew[2] = {false, false};
    D3DXMATRIX m_CurrentMatrix;
    // Owned by the prototype, shared by its clones.
    std::unique_ptr<TActionTable> m_pOwnTable;
};
