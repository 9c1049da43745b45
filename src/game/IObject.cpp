// The neutral behaviour of a scene object and its mark bits.
#include "game/IObject.h"

#include "foundation/ScriptValues.h"
#include "game/Scene.h"

IObject::~IObject() {
    // Derived destructors have already run here, so only the base part of the object is left when
    // its pointer is passed on.
    ScriptValues::Gone(this);
}

void IObject::SetObjectID(Int64 id) {
    // The old id is kept because the scene is told only after the new one is stored: during the
    // callback GetObjectID already gives the new id, and the argument carries the old. Setting the
    // same id again tells nobody.
    const Int64 old = m_i64ObjectID;
    m_i64ObjectID = id;
    if (m_pScene && !(old == id))
        m_pScene->OnObjectIdChanged(this, old);
}

namespace {

// Bit i of a 64-bit set: bit i of the low word below 32, bit i - 32 of the high word above.
bool TestBit64(const Int64& bits, int index) {
    // This also keeps the shifts below in range; shifting a 32-bit value by a negative count or by
    // 32 or more is undefined.
    if (index < 0 || index >= 64)
        return false;
    if (index < 32)
        return (bits.m_uLow >> index) & 1u;
    // Index 35 reads bit 3 of the high word. The cast makes the shift unsigned, so index 63, the
    // sign bit, is read like the others.
    return (static_cast<uint32_t>(bits.m_iHigh) >> (index - 32)) & 1u;
}

void ChangeBit64(Int64& bits, int index, bool on) {
    if (index < 0 || index >= 64)
        return;
    if (index < 32) {
        const uint32_t mask = 1u << index;
        bits.m_uLow = on ? (bits.m_uLow | mask) : (bits.m_uLow & ~mask);
        return;
    }
    // Index 40 gives 1u << 8, or 0x100, in the high word; the low word stays as it was.
    const uint32_t mask = 1u << (index - 32);
    const uint32_t high = static_cast<uint32_t>(bits.m_iHigh);
    bits.m_iHigh = static_cast<int32_t>(on ? (high | mask) : (high & ~mask));
}

}  // namespace

int IObject::Initialize() {
    return 1;
}
void IObject::Release() {}
// Only the scene link is cleared: id, marks, position and direction survive, and the scene is not
// notified.
void IObject::Reset() {
    m_pScene = nullptr;
}

void IObject::SetPosition(float x, float y, float z) {
    // The comparison is exact, without tolerance, so the smallest move is reported. A NaN
    // coordinate never equals itself and therefore notifies on every call.
    if (x == m_Position.x && y == m_Position.y && z == m_Position.z)
        return;
    // Copied before the overwrite, since the notification needs both positions. An
    // OnPositionChanged override already sees the new one in m_Position.
    const D3D_Engine::_POINT3 old = m_Position;
    m_Position = D3D_Engine::_POINT3(x, y, z);
    OnPositionChanged(old.x, old.y, old.z, x, y, z);
}
D3D_Engine::_POINT3 IObject::GetPosition() {
    return m_Position;
}
void IObject::SetDirection(float x, float y, float z) {
    m_Direction = D3D_Engine::_POINT3(x, y, z);
}
D3D_Engine::_POINT3 IObject::GetDirection() {
    return m_Direction;
}
int IObject::IsObjectType(unsigned) {
    return 0;
}
void IObject::OnRequestEnterScene() {}
void IObject::OnEnterScene() {}
void IObject::OnRequestLeaveScene() {}
void IObject::OnLeaveScene() {
    m_pScene = nullptr;
}
int IObject::Logic(float) {
    return 1;
}
void IObject::Render() {}
void IObject::SetUserSelect(int index, bool on) {
    ChangeBit64(m_i64UserSelect, index, on);
}
void IObject::SetUserSelect(Int64 bits) {
    m_i64UserSelect = bits;
}
int IObject::IntersectSegment(const D3D_Engine::_POINT3*, float*) {
    return 0;
}
int IObject::IntersectRect(const D3D_Engine::Plane*) {
    return 0;
}
int IObject::IntersectSegmentOBB(const D3D_Engine::_POINT3*, D3D_Engine::_POINT3*) {
    return 0;
}
int IObject::IsLocalObject() {
    return 1;
}
int IObject::GetCurrentTM(D3DXMATRIX*, bool) {
    return 0;
}
void IObject::SetRenderAlpha(float) {}
IObjectAnimate* IObject::GetCurrentAnimate(bool) {
    return nullptr;
}
CRoleAnimateInfo* IObject::GetCurrentRoleAnimate(bool) {
    return nullptr;
}
CRenderableObj* IObject::GetSubRenderObj() {
    return nullptr;
}
D3D_Engine::_POINT3 IObject::GetBeAttackPos() {
    // Goes through the virtual GetPosition, so a class that overrides only that also moves this
    // point and the box corners.
    return GetPosition();
}
D3D_Engine::_POINT3 IObject::GetBoundingBoxCorner(int) {
    return GetPosition();
}
int IObject::GetSystemTimeControler() {
    return -1;
}
int IObject::GetEffectOffset(int, D3D_Engine::_POINT3*) {
    return 0;
}
int IObject::GetEffectBindBone(int, std::string&) {
    return 0;
}
void IObject::OnPositionChanged(float, float, float, float, float, float) {}

bool IObject::GetEffectOffset(int effectId, float out[3]) {
    D3D_Engine::_POINT3 offset(0.0f, 0.0f, 0.0f);
    // The pointer argument selects the virtual overload, so a derived class's answer is used. When
    // it returns 0, out is left untouched.
    if (!GetEffectOffset(effectId, &offset))
        return false;
    out[0] = offset.x;
    out[1] = offset.y;
    out[2] = offset.z;
    return true;
}

void IObject::SetObjectMark(int index, bool on) {
    ChangeBit64(m_i64ObjectMark, index, on);
}
bool IObject::GetObjectMark(int index) const {
    return TestBit64(m_i64ObjectMark, index);
}
bool IObject::GetUserSelect(int index) const {
    return TestBit64(m_i64UserSelect, index);
}
void IObject::SetClientMark(int index, bool on) {
    // Client marks have 32 bits, not 64: index 32 is ignored here, though it is valid for object
    // marks.
    if (index < 0 || index >= 32)
        return;
    const uint32_t mask = 1u << index;
    m_dwClientMark = on ? (m_dwClientMark | mask) : (m_dwClientMark & ~mask);
}
bool IObject::GetClientMark(int index) const {
    if (index < 0 || index >= 32)
        return false;
    return (m_dwClientMark >> index) & 1u;
}
