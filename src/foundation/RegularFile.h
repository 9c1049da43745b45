#pragma once
// Opening a file that must be a plain file. A FIFO, a device or a socket standing where the client
// expects a file would stop it in open (a FIFO waits for its other end) or feed it endless bytes;
// a symbolic link would carry a write out of the directory the client means to write in. These
// opens never wait: the file is opened non-blocking and refused when it turns out not to be a
// regular file.
#include <sys/types.h>

#include <cstdio>
#include <string>

// Opens `path` as fopen does with `mode` ("r", "rb", "w", "a+b", ...; 'x' refuses a file that
// exists, 'b' and 't' are ignored), but only a regular file: null, with errno EISDIR for a folder
// and EINVAL for any other kind that is not a regular file. With `noLinks`, a symbolic link as the
// last part of the path is refused too (errno ELOOP), and never followed to create its target. A
// mode with 'w' empties the file once it is known to be regular. The descriptor does not pass to
// programs the client starts.
FILE* OpenRegularFile(const std::string& path, const char* mode, bool noLinks);
// The same for a descriptor: `flags` as open takes them (O_NONBLOCK and O_CLOEXEC are added, and
// O_TRUNC is applied only to a regular file); -1 and errno as above.
int OpenRegularFileDescriptor(const std::string& path, int flags, mode_t permissions, bool noLinks);
// A short text for why one of these opens failed, for a message: "a symbolic link", "a FIFO, device
// or socket", "a folder", or the system's text for errno `error`.
std::string RegularFileFailure(int error);
