#include "net/HttpDownloader.h"

#include "foundation/FileSystem.h"
#include "foundation/text/StringConvert.h"
#include "game/script/LuaManager.h"
#include "net/PatchLimits.h"

#include <curl/curl.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <type_traits>

namespace {

// libcurl is opened when the first transfer needs it instead of being linked: the libraries it
// brings (TLS, Kerberos, LDAP, SSH, IDN and more, about two dozen) were mapped and relocated at
// every start of the client, before its first frame, whether it downloaded anything or not.
struct HttpCurlLibrary {
    bool ready = false;
    CURLcode (*globalInit)(long flags) = nullptr;
    CURL* (*easyInit)() = nullptr;
    CURLcode (*easySetopt)(CURL* curl, CURLoption option, ...) = nullptr;
    CURLcode (*easyPerform)(CURL* curl) = nullptr;
    CURLcode (*easyGetinfo)(CURL* curl, CURLINFO info, ...) = nullptr;
    void (*easyCleanup)(CURL* curl) = nullptr;
    // A transfer runs on a multi handle of its own, which another thread can wake.
    CURLM* (*multiInit)() = nullptr;
    CURLMcode (*multiAddHandle)(CURLM* multi, CURL* curl) = nullptr;
    CURLMcode (*multiRemoveHandle)(CURLM* multi, CURL* curl) = nullptr;
    CURLMcode (*multiPerform)(CURLM* multi, int* running) = nullptr;
    CURLMcode (*multiPoll)(CURLM* multi, curl_waitfd* extra, unsigned count, int timeoutMs, int* ready) = nullptr;
    CURLMcode (*multiWakeup)(CURLM* multi) = nullptr;
    CURLMsg* (*multiInfoRead)(CURLM* multi, int* left) = nullptr;
    CURLMcode (*multiCleanup)(CURLM* multi) = nullptr;
};

template <typename Function>
bool FindHttpCurlSymbol(void* library, const char* name, Function* out) {
    *out = reinterpret_cast<Function>(dlsym(library, name));
    return *out != nullptr;
}

// Opens and initialises libcurl once per process; not ready when it is missing or refuses to start,
// and every transfer then fails. Its global initialisation is safe beside other threads from
// libcurl 7.84 on (the thread-safe build every current distribution ships).
const HttpCurlLibrary& HttpCurl() {
    static HttpCurlLibrary curl;
    static std::once_flag once;
    std::call_once(once, [] {
        void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
        if (!library) {
            const char* why = dlerror();
            std::fprintf(stderr, "HTTP downloads are off: libcurl could not be opened (%s)\n", why ? why : "unknown");
            return;
        }
        HttpCurlLibrary loaded;
        if (!FindHttpCurlSymbol(library, "curl_global_init", &loaded.globalInit) ||
            !FindHttpCurlSymbol(library, "curl_easy_init", &loaded.easyInit) ||
            !FindHttpCurlSymbol(library, "curl_easy_setopt", &loaded.easySetopt) ||
            !FindHttpCurlSymbol(library, "curl_easy_perform", &loaded.easyPerform) ||
            !FindHttpCurlSymbol(library, "curl_easy_getinfo", &loaded.easyGetinfo) ||
            !FindHttpCurlSymbol(library, "curl_easy_cleanup", &loaded.easyCleanup) ||
            !FindHttpCurlSymbol(library, "curl_multi_init", &loaded.multiInit) ||
            !FindHttpCurlSymbol(library, "curl_multi_add_handle", &loaded.multiAddHandle) ||
            !FindHttpCurlSymbol(library, "curl_multi_remove_handle", &loaded.multiRemoveHandle) ||
            !FindHttpCurlSymbol(library, "curl_multi_perform", &loaded.multiPerform) ||
            !FindHttpCurlSymbol(library, "curl_multi_poll", &loaded.multiPoll) ||
            !FindHttpCurlSymbol(library, "curl_multi_wakeup", &loaded.multiWakeup) ||
            !FindHttpCurlSymbol(library, "curl_multi_info_read", &loaded.multiInfoRead) ||
            !FindHttpCurlSymbol(library, "curl_multi_cleanup", &loaded.multiCleanup) ||
            loaded.globalInit(CURL_GLOBAL_ALL) != CURLE_OK) {
            std::fprintf(stderr, "HTTP downloads are off: libcurl did not start\n");
            dlclose(library);
            return;
        }
        // Kept open for the rest of the process, as a linked library would be.
        loaded.ready = true;
        curl = loaded;
    });
    return curl;
}

std::atomic<CSHttpDownloader::EndRequestCheck> g_endRequestCheck{nullptr};

// How long a transfer's wait lasts at most before it looks at the end request again.
constexpr int kEndLookMs = 100;

}  // namespace

void CSHttpDownloader::SetEndRequestCheck(EndRequestCheck check) {
    g_endRequestCheck.store(check);
}

bool CSHttpDownloader::StopAsked() const {
    if (m_bStop.load() || (m_pOwnerStop && m_pOwnerStop->load() != 0))
        return true;
    const EndRequestCheck check = g_endRequestCheck.load(std::memory_order_relaxed);
    return check && check() != 0;
}

void CSHttpDownloader::GlobalInit() {
    HttpCurl();
}

CSHttpDownloader::CSHttpDownloader() = default;

CSHttpDownloader::~CSHttpDownloader() {
    delete[] m_pBuffer;
}

void CSHttpDownloader::SetTimeouts(long connectSeconds, long stallSeconds) {
    m_connectTimeout = connectSeconds;
    m_stallTime = stallSeconds;
}

static_assert(std::is_same<curl_off_t, int64_t>::value, "libcurl's progress callback takes 64-bit sizes");

int CSHttpDownloader::ProgressCallback(void* arg, int64_t, int64_t, int64_t, int64_t) {
    // Perform sees a stop between libcurl's calls (StopDownload wakes its wait), and the write
    // callback as the body comes. libcurl calls this one inside its own calls, between its reads:
    // a stop is heard there too while it reads what reaches no write callback, the headers and the
    // header-only request before a download.
    CSHttpDownloader* self = static_cast<CSHttpDownloader*>(arg);
    if (!self->StopAsked())
        return 0;
    self->SayStopped();
    return 1;
}

void CSHttpDownloader::SayStopped() {
    // Whichever callback sees the stop first tells the listener, once a transfer; the header-only
    // request before it has no listener calls.
    if (m_bStopSaid || !m_pCurl)
        return;
    m_bStopSaid = true;
    if (m_pListener)
        m_pListener->OnStopDownload();
}

void CSHttpDownloader::ConfigureTransfer(void* handle) const {
    CURL* curl = static_cast<CURL*>(handle);
    const HttpCurlLibrary& lib = HttpCurl();
    lib.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
    lib.easySetopt(curl, CURLOPT_NOPROGRESS, 0L);
    lib.easySetopt(curl, CURLOPT_XFERINFOFUNCTION, ProgressCallback);
    lib.easySetopt(curl, CURLOPT_XFERINFODATA, this);
    lib.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    lib.easySetopt(curl, CURLOPT_CONNECTTIMEOUT, m_connectTimeout);
    lib.easySetopt(curl, CURLOPT_LOW_SPEED_LIMIT, kLowSpeedBytes);
    lib.easySetopt(curl, CURLOPT_LOW_SPEED_TIME, m_stallTime);
}

// A stop asked while no transfer ran is not this transfer's: it is cleared first, and a download
// that fails before its transfer does not keep the last one's completion.
int CSHttpDownloader::DownLoad(const char* url, const char* path, IDownloaderListener* listener, int flag) {
    m_bStop.store(false);
    m_bCompleted = false;
    m_strPath = path ? path : "";
    m_wstrPath.clear();
    m_strUrl = url ? url : "";
    m_pListener = listener;
    m_iDownloadedSize.store(0);
    m_iFileSize.store(0);
    return DoDownload(flag);
}

int CSHttpDownloader::DownLoadW(const char* url, const wchar_t* path, IDownloaderListener* listener, int flag) {
    m_bStop.store(false);
    m_bCompleted = false;
    m_strPath.clear();
    m_wstrPath = path ? path : L"";
    m_strUrl = url ? url : "";
    m_pListener = listener;
    m_iDownloadedSize.store(0);
    m_iFileSize.store(0);
    return DoDownload(flag);
}

bool CSHttpDownloader::QueryFileSize(const char* url) {
    m_bStop.store(false);
    return Probe(url);
}

void CSHttpDownloader::StopDownload() {
    m_bStop.store(true);
    std::lock_guard<std::mutex> guard(m_wakeLock);
    if (m_pMulti)
        HttpCurl().multiWakeup(static_cast<CURLM*>(m_pMulti));
}

int CSHttpDownloader::Perform(void* handle) {
    CURL* curl = static_cast<CURL*>(handle);
    const HttpCurlLibrary& lib = HttpCurl();
    CURLM* multi = lib.multiInit();
    if (!multi)
        return static_cast<int>(CURLE_OUT_OF_MEMORY);
    if (lib.multiAddHandle(multi, curl) != CURLM_OK) {
        lib.multiCleanup(multi);
        return static_cast<int>(CURLE_OUT_OF_MEMORY);
    }
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_pMulti = multi;
    }
    CURLcode result = CURLE_FAILED_INIT;
    for (;;) {
        // Seen here as soon as StopDownload wakes the wait, whatever the server does; the end
        // request within a wait's bound.
        if (StopAsked()) {
            SayStopped();
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        int running = 0;
        if (lib.multiPerform(multi, &running) != CURLM_OK)
            break;
        if (running == 0) {
            int left = 0;
            while (CURLMsg* message = lib.multiInfoRead(multi, &left))
                if (message->msg == CURLMSG_DONE && message->easy_handle == curl)
                    result = message->data.result;
            break;
        }
        if (lib.multiPoll(multi, nullptr, 0, kEndLookMs, nullptr) != CURLM_OK)
            break;
    }
    {
        std::lock_guard<std::mutex> guard(m_wakeLock);
        m_pMulti = nullptr;
    }
    lib.multiRemoveHandle(multi, curl);
    lib.multiCleanup(multi);
    return static_cast<int>(result);
}

bool CSHttpDownloader::Probe(const char* url) {
    if (!url)
        return false;
    const HttpCurlLibrary& lib = HttpCurl();
    if (!lib.ready)
        return false;
    std::string probe(url);
    const size_t query = probe.find('?');
    if (query != std::string::npos)
        probe.resize(query);
    CURL* curl = lib.easyInit();
    if (!curl)
        return false;
    ConfigureTransfer(curl);
    lib.easySetopt(curl, CURLOPT_URL, probe.c_str());
    lib.easySetopt(curl, CURLOPT_NOBODY, 1L);
    bool ok = false;
    if (Perform(curl) == static_cast<int>(CURLE_OK)) {
        curl_off_t length = -1;
        if (lib.easyGetinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            m_iFileSize.store(static_cast<int64_t>(length));
        long code = 0;
        ok = lib.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200;
    }
    lib.easyCleanup(curl);
    return ok;
}

namespace {

// The bytes free for this process on the file system of `folder`; -1 when unknown.
int64_t FreeBytes(const std::string& folder) {
    std::error_code ec;
    const std::filesystem::space_info space = std::filesystem::space(folder, ec);
    if (ec || space.available > static_cast<std::uintmax_t>(INT64_MAX))
        return -1;
    return static_cast<int64_t>(space.available);
}

std::string Folder(const std::string& location) {
    const std::string folder = std::filesystem::path(location).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

// A line for the player and for the script's author.
void Say(const std::string& text) {
    std::printf("%s\n", text.c_str());
    std::fflush(stdout);
    CLuaManager::Log(text.c_str());
}

}  // namespace

void CSHttpDownloader::RefuseSize(int64_t bytes) {
    if (m_bTooLarge)
        return;
    m_bTooLarge = true;
    Say("Download of " + PrintableUrl() + " refused: it brings " + std::to_string(bytes) +
        " bytes or more, and at most " + std::to_string(m_iCap) + " are accepted");
}

void CSHttpDownloader::RefuseRoom(int64_t bytes, int64_t free) {
    m_bNoRoom = true;
    Say("Download of " + PrintableUrl() + " refused: it brings " + std::to_string(bytes) + " bytes, and " +
        Folder(m_strLocation) + " has " + std::to_string(free) + " bytes free");
}

void CSHttpDownloader::SayWriteFailed() const {
    std::string text = "Download of " + PrintableUrl() + " failed: writing " + m_strLocation + " stopped after " +
                       std::to_string(m_iDownloadedSize.load()) + " bytes";
    if (m_iFileSize.load() > 0)
        text += " of " + std::to_string(m_iFileSize.load());
    text += std::string(" (") + std::strerror(m_iWriteError) + ")";
    const int64_t free = FreeBytes(Folder(m_strLocation));
    if (free >= 0)
        text += "; " + Folder(m_strLocation) + " has " + std::to_string(free) + " bytes free";
    Say(text);
}

int CSHttpDownloader::DoDownload(int flag) {
    if (StopAsked())
        return -1;
    if (!Probe(m_strUrl.c_str()))
        return -1;
    // The cap: what this download is for, and no more than the header-only request announced
    // when it asked for the same thing (without a query, the very URL).
    const bool toFile = !m_wstrPath.empty() || !m_strPath.empty();
    int64_t cap = m_sizeLimit > 0 ? m_sizeLimit : toFile ? GetPatchLimits().maxDownloadBytes : kMaxMemoryDownload;
    if (!toFile)
        cap = std::min(cap, kMaxMemoryDownload);
    m_iCap = cap;
    m_bTooLarge = false;
    const int64_t announced = m_iFileSize.load();
    if (m_strUrl.find('?') == std::string::npos && announced > 0) {
        if (announced > cap) {
            RefuseSize(announced);
            return -1;
        }
        m_iCap = announced;
    }
    m_iFileSize.store(0);

    const HttpCurlLibrary& lib = HttpCurl();
    CURL* curl = lib.ready ? lib.easyInit() : nullptr;
    if (!curl)
        return -1;
    m_pCurl = curl;
    if (m_pListener)
        m_pListener->OnStartDownload();
    ConfigureTransfer(curl);
    lib.easySetopt(curl, CURLOPT_URL, m_strUrl.c_str());
    lib.easySetopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    lib.easySetopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    lib.easySetopt(curl, CURLOPT_WRITEDATA, this);
    lib.easySetopt(curl, CURLOPT_HEADERDATA, this);
    // An error status is a failed transfer, not a body to store.
    lib.easySetopt(curl, CURLOPT_FAILONERROR, 1L);

    m_iDownloadedSize.store(0);
    m_iWritePos = 0;
    m_bBufferFailed = false;
    m_bSized = false;
    m_bStopSaid = false;
    m_bNoRoom = false;
    m_iWriteError = 0;
    m_strLocation.clear();
    if (m_pBuffer)
        m_pBuffer[0] = '\0';
    std::string location;  // where the file is written, to remove it when the transfer is refused
    if (toFile) {
        std::wstring wide = m_wstrPath;
        if (wide.empty())
            Utf8ToWideString(m_strPath.c_str(), wide);
        GetAppFileWriteLocationW(wide.c_str(), location);
        m_strLocation = location;
        if (!m_wstrPath.empty())
            m_pFile = OpenAppFileW(m_wstrPath.c_str(), flag == 1 ? L"wb" : L"a+b");
        else
            m_pFile = OpenAppFileA(m_strPath.c_str(), flag == 1 ? "wb" : "a+b");
        if (!m_pFile) {
            lib.easyCleanup(curl);
            m_pCurl = nullptr;
            return -1;
        }
        if (flag != 1 && fseeko(m_pFile, 0, SEEK_END) == 0) {
            const off_t size = ftello(m_pFile);
            if (size > 0)
                m_iDownloadedSize.store(static_cast<int64_t>(size));
            fseeko(m_pFile, 0, SEEK_SET);  // appending still writes at the end
        }
    }
    const int64_t before = m_iDownloadedSize.load();
    if (before >= 1)
        lib.easySetopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(before));
    if (before > m_iCap)
        RefuseSize(before);

    const CURLcode result = m_bTooLarge ? CURLE_FILESIZE_EXCEEDED : static_cast<CURLcode>(Perform(curl));
    m_bCompleted = result == CURLE_OK && !m_bBufferFailed && !m_bTooLarge && !m_bNoRoom && m_iWriteError == 0;
    if (m_pListener) {
        if (m_bCompleted)
            m_pListener->OnEndDownload();
        else
            m_pListener->OnFailedDownload();
    }
    if (m_pFile) {
        // Bytes past the cap are not what was asked for: a refused transfer keeps none of its own.
        bool cut = !m_bTooLarge || before <= 0;
        if (!cut && std::fflush(m_pFile) == 0)
            cut = ftruncate(fileno(m_pFile), static_cast<off_t>(before)) == 0;
        fclose(m_pFile);
        if (!cut)
            std::printf("The partial download %s could not be cut back to its %lld bytes\n", location.c_str(),
                        static_cast<long long>(before));
        m_pFile = nullptr;
        // A file from scratch whose write failed goes too: it would hold the full disk's last room.
        if ((m_bTooLarge || m_bNoRoom || m_iWriteError != 0) && before <= 0 && !location.empty())
            std::remove(location.c_str());
    }
    // Said once the room the partial file held is back, so that the script log can take it.
    if (m_iWriteError != 0)
        SayWriteFailed();
    lib.easyCleanup(curl);
    m_pCurl = nullptr;
    return m_bCompleted ? 1 : -1;
}

size_t CSHttpDownloader::WriteCallback(char* data, size_t size, size_t count, void* arg) {
    CSHttpDownloader* self = static_cast<CSHttpDownloader*>(arg);
    const size_t bytes = size * count;
    if (self->StopAsked()) {
        self->SayStopped();
        return 0;  // a short write: the transfer ends as failed
    }
    size_t answer = 0;
    if (static_cast<uint64_t>(bytes) > static_cast<uint64_t>(self->m_iCap - self->m_iDownloadedSize.load())) {
        self->RefuseSize(self->m_iDownloadedSize.load() + static_cast<int64_t>(bytes));
    } else if (self->m_pFile && self->m_iWriteError == 0) {
        errno = 0;
        const size_t written = fwrite(data, size, count, self->m_pFile);
        // Bytes still in the stream's buffer are not on the disk: a flush that fails fails the
        // write, and the transfer ends there.
        if (written == count && fflush(self->m_pFile) == 0) {
            self->m_iDownloadedSize.fetch_add(static_cast<int64_t>(bytes));
            answer = written;
        } else {
            self->m_iWriteError = errno != 0 ? errno : EIO;
        }
    } else if (self->m_pBuffer && self->m_bSized && !self->m_bBufferFailed && self->m_iWritePos <= self->m_iCapacity &&
               static_cast<uint64_t>(bytes) <= static_cast<uint64_t>(self->m_iCapacity - self->m_iWritePos)) {
        std::memcpy(self->m_pBuffer + self->m_iWritePos, data, bytes);
        self->m_iWritePos += static_cast<int64_t>(bytes);
        self->m_pBuffer[self->m_iWritePos] = '\0';
        self->m_iDownloadedSize.fetch_add(static_cast<int64_t>(bytes));
        answer = count;
    }
    if (self->m_pListener)
        self->m_pListener->OnDownloading();
    return answer;
}

size_t CSHttpDownloader::HeaderCallback(char* data, size_t size, size_t count, void* arg) {
    CSHttpDownloader* self = static_cast<CSHttpDownloader*>(arg);
    const size_t bytes = size * count;
    if (self->m_iFileSize.load() > 0 || !self->m_pCurl)
        return bytes;
    curl_off_t length = -1;
    if (HttpCurl().easyGetinfo(static_cast<CURL*>(self->m_pCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) !=
            CURLE_OK ||
        length <= 0)
        return bytes;
    self->m_iFileSize.store(static_cast<int64_t>(length));
    // A resumed file's earlier part counts towards the cap.
    if (length > self->m_iCap - self->m_iDownloadedSize.load()) {
        self->RefuseSize(self->m_iDownloadedSize.load() + static_cast<int64_t>(length));
        return 0;  // ends the transfer before its body
    }
    if (self->m_pFile && !self->m_strLocation.empty()) {
        const int64_t free = FreeBytes(Folder(self->m_strLocation));
        if (free >= 0 && length > free) {
            self->RefuseRoom(static_cast<int64_t>(length), free);
            return 0;
        }
    }
    if (!self->m_pFile) {
        // The buffer holds this response from its start; a larger one replaces it.
        if (!self->m_pBuffer || self->m_iCapacity < length) {
            char* buffer = new (std::nothrow) char[static_cast<size_t>(length) + 1];
            if (!buffer) {
                self->m_bBufferFailed = true;
                return bytes;
            }
            delete[] self->m_pBuffer;
            self->m_pBuffer = buffer;
            self->m_iCapacity = length;
        }
        self->m_iWritePos = 0;
        self->m_bSized = true;
        self->m_pBuffer[0] = '\0';
        self->m_pBuffer[self->m_iCapacity] = '\0';
    }
    return bytes;
}
