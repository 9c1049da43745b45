/*
 * Turns plain text into XML text and back, in a single pass each, copying the bytes that belong to
 * no entity as they are, so UTF-8 sequences go through unchanged.
 */
#include "foundation/XmlText.h"

#include <cstring>

std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

std::string XmlUnescaped(const std::string& text) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'}, {"&lt;", '<'}, {"&gt;", '>'}, {"&quot;", '"'}, {"&apos;", '\''}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& e : kEntities)
                if (text.compare(i, std::strlen(e.entity), e.entity) == 0) {
                    out += e.c;
                    // The scan goes on behind the entity and does not read its result again:
                    // "&amp;lt;" becomes "&lt;", not "<".
                    i += std::strlen(e.entity);
                    replaced = true;
                    break;
                }
        if (!replaced)
            out += text[i++];
    }
    return out;
}
