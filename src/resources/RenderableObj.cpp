/*
 * Assembles a drawable object from one animation and a list of models with optional materials, all
 * taken from the manager's pools, and links such objects into a tree. SetModels exchanges the
 * parts and reuses those that still fit. Logic then builds the world matrix from scale, bone
 * binding and the root's rotation and position, hands it to the models and the animation, and goes
 * on to the subs. Drawing waits until IsComplete holds. The walks up and down the tree rely on the
 * parent links having no loop.
 */
#include "resources/RenderableObj.h"

#include "foundation/ScriptValues.h"
#include "resources/ResouceManager.h"
#include "resources/RoleAnimateInfo.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshPick.h"

#include <algorithm>

namespace {

CResouceManager* Manager() {
    return CResouceManager::GetResouceManager(0);
}

// The matrix with its translation multiplied by a factor.
D3DXMATRIX ScaleTranslation(D3DXMATRIX m, float scale) {
    // The translation sits in the fourth row. Leaving the upper 3x3 part alone keeps the bone's
    // rotation free of the object's scale.
    m._41 *= scale;
    m._42 *= scale;
    m._43 *= scale;
    return m;
}

}  // namespace

CRenderableObj::CRenderableObj() {
    D3DXMatrixIdentity(&m_RotateMatrix);
    D3DXMatrixIdentity(&m_CurrentMatrix);
}

CRenderableObj::~CRenderableObj() {
    // Linked objects detach: the parent forgets this one, the subs lose their parent.
    if (m_pParent)
        m_pParent->DeleteSub(this);
    // The links are cleared directly because DeleteSub would erase from the list being walked.
    for (CRenderableObj* sub : m_listSubs)
        sub->m_pParent = nullptr;
    m_listSubs.clear();
    ScriptValues::Gone(this);
}

CRoleModelInfo* CRenderableObj::GetModel(int index) const {
    for (const ModelInfo& info : m_listModels)
        if (index-- == 0)
            return info.pModel;
    return nullptr;
}

// Takes material and animation off the model before the model returns to its pool, so that a
// pooled model does not keep using them. Reset empties the entry, which makes a second call
// harmless.
void CRenderableObj::GiveBack(ModelInfo& info) {
    CResouceManager* manager = Manager();
    if (info.pMaterial) {
        if (info.pModel)
            info.pModel->SetMaterialID(nullptr);
        if (manager)
            manager->GetMaterialPool()->Put(info.pMaterial);
    }
    if (info.pModel) {
        info.pModel->UnBindAnimate();
        if (manager)
            manager->GetModelPool()->Put(info.pModel);
    }
    info.Reset();
}

// Switches to a new animation and model list while keeping what both lists share. The order
// matters: the animation is settled first so that new models can bind to it, matching models then
// move to the new list, and leftovers go back to the pools last. On return the caller's list holds
// the former entries, emptied.
bool CRenderableObj::SetModels(int animationId, int timeControler, ModelInfoList& list, const ModelMaskRequire* mask,
                               bool keyBoneUpdate, bool syncIfLoaded) {
    m_bComplete = false;
    m_bModelComplete = false;
    CResouceManager* manager = Manager();
    ModelMaskRequire* request = mask && mask->GetMaskKind() != 0 ? const_cast<ModelMaskRequire*>(mask)
                                                                 : static_cast<ModelMaskRequire*>(nullptr);
    bool rebind = false;
    // The models are unbound before the animation is put back, so none of them still plays an
    // animation the pool may hand to somebody else.
    if (m_pAnimation && m_pAnimation->GetID() != animationId) {
        for (ModelInfo& info : m_listModels)
            if (info.pModel)
                info.pModel->UnBindAnimate();
        m_pAnimation->BindTimeControler(-1);
        if (manager)
            manager->GetAnimatePool()->Put(m_pAnimation);
        m_pAnimation = nullptr;
        rebind = true;
    }
    if (!m_pAnimation && animationId != -1 && manager) {
        CAnimatePool* pool = manager->GetAnimatePool();
        m_pAnimation = pool->TakeTaggedFakeGlobal(animationId);
        if (!m_pAnimation) {
            // The fetch is synchronous only when the caller asked for it and the pool already has
            // the animation loaded; otherwise it runs asynchronously.
            const bool async = !(syncIfLoaded && pool->IsLoaded(animationId, nullptr));
            m_pAnimation = pool->Get(animationId, DataLoadType::CloneData, async);
        }
        if (m_pAnimation)
            m_pAnimation->BindTimeControler(timeControler);
        rebind = true;
    }
    if (m_pAnimation)
        m_pAnimation->SetKeyBoneUpdate(keyBoneUpdate);

    // Each wanted entry takes over the first old entry with the same model id. With old ids 5, 5
    // and new ids 5, 5, 7, both old models are kept and only 7 is fetched.
    for (ModelInfo& entry : list.Items()) {
        bool kept = false;
        for (ModelInfo& old : m_listModels) {
            if (!old.pModel || old.iModelID != entry.iModelID)
                continue;
            entry.pModel = old.pModel;
            // The box is rebuilt from nothing after this call, so a kept model has to be merged
            // again.
            entry.bMerged = false;
            if (old.iMaterialID == entry.iMaterialID) {
                entry.pMaterial = old.pMaterial;
                old.pMaterial = nullptr;
            }
            // An emptied entry cannot match a second time, and the clean-up below does not return
            // a model that is still in use. A material with a different id stays behind for that
            // clean-up.
            old.pModel = nullptr;
            old.iModelID = -1;
            old.iMaterialID = old.pMaterial ? old.iMaterialID : -1;
            kept = true;
            break;
        }
        if (kept) {
            // The model must not keep using a material given back with the old entry.
            if (!entry.pMaterial)
                entry.pModel->SetMaterialID(nullptr);
            // A kept model is still bound to the old animation unless that was replaced above.
            if (rebind && m_pAnimation)
                entry.pModel->BindAnimate(m_pAnimation);
        } else if (entry.iModelID != -1 && manager) {
            CModelPool* pool = manager->GetModelPool();
            // A model fetched ahead is used when its id fits. The call clears the mark either way,
            // so only the first missing entry can benefit.
            entry.pModel = pool->TakeTaggedFakeGlobal(entry.iModelID);
            if (!entry.pModel) {
                const bool async = !(syncIfLoaded && pool->IsLoaded(entry.iModelID, request));
                entry.pModel = pool->Get(entry.iModelID, DataLoadType::CloneData, async, request);
            }
            if (entry.pModel && m_pAnimation)
                entry.pModel->BindAnimate(m_pAnimation);
        }
        // Entries that brought their material along skip this; a kept model with a new material id
        // gets its replacement here.
        if (entry.pModel && entry.iMaterialID != -1 && !entry.pMaterial && manager) {
            entry.pMaterial = manager->GetMaterialPool()->Get(entry.iMaterialID, DataLoadType::CloneData, true);
            if (entry.pMaterial)
                entry.pModel->SetMaterialID(entry.pMaterial);
        }
    }
    // What remains are models nobody took over and materials whose model moved on without them.
    // The material is put back here, so GiveBack finds only the model to return.
    for (ModelInfo& old : m_listModels) {
        if (old.pModel && old.pMaterial)
            old.pModel->SetMaterialID(nullptr);
        if (old.pMaterial && manager)
            manager->GetMaterialPool()->Put(old.pMaterial);
        old.pMaterial = nullptr;
        GiveBack(old);
    }
    m_listModels.swap(list.Items());
    // Logic collects the box again as the models complete.
    m_bHasBox = false;
    return true;
}

void CRenderableObj::Clear() {
    m_bComplete = false;
    m_bModelComplete = false;
    // Models go before the animation, so GiveBack unbinds them while it is still held.
    for (ModelInfo& info : m_listModels)
        GiveBack(info);
    m_listModels.clear();
    if (m_pAnimation) {
        m_pAnimation->BindTimeControler(-1);
        if (CResouceManager* manager = Manager())
            manager->GetAnimatePool()->Put(m_pAnimation);
        m_pAnimation = nullptr;
    }
    m_bHasBox = false;
}

void CRenderableObj::SetModelAni(int mode) {
    if (m_pAnimation)
        m_pAnimation->SetModelAni(mode);
}

bool CRenderableObj::AddSub(CRenderableObj* child, const char* parentBindBone, const char* bindBone) {
    if (!child || child == this)
        return false;
    // A child in another tree leaves it first, so that no object is in two sub lists.
    if (child->m_pParent)
        child->m_pParent->DeleteSub(child);
    // If A holds B and B holds C, adding A under C finds A on the way up and is refused. A refused
    // child has already left its former parent.
    for (const CRenderableObj* up = this; up; up = up->m_pParent)
        if (up == child)
            return false;  // would make a loop
    child->m_strParentBindBone = parentBindBone ? parentBindBone : "";
    child->m_strBindBone = bindBone ? bindBone : "";
    child->m_pParent = this;
    m_listSubs.push_back(child);
    return true;
}

bool CRenderableObj::DeleteSub(CRenderableObj* child) {
    auto found = std::find(m_listSubs.begin(), m_listSubs.end(), child);
    if (found == m_listSubs.end())
        return false;
    m_listSubs.erase(found);
    child->m_pParent = nullptr;
    return true;
}

void CRenderableObj::SetPosition(float x, float y, float z) {
    m_vPosition = D3D_Engine::_POINT3(x, y, z);
}

void CRenderableObj::SetScale(float scale, float chainScale) {
    m_fScale = scale;
    m_fChainScale = chainScale;
}

const CRenderableObj& CRenderableObj::Root() const {
    const CRenderableObj* root = this;
    while (root->m_pParent)
        root = root->m_pParent;
    return *root;
}

const D3DXMATRIX& CRenderableObj::GetRotateMatrix() const {
    return Root().m_RotateMatrix;
}

// The object's own scale counts for itself only, while chain scales multiply down the tree. Scale
// 2 with chain scale 1.5 under a parent with chain scale 2 gives 6, whatever the parent's own
// scale is.
float CRenderableObj::GetTotalScale() const {
    float total = m_fScale * m_fChainScale;
    for (const CRenderableObj* up = m_pParent; up; up = up->m_pParent)
        total *= up->m_fChainScale;
    return total;
}

D3DXMATRIX CRenderableObj::ScaledBone(const std::string& bone, float scale) const {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    // Until the animation is complete the bone counts as the identity, so the binding falls back
    // to the object's origin.
    if (m_pAnimation && m_pAnimation->GetCompleteFlag())
        m_pAnimation->GetCurrentBoneMatrix(bone.c_str(), &m);
    return ScaleTranslation(m, scale);
}

// Computes the turn and shift that lay this object's bind bone onto the parent's bone, recursing
// up to the root, which supplies its animation's total rotation. With plain translations at scale
// 1, an own bone at height 1 and a parent bone at height 5 move the object up by 4.
D3DXMATRIX CRenderableObj::BindMatrix() const {
    if (!m_pParent) {
        if (!m_pAnimation) {
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            return identity;
        }
        return m_pAnimation->GetTotalRotateMatrix();
    }
    // Each bone offset is scaled by the total scale of the object it belongs to, because the two
    // objects may be drawn at different sizes.
    const D3DXMATRIX parentBone = m_pParent->ScaledBone(m_strParentBindBone, m_pParent->GetTotalScale());
    const D3DXMATRIX ownBone = ScaledBone(m_strBindBone, GetTotalScale());
    D3DXMATRIX inverse, c, result;
    // D3DXMatrixInverse returns null for a matrix that cannot be inverted; the own bone is then
    // left out of the binding.
    if (!D3DXMatrixInverse(&inverse, nullptr, &ownBone))
        D3DXMatrixIdentity(&inverse);
    // D3DX applies the left factor first: the parent's binding, then the way out of the own bone,
    // then the way into the parent's bone.
    D3DXMatrixMultiply(&c, &inverse, &parentBone);
    const D3DXMATRIX parentBind = m_pParent->BindMatrix();
    D3DXMatrixMultiply(&result, &parentBind, &c);
    return result;
}

void CRenderableObj::Logic(float dt) {
    const float scale = GetTotalScale();
    D3DXMATRIX m, t;
    D3DXMatrixIdentity(&m);
    D3D_Engine::ScaleMatrix(&m, scale, scale, scale);
    const D3DXMATRIX bind = BindMatrix();
    D3DXMatrixMultiply(&t, &m, &bind);
    // An attached object is placed in its root's frame: the bind matrix already carries it from
    // the root's bone to its own, so only the root turns and moves it.
    const CRenderableObj& root = Root();
    D3DXMatrixMultiply(&m, &t, &root.m_RotateMatrix);
    // Added after the rotation, so the position is in world units and is neither turned nor
    // scaled.
    m._41 += root.m_vPosition.x;
    m._42 += root.m_vPosition.y;
    m._43 += root.m_vPosition.z;
    for (ModelInfo& info : m_listModels)
        if (info.pModel)
            info.pModel->Logic(dt);
    if (m_pAnimation) {
        // Set before the animation advances, so that its step already works with this frame's
        // placement.
        m_pAnimation->SetCurrentMatrix(m);
        m_pAnimation->Logic(dt);
    }
    m_CurrentMatrix = m;
    for (ModelInfo& info : m_listModels) {
        if (!info.pModel)
            continue;
        info.pModel->SetMatrix(m);
        // Each complete model enters the box once. Ranges -1..1 and -3..0 on an axis merge to
        // -3..1. A null box adds nothing but is still marked, so GetLocalBoundingBox does not wait
        // for it.
        if (info.pModel->GetCompleteFlag() && !info.bMerged) {
            {
                const D3D_Engine::ShapeAABB& box = info.pModel->GetBoundingBox();
                if (!box.IsNull() && !m_bHasBox) {
                    m_vBoxMin = box.GetMin();
                    m_vBoxMax = box.GetMax();
                    m_bHasBox = true;
                } else if (!box.IsNull()) {
                    m_vBoxMin = D3D_Engine::_POINT3(std::min(m_vBoxMin.x, box.GetMin().x),
                                                    std::min(m_vBoxMin.y, box.GetMin().y),
                                                    std::min(m_vBoxMin.z, box.GetMin().z));
                    m_vBoxMax = D3D_Engine::_POINT3(std::max(m_vBoxMax.x, box.GetMax().x),
                                                    std::max(m_vBoxMax.y, box.GetMax().y),
                                                    std::max(m_vBoxMax.z, box.GetMax().z));
                }
            }
            info.bMerged = true;
        }
    }
    // Subs come last because their binding reads this object's bones, which have just been
    // advanced.
    for (CRenderableObj* sub : m_listSubs)
        sub->Logic(dt);
}

// Places the models without advancing them or the animation and without any bone binding. A given
// matrix is used unchanged for the whole subtree; otherwise each object combines its own total
// scale with the root's rotation and position. The current matrix kept by Logic is not touched.
void CRenderableObj::LogicStatic(float dt, const D3DXMATRIX* matrix) {
    D3DXMATRIX m;
    if (matrix) {
        m = *matrix;
    } else {
        const float scale = GetTotalScale();
        D3DXMATRIX s;
        D3DXMatrixIdentity(&s);
        D3D_Engine::ScaleMatrix(&s, scale, scale, scale);
        const CRenderableObj& root = Root();
        D3DXMatrixMultiply(&m, &s, &root.m_RotateMatrix);
        m._41 += root.m_vPosition.x;
        m._42 += root.m_vPosition.y;
        m._43 += root.m_vPosition.z;
    }
    for (ModelInfo& info : m_listModels)
        if (info.pModel)
            info.pModel->SetMatrix(m);
    for (CRenderableObj* sub : m_listSubs)
        sub->LogicStatic(dt, matrix);
}

void CRenderableObj::Render(bool useEmissive, float r, float g, float b, DWORD flags, bool bright, bool drawWeapon,
                            bool restoreMatrix, bool noDepthWrite) {
    // The test covers the subs as well, so no part of the object appears before the rest is ready.
    if (!IsComplete())
        return;
    const D3D_Engine::FRGB colour(r, g, b);
    for (ModelInfo& info : m_listModels) {
        CRoleModelInfo* model = info.pModel;
        if (!model || (info.bWeaponFlag && !drawWeapon))
            continue;
        // With the flag on, only the weapon parts are tinted and fade; the others are drawn
        // opaque and untinted.
        if (!m_bEmiAlphaOnlyWeapon || info.bWeaponFlag) {
            if (useEmissive) {
                model->SetEmissiveColor(colour);
                model->Render(flags, m_fRenderAlpha, bright, restoreMatrix, noDepthWrite);
                model->ResetEmissiveColor();
            } else {
                // An emissive colour left on the model from elsewhere would otherwise tint this
                // untinted draw.
                if (model->HaveSetEmissive())
                    model->ResetEmissiveColor();
                model->Render(flags, m_fRenderAlpha, bright, restoreMatrix, noDepthWrite);
            }
        } else {
            if (model->HaveSetEmissive())
                model->ResetEmissiveColor();
            model->Render(flags, 1.0f, bright, restoreMatrix, noDepthWrite);
        }
    }
    // Colour and switches are passed down, but each sub applies its own alpha and its own
    // weapon-only setting.
    for (CRenderableObj* sub : m_listSubs)
        sub->Render(useEmissive, r, g, b, flags, bright, drawWeapon, restoreMatrix, noDepthWrite);
}

// Colours this object's models only; unlike Render, it does not pass on to the subs.
void CRenderableObj::SetColor(float r, float g, float b) {
    const D3D_Engine::FRGB colour(r, g, b);
    for (ModelInfo& info : m_listModels)
        if (info.pModel)
            info.pModel->SetModelColor(colour);
}

void CRenderableObj::RenderShadow(bool drawWeapon, bool restoreMatrix) {
    if (!IsComplete())
        return;
    for (ModelInfo& info : m_listModels)
        if (info.pModel && (!info.bWeaponFlag || drawWeapon))
            info.pModel->RenderShadow(restoreMatrix);
    for (CRenderableObj* sub : m_listSubs)
        sub->RenderShadow(drawWeapon, restoreMatrix);
}

// Success is remembered until SetModels or Clear, while a failure is tested again at the next
// call. Materials are not waited for, and an object with no parts is complete at once.
bool CRenderableObj::IsComplete() {
    if (m_bComplete)
        return true;
    if (m_pAnimation && !m_pAnimation->GetCompleteFlag())
        return false;
    for (const ModelInfo& info : m_listModels)
        if (info.pModel && !info.pModel->GetCompleteFlag())
            return false;
    for (CRenderableObj* sub : m_listSubs)
        if (!sub->IsComplete())
            return false;
    m_bComplete = true;
    return true;
}

// Asks about the prototypes rather than the clones, so it can be true while IsComplete is still
// false. The animation and the subs play no part.
bool CRenderableObj::IsModelComplete() {
    if (m_bModelComplete)
        return true;
    for (const ModelInfo& info : m_listModels) {
        if (!info.pModel)
            continue;
        const CBaseResouce* prototype = info.pModel->GetPrototype();
        if (!prototype || !prototype->GetLoadedFlag())
            return false;
        const ModelMaskRequire* mask = info.pModel->GetMaskRequire();
        // The requested mask may have been loaded by either the prototype or the clone; one of
        // them is enough.
        if (mask && !static_cast<const CRoleModelInfo*>(prototype)->IsMaskLoaded(mask) &&
            !info.pModel->IsMaskLoaded(mask))
            return false;
    }
    m_bModelComplete = true;
    return true;
}

// Answers only after Logic has merged each model present, so a partial box is never returned. It
// also fails when all merged boxes were null. The box is the union of the models' own boxes,
// without the world matrix.
bool CRenderableObj::GetLocalBoundingBox(D3D_Engine::_POINT3* min, D3D_Engine::_POINT3* max) const {
    for (const ModelInfo& info : m_listModels)
        if (info.pModel && !info.bMerged)
            return false;
    if (!m_bHasBox)
        return false;
    if (min)
        *min = m_vBoxMin;
    if (max)
        *max = m_vBoxMax;
    return true;
}

// Expresses the named bone relative to the object's bind bone by multiplying with the inverse of
// the latter. With plain translations at total scale 2, a bone at height 6 and a bind bone at
// height 2 become 12 and 4, giving 8.
bool CRenderableObj::GetRelativeMatToBindBone(const char* boneName, D3DXMATRIX* out) const {
    if (!boneName || !out || !m_pAnimation || !m_pAnimation->GetCompleteFlag())
        return false;
    const float scale = GetTotalScale();
    D3DXMATRIX bone;
    if (!m_pAnimation->GetCurrentBoneMatrix(boneName, &bone))
        return false;
    bone = ScaleTranslation(bone, scale);
    const D3DXMATRIX bind = ScaledBone(m_strBindBone, scale);
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &bind))
        D3DXMatrixIdentity(&inverse);
    D3DXMatrixMultiply(out, &bone, &inverse);
    return true;
}

// Builds a turn by the animation's rotation angle, with axis 0 meaning Z, 1 meaning X and 2
// meaning Y, and takes it relative to the bind bone.
bool CRenderableObj::GetBodyRotMatToBindBoneByAxis(int axis, D3DXMATRIX* out) const {
    if (!out || !m_pAnimation || !m_pAnimation->GetCompleteFlag() || axis < 0 || axis > 2)
        return false;
    D3DXMATRIX turn;
    D3DXMatrixIdentity(&turn);
    const float angle = m_pAnimation->GetAnimRotateAngle();
    if (axis == 0)
        D3D_Engine::RotateMatrix_Z(&turn, angle);
    else if (axis == 1)
        D3D_Engine::RotateMatrix_X(&turn, angle);
    else
        D3D_Engine::RotateMatrix_Y(&turn, angle);
    const D3DXMATRIX bind = ScaledBone(m_strBindBone, GetTotalScale());
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &bind))
        D3DXMatrixIdentity(&inverse);
    D3DXMatrixMultiply(out, &turn, &inverse);
    return true;
}

void CRenderableObj::SetTextureAnimSpeedScale(float scale) {
    if (m_pAnimation)
        m_pAnimation->SetTextureAnimSpeedScale(scale);
}

void CRenderableObj::PlayGeneralTextureAnim(bool play) {
    if (m_pAnimation)
        m_pAnimation->PlayGeneralTextureAnim(play);
}

// Returns the first mesh hit in list order, which need not be the one nearest to the ray's start.
// Models still loading are passed over, and subs are not tested.
bool CRenderableObj::IsPicked(const D3D_Engine::_POINT3 ray[2], const D3DXMATRIX* matrix, D3D_Engine::_POINT3* hit) {
    if (!ray)
        return false;
    for (ModelInfo& info : m_listModels) {
        if (!info.pModel || !info.pModel->GetCompleteFlag())
            continue;
        for (const auto& entry : info.pModel->GetMeshParts()) {
            D3D_Engine::CMesh* mesh = entry.second.pMesh;
            if (!mesh)
                continue;
            // The mesh is placed just for this test. Without a matrix it is tested with the
            // transform it currently has.
            if (matrix)
                D3DXMatrixMultiply(&mesh->m_CurrentTM, &mesh->m_FirstFrameTM, matrix);
            D3D_Engine::_POINT3 point;
            const float distance =
                D3D_Engine::PickMeshByRay(ray, mesh, &point, nullptr, nullptr, nullptr, 0, 0, nullptr);
            // Reset before the result is examined, so that the early return on a hit does not
            // leave the test placement on the mesh.
            D3DXMatrixIdentity(&mesh->m_CurrentTM);
            if (distance > 0.0f) {
                if (hit)
                    *hit = point;
                return true;
            }
        }
    }
    return false;
}
