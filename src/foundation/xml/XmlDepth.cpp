#include "foundation/xml/XmlDepth.h"

#include <cstring>

namespace {

// The position just past the first `marker` at or after `at`, or `size` when there is none.
size_t SkipPast(const char* text, size_t size, size_t at, const char* marker) {
    const size_t length = std::strlen(marker);
    while (at + length <= size) {
        if (std::memcmp(text + at, marker, length) == 0)
            return at + length;
        ++at;
    }
    return size;
}

bool StartsWith(const char* text, size_t size, size_t at, const char* prefix) {
    const size_t length = std::strlen(prefix);
    return at + length <= size && std::memcmp(text + at, prefix, length) == 0;
}

// Whether the byte at `at` can start an element name as TinyXML sees it: an ASCII letter, '_', or
// any byte from 127 up (UTF-8 names).
bool StartsElementName(const char* text, size_t size, size_t at) {
    if (at >= size)
        return false;
    const unsigned char ch = static_cast<unsigned char>(text[at]);
    return ch >= 127 || ch == '_' || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z');
}

}  // namespace

int XmlNestingDepth(const char* text, size_t size, int stopAbove) {
    if (!text)
        return 0;
    int depth = 0;
    int deepest = 0;
    size_t at = 0;
    while (at < size) {
        const void* open = std::memchr(text + at, '<', size - at);
        if (!open)
            break;
        at = static_cast<size_t>(static_cast<const char*>(open) - text);
        if (StartsWith(text, size, at, "<!--")) {
            at = SkipPast(text, size, at + 4, "-->");
        } else if (StartsWith(text, size, at, "<![CDATA[")) {
            at = SkipPast(text, size, at + 9, "]]>");
        } else if (StartsWith(text, size, at, "<?") || StartsWith(text, size, at, "<!")) {
            // A processing instruction or a declaration. TinyXML ends either at its first '>',
            // whatever "?>" or brackets of a document type say: stepping further would hide from
            // this scan the elements TinyXML reads after that '>'. Expat reads less as elements,
            // so the scan's depth is never below either parser's.
            at = SkipPast(text, size, at + 2, ">");
        } else if (StartsWith(text, size, at, "</")) {
            if (depth > 0)
                --depth;
            at = SkipPast(text, size, at + 2, ">");
        } else if (!StartsElementName(text, size, at + 1)) {
            // Not a tag: TinyXML reads it as an unknown node up to the next '>', quotes and all.
            // Stepping over quotes here would let a stray one hide the elements that follow.
            at = SkipPast(text, size, at + 1, ">");
        } else {
            // A start tag: to its '>', stepping over quoted attribute values.
            char quote = 0;
            char last = 0;
            for (++at; at < size; ++at) {
                const char ch = text[at];
                if (quote) {
                    if (ch == quote)
                        quote = 0;
                } else if (ch == '"' || ch == '\'') {
                    quote = ch;
                } else if (ch == '>') {
                    break;
                } else if (ch == '<') {
                    break;  // malformed: let the next tag start here
                }
                if (!quote && ch != ' ' && ch != '\t' && ch != '\r' && ch != '\n')
                    last = ch;
            }
            const bool closed = at < size && text[at] == '>';
            const bool empty = closed && last == '/';
            // An empty element is one level deeper than its parent, without children of its own.
            if (depth + 1 > deepest)
                deepest = depth + 1;
            if (!empty)
                ++depth;
            if (deepest > stopAbove)
                return deepest;
            if (closed)
                ++at;
        }
    }
    return deepest;
}

bool XmlNestingWithin(const char* text, size_t size, int limit, std::string* error) {
    if (XmlNestingDepth(text, size, limit) <= limit)
        return true;
    if (error)
        *error = "elements nest deeper than " + std::to_string(limit) + " levels";
    return false;
}
