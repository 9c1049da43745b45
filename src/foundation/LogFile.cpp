#include "foundation/LogFile.h"

#include "foundation/FileSystem.h"
#include "foundation/RegularFile.h"
#include "foundation/text/StringConvert.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// One line on standard output.
void SayAboutLog(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

}  // namespace

BoundedLogFile::~BoundedLogFile() {
    Close();
}

bool BoundedLogFile::Open(const char* name, long limit) {
    Close();
    m_limit = limit > 0 ? limit : kDefaultLimit;
    std::wstring wide;
    std::string path;
    if (!name || !Utf8ToWideString(name, wide) || !GetAppFileWriteLocationW(wide.c_str(), path))
        return false;
    m_path = path;
    if (!OpenFile())
        return false;
    struct stat st;
    m_size = ::fstat(fileno(m_file), &st) == 0 ? static_cast<long>(st.st_size) : 0;
    if (m_size > m_limit)
        MoveAside();
    return m_file != nullptr;
}

bool BoundedLogFile::OpenFile() {
    m_file = OpenRegularFile(m_path, "ab", true);
    if (m_file)
        return true;
    const int error = errno;
    // A directory or file the client may not write is said once, for all its files, when it
    // starts (clientfiles::UnwritableClientFiles).
    if (error != EACCES && error != EPERM && error != EROFS)
        SayAboutLog("The log " + m_path + " is " + RegularFileFailure(error) + ": nothing is written to it");
    return false;
}

void BoundedLogFile::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_size = 0;
}

void BoundedLogFile::MoveAside() {
    m_size = 0;
    if (std::rename(m_path.c_str(), OldPath().c_str()) == 0) {
        std::fclose(m_file);
        m_file = nullptr;
        OpenFile();
        return;
    }
    // The log stays within its bound all the same: it starts again, emptied, in its place.
    const int error = errno;
    if (!m_saidMoveFailure) {
        m_saidMoveFailure = true;
        SayAboutLog("The log " + m_path + " cannot be moved aside to " + OldPath() + " (" + std::strerror(error) +
                    "): it is emptied instead when it reaches " + std::to_string(m_limit) + " bytes");
    }
    if (::ftruncate(fileno(m_file), 0) != 0) {
        std::fclose(m_file);
        m_file = nullptr;
    }
}

void BoundedLogFile::Write(const char* text, size_t size) {
    if (!m_file || !text)
        return;
    if (m_size > 0 && m_size + static_cast<long>(size) > m_limit) {
        MoveAside();
        if (!m_file)
            return;
    }
    // Straight to the file, never through a stream buffer that would keep the rest of a line
    // that did not fit and glue it to the next.
    const int fd = fileno(m_file);
    size_t done = 0;
    int error = 0;
    while (done < size) {
        const ssize_t n = ::write(fd, text + done, size - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            error = n < 0 ? errno : ENOSPC;
            break;
        }
    }
    if (done == size) {
        m_size += static_cast<long>(size);
        if (m_lostLines > 0) {
            SayAboutLog("The log " + m_path + " is written again: " + std::to_string(m_lostLines) +
                        (m_lostLines == 1 ? " entry was" : " entries were") + " lost");
            m_lostLines = 0;
        }
        return;
    }
    // Whole entries or nothing (a full disk, a file size limit): what part of this one went in is
    // cut off again, from the end the append left it at.
    if (done > 0) {
        const off_t end = ::lseek(fd, 0, SEEK_END);
        if (end < 0 || ::ftruncate(fd, end - static_cast<off_t>(done)) != 0)
            m_size += static_cast<long>(done);
    }
    if (m_lostLines++ == 0)
        SayAboutLog("The log " + m_path + " cannot be written (" + std::strerror(error) +
                    "): its entries are lost until it can be");
}
