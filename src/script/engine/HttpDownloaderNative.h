#pragma once
// The script-only shims of the HTTP downloader entries (each named as its Lua entry, self first).
#include "foundation/ClientFiles.h"
#include "net/HttpDownloader.h"

#include <cstdio>

// A nil path downloads into memory; newFile false resumes the file. A file a script may not write
// (the client's own, as io.open keeps them) is refused before anything is asked: -1.
static inline int DownLoad(CSHttpDownloader* self, const char* url, const char* path, IDownloaderListener* listener,
                           bool newFile) {
    if (path && *path) {
        if (const char* own = clientfiles::WriteReachesClientFile(path)) {
            std::printf("CSHttpDownloader:DownLoad: %s: the client's own file %s is out of the scripts' reach\n", path,
                        own);
            std::fflush(stdout);
            return -1;
        }
    }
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
