#include "game/GameThreadManager.h"

#include "foundation/StreamSerialize.h"
#include "foundation/Win32.h"
#include "game/script/LuaManager.h"

CGameThreadManager::CGameThreadManager() : m_pHost(nullptr) {}

CGameThreadManager::CGameThreadManager(CLuaManager* host) : m_pHost(host) {}

CGameThreadManager::~CGameThreadManager() {
    ThreadManager::stop();
}

int CGameThreadManager::start(int threadCount, int type, int id, const char* handlerName) {
    CLuaManager* host = m_pHost ? m_pHost : GetGameLuaManager();
    if (!host || !handlerName || threadCount < 1)
        return 0;
    m_pActiveHost.store(host);
    host->SetCanNotExecuteLua(true, 1);
    m_iEventType.store(type);
    m_iEventID.store(id);
    if (!host->RegisterEvent(type, id, handlerName))
        return 0;
    // Exactly one thread: a second one would run the handler on the same state.
    if (activate(1) != 1) {
        if (GetThreadCount() == 0)
            host->SetCanNotExecuteLua(false, 1);
        return 0;
    }
    return 1;
}

void CGameThreadManager::stop() {
    ThreadManager::stop();
    if (CLuaManager* host = m_pActiveHost.load())
        host->UnregisterEvent(m_iEventType.load(), m_iEventID.load());
}

int CGameThreadManager::svc() {
    CLuaManager* host = m_pActiveHost.load();
    // A script calling svc holds the state that svc waits for.
    if (!host || CLuaManager::IsThisThreadInLua())
        return 0;
    const int type = m_iEventType.load();
    const int id = m_iEventID.load();

    // Wait for the end of the frame that asked for native mode and for the main thread to leave
    // Lua. A stop before then withdraws the request, so that the frames do not stay native.
    while (!host->BeginWorkerOwnership()) {
        if (!IsRunning()) {
            host->CancelHandOver();
            return 0;
        }
        Sleep(1);
    }

    m_RunCountLock.Lock();
    const int run = m_iRunCount++;
    m_RunCountLock.Unlock();

    CStreamSerialize stream;
    stream.writeInt(run);
    host->CallEvent(type, id, &stream);
    // Nothing of this object is touched from here on: the handler may have deleted it.
    host->EndWorkerOwnership();
    return 0;
}

int CGameThreadManager::GetRunCount() {
    m_RunCountLock.Lock();
    const int n = m_iRunCount;
    m_RunCountLock.Unlock();
    return n;
}
