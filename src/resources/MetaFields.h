#pragma once
// The fields of the resource catalogues' records that the resource kinds read (byte offsets within
// the record body; texts are converted vector fields).
#include <string>

class CMetaData;

namespace resources {

enum MetaOffset {
    kMetaPath = 12,         // every kind: the file path
    kMetaModelMask = 32,    // models: the mask flag (int), right after the path
    kMetaModelMeshes = 36,  // models: the ';'-separated mesh list
    // models: RigidBodyAni (int, non-zero on), right after the mesh list. Tables written before
    // it end their fixed part at the mesh list; see CRoleModelInfo::InitFromMeta.
    kMetaModelRigidBodyAni = 56,
    kMetaMaterialName = 32,   // materials: the material name
    kMetaMaterialFlags = 52,  // materials: the load-flag text
    kMetaSoundMode = 32,      // sounds: the play-mode text
    kMetaSoundBuffers = 52,   // sounds: the buffer number (int)
    kMetaSoundVolume = 56,    // sounds: the volume factor (float)
};

// The text of a string field; false when the field does not hold a readable text.
bool ReadMetaText(CMetaData* record, int offset, std::string& out);

// Names separated by `separator` (spaces ignored) looked up in a table and OR-ed; names not in
// the table are ignored.
struct FlagName {
    const char* name;
    unsigned int value;
};
unsigned int ParseFlagText(const std::string& text, char separator, const FlagName* table, int count);

// The wide form of a UTF-8 path.
std::wstring WidePath(const std::string& path);

}  // namespace resources
