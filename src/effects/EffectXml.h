#pragma once
// Attribute readers of the effect definition files (inside the effects only: TinyXML stays out of
// the headers other layers include). A missing or unreadable attribute leaves the value as it is.
#include <tinyxml.h>

#include <string>

namespace effects {

bool ReadFloat(const TiXmlElement* element, const char* name, float& out);
bool ReadInt(const TiXmlElement* element, const char* name, int& out);
// "true", "yes", "1" / "false", "no", "0", any case.
bool ReadBool(const TiXmlElement* element, const char* name, bool& out);
bool ReadString(const TiXmlElement* element, const char* name, std::string& out);
// UTF-8 text as wide text.
bool ReadWide(const TiXmlElement* element, const char* name, std::wstring& out);
// The first child element of that name.
const TiXmlElement* FirstChild(const TiXmlElement* element, const char* name);
// "<Name> at line N" for messages.
std::string Where(const TiXmlElement* element);

// Reads each attribute of a kind's attribute list into its value by the value's type. The kinds
// name their attributes once, in a VisitAttributes(self, visit) that LoadXml calls with this and
// SaveXml with one of the writers of ElementXmlWrite.h (for most kinds through KindXml,
// ElementKindXml.h).
struct AttributeReader {
    const TiXmlElement* element;
    void operator()(const char* name, float& value) const { ReadFloat(element, name, value); }
    void operator()(const char* name, int& value) const { ReadInt(element, name, value); }
    void operator()(const char* name, bool& value) const { ReadBool(element, name, value); }
    void operator()(const char* name, std::wstring& value) const { ReadWide(element, name, value); }
};

}  // namespace effects
