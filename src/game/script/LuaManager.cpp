#include "game/script/LuaManager.h"

#include "foundation/ClientFiles.h"
#include "foundation/Clock.h"
#include "foundation/FileSystem.h"
#include "foundation/LogFile.h"
#include "foundation/ScriptValues.h"
#include "foundation/StreamSerialize.h"
#include "foundation/text/Utf8.h"
#include "game/script/HostFunctions.h"
#include "game/script/LuaFileLayer.h"
#include "game/script/LuaLibraryChecks.h"
#include "game/script/LuaPatterns.h"
#include "game/script/LuaTextChunks.h"
#include "game/script/OpenedBaseLibrary.h"
#include "game/script/ScriptClassTables.h"
#include "game/script/ScriptCollectors.h"
#include "game/script/ScriptErrors.h"
#include "game/script/ScriptValueBoxes.h"
#include "platform/services/DeviceServiceHost.h"

#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#ifndef CLIENT_LUA_CMOD_DIR
#define CLIENT_LUA_CMOD_DIR "/usr/lib/x86_64-linux-gnu/lua/5.1"
#endif

namespace {

constexpr int kNoRef = LUA_NOREF;  // -2

// Hand-over bits.
constexpr int kNative = 1;       // the frame runs natively; the worker may take the state
constexpr int kNativeNext = 2;   // native mode requested for the end of the frame
constexpr int kWorkerOwned = 4;  // a worker holds the state

thread_local int t_luaDepth = 0;  // script files and handlers running on this thread

std::mutex g_logLock;
BoundedLogFile g_log;

std::mutex g_configLock;
std::vector<LuaPackageOpen> g_packages;
LuaStreamPusher g_streamPusher = nullptr;
LuaStreamReturner g_streamReturner = nullptr;

std::atomic<LuaManagerAccessor> g_accessor{nullptr};

std::atomic<CLuaManager::EndRequestCheck> g_endRequestCheck{nullptr};
// When a running script first saw the end request (steady-clock nanoseconds), 0 before.
std::atomic<int64_t> g_endRequestSeenAt{0};
constexpr int64_t kEndRequestGraceNs = 1000000000;  // a frame's scripts finish well within it

int64_t SteadyNanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Whether a script running now is to be stopped: the client was asked to end, the frame loop has
// not taken the request up yet, and a script saw the request more than the grace ago; or the end's
// own grace has passed, whatever holds it.
bool StopInForce() {
    const CLuaManager::EndRequestCheck check = g_endRequestCheck.load(std::memory_order_relaxed);
    const int asked = check ? check() : 0;
    if (asked == 0)
        return false;
    if (asked >= CLuaManager::kEndPastGrace)
        return true;
    const int64_t seen = g_endRequestSeenAt.load(std::memory_order_relaxed);
    return seen != 0 && SteadyNanoseconds() - seen >= kEndRequestGraceNs;
}

void LookAtEndRequest(lua_State* L, lua_Debug*);

// Sets how many instructions of the script running on `L` (a state or a coroutine) pass between
// two looks at the end request.
void LookEvery(lua_State* L, int instructions) {
    if (lua_gethookcount(L) != instructions)
        lua_sethook(L, LookAtEndRequest, LUA_MASKCOUNT, instructions);
}

// Runs every kInstructionsBetweenEndChecks instructions of any script on the state (coroutines
// inherit it as they are made): a script that runs on a second after the client was asked to end
// is stopped with an error. Once stopped, every instruction of that script raises the error again,
// so that a script which catches it (pcall, xpcall, coroutine.resume, a native call that reports
// its handler's error and returns) cannot run one more instruction before its host's call ends.
// Otherwise it costs an atomic load, and a look at the heap (a collection when it nears its bound).
void LookAtEndRequest(lua_State* L, lua_Debug*) {
    if (CLuaManager::IsEndStopDue(L))
        scripterrors::RaiseFormatted(L, "%s", CLuaManager::kEndStopText);
    CollectWhenHeapNearBound(L);
}

// The script's handler of an xpcall, called only while no stop is in force: a stop raised by the
// hook reaches the handler with the hook off (Lua runs no hook inside a hook's error), where a
// handler that loops would never be stopped. Upvalue 1: the script's handler.
int HandlerUnlessStopped(lua_State* L) {
    if (StopInForce()) {
        lua_pushstring(L, CLuaManager::kEndStopText);
        return 1;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, 1);
    return 1;
}

// xpcall and coroutine.resume, each the library's own (upvalue 1) followed by a look at the stop: a
// stopped script that caught its stop gets it again at once, through a path that is not the
// protected call's own. xpcall's handler is called only while no stop is in force. Upvalue 2:
// which of the two (the arguments are checked here, so that their messages name the function).
// pcall is left as it is: the stop leaves the hook looking at every instruction of its state, so
// the instruction after pcall raises the stop again; a wrapper would only add a C call level to
// every pcall, halving how deep protected calls nest. A coroutine has its hook of its own, hence
// the look after resume.
enum CatchingCall { kXpcall, kResume };

int CallThenLookAtStop(lua_State* L) {
    if (lua_tointeger(L, lua_upvalueindex(2)) == kXpcall) {
        luaL_checkany(L, 2);
        lua_settop(L, 2);
        lua_pushcclosure(L, HandlerUnlessStopped, 1);
    } else {
        if (lua_type(L, 1) != LUA_TTHREAD)
            scripterrors::RaiseArgument(L, 1, "coroutine expected");
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    if (StopInForce())
        return scripterrors::RaiseFormatted(L, "%s", CLuaManager::kEndStopText);
    return lua_gettop(L);
}

void GuardCatchingCall(lua_State* L, const char* library, const char* name, CatchingCall which) {
    if (library)
        lua_getglobal(L, library);
    else
        lua_pushvalue(L, LUA_GLOBALSINDEX);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, name);
        if (lua_iscfunction(L, -1)) {
            lua_pushinteger(L, which);
            lua_pushcclosure(L, CallThenLookAtStop, 2);
            lua_setfield(L, -2, name);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// The library functions through which a script catches errors, besides pcall (see above).
void GuardCatchingCalls(lua_State* L) {
    GuardCatchingCall(L, nullptr, "xpcall", kXpcall);
    GuardCatchingCall(L, LUA_COLIBNAME, "resume", kResume);
}

// Hosts with an open state, for the values of freed native objects. Recursive: emptying may run a
// collection step whose collectors free objects that report themselves as well.
std::recursive_mutex g_hostsLock;
std::vector<CLuaManager*> g_hosts;

}  // namespace

// A freed object's values are emptied on the states this thread owns now. A state owned by
// another thread at that moment (the script worker, or the main thread while a loading thread
// frees) is not touched: the range waits until its owner next runs Lua, or until the owner is
// about to make a script value of any object before that (SettleBeforeNewValue): the freed
// address may by then hold a new object, whose value must not share the freed object's box and
// go dead with it when the range is emptied. A script running on that other thread meanwhile
// races the freeing code whatever is done here; what matters is that no value of the object
// outlives the hand-back.
void CLuaManager::EmptyValuesInHosts(const void* first, size_t bytes) {
    std::lock_guard<std::recursive_mutex> guard(g_hostsLock);
    for (CLuaManager* host : g_hosts) {
        if (!host->GetLuaState())
            continue;
        if (host->CanUseStateOnThisThread()) {
            EmptyScriptValues(host->GetLuaState(), first, bytes);
        } else {
            host->m_GoneWaiting.emplace_back(first, bytes);
            // Before the memory is freed (the caller frees after this returns), so that the
            // thread that gets the address from the allocator next sees the handler.
            ScriptValues::SetNewValueHandler(SettleBeforeNewValue);
        }
    }
}

void CLuaManager::EmptyWaitingValues() {
    EmptyWaitingValuesOn(m_pState);
}

// Under the hosts' lock. `on` is the state or one of its coroutines, on the thread that owns it.
void CLuaManager::EmptyWaitingValuesOn(lua_State* on) {
    std::lock_guard<std::recursive_mutex> guard(g_hostsLock);
    if (m_GoneWaiting.empty() || !m_pState || !CanUseStateOnThisThread())
        return;
    std::vector<std::pair<const void*, size_t>> waiting;
    waiting.swap(m_GoneWaiting);
    for (const auto& range : waiting)
        EmptyScriptValues(on, range.first, range.second);
    DropNewValueHandlerWhenNothingWaits();
}

void CLuaManager::DropNewValueHandlerWhenNothingWaits() {
    for (CLuaManager* host : g_hosts)
        if (!host->m_GoneWaiting.empty())
            return;
    ScriptValues::SetNewValueHandler(nullptr);
}

// The owner of `state` is about to make a value of the object at `object`: every range waiting
// for it is emptied first (the next turn in Lua would empty them anyway). Coroutines share the
// registry of their state, which is how the host is found.
void CLuaManager::SettleBeforeNewValue(lua_State* state, const void* object) {
    (void)object;  // any address: settling all is as cheap as finding the one that holds it
    std::lock_guard<std::recursive_mutex> guard(g_hostsLock);
    const void* registry = lua_topointer(state, LUA_REGISTRYINDEX);
    for (CLuaManager* host : g_hosts) {
        if (host->m_pState && host->m_pRegistry == registry) {
            host->EmptyWaitingValuesOn(state);
            return;
        }
    }
}

namespace {

void PushStreamAsLightUserdata(lua_State* L, CStreamSerialize* stream) {
    lua_pushlightuserdata(L, stream);
}

LuaStreamPusher CurrentStreamPusher(LuaStreamReturner* returner) {
    std::lock_guard<std::mutex> guard(g_configLock);
    *returner = g_streamPusher ? g_streamReturner : nullptr;
    return g_streamPusher ? g_streamPusher : PushStreamAsLightUserdata;
}

std::string ErrorText(lua_State* L, int index) {
    const char* text = lua_tostring(L, index);
    return text ? text : "(error object is not a string)";
}

void PrintText(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

// Whether the first line of a message begins with a place, "chunk:line:" as Lua writes it.
bool StartsWithPlace(const char* message, size_t length) {
    for (size_t i = 1; i + 2 < length && message[i] != '\n'; ++i) {
        if (message[i] != ':' || message[i + 1] < '0' || message[i + 1] > '9')
            continue;
        size_t end = i + 1;
        while (end < length && message[end] >= '0' && message[end] <= '9')
            ++end;
        if (end < length && message[end] == ':')
            return true;
    }
    return false;
}

// Appends one frame of the traceback at `level` to the buffer, as Lua's own traceback writes it.
void AddTracebackFrame(lua_State* L, luaL_Buffer* b, lua_Debug* ar) {
    lua_getinfo(L, "Snl", ar);
    if (ar->currentline > 0)
        lua_pushfstring(L, "\n\t%s:%d:", ar->short_src, ar->currentline);
    else
        lua_pushfstring(L, "\n\t%s:", ar->short_src);
    luaL_addvalue(b);
    if (*ar->namewhat != '\0')
        lua_pushfstring(L, " in function '%s'", ar->name);
    else if (*ar->what == 'm')
        lua_pushliteral(L, " in main chunk");
    else if (*ar->what == 'C' || *ar->what == 't')
        lua_pushliteral(L, " ?");
    else
        lua_pushfstring(L, " in function <%s:%d>", ar->short_src, ar->linedefined);
    luaL_addvalue(b);
}

// The message handler of the host's protected calls. Upvalue 1: the line that says what could not
// run ("Unable to execute Lua script file: 'path'"). Makes the report: the error with the place it
// was raised first (the innermost script line, where the message does not begin with a place of
// its own), that line, and the calls that led there (the first 12 and the last 10 of a deep stack).
int DescribeScriptError(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, 1));
        lua_replace(L, 1);
    }
    size_t length = 0;
    const char* message = lua_tolstring(L, 1, &length);
    luaL_Buffer b;
    luaL_buffinit(L, &b);
    lua_Debug ar;
    if (!StartsWithPlace(message, length)) {
        for (int level = 1; lua_getstack(L, level, &ar); ++level) {
            lua_getinfo(L, "Sl", &ar);
            if (ar.currentline > 0) {
                lua_pushfstring(L, "%s:%d: ", ar.short_src, ar.currentline);
                luaL_addvalue(&b);
                break;
            }
        }
    }
    lua_pushvalue(L, 1);
    luaL_addvalue(&b);
    luaL_addchar(&b, '\n');
    lua_pushvalue(L, lua_upvalueindex(1));
    luaL_addvalue(&b);
    luaL_addstring(&b, "\nstack traceback:");
    constexpr int kFirstLevels = 12;
    constexpr int kLastLevels = 10;
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        lua_Debug next;
        const bool last = !lua_getstack(L, level + 1, &next);
        if (level > kFirstLevels && lua_getstack(L, level + kLastLevels, &next)) {
            // Jumps to the last levels.
            int end = level + kLastLevels;
            while (lua_getstack(L, end + 1, &next))
                ++end;
            luaL_addstring(&b, "\n\t...");
            level = end - kLastLevels;
            continue;
        }
        lua_getinfo(L, "Sn", &ar);
        // The native caller at the bottom that started the call says nothing; nor does a native
        // function called by native code (an entry's wrappers, each a "[C]: ?"): the entry itself
        // is named where the script called it.
        if (last && *ar.what == 'C' && level > 1)
            break;
        if (*ar.what == 'C' && *ar.namewhat == '\0')
            continue;
        AddTracebackFrame(L, &b, &ar);
    }
    luaL_pushresult(&b);
    return 1;
}

// Pushes the message handler for a protected call that runs `what`.
void PushErrorHandler(lua_State* L, const char* what) {
    lua_pushstring(L, what);
    lua_pushcclosure(L, DescribeScriptError, 1);
}

// The report of a protected call that failed with `status` and left its error at the top: what the
// handler made of a run-time error, otherwise (a memory error, an error in the handler, a load
// error) the message and then the line that says what could not run.
std::string ErrorReport(lua_State* L, int status, const std::string& what) {
    if (status == LUA_ERRRUN && lua_isstring(L, -1))
        return ErrorText(L, -1);
    return ErrorText(L, -1) + "\n" + what;
}

int LuaPanic(lua_State* L) {
    PrintText("Lua panic: " + ErrorText(L, -1) + "\n");
    return 0;
}

// ---- Opening the libraries (in protected mode) ----------------------------------------------------

int RequireModule(lua_State* L, const char* name) {
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    if (lua_pcall(L, 1, 0, 0) != 0) {
        PrintText(std::string("Unable to load the Lua module '") + name + "': " + ErrorText(L, -1) + "\n");
        lua_pop(L, 1);
        return 0;
    }
    return 1;
}

int RefuseNativeLibrary(lua_State* L) {
    return scripterrors::RaiseFormatted(L, "package.loadlib is not available: scripts do not load native libraries");
}

// Scripts load no native code of their own: they can write files into the documents folder and
// set package.cpath, so a native library they name could be one they wrote. package.loadlib
// raises a script error, and require keeps its preload and Lua-file searchers only (the C and
// all-in-one searchers leave package.loaders). The modules the host loaded before stay in
// package.loaded, so require "cjson" and require "bit" still answer.
void CloseNativeLoading(lua_State* L) {
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushcfunction(L, RefuseNativeLibrary);
    lua_setfield(L, -2, "loadlib");
    lua_getfield(L, -1, "loaders");  // preload, Lua files, C libraries, all-in-one libraries
    if (!lua_istable(L, -1))
        scripterrors::RaiseFormatted(L, "package.loaders is missing");
    for (int i = static_cast<int>(lua_objlen(L, -1)); i > 2; --i) {
        lua_pushnil(L);
        lua_rawseti(L, -2, i);
    }
    lua_pop(L, 2);
}

int OpenLibraries(lua_State* L) {
    static const luaL_Reg libs[] = {
        {"", luaopen_base},
        {LUA_LOADLIBNAME, luaopen_package},
        {LUA_TABLIBNAME, luaopen_table},
        {LUA_IOLIBNAME, luaopen_io},
        {LUA_OSLIBNAME, luaopen_os},
        {LUA_STRLIBNAME, luaopen_string},
        {LUA_MATHLIBNAME, luaopen_math},
    };
    for (const luaL_Reg& lib : libs) {
        lua_pushcfunction(L, lib.func);
        lua_pushstring(L, lib.name);
        lua_call(L, 1, 0);
    }
    GuardCatchingCalls(L);
    // The host's own native modules come only from the system's Lua 5.1 directory, never from
    // the working directory or a directory that downloads write into.
    lua_getglobal(L, LUA_LOADLIBNAME);
    lua_pushstring(L, CLIENT_LUA_CMOD_DIR "/?.so");
    lua_setfield(L, -2, "cpath");
    lua_pop(L, 1);
    OpenLuaFileLayer(L);
    OpenTextOnlyLoaders(L);
    luapatterns::OpenBoundedPatterns(L);
    RequireModule(L, "cjson");
    RequireModule(L, "bit");
    CloseNativeLoading(L);
    OpenLibraryChecks(L);
    // No script has run yet: the functions the globals hold now are the host's.
    scriptbase::KeepOpenedBaseLibrary(L);
    return 0;
}

int CollectGarbage(lua_State* L) {
    lua_gc(L, LUA_GCCOLLECT, 0);
    GiveBackScriptTableRoom(L);
    return 0;
}

int GiveBackTableRoom(lua_State* L) {
    GiveBackScriptTableRoom(L);
    return 0;
}

// The tables that most of their entries left are made anew once a script file or handler the host
// ran has ended (no script runs then, see ScriptValueBoxes.h).
void GiveBackTableRoomAfterCall(lua_State* L) {
    if (ScriptTableRoomDue(L) && lua_cpcall(L, GiveBackTableRoom, nullptr) != 0)
        lua_pop(L, 1);
}

struct PackageCall {
    LuaPackageOpen open;
};

int OpenPackage(lua_State* L) {
    auto* call = static_cast<PackageCall*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    call->open(L);
    return 0;
}

// ---- Handler resolution and calls (in protected mode) ---------------------------------------------

// A handler name split at '.', made before the lookup: the lookup runs in protected mode, where a
// Lua error would skip the destructors of C++ objects made there.
struct Resolution {
    explicit Resolution(const std::string& handlerName) : name(handlerName) {
        size_t start = 0;
        for (;;) {
            const size_t dot = name.find('.', start);
            parts.push_back(name.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
            if (dot == std::string::npos)
                break;
            start = dot + 1;
        }
    }
    const std::string& name;
    std::vector<std::string> parts;
    int ref = kNoRef;
    std::string message;  // why it failed
};

// Leaves the value named by the (dotted) name on the stack, or a message in r.message.
bool LookUpName(lua_State* L, Resolution& r) {
    lua_getglobal(L, r.parts[0].c_str());
    if (r.parts.size() > 1 && !lua_istable(L, -1)) {
        lua_pop(L, 1);
        r.message = "Unable to get the Lua event handler: '" + r.name + "' as first part is not a table";
        return false;
    }
    for (size_t i = 1; i < r.parts.size(); ++i) {
        lua_getfield(L, -1, r.parts[i].c_str());
        lua_remove(L, -2);
        if (i + 1 < r.parts.size() && !lua_istable(L, -1)) {
            lua_pop(L, 1);
            r.message = "Unable to get the Lua event handler: '" + r.name + "' as part #" + std::to_string(i + 1) +
                        " (" + r.parts[i] + ") is not a table";
            return false;
        }
    }
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        r.message = "The Lua event handler: '" + r.name + "' does not represent a Lua function";
        return false;
    }
    return true;
}

int ResolveToRef(lua_State* L) {
    auto* r = static_cast<Resolution*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    if (LookUpName(L, *r))
        r->ref = luaL_ref(L, LUA_REGISTRYINDEX);
    return 0;
}

struct HandlerCall {
    int ref = LUA_NOREF;
    const std::string* what = nullptr;  // the line of the report that names the handler
    int type = 0;
    int id = 0;
    CStreamSerialize* stream = nullptr;
    LuaStreamPusher pusher = nullptr;
    LuaStreamReturner returner = nullptr;
    int status = 0;
    bool result = false;
    std::string error;
};

int CallHandlerProtected(lua_State* L) {
    auto* c = static_cast<HandlerCall*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, c->ref);
    lua_pushnumber(L, c->type);
    lua_pushnumber(L, c->id);
    if (c->stream)
        c->pusher(L, c->stream);
    else
        lua_pushnil(L);
    c->status = CLuaManager::PCallWithReport(L, 3, 1, c->what->c_str());
    if (c->status != 0) {
        c->error = ErrorText(L, -1);
    } else {
        c->result = lua_isboolean(L, -1) ? lua_toboolean(L, -1) != 0 : true;
    }
    lua_pop(L, 1);
    if (c->stream && c->returner)
        c->returner(L, c->stream);
    return 0;
}

// A script file's text run as a chunk named by its path, with the host's message handler.
struct ChunkRun {
    const char* text;
    size_t size;
    const std::string* chunkName;  // '@' and the path: errors name the file as they do a dofile's
    const std::string* what;       // the line of the report that names the file
    int loadStatus = 0;            // LUA_ERRSYNTAX: the message begins with the file's name
    int runStatus = 0;             // the run's status; LUA_ERRRUN: the handler made the report
};

int RunChunkProtected(lua_State* L) {
    auto* run = static_cast<ChunkRun*>(lua_touserdata(L, 1));
    lua_pop(L, 1);
    PushErrorHandler(L, run->what->c_str());
    run->loadStatus = LoadTextChunk(L, run->text, run->size, run->chunkName->c_str());
    if (run->loadStatus != 0)
        return scripterrors::Raise(L);
    run->runStatus = lua_pcall(L, 0, 0, 1);
    if (run->runStatus != 0)
        return scripterrors::Raise(L);
    return 0;
}

// Counts a script file or handler running on this thread for its host.
class ExecutingScope {
public:
    explicit ExecutingScope(std::atomic<int>& depth) : m_depth(depth) {
        ++m_depth;
        ++t_luaDepth;
    }
    ~ExecutingScope() {
        --t_luaDepth;
        --m_depth;
    }

private:
    std::atomic<int>& m_depth;
};

}  // namespace

// ---- CLuaEventHandler ---------------------------------------------------------------------------------

CLuaEventHandler::CLuaEventHandler(lua_State* state, const std::string& functionName, const std::string& place)
    : m_pState(state), m_iFunctionRef(kNoRef), m_iSelfRef(kNoRef), m_bNeedsLookup(true),
      m_strFunctionName(functionName), m_strPlace(place) {}

CLuaEventHandler::~CLuaEventHandler() {
    if (!m_pState)
        return;
    if (m_iFunctionRef != kNoRef)
        luaL_unref(m_pState, LUA_REGISTRYINDEX, m_iFunctionRef);
    if (m_iSelfRef != kNoRef)
        luaL_unref(m_pState, LUA_REGISTRYINDEX, m_iSelfRef);
}

namespace {

// A registry reference to the function the name resolves to, or kNoRef after reporting why not
// (on the terminal and in the script log) when `say` is set, with where the handler was registered
// when `place` names it.
int ResolveNameToRef(lua_State* L, const std::string& name, bool say = true, const std::string& place = "") {
    Resolution r(name);
    const int top = lua_gettop(L);
    const std::string registered = place.empty() ? "" : " (registered at " + place + ")";
    if (lua_cpcall(L, ResolveToRef, &r) != 0) {
        if (say)
            CLuaManager::ReportScriptError("Unable to get the Lua event handler: '" + name + "' (" + ErrorText(L, -1) +
                                           ")" + registered);
        lua_settop(L, top);
        return kNoRef;
    }
    if (r.ref == kNoRef || r.ref == LUA_REFNIL) {
        if (say)
            CLuaManager::ReportScriptError(r.message + registered);
        return kNoRef;
    }
    return r.ref;
}

}  // namespace

bool CLuaEventHandler::PushNamedFunction(lua_State* state, const std::string& name) {
    const int ref = ResolveNameToRef(state, name);
    if (ref == kNoRef)
        return false;
    lua_rawgeti(state, LUA_REGISTRYINDEX, ref);
    luaL_unref(state, LUA_REGISTRYINDEX, ref);
    return true;
}

bool CLuaEventHandler::Call(int type, int id, CStreamSerialize* stream, LuaStreamPusher pusher,
                            LuaStreamReturner returner) {
    if (!m_pState)
        return false;
    if (m_bNeedsLookup) {
        // Said once: the name is tried again at every event until a script defines it.
        const int ref = ResolveNameToRef(m_pState, m_strFunctionName, !m_bSaidUnresolved, m_strPlace);
        m_bSaidUnresolved = true;
        if (ref == kNoRef)
            return false;
        m_iFunctionRef = ref;
        m_bNeedsLookup = false;
    }

    const int top = lua_gettop(m_pState);
    const std::string what = "Unable to call Lua event handler: '" + m_strFunctionName + "'";
    HandlerCall c;
    c.ref = m_iFunctionRef;
    c.what = &what;
    c.type = type;
    c.id = id;
    c.stream = stream;
    c.pusher = pusher ? pusher : PushStreamAsLightUserdata;
    c.returner = pusher ? returner : nullptr;
    const int status = lua_cpcall(m_pState, CallHandlerProtected, &c);
    if (status != 0) {
        c.error = ErrorText(m_pState, -1) + "\n" + what;
        c.status = status;
    }
    lua_settop(m_pState, top);
    if (c.status != 0) {
        CLuaManager::ReportScriptError(c.error);
        return false;
    }
    return c.result;
}

// ---- CLuaManager ----------------------------------------------------------------------------------

CLuaManager::CLuaManager() {
    m_MainThread.store(std::this_thread::get_id());
    Init();
}

CLuaManager::~CLuaManager() {
    CloseState();
    // The count of an error still coming as the host ends.
    SayRepeatedScriptErrors(true);
}

void CLuaManager::CloseState() {
    {
        // Handlers release their references while the state still exists.
        std::map<int, std::map<int, std::shared_ptr<CLuaEventHandler>>> handlers;
        {
            std::lock_guard<std::mutex> guard(m_handlerLock);
            handlers.swap(m_Handlers);
        }
    }
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        m_Queue.clear();
    }
    if (m_pState) {
        {
            // Objects the collectors free while the state closes have no values left to empty.
            std::lock_guard<std::recursive_mutex> guard(g_hostsLock);
            g_hosts.erase(std::remove(g_hosts.begin(), g_hosts.end(), this), g_hosts.end());
            m_GoneWaiting.clear();
            DropNewValueHandlerWhenNothingWaits();
            if (g_hosts.empty())
                ScriptValues::SetGoneHandler(nullptr);
        }
        lua_close(m_pState);
        m_pState = nullptr;
    }
}

int CLuaManager::Init() {
    m_Heap = LuaHeap{};
    m_Heap.limit = m_heapLimit;
    m_pState = lua_newstate(LuaHeapAllocate, &m_Heap);
    if (!m_pState) {
        PrintText("Unable to create the Lua state\n");
        return 0;
    }
    lua_atpanic(m_pState, LuaPanic);
    lua_sethook(m_pState, LookAtEndRequest, LUA_MASKCOUNT, kInstructionsBetweenEndChecks);
    {
        std::lock_guard<std::recursive_mutex> guard(g_hostsLock);
        m_pRegistry = lua_topointer(m_pState, LUA_REGISTRYINDEX);
        g_hosts.push_back(this);
        ScriptValues::SetGoneHandler(EmptyValuesInHosts);
    }
    if (lua_cpcall(m_pState, OpenLibraries, nullptr) != 0) {
        PrintText("Unable to open the Lua libraries: " + ErrorText(m_pState, -1) + "\n");
        lua_settop(m_pState, 0);
    }
    return 1;
}

int CLuaManager::RegisterPackages() {
    if (!m_pState)
        return 1;
    std::vector<LuaPackageOpen> packages{tolua_HostFunctions_open};
    {
        std::lock_guard<std::mutex> guard(g_configLock);
        packages.insert(packages.end(), g_packages.begin(), g_packages.end());
    }
    for (LuaPackageOpen open : packages) {
        if (!open)
            continue;
        PackageCall call{open};
        if (lua_cpcall(m_pState, OpenPackage, &call) != 0) {
            PrintText("Unable to register a Lua package: " + ErrorText(m_pState, -1) + "\n");
            lua_pop(m_pState, 1);
        }
    }
    // The packages registered their classes: the list of box caches is made again on next use,
    // and the classes' collectors are put out of the scripts' reach.
    lua_pushnil(m_pState);
    lua_setfield(m_pState, LUA_REGISTRYINDEX, ScriptValues::kBoxCachesKey);
    GuardScriptCollectors(m_pState);
    GuardClassTables(m_pState);
    GuardToluaFunctions(m_pState);
    return 1;
}

void CLuaManager::SetHeapLimit(size_t bytes) {
    m_heapLimit = bytes;
    m_Heap.limit = bytes;
}

int CLuaManager::DoFile(const std::string& path) {
    if (!m_pState || !CanUseStateOnThisThread())
        return 0;
    EmptyWaitingValues();
    ExecutingScope executing(m_iExecuteDepth);

    if (HeapNeedsCollection(m_pState))
        CollectNow();  // the garbage of a script that ran out of memory goes first
    FILE* file = OpenAppFileA(path.c_str(), "rb");
    if (!file)
        return 0;
    std::string text;
    try {
        char buffer[16384];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
            text.append(buffer, n);
    } catch (const std::bad_alloc&) {
        FileClose(file);
        ReportScriptError("not enough memory\nUnable to execute Lua script file: '" + path + "'");
        return 0;
    }
    FileClose(file);

    lua_State* L = m_pState;
    const int top = lua_gettop(L);
    const std::string what = "Unable to execute Lua script file: '" + path + "'";
    const std::string chunkName = "@" + path;
    ChunkRun run{text.data(), text.size(), &chunkName, &what};
    if (lua_cpcall(L, RunChunkProtected, &run) != 0) {
        // A load error that names no file (memory ran out) names it first.
        const bool named = run.runStatus != 0 || run.loadStatus == LUA_ERRSYNTAX;
        ReportScriptError((named ? "" : path + ": ") + ErrorReport(L, run.runStatus, what));
        lua_settop(L, top);
        GiveBackTableRoomAfterCall(L);
        return 0;
    }
    lua_settop(L, top);
    GiveBackTableRoomAfterCall(L);
    return 1;
}

int CLuaManager::RegisterEvent(int type, int id, const std::string& handlerName, const std::string& place) {
    auto handler = std::make_shared<CLuaEventHandler>(m_pState, handlerName, place);
    std::shared_ptr<CLuaEventHandler> old;
    {
        std::lock_guard<std::mutex> guard(m_handlerLock);
        old.swap(m_Handlers[type][id]);
        m_Handlers[type][id] = std::move(handler);
    }
    return 1;  // `old` releases its reference here, outside the lock
}

bool CLuaManager::UnregisterEvent(int type, int id) {
    std::shared_ptr<CLuaEventHandler> old;
    {
        std::lock_guard<std::mutex> guard(m_handlerLock);
        auto t = m_Handlers.find(type);
        if (t == m_Handlers.end())
            return false;
        auto h = t->second.find(id);
        if (h == t->second.end())
            return false;
        old = std::move(h->second);
        t->second.erase(h);
        if (t->second.empty())
            m_Handlers.erase(t);
    }
    return true;
}

bool CLuaManager::HasHandler(int type, int id) const {
    return FindHandler(type, id) != nullptr;
}

std::shared_ptr<CLuaEventHandler> CLuaManager::FindHandler(int type, int id) const {
    std::lock_guard<std::mutex> guard(m_handlerLock);
    auto t = m_Handlers.find(type);
    if (t == m_Handlers.end())
        return nullptr;
    auto h = t->second.find(id);
    return h == t->second.end() ? nullptr : h->second;
}

bool CLuaManager::CallEvent(int type, int id, CStreamSerialize* stream) {
    if (!m_pState)
        return false;
    if (!CanUseStateOnThisThread()) {
        QueuedEvent event;
        event.type = type;
        event.id = id;
        if (stream) {
            event.hasStream = true;
            if (const char* p = stream->getCurPtr())
                event.bytes.assign(p, stream->getRemainSize());
        }
        Enqueue(std::move(event));
        return false;
    }
    EmptyWaitingValues();
    // Events that waited for the main thread go first, in the order they were raised.
    if (t_luaDepth == 0 && std::this_thread::get_id() == m_MainThread.load())
        DeliverQueuedEvents();
    return CallEventNow(type, id, stream);
}

bool CLuaManager::CallEventNow(int type, int id, CStreamSerialize* stream) {
    ExecutingScope executing(m_iExecuteDepth);
    // A copy keeps the handler alive should it replace or unregister itself while it runs; it is
    // released before the executing count drops, so no Lua call follows the hand-back.
    std::shared_ptr<CLuaEventHandler> handler = FindHandler(type, id);
    if (!handler)
        return false;
    if (HeapNeedsCollection(m_pState))
        CollectNow();  // the garbage of a script that ran out of memory goes first
    LuaStreamReturner returner = nullptr;
    const LuaStreamPusher pusher = CurrentStreamPusher(&returner);
    const bool result = handler->Call(type, id, stream, pusher, returner);
    handler.reset();
    GiveBackTableRoomAfterCall(m_pState);
    return result;
}

int CLuaManager::Collect() {
    if (!m_pState)
        return 1;
    if (!CanUseStateOnThisThread()) {
        QueuedEvent event;
        event.collect = true;
        Enqueue(std::move(event));
        return 1;
    }
    return CollectNow();
}

int CLuaManager::CollectNow() {
    if (lua_cpcall(m_pState, CollectGarbage, nullptr) != 0) {
        ReportScriptError("Unable to collect Lua garbage: " + ErrorText(m_pState, -1) + "\n");
        lua_pop(m_pState, 1);
    }
    return 1;
}

int CLuaManager::Reset() {
    if (IsExecuting() || IsThisThreadInLua() || (m_iHandOver.load() & (kNative | kWorkerOwned)) ||
        std::this_thread::get_id() != m_MainThread.load())
        return 0;
    CloseState();
    Init();
    RegisterPackages();
    return 1;
}

void CLuaManager::Enqueue(QueuedEvent&& event) {
    std::lock_guard<std::mutex> guard(m_queueLock);
    m_Queue.push_back(std::move(event));
}

size_t CLuaManager::GetQueuedEventCount() const {
    std::lock_guard<std::mutex> guard(m_queueLock);
    return m_Queue.size();
}

int CLuaManager::DeliverQueuedEvents() {
    if (!m_pState || t_luaDepth != 0 || std::this_thread::get_id() != m_MainThread.load() || !CanUseStateOnThisThread())
        return 0;
    EmptyWaitingValues();
    std::vector<QueuedEvent> events;
    {
        std::lock_guard<std::mutex> guard(m_queueLock);
        events.swap(m_Queue);
    }
    int delivered = 0;
    for (size_t i = 0; i < events.size(); ++i) {
        // A handler may hand the state to the worker (non-deferred): the rest waits again.
        if (!CanUseStateOnThisThread()) {
            std::lock_guard<std::mutex> guard(m_queueLock);
            m_Queue.insert(m_Queue.begin(), std::make_move_iterator(events.begin() + i),
                           std::make_move_iterator(events.end()));
            break;
        }
        QueuedEvent& e = events[i];
        if (e.collect) {
            CollectNow();
        } else if (e.hasStream) {
            CStreamSerialize copy;
            if (!e.bytes.empty())
                copy.writeData(e.bytes.data(), static_cast<unsigned int>(e.bytes.size()));
            CallEventNow(e.type, e.id, &copy);
        } else {
            CallEventNow(e.type, e.id, nullptr);
        }
        ++delivered;
    }
    return delivered;
}

// ---- Hand-over ----------------------------------------------------------------------------------------

void CLuaManager::SetCanNotExecuteLua(bool value, int deferred) {
    int s = m_iHandOver.load();
    for (;;) {
        int n = s;
        if (deferred == 1) {
            n = value ? (s | kNativeNext) : (s & ~kNativeNext);
        } else {
            n = value ? (s | kNative | kNativeNext) : (s & ~(kNative | kNativeNext));
        }
        if (m_iHandOver.compare_exchange_weak(s, n))
            return;
    }
}

bool CLuaManager::IsCanNotExecuteLua() const {
    return (m_iHandOver.load() & (kNative | kWorkerOwned)) != 0;
}

bool CLuaManager::IsCanNotExecuteLuaNext() const {
    return (m_iHandOver.load() & kNativeNext) != 0;
}

void CLuaManager::EndFrame() {
    SayRepeatedScriptErrors(false);
    int s = m_iHandOver.load();
    while (s & kNativeNext) {
        if (m_iHandOver.compare_exchange_weak(s, (s | kNative) & ~kNativeNext))
            return;
    }
}

bool CLuaManager::BeginWorkerOwnership() {
    if (m_iExecuteDepth.load() != 0)
        return false;
    int s = m_iHandOver.load();
    if (!(s & kNative) || (s & kWorkerOwned))
        return false;
    if (!m_iHandOver.compare_exchange_strong(s, s | kWorkerOwned))
        return false;
    m_WorkerThread.store(std::this_thread::get_id());
    EmptyWaitingValues();
    return true;
}

void CLuaManager::EndWorkerOwnership() {
    m_WorkerThread.store(std::thread::id());
    m_iHandOver.store(0);
}

bool CLuaManager::CancelHandOver() {
    int s = m_iHandOver.load();
    while (!(s & kWorkerOwned)) {
        if (m_iHandOver.compare_exchange_weak(s, 0))
            return true;
    }
    return false;
}

bool CLuaManager::CanUseStateOnThisThread() const {
    const std::thread::id me = std::this_thread::get_id();
    const int s = m_iHandOver.load();
    if (s & kWorkerOwned)
        return m_WorkerThread.load() == me;
    if (me != m_MainThread.load())
        return false;
    // Native mode switched on from a running script: the main thread finishes what it runs (the
    // worker waits for it to leave Lua), but starts nothing new.
    return !(s & kNative) || t_luaDepth > 0;
}

void CLuaManager::SetMainThread() {
    m_MainThread.store(std::this_thread::get_id());
}

bool CLuaManager::IsThisThreadInLua() {
    return t_luaDepth > 0;
}

// ---- The end request ----------------------------------------------------------------------------------

bool CLuaManager::IsEndStopDue(lua_State* L) {
    const EndRequestCheck check = g_endRequestCheck.load(std::memory_order_relaxed);
    const int asked = check ? check() : 0;
    if (asked == 0) {
        if (g_endRequestSeenAt.load(std::memory_order_relaxed) != 0)
            g_endRequestSeenAt.store(0, std::memory_order_relaxed);
        if (lua_gethook(L) == &LookAtEndRequest)
            LookEvery(L, kInstructionsBetweenEndChecks);
        return false;
    }
    if (asked >= kEndPastGrace) {
        LookEvery(L, 1);
        return true;
    }
    const int64_t now = SteadyNanoseconds();
    int64_t seen = 0;
    if (g_endRequestSeenAt.compare_exchange_strong(seen, now) || now - seen < kEndRequestGraceNs)
        return false;
    LookEvery(L, 1);
    return true;
}

// ---- Script errors ------------------------------------------------------------------------------------

int CLuaManager::PCallWithReport(lua_State* L, int arguments, int results, const char* what) {
    const int handler = lua_gettop(L) - arguments;  // the function's place; the handler goes below it
    PushErrorHandler(L, what);
    lua_insert(L, handler);
    const int status = lua_pcall(L, arguments, results, handler);
    lua_remove(L, handler);
    if (status != 0 && !(status == LUA_ERRRUN && lua_isstring(L, -1))) {
        // Not made by the handler (a memory error, an error in the handler): the message, then what
        // could not run.
        if (!lua_isstring(L, -1)) {
            lua_pop(L, 1);
            lua_pushliteral(L, "(error object is not a string)");
        }
        lua_pushliteral(L, "\n");
        lua_pushstring(L, what);
        lua_concat(L, 3);
    }
    return status;
}

void CLuaManager::PushScriptPlace(lua_State* state) {
    lua_Debug ar;
    for (int level = 1; lua_getstack(state, level, &ar); ++level) {
        lua_getinfo(state, "Sl", &ar);
        if (ar.currentline > 0) {
            lua_pushfstring(state, "%s:%d: ", ar.short_src, ar.currentline);
            return;
        }
    }
    lua_pushliteral(state, "");
}

namespace {

// The reports made lately, so that one made again and again (a handler failing on every frame)
// is said whole once and then counted: its count is said about once a second while it comes, and
// once more when it stops, with the head of its first line to tell which it was. A report forgotten
// (not seen for a while, or pushed out by others) is said whole again.
struct RepeatedReport {
    std::string text;
    std::string head;           // the first line, cut to kRepeatHeadBytes
    unsigned long repeats = 0;  // made again since it or its count was last said
    std::chrono::steady_clock::time_point said;
    std::chrono::steady_clock::time_point seen;
};
std::mutex g_repeatLock;
std::vector<RepeatedReport> g_repeats;
constexpr size_t kRepeatsKept = 8;
constexpr std::chrono::seconds kRepeatSayEvery(1);
constexpr std::chrono::seconds kRepeatForgetAfter(10);
// A count line quotes no more of the first line than this: a message of a megabyte, counted every
// second, would fill the terminal and push everything else out of the log.
constexpr size_t kRepeatHeadBytes = 160;

// The first line of `text`, cut at a character's start past kRepeatHeadBytes, "..." marking the cut.
std::string RepeatHead(const std::string& text) {
    const size_t end = std::min(text.find('\n'), text.size());
    if (end <= kRepeatHeadBytes)
        return text.substr(0, end);
    return text.substr(0, utf8::CharacterStart(text.data(), kRepeatHeadBytes)) + "...";
}

void SayToTerminalAndLog(const std::string& text) {
    PrintText(text + "\n");
    CLuaManager::Log(text.c_str());
}

// The count of a report made again, and the head of its first line that tells which it was. Under
// g_repeatLock.
void SayRepeats(RepeatedReport& report, std::chrono::steady_clock::time_point now) {
    if (report.repeats == 0)
        return;
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%.1f", std::chrono::duration<double>(now - report.said).count());
    SayToTerminalAndLog("The script error \"" + report.head + "\" came again " + std::to_string(report.repeats) +
                        (report.repeats == 1 ? " time" : " times") + " in the last " + seconds + " s");
    report.repeats = 0;
    report.said = now;
}

// Says the report's count when it is due (always when `all`). Under g_repeatLock.
void SayIfDue(RepeatedReport& report, std::chrono::steady_clock::time_point now, bool all) {
    if (all || now - report.said >= kRepeatSayEvery)
        SayRepeats(report, now);
}

// Says the counts that are due (all of them when `all`) and forgets the reports that stopped
// coming. Under g_repeatLock.
void SayDueRepeats(std::chrono::steady_clock::time_point now, bool all) {
    for (RepeatedReport& report : g_repeats)
        SayIfDue(report, now, all);
    g_repeats.erase(std::remove_if(g_repeats.begin(), g_repeats.end(),
                                   [&](const RepeatedReport& report) {
                                       return all || (report.repeats == 0 && now - report.seen >= kRepeatForgetAfter);
                                   }),
                    g_repeats.end());
}

}  // namespace

// Script errors go to standard output and, so that they can be found on a device, to the log: whole,
// as long as the log can hold them (a longer one is cut with a note of what is left out). The same
// report made again is counted instead (RepeatedReport).
void CLuaManager::ReportScriptError(std::string text) {
    while (!text.empty() && text.back() == '\n')
        text.pop_back();
    constexpr size_t kMostShown = BoundedLogFile::kDefaultLimit - 256;
    if (text.size() > kMostShown) {
        const size_t left = text.size() - kMostShown;
        text.resize(kMostShown);
        text += "\n[... " + std::to_string(left) + " more bytes of this error are not shown]";
    }
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard<std::mutex> guard(g_repeatLock);
    SayDueRepeats(now, false);
    for (RepeatedReport& report : g_repeats) {
        if (report.text != text)
            continue;
        ++report.repeats;
        report.seen = now;
        SayIfDue(report, now, false);
        return;
    }
    if (g_repeats.size() >= kRepeatsKept) {
        SayRepeats(g_repeats.front(), now);
        g_repeats.erase(g_repeats.begin());
    }
    RepeatedReport report;
    report.head = RepeatHead(text);
    report.text = std::move(text);
    report.said = report.seen = now;
    SayToTerminalAndLog(report.text);
    g_repeats.push_back(std::move(report));
}

void CLuaManager::SayRepeatedScriptErrors(bool all) {
    std::lock_guard<std::mutex> guard(g_repeatLock);
    SayDueRepeats(std::chrono::steady_clock::now(), all);
}

// ---- Log ----------------------------------------------------------------------------------------------

int CLuaManager::OpenLuaLog() {
    {
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.Open(clientfiles::kScriptLog);
    }
    // What the device services say (a refused URL or notification, a service missing) is the
    // script author's to read as well.
    platform::SetDeviceServiceLog(&CLuaManager::Log);
    return 1;
}

void CLuaManager::Log(const char* text) {
    try {  // called from Lua: nothing may be thrown through it
        std::string line;
        FormatDateTime(GetCurrentTime64(), line);
        line += ':';
        line += text ? text : "";
        line += '\n';
        std::lock_guard<std::mutex> guard(g_logLock);
        g_log.Write(line.data(), line.size());
    } catch (const std::exception&) {
    }
}

void CLuaManager::HoldLogForEnd(int boundMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    while (!g_logLock.try_lock()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Never given back: the process ends holding it.
}

// ---- Configuration --------------------------------------------------------------------------------------

void CLuaManager::SetScriptPackages(const std::vector<LuaPackageOpen>& packages) {
    std::lock_guard<std::mutex> guard(g_configLock);
    g_packages = packages;
}

void CLuaManager::SetStreamPusher(LuaStreamPusher pusher, LuaStreamReturner returner) {
    std::lock_guard<std::mutex> guard(g_configLock);
    g_streamPusher = pusher;
    g_streamReturner = returner;
}

void CLuaManager::SetEndRequestCheck(EndRequestCheck check) {
    g_endRequestCheck.store(check);
}

void SetLuaManagerAccessor(LuaManagerAccessor accessor) {
    g_accessor.store(accessor);
}

CLuaManager* GetGameLuaManager() {
    LuaManagerAccessor accessor = g_accessor.load();
    return accessor ? accessor() : nullptr;
}
