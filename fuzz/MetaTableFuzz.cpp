// Feeds arbitrary bytes to the data table reader, as a main table and as a language table. A
// table it accepts must hold only records inside their bodies; every vector field the input
// can name is then converted, and whatever the checks call readable or a text must lie inside
// its record.
#include "FuzzCheck.h"
#include "game/meta/MetaData.h"
#include "game/meta/MetaTableReader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

using fuzz::check;

namespace {

bool Inside(const CMetaDataBase* record, const void* p, size_t bytes) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(record->GetBody());
    const uintptr_t at = reinterpret_cast<uintptr_t>(p);
    return at >= begin && at - begin + bytes <= static_cast<size_t>(record->GetBodySize());
}

void Exercise(CMetaDataBase* record) {
    check(record->GetBodySize() >= 0);
    check(reinterpret_cast<uintptr_t>(record->GetBody()) % 8 == 0);
    const int size = record->GetBodySize();
    // Every 4-byte offset (a few odd ones too) as a vector field, converted twice.
    for (int offset = -4; offset <= size; offset += (offset % 4 == 0 ? 1 : 3)) {
        std::string error;
        const bool converted = record->InitMetaData(offset, &error);
        check(converted || !error.empty());
        record->InitMetaData(offset);
        for (int element : {1, 4, 8, 12, 16}) {
            if (!record->IsVectorReadable(offset, element, element > 1))
                continue;
            const unsigned char* field = record->GetBody() + offset;
            int32_t bytes = 0;
            std::memcpy(&bytes, field, 4);
            const unsigned char* data = nullptr;
            std::memcpy(&data, field + 12, sizeof(data));
            if (bytes > 0) {
                if (!data)
                    data = field + 20;
                const size_t used = static_cast<size_t>(bytes / element * element);
                check(Inside(record, data, used));
                volatile unsigned char sum = 0;
                for (size_t i = 0; i < used; ++i)
                    sum = static_cast<unsigned char>(sum + data[i]);
            }
        }
        size_t length = 0;
        bool terminated = false;
        if (const char* text = record->GetText(offset, length, terminated)) {
            if (length > 0 || !terminated)
                check(Inside(record, text, length + (terminated ? 1 : 0)));
        }
        int32_t value = 0;
        record->ReadInt(offset, value);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 16)
        return 0;
    // An exact-size copy, so that reading past the end is caught.
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    for (bool language : {false, true}) {
        std::unique_ptr<CMetaTable> table;
        std::string error;
        if (!ReadMetaTable(bytes.get(), size, language, table, error)) {
            check(!table && !error.empty());
            continue;
        }
        check(table->GetRecordCount() <= static_cast<int>(size / 4));
        for (int i = 0; i < table->GetRecordCount(); ++i) {
            CMetaDataBase* record = table->GetAnyRecord(i);
            check(table->Holds(record));
            Exercise(record);
        }
    }
    return 0;
}
