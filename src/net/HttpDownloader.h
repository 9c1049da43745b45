#pragma once
// Fetches one URL over HTTP (libcurl), into a file (from scratch, or resuming a partial file) or
// into a memory buffer, reporting progress to an optional listener. A transfer is synchronous:
// DownLoad returns when it has ended, on the caller's thread, after a header-only request (the URL
// without its query) that must answer 200.
//
// Only http and https URLs are fetched. Every transfer has a connect time-out and a low-speed
// limit (fewer than kLowSpeedBytes a second over 30 s), so a stalled server, or one that drips its
// bytes too slowly to be of use, ends it with a failure instead of blocking its thread. Sizes are
// 64-bit. A memory download takes its buffer size from the announced content length (at most
// kMaxMemoryDownload bytes); the buffer keeps one zero byte after its capacity so that the content
// reads as a C string.
//
// Every transfer is capped: by the downloader's size limit (SetSizeLimit; otherwise the client's
// largest download to a file, PatchLimits.h, or kMaxMemoryDownload in memory), and by the length
// the header-only request announced. A server announcing more is refused before the body; a body
// running past the cap ends the transfer as a failure, and a file written from scratch is then
// removed (a resumed one is cut back to what it held before).
//
// A download to a file is refused before its body when the length the response announces is more
// than the file system of its folder has free, and a write that fails (the disk full) ends the
// transfer as a failure. Either is said in one line naming the sizes, on the terminal and in the
// script log, and a file written from scratch is then removed.
//
// A downloader is used by one thread at a time; StopDownload is the one call meant for another
// thread (or a listener): the running transfer (its header-only request too) ends at once, as a
// failure, whether data comes or not. A stop asked while no transfer runs is forgotten by the next
// DownLoad, which begins by clearing it: a script that cancels after its download ended may start
// another. An owner whose stop must also hold for a transfer about to begin gives its own flag
// (HearStop), which every transfer asks as it asks StopDownload's. Once the client is
// asked to end (SetEndRequestCheck), every transfer hears it as a stop, within a tenth of a
// second: a script's blocking download does not hold the frame, and the end, for its server.
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

// The callbacks of a transfer, on the thread that runs it. An implementation that needs sizes
// asks its downloader.
class IDownloaderListener {
public:
    // The transfer is about to be configured.
    virtual void OnStartDownload() {}
    // After every piece of body data (also when the piece was not stored).
    virtual void OnDownloading() {}
    // The transfer completed.
    virtual void OnEndDownload() {}
    // A stop request was seen while data arrived.
    virtual void OnStopDownload() {}
    // The transfer failed.
    virtual void OnFailedDownload() {}
    // Never called by the downloader.
    virtual void OnDownloadExtra() {}
    virtual ~IDownloaderListener() = default;
};

class CSHttpDownloader {
public:
    static constexpr int64_t kMaxMemoryDownload = 256ll << 20;
    // The low-speed limit's rate: a transfer bringing less a second over the stall time is given
    // up (a 100 MB patch would take more than a day).
    static constexpr long kLowSpeedBytes = 1024;

    CSHttpDownloader();
    ~CSHttpDownloader();
    CSHttpDownloader(const CSHttpDownloader&) = delete;
    CSHttpDownloader& operator=(const CSHttpDownloader&) = delete;

    // The scripts' constructor and destructor.
    static CSHttpDownloader* Create() { return new CSHttpDownloader(); }
    void Release() { delete this; }

    // Runs one transfer. path: a file opened through the file layer (Documents), null or empty for
    // memory. flag 1 writes the file from scratch, 0 resumes it from its current size. 1 on
    // success, -1 otherwise.
    int DownLoad(const char* url, const char* path, IDownloaderListener* listener, int flag);
    // The same with a wide local path.
    int DownLoadW(const char* url, const wchar_t* path, IDownloaderListener* listener, int flag);
    // The header-only request: stores the announced length as the file size; true only for a 200
    // answer. The query string (from the first '?') is not sent. A stop ends it as a transfer.
    bool QueryFileSize(const char* url);
    // Ends the running transfer; safe from any thread.
    void StopDownload();
    // An owner's stop flag (nonzero: stop), heard by every later transfer, one about to begin too;
    // null hears none. It must outlive the downloader's transfers.
    void HearStop(const std::atomic<int>* flag) { m_pOwnerStop = flag; }
    // The last DownLoad succeeded; cleared as the next one begins.
    bool IsCompleted() const { return m_bCompleted; }
    // The content length the current response announced, 0 until known.
    int64_t GetDownloadFileSize() const { return m_iFileSize.load(); }
    // The bytes stored by this transfer plus the partial file's size when resuming.
    int64_t GetDownloadedSize() const { return m_iDownloadedSize.load(); }
    // The memory buffer (null when none was allocated).
    const char* GetDownloadString() const { return m_pBuffer; }

    // The most later transfers may bring, in bytes (a resumed file's earlier part included); 0
    // restores the default.
    void SetSizeLimit(int64_t bytes) { m_sizeLimit = bytes > 0 ? bytes : 0; }

    // The connect time-out and the low-speed limit (fewer than kLowSpeedBytes a second for that
    // many seconds ends the transfer) of later transfers; 15 and 30 seconds by default.
    void SetTimeouts(long connectSeconds, long stallSeconds);

    // The process's end request (nonzero once the client is asked to end), asked by every transfer
    // as it runs; null asks nothing. Set once, by the client's `main`.
    typedef int (*EndRequestCheck)();
    static void SetEndRequestCheck(EndRequestCheck check);

    // Opens and initialises libcurl once per process; the first transfer does it, so a client that
    // downloads nothing never loads it.
    static void GlobalInit();

private:
    int DoDownload(int flag);
    bool Probe(const char* url);
    // Runs a configured handle to its end on a multi handle of its own, which StopDownload wakes.
    int Perform(void* curl);
    void ConfigureTransfer(void* curl) const;
    // Refuses the transfer for bringing more than its cap: reports why once.
    void RefuseSize(int64_t bytes);
    static size_t WriteCallback(char* data, size_t size, size_t count, void* self);
    static size_t HeaderCallback(char* data, size_t size, size_t count, void* self);
    static int ProgressCallback(void* self, int64_t, int64_t, int64_t, int64_t);
    // Refuses a file download whose announced `bytes` its folder has no room for (`free` bytes).
    void RefuseRoom(int64_t bytes, int64_t free);
    // Says why the file's write failed, once the transfer has ended.
    void SayWriteFailed() const;
    // The URL as it may be printed: the query may carry a session's keys.
    std::string PrintableUrl() const { return m_strUrl.substr(0, m_strUrl.find('?')); }
    // Tells the listener that a stop ended the transfer, once a transfer.
    void SayStopped();
    // A stop was asked for this transfer, or the client is asked to end.
    bool StopAsked() const;

    std::string m_strUrl;
    std::string m_strPath;
    std::wstring m_wstrPath;
    FILE* m_pFile = nullptr;
    char* m_pBuffer = nullptr;
    int64_t m_iCapacity = 0;
    int64_t m_iWritePos = 0;
    void* m_pCurl = nullptr;
    std::mutex m_wakeLock;     // guards m_pMulti against a wake from another thread
    void* m_pMulti = nullptr;  // the running transfer's multi handle
    std::atomic<int64_t> m_iDownloadedSize{0};
    std::atomic<int64_t> m_iFileSize{0};
    bool m_bCompleted = false;
    std::atomic<bool> m_bStop{false};
    const std::atomic<int>* m_pOwnerStop = nullptr;
    IDownloaderListener* m_pListener = nullptr;
    long m_connectTimeout = 15;
    long m_stallTime = 30;
    int64_t m_sizeLimit = 0;
    // The running transfer's cap, and whether it was exceeded.
    int64_t m_iCap = 0;
    bool m_bTooLarge = false;
    // A file download: where it is written, whether its folder had no room for what the response
    // announced, and the error of a write that failed (0: none).
    std::string m_strLocation;
    bool m_bNoRoom = false;
    int m_iWriteError = 0;
    bool m_bStopSaid = false;
    // Memory mode: the buffer was sized (or found large enough) for this response; a response
    // without a content length is refused.
    bool m_bSized = false;
    bool m_bBufferFailed = false;
};
