#pragma once
// Attribute writers of the element kinds' SaveXml (inside the effects only: TinyXML stays out of
// the headers other layers include). Values are written in the form the readers take back.
#include "effects/EffectElement.h"

#include <tinyxml.h>

#include <string>

namespace effects {

void WriteFloat(TiXmlElement* element, const char* name, float value);
void WriteInt(TiXmlElement* element, const char* name, int value);
void WriteBool(TiXmlElement* element, const char* name, bool value);
// Wide text as UTF-8.
void WriteWide(TiXmlElement* element, const char* name, const std::wstring& value);
// Writes each attribute of a kind's attribute list (see AttributeReader) in the forms above:
// numbers to nine digits, flags as "true"/"false", wide text as UTF-8.
struct AttributeWriter {
    TiXmlElement* element;
    void operator()(const char* name, float value) const { WriteFloat(element, name, value); }
    void operator()(const char* name, int value) const { WriteInt(element, name, value); }
    void operator()(const char* name, bool value) const { WriteBool(element, name, value); }
    void operator()(const char* name, const std::wstring& value) const { WriteWide(element, name, value); }
};
// The same in TinyXML's own number form, flags as 1/0 (text as above): the form of the base
// element's keys.
struct NumericAttributeWriter {
    TiXmlElement* element;
    void operator()(const char* name, float value) const { element->SetDoubleAttribute(name, value); }
    void operator()(const char* name, int value) const { element->SetAttribute(name, value); }
    void operator()(const char* name, bool value) const { element->SetAttribute(name, value ? 1 : 0); }
    void operator()(const char* name, const std::wstring& value) const { WriteWide(element, name, value); }
};

// The element's "OffsetMat", "BindPoint" and "Alpha" children.
void WritePlacementAndAlpha(TiXmlElement* element, const CEffectElement& source);

}  // namespace effects
