#pragma once
// What a game object or a script shows: model parts (role model clones, each with an optional
// material override), one animation set that drives them, a place, rotation and scale, and a tree
// of sub objects hung on bones of their parent's skeleton (a turret on a hull, a weapon in a hand).
// It takes its resources from the resource manager's pools, computes its matrices every frame and
// draws its models in a colour pass and a shadow pass. Main thread only.
#include "d3d9/d3dx/D3DX9Math.h"
#include "engine/EngineMath.h"
#include "foundation/Win32Types.h"
#include "resources/RoleModelInfo.h"

#include <list>
#include <string>

class CMaterialInfo;
class CRoleAnimateInfo;

class CRenderableObj {
public:
    struct ModelInfo {
        int iModelID = -1;
        int iMaterialID = -1;
        CRoleModelInfo* pModel = nullptr;
        CMaterialInfo* pMaterial = nullptr;
        bool bWeaponFlag = false;
        bool bMerged = false;  // the model's box is in the object's box
        void Reset() { *this = ModelInfo(); }
    };
    class ModelInfoList {
    public:
        void Add(const ModelInfo& info) { m_list.push_back(info); }
        int Size() const { return static_cast<int>(m_list.size()); }
        void Clear() { m_list.clear(); }
        std::list<ModelInfo>& Items() { return m_list; }

    private:
        std::list<ModelInfo> m_list;
    };

    CRenderableObj();
    virtual ~CRenderableObj();
    CRenderableObj(const CRenderableObj&) = delete;
    CRenderableObj& operator=(const CRenderableObj&) = delete;

    // Takes the animation set and the models from the pools, keeping what it already holds of the
    // same ids; the caller's list is left holding the entries given up. A mask with neither flag
    // set counts as none.
    bool SetModels(int animationId, int timeControler, ModelInfoList& list, const ModelMaskRequire* mask,
                   bool keyBoneUpdate = false, bool syncIfLoaded = false);
    // Gives every model, material and the animation set back; sub objects stay.
    void Clear();
    void SetModelAni(int mode);

    bool AddSub(CRenderableObj* child, const char* parentBindBone, const char* bindBone);
    bool DeleteSub(CRenderableObj* child);
    bool HaveSub() const { return !m_listSubs.empty(); }

    void SetPosition(float x, float y, float z);
    void SetScale(float scale, float chainScale);
    void SetRenderAlpha(float alpha) { m_fRenderAlpha = alpha; }
    float GetRenderAlpha() const { return m_fRenderAlpha; }
    void SetRotateMatrix(const D3DXMATRIX& matrix) { m_RotateMatrix = matrix; }
    // The rotate matrix of the root of the tree.
    const D3DXMATRIX& GetRotateMatrix() const;
    void SetEmiAlphaOnlyAffectWeapon(bool flag) { m_bEmiAlphaOnlyWeapon = flag; }
    // The base colour of every model part.
    void SetColor(float r, float g, float b);
    const D3DXMATRIX& GetCurrentMatrix() const { return m_CurrentMatrix; }
    float GetTotalScale() const;
    CRoleAnimateInfo* GetAnimation() const { return m_pAnimation; }
    CRenderableObj* GetParent() const { return m_pParent; }
    const std::string& GetBindBoneName() const { return m_strBindBone; }
    const std::string& GetParentBindBoneName() const { return m_strParentBindBone; }
    int GetModelCount() const { return static_cast<int>(m_listModels.size()); }
    CRoleModelInfo* GetModel(int index) const;

    void Logic(float dt);
    // Places the models without animation: at the matrix, or (null) at the root's place.
    void LogicStatic(float dt, const D3DXMATRIX* matrix);
    void Render(bool useEmissive, float r, float g, float b, DWORD flags, bool bright, bool drawWeapon,
                bool restoreMatrix, bool noDepthWrite);
    void RenderShadow(bool drawWeapon, bool restoreMatrix = false);

    bool IsComplete();
    bool IsModelComplete();
    // The union of the models' boxes in the object's space; false until every model is merged.
    bool GetLocalBoundingBox(D3D_Engine::_POINT3* min, D3D_Engine::_POINT3* max) const;
    // A bone's current matrix relative to this object's bind bone; false while not complete.
    bool GetRelativeMatToBindBone(const char* boneName, D3DXMATRIX* out) const;
    // The body twist about z (0), x (1) or y (2) relative to the bind bone.
    bool GetBodyRotMatToBindBoneByAxis(int axis, D3DXMATRIX* out) const;
    void SetTextureAnimSpeedScale(float scale);
    void PlayGeneralTextureAnim(bool play);
    // Casts the ray (its two points, as the engine's screen ray gives them) at every mesh of every model, each placed by its own frame
    // transform times the matrix when one is given; the first hit in front of the origin goes to
    // `hit` (when given). The meshes are placed again by the next SetMatrix.
    bool IsPicked(const D3D_Engine::_POINT3 ray[2], const D3DXMATRIX* matrix, D3D_Engine::_POINT3* hit);

private:
    // The topmost ancestor, or this object.
    const CRenderableObj& Root() const;
    D3DXMATRIX BindMatrix() const;
    // The current matrix of a bone of this object's set with its translation scaled; identity while
    // the set is not complete.
    D3DXMATRIX ScaledBone(const std::string& bone, float scale) const;
    void GiveBack(ModelInfo& info);

    CRenderableObj* m_pParent = nullptr;
    CRoleAnimateInfo* m_pAnimation = nullptr;
    std::list<ModelInfo> m_listModels;
    std::list<CRenderableObj*> m_listSubs;
    D3D_Engine::_POINT3 m_vPosition{0.0f, 0.0f, 0.0f};
    D3DXMATRIX m_RotateMatrix;
    D3DXMATRIX m_CurrentMatrix;
    float m_fScale = 1.0f;
    float m_fChainScale = 1.0f;
    float m_fRenderAlpha = 1.0f;
    std::string m_strParentBindBone;
    std::string m_strBindBone;
    bool m_bComplete = false;
    bool m_bModelComplete = false;
    bool m_bEmiAlphaOnlyWeapon = false;
    bool m_bHasBox = false;
    D3D_Engine::_POINT3 m_vBoxMin{0.0f, 0.0f, 0.0f};
    D3D_Engine::_POINT3 m_vBoxMax{0.0f, 0.0f, 0.0f};
};
