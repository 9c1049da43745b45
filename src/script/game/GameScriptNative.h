#pragma once
// The native declarations the generated game bindings are compiled against: the headers of the
// bound classes, the data-table containers and map iterators, the constants, and the small
// script-only helpers of entries that have no native function of their own. Helpers of methods
// are named exactly as their Lua entry (the self check names them); all are static so that they
// stay inside the generated file.
#include "game/Int64.h"
#include "script/ToluaSupport.h"
#include "script/game/GamePackageConstants.h"
#include "script/game/MapIterator.h"
#include "script/game/MetaContainers.h"

#include "engine/EngineMath.h"
#include "engine/Input.h"
#include "engine/audio/AudioSystem.h"
#include "foundation/StreamSerialize.h"
#include "foundation/Win32Types.h"
#include "game/FrameOverlay.h"
#include "game/GameManager.h"
#include "game/GameThreadManager.h"
#include "game/InputManager.h"
#include "game/camera/CameraManager.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "platform/DeviceServices.h"

#include <cstdlib>
#include <cstring>

class CSceneManager;
class CHotkeyProcess;

// One touch as scripts hold it; no native operation fills or reads it.
struct MouseInfoStruct {
    POINT FingerPt;
    DWORD dwFingerState;
};

// ---- CGameManager ---------------------------------------------------------------------------

// The singleton, created when missing.
static inline CGameManager* GameScriptGetGameManager() {
    return CGameManager::GetGameManager(1);
}

// view and viewport arrive as light userdata (or nil); the viewport is 16 bytes (left, top,
// right, bottom as 32-bit integers).
static inline bool CreateDevice(CGameManager* self, void* view, int width, int height, void* viewport) {
    RECT rect;
    const RECT* given = nullptr;
    if (viewport) {
        std::memcpy(&rect, viewport, sizeof(rect));
        given = &rect;
    }
    return self->CreateDevice(view, width, height, given) != 0;
}

static inline void SetSceneCompleteShow(CGameManager* self, bool show) {
    self->m_bSceneCompleteShow = show;
}

static inline bool IsSceneCompleteShow(CGameManager* self) {
    return self->m_bSceneCompleteShow;
}

// A frame the script draws itself gets the overlay the game manager's own frame draws: the
// effects' screen textures, under the GUI (false) and over it (true).
static inline void GameScriptDrawFrameOverlay(CGameManager*, bool topmost) {
    game::DrawFrameOverlay(topmost);
}

// The script's switch acts at once (the worker thread asks for the end of the frame instead).
static inline void SetCanNotExecuteLua(CGameManager* self, bool value) {
    self->SetCanNotExecuteLua(value, 0);
}

// The handler is registered with the script's place, which a name that does not resolve reports.
static inline bool RegistProcess(CGameManager* self, int type, int id, const char* handlerName, lua_State* L) {
    CLuaManager::PushScriptPlace(L);
    std::string place = lua_tostring(L, -1);
    lua_pop(L, 1);
    if (place.size() >= 2)
        place.resize(place.size() - 2);  // without the ": "
    return self->RegistProcess(type, id, handlerName, place) != 0;
}

static inline bool IsSysMultiThread() {
    return true;
}

// Ends the process with the script's status.
static inline void GameScriptExit(int status) {
    std::exit(status);
}

// No render centre is kept: every flag gives the point (0, 0), a new one that the script owns.
static inline D3D_Engine::_POINT2_INT GameScriptGetRenderCenterFlag(int) {
    return D3D_Engine::_POINT2_INT(0, 0);
}

// ---- CStreamSerialize -----------------------------------------------------------------------

// A stream the script frees with Delete.
static inline CStreamSerialize* GameScriptCreateStream() {
    return new CStreamSerialize();
}

static inline void Delete(CStreamSerialize* self) {
    delete self;
}

static inline void writeInt64(CStreamSerialize* self, Int64 value) {
    self->writeInt64(value.Value());
}

// All 64 bits, as writeInt64 wrote them (readStrInt64 gives the same value as text).
static inline Int64 readInt64(CStreamSerialize* self) {
    return Int64::FromValue(self->readInt64());
}

// ---- CInputManager, LOG ---------------------------------------------------------------------

// The slot's position as a new point owned by the script: (-1, -1) for a slot that does not
// exist (the number taken as unsigned) or holds no finger.
static inline POINT GetFingerPt(CInputManager* self, int slot) {
    POINT result;
    result.x = -1;
    result.y = -1;
    if (POINT* point = self->GetFingerPt(slot)) {
        result = *point;
        delete point;
    }
    return result;
}

// A nil text writes an empty line.
static inline void GameScriptLog(const char* text) {
    CLuaManager::Log(text ? text : "");
}
