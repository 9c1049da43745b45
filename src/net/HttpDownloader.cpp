#include "net/HttpDownloader.h"

#include "foundation/FileSystem.h"

#include <curl/curl.h>

#include <cstring>
#include <mutex>
#include <new>

void CSHttpDownloader::GlobalInit() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_ALL); });
}

CSHttpDownloader::CSHttpDownloader() {
    GlobalInit();
}

CSHttpDownloader::~CSHttpDownloader() {
    delete[] m_pBuffer;
}

void CSHttpDownloader::SetTimeouts(long connectSeconds, long stallSeconds) {
    m_connectTimeout = connectSeconds;
    m_stallTime = stallSeconds;
}

void CSHttpDownloader::ConfigureTransfer(void* handle) const {
    CURL* curl = static_cast<CURL*>(handle);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, m_connectTimeout);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, m_stallTime);
}

int CSHttpDownloader::DownLoad(const char* url, const char* path, IDownloaderListener* listener, int flag) {
    m_bStop.store(false);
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
    m_strPath.clear();
    m_wstrPath = path ? path : L"";
    m_strUrl = url ? url : "";
    m_pListener = listener;
    m_iDownloadedSize.store(0);
    m_iFileSize.store(0);
    return DoDownload(flag);
}

bool CSHttpDownloader::QueryFileSize(const char* url) {
    if (!url)
        return false;
    GlobalInit();
    std::string probe(url);
    const size_t query = probe.find('?');
    if (query != std::string::npos)
        probe.resize(query);
    CURL* curl = curl_easy_init();
    if (!curl)
        return false;
    ConfigureTransfer(curl);
    curl_easy_setopt(curl, CURLOPT_URL, probe.c_str());
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 1L);
    bool ok = false;
    if (curl_easy_perform(curl) == CURLE_OK) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK)
            m_iFileSize.store(static_cast<int64_t>(length));
        long code = 0;
        ok = curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 200;
    }
    curl_easy_cleanup(curl);
    return ok;
}

int CSHttpDownloader::DoDownload(int flag) {
    if (m_bStop.load())
        return -1;
    if (!QueryFileSize(m_strUrl.c_str()))
        return -1;
    m_iFileSize.store(0);

    CURL* curl = curl_easy_init();
    if (!curl)
        return -1;
    m_pCurl = curl;
    if (m_pListener)
        m_pListener->OnStartDownload();
    ConfigureTransfer(curl);
    curl_easy_setopt(curl, CURLOPT_URL, m_strUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, HeaderCallback);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, this);
    // An error status is a failed transfer, not a body to store.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);

    m_iDownloadedSize.store(0);
    m_iWritePos = 0;
    m_bBufferFailed = false;
    m_bSized = false;
    if (m_pBuffer)
        m_pBuffer[0] = '\0';
    const bool toFile = !m_wstrPath.empty() || !m_strPath.empty();
    if (toFile) {
        if (!m_wstrPath.empty())
            m_pFile = OpenAppFileW(m_wstrPath.c_str(), flag == 1 ? L"wb" : L"a+b");
        else
            m_pFile = OpenAppFileA(m_strPath.c_str(), flag == 1 ? "wb" : "a+b");
        if (!m_pFile) {
            curl_easy_cleanup(curl);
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
    if (m_iDownloadedSize.load() >= 1)
        curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(m_iDownloadedSize.load()));

    const CURLcode result = curl_easy_perform(curl);
    m_bCompleted = result == CURLE_OK && !m_bBufferFailed;
    if (m_pListener) {
        if (m_bCompleted)
            m_pListener->OnEndDownload();
        else
            m_pListener->OnFailedDownload();
    }
    if (m_pFile) {
        fclose(m_pFile);
        m_pFile = nullptr;
    }
    curl_easy_cleanup(curl);
    m_pCurl = nullptr;
    return m_bCompleted ? 1 : -1;
}

size_t CSHttpDownloader::WriteCallback(char* data, size_t size, size_t count, void* arg) {
    CSHttpDownloader* self = static_cast<CSHttpDownloader*>(arg);
    const size_t bytes = size * count;
    if (self->m_bStop.load()) {
        if (self->m_pListener)
            self->m_pListener->OnStopDownload();
        return 0;  // a short write: the transfer ends as failed
    }
    size_t answer = 0;
    if (self->m_pFile) {
        const size_t written = fwrite(data, size, count, self->m_pFile);
        fflush(self->m_pFile);
        self->m_iDownloadedSize.fetch_add(static_cast<int64_t>(written * size));
        answer = written;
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
    if (curl_easy_getinfo(static_cast<CURL*>(self->m_pCurl), CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK ||
        length <= 0)
        return bytes;
    self->m_iFileSize.store(static_cast<int64_t>(length));
    if (!self->m_pFile) {
        // The buffer holds this response from its start; a larger one replaces it.
        if (length > kMaxMemoryDownload) {
            self->m_bBufferFailed = true;
            return bytes;
        }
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
