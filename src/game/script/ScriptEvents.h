#pragma once
// The script events: (type, id) pairs that the client raises through CLuaManager::CallEvent and
// the scripts handle. The script API shows them as constants of the class table CGameManager.
//
// Streams: the raiser creates the stream, raises the event and destroys the stream; a handler
// reads it during the call only.

namespace ScriptEvent {

enum Type {
    System = 0,
    Scene = 1,
    Script = 2,  // ids chosen by the scripts (download listeners, the script worker thread)
};

// System events (type 0). Stream contents in brackets.
enum SystemId {
    GameStart = 0,              // not raised by the client
    GameRunOnce = 1,            // each frame in script-driven mode [none]
    OnRecvJson = 2,             // server message 3/1 [read position after the 4-byte header]
    OnNetworkClose = 3,         // [none]
    OnPlatformInit = 4,         // [empty]
    OnLoginResult = 5,          // [int8 result code, then the message text]
    OnLeavePlatform = 7,        // [empty]
    OnGameContinue = 8,         // [empty]
    OnLocation = 9,             // [int32 status, float64 latitude, float64 longitude]
    OnMemory = 10,              // after a full collection [none]
    OnUpdatePatchProcess = 11,  // [three int32: message code and its two values]
    OnGameUpdate = 12,          // [empty]
    OnLogout = 13,              // [empty]
};

// Scene events (type 1).
enum SceneId {
    LandInit = 0,         // not raised by the client
    OnEnterScene = 1,     // [int64 object id]
    OnLeaveScene = 2,     // [int64 object id]
    CameraInit = 3,       // [int32 width, int32 height, game camera: float32 field of view or -1]
    WarActionEnd = 4,     // [none]
    CompleteShow = 5,     // [none]
    OnAnimLoaded = 6,     // [int64 object id]
    WarPreEnd = 7,        // [none]
    GayCameraInit = 8,    // [float32 field of view]
    SwapCamera = 9,       // [none]
    WAEEnterActEnd = 10,  // [none]
};

}  // namespace ScriptEvent

class CLuaManager;

// Raises (System, OnLocation) on `host` with the stream [int32 status, float64 latitude,
// float64 longitude]; the coordinates are written as given. Returns the handler's result.
bool RaiseLocationEvent(CLuaManager* host, double latitude, double longitude, int status);
// The location callback handed to InitializeLocation: raises the event on the game's script host.
void OnLocationResult(double latitude, double longitude, int status);
