#pragma once
// The script worker thread: a script runs one long handler on a thread of its own while the
// frames go on. start() asks for native frame mode at the end of the current frame (the main
// thread then runs the frame without Lua), registers the handler and starts the thread; the
// thread takes the Lua state once the frame has ended and the main thread has left Lua, calls
// handler(type, id, stream) with its run number (int32, 0 for the first run) in the stream, and
// hands the state back, which ends native mode.
#include "foundation/SpinLock.h"
#include "foundation/ThreadManager.h"

#include <atomic>

class CLuaManager;

class CGameThreadManager : public ThreadManager {
public:
    // The worker of the game's script host (GetGameLuaManager at start).
    CGameThreadManager();
    // The worker of the given host.
    explicit CGameThreadManager(CLuaManager* host);
    // Stops the thread first: one still waiting for the state gives up, one running its handler
    // is waited for. The handler stays registered (stop unregisters it).
    ~CGameThreadManager() override;

    // threadCount must be 1 (more would share one Lua state; one is started). Returns 1, or 0
    // when nothing was started: no host, no name, a count below 1, or the thread failed to start
    // (the request for native mode is then withdrawn).
    virtual int start(int threadCount, int type, int id, const char* handlerName);
    // Stops and waits for the thread, then unregisters the handler. A thread that has not taken
    // the state yet gives up and withdraws the request for native mode.
    void stop() override;
    // The thread body; returns 0. Called from a running script (which holds the state it would
    // wait for) it returns at once.
    int svc() override;

    int GetRunCount();

private:
    CLuaManager* m_pHost;                              // given, or null for the game's host
    std::atomic<CLuaManager*> m_pActiveHost{nullptr};  // the host of the last start
    std::atomic<int> m_iEventType{0};                  // written by start, read by the thread
    std::atomic<int> m_iEventID{0};
    int m_iRunCount = 0;
    CSpinLock m_RunCountLock;
};
