// Effect package playback: the clock and the schedule, the event actions, the per-element update
// (motion, fades, shakes, composition through parents, bones and the package's world matrix, the
// element objects), the nested-package and sound commands, and drawing.
//
// Event parameters of number kind are read as floats; where an action needs an integer (an id, a
// command, a count) it takes the float's integer part.
#include "engine/Engine.h"
#include "engine/audio/Sound.h"
#include "engine/frame/Camera.h"
#include "engine/frame/Frame.h"
#include "scene/anim/BoneGroup.h"
#include "scene/effectpackage/EffectPackage.h"
#include "scene/mesh/MeshBinding.h"
#include "scene/mesh/MeshBuffers.h"
#include "scene/mesh/MeshObject.h"
#include "scene/mesh/MeshRender.h"
#include "scene/particles/Linkboard.h"
#include "scene/particles/Strip.h"
#include "scene/shape/GeometryHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace D3D_Engine {

namespace {

bool Accepts(int32_t type, std::initializer_list<int32_t> types) {
    for (int32_t t : types)
        if (t == type)
            return true;
    return false;
}

D3DXMATRIX IdentityMatrix() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// With row vectors the left matrix acts first: a, then b.
D3DXMATRIX Multiply(const D3DXMATRIX& a, const D3DXMATRIX& b) {
    D3DXMATRIX out;
    D3DXMatrixMultiply(&out, &a, &b);
    return out;
}

D3DXMATRIX RotationOf(const _POINT4& q) {
    const D3DXQUATERNION dq(q.x, q.y, q.z, q.w);
    D3DXMATRIX m;
    D3DXMatrixRotationQuaternion(&m, &dq);
    return m;
}

// diag(scale) x rotation, with the translation.
D3DXMATRIX Compose(const _POINT3& scale, const _POINT4& rotation, const _POINT3& translation) {
    // The translation is written in last, so neither scale nor rotation touches it. With scale (2,
    // 1, 1), no rotation and translation (5, 0, 0), the point (1, 0, 0) goes to (7, 0, 0).
    D3DXMATRIX s = IdentityMatrix();
    s._11 = scale.x;
    s._22 = scale.y;
    s._33 = scale.z;
    D3DXMATRIX m = Multiply(s, RotationOf(rotation));
    m._41 = translation.x;
    m._42 = translation.y;
    m._43 = translation.z;
    return m;
}

// The inverse, or false for a matrix that has none.
bool Invert(const D3DXMATRIX& m, D3DXMATRIX* out) {
    // The determinant is tested as well as the returned pointer, so a zero, infinite or NaN
    // determinant counts as no inverse. Callers must not use the output after false.
    float det = 0.0f;
    return D3DXMatrixInverse(out, &det, &m) != nullptr && det != 0.0f && std::isfinite(det);
}

_POINT3 TranslationOf(const D3DXMATRIX& m) {
    return _POINT3(m._41, m._42, m._43);
}

float Random01() {
    return static_cast<float>(std::rand()) * (1.0f / 2147483648.0f);
}

float Length(const _POINT3& v) {
    return std::sqrt(v * v);
}

// Sets the resource's own local matrix from its position, rotation and scale, or reads them back.
void RebuildLocal(PackageResource& r) {
    r.Local = Compose(r.vScale, r.qRotation, r.vPosition);
}
void DecomposeLocal(PackageResource& r) {
    // Local and the separate position, rotation and scale are two forms of one placement. Code
    // that writes Local directly has to come through here before the parts are used, or a motion
    // would start from old values.
    MatrixToSRTQuaternion(&r.Local, &r.vPosition, &r.qRotation, &r.vScale);
}

// The skin binding of a package mesh to a skeleton: its skin bones matched by name.
void UnbindSkin(CMesh* mesh) {
    if (!mesh || !mesh->m_pSkinGroup)
        return;
    // The group pointer is an argument of this call and is cleared only afterwards. Null marks an
    // unbound mesh, so a second call does nothing.
    UnbindMeshFromBoneGroup(mesh, mesh->m_pSkinGroup, MESHBIND_SKIN);
    mesh->m_pSkinGroup = nullptr;
    mesh->m_iSkinInstance = -1;
    mesh->m_iSkinBoneNum = 0;
}

void BindSkin(CMesh* mesh, TBoneGroupHandle* handle) {
    // The old binding goes first, so a handle that leads to no group leaves the mesh unbound.
    UnbindSkin(mesh);
    CBoneGroup* group = GetBoneGroupByHandle(handle);
    if (mesh && group)
        BindMeshToBoneGroup(mesh, group, handle->iInstance, MESHBIND_SKIN);
}

void SoundVolume(Sound* sound, float volume, float alpha) {
    if (!sound)
        return;
    // Maps the product of volume and alpha onto a scale where 1 gives 0, 0.5 gives -5000 and 0
    // gives -10000. A result that is not finite becomes -10000.
    const double v = static_cast<double>(volume) * alpha * 10000.0 - 10000.0;
    sound->SetVolume(std::isfinite(v) ? static_cast<int>(std::fmax(-10000.0, std::fmin(v, 10000.0))) : -10000);
}

// One fade step (alpha, a colour component, speed); true when the value changed.
bool Fade(float* value, float* target, float* time, float seconds) {
    // A negative time means no fade is running; a time of exactly 0 asks for the target at once.
    if (*time < 0.0f)
        return false;
    const float before = *value;
    if (*time == 0.0f) {
        *value = *target;
        *time = -1.0f;
        return *value != before;
    }
    // The share is taken of the time still left, and that time shrinks with each step, which keeps
    // the fade linear. From 1 to 0 over 2 seconds in steps of 0.5, h is 1/4 and then 1/3, so the
    // value goes to 0.75 and then 0.5.
    float h = seconds / *time;
    h = h < 0.0f ? 0.0f : (h > 1.0f ? 1.0f : h);
    *time = std::fmax(*time - seconds, 0.0f);
    if (h < 1.0f) {
        *value = h * *target + (1.0f - h) * *value;
    } else {
        *value = *target;
        *time = -1.0f;
    }
    return *value != before;
}

}  // namespace

// ---- Resources ----

void PackageResource::Reset(int full) {
    // Puts the element back to where it stood before any event ran; the volume and the element
    // object stay. Update passes full 0 when a loop wraps, which leaves living particles, the
    // nested package and the sound alone. Full 1 clears or stops those too.
    fAlpha = fTargetAlpha = 1.0f;
    fAlphaFadeTime = -1.0f;
    for (int i = 0; i < 3; ++i)
        vColor[i] = vTargetColor[i] = 1.0f;
    fColorFadeTime = -1.0f;
    Local = RelativeWorld = World = IdentityMatrix();
    // Drops a command that UpdateCommands has not carried out yet.
    Command = PackageCommand();
    vPosition = vRelTranslation = vOwnPositionTarget = _POINT3();
    qRotation = qRelRotation = qOwnRotationTarget = _POINT4(0.0f, 0.0f, 0.0f, 1.0f);
    vScale = vRelScale = vOwnScaleTarget = _POINT3(1.0f, 1.0f, 1.0f);
    pPositionTarget = nullptr;
    pRotationTarget = nullptr;
    pScaleTarget = nullptr;
    vLook = _POINT3();
    fMotionTime = -1.0f;
    iAttachFlags = iMotionFlags = iWorldFilterFlags = iRenderFlags = 0;
    fSpeed = fTargetSpeed = 1.0f;
    fSpeedFadeTime = -1.0f;
    std::memset(vShakeOffset, 0, sizeof(vShakeOffset));
    std::memset(vShakeAngle, 0, sizeof(vShakeAngle));
    fShakeTime = fShakePeriod = 0.0f;
    // Both ends of the attachment tree are cleared without telling the other side. That holds
    // together because Rewind resets all resources and the root in one go; resetting a single
    // attached element would leave its parent's Children pointing at it.
    pParent = pLinkTarget = nullptr;
    iParentBone = -1;
    Children.clear();
    iWorldFollow = 0;

    if (pMesh)
        UnbindSkin(pMesh);
    if (pEmitter) {
        pEmitter->SetParticleCallback(nullptr, nullptr, 0, 0.0f);
        pEmitter->SetUserData(0);
        if (full)
            pEmitter->ClearParticles();
    }
    if (pSkeleton) {
        SetBoneState(pSkeleton, -1, 4, 0);
        SetBoneSpeed(pSkeleton, -1, 1.0f, 0);
        SetInstanceFlag(pSkeleton, 0);
        CBoneGroup* group = GetBoneGroupByHandle(pSkeleton);
        // Animation 0 starts over with the blend settings of its table entry, or with zeros when
        // the group has none.
        const BONEANI* first = group ? group->GetAnimate(0) : nullptr;
        PlayAnimate(pSkeleton, -1, 0, 1, 0, 0.0f, 0, first ? first->bBlendInPlay : 0, first ? first->bBlendOutPlay : 0,
                    first ? first->fBlendTime : 0.0f, 1.0f, 0);
    }
    if (pStrip)
        pStrip->Reset(full, full);
    if (pLinkboard)
        pLinkboard->Reset(full, full);
    if (full && pPackage) {
        // Rewind does not change whether a package plays, so a nested one has to be stopped first
        // or it would run on from time 0.
        if (pPackage->IsPlaying())
            pPackage->Stop(0);
        pPackage->Rewind(-1.0f, 1);
    }
    if (full && pSound)
        pSound->Stop();
}

// Lets the element run out without undoing what it shows: the current alpha, colour, speed and
// placement stay, while fades, motion and commands end. Clearing Command ends continuous emission,
// and particles already out live on.
void PackageResource::FinishElement() {
    fAlphaFadeTime = fColorFadeTime = fSpeedFadeTime = -1.0f;
    fTargetAlpha = fTargetSpeed = 1.0f;
    for (float& c : vTargetColor)
        c = 1.0f;
    Command = PackageCommand();
    pPositionTarget = nullptr;
    pRotationTarget = nullptr;
    pScaleTarget = nullptr;
    fMotionTime = -1.0f;
    // No further shake is drawn; the current one still fades out in RunShake.
    fShakePeriod = 0.0f;
    if (pSkeleton)
        SetBoneState(pSkeleton, -1, 3, 0);
    if (pSound)
        pSound->Stop();
    if (pPackage && pPackage->IsPlaying())
        pPackage->Stop(0);
}

void PackageResource::SetVolume(float volume) {
    fVolume = volume;
    // The current alpha is part of the loudness, so a sound that is faded down stays down when the
    // volume changes.
    SoundVolume(pSound, fVolume, fAlpha);
    if (pPackage)
        pPackage->SetVolume(volume);
}

// Looks at this element alone and answers 0 or 1. IsLive goes through the whole id map, so
// attached children are counted there and must not be added here.
int PackageResource::CountLive() const {
    if (pEmitter && pEmitter->GetLiveCount() > 0)
        return 1;
    if (pStrip && pStrip->GetStripNum() > 0)
        return 1;
    if (pPackage && pPackage->IsLive() != 0)
        return 1;
    if (iType == EFFECT_CAMERASHAKE && fShakeTime > 0.0f)
        return 1;
    return 0;
}

void PackageResource::Update(float seconds, const D3DXMATRIX* packageWorld, int mode) {
    // A motion time of 0 still has to run, because it is the request to jump to the targets; a
    // negative one means no motion.
    if (fMotionTime >= 0.0f)
        MoveTowardTargets(seconds);
    bool alphaChanged = false, speedChanged = false;
    RunFades(seconds, &alphaChanged, &speedChanged);
    if (fShakeTime > 0.0f)
        RunShake(seconds, packageWorld);
    UpdateRelativeWorld();
    const bool worldChanged = UpdateWorld(packageWorld);
    UpdateElement(seconds, mode, worldChanged, alphaChanged, speedChanged);
    // Children come last because they compose with this element's RelativeWorld, which must
    // already be that of this step.
    for (auto& [id, child] : Children)
        child->Update(seconds, packageWorld, mode);
}

void PackageResource::MoveTowardTargets(float seconds) {
    const float T = fMotionTime;
    float f = 1.0f;
    if (T > 0.0f) {
        // The share of the time still left, not of the whole duration. Toward a fixed target 10
        // units away over 2 seconds, steps of 0.5 reach 2.5 and then 2.5 + 7.5 / 3 = 5. A target
        // that moves is followed, since the rest of the way is measured anew.
        f = seconds / T;
        fMotionTime = std::fmax(T - seconds, 0.0f);
    }
    // Bits 20 and 21 choose the local axis to turn along the path: 1 is z, 2 is y, 3 is x, 0 is
    // none.
    const int axis = (iMotionFlags >> 20) & 3;
    if (axis && pPositionTarget) {
        const _POINT3 d = *pPositionTarget - vPosition;
        const float len = Length(d);
        // At the target itself there is no direction, so the last look direction is kept.
        if (len > 0.0f && std::isfinite(len))
            vLook = d / len;
    }
    const bool jump = T == 0.0f || f >= 1.0f;
    // A step of zero seconds with time left changes nothing, and Local stays as it is.
    if (jump || f > 0.0f) {
        // Just the parts named by the flags move: 0x80000 scale, 0x20000 position, 0x40000
        // rotation. In a jump the target is copied, so no rounding is left over.
        if ((iMotionFlags & 0x80000) && pScaleTarget)
            vScale = jump ? *pScaleTarget : vScale + (*pScaleTarget - vScale) * f;
        if ((iMotionFlags & 0x20000) && pPositionTarget)
            vPosition = jump ? *pPositionTarget : vPosition + (*pPositionTarget - vPosition) * f;
        if ((iMotionFlags & 0x40000) && pRotationTarget) {
            if (jump) {
                qRotation = *pRotationTarget;
            } else {
                const D3DXQUATERNION a(qRotation.x, qRotation.y, qRotation.z, qRotation.w);
                const D3DXQUATERNION b(pRotationTarget->x, pRotationTarget->y, pRotationTarget->z, pRotationTarget->w);
                D3DXQUATERNION q;
                D3DXQuaternionSlerp(&q, &a, &b, f);
                qRotation = _POINT4(q.x, q.y, q.z, q.w);
            }
        }
        // Orientation along the path: the chosen local axis turned toward the look direction.
        _POINT4 oriented = qRotation;
        if (axis && (vLook.x != 0.0f || vLook.y != 0.0f || vLook.z != 0.0f)) {
            _POINT3 base = axis == 1 ? _POINT3(0, 0, 1) : axis == 2 ? _POINT3(0, 1, 0) : _POINT3(1, 0, 0);
            // Bit 0x400000 points the opposite end of the axis along the path.
            if (iMotionFlags & 0x400000)
                base = base * -1.0f;
            const D3DXMATRIX rot = RotationOf(qRotation);
            // The chosen axis after the element's own rotation. The correction is the turn from
            // there to the look direction.
            const _POINT3 turned(base.x * rot._11 + base.y * rot._21 + base.z * rot._31,
                                 base.x * rot._12 + base.y * rot._22 + base.z * rot._32,
                                 base.x * rot._13 + base.y * rot._23 + base.z * rot._33);
            D3DXMATRIX extension;
            if (!MatrixFrom2Vector(turned, vLook, &extension)) {
                // Without a matrix from the helper the axis is left as it is, unless the dot
                // product says it points against the look direction; then it gets a half turn.
                extension = IdentityMatrix();
                if (turned * vLook < 0.0f) {
                    // Half a turn about y for the x axis, about x for the others.
                    if (axis == 3) {
                        extension._11 = -1.0f;
                        extension._33 = -1.0f;
                    } else {
                        extension._22 = -1.0f;
                        extension._33 = -1.0f;
                    }
                }
            }
            // The element's own rotation acts first and the correction toward the path second.
            const D3DXMATRIX total = Multiply(rot, extension);
            D3DXQUATERNION q;
            D3DXQuaternionRotationMatrix(&q, &total);
            oriented = _POINT4(q.x, q.y, q.z, q.w);
        }
        if (jump) {
            // On arrival the turned orientation becomes the element's own rotation. The target
            // pointers are dropped here, so the element no longer follows a source that keeps
            // moving.
            qRotation = oriented;
            pPositionTarget = nullptr;
            pRotationTarget = nullptr;
            pScaleTarget = nullptr;
            fMotionTime = -1.0f;
            iMotionFlags = 0;
            RebuildLocal(*this);
        } else {
            // During the motion the orientation shows in the placement only, so that the
            // rotation keeps interpolating from where it was.
            Local = Compose(vScale, oriented, vPosition);
        }
    }
}

void PackageResource::RunFades(float seconds, bool* alphaChanged, bool* speedChanged) {
    *alphaChanged = Fade(&fAlpha, &fTargetAlpha, &fAlphaFadeTime, seconds);
    // Each colour channel fades over the same time; the last one's clock is kept.
    const float time = fColorFadeTime;
    for (int i = 0; i < 3; ++i) {
        // Fade shortens the clock it is given. Each channel gets a copy, or the second would see
        // less time left than the first and run ahead of it.
        float t = time;
        Fade(&vColor[i], &vTargetColor[i], &t, seconds);
        if (i == 2)
            fColorFadeTime = t;
    }
    *speedChanged = Fade(&fSpeed, &fTargetSpeed, &fSpeedFadeTime, seconds);
}

void PackageResource::RunShake(float seconds, const D3DXMATRIX* packageWorld) {
    // Called only while fShakeTime is above 0, so the division holds. Time and offsets shrink by
    // the same factor, which gives a linear decay: with 0.4 seconds left, an offset of 2 and a
    // step of 0.1, the factor is 0.75 and leaves 0.3 seconds and 1.5.
    const float r = seconds / fShakeTime;
    const float d = r < 1.0f ? 1.0f - r : 0.0f;
    for (int i = 0; i < 3; ++i) {
        vShakeOffset[i] *= d;
        vShakeAngle[i] *= d;
    }
    fShakeTime *= d;
    // The shake has run out, and the offsets are 0 by now. A period that is not 0 starts the next
    // one.
    if (fShakeTime == 0.0f && fShakePeriod != 0.0f) {
        bool draw = true;
        if (iType == EFFECT_CAMERASHAKE && fShakeRange > 0.0f) {
            const TCamera* camera = g_Viewport.lpCamera;
            const _POINT3 at = packageWorld ? TranslationOf(*packageWorld) : _POINT3();
            // The range is measured from the camera to the package's position. Without a camera
            // nothing is drawn.
            draw = camera && Length(camera->Body - at) <= fShakeRange;
        }
        if (draw)
            for (int i = 0; i < 3; ++i) {
                vShakeOffset[i] = vOffsetRange[i][0] + (vOffsetRange[i][1] - vOffsetRange[i][0]) * Random01();
                vShakeAngle[i] = vAngleRange[i][0] + (vAngleRange[i][1] - vAngleRange[i][0]) * Random01();
            }
        // The clock restarts even when the camera was too far away, so the distance is tested
        // again after each period.
        fShakeTime = fShakePeriod;
    }
}

void PackageResource::UpdateRelativeWorld() {
    // The local matrix with the shake, then the parent (and its bone).
    D3DXMATRIX rel = Local;
    // The shake goes onto a copy. Local stays free of it, so shakes do not add up from one update
    // to the next.
    rel._41 += vShakeOffset[0];
    rel._42 += vShakeOffset[1];
    rel._43 += vShakeOffset[2];
    if (vShakeAngle[0] != 0.0f)
        RotateMatrix_X(&rel, vShakeAngle[0]);
    if (vShakeAngle[1] != 0.0f)
        RotateMatrix_Y(&rel, vShakeAngle[1]);
    if (vShakeAngle[2] != 0.0f)
        RotateMatrix_Z(&rel, vShakeAngle[2]);
    if (pParent) {
        D3DXMATRIX P = pParent->RelativeWorld;
        if (pParent->iType == EFFECT_SKELETON && pParent->pSkeleton && iParentBone >= 0) {
            // The bones have to be computed before one is read. The bone acts before the parent's
            // own matrix, and if it cannot be read the parent's matrix alone is used.
            ComputeBone(pParent->pSkeleton);
            D3DXMATRIX bone;
            if (GetBoneMatrix(pParent->pSkeleton, iParentBone, &bone, 0))
                P = Multiply(bone, P);
        }
        // The attach flags name the parts taken from the parent: 0x20000 translation, 0x40000
        // rotation, 0x80000 scale. With 0x60000 the element moves and turns with its parent but
        // keeps its own size; with none of them the parent has no effect.
        const int parts = iAttachFlags & 0xE0000;
        if (parts == 0xE0000) {
            rel = Multiply(rel, P);
        } else if (parts) {
            _POINT3 t, s;
            _POINT4 q;
            MatrixToSRTQuaternion(&P, &t, &q, &s);
            const D3DXMATRIX kept =
                Compose((parts & 0x80000) ? s : _POINT3(1, 1, 1), (parts & 0x40000) ? q : _POINT4(0, 0, 0, 1),
                        (parts & 0x20000) ? t : _POINT3());
            rel = Multiply(rel, kept);
        }
    }
    // The parts are worked out only on a change. Motions of other elements may point straight at
    // them, so they must always match RelativeWorld.
    if (rel != RelativeWorld) {
        RelativeWorld = rel;
        MatrixToSRTQuaternion(&RelativeWorld, &vRelTranslation, &qRelRotation, &vRelScale);
    }
}

bool PackageResource::UpdateWorld(const D3DXMATRIX* packageWorld) {
    // After the package's matrix, then the world filter.
    D3DXMATRIX world = (iWorldFollow == -1 || !packageWorld) ? RelativeWorld : Multiply(RelativeWorld, *packageWorld);
    // These bits remove parts, the opposite of the attach flags. With 0x40000 alone the element
    // keeps its position and scale but loses its rotation, and with all three it sits at the
    // origin unscaled.
    const int filter = iWorldFilterFlags & 0xE0000;
    if (filter == 0xE0000) {
        world = IdentityMatrix();
    } else if (filter) {
        _POINT3 t, s;
        _POINT4 q;
        MatrixToSRTQuaternion(&world, &t, &q, &s);
        world = Compose((filter & 0x80000) ? _POINT3(1, 1, 1) : s, (filter & 0x40000) ? _POINT4(0, 0, 0, 1) : q,
                        (filter & 0x20000) ? _POINT3() : t);
    }
    // Answering false spares emitters, nested packages and sounds a new transform.
    if (world == World)
        return false;
    World = world;
    return true;
}

void PackageResource::UpdateElement(float seconds, int mode, bool worldChanged, bool alphaChanged, bool speedChanged) {
    const float step = seconds * fSpeed;
    switch (iType) {
    case EFFECT_EMITTER:
        if (!pEmitter)
            break;
        if (worldChanged)
            pEmitter->SetTransform(&World);
        // The living particles advance before anything is emitted, so this call does not move the
        // new ones.
        pEmitter->UpdateParticle(step);
        // A positive amount is a single burst and is cleared once fired; bit 0x10000 makes it a
        // whole number of particles. A negative amount stays in place and emits on each update
        // until an event or FinishElement clears it.
        if (Command.fValue0 > 0.0f) {
            if (Command.iWord & 0x10000)
                pEmitter->ShootCount(TruncToInt32(Command.fValue0), 0.0f);
            else
                pEmitter->Shoot(Command.fValue0, 0.0f);
            Command.fValue0 = 0.0f;
            Command.iWord = 0;
        } else if (Command.fValue0 < 0.0f) {
            pEmitter->Shoot(step, -1.0f);
        }
        break;
    case EFFECT_SKELETON:
        if (!pSkeleton)
            break;
        if (speedChanged)
            SetBoneSpeed(pSkeleton, -1, fSpeed, 0);
        // The speed has already gone to the skeleton through SetBoneSpeed, so plain seconds are
        // used here; step would apply it twice. At the default rate, 0.1 seconds are 3 frames.
        UpdateInstance(pSkeleton, seconds * (Command.fValue0 > 0.0f ? Command.fValue0 : 30.0f), seconds);
        break;
    case EFFECT_STRIP:
        if (!pStrip)
            break;
        // Without a start command the strip gets no matrix, yet its fall-out still runs, so the
        // pieces already laid can end.
        pStrip->Update(Command.iWord ? &World : nullptr);
        pStrip->UpdateFallOut(step);
        break;
    case EFFECT_LINKBOARD: {
        if (!pLinkboard)
            break;
        const _POINT3 p0 = TranslationOf(World);
        // Both ends fall together until the board is started and has a link target.
        const _POINT3 p1 = (Command.iWord && pLinkTarget) ? TranslationOf(pLinkTarget->World) : p0;
        pLinkboard->SetPoint(0, p0.x, p0.y, p0.z);
        pLinkboard->SetPoint(1, p1.x, p1.y, p1.z);
        pLinkboard->Update(step);
        break;
    }
    case EFFECT_SCREENTEXTURE:
        // The frame counter runs only for a rectangle with width and height, and bit 0x1000000
        // halts it. At the default 30 frames per second, half a second adds 15.
        if (Command.iInt[2] && Command.iInt[3] && !(Command.iWord & 0x1000000))
            Command.fValue1 += step * (Command.fValue0 > 0.0f ? Command.fValue0 : 30.0f);
        break;
    case EFFECT_PACKAGE:
        if (!pPackage)
            break;
        if (worldChanged)
            pPackage->SetTransform(&World);
        // The seek mode goes only to a package that is playing. Mode 1 would run the timeline of a
        // stopped one.
        pPackage->Update(step, pPackage->IsPlaying() ? mode : 0);
        break;
    case EFFECT_SOUND:
        if (!pSound)
            break;
        // A sound is given a position only when its resource flags carry a bit of 0x30000.
        if (worldChanged && (iFlags & 0x30000)) {
            const float position[3] = {World._41, World._42, World._43};
            const float velocity[3] = {0.0f, 0.0f, 0.0f};
            pSound->Set3DPosition(position, velocity);
        }
        if (alphaChanged)
            SoundVolume(pSound, fVolume, fAlpha);
        break;
    default:
        break;
    }
}

// Runs once per package update, after the element and its children have advanced, with the clock
// already at the end of the step. Commands left by several events in one update have therefore
// been merged into the last one.
int PackageResource::UpdateCommands(float time) {
    int bits = 0;
    switch (iType) {
    case EFFECT_SCREENTEXTURE:
        if (Command.iInt[2] && Command.iInt[3])
            bits |= 2;
        break;
    case EFFECT_PACKAGE:
        if (!pPackage)
            break;
        if (const int32_t c = Command.iWord) {
            // How far the package's clock is past the command's own time. Starting at this offset
            // keeps the nested timeline in step when the command falls inside an update.
            const float since = time - Command.fValue0;
            // 1 plays once and 2 loops. A package that already plays is left alone.
            if (c == 1 || c == 2) {
                if (!pPackage->IsPlaying())
                    pPackage->Play(c - 1, since);
            } else if (c == -1 || c == -2) {
                // Negative commands come from events run while this package was not playing. They
                // show the nested package at the right time without starting it.
                pPackage->SetLoop(c == -1 ? 0 : 1);
                pPackage->Rewind(since, 1);
            } else {
                if (pPackage->IsPlaying()) {
                    pPackage->Stop(0);
                } else {
                    // ActionStart left the time between start and stop in fValue1. The package is
                    // taken to that point, where Rewind finishes it, and the update below lets the
                    // rest run out for the time since the stop.
                    pPackage->SetLoop(Command.fValue1 < 0.0f ? 1 : 0);
                    pPackage->Rewind(std::fabs(Command.fValue1), 1);
                }
                if (since > 0.0f)
                    pPackage->Update(since, 0);
            }
            // Cleared so that the command is carried out once.
            Command.iWord = 0;
            Command.fValue0 = Command.fValue1 = 0.0f;
        }
        if (pPackage->IsAlive())
            bits |= 1;
        if (pPackage->HasScreenTexture())
            bits |= 2;
        break;
    case EFFECT_SOUND:
        if (!pSound)
            break;
        if (const int32_t c = Command.iWord) {
            const float since = time - Command.fValue0;
            // As for packages, 1 plays once and 2 loops. The position is set before playing, and a
            // command time still ahead counts as 0.
            if (c == 1 || c == 2) {
                if (!pSound->IsPlaying()) {
                    pSound->SetPlayPosition(std::fmax(since, 0.0f));
                    pSound->Play(c == 2 ? 1 : 0, 1);
                }
            } else if (c == -1 || c == -2) {
                pSound->SetPlayPosition(std::fmax(since, 0.0f));
            } else {
                pSound->Stop();
            }
            Command.iWord = 0;
            Command.fValue0 = Command.fValue1 = 0.0f;
        }
        break;
    case EFFECT_CAMERASHAKE:
        // The x and y angles are left out because BeginRender applies just the offsets and the z
        // angle to the camera.
        if (vShakeOffset[0] != 0.0f || vShakeOffset[1] != 0.0f || vShakeOffset[2] != 0.0f || vShakeAngle[2] != 0.0f)
            bits |= 1;
        break;
    default:
        break;
    }
    for (auto& [id, child] : Children)
        bits |= child->UpdateCommands(time);
    return bits;
}

void PackageResource::Render(DWORD flags, float alpha) {
    // Children are passed alpha and not a, so a faded or invisible parent does not hide what is
    // attached to it.
    const float a = alpha * fAlpha;
    if (a > 0.0f) {
        switch (iType) {
        case EFFECT_MESH:
            if (pMesh) {
                // RenderMesh is given no matrix, so the placement has to be on the mesh before the
                // call.
                pMesh->m_CurrentTM = World;
                RenderMesh(pMesh, flags | static_cast<DWORD>(iRenderFlags) | (a != 1.0f ? RENDER_ALPHA : 0u),
                           a == 1.0f ? 1.0f : a);
            }
            break;
        case EFFECT_EMITTER:
            if (pEmitter)
                pEmitter->Render(nullptr, a);
            break;
        case EFFECT_STRIP:
            if (pStrip)
                pStrip->Render(a);
            break;
        case EFFECT_LINKBOARD:
            if (pLinkboard)
                pLinkboard->Render(a);
            break;
        case EFFECT_PACKAGE:
            if (pPackage)
                pPackage->Render(flags | static_cast<DWORD>(iRenderFlags), a);
            break;
        default:
            break;
        }
    }
    for (auto& [id, child] : Children)
        child->Render(flags, alpha);
}

void PackageResource::BeginRender(DWORD flags, float alpha, bool begin) {
    // The begin and end calls have to see the same alpha, offsets and camera. An Update or a
    // camera change between them would keep the camera from returning to where it was.
    const float a = alpha * fAlpha;
    TCamera* camera = g_Viewport.lpCamera;
    if (iType == EFFECT_CAMERASHAKE && a > 0.0f && camera &&
        (vShakeOffset[0] != 0.0f || vShakeOffset[1] != 0.0f || vShakeOffset[2] != 0.0f || vShakeAngle[2] != 0.0f)) {
        // Moving the eye by -offset shows the world moved by +offset; the z angle rolls the view.
        // Both commute with other shakes' moves, so that any number of shakes undo in any order.
        const float sign = begin ? 1.0f : -1.0f;
        const _POINT3 offset(vShakeOffset[0] * sign, vShakeOffset[1] * sign, vShakeOffset[2] * sign);
        camera->Body = camera->Body - offset;
        camera->Target = camera->Target - offset;
        D3DXMATRIX move = IdentityMatrix();
        move._41 = offset.x;
        move._42 = offset.y;
        move._43 = offset.z;
        D3DXMATRIX view = Multiply(move, camera->MatrixCamera);
        if (vShakeAngle[2] != 0.0f)
            RotateMatrix_Z(&view, vShakeAngle[2] * sign);
        camera->MatrixCamera = view;
        D3DXMATRIX inverse;
        // The inverse is derived anew from the changed matrix; if there is none, the old one
        // stays.
        if (Invert(view, &inverse))
            camera->MatrixCameraInv = inverse;
        if (g_iRenderMode == RENDERMODE_3D)
            SetViewportConstant();
    }
    if (iType == EFFECT_PACKAGE && pPackage) {
        if (begin)
            pPackage->BeginRender(flags | static_cast<DWORD>(iRenderFlags), a);
        else
            pPackage->EndRender(flags | static_cast<DWORD>(iRenderFlags), a);
    }
    for (auto& [id, child] : Children)
        child->BeginRender(flags, alpha, begin);
}

// ---- The package clock ----

template <typename Fn>
void CEffectPackage::ForTopLevel(Fn fn) {
    // Targets go first, so that elements updated after them, such as link boards, find a top-level
    // target's place for this step. An element attached to another one is skipped because its
    // parent's Update reaches it; visiting it here too would advance it twice.
    for (auto& [name, r] : m_Targets)
        if (!r->pParent || r->pParent == &m_Root)
            fn(*r);
    for (auto& [id, r] : m_Resources)
        if (r->iType != EFFECT_TARGET && (!r->pParent || r->pParent == &m_Root))
            fn(*r);
}

void CEffectPackage::UpdateTop(float seconds, int mode, bool fold) {
    ForTopLevel([&](PackageResource& r) {
        r.Update(seconds, &m_World, mode);
        // Commands and flags are handled only in the last step of an update. The partial steps
        // between events just move the elements.
        if (fold) {
            const int bits = r.UpdateCommands(m_fTime);
            if (bits & 1)
                m_bAlive = 1;
            if (bits & 2)
                m_bScreenTexture = 1;
        }
    });
}

void CEffectPackage::Play(int loop, float startTime) {
    m_iLoop = loop;
    if (!m_bPlaying) {
        // Set before rewinding, because Rewind finishes the elements of a package that is not
        // playing. If it already plays, just the loop setting changes and startTime is ignored.
        m_bPlaying = 1;
        Rewind(startTime, 1);
    }
}

void CEffectPackage::Stop(int mode) {
    // The screen textures go with the stop, also after the timeline's end (a picture stays up
    // while its package is updated): a package that nobody updates again (put back in its pool,
    // say) would otherwise keep its last picture on the screen for good.
    m_bScreenTexture = 0;
    if (!m_bPlaying)
        return;
    m_bPlaying = 0;
    // Rewind with a negative time resets the elements without running an event. Finish ends what
    // drives them, and later updates let the remains run out.
    if (mode == 1)
        Rewind(-1.0f, 1);
    else
        Finish();
}

void CEffectPackage::Update(float seconds, int mode) {
    // Written as a negated test so that NaN becomes 0 along with negative steps.
    if (!(seconds > 0.0f))
        seconds = 0.0f;
    m_bAlive = m_bScreenTexture = 0;
    m_uUpdatedForOverlay = EffectPackageOverlayRound();
    // A stopped package keeps its clock still but goes on advancing its elements. A seek runs the
    // timeline even when stopped, which Rewind relies on.
    if (!m_bPlaying && mode != 1) {
        UpdateTop(seconds, mode, true);
        return;
    }
    const float newTime = m_fTime + seconds;
    float previous = m_fTime;
    m_fTime = newTime;
    // An event may start before the clock, for instance at -0.5 with the clock at 0. The step then
    // begins at -0.5, so the time handed to the elements is not negative and the event's effects
    // get the half second they are late.
    if (m_Cursor != m_Schedule.end() && m_Cursor->first < previous)
        previous = m_Cursor->first;
    const uint32_t generation = m_dwScheduleGeneration;
    // Elements are brought up to each event's start before it runs. With the clock at 1.0, a step
    // of 0.5 and an event at 1.2, they advance 0.2, the event acts, and they advance the remaining
    // 0.3.
    while (m_Cursor != m_Schedule.end() && m_Cursor->first <= newTime) {
        const float at = m_Cursor->first;
        PackageEvent* event = m_Cursor->second;
        UpdateTop(at - previous, mode, false);
        previous = at;
        // Moved on before the event runs, because a callback may rewind and set the cursor itself.
        // Moving it afterwards would skip an event.
        ++m_Cursor;
        RunEvent(*event, mode);
        // An event callback that rewound, reloaded or cleared the package ends this update.
        if (generation != m_dwScheduleGeneration)
            return;
    }
    // This step runs even when no time is left, so that events at the very end still take effect
    // and their commands are carried out.
    if (newTime - previous >= 0.0f)
        UpdateTop(newTime - previous, mode, true);
    // A length of 0 (or a negative one, from events that end before the start) never ends.
    if (m_fLengthInUse > 0.0f && m_fTime >= m_fLengthInUse) {
        if (!m_iLoop) {
            m_fTime = m_fLengthInUse;
            // A seek gets here on a stopped package too; there Rewind does the finishing.
            if (m_bPlaying) {
                m_bPlaying = 0;
                Finish();
            }
        } else {
            // Only the part beyond whole rounds is kept: time 5.5 with length 2 restarts at 1.5.
            // The events up to there run as a seek, so their callbacks stay silent.
            Rewind(m_fTime - m_fLengthInUse * std::trunc(m_fTime / m_fLengthInUse), 0);
        }
    }
}

void CEffectPackage::Rewind(float time, int full) {
    m_fTime = 0.0f;
    m_Cursor = m_Schedule.begin();
    // Tells an Update that is still inside an event callback that its cursor is no longer valid.
    ++m_dwScheduleGeneration;
    for (auto& [id, r] : m_Resources)
        r->Reset(full);
    m_Root.Reset(full);
    // A fixed length of 0 or more overrides the one derived from the events.
    m_fLengthInUse = m_fFixedLength >= 0.0f ? m_fFixedLength : GetLength();
    // There is no way to set a state directly: everything is reset and the events from the start
    // up to this time are run again. A negative time leaves the package reset, with no event run.
    if (time >= 0.0f) {
        Update(time, 1);
        // Keeps a stopped package from emitting or sounding on after the seek.
        if (!m_bPlaying)
            Finish();
    }
}

void CEffectPackage::ResetSchedule(float time) {
    m_Schedule.clear();
    // m_Events is keyed by end time, the schedule by start time. Marks of refused events are
    // cleared, and disabled events are left out.
    for (auto& [end, e] : m_Events) {
        e->iMark = 0;
        if (!(e->iFlags & EFFECTEVENT_DISABLED))
            m_Schedule.emplace(e->fStartTime, e);
    }
    // Clearing the schedule made the old cursor invalid.
    m_Cursor = m_Schedule.begin();
    Rewind(time, 1);
}

void CEffectPackage::Finish() {
    for (auto& [id, r] : m_Resources)
        r->FinishElement();
}

float CEffectPackage::GetLength() const {
    // The first enabled event is taken whatever its sign, so a package whose single event ends at
    // -1 has length -1, not 0.
    bool any = false;
    float length = 0.0f;
    for (const auto& [end, e] : m_Events)
        if (!(e->iFlags & EFFECTEVENT_DISABLED) && (!any || end > length)) {
            length = end;
            any = true;
        }
    return length;
}

int CEffectPackage::IsLive() const {
    if (m_bPlaying)
        return -1;
    int live = 0;
    for (const auto& [id, r] : m_Resources)
        live += r->CountLive();
    return live;
}

void CEffectPackage::SetTransform(const D3DXMATRIX* world) {
    // The elements take the new matrix at the next Update.
    if (world)
        m_World = *world;
}

int CEffectPackage::SetTargetPos(const char* name, const D3DXMATRIX* matrix) {
    if (!name || !matrix)
        return 0;
    std::string key;
    // The name is cut at 259 characters, the longest the reader accepts.
    for (size_t i = 0; name[i] && i < 259; ++i) {
        char ch = name[i];
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
        key += ch;
    }
    const auto it = m_Targets.find(key);
    if (it == m_Targets.end())
        return 0;
    // Shows at the next Update. Rewinding puts Local back to identity, also when a loop wraps, so
    // the caller has to set the place again after that.
    it->second->Local = *matrix;
    return 1;
}

void CEffectPackage::SetVolume(float volume) {
    if (volume == m_fVolume)
        return;
    m_fVolume = volume;
    for (auto& [id, r] : m_Resources)
        r->SetVolume(volume);
}

void CEffectPackage::SetEventCallback(EffectEventFunction function, PackageEventCallback* object) {
    // When both are given, the function is called and the object is not. Nested packages get the
    // same receivers but report themselves and their own user value.
    m_pEventFunction = function;
    m_pEventObject = object;
    for (auto& [id, r] : m_Resources)
        if (r->pPackage)
            r->pPackage->SetEventCallback(function, object);
}

void CEffectPackage::SetParticleCallback(EffectParticleFunction function, PackageParticleCallback* object) {
    m_pParticleFunction = function;
    m_pParticleObject = object;
    for (auto& [id, r] : m_Resources)
        if (r->pPackage)
            r->pPackage->SetParticleCallback(function, object);
}

void CEffectPackage::OnParticle(PEmitter* emitter, Particle* particle, DWORD userData) {
    // Reached from emitters that ActionSettings gave this package as their callback.
    if (m_pParticleFunction)
        m_pParticleFunction(m_fTime, this, emitter, particle, userData, m_iUserValue);
    else if (m_pParticleObject)
        m_pParticleObject->OnEffectParticle(m_fTime, this, emitter, particle, userData, m_iUserValue);
}

void CEffectPackage::Render(DWORD flags, float alpha) {
    // Elements attached to others are drawn by their parents, so just the tops of the trees start
    // here.
    for (auto& [id, r] : m_Resources)
        if (!r->pParent || r->pParent == &m_Root)
            r->Render(flags, alpha);
}

void CEffectPackage::BeginRender(DWORD flags, float alpha) {
    // m_bAlive is set by Update. It must be the same here and in EndRender, so no Update may come
    // between the two.
    if (!m_bAlive)
        return;
    for (auto& [id, r] : m_Resources)
        if (!r->pParent || r->pParent == &m_Root)
            r->BeginRender(flags, alpha, true);
}

void CEffectPackage::EndRender(DWORD flags, float alpha) {
    if (!m_bAlive)
        return;
    for (auto& [id, r] : m_Resources)
        if (!r->pParent || r->pParent == &m_Root)
            r->BeginRender(flags, alpha, false);
}

// ---- Event actions ----

bool CEffectPackage::IsDescendant(const PackageResource& r, const PackageResource* candidate) {
    // The resource itself does not count, which is why ActionAttach compares it with the parent
    // separately.
    for (const auto& [id, child] : r.Children)
        if (child == candidate || IsDescendant(*child, candidate))
            return true;
    return false;
}

void CEffectPackage::RunEvent(PackageEvent& e, int mode) {
    // Handled before the target is looked up, since the target number is just passed on and need
    // not name an element.
    if (e.iAction == 15) {
        if (m_bPlaying && mode == 0) {
            const int32_t param = TruncToInt32(e.P(0));
            if (m_pEventFunction)
                m_pEventFunction(e.fStartTime, this, e.iTarget, e.iId, param, m_iUserValue);
            else if (m_pEventObject)
                m_pEventObject->OnEffectEvent(e.fStartTime, this, e.iTarget, e.iId, param, m_iUserValue);
        }
        return;
    }
    PackageResource* r = GetResource(e.iTarget);
    if (!r)
        return;
    // An event that ends before it starts completes at once.
    const float duration = (e.iFlags & EFFECTEVENT_DURATION) ? std::fmax(e.fEndTime - e.fStartTime, 0.0f) : 0.0f;
    // In the lists below, an action on a type it does not accept is ignored.
    const int32_t t = r->iType;
    switch (e.iAction) {
    case 1:
        if (Accepts(t, {1, 2, 4, 7, 8, 10, 11})) {
            // Nothing changes yet: the element's Fade does the work. Duration 0 makes it take the
            // target in the step that follows the event within the same Update.
            r->fTargetAlpha = e.P(0);
            r->fAlphaFadeTime = duration;
        }
        break;
    case 2:
        if (Accepts(t, {1, 4, 7}))
            ActionBinding(*r, e);
        break;
    case 3:
        if (Accepts(t, {1, 2, 3, 4, 7, 9, 10, 11}))
            ActionAttach(*r, e);
        break;
    case 4:
        if (Accepts(t, {1, 2, 3, 4, 7, 9, 10, 11}))
            ActionWorldFollow(*r, e);
        break;
    case 5:
        if (Accepts(t, {1, 2, 3, 4, 7, 8, 9, 10, 11}))
            ActionMotion(*r, e, duration);
        break;
    case 8:
        if (Accepts(t, {2, 4, 7, 8, 10, 11}))
            ActionStart(*r, e);
        break;
    case 9:
        if (Accepts(t, {1, 2, 3, 8, 11}))
            ActionSettings(*r, e);
        break;
    case 13:
        // The event's own flags name the parts to remove, so an event without those bits switches
        // the filter off.
        if (Accepts(t, {1, 2, 3, 4, 7, 9, 10, 11}))
            r->iWorldFilterFlags = e.iFlags;
        break;
    case 14:
        if (Accepts(t, {2, 3, 4, 8, 10, 11})) {
            r->fTargetSpeed = e.P(0);
            r->fSpeedFadeTime = duration;
        }
        break;
    case 16:
        if (Accepts(t, {1, 2, 3, 4, 7, 8, 9, 10, 11, 12}))
            ActionShake(*r, e);
        break;
    case 17:
        if (t == EFFECT_SCREENTEXTURE) {
            for (int i = 0; i < 3; ++i)
                r->vTargetColor[i] = e.P(i);
            r->fColorFadeTime = duration;
        }
        break;
    default:
        break;
    }
}

void CEffectPackage::ActionBinding(PackageResource& r, const PackageEvent& e) {
    const int32_t p0 = TruncToInt32(e.P(0));
    // A bone name counts only when the parameter is of string kind; otherwise it is null.
    const char* bone1 = e.iParamCount > 1 && e.bKinds[1] ? e.Params[1].strText.c_str() : nullptr;
    const char* bone2 = e.iParamCount > 2 && e.bKinds[2] ? e.Params[2].strText.c_str() : nullptr;
    if (r.iType == EFFECT_LINKBOARD && r.pLinkboard) {
        if (p0 == -1) {
            // Parameter -1 unlinks. Any other value has to be the id of a target element, or the
            // link stays as it is.
            r.pLinkTarget = nullptr;
        } else if (PackageResource* target = GetResource(p0); target && target->iType == EFFECT_TARGET) {
            r.pLinkTarget = target;
        }
    } else if (r.iType == EFFECT_STRIP && r.pStrip) {
        if (p0 == -1) {
            r.pStrip->BindBonesByIndex(nullptr, -1, -1);
            // For strips and meshes, -1 unbinds, -2 binds to the skeleton of the package root, and
            // other values are ids of skeleton elements.
            r.pLinkTarget = nullptr;
        } else if (p0 == -2) {
            if (m_Root.pSkeleton)
                r.pStrip->BindBonesByName(m_Root.pSkeleton, bone1, bone2);
            else
                r.pStrip->BindBonesByIndex(nullptr, -1, -1);
            r.pLinkTarget = &m_Root;
        } else if (PackageResource* s = GetResource(p0); s && s->iType == EFFECT_SKELETON) {
            if (s->pSkeleton)
                r.pStrip->BindBonesByName(s->pSkeleton, bone1, bone2);
            r.pLinkTarget = s;
        }
    } else if (r.iType == EFFECT_MESH && r.pMesh) {
        if (p0 == -1) {
            // The mesh takes its last composed placement as its own local one when it leaves the
            // skeleton.
            r.Local = r.RelativeWorld;
            DecomposeLocal(r);
            UnbindSkin(r.pMesh);
            r.pLinkTarget = nullptr;
        } else if (p0 == -2) {
            if (m_Root.pSkeleton) {
                BindSkin(r.pMesh, m_Root.pSkeleton);
                r.pLinkTarget = &m_Root;
            } else {
                UnbindSkin(r.pMesh);
                r.pLinkTarget = nullptr;
            }
        } else if (PackageResource* s = GetResource(p0); s && s->iType == EFFECT_SKELETON) {
            r.pLinkTarget = s;
            if (s->pSkeleton)
                BindSkin(r.pMesh, s->pSkeleton);
        }
    }
}

namespace {

// Attachment trees are walked recursively (update, commands, drawing): no deeper than this.
constexpr int kMaxAttachDepth = 32;

// Resources from `r` up to the top of its tree.
int ChainLength(const PackageResource* r) {
    // Counts the resource itself and also the package root, so an element on a mesh that hangs on
    // the root gives 3.
    int n = 0;
    for (; r; r = r->pParent)
        ++n;
    return n;
}

// Levels of the subtree below and including `r`.
int SubtreeHeight(const PackageResource& r) {
    // An element without children has height 1.
    int h = 0;
    for (const auto& [id, child] : r.Children)
        h = std::max(h, SubtreeHeight(*child));
    return h + 1;
}

void LeaveParent(PackageResource& r) {
    // The parent's entry is found through pParent, so this has to happen before that field
    // changes.
    if (r.pParent)
        r.pParent->Children.erase(static_cast<uint32_t>(r.iId));
    r.pParent = nullptr;
    r.iParentBone = -1;
}

}  // namespace

void CEffectPackage::ActionAttach(PackageResource& r, PackageEvent& e) {
    // An element taken off the package's world cannot be attached until ActionWorldFollow puts it
    // back.
    if (r.iWorldFollow == -1)
        return;
    const int32_t p0 = TruncToInt32(e.P(0));
    const char* boneName = e.iParamCount > 1 && e.bKinds[1] ? e.Params[1].strText.c_str() : nullptr;
    if (p0 == -1) {
        // Bit 0x10000 keeps the element in place. Its composed placement has to be saved before
        // the parent is gone.
        if (e.iFlags & 0x10000) {
            r.Local = r.RelativeWorld;
            DecomposeLocal(r);
        }
        LeaveParent(r);
    } else if (p0 == -2) {
        LeaveParent(r);
        r.pParent = &m_Root;
        m_Root.Children[static_cast<uint32_t>(r.iId)] = &r;
        r.iParentBone = m_Root.pSkeleton && boneName ? GetBoneIndex(m_Root.pSkeleton, boneName) : -1;
    } else {
        // The new depth is the parent's chain plus the element's own subtree: a chain of 30 and a
        // height of 3 make 33, which is over 32.
        PackageResource* parent = GetResource(p0);
        // A parent below the resource itself would make a loop; a tree too deep is refused alike.
        if (!parent || parent == &r || !Accepts(parent->iType, {1, 2, 3, 4, 7, 9, 10, 11}) || IsDescendant(r, parent) ||
            ChainLength(parent) + SubtreeHeight(r) > kMaxAttachDepth) {
            e.iMark = 1;
            return;
        }
        // Done after the checks, so a refused event leaves the old attachment untouched.
        LeaveParent(r);
        parent->Children[static_cast<uint32_t>(r.iId)] = &r;
        r.pParent = parent;
        r.iParentBone = parent->iType == EFFECT_SKELETON && parent->pSkeleton && boneName
                            ? GetBoneIndex(parent->pSkeleton, boneName)
                            : -1;
        D3DXMATRIX inverse;
        if ((e.iFlags & 0x10000) && Invert(parent->RelativeWorld, &inverse)) {
            // Takes the parent's placement out, so that composing with the parent later gives the
            // same place. An unattached element at x = 12 joining a parent at x = 10 gets a local
            // x of 2.
            r.Local = Multiply(r.Local, inverse);
            DecomposeLocal(r);
        }
    }
    // UpdateRelativeWorld reads from these flags which parts of the parent to apply.
    r.iAttachFlags = e.iFlags;
}

void CEffectPackage::ActionWorldFollow(PackageResource& r, const PackageEvent& e) {
    const int32_t p0 = TruncToInt32(e.P(0));
    if (r.iWorldFollow == -1 && p0 == 0) {
        r.iWorldFollow = 0;
        D3DXMATRIX inverse;
        if (Invert(m_World, &inverse)) {
            // The same place expressed relative to the package, since the package's matrix is
            // multiplied in from now on.
            r.Local = Multiply(r.Local, inverse);
            DecomposeLocal(r);
        }
    } else if (r.iWorldFollow != -1 && p0 == -1) {
        r.iWorldFollow = -1;
        // World is copied before leaving the parent. With neither parent nor package matrix to
        // add, the element stays where it was last seen.
        r.Local = r.World;
        DecomposeLocal(r);
        LeaveParent(r);
    }
}

void CEffectPackage::ActionMotion(PackageResource& r, const PackageEvent& e, float duration) {
    const int32_t f = e.iFlags;
    // This form starts no motion: it reads the chosen parts back from Local and returns.
    if (f & 0x800000) {
        _POINT3 t, s;
        _POINT4 q;
        MatrixToSRTQuaternion(&r.Local, &t, &q, &s);
        if (f & 0x20000)
            r.vPosition = t;
        if (f & 0x40000)
            r.qRotation = q;
        if (f & 0x80000)
            r.vScale = s;
        return;
    }
    if (f & 0x10000) {
        PackageResource* source = GetResource(TruncToInt32(e.P(0)));
        if (!source)
            return;
        // The motion has to start from where Local shows the element. SetTargetPos and motions
        // along a path write Local without the separate parts.
        DecomposeLocal(r);
        // These point at the source's live values, so the element follows it while the motion
        // lasts.
        r.pPositionTarget = &source->vRelTranslation;
        r.pRotationTarget = &source->qRelRotation;
        r.pScaleTarget = &source->vRelScale;
    } else {
        DecomposeLocal(r);
        // Parameters 0 to 2 are the scale, 3 to 6 the quaternion and 7 to 9 the position.
        r.vOwnScaleTarget = _POINT3(e.P(0), e.P(1), e.P(2));
        _POINT4 q(e.P(3), e.P(4), e.P(5), e.P(6));
        const float n = std::sqrt(q * q);
        // Missing parameters read as 0. A quaternion of zeros cannot be normalised and becomes no
        // rotation.
        q = (n > 0.0f && std::isfinite(n)) ? q / n : _POINT4(0.0f, 0.0f, 0.0f, 1.0f);
        r.qOwnRotationTarget = q;
        _POINT3 p(e.P(7), e.P(8), e.P(9));
        const int32_t W = static_cast<int32_t>(g_ScreenRes.cx), H = static_cast<int32_t>(g_ScreenRes.cy);
        // Bit 0x4000000 makes x a share of the screen width. Bit 0x1000000 then measures from the
        // middle, or from the right edge together with 0x2000000. At width 1920, 0.25 is 480, or
        // 1440 from the middle.
        if (f & 0x4000000)
            p.x *= static_cast<float>(W);
        if ((f & 0x1000000) && (f & 0x2000000))
            p.x += static_cast<float>(W);
        else if (f & 0x1000000)
            p.x += static_cast<float>(W / 2);
        // The same for y and the screen height, with bits 0x20000000, 0x8000000 and 0x10000000.
        if (f & 0x20000000)
            p.y *= static_cast<float>(H);
        if ((f & 0x8000000) && (f & 0x10000000))
            p.y += static_cast<float>(H);
        else if (f & 0x8000000)
            p.y += static_cast<float>(H / 2);
        if (r.iType == EFFECT_SCREENTEXTURE && !(f & 0x40000))
            p.z = r.vPosition.z;
        r.vOwnPositionTarget = p;
        // Points into the resource itself, which is one reason a PackageResource must not be
        // copied.
        r.pPositionTarget = &r.vOwnPositionTarget;
        r.pRotationTarget = &r.qOwnRotationTarget;
        r.pScaleTarget = &r.vOwnScaleTarget;
    }
    r.iMotionFlags = f;
    r.fMotionTime = duration;
}

void CEffectPackage::ActionStart(PackageResource& r, const PackageEvent& e) {
    const float p0 = e.P(0);
    switch (r.iType) {
    case EFFECT_EMITTER:
        // 0 ends emission, -1 emits continuously, and other values are an amount for one update.
        // The flags go along so that UpdateElement can tell a count from an amount.
        if (p0 == 0.0f) {
            r.Command.fValue0 = 0.0f;
            r.Command.iWord = 0;
        } else if (p0 == -1.0f) {
            r.Command.fValue0 = -1.0f;
            r.Command.iWord = 0;
        } else {
            r.Command.fValue0 = p0;
            r.Command.iWord = e.iFlags;
        }
        break;
    case EFFECT_STRIP:
    case EFFECT_LINKBOARD:
        r.Command.iWord = TruncToInt32(p0);
        break;
    case EFFECT_SCREENTEXTURE: {
        // Parameters 0 to 3 are the source rectangle, 4 the frame rate, 5 the first frame and 6
        // the displayed width as a share of the screen.
        for (int i = 0; i < 4; ++i)
            r.Command.iInt[i] = TruncToInt32(e.P(i));
        r.Command.fValue0 = e.P(4);
        r.Command.fValue1 = e.P(5);
        r.Command.fOption[0] = e.P(6);
        if (e.P(6) > 0.0f) {
            const double w = std::trunc(static_cast<double>(e.P(6)) * g_ScreenRes.cx);
            // Values outside the 32-bit range become 0, because converting them would be
            // undefined.
            const uint32_t shownW = w > 0.0 && w < 4294967295.0 ? static_cast<uint32_t>(w) : 0u;
            // A source width of 0 leaves the height 0 instead of dividing by it.
            const uint32_t srcW = static_cast<uint32_t>(r.Command.iInt[2]);
            // Keeps the proportions of the source, with the product made in 64 bits. A share of
            // 0.5 on a 1920 wide screen shows 960; a 256 by 128 source then gets the height 960 *
            // 128 / 256 = 480.
            const uint64_t h =
                srcW ? static_cast<uint64_t>(shownW) * static_cast<uint32_t>(r.Command.iInt[3]) / srcW : 0;
            r.Command.iShown[0] = static_cast<int32_t>(shownW);
            r.Command.iShown[1] = static_cast<int32_t>(static_cast<uint32_t>(h));
        } else {
            r.Command.iShown[0] = r.Command.iInt[2];
            r.Command.iShown[1] = r.Command.iInt[3];
        }
        break;
    }
    case EFFECT_PACKAGE:
    case EFFECT_SOUND: {
        const int32_t p = TruncToInt32(p0);
        if (p == 0 || p == 1 || p == 2) {
            // While the package is not playing, the sign is turned round, which makes
            // UpdateCommands set the position without starting playback. 0 cancels a command still
            // waiting.
            r.Command.iWord = m_bPlaying ? p : -p;
        } else {
            // Uses the time of the command still waiting, so it has to come before fValue0 is
            // overwritten below. A start at 1 and a stop at 3 within one update leave -2, whose
            // size is the running time.
            r.Command.fValue1 = -(e.fEndTime - r.Command.fValue0);
            r.Command.iWord = p;
        }
        r.Command.fValue0 = e.fEndTime;
        break;
    }
    default:
        break;
    }
}

void CEffectPackage::ActionSettings(PackageResource& r, const PackageEvent& e) {
    const int32_t f = e.iFlags;
    switch (r.iType) {
    case EFFECT_MESH: {
        // The first matching bit decides, so 0x10000 wins over 0x20000 and that over 0x80000. The
        // result replaces the element's earlier render flags.
        int32_t rf = (f & 0x10000) ? 4 : (f & 0x20000) ? 2 : (f & 0x80000) ? 0x10000000 : 0;
        if (f & 0x40000)
            rf |= 0x100000;
        if (f & 0x100000)
            rf |= 0x80000;
        r.iRenderFlags = rf;
        break;
    }
    case EFFECT_EMITTER:
        if (!r.pEmitter)
            break;
        if (e.P(0) == 0.0f) {
            r.pEmitter->SetParticleCallback(nullptr, nullptr, 0, 0.0f);
            r.pEmitter->SetUserData(0);
        } else {
            // A negative first parameter counts as 0 and fractions are cut off. The reports arrive
            // at OnParticle with the second parameter as user data.
            const float n = e.P(0) > 0.0f ? std::trunc(e.P(0)) : 0.0f;
            r.pEmitter->SetParticleCallback(nullptr, this, 1, n);
            r.pEmitter->SetUserData(static_cast<DWORD>(TruncToInt32(e.P(1))));
        }
        break;
    case EFFECT_SKELETON:
        if (!r.pSkeleton)
            break;
        // Sets the same bone state as FinishElement and leaves the animation alone.
        if (f & 0x80000) {
            SetBoneState(r.pSkeleton, -1, 3, 0);
        } else {
            SetBoneState(r.pSkeleton, -1, 0, 0);
            if (f & 0x40000)
                SetInstanceFlag(r.pSkeleton, 1);
            // A negative second parameter changes the state but does not start an animation.
            if (e.P(1) >= 0.0f) {
                const int32_t animation = TruncToInt32(e.P(0));
                CBoneGroup* group = GetBoneGroupByHandle(r.pSkeleton);
                const BONEANI* table = group ? group->GetAnimate(animation) : nullptr;
                PlayAnimate(r.pSkeleton, -1, animation, (f & 0x10000) ? 1 : 0, (f & 0x20000) ? 1 : 0, e.P(1), 0,
                            table ? table->bBlendInPlay : 0, table ? table->bBlendOutPlay : 0,
                            table ? table->fBlendTime : 0.0f, 1.0f, 0);
            }
        }
        // UpdateElement reads this as frames per second and uses 30 when it is not above 0.
        r.Command.fValue0 = e.P(2);
        break;
    case EFFECT_SCREENTEXTURE: {
        int32_t rf = (f & 0x10000) ? 4 : (f & 0x20000) ? 2 : (f & 0x40000) ? 0x10000000 : (f & 0x100000) ? 0x20000 : 0;
        if (f & 0x80000)
            rf |= 0x40000000;
        if (f & 0x200000)
            rf |= static_cast<int32_t>(0x80000000u);
        if (f & 0x2000000)
            rf |= 0x4000;
        if (f & 0x4000000)
            rf |= 0x8000;
        r.iRenderFlags = rf;
        // The flags are kept whole because UpdateElement tests bit 0x1000000 to halt the frame
        // counter.
        r.Command.iWord = f;
        r.Command.fValue0 = e.P(0);
        // A negative value leaves the frame counter where it is.
        if (e.P(1) >= 0.0f)
            r.Command.fValue1 = e.P(1);
        break;
    }
    case EFFECT_SOUND:
        if (r.pSound) {
            r.pSound->SetMinDistance(e.P(0));
            r.pSound->SetMaxDistance(e.P(1));
        }
        break;
    default:
        break;
    }
}

void CEffectPackage::ActionShake(PackageResource& r, const PackageEvent& e) {
    // Ends the shake at once: the offsets go to zero, and with the period at 0 no new one is
    // drawn.
    if (e.P(0) == 0.0f) {
        r.fShakeRange = 0.0f;
        std::memset(r.vShakeOffset, 0, sizeof(r.vShakeOffset));
        std::memset(r.vShakeAngle, 0, sizeof(r.vShakeAngle));
        r.fShakePeriod = 0.0f;
        return;
    }
    r.fShakeTime = -e.P(0);
    r.fShakeRange = e.P(13);
    // Parameters 1 to 6 are the lower and upper offsets for x, y and z, and 7 to 12 the same for
    // the angles. For y, i is 1, which reads 3 and 4, and 9 and 10.
    for (int i = 0; i < 3; ++i) {
        r.vOffsetRange[i][0] = e.P(1 + 2 * i);
        r.vOffsetRange[i][1] = e.P(2 + 2 * i);
        r.vAngleRange[i][0] = e.P(7 + 2 * i);
        r.vAngleRange[i][1] = e.P(8 + 2 * i);
    }
    bool draw = true;
    if (r.iType == EFFECT_CAMERASHAKE && r.fShakeRange > 0.0f) {
        const TCamera* camera = g_Viewport.lpCamera;
        draw = camera && Length(camera->Body - TranslationOf(m_World)) <= r.fShakeRange;
    }
    if (draw)
        for (int i = 0; i < 3; ++i) {
            // Added to what is left of a running shake, so a new one does not cut it off. RunShake
            // assigns instead, since its offsets have reached zero.
            r.vShakeOffset[i] += r.vOffsetRange[i][0] + (r.vOffsetRange[i][1] - r.vOffsetRange[i][0]) * Random01();
            r.vShakeAngle[i] += r.vAngleRange[i][0] + (r.vAngleRange[i][1] - r.vAngleRange[i][0]) * Random01();
        }
    // A negative first parameter repeats: -0.5 gives a shake of 0.5 seconds that RunShake draws
    // anew every 0.5 seconds.
    if (e.P(0) < 0.0f)
        r.fShakePeriod = -e.P(0);
}

}  // namespace D3D_Engine
