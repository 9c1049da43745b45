/*
 * Converts the vector fields of table records from file offsets to memory addresses, reads table
 * files, and keeps loaded tables in one process-wide list. ReadMetaFile reads the bytes whole and
 * passes them to ReadMetaTable; the resulting table can be given to RegisterMetaBuffer, which owns
 * it until FreeAllMetaBuffers. GetText needs a field that InitMetaData has converted, because it
 * follows the stored address. One lock guards the list, and the live-record checks search it under
 * that lock.
 */
#include "game/meta/MetaData.h"

#include "foundation/FileSystem.h"
#include "game/meta/MetaTableReader.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>
#include <mutex>
#include <new>
#include <vector>

namespace {

// Vector field words (byte offsets within the 20-byte field).
constexpr int kVectorSize = 0;      // file: data offset; memory: byte size
constexpr int kVectorCapacity = 4;  // file: data length; memory: byte capacity
constexpr int kVectorOwner = 8;
// Offset 12 is not a multiple of 8, so the address is moved with memcpy and not through a pointer
// cast.
constexpr int kVectorData = 12;  // memory: the 8-byte data address (the file's data and unread words)
constexpr int kVectorField = 20;

struct Registry {
    std::mutex lock;
    std::vector<std::unique_ptr<CMetaTable>> tables;
};

// The language makes the first call's construction thread-safe, so the lock inside the registry
// can be used from any thread.
Registry& GetRegistry() {
    // Never destroyed: at exit the list is left as it stands.
    static Registry* registry = new Registry();
    return *registry;
}

}  // namespace

// ---- Records --------------------------------------------------------------------------------------

bool CMetaDataBase::InitMetaData(int offset, std::string* error) {
    // Checked before any word is read; on failure the field is left unchanged, and error may be
    // null.
    if (!Contains(offset, kVectorField)) {
        if (error) {
            char text[120];
            std::snprintf(text, sizeof(text), "the vector field at offset %d lies outside the record of %d bytes",
                          offset, m_iBodySize);
            *error = text;
        }
        return false;
    }
    unsigned char* field = m_pBody + offset;
    int32_t words[3];
    std::memcpy(words, field, sizeof(words));
    unsigned char* data = nullptr;
    std::memcpy(&data, field + kVectorData, sizeof(data));

    // Already converted: size equals capacity, not owned, and the data address lies in this body.
    const uintptr_t begin = reinterpret_cast<uintptr_t>(m_pBody);
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    // Makes a second call harmless. File words 64 and 12 become 12, 12, 0 with the address body +
    // 64; converting again would take the size 12 for an offset. The last test subtracts so that
    // it can't overflow: in a body of 100 bytes, data at 64 may have at most 36.
    if (data && words[0] >= 0 && words[0] == words[1] && words[2] == 0 && address >= begin &&
        address - begin <= static_cast<uintptr_t>(m_iBodySize) &&
        static_cast<uintptr_t>(words[0]) <= static_cast<uintptr_t>(m_iBodySize) - (address - begin))
        return true;

    const int32_t dataOffset = words[0];
    const int32_t dataLength = words[1];
    // An empty vector's offset is not checked, but its word must be cleared, since it is read as
    // the byte size from now on.
    if (dataLength == 0) {
        const int32_t zero = 0;
        std::memcpy(field + kVectorSize, &zero, sizeof(zero));
        return true;
    }
    if (dataLength < 0 || !Contains(dataOffset, dataLength)) {
        if (error) {
            char text[160];
            std::snprintf(text, sizeof(text),
                          "the vector at offset %d has %d bytes at offset %d, outside the record of %d bytes", offset,
                          dataLength, dataOffset, m_iBodySize);
            *error = text;
        }
        return false;
    }
    // The ownership flag of a table's vector never hands this code an array to free: table arrays
    // live in the table's buffer, whatever a damaged file says.
    const int32_t converted[3] = {dataLength, dataLength, 0};
    // Size and capacity both become the file's length. The offset was copied out beforehand,
    // because this overwrites its word.
    std::memcpy(field + kVectorSize, converted, sizeof(converted));
    static_assert(kVectorCapacity == 4 && kVectorOwner == 8, "field words");
    unsigned char* target = m_pBody + dataOffset;
    std::memcpy(field + kVectorData, &target, sizeof(target));
    return true;
}

bool CMetaDataBase::IsVectorReadable(int offset, int elementSize, bool cellAligned) const {
    // The element size is tested here because it is a divisor below.
    if (!Contains(offset, kVectorField) || elementSize <= 0)
        return false;
    const unsigned char* field = m_pBody + offset;
    int32_t byteSize = 0;
    std::memcpy(&byteSize, field + kVectorSize, sizeof(byteSize));
    if (byteSize <= 0)
        return true;  // no elements
    // Only whole elements count: 22 bytes of 8-byte elements give 16, and the last 6 are ignored.
    const int32_t used = byteSize / elementSize * elementSize;
    const unsigned char* data = nullptr;
    std::memcpy(&data, field + kVectorData, sizeof(data));
    int64_t start = 0;
    if (data) {
        const uintptr_t begin = reinterpret_cast<uintptr_t>(m_pBody);
        const uintptr_t address = reinterpret_cast<uintptr_t>(data);
        if (address < begin || address - begin > static_cast<uintptr_t>(m_iBodySize))
            return false;
        start = static_cast<int64_t>(address - begin);
    } else {
        start = static_cast<int64_t>(offset) + kVectorField;  // the elements follow the field
    }
    // Alignment is measured from the start of the body, not from the memory address.
    if (cellAligned && start % 4 != 0)
        return false;
    // start has 64 bits, so adding a large size can't wrap around and pass the test.
    return start + used <= m_iBodySize;
}

// Returns a pointer into the record, not a copy, so it lasts no longer than the record's body.
// When terminated comes back false there is no closing zero, and the caller must go by length.
const char* CMetaDataBase::GetText(int offset, size_t& length, bool& terminated) const {
    length = 0;
    terminated = true;
    if (!Contains(offset, kVectorField))
        return nullptr;
    const unsigned char* field = m_pBody + offset;
    int32_t byteSize = 0;
    std::memcpy(&byteSize, field + kVectorSize, sizeof(byteSize));
    const unsigned char* data = nullptr;
    std::memcpy(&data, field + kVectorData, sizeof(data));
    if (!data)
        return nullptr;
    if (byteSize <= 0)
        return "";  // an empty string keeps its stored data word
    const uintptr_t begin = reinterpret_cast<uintptr_t>(m_pBody);
    const uintptr_t address = reinterpret_cast<uintptr_t>(data);
    // Data starting exactly at the body's end is refused, as a text that isn't empty needs at
    // least one byte there.
    if (address < begin || address - begin >= static_cast<uintptr_t>(m_iBodySize))
        return nullptr;  // not a converted field of this record
    // The search for the closing zero stops at the body's end whatever the size word says: 30
    // bytes at offset 90 of a 100-byte body are cut to 10.
    const size_t room = static_cast<size_t>(m_iBodySize) - (address - begin);
    const size_t bytes = static_cast<size_t>(byteSize) < room ? static_cast<size_t>(byteSize) : room;
    const void* end = std::memchr(data, 0, bytes);
    terminated = end != nullptr;
    length = end ? static_cast<size_t>(static_cast<const unsigned char*>(end) - data) : bytes;
    return reinterpret_cast<const char*>(data);
}

void CMetaData::SetLanguage(CMetaData_Language* language, uint32_t token) {
    m_pLanguage = language;
    // The pointer is kept in any case, but the token is written only into records long enough to
    // have the slot.
    if (Contains(kLanguageSlotOffset, 4))
        std::memcpy(m_pBody + kLanguageSlotOffset, &token, sizeof(token));
}

// ---- Registry -------------------------------------------------------------------------------------

int RegisterMetaBuffer(std::unique_ptr<CMetaTable> table) {
    // A null table is ignored and gets the same 1 as a stored one, so the list never holds null
    // and the searches needn't test for it.
    if (!table)
        return 1;
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.tables.push_back(std::move(table));
    return 1;
}

void FreeAllMetaBuffers() {
    // Declared outside the inner block so that it outlives the guard. A table's destructor that
    // came back to the registry would otherwise wait on a lock its own thread holds.
    std::vector<std::unique_ptr<CMetaTable>> freed;
    {
        Registry& registry = GetRegistry();
        std::lock_guard<std::mutex> guard(registry.lock);
        freed.swap(registry.tables);
    }
    // Destroyed outside the lock.
}

namespace {

// The first table that holds the record decides; with mainOnly, a record of a language table
// counts as not found.
bool FindLiveRecord(const CMetaDataBase* record, bool mainOnly) {
    if (!record)
        return false;
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (const auto& table : registry.tables) {
        if (table->Holds(record))
            return !mainOnly || !table->IsLanguage();
    }
    return false;
}

}  // namespace

bool IsLiveMetaRecord(const CMetaDataBase* record) {
    return FindLiveRecord(record, false);
}

bool IsLiveMainMetaRecord(const CMetaDataBase* record) {
    return FindLiveRecord(record, true);
}

// The count is exact only while the lock is held; another thread may add or free tables right
// after.
int GetMetaBufferCount() {
    Registry& registry = GetRegistry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return static_cast<int>(registry.tables.size());
}

// ---- Files ----------------------------------------------------------------------------------------

MetaFileResult ReadMetaFile(const std::string& path, bool language, std::unique_ptr<CMetaTable>& table,
                            std::string& error) {
    // Cleared first, so a failure before the parsing leaves the caller with no old table. error is
    // written here only for Damaged results, not for NotOpened.
    table.reset();
    FILE* file = OpenAppFileA(path.c_str(), "rb");
    if (!file)
        return MetaFileResult::NotOpened;
    struct stat info;
    // Opening a directory for reading can succeed on some systems, so anything but a regular file
    // is treated as not opened.
    if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) {
        FileClose(file);
        return MetaFileResult::NotOpened;
    }
    // Record sizes and offsets are int, so a larger file could not be addressed.
    if (info.st_size > INT_MAX) {
        FileClose(file);
        error = "the file is larger than a table can be";
        return MetaFileResult::Damaged;
    }
    const size_t size = static_cast<size_t>(info.st_size);
    // An empty file still gets one byte, so it reaches ReadMetaTable like any other. The nothrow
    // form turns a failed allocation into a Damaged result instead of an exception that would
    // leave the file open.
    std::unique_ptr<unsigned char[]> bytes(new (std::nothrow) unsigned char[size ? size : 1]);
    if (!bytes) {
        FileClose(file);
        error = "out of memory for the file";
        return MetaFileResult::Damaged;
    }
    const size_t got = size ? std::fread(bytes.get(), 1, size, file) : 0;
    FileClose(file);
    if (got != size) {
        error = "the file could not be read whole";
        return MetaFileResult::Damaged;
    }
    if (!ReadMetaTable(bytes.get(), size, language, table, error))
        return MetaFileResult::Damaged;
    return MetaFileResult::Loaded;
}
