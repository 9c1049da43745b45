#pragma once
// What the client accepts from a patch server (and from any download to a file). A user sets the
// largest patch with the client's --max-patch-size option; tests set small limits here.
#include <cstdint>

struct PatchLimits {
    // The most a download to a file may bring: a patch archive, or a file a script downloads.
    int64_t maxDownloadBytes = 4ll << 30;
    // The most the files of one patch may unpack to together.
    int64_t maxUnpackedBytes = 4ll << 30;
    // What a patch must leave free on the file system of the Documents directory.
    int64_t diskMarginBytes = 256ll << 20;
};

// Process-wide; read by the patch update thread, set by the client at start-up (and by tests).
void SetPatchLimits(const PatchLimits& limits);
PatchLimits GetPatchLimits();

// The version file holds 4 bytes; a server's copy may carry a little more, never more than this.
constexpr int64_t kMaxVersionFileBytes = 1024;

// Reads a size for the option: a whole number of bytes, or of KiB, MiB or GiB with the suffix K,
// M or G (upper or lower case), at least 1 and at most 2^62. False for anything else.
bool ParsePatchSize(const char* text, int64_t* bytes);
