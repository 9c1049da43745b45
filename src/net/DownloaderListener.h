#pragma once
// The scripts' download listener: after every piece of data a download stores it raises the
// script event (type, id) chosen with SetEventID, without a stream. The notification runs on the
// thread that runs the download; the script host queues it for the main thread when that thread
// does not own the Lua state. Every other notification does nothing.
#include "net/HttpDownloader.h"

class CDownloaderListener : public IDownloaderListener {
public:
    // The scripts' constructor; the script frees it with Release once its download has ended.
    static CDownloaderListener* Create() { return new CDownloaderListener(); }
    void Release() { delete this; }
    void SetEventID(int type, int id) {
        m_iEventType = type;
        m_iEventID = id;
    }
    int GetEventType() const { return m_iEventType; }
    int GetEventID() const { return m_iEventID; }

    void OnDownloading() override;

private:
    // Scripts set the pair before the first download; until then the listener raises (-1, -1),
    // which no handler is registered for.
    int m_iEventType = -1;
    int m_iEventID = -1;
};
