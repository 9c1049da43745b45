/*
 * Escapes and reads back the characters that markup or attribute reading would otherwise change,
 * one left-to-right pass each way.
 */
#include "foundation/xml/XmlText.h"

#include <cstring>

// text and out must be different strings, since out grows while text is being walked.
void AppendXmlEscaped(const std::string& text, std::string& out) {
    for (const char c : text) {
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
        case '\'':
            out += "&apos;";
            break;
        case '\t':
            out += "&#9;";
            break;
        case '\n':
            out += "&#10;";
            break;
        case '\r':
            out += "&#13;";
            break;
        default:
            out += c;
            break;
        }
    }
}

std::string XmlEscaped(const std::string& text) {
    std::string out;
    AppendXmlEscaped(text, out);
    return out;
}

std::string XmlUnescaped(const std::string& text) {
    static const struct {
        const char* entity;
        char c;
    } kEntities[] = {{"&amp;", '&'},   {"&lt;", '<'},  {"&gt;", '>'},   {"&quot;", '"'},
                     {"&apos;", '\''}, {"&#9;", '\t'}, {"&#10;", '\n'}, {"&#13;", '\r'}};
    std::string out;
    // What is written is not looked at again, so "&amp;lt;" becomes "&lt;" and not '<'. This
    // undoes exactly one round of escaping.
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&')
            for (const auto& e : kEntities)
                if (text.compare(i, std::strlen(e.entity), e.entity) == 0) {
                    out += e.c;
                    i += std::strlen(e.entity);
                    replaced = true;
                    break;
                }
        // An '&' that starts none of the listed references is copied alone, and the scan goes on
        // with the byte after it.
        if (!replaced)
            out += text[i++];
    }
    return out;
}
