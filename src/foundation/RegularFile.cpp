/*
 * Opens files while refusing anything but a regular file. The stream version turns its mode text
 * into open flags and lets the descriptor version open and check, then wraps the result with
 * fdopen. The type is tested on the open descriptor, not on the path, so the object checked is the
 * one that is used.
 */
#include "foundation/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

int OpenRegularFileDescriptor(const std::string& path, int flags, mode_t permissions, bool noLinks) {
    // Truncation is held back until fstat has shown a regular file, so a refused object is not
    // emptied.
    const bool truncate = (flags & O_TRUNC) != 0;
    flags = (flags & ~O_TRUNC) | O_NONBLOCK | O_CLOEXEC | (noLinks ? O_NOFOLLOW : 0);
    int fd;
    do {
        fd = ::open(path.c_str(), flags, permissions);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        // A FIFO without a reader, or a socket, opened for writing.
        if (errno == ENXIO || errno == EOPNOTSUPP)
            errno = EINVAL;
        return -1;
    }
    struct stat st;
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else if (truncate && ::ftruncate(fd, 0) != 0)
        error = errno;
    if (!error) {
        // Non-blocking mode was needed only for the open; callers get a descriptor with ordinary
        // blocking behaviour.
        const int status = ::fcntl(fd, F_GETFL);
        if (status == -1 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) == -1)
            error = errno;
    }
    if (error) {
        ::close(fd);
        // close may overwrite errno, so the saved cause is restored after it.
        errno = error;
        return -1;
    }
    return fd;
}

FILE* OpenRegularFile(const std::string& path, const char* mode, bool noLinks) {
    if (!mode) {
        errno = EINVAL;
        return nullptr;
    }
    int flags = 0;
    switch (mode[0]) {
    case 'r':
        flags = O_RDONLY;
        break;
    case 'w':
        flags = O_WRONLY | O_CREAT | O_TRUNC;
        break;
    case 'a':
        flags = O_WRONLY | O_CREAT | O_APPEND;
        break;
    default:
        errno = EINVAL;
        return nullptr;
    }
    // What fdopen is given: the stream's mode without the open-time letters.
    std::string streamMode(1, mode[0]);
    for (const char* c = mode + 1; *c; ++c) {
        if (*c == '+') {
            // Only the access mode is replaced; creation, append and truncation flags stay. "a+b"
            // becomes O_RDWR | O_CREAT | O_APPEND with stream mode "a+".
            flags = (flags & ~O_ACCMODE) | O_RDWR;
            streamMode += '+';
        } else if (*c == 'x') {
            flags |= O_EXCL;
        }
    }
    const int fd = OpenRegularFileDescriptor(path, flags, 0666, noLinks);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, streamMode.c_str());
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

std::string RegularFileFailure(int error) {
    switch (error) {
    case ELOOP:
        return "a symbolic link";
    case EINVAL:
        return "a FIFO, device or socket";
    case EISDIR:
        return "a folder";
    default:
        return std::strerror(error);
    }
}
