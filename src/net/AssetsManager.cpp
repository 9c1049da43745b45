/*
 * Runs one patch check or update at a time on a worker thread and brings its progress back to the
 * thread that calls Logic. Request claims the busy flag and starts the worker; the worker posts
 * events into a locked queue, and Logic takes them out and passes each to OnUpdateEvent. The
 * game's own manager forwards them to scripts, lending the unpack record by handle while the
 * handler runs. Stopping sets flags and wakes the transfer under way, then waits for the thread.
 */
#include "net/AssetsManager.h"

#include "foundation/ClientFiles.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/ScriptValues.h"
#include "foundation/StreamSerialize.h"
#include "foundation/ThreadManager.h"
#include "foundation/text/StringConvert.h"
#include "game/script/LuaManager.h"
#include "game/script/ScriptEvents.h"
#include "net/PatchLimits.h"

#include <cstdio>
#include <mutex>

// The worker of one request. It stops in its own destructor because svc uses its members, which
// are gone by the time the base's destructor runs.
class UpdateThreadManager : public ThreadManager {
public:
    UpdateThreadManager(AssetsManager* owner, int mode) : m_owner(owner), m_mode(mode) {}
    ~UpdateThreadManager() override { stop(); }
    int svc() override {
        m_owner->UpdateThreadProc(m_mode);
        return 0;
    }

private:
    AssetsManager* m_owner;
    int m_mode;
};

namespace {

// The records scripts can reach by handle: only the one of the event being handled.
std::mutex g_recordLock;
// 0 means that no record is lent. All three are touched only under g_recordLock.
int g_recordHandle = 0;
TUnpackFile* g_record = nullptr;
int g_nextHandle = 0;

int32_t Le32(const char* p) {
    return LittleEndian::ReadInt32(p);
}

std::wstring Wide(const char* text) {
    std::wstring wide;
    Utf8ToWideString(text, wide);
    return wide;
}

// The game's data root: the application bundle's directory.
std::wstring GameDataRoot() {
    wchar_t buffer[1024] = {0};
    GetBundleDirectoryW(1024, buffer);
    return buffer;
}

}  // namespace

// The order of `names` must match the order of the paths in TPatchUpdateStruct; its empty first
// entry only stands in for the root, which is set apart. The root and each joined path are cut to
// 259 characters.
void SetPatchPaths(TPatchUpdateStruct& patch, const std::wstring& dataRoot) {
    const std::wstring root = dataRoot.substr(0, 259);
    patch.paths[TPatchUpdateStruct::PATH_ROOT] = root;
    const std::wstring names[] = {std::wstring(),
                                  Wide(clientfiles::kVersionFile),
                                  Wide(clientfiles::kVersionDownload),
                                  Wide(clientfiles::kPatchArchive),
                                  Wide(clientfiles::kPatchDownload),
                                  L"temp\\a.tmp",
                                  L"temp\\m.tmp",
                                  L"temp\\r.tmp"};
    for (int i = 1; i < 8; ++i)
        patch.paths[i] = (root + L"/" + names[i]).substr(0, 259);
}

void RemoveGamePatchLeftovers() {
    TPatchUpdateStruct patch;
    SetPatchPaths(patch, GameDataRoot());
    RemovePatchRunLeftovers(patch);
}

// A handle kept from an earlier event no longer matches and gives null. The pointer outlives the
// lock, so it is good only within the handler of the event that lent it.
TUnpackFile* FindUnpackFileRecord(int handle) {
    std::lock_guard<std::mutex> guard(g_recordLock);
    return handle != 0 && handle == g_recordHandle ? g_record : nullptr;
}

AssetsManager::AssetsManager() = default;

AssetsManager::~AssetsManager() {
    // The thread must not outlive its manager: end what it does and wait for it.
    if (m_busy.load())
        StopRequest();
    JoinThread();
}

void AssetsManager::StopRequest() {
    // The flag first: a transfer or unpack about to begin sees it, one running is woken.
    m_patch.stop.store(1);
    // This wakes the update's transfer; the check's transfers have a stop flag of their own,
    // handled below. Holding m_checkLock keeps the running downloader alive during the call, as
    // CheckTransfer must take the same lock to withdraw it.
    m_patch.download.downloader.StopDownload();
    std::lock_guard<std::mutex> guard(m_checkLock);
    m_checkStop = 1;
    if (m_checkRunning)
        m_checkRunning->StopDownload();
}

// Runs `transfer` with its downloader known to StopRequest. Flag and pointer are handled under one
// lock, so a stop either comes first and the transfer never starts, or finds the downloader and
// wakes it.
bool AssetsManager::CheckTransfer(CSHttpDownloader& downloader, const std::function<bool()>& transfer) {
    {
        std::lock_guard<std::mutex> guard(m_checkLock);
        if (m_checkStop)
            return false;
        m_checkRunning = &downloader;
        downloader.HearStop(&m_checkStop);
    }
    // Run without the lock; otherwise StopRequest would wait for the very transfer it should end.
    const bool ok = transfer();
    std::lock_guard<std::mutex> guard(m_checkLock);
    m_checkRunning = nullptr;
    return ok;
}

void AssetsManager::JoinThread() {
    if (m_thread)
        m_thread->stop();
    m_thread.reset();
}

// The worker reads the list without a lock, so a change during a request is dropped. Servers are
// tried in the order added.
void AssetsManager::AddPatchUrl(const char* url) {
    if (url && *url && !m_busy.load())
        m_patchUrls.emplace_back(url);
}

void AssetsManager::SetVersionUrl(const char* url) {
    if (!m_busy.load())
        m_versionUrl = url ? url : "";
}

bool AssetsManager::Request(int mode) {
    bool idle = false;
    // The exchange lets just one caller through, even if two ask at once; the other gets false.
    if (!m_busy.compare_exchange_strong(idle, true))
        return false;
    JoinThread();  // the previous request's thread has ended; collect it
    {
        // A check is not held by an earlier stop; an update is (its flag stays set).
        std::lock_guard<std::mutex> guard(m_checkLock);
        m_checkStop = 0;
    }
    m_thread = std::make_unique<UpdateThreadManager>(this, mode);
    if (!m_thread->activate(1)) {
        // No worker will run to clear the flag, so without this each later request would be turned
        // away.
        m_busy.store(false);
        return false;
    }
    return true;
}

// Events already queued stay there, and the next Logic still delivers them.
void AssetsManager::RequestStop() {
    StopRequest();
    JoinThread();
}

void AssetsManager::UpdateThreadProc(int mode) {
    if (mode == 1)
        RunCheck();
    else
        RunUpdate();
    // Comes last, after the request's events are posted: from here on another Request may start
    // and the URLs may change.
    m_busy.store(false);
}

int AssetsManager::PatchCallback(intptr_t user, int code, intptr_t a, intptr_t b) {
    reinterpret_cast<AssetsManager*>(user)->Post(code, a, b);
    return 0;
}

// Called on the worker. The installer's record and file name may not last until Logic reads the
// event, so both are copied into it.
void AssetsManager::Post(int code, intptr_t a, intptr_t b) {
    auto event = std::make_unique<TUpdateEvent>();
    event->code = code;
    event->a = a;
    event->b = b;
    if (code == PUWM_UPDATING && a) {
        event->file = *reinterpret_cast<const TUnpackFile*>(a);
        event->name = event->file.pFileName ? event->file.pFileName : L"";
        // Both pointers lead into the event itself. They stay good in the queue because only the
        // unique_ptr moves, never the event.
        event->file.pFileName = event->name.data();
        event->a = reinterpret_cast<intptr_t>(&event->file);
    } else if (code == PUWM_ENDUPDATE) {
        event->a = 0;  // the installer's result record is gone once the event is read
    }
    m_lock.Lock();
    m_events.push_back(std::move(event));
    m_lock.Unlock();
}

// Empties the queue, including what arrives meanwhile. The lock is let go before the handler runs,
// so the worker can post during a slow one, and the event lives until its handler returns.
void AssetsManager::Logic() {
    for (;;) {
        m_lock.Lock();
        if (m_events.empty()) {
            m_lock.Unlock();
            return;
        }
        std::unique_ptr<TUpdateEvent> event = std::move(m_events.front());
        m_events.pop_front();
        m_lock.Unlock();
        OnUpdateEvent(event->code, event->a, event->b);
    }
}

void AssetsManager::OnUpdateEvent(int, intptr_t, intptr_t) {}

// Posts the bytes to download and the number of archives. A total of -1 means unknown, and 0 with
// no archives means up to date; look at the total first, since a failed step leaves the archives
// counted so far.
void AssetsManager::RunCheck() {
    // Stays 0 when the version file is missing or shorter than four bytes.
    int local = 0;
    if (FILE* file = OpenAppFileW(Wide(clientfiles::kVersionFile).c_str(), L"rb")) {
        char b[4];
        if (std::fread(b, 1, 4, file) == 4)
            local = Le32(b);
        FileClose(file);
    }
    int64_t total = -1;
    int count = 0;
    for (const std::string& base : m_patchUrls) {
        CSHttpDownloader version;
        version.SetSizeLimit(kMaxVersionFileBytes);
        const std::string versionUrl = base + "/versionid.dat";
        if (!CheckTransfer(version, [&] { return version.DownLoad(versionUrl.c_str(), "", nullptr, 1) == 1; }) ||
            version.GetDownloadedSize() < 4 || !version.GetDownloadString())
            continue;
        const int newest = Le32(version.GetDownloadString());
        if (local < newest) {
            CSHttpDownloader size;
            const std::string direct = base + "/" + std::to_string(local) + "_" + std::to_string(newest) + ".7z";
            // From version 5 to 8 it first asks for 5_8.7z; failing that, it adds up 5_6, 6_7 and
            // 7_8, giving a count of 3. With a gap of one the single step would be the same file,
            // so it is not asked for again.
            if (CheckTransfer(size, [&] { return size.QueryFileSize(direct.c_str()); })) {
                total = size.GetDownloadFileSize();
                count = 1;
            } else if (static_cast<int64_t>(newest) - local >= 2) {
                total = 0;
                for (int u = local; u < newest; ++u) {
                    CSHttpDownloader step;
                    const std::string url = base + "/" + std::to_string(u) + "_" + std::to_string(u + 1) + ".7z";
                    if (!CheckTransfer(step, [&] { return step.QueryFileSize(url.c_str()); })) {
                        // A chain with a step missing is of no use, so the partial sum is thrown
                        // away.
                        total = -1;
                        break;
                    }
                    total += step.GetDownloadFileSize();
                    ++count;
                }
            }
        } else {
            total = 0;
        }
        // The first server to give a version settles the result, even when its archives were not
        // found; the others serve only when that reply fails.
        break;
    }
    {
        // A stopped check knows nothing: it reports as one no server answered.
        std::lock_guard<std::mutex> guard(m_checkLock);
        if (m_checkStop)
            total = -1;
    }
    Post(PUWM_CHECKUPDATE, static_cast<intptr_t>(total), count);
}

void AssetsManager::RunUpdate() {
    TPatchUpdateStruct& p = m_patch;
    p.callback = &AssetsManager::PatchCallback;
    p.user = reinterpret_cast<intptr_t>(this);
    p.servers = m_patchUrls;
    p.versionUrl = m_versionUrl;
    // The update's stop holds for a transfer about to begin as well as the one running.
    p.download.downloader.HearStop(&p.stop);
    // Without servers RunPatchUpdate is not called, and nothing is posted here.
    if (p.servers.empty())
        return;
    SetPatchPaths(p, m_dataRoot);
    RunPatchUpdate(&p);
}

GameAssetsManager::GameAssetsManager() {
    m_dataRoot = GameDataRoot();
}

void GameAssetsManager::OnUpdateEvent(int code, intptr_t a, intptr_t b) {
    CLuaManager* host = GetGameLuaManager();
    if (!host)
        return;
    // Scripts get an int, which a 64-bit pointer would not fit; that is why an unpack record goes
    // out as a handle.
    int first = static_cast<int>(a);
    if (code == PUWM_UPDATING) {
        // Scripts get a handle that TUnpackFile.cast turns into the record while this runs.
        std::lock_guard<std::mutex> guard(g_recordLock);
        // Wraps from the largest int to 1, skipping 0, which stands for no record.
        g_nextHandle = g_nextHandle == 0x7fffffff ? 1 : g_nextHandle + 1;
        g_recordHandle = g_nextHandle;
        g_record = reinterpret_cast<TUnpackFile*>(a);
        first = g_recordHandle;
    }
    CStreamSerialize stream;
    stream.writeInt(code);
    stream.writeInt(first);
    stream.writeInt(static_cast<int>(b));
    // g_recordLock is free by now: a handler that looks up its record takes it through
    // FindUnpackFileRecord and would deadlock otherwise.
    host->CallEvent(ScriptEvent::System, ScriptEvent::OnUpdatePatchProcess, &stream);
    if (code == PUWM_UPDATING) {
        {
            std::lock_guard<std::mutex> guard(g_recordLock);
            g_recordHandle = 0;
            g_record = nullptr;
        }
        // The record is the event's, freed once this returns: a value of it a handler kept is dead.
        ScriptValues::Gone(reinterpret_cast<const TUnpackFile*>(a));
    }
}
