#pragma once
// Reader of effect package files: a 16-byte header (an unused word, flags, the resource and event
// counts), an optional description and fixed length, then the resource records (flags, id, type and,
// for the kinds with files, a path, a name and a second path) and the event records (flags, id,
// action, end and start times, target, up to 16 parameters of number or string kind). Little-endian;
// strings are a 32-bit byte count followed by the bytes. Turns bytes into a record without touching
// the device or the file system.
//
// Every count and length is checked against the bytes left before anything is allocated. A path or
// name longer than 259 bytes, a parameter string longer than 259 bytes, more than 16 parameters, a
// time or length that is not a finite number, or a record cut short refuses the whole file.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace D3D_Engine {

// Longest path, name or parameter string a record may carry (bytes, without a terminator).
constexpr size_t kMaxEffectString = 259;
// Most parameters of one event.
constexpr uint32_t kMaxEffectParams = 16;
// Largest package file read (bytes).
constexpr size_t kMaxEffectPackageFile = 16u << 20;

// Header flags.
enum : int32_t { EFFECTFILE_FIXEDLENGTH = 1, EFFECTFILE_DESCRIPTION = 2 };

struct TPackageResourceRecord {
    int32_t iFlags = 0;
    int32_t iId = 0;
    int32_t iType = 0;
    // Only the kinds with files carry strings; an absent string (count 0) reads as empty. The name
    // is lower-cased (ASCII); paths are kept as written.
    std::string strPath;
    std::string strName;
    std::string strPath2;
};

struct TPackageParamRecord {
    uint8_t bKind = 0;    // 0: a 4-byte number, other: a string
    uint32_t dwBits = 0;  // the number's bytes (float or integer, as the action reads it)
    std::string strText;  // the string (empty for none)
};

struct TPackageEventRecord {
    int32_t iFlags = 0;
    int32_t iId = 0;
    int32_t iAction = 0;
    float fEndTime = 0.0f;
    float fStartTime = 0.0f;
    int32_t iTarget = 0;
    std::vector<TPackageParamRecord> Params;  // at most kMaxEffectParams
};

struct TEffectPackageRecord {
    int32_t iWord0 = 0;  // not interpreted
    int32_t iFlags = 0;
    bool bDescription = false;
    std::string strDescription;
    bool bFixedLength = false;
    float fFixedLength = 0.0f;
    std::vector<TPackageResourceRecord> Resources;
    std::vector<TPackageEventRecord> Events;
};

// Whether resources of this type carry the three strings (types 1, 2, 3, 4, 7, 8, 9, 10, 11).
bool EffectTypeHasStrings(int32_t type);

// True with the record filled; false with a one-line reason in `error` (the record is then left
// in an unspecified but valid state).
bool ReadEffectPackage(const uint8_t* data, size_t size, TEffectPackageRecord* record, std::string* error);

}  // namespace D3D_Engine
