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
// The element's "OffsetMat", "BindPoint" and "Alpha" children.
void WritePlacementAndAlpha(TiXmlElement* element, const CEffectElement& source);

}  // namespace effects
