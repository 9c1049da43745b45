/*
 * Turns download progress into a script event, dropped while no script host exists.
 */
#include "net/DownloaderListener.h"

#include "game/script/LuaManager.h"

void CDownloaderListener::OnDownloading() {
    if (CLuaManager* host = GetGameLuaManager())
        host->CallEvent(m_iEventType, m_iEventID, nullptr);
}
