/*
 * Turns the bytes of a package file into a TEffectPackageRecord, front to back through one
 * bounds-checked cursor. ReadEffectPackage takes the header, the optional description and the
 * optional fixed length, then hands the same cursor to ReadResource and ReadEvent for the records,
 * so the order of the calls is the file layout. The cursor's position is the shared state. A
 * failure anywhere returns false straight up with a one-line reason, and nothing after that point
 * is read.
 */
#include "scene/effectpackage/EffectPackageReader.h"

#include "foundation/LittleEndian.h"

#include <cmath>
#include <cstring>

namespace D3D_Engine {

namespace {

// Smallest sizes on file: a resource record without strings, an event record without parameters.
constexpr size_t kMinResourceBytes = 12;
// Seven 4-byte fields: flags, id, action, end time, start time, target and parameter count.
constexpr size_t kMinEventBytes = 28;

// Reads forward over bytes it does not own. The position never passes the size, so Left() cannot
// wrap below zero, and a read that fails moves nothing and leaves the output as it was.
class PackageCursor {
public:
    PackageCursor(const uint8_t* data, size_t size) : m_pData(data), m_Size(size) {}
    size_t Left() const { return m_Size - m_At; }
    bool U32(uint32_t* out) {
        if (Left() < 4)
            return false;
        const uint8_t* p = m_pData + m_At;
        *out = LittleEndian::Read32(p);
        m_At += 4;
        return true;
    }
    bool I32(int32_t* out) {
        uint32_t v;
        if (!U32(&v))
            return false;
        std::memcpy(out, &v, 4);
        return true;
    }
    bool F32(float* out) {
        uint32_t v;
        if (!U32(&v))
            return false;
        // The bits are taken over unchanged, so a NaN or an infinity comes through; callers that
        // need a finite number test for it.
        std::memcpy(out, &v, 4);
        return true;
    }
    bool Bytes(size_t n, std::string* out) {
        if (Left() < n)
            return false;
        out->assign(reinterpret_cast<const char*>(m_pData + m_At), n);
        m_At += n;
        return true;
    }
    bool Byte(uint8_t* out) {
        if (Left() < 1)
            return false;
        *out = m_pData[m_At++];
        return true;
    }

private:
    const uint8_t* m_pData;
    size_t m_Size;
    size_t m_At = 0;
};

// A counted string of at most `limit` bytes.
bool ReadString(PackageCursor& c, size_t limit, std::string* out, const char* what, std::string* error) {
    uint32_t n;
    if (!c.U32(&n)) {
        *error = std::string("the file ends inside the length of ") + what;
        return false;
    }
    // The limit is tested before the bytes are copied, so an oversized length is refused without
    // an allocation.
    if (n > limit) {
        *error = std::string(what) + " of " + std::to_string(n) + " bytes is longer than " + std::to_string(limit);
        return false;
    }
    if (!c.Bytes(n, out)) {
        *error = std::string(what) + " of " + std::to_string(n) + " bytes runs past the end of the file";
        return false;
    }
    return true;
}

// Only ASCII letters change; other bytes, such as those of multi-byte characters, stay as they are
// whatever the locale.
void LowerInPlace(std::string& s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z')
            ch = static_cast<char>(ch - 'A' + 'a');
}

bool ReadResource(PackageCursor& c, size_t index, TPackageResourceRecord* r, std::string* error) {
    if (!c.I32(&r->iFlags) || !c.I32(&r->iId) || !c.I32(&r->iType)) {
        *error = "resource " + std::to_string(index) + " is cut short";
        return false;
    }
    // A record of these types ends here, after 12 bytes, which is why kMinResourceBytes counts no
    // string lengths.
    if (!EffectTypeHasStrings(r->iType))
        return true;
    const std::string at = " of resource " + std::to_string(index);
    if (!ReadString(c, kMaxEffectString, &r->strPath, ("the path" + at).c_str(), error) ||
        !ReadString(c, kMaxEffectString, &r->strName, ("the name" + at).c_str(), error) ||
        !ReadString(c, kMaxEffectString, &r->strPath2, ("the second path" + at).c_str(), error))
        return false;
    // CEffectPackage::SetTargetPos lower-cases the name it looks up in the same way.
    LowerInPlace(r->strName);
    return true;
}

bool ReadEvent(PackageCursor& c, size_t index, TPackageEventRecord* e, std::string* error) {
    const std::string at = "event " + std::to_string(index);
    uint32_t count;
    if (!c.I32(&e->iFlags) || !c.I32(&e->iId) || !c.I32(&e->iAction) || !c.F32(&e->fEndTime) ||
        !c.F32(&e->fStartTime) || !c.I32(&e->iTarget) || !c.U32(&count)) {
        *error = at + " is cut short";
        return false;
    }
    // The times become keys of ordered maps during playback, where a NaN has no place in the
    // order.
    if (!std::isfinite(e->fEndTime) || !std::isfinite(e->fStartTime)) {
        *error = at + " has a time that is not a number";
        return false;
    }
    if (count > kMaxEffectParams) {
        *error = at + " has " + std::to_string(count) + " parameters, more than " + std::to_string(kMaxEffectParams);
        return false;
    }
    // The kinds, then at least four bytes per parameter.
    if (c.Left() < static_cast<size_t>(count) * 5) {
        *error = at + " has more parameters than bytes left";
        return false;
    }
    e->Params.resize(count);
    // The kinds of all parameters come first, one byte each, and the values follow. The size test
    // above covers these bytes, so the result of Byte needs no check.
    for (TPackageParamRecord& p : e->Params)
        c.Byte(&p.bKind);
    for (uint32_t i = 0; i < count; ++i) {
        TPackageParamRecord& p = e->Params[i];
        // With kinds 0, 1, 0 the values are 4 bytes, then a counted string, then 4 bytes.
        if (p.bKind == 0) {
            if (!c.U32(&p.dwBits)) {
                *error = at + " is cut short in parameter " + std::to_string(i);
                return false;
            }
        } else if (!ReadString(c, kMaxEffectString, &p.strText,
                               ("parameter " + std::to_string(i) + " of " + at).c_str(), error)) {
            return false;
        }
    }
    return true;
}

}  // namespace

// This answer decides how many bytes a resource record takes. A wrong one would shift the reading
// of everything after that record.
bool EffectTypeHasStrings(int32_t type) {
    switch (type) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
        return true;
    default:
        return false;
    }
}

bool ReadEffectPackage(const uint8_t* data, size_t size, TEffectPackageRecord* record, std::string* error) {
    std::string scratch;
    if (!error)
        error = &scratch;
    // Null data with size 0 passes this test and is then refused as shorter than the header.
    if (!record || (!data && size)) {
        *error = "no bytes to read";
        return false;
    }
    *record = TEffectPackageRecord();
    if (size > kMaxEffectPackageFile) {
        *error = "the file is larger than " + std::to_string(kMaxEffectPackageFile) + " bytes";
        return false;
    }
    PackageCursor c(data, size);
    uint32_t resources = 0, events = 0;
    if (!c.I32(&record->iWord0) || !c.I32(&record->iFlags) || !c.U32(&resources) || !c.U32(&events)) {
        *error = "the file is shorter than its 16-byte header";
        return false;
    }
    if (record->iFlags & EFFECTFILE_DESCRIPTION) {
        record->bDescription = true;
        // The limit is taken before the length itself is read. With 10 bytes left, a length of 8
        // passes the limit but is refused by Bytes, as only 6 remain.
        if (!ReadString(c, c.Left(), &record->strDescription, "the description", error))
            return false;
    }
    if (record->iFlags & EFFECTFILE_FIXEDLENGTH) {
        record->bFixedLength = true;
        if (!c.F32(&record->fFixedLength)) {
            *error = "the file ends inside the fixed length";
            return false;
        }
        if (!std::isfinite(record->fFixedLength)) {
            *error = "the fixed length is not a number";
            return false;
        }
    }
    // Both counts must fit the bytes left before anything is allocated for them.
    const uint64_t least =
        static_cast<uint64_t>(resources) * kMinResourceBytes + static_cast<uint64_t>(events) * kMinEventBytes;
    // The sum is made in 64 bits, so large counts cannot wrap. Two resources and three events need
    // at least 2 * 12 + 3 * 28 = 108 bytes.
    if (least > c.Left()) {
        *error = std::to_string(resources) + " resources and " + std::to_string(events) + " events cannot fit in the " +
                 std::to_string(c.Left()) + " bytes left";
        return false;
    }
    record->Resources.resize(resources);
    for (uint32_t i = 0; i < resources; ++i)
        if (!ReadResource(c, i, &record->Resources[i], error))
            return false;
    record->Events.resize(events);
    for (uint32_t i = 0; i < events; ++i)
        if (!ReadEvent(c, i, &record->Events[i], error))
            return false;
    // Bytes after the last event are not looked at.
    return true;
}

}  // namespace D3D_Engine
