/*
 * Runs one effect: it owns the key frame groups read from the file, advances and draws them, fades
 * the owner through an alpha track and works out the matrices that parts of the effect are bound
 * to. Logic drives each frame: it adds up the time, deletes finished groups, updates the track and
 * decides when the effect has ended. Stop, called from outside or by Logic, passes the stop to the
 * groups and starts the owner's fade-out. The bind methods take their matrix from a given
 * animation or matrix, or from the owner or a target.
 */
#include "effects/Effect.h"

#include "resources/RenderableObj.h"

#include "effects/EffectKeyFrame.h"
#include "effects/EffectMath.h"
#include "effects/EffectXml.h"
#include "foundation/Profile.h"
#include "foundation/ScriptValues.h"
#include "game/Scene.h"

using effects::Multiply;

CEffect::CEffect() {
    D3DXMatrixIdentity(&m_matTransform);
}

CEffect::CEffect(const CEffect& prototype)
    : TotleTime(prototype.TotleTime), IsStopImmediately(prototype.IsStopImmediately),
      IsRestoreOwnerAlpha(prototype.IsRestoreOwnerAlpha), TempShowHideTime(prototype.TempShowHideTime),
      EmiAlOnlyWeapon(prototype.EmiAlOnlyWeapon), NoExcluding(prototype.NoExcluding),
      m_WBEffectManager(prototype.m_WBEffectManager), m_bBoundToSource(prototype.m_bBoundToSource),
      m_pOwner(prototype.m_pOwner), m_pBindAnimate(prototype.m_pBindAnimate), m_pBindMatrix(prototype.m_pBindMatrix),
      m_bBindToObjectTM(prototype.m_bBindToObjectTM), m_bHasEmissive(prototype.m_bHasEmissive),
      m_pTrace(prototype.m_pTrace) {
    D3DXMatrixIdentity(&m_matTransform);
    // The valid distance in m_fLaunch[0] doesn't carry over; the copy keeps its own default.
    m_fLaunch[1] = prototype.m_fLaunch[1];
    m_fLaunch[2] = prototype.m_fLaunch[2];
    for (int i = 0; i < 3; ++i) {
        m_vScale[i] = prototype.m_vScale[i];
        m_vEmissive[i] = prototype.m_vEmissive[i];
    }
    // The groups are copied one by one because each effect deletes its own.
    for (const CEffectKeyFrameGroup* group : prototype.m_Groups)
        m_Groups.push_back(new CEffectKeyFrameGroup(*group));
}

CEffect::~CEffect() {
    // This may still set the owner's alpha, so the owner has to be alive here or m_pOwner already
    // null.
    ReleaseGroups();
    ScriptValues::Gone(this);
}

bool CEffect::LoadXml(const TiXmlElement* root, std::string* error) {
    using namespace effects;
    if (!root) {
        if (error)
            *error = "no root element";
        return false;
    }
    ReadFloat(root, "TotleTime", TotleTime);
    ReadBool(root, "IsStopImmediately", IsStopImmediately);
    ReadBool(root, "IsRestoreOwnerAlpha", IsRestoreOwnerAlpha);
    ReadBool(root, "NoExcluding", NoExcluding);
    ReadFloat(root, "TempShowHideTime", TempShowHideTime);
    ReadBool(root, "EmiAlOnlyWeapon", EmiAlOnlyWeapon);
    if (const TiXmlElement* alpha = FirstChild(root, "OwnerAlpha"))
        m_WBEffectManager.LoadXml(alpha);
    int index = 0;
    // As with the middle alpha keys, every element after the first "Frame" is read as a group,
    // whatever its name.
    for (const TiXmlElement* child = FirstChild(root, "Frame"); child; child = child->NextSiblingElement()) {
        CEffectKeyFrameGroup* group = new CEffectKeyFrameGroup();
        group->SetIndex(index++);
        // On failure the groups read so far stay in m_Groups and are freed with the effect.
        if (!group->LoadXml(child, error)) {
            delete group;
            return false;
        }
        m_Groups.push_back(group);
    }
    return true;
}

void CEffect::TraceEvent(const std::string& line) const {
    if (m_pTrace)
        m_pTrace->OnEffectEvent(this, line);
}

int CEffect::Start() {
    TraceEvent("effect start");
    for (CEffectKeyFrameGroup* group : m_Groups)
        group->Start(this);
    return 1;
}

void CEffect::Logic(float dt) {
    m_fElapsed += dt;
    // A total time of 0 or less sets no limit. The flag makes the timeout call Stop once, not on
    // each later frame.
    if (TotleTime > 0.0f && m_fElapsed >= TotleTime && !m_bStopRequested) {
        m_bStopRequested = true;
        TraceEvent("effect total time reached");
        Stop();
    }
    bool renderComplete = true;
    // The index advances only past a group that is kept, because erasing moves the next one into
    // the same place. A group that finishes during its Logic is removed on the following frame.
    for (size_t i = 0; i < m_Groups.size();) {
        CEffectKeyFrameGroup* group = m_Groups[i];
        if (group->IsFinished()) {
            group->Clear();
            delete group;
            m_Groups.erase(m_Groups.begin() + static_cast<std::ptrdiff_t>(i));
            continue;
        }
        {
            Profile::ProfileSample sample("(*iter)->Logic");
            group->Logic(dt, m_fElapsed);
        }
        renderComplete = renderComplete && group->IsRenderComplete();
        ++i;
    }
    // This repeats on each frame without groups; the state test in Stop keeps the fade-out from
    // being started and traced again.
    if (m_Groups.empty())
        Stop();
    if (m_WBEffectManager.IsActive()) {
        Profile::ProfileSample sample("m_WBEffectManager");
        m_WBEffectManager.Update(dt);
        if (m_pOwner)
            m_pOwner->SetRenderAlpha(m_WBEffectManager.GetAlpha());
        if (m_WBEffectManager.IsFinished())
            m_bFinished = true;
    } else {
        m_bFinished = true;
    }
    if (m_Groups.empty() && m_bFinished && !m_bEnded) {
        m_bEnded = true;
        TraceEvent("effect end");
    }
    if (renderComplete)
        m_bRenderComplete = true;
}

void CEffect::Stop() {
    for (CEffectKeyFrameGroup* group : m_Groups)
        group->Stop(IsStopImmediately);
    // With a fade-out key the effect isn't finished yet: Logic sets m_bFinished once the key has
    // run. The fade begins at the key's own StartAlpha, not at the owner's present alpha.
    if (m_WBEffectManager.GetEndKey().DurationTime > 0.0f) {
        if (m_WBEffectManager.GetState() != CAlphaTrack::STATE_END) {
            m_WBEffectManager.SetState(CAlphaTrack::STATE_END);
            TraceEvent("effect owner fade-out");
        }
    } else {
        m_bFinished = true;
    }
}

void CEffect::Render() {
    for (CEffectKeyFrameGroup* group : m_Groups)
        group->Render();
}

void CEffect::ReleaseGroups() {
    for (CEffectKeyFrameGroup* group : m_Groups) {
        group->Clear();
        delete group;
    }
    m_Groups.clear();
    // The alpha is restored while the owner is still known. Clearing the pointer afterwards keeps
    // a second call, such as the one from the destructor, off the owner.
    if (IsRestoreOwnerAlpha && m_pOwner)
        m_pOwner->SetRenderAlpha(1.0f);
    m_pOwner = nullptr;
}

void CEffect::SetTargetPositions(const std::vector<D3D_Engine::_POINT3>& positions) {
    m_TargetPositions = positions;
    // An empty list leaves the previous primary target in place.
    if (!positions.empty())
        m_vPrimaryTarget = positions.front();
}

// Targets are held as ids and looked up in the owner's scene on each call, so an effect without an
// owner has no target objects.
IObject* CEffect::GetTargetObject(int index) const {
    if (index < 0 || index >= static_cast<int>(m_TargetIDs.size()) || !m_pOwner)
        return nullptr;
    IScene* scene = m_pOwner->GetScene();
    return scene ? scene->GetSceneObject(m_TargetIDs[index]) : nullptr;
}

void CEffect::SetScale(float x, float y, float z) {
    m_vScale[0] = x;
    m_vScale[1] = y;
    m_vScale[2] = z;
}

void CEffect::ApplyScale(D3DXMATRIX* matrix) const {
    // The scale is applied last, so it also scales the position: with an x scale of 2, an _41 of
    // 10 becomes 20.
    if (matrix)
        *matrix = Multiply(*matrix, effects::Scaling(m_vScale[0], m_vScale[1], m_vScale[2]));
}

void CEffect::SetActionPhase(int phase, bool flag) {
    m_iActionPhase = phase;
    m_bActionPhaseFlag = flag;
    // Phase 2 isn't remembered as the last phase: after 1 and then 2, m_iLastActionPhase is still
    // 1.
    if (phase != 2)
        m_iLastActionPhase = phase;
}

void CEffect::SetLaunchValues(float validDistance, float decalRadius, float speed) {
    m_fLaunch[0] = validDistance;
    m_fLaunch[1] = decalRadius;
    m_fLaunch[2] = speed;
}

void CEffect::SetEmissiveColor(const float* colour) {
    if (!colour) {
        m_bHasEmissive = false;
        return;
    }
    for (int i = 0; i < 3; ++i)
        m_vEmissive[i] = colour[i];
    m_bHasEmissive = true;
}

// A negative time from a group counts as no answer: -1, 0.4 and 1.2 give 1.2, and -1 comes back if
// no group has an answer.
float CEffect::GetMaxTraceTime(const float* from, const float* to) {
    float best = -1.0f;
    for (CEffectKeyFrameGroup* group : m_Groups) {
        const float t = group->GetMaxTraceTime(from, to);
        if (t >= 0.0f && t > best)
            best = t;
    }
    return best;
}

bool CEffect::GetBindMatrix(D3DXMATRIX* out, int type, int id, const std::string& bone) {
    if (!out)
        return false;
    // Set first so that a false return further down leaves the caller with an identity matrix.
    D3DXMatrixIdentity(out);
    // An effect bound to a source ignores type and doesn't fall back to its owner or targets.
    if (m_bBoundToSource) {
        if (m_pBindAnimate)
            return GetAnimateBindMatrix(out, id, bone);
        if (m_pBindMatrix) {
            *out = *m_pBindMatrix;
            return true;
        }
        return false;
    }
    // The target object comes first. If it is missing or lacks the bone, the first target position
    // serves instead, as a plain translation without rotation.
    if (type == 1) {
        if (GetObjectBindMatrix(out, GetTargetObject(0), id, bone, true))
            return true;
        if (m_TargetPositions.empty())
            return false;
        *out = effects::Translation(m_TargetPositions[0].x, m_TargetPositions[0].y, m_TargetPositions[0].z);
        return true;
    }
    if (type == 0)
        return GetObjectBindMatrix(out, m_pOwner, id, bone, false);
    return false;
}

bool CEffect::GetObjectBindMatrix(D3DXMATRIX* out, IObject* object, int id, const std::string& bone, bool targetMode) {
    if (!object || !out)
        return false;
    // This overrides id and bone, and the object's effect offset isn't added either.
    if (m_bBindToObjectTM) {
        object->GetCurrentTM(out, m_bMounts);
        return true;
    }
    D3DXMatrixIdentity(out);
    // With these ids an empty bone name isn't a failure: the matrix stays identity, the offset
    // below is added and the result is true.
    if (id == -1 || id == -2 || id == -5) {
        if (!bone.empty()) {
            // Works on a copy because the object may put another bone name in its place for this
            // effect.
            std::string name = bone;
            object->ReplaceEffectBoneName(m_iID, name);
            CRenderableObj* sub = object->GetSubRenderObj();
            if (!sub || m_bMounts) {
                IObjectAnimate* animate = object->GetCurrentAnimate(m_bMounts);
                D3DXMATRIX boneMatrix, set;
                if (!animate || !animate->GetCurrentBoneMatrix(name.c_str(), &boneMatrix))
                    return false;
                animate->GetCurrentMatrix(&set);
                *out = Multiply(boneMatrix, set);
            } else {
                // The bone of the object drawn on the mount: relative to its bind bone, which hangs
                // on the mount's bone, placed by the object's transform.
                D3DXMATRIX relative, parentBone, current;
                if (!sub->GetRelativeMatToBindBone(name.c_str(), &relative))
                    return false;
                IObjectAnimate* mount = object->GetCurrentAnimate(true);
                if (!mount || !mount->GetCurrentBoneMatrix(sub->GetParentBindBoneName().c_str(), &parentBone))
                    return false;
                object->GetCurrentTM(&current, false);
                *out = Multiply(Multiply(relative, parentBone), current);
            }
        }
    } else if (id == -3) {
        // For a target, the effect's own transform is applied first and the object's after it; for
        // the owner, the object's transform is used alone.
        D3DXMATRIX current;
        object->GetCurrentTM(&current, m_bMounts);
        *out = targetMode ? Multiply(m_matTransform, current) : current;
    } else if (id == -4) {
        *out = m_matTransform;
        // Keeps the rotation and scale of the effect's transform and replaces its position with
        // the primary target.
        out->_41 = m_vPrimaryTarget.x;
        out->_42 = m_vPrimaryTarget.y;
        out->_43 = m_vPrimaryTarget.z;
    } else if (id == -6) {
        // No relative bone positions are registered: the object's own transform.
        object->GetCurrentTM(out, m_bMounts);
    }
    // The offset is added to the finished position, so it isn't turned by the bone or the object.
    // Ids not handled above also get here, with an identity matrix.
    float offset[3];
    if (object->GetEffectOffset(m_iID, offset)) {
        out->_41 += offset[0];
        out->_42 += offset[1];
        out->_43 += offset[2];
    }
    return true;
}

bool CEffect::GetAnimateBindMatrix(D3DXMATRIX* out, int id, const std::string& bone) {
    D3DXMatrixIdentity(out);
    if (!m_pBindAnimate)
        return false;
    // Ids not listed here, and -1 with an empty bone name, leave the identity matrix and still
    // return true. No bone name is replaced and no offset added, since there is no object to ask.
    if (id == -6 || id == -3) {
        m_pBindAnimate->GetCurrentMatrix(out);
    } else if (id == -4) {
        *out = m_matTransform;
        out->_41 = m_vPrimaryTarget.x;
        out->_42 = m_vPrimaryTarget.y;
        out->_43 = m_vPrimaryTarget.z;
    } else if (id == -1 && !bone.empty()) {
        D3DXMATRIX boneMatrix, set;
        if (!m_pBindAnimate->GetCurrentBoneMatrix(bone.c_str(), &boneMatrix))
            return false;
        m_pBindAnimate->GetCurrentMatrix(&set);
        *out = Multiply(boneMatrix, set);
    }
    return true;
}

bool CEffect::GetBindTransform(D3DXMATRIX* out) {
    if (!out)
        return false;
    // The bound animation wins over the bound matrix, and that over the owner, without regard to
    // m_bBoundToSource. When none is set, out is left untouched.
    if (m_pBindAnimate) {
        m_pBindAnimate->GetCurrentMatrix(out);
    } else if (m_pBindMatrix) {
        *out = *m_pBindMatrix;
    } else if (m_pOwner) {
        m_pOwner->GetCurrentTM(out, m_bMounts);
    } else {
        return false;
    }
    return true;
}

IObjectAnimate* CEffect::GetBindAnimate() const {
    // The owner's animation is asked for on each call, so a change of animation is picked up. The
    // result can be null.
    if (m_pOwner && !m_bBoundToSource)
        return m_pOwner->GetCurrentAnimate(m_bMounts);
    return m_pBindAnimate;
}

void CEffect::GetFaceDirection(D3D_Engine::_POINT3* out) const {
    if (!out)
        return;
    // The unturned face direction is -y, which is also the answer when there is neither an
    // animation nor an owner.
    D3DXVECTOR3 face(0.0f, -1.0f, 0.0f), turned;
    D3DXMATRIX turn;
    if (m_pBindAnimate) {
        m_pBindAnimate->GetCurrentMatrix(&turn);
        // D3DXVec3TransformCoord below adds the matrix's position to the vector, so it is cleared
        // to leave a direction. A scale in the matrix stays, so the result need not have length 1.
        turn._41 = turn._42 = turn._43 = 0.0f;
    } else if (m_pOwner) {
        const D3D_Engine::_POINT3 angles = m_pOwner->GetDirection();
        // The owner's angles are in degrees and are applied about z, then x, then y; another order
        // would give another direction once two of them are non-zero.
        turn = Multiply(Multiply(effects::RotationDegrees(2, angles.z), effects::RotationDegrees(0, angles.x)),
                        effects::RotationDegrees(1, angles.y));
    } else {
        *out = D3D_Engine::_POINT3(0.0f, -1.0f, 0.0f);
        return;
    }
    D3DXVec3TransformCoord(&turned, &face, &turn);
    *out = D3D_Engine::_POINT3(turned.x, turned.y, turned.z);
}
