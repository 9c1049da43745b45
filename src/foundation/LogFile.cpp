#include "foundation/LogFile.h"

#include "foundation/FileSystem.h"
#include "foundation/StringConvert.h"

#include <sys/stat.h>

#include <cstdio>
#include <string>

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
    struct stat st;
    if (::stat(m_path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > m_limit)
        std::rename(m_path.c_str(), OldPath().c_str());
    m_file = OpenAppFileA(name, "ab");
    if (!m_file)
        return false;
    std::fseek(m_file, 0, SEEK_END);
    m_size = std::ftell(m_file);
    if (m_size < 0)
        m_size = 0;
    return true;
}

void BoundedLogFile::Close() {
    if (m_file)
        std::fclose(m_file);
    m_file = nullptr;
    m_size = 0;
}

void BoundedLogFile::MoveAside() {
    std::fclose(m_file);
    std::rename(m_path.c_str(), OldPath().c_str());
    m_file = std::fopen(m_path.c_str(), "ab");
    m_size = 0;
}

void BoundedLogFile::Write(const char* text, size_t size) {
    if (!m_file || !text)
        return;
    if (m_size > 0 && m_size + static_cast<long>(size) > m_limit) {
        MoveAside();
        if (!m_file)
            return;
    }
    std::fwrite(text, 1, size, m_file);
    std::fflush(m_file);
    m_size += static_cast<long>(size);
}
