/*
 * Helpers that turn catalogue fields into strings, flag bits and wide paths for the resource
 * kinds.
 */
#include "resources/MetaFields.h"

#include "foundation/text/StringConvert.h"
#include "game/meta/MetaData.h"

namespace resources {

bool ReadMetaText(CMetaData* record, int offset, std::string& out) {
    if (!record)
        return false;
    size_t length = 0;
    bool terminated = false;
    const char* text = record->GetText(offset, length, terminated);
    if (!text)
        return false;
    // Copied by length, so the text needs no terminator.
    out.assign(text, length);
    return true;
}

unsigned int ParseFlagText(const std::string& text, char separator, const FlagName* table, int count) {
    unsigned int flags = 0;
    size_t start = 0;
    // The <= lets an empty text, or one ending in a separator, give a last empty name. For "A | B"
    // the cut falls at 2, giving "A" and "B" with blanks dropped.
    while (start <= text.size()) {
        size_t end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        std::string name;
        for (size_t i = start; i < end; ++i)
            if (text[i] != ' ' && text[i] != '\t')
                name += text[i];
        for (int i = 0; i < count; ++i)
            if (name == table[i].name)
                flags |= table[i].value;
        start = end + 1;
    }
    return flags;
}

std::wstring WidePath(const std::string& path) {
    std::wstring wide;
    Utf8ToWideString(path.c_str(), wide);
    return wide;
}

}  // namespace resources
