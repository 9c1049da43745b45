#pragma once
// Reads a 7z archive's directory (its header, decoding it when it is stored compressed) far enough
// to see what it declares, before the archive goes to libarchive. libarchive's 7z reader trusts
// the declared counts: it allocates about 88 bytes a declared file, 100 a declared folder and 20 a
// declared pack or unpack stream before it checks that the archive holds them, so a few hundred
// bytes of LZMA-compressed header declaring ten million files cost gigabytes and seconds.
//
// The check walks the directory as the 7z format lays it out and refuses, with a message naming
// the count or size:
//  - a directory (as stored, or as declared decoded) larger than the directory cap;
//  - a count of files, folders, pack streams or unpack streams above the entry cap, or above what
//    the directory's bytes can hold (a list of N numbers needs N bytes; N names need 2N bytes);
//  - a compressed directory coded other than with LZMA, LZMA2 or Copy in one coder, or one that
//    decodes to less than it declares (decoding stops at the declared size);
//  - a directory that ends before its structure does, or holds an unknown item;
//  - a folder of coders libarchive cannot decode (a branch filter it runs only after LZMA or LZMA2,
//    ARM64 or RISC-V filters, encryption, unknown methods), named by method.
// It also tells what the directory declares for the archive's content: how many entries (files and
// folders) it holds, and how many bytes its files unpack to together, so that a patch can be
// weighed before anything of it is decoded.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sevenzip {

struct DirectoryLimits {
    uint64_t maxDirectoryBytes = 0;  // the directory as stored, and as decoded
    uint64_t maxEntries = 0;         // files, folders, pack streams, unpack streams
};

// What a directory declares for the archive's content.
struct DirectorySummary {
    uint64_t entries = 0;        // files and folders
    uint64_t unpackedBytes = 0;  // every file's content together (saturates at UINT64_MAX)
};

// Reads `size` bytes at `offset` of the archive into `out`; false when they are not all there.
using ReadArchiveBytes = std::function<bool(uint64_t offset, size_t size, std::vector<uint8_t>& out)>;

// Checks the directory of an archive of `archiveSize` bytes. The first 32 bytes must be a 7z
// signature header. False with `error` set when the archive is refused; otherwise `summary` (when
// given) holds what the directory declares.
bool CheckDirectory(uint64_t archiveSize, const ReadArchiveBytes& read, const DirectoryLimits& limits,
                    std::string& error, DirectorySummary* summary = nullptr);

}  // namespace sevenzip
