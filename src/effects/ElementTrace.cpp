/*
 * Moves an effect element along a trajectory: a line, an arc, an orbit, a spin or a chase from
 * target to target. Each frame Update picks the method for the type, which leaves a matrix and an
 * offset relative to a base point. A trace may own one child trace, which runs after it and can
 * build on its direction, axis and translation. The root alone then applies the scale and adds the
 * base point. Settings come from XML, while the running state lives in the trace and is built up
 * by successive updates.
 */
#include "effects/ElementTrace.h"

#include "effects/Effect.h"
#include "effects/EffectElement.h"
#include "effects/EffectMath.h"
#include "effects/EffectXml.h"
#include "game/Scene.h"
#include "scene/shape/GeometryHelpers.h"

#include <cmath>
#include <string>

using D3D_Engine::_POINT3;
using effects::Multiply;

namespace {

const _POINT3 kDownY(0.0f, -1.0f, 0.0f);
const _POINT3 kDownZ(0.0f, 0.0f, -1.0f);
const _POINT3 kUp(0.0f, 0.0f, 1.0f);
constexpr float kDegrees = 57.29577951308232f;

float Length(const _POINT3& v) {
    // Between two points the engine's * is the dot product, so this is the root of the squared
    // length.
    return std::sqrt(v * v);
}

_POINT3 Normalized(_POINT3 v) {
    D3D_Engine::Vector3_ReduceToUnit(&v);
    return v;
}

_POINT3 Cross(const _POINT3& a, const _POINT3& b) {
    _POINT3 out;
    D3D_Engine::Vector3_X_Vector3(&a, &b, &out);
    return out;
}

// v turned by the rotation part of m (row vector).
_POINT3 Rotate(const _POINT3& v, const D3DXMATRIX& m) {
    _POINT3 out;
    D3D_Engine::Vector3_X_Matrix3(&v, &m, &out);
    return out;
}

_POINT3 TranslationOf(const D3DXMATRIX& m) {
    return _POINT3(m._41, m._42, m._43);
}

D3DXMATRIX WithoutTranslation(D3DXMATRIX m) {
    m._41 = m._42 = m._43 = 0.0f;
    return m;
}

// The rotation by `degrees` about a unit axis, its quaternion taken from the engine's sine table.
D3DXMATRIX AxisRotation(const _POINT3& axis, float degrees) {
    float s = 0.0f, c = 1.0f;
    // A quaternion holds half the angle: a turn of 90 degrees needs the sine and cosine of 45.
    D3D_Engine::LookupSinCos(degrees * 0.5f, &s, &c);
    const D3D_Engine::_POINT4 q(axis.x * s, axis.y * s, axis.z * s, c);
    D3DXMATRIX m;
    D3D_Engine::QuaternionToMatrix(&q, &m);
    return m;
}

// The rotation turning up onto `to`; half a turn about x when `to` points straight down.
D3DXMATRIX UpOnto(const _POINT3& to) {
    D3DXMATRIX m = effects::Identity();
    if (!D3D_Engine::MatrixFrom2Vector(kUp, to, &m)) {
        m = effects::Identity();
        if (to.z < -0.99f)
            D3D_Engine::RotateMatrix_X(&m, 180.0f);
    }
    return m;
}

void ReadMatrix(const TiXmlElement* element, D3DXMATRIX& m) {
    if (!element)
        return;
    // Entries are numbered from 1, row by row: i = 13 reads "of14" into m[3][1], the y
    // translation. An entry that is absent keeps its value.
    for (int i = 0; i < 16; ++i)
        effects::ReadFloat(element, ("of" + std::to_string(i + 1)).c_str(), m.m[i / 4][i % 4]);
}

// The caller must link the returned element into a document, which then owns it.
TiXmlElement* WriteMatrix(const char* name, const D3DXMATRIX& m) {
    TiXmlElement* element = new TiXmlElement(name);
    for (int i = 0; i < 16; ++i)
        element->SetDoubleAttribute(("of" + std::to_string(i + 1)).c_str(), m.m[i / 4][i % 4]);
    return element;
}

}  // namespace

CElementTrace::CElementTrace(CEffectElement* element) : m_pElement(element) {
    D3DXMatrixIdentity(&m_matSelfRot);
    D3DXMatrixIdentity(&m_matRelativeToBP);
    D3DXMatrixIdentity(&m_matResult);
    D3DXMatrixIdentity(&m_matBind);
    D3DXMatrixIdentity(&m_matLastDir);
    D3DXMatrixIdentity(&m_matLineOrient);
}

// Copies the settings only, so the copy starts its movement from the beginning. The child chain is
// copied recursively and bound to the new element. A new setting has to be added here as well as
// in LoadXml and SaveXml.
CElementTrace::CElementTrace(const CElementTrace& other, CEffectElement* element) : CElementTrace(element) {
    m_iType = other.m_iType;
    m_fInitVelocity = other.m_fInitVelocity;
    m_bIsUseTargetPoint = other.m_bIsUseTargetPoint;
    m_bIsTargetBasePoint = other.m_bIsTargetBasePoint;
    m_fMoveDistance = other.m_fMoveDistance;
    m_fAcceleration = other.m_fAcceleration;
    m_bIsBackAndForth = other.m_bIsBackAndForth;
    m_iBackForthTimes = other.m_iBackForthTimes;
    m_fInitAngle = other.m_fInitAngle;
    m_fAngularRate = other.m_fAngularRate;
    m_fRadius = other.m_fRadius;
    m_fHOffset = other.m_fHOffset;
    m_iRotationDir = other.m_iRotationDir;
    m_bIsDirFollowTrace = other.m_bIsDirFollowTrace;
    m_bIsFollowTraceWithSelfRot = other.m_bIsFollowTraceWithSelfRot;
    m_bIsTraceDirPlane = other.m_bIsTraceDirPlane;
    m_bIsDirFollowBP = other.m_bIsDirFollowBP;
    m_bIsDirToParentTrace = other.m_bIsDirToParentTrace;
    m_matSelfRot = other.m_matSelfRot;
    m_matRelativeToBP = other.m_matRelativeToBP;
    m_bIsRotAxisFitParent = other.m_bIsRotAxisFitParent;
    m_bIsAttachToGround = other.m_bIsAttachToGround;
    m_bIsChangeDirByBone = other.m_bIsChangeDirByBone;
    if (other.m_pChild) {
        m_pChild = new CElementTrace(*other.m_pChild, element);
        m_pChild->m_pParent = this;
    }
}

// Deleting the child deletes its own child in turn, so the root frees the whole chain; the element
// and the parent are only pointed to.
CElementTrace::~CElementTrace() {
    delete m_pChild;
}

int CElementTrace::LoadXml(const TiXmlElement* e) {
    using namespace effects;
    // Nested trajectories are read in a loop, so that a deep file cannot exhaust the stack.
    CElementTrace* trace = this;
    while (e) {
        ReadInt(e, "Type", trace->m_iType);
        ReadFloat(e, "InitVelocity", trace->m_fInitVelocity);
        ReadFloat(e, "InitAngle", trace->m_fInitAngle);
        ReadFloat(e, "AngularRate", trace->m_fAngularRate);
        ReadFloat(e, "Radius", trace->m_fRadius);
        ReadFloat(e, "HOffset", trace->m_fHOffset);
        ReadInt(e, "RotationDir", trace->m_iRotationDir);
        ReadBool(e, "IsDirFollowTrace", trace->m_bIsDirFollowTrace);
        ReadBool(e, "IsFollowTraceWithSelfRot", trace->m_bIsFollowTraceWithSelfRot);
        ReadBool(e, "IsTraceDirPlane", trace->m_bIsTraceDirPlane);
        ReadBool(e, "IsDirFollowBP", trace->m_bIsDirFollowBP);
        ReadFloat(e, "Acceleration", trace->m_fAcceleration);
        ReadBool(e, "IsUseTargetPoint", trace->m_bIsUseTargetPoint);
        ReadBool(e, "IsTargetBasePoint", trace->m_bIsTargetBasePoint);
        ReadFloat(e, "MoveDistance", trace->m_fMoveDistance);
        ReadBool(e, "IsBackAndForth", trace->m_bIsBackAndForth);
        ReadInt(e, "BackForthTimes", trace->m_iBackForthTimes);
        ReadBool(e, "IsDirToParentTrace", trace->m_bIsDirToParentTrace);
        ReadBool(e, "IsAttachToGround", trace->m_bIsAttachToGround);
        ReadBool(e, "IsChangeDirByBone", trace->m_bIsChangeDirByBone);
        ReadBool(e, "IsRotAxisFitParent", trace->m_bIsRotAxisFitParent);
        ReadMatrix(FirstChild(e, "RelativeMatToBP"), trace->m_matRelativeToBP);
        ReadMatrix(FirstChild(e, "SelfRotMat"), trace->m_matSelfRot);
        e = FirstChild(e, "TraceInfo");
        // The child must exist before the next round, which reads the nested "TraceInfo" into it.
        if (!e || trace->CreateChild() != 1)
            break;
        trace = trace->m_pChild;
    }
    return 1;
}

// Walks the chain in a loop as LoadXml does, nesting each child's "TraceInfo" inside its parent's
// element. LinkEndChild hands the new nodes over to the tree, so nothing is deleted here.
int CElementTrace::SaveXml(TiXmlElement* e) const {
    if (!e)
        return 1;
    const CElementTrace* trace = this;
    while (trace) {
        e->SetAttribute("Type", trace->m_iType);
        e->SetDoubleAttribute("InitVelocity", trace->m_fInitVelocity);
        e->SetDoubleAttribute("InitAngle", trace->m_fInitAngle);
        e->SetDoubleAttribute("AngularRate", trace->m_fAngularRate);
        e->SetDoubleAttribute("Radius", trace->m_fRadius);
        e->SetDoubleAttribute("HOffset", trace->m_fHOffset);
        e->SetAttribute("RotationDir", trace->m_iRotationDir);
        e->SetAttribute("IsDirFollowTrace", trace->m_bIsDirFollowTrace ? 1 : 0);
        e->SetAttribute("IsFollowTraceWithSelfRot", trace->m_bIsFollowTraceWithSelfRot ? 1 : 0);
        e->SetAttribute("IsTraceDirPlane", trace->m_bIsTraceDirPlane ? 1 : 0);
        e->SetAttribute("IsDirFollowBP", trace->m_bIsDirFollowBP ? 1 : 0);
        e->SetDoubleAttribute("Acceleration", trace->m_fAcceleration);
        e->SetAttribute("IsUseTargetPoint", trace->m_bIsUseTargetPoint ? 1 : 0);
        e->SetAttribute("IsTargetBasePoint", trace->m_bIsTargetBasePoint ? 1 : 0);
        e->SetDoubleAttribute("MoveDistance", trace->m_fMoveDistance);
        e->SetAttribute("IsBackAndForth", trace->m_bIsBackAndForth ? 1 : 0);
        e->SetAttribute("BackForthTimes", trace->m_iBackForthTimes);
        e->SetAttribute("IsDirToParentTrace", trace->m_bIsDirToParentTrace ? 1 : 0);
        e->SetAttribute("IsAttachToGround", trace->m_bIsAttachToGround ? 1 : 0);
        e->SetAttribute("IsChangeDirByBone", trace->m_bIsChangeDirByBone ? 1 : 0);
        e->LinkEndChild(WriteMatrix("RelativeMatToBP", trace->m_matRelativeToBP));
        e->LinkEndChild(WriteMatrix("SelfRotMat", trace->m_matSelfRot));
        e->SetAttribute("IsRotAxisFitParent", trace->m_bIsRotAxisFitParent ? 1 : 0);
        trace = trace->m_pChild;
        if (trace) {
            TiXmlElement* child = new TiXmlElement("TraceInfo");
            e->LinkEndChild(child);
            e = child;
        }
    }
    return 1;
}

// A trace has at most one child: 0 means there was one already and it is left alone, 1 that a new
// one was made for the same element.
int CElementTrace::CreateChild() {
    if (m_pChild)
        return 0;
    m_pChild = new CElementTrace(m_pElement);
    m_pChild->m_pParent = this;
    return 1;
}

CEffect* CElementTrace::GetEffect() const {
    return m_pElement ? m_pElement->GetEffect() : nullptr;
}

// Only raises the flag; most callers go on to work out the position for this frame, so the element
// is still placed at its end point.
void CElementTrace::StopElement() {
    if (m_pElement)
        m_pElement->m_bStopped = true;
}

// A launch value of the effect replaces the configured speed only when it is positive. A negative
// speed, which sends a line backwards, can therefore come only from m_fInitVelocity.
float CElementTrace::TraceSpeed(CEffect* effect) const {
    const float speed = effect ? effect->GetLaunchValues()[2] : 0.0f;
    return speed > 0.000001f ? speed : m_fInitVelocity;
}

// Finds the target numbered `index`, or returns false when there is none. UpdateChase relies on
// that false to notice the end of its target list.
bool CElementTrace::GetTargetPoint(int index, _POINT3* out) const {
    CEffect* effect = GetEffect();
    if (!effect || index < 0)
        return false;
    // Fixed positions take precedence over target ids: once there is one position, an index past
    // the last position fails without trying the ids.
    if (!effect->GetTargetPositions().empty()) {
        if (index >= static_cast<int>(effect->GetTargetPositions().size()))
            return false;
        *out = effect->GetTargetPositions()[index];
        return true;
    }
    if (index >= static_cast<int>(effect->GetTargetIDs().size()))
        return false;
    IObject* target = effect->GetTargetObject(index);
    if (!target)
        return false;
    // The choice between the object's own origin and the element's target position matters only
    // for object targets, not for fixed positions.
    if (m_bIsTargetBasePoint) {
        D3DXMATRIX tm;
        target->GetCurrentTM(&tm, false);
        *out = TranslationOf(tm);
        return true;
    }
    return m_pElement->GetTargetPosition(index, out);
}

// Builds the rotation that points the element along `direction`. What is turned depends on the
// element: minus y within the ground plane, minus z for a model, up for an effect; with neither a
// model nor an effect the result is identity. `force` asks for the rotation even when the element
// does not follow its trace.
D3DXMATRIX CElementTrace::MakeDirectionMatrix(const _POINT3& direction, bool inPlane, bool force) const {
    D3DXMATRIX m = effects::Identity();
    if (!m_bIsDirFollowTrace && !force)
        return m;
    if (inPlane) {
        const _POINT3 flat = Normalized(_POINT3(direction.x, direction.y, 0.0f));
        // When no matrix can be made from the two vectors, identity serves unless `flat` points
        // opposite to minus y, which takes half a turn about z.
        if (!D3D_Engine::MatrixFrom2Vector(kDownY, flat, &m)) {
            m = effects::Identity();
            if (flat.y > 0.99f)
                D3D_Engine::RotateMatrix_Z(&m, 180.0f);
        }
    } else if (m_pElement && m_pElement->m_iModelID != -1) {
        if (!D3D_Engine::MatrixFrom2Vector(kDownZ, direction, &m)) {
            m = effects::Identity();
            if (direction.z > 0.99f)
                D3D_Engine::RotateMatrix_X(&m, 180.0f);
        }
    } else if (m_pElement && m_pElement->m_iEffectID != -1) {
        m = UpOnto(direction);
    }
    return m;
}

// Runs one frame: `t` is the running time, used by the types that compute their position directly,
// and `dt` the step, used by those that add up their movement. The trace's own type has to run
// before the child, because orbit and spin children read this trace's direction, axis and
// translation.
void CElementTrace::Update(float t, float dt, const D3DXMATRIX& bind, const _POINT3& base) {
    CEffect* effect = GetEffect();
    if (!m_pElement || !m_pElement->GetKeyFrame() || !effect || !effect->GetOwner())
        return;
    m_matBind = bind;
    // The type methods multiply onto this matrix, so last frame's result must be gone before they
    // run.
    D3DXMatrixIdentity(&m_matResult);
    switch (m_iType) {
    case Line:
        if (!(m_bIsChangeDirByBone ? UpdateBoneLine(effect, dt, base) : UpdateLine(effect, t, base)))
            return;
        break;
    case Arc:
        UpdateArc(effect, t, base);
        break;
    case Orbit:
        UpdateOrbit(effect, t);
        break;
    case Spin:
        UpdateSpin(t);
        break;
    case Chase:
        if (!UpdateChase(effect, dt, base))
            return;
        break;
    default:
        break;
    }
    if (m_pChild && m_pChild->m_iType != None) {
        m_pChild->Update(t, dt, bind, base);
        // The child's matrix replaces this one instead of being multiplied with it; orbit and spin
        // children have already added the parent's translation in FinishRotation.
        m_matResult = m_pChild->m_matResult;
    }
    // A child stops here, so that scale and base point are applied once for the whole chain.
    if (m_pParent)
        return;
    // FinishRotation makes the result of an orbit or spin relative to the bind point; the other
    // types measure from `base`. The point added here has to be the one that was subtracted there.
    m_vBaseOffset = (m_iType == Orbit || m_iType == Spin) ? TranslationOf(bind) : base;
    // The scale comes before the base point is added, so the base itself is not scaled. A chase is
    // left out because its offset must add up to the exact world point it has walked to.
    if (m_iType != Chase)
        effect->ApplyScale(&m_matResult);
    m_matResult._41 += m_vBaseOffset.x;
    m_matResult._42 += m_vBaseOffset.y;
    m_matResult._43 += m_vBaseOffset.z;
    m_vPosOffset = m_vPosOffset + m_vBaseOffset;
}

// Computes the distance from the time since the last turn instead of adding up steps, so the frame
// rate does not change the path. With speed 2, acceleration 1 and 4 seconds, s = 8 + 8 = 16.
bool CElementTrace::UpdateLine(CEffect* effect, float t, const _POINT3& base) {
    const D3DXMATRIX frame = Multiply(m_matRelativeToBP, m_matBind);
    _POINT3 target;
    if (!m_bIsUseTargetPoint || !GetTargetPoint(0, &target))
        target = effect->GetPrimaryTargetPosition();
    // Start, direction and orientation are fixed on the first update; later movement of the bind
    // point does not bend the line. The target is still looked up each frame, but only for the
    // length.
    if (!m_bLineStarted) {
        m_bLineStarted = true;
        m_vLineStart = TranslationOf(frame);
        if (m_bIsUseTargetPoint) {
            m_vDirection = Normalized(target - m_vLineStart);
            // Forced, so that a line aimed at a target is oriented along it even when
            // m_bIsDirFollowTrace is off.
            m_matLineOrient = MakeDirectionMatrix(m_vDirection, false, true);
        } else {
            m_vDirection = Normalized(Rotate(kUp, frame));
            m_matLineOrient = WithoutTranslation(frame);
        }
        m_matLastDir = m_matLineOrient;
    }
    const float v = TraceSpeed(effect);
    const float tau = t - m_fLastTurnTime;
    const float s = v * tau + 0.5f * m_fAcceleration * tau * tau;
    const float length = m_bIsUseTargetPoint ? Length(m_vLineStart - target) : m_fMoveDistance;
    _POINT3 p;
    // Both ends are tested because a negative speed or acceleration makes s negative; the line
    // then ends at -length.
    if (-length < s && s < length) {
        p = m_vLineStart + m_vDirection * s;
    } else if (m_bIsBackAndForth && !m_bIsUseTargetPoint) {
        // The turn happens exactly at the end and any overshoot is dropped: with length 10 and s =
        // 10.4, the way back starts at 10. Start, direction and time are reset together, so the
        // next leg begins again at the launch speed.
        p = m_vLineStart + m_vDirection * (v < 0.0f ? -length : length);
        m_vLineStart = p;
        m_vDirection = m_vDirection * -1.0f;
        m_fLastTurnTime = t;
        // The count before this turn is compared: with m_iBackForthTimes = 2 the first two turns
        // go on and the third stops the element. With 0 the first turn stops it, and -1 never
        // does.
        const int before = m_iTurnCount++;
        if (m_iBackForthTimes != -1 && before >= m_iBackForthTimes)
            StopElement();
    } else {
        // The line ends at its far end, not beyond it.
        p = m_vLineStart + m_vDirection * (s < 0.0f ? -length : length);
        StopElement();
    }
    if (m_bIsAttachToGround) {
        IScene* scene = effect->GetOwner()->GetScene();
        if (!scene) {
            StopElement();
            return false;
        }
        // Only the height of the final point is replaced, so the element follows the ground while
        // its direction stays that of the straight line.
        p.z = scene->GetHeight(p);
    }
    // Kept relative to `base`, which Update adds back after scaling.
    m_vPosOffset = p - base;
    m_matResult = Multiply(m_matSelfRot, m_matLineOrient);
    m_matResult._41 = m_vPosOffset.x;
    m_matResult._42 = m_vPosOffset.y;
    m_matResult._43 = m_vPosOffset.z;
    return true;
}

// A line that swings with its bind point: start and direction are taken anew each frame, and only
// the distance travelled along them is carried over. It adds up steps of `dt` and ignores target
// points.
bool CElementTrace::UpdateBoneLine(CEffect* effect, float dt, const _POINT3& base) {
    const D3DXMATRIX frame = Multiply(m_matRelativeToBP, m_matBind);
    const _POINT3 start = TranslationOf(frame);
    const _POINT3 direction = Normalized(Rotate(kUp, frame));
    m_vDirection = direction;
    if (m_bFirstUpdate) {
        m_bFirstUpdate = false;
        m_fSpeed = TraceSpeed(effect);
    }
    const float e = m_fSpeed * dt + 0.5f * m_fAcceleration * dt * dt;
    const _POINT3 current = start + direction * m_fTravelled;
    _POINT3 p = current;
    // An even turn count means the way out, an odd one the way back.
    if (m_iTurnCount % 2 == 0) {
        if (m_fTravelled + e <= m_fMoveDistance) {
            m_fTravelled += e;
            p = current + direction * e;
        } else if (!m_bIsBackAndForth) {
            p = start + direction * m_fMoveDistance;  // ends at its far end
            StopElement();
        } else {
            // The last step is cut to what remains: at 9 of 10 with a step of 3, the element moves
            // 1 and turns.
            p = current + direction * (m_fMoveDistance - m_fTravelled);
            m_fTravelled = m_fMoveDistance;
            const int before = m_iTurnCount++;
            if (m_iBackForthTimes != -1 && before >= m_iBackForthTimes)
                StopElement();
        }
    } else {
        if (m_fTravelled - e >= 0.0f) {
            m_fTravelled -= e;
            p = current - direction * e;
            m_vDirection = direction * -1.0f;
        } else if (!m_bIsBackAndForth) {
            p = start;
            StopElement();
        } else {
            p = start;
            m_fTravelled = 0.0f;
            m_vDirection = direction * -1.0f;
            const int before = m_iTurnCount++;
            if (m_iBackForthTimes != -1 && before >= m_iBackForthTimes)
                StopElement();
        }
    }
    m_vPosOffset = p - base;
    // The element's own rotation is used only when it does not follow the trace; otherwise the
    // direction matrix alone orients it.
    if (!m_bIsDirFollowTrace)
        m_matResult = Multiply(m_matResult, m_matSelfRot);
    m_matLastDir = MakeDirectionMatrix(m_vDirection, false, false);
    m_matResult = Multiply(m_matResult, m_matLastDir);
    m_matResult._41 = m_vPosOffset.x;
    m_matResult._42 = m_vPosOffset.y;
    m_matResult._43 = m_vPosOffset.z;
    // Raised after the step, which already holds the half-acceleration term for this frame. Unlike
    // in UpdateLine, the speed carries on through the turns.
    m_fSpeed += m_fAcceleration * dt;
    return true;
}

namespace {

// The ballistic launch of the arc from `from` to `to` under gravity g: the horizontal distance,
// the horizontal unit direction, the launch angle in degrees and the launch speed (0 when no
// launch reaches the target: no gravity, or a target straight along the launch line).
struct ArcLaunch {
    float h = 0.0f;
    _POINT3 u;
    float theta = 0.0f;
    float v = 0.0f;
};

// Solves for the speed at which a projectile launched at a given angle passes through `to`. For a
// level target 10 away, g = 10 and an angle of 45, b is -10, the squared speed is 10 * 100 / 10 =
// 100, and the speed is 10.
ArcLaunch MakeArcLaunch(const _POINT3& from, const _POINT3& to, float initAngle, float g) {
    ArcLaunch launch;
    const _POINT3 d = to - from;
    launch.h = std::sqrt(d.x * d.x + d.y * d.y);
    const _POINT3 n = Normalized(d);
    // Rounding can push a unit vector's z slightly over 1, for which asin would return NaN.
    float elevation = std::asin(std::fmin(1.0f, std::fabs(n.z))) * kDegrees;
    if (n.z < 0.0f)
        elevation = -elevation;
    // The initial angle is measured from the line of sight, not from the horizon: a target 30
    // degrees up with an initial angle of 20 is launched at 50.
    launch.theta = initAngle + elevation;
    const float twice = 2.0f * launch.theta / kDegrees;
    // From the height equation of the flight, with 2cos² written as 1 + cos(2 theta) and 2 sin cos
    // as sin(2 theta). It is zero when the launch line is vertical or goes straight through the
    // target.
    const float b = d.z + d.z * std::cos(twice) - launch.h * std::sin(twice);
    const float square = b != 0.0f ? g * launch.h * launch.h / std::fabs(b) : 0.0f;
    launch.v = square > 0.0f && std::isfinite(square) ? std::sqrt(square) : 0.0f;
    launch.u = Normalized(_POINT3(d.x, d.y, 0.0f));
    return launch;
}

}  // namespace

// m_fAcceleration serves as gravity here. The launch is worked out anew each frame from the
// current base and target, so if either moves, the whole arc shifts with it.
void CElementTrace::UpdateArc(CEffect* effect, float t, const _POINT3& base) {
    _POINT3 target;
    if (!GetTargetPoint(0, &target))
        target = effect->GetPrimaryTargetPosition();
    const ArcLaunch launch = MakeArcLaunch(base, target, m_fInitAngle, m_fAcceleration);
    const float theta = launch.theta / kDegrees;
    const float cosTheta = std::cos(theta);
    const float e = t * launch.v * cosTheta;
    const float z = t * launch.v * std::sin(theta) - 0.5f * m_fAcceleration * t * t;
    // The arc ends when the horizontal distance is covered; a target directly above or below has h
    // = 0 and ends it on the first update.
    if (launch.h <= e)
        StopElement();
    // Without a launch speed (no gravity) the projectile stays at its start, pointing along
    // its launch angle; the slope is only taken where it is defined.
    float pitch = launch.theta;
    const float bottom = launch.v * launch.v * cosTheta * cosTheta;
    // The slope of the path at distance e. In the level shot above (speed 10, angle 45, g = 10), e
    // = 5 gives 1 - 50 / 50 = 0, level at the top, and e = 10 gives -1, 45 degrees down.
    if (bottom > 1e-12f)
        pitch = std::atan(std::tan(theta) - m_fAcceleration * e / bottom) * kDegrees;
    // This axis is horizontal and square to the heading, so turning about it tilts the direction
    // without swinging it sideways.
    const _POINT3 axis = Normalized(Cross(launch.u, kUp));
    m_vDirection = Rotate(launch.u, AxisRotation(axis, pitch));
    if (!m_bIsDirFollowTrace)
        m_matResult = Multiply(m_matResult, m_matSelfRot);
    m_matLastDir = MakeDirectionMatrix(m_vDirection, false, false);
    m_matResult = Multiply(m_matResult, m_matLastDir);
    m_matResult._41 = e * launch.u.x;
    m_matResult._42 = e * launch.u.y;
    m_matResult._43 = z;
}

// Places the element on a circle about an axis, shifted along that axis by m_fHOffset. The angle
// comes straight from `t`, so no state is carried from frame to frame.
void CElementTrace::UpdateOrbit(CEffect* effect, float t) {
    const float swept = std::fmod(t * m_fAngularRate, 360.0f);
    // The other way round is the rest of the circle: a rate of 90 after 5 seconds sweeps 450,
    // reduced to 90, or 270 in reverse. The initial angle is added either way.
    const float phi = (m_iRotationDir != 0 ? swept : 360.0f - swept) + m_fInitAngle;
    D3DXMATRIX centre;
    if (!m_bIsUseTargetPoint) {
        centre = Multiply(m_matRelativeToBP, m_matBind);
    } else {
        _POINT3 target;
        if (!GetTargetPoint(0, &target))
            target = effect->GetPrimaryTargetPosition();
        // The target is brought into the bind point's space so that it can join the relative
        // translation, and the product takes it back out. With an identity relative matrix the
        // centre falls exactly on the target; otherwise the relative offset is kept, turned with
        // the bind point.
        D3DXMATRIX inverse;
        D3D_Engine::MatrixInverse(&m_matBind, &inverse);
        _POINT3 local;
        D3D_Engine::Vector3_X_Matrix(&target, &inverse, &local);
        D3DXMATRIX relative = m_matRelativeToBP;
        relative._41 += local.x;
        relative._42 += local.y;
        relative._43 += local.z;
        centre = Multiply(relative, m_matBind);
    }
    _POINT3 offset;
    _POINT3 axis;
    // Only a root takes the position of its centre here; a child gets its parent's translation in
    // FinishRotation.
    if (!m_pParent) {
        offset = TranslationOf(centre);
        axis = Rotate(kUp, centre);
    } else if (m_bIsRotAxisFitParent) {
        // The circle stands square to the parent's direction of travel, as when an element circles
        // around a moving projectile.
        axis = Rotate(kUp, UpOnto(m_pParent->m_vDirection));
    } else {
        axis = Rotate(kUp, centre);
    }
    axis = Normalized(axis);
    _POINT3 face;
    effect->GetFaceDirection(&face);
    // Removes the part of the facing that lies along the axis, leaving the start of the circle in
    // its own plane: axis (0, 0, 1) and facing (0.6, 0, 0.8) give (0.6, 0, 0). Angle 0 therefore
    // lies on the side the effect faces.
    _POINT3 radial = face - axis * (face * axis);
    radial = Normalized(Rotate(radial, AxisRotation(axis, phi)));
    _POINT3 tangent = Cross(axis, radial);
    // Turned round for the reverse rotation, so that m_vDirection points the way the element
    // travels.
    if (m_iRotationDir == 0)
        tangent = tangent * -1.0f;
    m_vDirection = Normalized(tangent);
    const _POINT3 position = offset + axis * m_fHOffset + radial * m_fRadius;
    D3DXMATRIX orientation;
    if (m_bIsDirFollowTrace) {
        orientation = MakeDirectionMatrix(m_vDirection, false, false);
    } else {
        m_matResult = Multiply(m_matResult, m_matSelfRot);
        orientation = m_bIsDirFollowBP ? WithoutTranslation(m_matBind) : MakeDirectionMatrix(axis, false, true);
    }
    m_matResult = Multiply(m_matResult, orientation);
    m_matLastDir = orientation;
    // An element that does not follow its trace is turned by the orbit angle too, so it keeps the
    // same side towards the centre. The position is added only afterwards, in FinishRotation, and
    // so is not turned a second time.
    if (!m_bIsDirFollowTrace) {
        const D3DXMATRIX turn = AxisRotation(axis, phi);
        m_matResult = Multiply(m_matResult, turn);
        m_matLastDir = Multiply(m_matLastDir, turn);
    }
    m_vAxis = axis;
    FinishRotation(position);
}

// Turns the element in place about an axis: up for a root, otherwise the parent's direction or
// axis, which the parent must have set earlier in the same update.
void CElementTrace::UpdateSpin(float t) {
    _POINT3 axis = kUp;
    if (m_pParent) {
        const _POINT3 v = m_bIsDirToParentTrace ? m_pParent->m_vDirection : m_pParent->m_vAxis;
        axis = Rotate(kUp, UpOnto(v));
    }
    axis = Normalized(axis);
    const float swept = std::fmod(t * m_fAngularRate, 360.0f);
    const float phi = (m_iRotationDir != 0 ? swept : 360.0f - swept) + m_fInitAngle;
    const D3DXMATRIX direction = MakeDirectionMatrix(axis, false, true);
    // The order matters, since row vectors apply the left matrix first: the element's own
    // rotation, then the tilt onto the axis, then the turn about that axis.
    m_matResult = Multiply(Multiply(m_matSelfRot, direction), AxisRotation(axis, phi));
    m_matLastDir = direction;
    // A child skips the bind frame, because its axis comes from the parent and its place from the
    // parent's translation.
    if (!m_pParent) {
        const D3DXMATRIX frame = Multiply(m_matRelativeToBP, m_matBind);
        m_matResult = Multiply(m_matResult, frame);
        m_matLastDir = Multiply(m_matLastDir, frame);
    }
    m_vAxis = axis;
    FinishRotation(axis * m_fHOffset);
}

// The last step of the orbit and the spin: the position joins the translation, which is then
// made relative to the bind point (the root adds it back) or to the parent.
void CElementTrace::FinishRotation(const _POINT3& position) {
    m_matResult._41 += position.x;
    m_matResult._42 += position.y;
    m_matResult._43 += position.z;
    if (!m_pParent) {
        // With the bind point at x = 10 and the element at 12, 2 is stored; Update scales the 2
        // and adds the 10 back.
        m_matResult._41 -= m_matBind._41;
        m_matResult._42 -= m_matBind._42;
        m_matResult._43 -= m_matBind._43;
    } else {
        // The parent's translation is still without scale and base point at this stage, so the
        // root can apply both to the sum.
        m_matResult._41 += m_pParent->m_matResult._41;
        m_matResult._42 += m_pParent->m_matResult._42;
        m_matResult._43 += m_pParent->m_matResult._43;
    }
    m_vPosOffset = TranslationOf(m_matResult);
}

// Walks from target to target in world space, heading for wherever the current target is now.
// m_vChasePos remembers the point reached, so a moving base does not drag the element along.
bool CElementTrace::UpdateChase(CEffect* effect, float dt, const _POINT3& base) {
    _POINT3 target;
    if (!GetTargetPoint(m_iTargetIndex, &target)) {
        // No target at this index means the list is finished. The element stops unless it goes
        // back and forth with rounds left; then it heads for `base`.
        if (!m_bIsBackAndForth || (m_iBackForthTimes != -1 && m_iTurnCount >= m_iBackForthTimes)) {
            StopElement();
            return false;
        }
        target = base;
        m_bReturning = true;
    }
    if (m_bFirstUpdate) {
        m_bFirstUpdate = false;
        m_vChasePos = base;
        m_fSpeed = TraceSpeed(effect);
    }
    if (m_bIsAttachToGround) {
        IScene* scene = effect->GetOwner()->GetScene();
        if (!scene) {
            StopElement();
            return false;
        }
        // Both points are set on the ground before direction and distance are taken, so the step
        // is measured between ground points.
        target.z = scene->GetHeight(target);
        m_vChasePos.z = scene->GetHeight(m_vChasePos);
    }
    const _POINT3 toTarget = target - m_vChasePos;
    const _POINT3 direction = Normalized(toTarget);
    const float distance = Length(toTarget);
    float step = m_fSpeed * dt + 0.5f * m_fAcceleration * dt * dt;
    // Arrival: the step is cut so the element lands on the target, and the next one is taken up in
    // the following frame.
    if (distance <= step) {
        step = distance;
        if (m_bReturning) {
            m_bReturning = false;
            // A round is counted on the return to base, not at each turn. With m_iBackForthTimes =
            // 2 and two targets the path is 0, 1, base, 0, 1, base; the index then stays past the
            // end and the next update stops the element.
            ++m_iTurnCount;
            if (m_iBackForthTimes == -1 || m_iTurnCount < m_iBackForthTimes)
                m_iTargetIndex = 0;
        } else {
            ++m_iTargetIndex;
        }
    }
    const _POINT3 p = m_vChasePos + direction * step;
    m_vDirection = direction;
    // The element's own rotation is left out only when it follows the trace and
    // m_bIsFollowTraceWithSelfRot is off.
    if (!(m_bIsDirFollowTrace && !m_bIsFollowTraceWithSelfRot))
        m_matResult = Multiply(m_matResult, m_matSelfRot);
    m_matLastDir = MakeDirectionMatrix(direction, m_bIsTraceDirPlane, false);
    m_matResult = Multiply(m_matResult, m_matLastDir);
    m_vPosOffset = p - base;
    m_matResult._41 = m_vPosOffset.x;
    m_matResult._42 = m_vPosOffset.y;
    m_matResult._43 = m_vPosOffset.z;
    m_vChasePos = p;
    m_fSpeed += m_fAcceleration * dt;
    return true;
}

// Estimates the flight time between two points of three floats each, from the settings alone and
// without touching the running state. Only arcs and chases have an answer; -1 stands for none.
float CElementTrace::GetTraceTime(const float* from, const float* to) const {
    if (!from || !to)
        return -1.0f;
    const _POINT3 a(from[0], from[1], from[2]), b(to[0], to[1], to[2]);
    if (m_iType == Arc) {
        const ArcLaunch launch = MakeArcLaunch(a, b, m_fInitAngle, m_fAcceleration);
        // The horizontal distance over the horizontal speed: the moment the arc lands.
        const float across = launch.v * std::cos(launch.theta / kDegrees);
        return across > 1e-6f ? launch.h / across : -1.0f;
    }
    if (m_iType == Chase) {
        const float v = m_fInitVelocity, acceleration = m_fAcceleration, d = Length(b - a);
        if (acceleration == 0.0f)
            return v > 0.0f ? d / v : -1.0f;
        // Solves d = v * t + a * t * t / 2 for t. With v = 3, a = 2 and d = 4 the square is 9 + 16
        // = 25, so t = (5 - 3) / 2 = 1. Zero acceleration is handled above because this divides by
        // it.
        const float square = v * v + 2.0f * acceleration * d;
        if (square < 0.0f)
            return -1.0f;  // slows to a halt before it gets there
        const float time = (std::sqrt(square) - v) / acceleration;
        return time >= 0.0f ? time : -1.0f;
    }
    return -1.0f;
}
