#pragma once
// A log file in the Documents directory that stays bounded, as a desktop program keeps its logs:
// each run appends to it, and once it would hold more than its limit (found so at start, or
// reached while writing) it is moved aside as "<name>.old", replacing the older one, and a new
// one begins. So a log never takes more than about twice its limit, and the last lines written
// before the move are still there to read. When the log cannot be moved aside (a folder named
// "<name>.old", for one) it is said once and the log is emptied in place instead: the bound holds.
//
// The log is only ever a regular file in the Documents directory: a symbolic link (which would
// carry the lines elsewhere), a FIFO (whose open would wait for a reader) or a device standing at
// its name is said in one line, and the log then writes nothing.
#include <cstddef>
#include <cstdio>
#include <string>

class BoundedLogFile {
public:
    // A few megabytes: days of a game's script log, small beside what a desktop keeps.
    static constexpr long kDefaultLimit = 4L * 1024 * 1024;

    BoundedLogFile() = default;
    ~BoundedLogFile();
    BoundedLogFile(const BoundedLogFile&) = delete;
    BoundedLogFile& operator=(const BoundedLogFile&) = delete;

    // Opens the data path `name` (at the file layer's write location, in Documents) for
    // appending, moving an existing log over `limit` bytes aside first. False when it cannot be
    // opened (without a Documents directory, for one); the log then writes nothing. A file that is
    // not a regular one is said in one line; one the client may not write is not (the client says
    // so for all its files when it starts).
    bool Open(const char* name, long limit = kDefaultLimit);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    // Appends the bytes straight to the file; a write that would take the log over its limit moves
    // the log aside first (a single write longer than the limit still goes whole into a new log).
    // A write goes in whole or not at all: one the disk cannot take (full, or a file size limit)
    // is cut back out and lost. The first loss is said in one line, and so is the first write
    // that goes in again after losses, with their number.
    void Write(const char* text, size_t size);
    // Where the log is and where it is moved aside to (empty until opened).
    const std::string& Path() const { return m_path; }
    std::string OldPath() const { return m_path.empty() ? std::string() : m_path + ".old"; }

private:
    bool OpenFile();
    void MoveAside();

    std::string m_path;
    FILE* m_file = nullptr;
    long m_size = 0;
    long m_limit = kDefaultLimit;
    bool m_saidMoveFailure = false;
    long m_lostLines = 0;  // writes lost since the last that went in
};
