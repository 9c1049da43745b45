/*
 * Turns the text of TinyXML attributes into typed values. Each reader looks the attribute up,
 * converts it and writes `out` only once the text is accepted, so a caller can set a default first
 * and ignore the result. A null element counts as a missing attribute, which lets the result of
 * FirstChild go straight into a reader.
 */
#include "effects/EffectXml.h"

#include "foundation/text/StringConvert.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <strings.h>

namespace effects {

bool ReadFloat(const TiXmlElement* element, const char* name, float& out) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    char* end = nullptr;
    // strtod stops at the first character it cannot use, so "1.5abc" reads as 1.5; text that does
    // not begin with a number leaves `end` at `text` and fails.
    const double value = std::strtod(text, &end);
    // A value beyond a float's range would turn into infinity (or worse) when narrowed.
    if (end == text || !std::isfinite(value) || std::fabs(value) > std::numeric_limits<float>::max())
        return false;
    out = static_cast<float>(value);
    return true;
}

bool ReadInt(const TiXmlElement* element, const char* name, int& out) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an older ERANGE
    // would reject a good number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (end == text || errno == ERANGE || value < INT_MIN || value > INT_MAX)
        return false;
    out = static_cast<int>(value);
    return true;
}

bool ReadBool(const TiXmlElement* element, const char* name, bool& out) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    for (const char* yes : {"true", "yes", "1"})
        if (strcasecmp(text, yes) == 0) {
            out = true;
            return true;
        }
    for (const char* no : {"false", "no", "0"})
        if (strcasecmp(text, no) == 0) {
            out = false;
            return true;
        }
    // Other text, such as "on" or "2", leaves `out` as it was.
    return false;
}

bool ReadString(const TiXmlElement* element, const char* name, std::string& out) {
    const char* text = element ? element->Attribute(name) : nullptr;
    if (!text)
        return false;
    out = text;
    return true;
}

bool ReadWide(const TiXmlElement* element, const char* name, std::wstring& out) {
    std::string text;
    if (!ReadString(element, name, text))
        return false;
    Utf8ToWideString(text.c_str(), out);  // a broken sequence keeps the text before it
    return true;
}

const TiXmlElement* FirstChild(const TiXmlElement* element, const char* name) {
    return element ? element->FirstChildElement(name) : nullptr;
}

std::string Where(const TiXmlElement* element) {
    if (!element)
        return "the document";
    return "<" + element->ValueStr() + "> at line " + std::to_string(element->Row());
}

}  // namespace effects
