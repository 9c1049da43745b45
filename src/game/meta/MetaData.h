#pragma once
// Records of the game's data tables (".ovl" files) and the registry that owns their loaded bytes.
//
// A table file is an int32 record count followed by records, each an int32 body length and that
// many body bytes. Main records (CMetaData) carry a header word, the language slot and the int32
// id at body offsets 0, 4 and 8; language records (CMetaData_Language, "_str.ovl" files) begin
// with the id of the main record they belong to. Everything after that is a fixed layout known
// only to the table's users, who read fields by their byte offset within the body.
//
// In memory every record is a small handle beside its body: the body bytes stay exactly as in the
// file (each body starts on an 8-byte boundary of its table's buffer), and what a 32-bit slot of
// the file cannot hold on this platform lives in the handle instead: the body's size, and the
// language record of a main record. A main record's language slot (body offset 4) receives a
// non-zero token once a language record is attached; GetLanguage gives the record itself.
//
// Vector fields (strings and MetaVector arrays) are 20 bytes: in the file the data offset from the
// body start, the data length in bytes, an ownership flag, a data word and an unread word. After
// InitMetaData they hold byte size, byte capacity, ownership flag 0 and the 8-byte address of the
// data within the same body in the last two words (the MetaVector layout of
// script/game/MetaContainers.h).
//
// Handles and bodies live until FreeAllMetaBuffers, which frees every loaded table at once. The
// registry is shared between threads and locked; a record itself is used by one thread at a time
// (the one running the scripts, or a resource loader after start-up).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <type_traits>

class CMetaTable;

class CMetaDataBase {
public:
    CMetaDataBase() = default;

    unsigned char* GetBody() { return m_pBody; }
    const unsigned char* GetBody() const { return m_pBody; }
    int GetBodySize() const { return m_iBodySize; }

    // True when the bytes [offset, offset + width) lie inside the body.
    bool Contains(int offset, int width) const {
        return offset >= 0 && width >= 0 && offset <= m_iBodySize && width <= m_iBodySize - offset;
    }

    // Plain reads of a field at a byte offset (any alignment). False, leaving `value` as it was,
    // when the field does not lie inside the body.
    bool ReadInt(int offset, int32_t& value) const { return Read(offset, value); }
    bool ReadFloat(int offset, float& value) const { return Read(offset, value); }
    bool ReadBool(int offset, bool& value) const {
        uint8_t byte = 0;
        if (!Read(offset, byte))
            return false;
        value = byte != 0;
        return true;
    }

    // The field of 4-byte cells at the offset, typed, pointing into the body: null when it does
    // not lie inside the body or does not start on a 4-byte boundary of it.
    template <class T>
    T* FieldAt(int offset) {
        static_assert(alignof(T) <= 4, "record fields are 4-byte aligned");
        if (!Contains(offset, static_cast<int>(sizeof(T))) || offset % 4 != 0)
            return nullptr;
        return reinterpret_cast<T*>(m_pBody + offset);
    }

    // Turns the vector field at the offset into its in-memory form (see the top of this file).
    // A field already converted is left as it is; a field whose stored length is 0 gets byte size
    // 0 and keeps its other words. False, changing nothing, when the field or its data do not lie
    // inside this body; `error` (when given) then says why.
    bool InitMetaData(int offset, std::string* error = nullptr);

    // True when the vector field at the offset can be read as `elementSize`-byte elements that
    // all lie inside this body (an empty vector, converted data, or data right after the field).
    // `cellAligned` asks for data on a 4-byte boundary as well.
    bool IsVectorReadable(int offset, int elementSize, bool cellAligned) const;

    // The text of the string field at the offset: null when its data pointer is null or points
    // outside this body; "" for an empty converted string. `length` receives the text's length up
    // to its terminator; `terminated` is false when there is none within its bytes (or the body),
    // and `length` then covers those bytes.
    const char* GetText(int offset, size_t& length, bool& terminated) const;

    // Binds the handle to a body (done by the table reader).
    void Attach(unsigned char* body, int size) {
        m_pBody = body;
        m_iBodySize = size;
    }

protected:
    template <class T>
    bool Read(int offset, T& value) const {
        static_assert(std::is_trivially_copyable<T>::value, "plain field");
        if (!Contains(offset, static_cast<int>(sizeof(T))))
            return false;
        std::memcpy(&value, m_pBody + offset, sizeof(T));
        return true;
    }

    unsigned char* m_pBody = nullptr;
    int m_iBodySize = 0;
};

class CMetaData_Language : public CMetaDataBase {
public:
    static constexpr int kIdOffset = 0;
    static constexpr int kMinBodySize = 4;

    // The id of the main record this language record belongs to.
    int GetId() const {
        int32_t id = 0;
        ReadInt(kIdOffset, id);
        return id;
    }
};

class CMetaData : public CMetaDataBase {
public:
    static constexpr int kLanguageSlotOffset = 4;
    static constexpr int kIdOffset = 8;
    static constexpr int kMinBodySize = 12;

    int GetId() const {
        int32_t id = 0;
        ReadInt(kIdOffset, id);
        return id;
    }

    // The attached language record, or null.
    CMetaData_Language* GetLanguage() const { return m_pLanguage; }
    // Attaches a language record and writes `token` (non-zero) into the language slot.
    void SetLanguage(CMetaData_Language* language, uint32_t token);

private:
    CMetaData_Language* m_pLanguage = nullptr;
};

// ---- The load buffer registry -------------------------------------------------------------------

// Appends a freshly read table to the registry, which owns it from then on. Returns 1.
int RegisterMetaBuffer(std::unique_ptr<CMetaTable> table);
// Frees every registered table (records, bodies, handles) and leaves the registry empty. Callers
// drop every pointer into them first (CMetaManager::UnloadMetaData empties both managers).
void FreeAllMetaBuffers();
// True when `record` is a handle of a registered table: records held after FreeAllMetaBuffers
// are refused here instead of being read.
bool IsLiveMetaRecord(const CMetaDataBase* record);
// The same, for a handle of a main (not a language) table.
bool IsLiveMainMetaRecord(const CMetaDataBase* record);
// Number of registered tables.
int GetMetaBufferCount();

// ---- Reading a table file -------------------------------------------------------------------------

enum class MetaFileResult {
    Loaded,
    NotOpened,  // missing, not a regular file, or unreadable
    Damaged,    // refused by the reader; `error` says why
};

// Reads the data file at `path` through the application file layer (Documents first, then the
// bundle) into `table`. `language` selects the record kind. On any result but Loaded, `table`
// stays null.
MetaFileResult ReadMetaFile(const std::string& path, bool language, std::unique_ptr<CMetaTable>& table,
                            std::string& error);
