/*
 * Adapts the script's argument types to those of CInput and passes each call on. Booleans become 1
 * or 0, unsigned key codes become signed ones, and integer results become booleans where a script
 * expects them. Overloads stand for the shorter and longer Lua forms of one entry. The shims hold
 * no state, so whatever is set through them lives in the CInput object passed as self.
 */
#pragma once
// Shims of the input entries whose Lua form differs from the engine call: the set selectors are
// booleans, the key codes unsigned numbers read as the engine's signed codes, the device
// arguments of the acquisition entries ignored (nothing is acquired on this platform).
#include "engine/Input.h"

#include <cstdint>
#include <vector>

// Outside entries are called unqualified: the shims live at the global scope.
using D3D_Engine::_POINT2_INT;
using D3D_Engine::_POINT3;
using D3D_Engine::CInput;

static inline void ScriptAcquire(CInput*) {}
static inline void ScriptAcquire(CInput*, unsigned int) {}
static inline bool ScriptGetAcquireStatus(CInput* self) {
    return self->GetAcquireStatus() != 0;
}
static inline bool ScriptGetAcquireStatus(CInput* self, unsigned int) {
    return self->GetAcquireStatus() != 0;
}
// Without a device mask the setting goes to keyboard, mouse and joystick together; the longer form
// passes the script's own mask.
static inline void ScriptAllowDBClick(CInput* self, bool allow) {
    self->AllowDBClick(allow ? TRUE : FALSE,
                       D3D_Engine::DEVICE_KEYBOARD | D3D_Engine::DEVICE_MOUSE | D3D_Engine::DEVICE_JOYSTICK);
}
static inline void ScriptAllowDBClick(CInput* self, bool allow, unsigned int devices) {
    self->AllowDBClick(allow ? TRUE : FALSE, devices);
}
// The cast brings back negative engine codes: 4294967295 from a script becomes -1. The other shims
// that take a key must convert it in the same way, or a state set under one code would be read
// under another.
static inline unsigned int ScriptGetKeyState(CInput* self, unsigned int key, bool second) {
    return self->GetKeyState(static_cast<int32_t>(key), second ? 1 : 0);
}
static inline _POINT2_INT ScriptGetMousePosition(CInput* self, bool first, bool second) {
    return self->GetMousePosition(first ? 1 : 0, second ? 1 : 0);
}
static inline int ScriptGetMouseRoll(CInput* self, bool first, bool second) {
    return self->GetMouseRoll(first ? 1 : 0, second ? 1 : 0);
}
static inline bool ScriptResetKeyState(CInput* self, unsigned int key) {
    return self->ResetKeyState(static_cast<int32_t>(key)) != 0;
}
static inline unsigned int ScriptGetActiveKeyNum(CInput* self) {
    return static_cast<unsigned int>(self->GetActiveKeyNum());
}
static inline unsigned int ScriptGetActiveKeyNum(CInput* self, unsigned int devices, bool second) {
    return static_cast<unsigned int>(self->GetActiveKeyNum(devices, second ? 1 : 0));
}
static inline bool ScriptSetKeyState(CInput* self, unsigned int state, unsigned int key, bool second) {
    return self->SetKeyState(state, static_cast<int32_t>(key), second ? 1 : 0) != 0;
}
// The point is split into x and y for the engine. The true returned is constant and does not
// report whether the position was taken.
static inline bool ScriptSetMousePosition(CInput* self, _POINT2_INT position, bool first, bool second) {
    self->SetMousePosition(position.x, position.y, first ? 1 : 0, second ? 1 : 0);
    return true;
}
static inline bool ScriptSetMouseRoll(CInput* self, int value, bool first, bool second) {
    self->SetMouseRoll(value, first ? 1 : 0, second ? 1 : 0);
    return true;
}
static inline bool ScriptSetAxisPosition(CInput* self, _POINT3 position) {
    self->SetAxisPosition(position);
    return true;
}
static inline bool ScriptSetAxisRotate(CInput* self, _POINT3 rotation) {
    self->SetAxisRotate(rotation);
    return true;
}
// The limit is applied before the cast, because a larger value would turn negative as an int:
// 3000000000 is passed as 2147483647. The two finger offsets below follow the same rule.
static inline void ScriptSetDBClickOffset(CInput* self, unsigned int pixels) {
    self->SetDBClickOffset(static_cast<int>(pixels > 0x7FFFFFFFu ? 0x7FFFFFFFu : pixels));
}
static inline void ScriptSetFingerClickOffset(CInput* self, unsigned int pixels) {
    self->SetFingerClickOffset(static_cast<int>(pixels > 0x7FFFFFFFu ? 0x7FFFFFFFu : pixels));
}
static inline void ScriptSetFingerDBClickOffset(CInput* self, unsigned int pixels) {
    self->SetFingerDBClickOffset(static_cast<int>(pixels > 0x7FFFFFFFu ? 0x7FFFFFFFu : pixels));
}
