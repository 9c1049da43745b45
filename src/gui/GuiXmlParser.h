#pragma once
// The GUI's XML parser: CEGUI's TinyXML parser, except that font files may declare fonts of type
// "System" (text/SystemFont.h), which CEGUI's font reader does not know. Such a font is made from
// the common font attributes and its own "size" (default 12) and "antiAlias" (default true); the
// spellings "Size" and "AntiAlias" are read too. Everything else reaches CEGUI's readers unchanged,
// so a scheme can list system fonts beside FreeType and pixmap ones.
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>

namespace CEGUI {

class CGuiXmlParser : public TinyXMLParser {
public:
    void parseXML(XMLHandler& handler, const RawDataContainer& source, const String& schemaName) override;
};

}  // namespace CEGUI
