#pragma once
// The script-only shims of the HTTP downloader entries (each named as its Lua entry, self first).
#include "net/HttpDownloader.h"

// A nil path downloads into memory; newFile false resumes the file.
static inline int DownLoad(CSHttpDownloader* self, const char* url, const char* path, IDownloaderListener* listener,
                           bool newFile) {
    return self->DownLoad(url, path, listener, newFile ? 1 : 0);
}

// Sizes are 64-bit: scripts get them as numbers, exact up to 2^53.
static inline double GetDownloadFileSize(CSHttpDownloader* self) {
    return static_cast<double>(self->GetDownloadFileSize());
}

static inline double GetDownloadedSize(CSHttpDownloader* self) {
    return static_cast<double>(self->GetDownloadedSize());
}

// The last memory download as a string up to its first zero byte; nil without a buffer.
static inline const char* GetDownloadString(CSHttpDownloader* self) {
    return self->GetDownloadString();
}
