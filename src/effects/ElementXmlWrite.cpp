/*
 * Turns element fields into TinyXML attributes and child elements. The scalar writers each set one
 * attribute, and WritePlacementAndAlpha builds on them for the placement and alpha blocks.
 * Children are built on the stack, which works because InsertEndChild stores a copy; each one must
 * therefore be complete before it is inserted.
 */
#include "effects/ElementXmlWrite.h"

#include "foundation/text/StringConvert.h"

#include <cstdio>

namespace effects {

void WriteFloat(TiXmlElement* element, const char* name, float value) {
    char text[48];
    // Nine significant digits are enough for any finite float to read back as exactly the same
    // value.
    std::snprintf(text, sizeof(text), "%.9g", static_cast<double>(value));
    element->SetAttribute(name, text);
}

void WriteInt(TiXmlElement* element, const char* name, int value) {
    element->SetAttribute(name, value);
}

void WriteBool(TiXmlElement* element, const char* name, bool value) {
    element->SetAttribute(name, value ? "true" : "false");
}

void WriteWide(TiXmlElement* element, const char* name, const std::wstring& value) {
    std::string text;
    WideToUtf8String(value.c_str(), text);
    element->SetAttribute(name, text.c_str());
}

void WritePlacementAndAlpha(TiXmlElement* element, const CEffectElement& source) {
    TiXmlElement offset("OffsetMat");
    const D3DXMATRIX& m = source.GetOffsetMatrix();
    // Names count from 1 in row order: i = 5 writes m[1][1] as "of6", and the translation row
    // becomes "of13" to "of15".
    for (int i = 0; i < 16; ++i)
        WriteFloat(&offset, ("of" + std::to_string(i + 1)).c_str(), m.m[i / 4][i % 4]);
    element->InsertEndChild(offset);
    TiXmlElement bind("BindPoint");
    WriteInt(&bind, "Type", source.m_iBindType);
    WriteInt(&bind, "ID", source.m_iBindID);
    bind.SetAttribute("BoneName", source.m_strBoneName.c_str());
    element->InsertEndChild(bind);
    for (const TAlphaKey& key : source.m_AlphaKeys) {
        TiXmlElement alpha("Alpha");
        WriteFloat(&alpha, "DurationTime", key.DurationTime);
        WriteFloat(&alpha, "StartAlpha", key.StartAlpha);
        WriteFloat(&alpha, "EndAlpha", key.EndAlpha);
        element->InsertEndChild(alpha);
    }
}

}  // namespace effects
