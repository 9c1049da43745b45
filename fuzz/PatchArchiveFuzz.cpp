// The patch reader: a 7z archive's directory checked, its members read in memory (the others
// passed over), then each of its control members and the input itself parsed as a file list.
#include "net/PatchArchive.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PatchFileList list;
    std::string error;
    ParsePatchFileList(data, size, list, error);
    CArchive7z archive;
    if (archive.OpenMemory(data, size) && archive.ReadControl()) {
        for (const char* name : {"add.txt", "modify.txt", "remove.txt"})
            if (const auto* bytes = archive.Memory(name))
                ParsePatchFileList(bytes->data(), bytes->size(), list, error);
    }
    return 0;
}
