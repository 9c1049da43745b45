#pragma once
// Reader of data table files (".ovl"): turns the bytes of one file into a CMetaTable, the
// records' bodies copied into one buffer (each body on an 8-byte boundary, so that the 4-byte
// cells and 8-byte addresses inside it are aligned) with one handle per record.
//
// Every count and length is checked against the file before anything is allocated: a count the
// file cannot hold, a negative length, a body running past the end of the file, or a body too
// short for its id refuses the whole file. Bytes after the last record are ignored.
#include "game/meta/MetaData.h"

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class CMetaTable {
public:
    CMetaTable() = default;
    CMetaTable(const CMetaTable&) = delete;
    CMetaTable& operator=(const CMetaTable&) = delete;
    // Script values of the fields the records handed out go with the table.
    ~CMetaTable();

    bool IsLanguage() const { return m_bLanguage; }
    int GetRecordCount() const { return static_cast<int>(m_bLanguage ? m_LanguageRecords.size() : m_Records.size()); }
    // The records in file order (main tables: GetRecord; language tables: GetLanguageRecord).
    CMetaData* GetRecord(int index) { return &m_Records[static_cast<size_t>(index)]; }
    CMetaData_Language* GetLanguageRecord(int index) { return &m_LanguageRecords[static_cast<size_t>(index)]; }
    CMetaDataBase* GetAnyRecord(int index);

    // True when `record` is one of this table's handles.
    bool Holds(const CMetaDataBase* record) const;

    // Converts the vector fields at the given body offsets of every record, in record order and
    // in the order given. Checks every field of every record first: when one does not lie inside
    // its record, nothing is converted, `error` says which and the result is false.
    bool ConvertVectorFields(const int* offsets, int count, std::string& error);

private:
    friend bool ReadMetaTable(const void* bytes, size_t size, bool language, std::unique_ptr<CMetaTable>& table,
                              std::string& error);

    bool m_bLanguage = false;
    std::unique_ptr<unsigned char[]> m_Bytes;
    size_t m_uByteSize = 0;
    std::vector<CMetaData> m_Records;
    std::vector<CMetaData_Language> m_LanguageRecords;
};

// Reads a table from `size` bytes. True with `table` set; false with `error` set and `table`
// untouched. `language` selects language records (id at body offset 0) over main records (id at
// body offset 8).
bool ReadMetaTable(const void* bytes, size_t size, bool language, std::unique_ptr<CMetaTable>& table,
                   std::string& error);
