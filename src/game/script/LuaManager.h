#pragma once
// The script host: the one Lua 5.1 state of the client, its libraries and script packages, the
// script files it runs and the script events it dispatches to handlers that the scripts register
// by name (a global function or a dotted path through tables, "ui.login.OnFrame").
//
// Who may use the state. The state has no lock; it belongs to one thread at a time:
// - normally to the main thread (the thread that constructed the host, see SetMainThread);
// - while the script worker thread runs its handler, to that worker. The hand-over is requested
//   with SetCanNotExecuteLua(true, 1) and takes effect at the end of the frame (EndFrame); the
//   worker then claims the state (BeginWorkerOwnership) once the main thread has left Lua, and
//   gives it back (EndWorkerOwnership). The flags are one atomic word.
// An event raised on a thread that does not own the state at that moment (the network or patch
// threads, or the main thread while the worker owns the state) is not run there: it is queued
// with a copy of its stream and delivered on the main thread when the main thread next owns the
// state (DeliverQueuedEvents, also done before each top-level event raised on the main thread).
// A garbage collection asked for in that situation is queued the same way.
#include "game/script/LuaHeap.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

struct lua_State;
class CStreamSerialize;

// Opens a script package on a state (the tolua++ "tolua_<name>_open" functions).
typedef int (*LuaPackageOpen)(lua_State* state);
// Pushes an event's message stream onto the state as the script API's stream object.
typedef void (*LuaStreamPusher)(lua_State* state, CStreamSerialize* stream);
// Called when the handler that got the stream has returned: the stream is about to go, and the
// script's value of it must go dead.
typedef void (*LuaStreamReturner)(lua_State* state, CStreamSerialize* stream);

// One registered handler: a function name, resolved on the first event.
class CLuaEventHandler {
public:
    // `place`: where a script registered it ("file:12"), named when the name does not resolve.
    CLuaEventHandler(lua_State* state, const std::string& functionName, const std::string& place = std::string());
    // Releases the registry references it holds.
    ~CLuaEventHandler();
    CLuaEventHandler(const CLuaEventHandler&) = delete;
    CLuaEventHandler& operator=(const CLuaEventHandler&) = delete;

    // Resolves the name when needed and calls handler(type, id, stream). Returns the handler's
    // boolean result (true for any other result), false on an error or an unresolvable name
    // (reported on the terminal and in the script log, the first time).
    bool Call(int type, int id, CStreamSerialize* stream, LuaStreamPusher pusher, LuaStreamReturner returner = nullptr);

    // Looks the (dotted) name up and leaves the function on the stack: true. Otherwise reports the
    // reason (terminal and script log), leaves the stack as it was and returns false. Lookups may run metamethods; an error
    // raised by one counts as a failed lookup.
    static bool PushNamedFunction(lua_State* state, const std::string& name);

    bool NeedsLookup() const { return m_bNeedsLookup; }
    int GetFunctionRef() const { return m_iFunctionRef; }

private:
    lua_State* m_pState;
    int m_iFunctionRef;  // registry reference, -2 while unresolved
    int m_iSelfRef;      // always -2: handlers are called without a self argument
    bool m_bNeedsLookup;
    bool m_bSaidUnresolved = false;  // a name that did not resolve is reported once
    std::string m_strFunctionName;   // cleared once resolved
    std::string m_strPlace;
};

class CLuaManager {
public:
    CLuaManager();  // empty handler table, then Init()
    ~CLuaManager();
    CLuaManager(const CLuaManager&) = delete;
    CLuaManager& operator=(const CLuaManager&) = delete;

    // Creates the state on a heap of its own bounded by the heap limit (game/script/LuaHeap.h) and opens
    // base, package, table, io, os, string, math, then the modules "cjson" and "bit" (as globals
    // of those names, from the system's Lua 5.1 module directory). Lua's file loading (dofile,
    // loadfile, require of Lua files, io.open, io.lines, io.input, io.output) goes through the
    // client's file layer. Scripts load no native code: package.loadlib raises a script error and
    // require has no searchers for native libraries. The string library's pattern functions are
    // the bounded ones of game/script/LuaPatterns.h, and the libraries' functions check their arguments
    // (game/script/LuaLibraryChecks.h). 1 on success, 0 when no state could be made.
    int Init();
    // Opens the host package (T_MD5UTF8, T_Encode, T_Decode, Log) and then the script packages
    // given to SetScriptPackages, in their order. Returns 1.
    int RegisterPackages();
    // Runs a script file read through the file layer. 1 on success; 0 when it cannot be opened
    // (silently), fails to load or to run (reported), or when the calling thread may not use the
    // state now.
    int DoFile(const std::string& path);

    // Replaces the handler of (type, id) with an unresolved one for handlerName, registered at
    // `place` ("file:12", or "" from native code). Returns 1.
    int RegisterEvent(int type, int id, const std::string& handlerName, const std::string& place = std::string());
    // Removes the handler of (type, id); true when there was one.
    bool UnregisterEvent(int type, int id);
    // Runs the handler of (type, id) with the stream (owned by the caller, valid during the call)
    // and returns its result; false when there is none, it fails, or the event was queued because
    // the calling thread does not own the state (see the top of this file).
    bool CallEvent(int type, int id, CStreamSerialize* stream);
    // True while a script file or an event handler runs (nested calls counted).
    bool IsExecuting() const { return m_iExecuteDepth.load() > 0; }
    // A full garbage collection (queued when the calling thread does not own the state). Returns 1.
    int Collect();
    // Drops every handler and queued event, closes the state, then Init() and RegisterPackages().
    // Returns 1; 0 (nothing done) while Lua is running or the state is handed to the worker: the
    // caller tries again later.
    int Reset();

    lua_State* GetLuaState() const { return m_pState; }

    // ---- The scripts' heap (game/script/LuaHeap.h) -----------------------------------------------------
    // The bound of the state's heap: past it an allocation fails as the script error "not enough
    // memory" and the client goes on.
    static constexpr size_t kDefaultHeapLimit = size_t(1) << 30;
    // Sets the bound for this host's state, now and after a Reset. A bound below what is in use
    // lets nothing grow until enough is freed.
    void SetHeapLimit(size_t bytes);
    size_t GetHeapLimit() const { return m_Heap.limit; }
    // The bytes the state holds now (garbage not yet collected included).
    size_t GetHeapInUse() const { return m_Heap.used; }
    bool HasHandler(int type, int id) const;

    // ---- Hand-over of the state between the main thread and the script worker -----------------
    // deferred 1: only the request for the end of the frame is set to value; otherwise both the
    // native-frame flag and the request.
    void SetCanNotExecuteLua(bool value, int deferred);
    // True while the frame must run natively: native mode is on or the worker holds the state.
    bool IsCanNotExecuteLua() const;
    bool IsCanNotExecuteLuaNext() const;
    // The end of a frame: a pending request turns native mode on.
    void EndFrame();
    // Called by a worker thread: claims the state when native mode is on, no Lua runs and no other
    // worker holds it. True when claimed.
    bool BeginWorkerOwnership();
    // The worker gives the state back: native mode and any request end.
    void EndWorkerOwnership();
    // Drops a pending or active native mode that no worker has claimed (a worker stopped before
    // it ran). True when nothing is claimed any more.
    bool CancelHandOver();
    // Whether the calling thread may use the state now.
    bool CanUseStateOnThisThread() const;
    // Makes the calling thread the main thread.
    void SetMainThread();
    // Runs the queued events and collections on the main thread when it owns the state and no Lua
    // runs. Returns how many were run.
    int DeliverQueuedEvents();
    size_t GetQueuedEventCount() const;
    // Whether the calling thread is inside a script file or handler of a host right now.
    static bool IsThisThreadInLua();

    // ---- Script errors ------------------------------------------------------------------------
    // Calls the function below the `arguments` arguments at the top of `state` as lua_pcall does,
    // with the host's report of an error: on an error the function and arguments are replaced by
    // the report the host makes of its own handlers' errors (the place that failed and the message,
    // the line `what` that says what could not run, "stack traceback:" and the calls that led
    // there) and the status is returned. Runs in protected mode (pushing may raise a memory error).
    static int PCallWithReport(lua_State* state, int arguments, int results, const char* what);
    // Writes a script error's report to standard output and to the log (Log), whole but for a
    // report longer than the log holds, which is cut with a note of what is left out.
    // The same report made again is not written again: the first is said whole, then, about once a
    // second while it comes, one line with how many times it came again (and its first line).
    static void ReportScriptError(std::string report);
    // Says the counts of repeated reports that are due (each a second after it was last said; all
    // when `all`, as the host ends). Called at each frame's end.
    static void SayRepeatedScriptErrors(bool all);
    // Pushes the place of the script code running on `state` ("file:12: "; "" when none): the nearest
    // function with a current line, past the native functions between it and the caller.
    static void PushScriptPlace(lua_State* state);

    // ---- Log file -----------------------------------------------------------------------------
    // Opens "lua_log.txt" through the file layer (in Documents), bounded (foundation/LogFile.h):
    // appended to, moved aside as "lua_log.txt.old" once over a few megabytes. Returns 1; a log
    // opened before is closed first. The device services' lines go to it from then on too.
    static int OpenLuaLog();
    // Appends "year-month-day hour:minute:second:" + text + "\n" and flushes; nothing when the log
    // is not open.
    static void Log(const char* text);
    // Lets a write of the log under way end (waiting up to `boundMs`) and keeps every later one
    // out, for good: the process ends without its main thread (platform/EndGrace.h), and no entry
    // is cut short.
    static void HoldLogForEnd(int boundMs);

    // ---- Configuration (process-wide, set at start-up) ----------------------------------------
    // The script packages RegisterPackages opens after the host package.
    static void SetScriptPackages(const std::vector<LuaPackageOpen>& packages);
    // How a stream reaches a handler (the game script package pushes its CStreamSerialize type);
    // null: as a light userdata. The returner, when given, runs after each handler that got a
    // stream (the package empties the script's value, so that a kept stream is a script error).
    static void SetStreamPusher(LuaStreamPusher pusher, LuaStreamReturner returner = nullptr);
    // Tells whether the client was asked to end and the frame loop has not yet taken the request
    // up (1), whether the end's grace has passed, taken up or not (kEndPastGrace), else 0; null:
    // never. A script still running a second after such a request (a handler in an endless loop
    // would hold the frame, and the end, for good) is stopped with the error kEndStopText, which its
    // caller reports as any script error; once the end's grace has passed, a script is stopped at
    // once, wherever it runs (the ordered end's teardown: a window's destruction handlers).
    typedef int (*EndRequestCheck)();
    static void SetEndRequestCheck(EndRequestCheck check);
    static constexpr int kEndPastGrace = 2;
    static constexpr const char* kEndStopText = "the client was asked to end and the script ran on: it is stopped";
    // How many Lua instructions run between two looks at the end request.
    static constexpr int kInstructionsBetweenEndChecks = 10000;
    // The instruction hook's look at the end request, for native code that may run long inside one
    // call of a script on `state` (the pattern matcher): true when the script is to be stopped now;
    // the caller then raises kEndStopText, and every later instruction of the script raises it too.
    static bool IsEndStopDue(lua_State* state);

private:
    struct QueuedEvent {
        bool collect = false;  // a garbage collection, not an event
        int type = 0;
        int id = 0;
        bool hasStream = false;
        std::string bytes;  // the stream from its read position
    };

    void CloseState();
    // Empties the values of native objects freed while another thread owned the state (the
    // freeing thread may not touch it then); run by the owner before it runs Lua again.
    void EmptyWaitingValues();
    void EmptyWaitingValuesOn(lua_State* on);
    static void EmptyValuesInHosts(const void* first, size_t bytes);
    static void SettleBeforeNewValue(lua_State* state, const void* object);
    static void DropNewValueHandlerWhenNothingWaits();
    bool CallEventNow(int type, int id, CStreamSerialize* stream);
    int CollectNow();
    void Enqueue(QueuedEvent&& event);
    std::shared_ptr<CLuaEventHandler> FindHandler(int type, int id) const;

    lua_State* m_pState = nullptr;
    LuaHeap m_Heap;  // the state's allocator counts into it
    size_t m_heapLimit = kDefaultHeapLimit;
    const void* m_pRegistry = nullptr;  // the state's registry table, shared by its coroutines
    mutable std::mutex m_handlerLock;   // the table only; handlers run outside it
    std::map<int, std::map<int, std::shared_ptr<CLuaEventHandler>>> m_Handlers;
    std::atomic<int> m_iExecuteDepth{0};

    std::atomic<int> m_iHandOver{0};  // kNative | kNativeNext | kWorkerOwned
    std::atomic<std::thread::id> m_WorkerThread{};
    std::atomic<std::thread::id> m_MainThread{};

    mutable std::mutex m_queueLock;
    std::vector<QueuedEvent> m_Queue;

    // Freed address ranges (first, bytes) waiting for EmptyWaitingValues; under the hosts' lock.
    std::vector<std::pair<const void*, size_t>> m_GoneWaiting;
};

// The script host of the game (the game manager's m_pLuaManager), as the script-facing classes
// that are made without one (the script worker thread, the location result) find it. The game
// manager installs the accessor; null until then.
typedef CLuaManager* (*LuaManagerAccessor)();
void SetLuaManagerAccessor(LuaManagerAccessor accessor);
CLuaManager* GetGameLuaManager();
