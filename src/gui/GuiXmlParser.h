#pragma once
// The GUI's XML parser: CEGUI's TinyXML parser, except that font files may declare fonts of type
// "System" (text/SystemFont.h), which CEGUI's font reader does not know, and that fonts of type
// "FreeType" are the client's (text/GlyphPageFont.h: glyphs rendered one at a time as they are
// first used), made from the same attributes as CEGUI would read them. A system font is made from
// the common font attributes and its own "size" (default 12) and "antiAlias" (default true); the
// spellings "Size" and "AntiAlias" are read too, so a scheme can list system fonts beside FreeType
// and pixmap ones. A layout's <Event> elements subscribe their handlers where the layout reader would,
// lent their event's arguments (gui::SubscribeLayoutHandler). A look file's drawing modes
// reach its looks (LookDrawingModes.h). Imagesets, fonts, schemes, looks and layouts in CEGUI 0.7's
// form are converted to today's as they are read, and a file of these kinds in neither form is
// refused with an exception naming it (gui/cegui071/GuiFiles.h). A scheme's module names are checked and made
// the paths of the client's own modules (gui/system/SchemeModules.h). Looks, layouts and schemes are checked for
// rings of references and for loads past the window bound as they are read (gui/looks/GuiFileChecks.h).
// Everything else reaches CEGUI's readers unchanged.
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>

namespace CEGUI {

class CGuiXmlParser : public TinyXMLParser {
public:
    void parseXML(XMLHandler& handler, const RawDataContainer& source, const String& schemaName) override;
    void parseXMLFile(XMLHandler& handler, const String& filename, const String& schemaName,
                      const String& resourceGroup) override;

private:
    String d_file;  // the file being read, for the lines that name it; empty for text given as a string
};

}  // namespace CEGUI
