/*
 * Turns the bytes of a table file into a CMetaTable: one buffer with the bodies in file order and
 * an array of handles bound to them. ReadMetaTable goes over the file twice, first checking each
 * length and adding up the space, then copying without further checks. ConvertVectorFields works
 * on the finished table and likewise checks everything before it changes anything.
 */
#include "game/meta/MetaTableReader.h"

#include "foundation/LittleEndian.h"
#include "foundation/ScriptValues.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

using LittleEndian::ReadInt32;

// Rounds up to a multiple of 8: 13 becomes 16, and 16 stays 16. The length must not be negative,
// which the first pass ensures before calling this.
size_t AlignedBodySize(int32_t length) {
    return (static_cast<size_t>(length) + 7u) & ~static_cast<size_t>(7u);
}

// The arguments are long long, so formats must use %lld. Text beyond 159 characters is cut off.
std::string Describe(const char* format, long long a, long long b = 0, long long c = 0) {
    char text[160];
    std::snprintf(text, sizeof(text), format, a, b, c);
    return text;
}

// Compares addresses as numbers and never reads through `record`, so a pointer to freed memory can
// be asked about. The remainder test refuses addresses inside a handle: if handles took 24 bytes,
// first + 48 would be the third one and first + 50 none.
template <class Record>
bool HoldsIn(const std::vector<Record>& records, const CMetaDataBase* record) {
    if (records.empty() || !record)
        return false;
    const uintptr_t first = reinterpret_cast<uintptr_t>(records.data());
    const uintptr_t p = reinterpret_cast<uintptr_t>(record);
    if (p < first || p >= first + records.size() * sizeof(Record))
        return false;
    return (p - first) % sizeof(Record) == 0;
}

}  // namespace

CMetaTable::~CMetaTable() {
    // Fields handed out point into the bytes. The record handles keep their values: every record
    // entry asks whether its record is still loaded and says so.
    ScriptValues::GoneRange(m_Bytes.get(), m_uByteSize);
}

CMetaDataBase* CMetaTable::GetAnyRecord(int index) {
    if (m_bLanguage)
        return GetLanguageRecord(index);
    return GetRecord(index);
}

bool CMetaTable::Holds(const CMetaDataBase* record) const {
    return m_bLanguage ? HoldsIn(m_LanguageRecords, record) : HoldsIn(m_Records, record);
}

// Expects fields still in file form, since the check takes their first two words as data offset
// and length. One bad field refuses the whole table with no record changed.
bool CMetaTable::ConvertVectorFields(const int* offsets, int count, std::string& error) {
    const int records = GetRecordCount();
    for (int r = 0; r < records; ++r) {
        CMetaDataBase* record = GetAnyRecord(r);
        for (int i = 0; i < count; ++i) {
            const int offset = offsets[i];
            int32_t dataOffset = 0;
            int32_t dataLength = 0;
            if (!record->ReadInt(offset, dataOffset) || !record->Contains(offset, 20)) {
                error = Describe("record %lld: the vector field at body offset %lld lies outside its %lld-byte body", r,
                                 offset, record->GetBodySize());
                return false;
            }
            record->ReadInt(offset + 4, dataLength);
            // A zero length passes whatever its data offset is. In a 60-byte body, data at offset
            // 40 may be 20 bytes long, but 21 is refused.
            if (dataLength != 0 && (dataLength < 0 || !record->Contains(dataOffset, dataLength))) {
                error = Describe("record %lld: the data of the vector at body offset %lld lies outside its body", r,
                                 offset);
                return false;
            }
        }
    }
    for (int r = 0; r < records; ++r) {
        CMetaDataBase* record = GetAnyRecord(r);
        for (int i = 0; i < count; ++i)
            record->InitMetaData(offsets[i]);
    }
    return true;
}

bool ReadMetaTable(const void* bytes, size_t size, bool language, std::unique_ptr<CMetaTable>& table,
                   std::string& error) {
    const unsigned char* data = static_cast<const unsigned char*>(bytes);
    // This also keeps the unsigned `size - 4` below from wrapping.
    if (!data || size < 4) {
        error = Describe("the file has %lld bytes, too few for its record count", static_cast<long long>(size));
        return false;
    }
    const int32_t declared = ReadInt32(data);
    // A negative count is read as zero and gives an empty table, not an error.
    const int32_t count = declared > 0 ? declared : 0;
    // Every record takes at least its 4-byte length.
    if (static_cast<size_t>(count) > (size - 4) / 4) {
        // A 12-byte file has room for at most (12 - 4) / 4 = 2 records, so a count of 3 ends here,
        // before the handle array is sized from it.
        error = Describe("the record count %lld is more than %lld bytes can hold", count, static_cast<long long>(size));
        return false;
    }
    // This minimum guarantees that GetId can read the id of every record in a finished table.
    const int32_t minBody = language ? CMetaData_Language::kMinBodySize : CMetaData::kMinBodySize;

    // First pass: check every record and size the buffer.
    size_t position = 4;
    size_t bufferSize = 0;
    for (int32_t i = 0; i < count; ++i) {
        // Each earlier body was checked to fit, so position never exceeds size and the subtraction
        // cannot wrap.
        if (size - position < 4) {
            error = Describe("record %lld of %lld: the file ends before its length", i, count);
            return false;
        }
        const int32_t length = ReadInt32(data + position);
        if (length < 0) {
            error = Describe("record %lld: negative body length %lld", i, length);
            return false;
        }
        // At least 4 bytes remain here, so this cannot wrap either. With size 24 and position 4, a
        // body of 16 bytes just fits.
        if (static_cast<size_t>(length) > size - position - 4) {
            error = Describe("record %lld: its %lld-byte body runs past the end of the file", i, length);
            return false;
        }
        if (length < minBody) {
            error = Describe("record %lld: its %lld-byte body is too short for its id (at least %lld bytes)", i, length,
                             minBody);
            return false;
        }
        bufferSize += AlignedBodySize(length);
        position += 4 + static_cast<size_t>(length);
    }

    std::unique_ptr<CMetaTable> result(new (std::nothrow) CMetaTable());
    if (!result) {
        error = "out of memory";
        return false;
    }
    result->m_bLanguage = language;
    if (bufferSize > 0) {
        // The trailing parentheses zero the buffer, so the padding between bodies has a defined
        // value.
        result->m_Bytes.reset(new (std::nothrow) unsigned char[bufferSize]());
        if (!result->m_Bytes) {
            error = Describe("out of memory for %lld bytes of records", static_cast<long long>(bufferSize));
            return false;
        }
    }
    result->m_uByteSize = bufferSize;
    // The handles are sized once, before any is bound or handed out; growing the array later would
    // move them and break pointers held in the id maps.
    if (language)
        result->m_LanguageRecords.resize(static_cast<size_t>(count));
    else
        result->m_Records.resize(static_cast<size_t>(count));

    // Second pass: copy the bodies and bind the handles.
    position = 4;
    size_t placed = 0;
    // Bodies of 13 and 20 bytes land at 0 and 16 in the buffer, 40 bytes in all, while in the file
    // the second length starts at 4 + 4 + 13 = 21. File positions are therefore not aligned, and
    // the bodies are copied bytewise.
    for (int32_t i = 0; i < count; ++i) {
        const int32_t length = ReadInt32(data + position);
        unsigned char* body = result->m_Bytes.get() + placed;
        std::memcpy(body, data + position + 4, static_cast<size_t>(length));
        // The handle gets the length from the file, not the rounded one, so bounds checks on
        // fields exclude the padding.
        result->GetAnyRecord(i)->Attach(body, length);
        placed += AlignedBodySize(length);
        position += 4 + static_cast<size_t>(length);
    }
    // The caller's pointer is set only here, so a failure above leaves it untouched.
    table = std::move(result);
    return true;
}
