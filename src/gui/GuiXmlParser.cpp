#include "gui/GuiXmlParser.h"

#include "gui/text/SystemFont.h"

#include <CEGUI/Font_xmlHandler.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/XMLAttributes.h>

namespace CEGUI {

namespace {

// The font reader keeps the font it made in a private member, which the font manager takes from it
// once the file is read. An explicit instantiation may name a private member: this one hands out a
// pointer to that member, so that the system font made here is the one the manager takes.
template <typename Tag, typename Tag::Type Member>
struct PrivateMember {
    friend typename Tag::Type Get(Tag) { return Member; }
};
struct FontReaderFont {
    using Type = Font* Font_xmlHandler::*;
    friend Type Get(FontReaderFont);
};
template struct PrivateMember<FontReaderFont, &Font_xmlHandler::d_font>;

const String kSystemType(SystemFont::TypeName);

// Reads a font file for CEGUI's font reader, making the system fonts itself.
class FontFileReader : public XMLHandler {
public:
    explicit FontFileReader(Font_xmlHandler& reader) : d_reader(reader) {}

    const String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }

    void elementStart(const String& element, const XMLAttributes& attributes) override {
        if (d_depth > 0) {
            ++d_depth;  // the children of a system font (glyph mappings) mean nothing to it
            return;
        }
        if (element == Font_xmlHandler::FontElement &&
            attributes.getValueAsString(Font_xmlHandler::FontTypeAttribute) == kSystemType) {
            d_reader.*Get(FontReaderFont()) = MakeFont(attributes);
            d_depth = 1;
            return;
        }
        d_reader.elementStart(element, attributes);
    }

    void elementEnd(const String& element) override {
        if (d_depth > 0) {
            --d_depth;
            return;
        }
        d_reader.elementEnd(element);
    }

    void text(const String& text) override {
        if (d_depth == 0)
            d_reader.text(text);
    }

private:
    static String Either(const XMLAttributes& attributes, const String& name, const String& other) {
        return attributes.exists(name) ? attributes.getValueAsString(name) : attributes.getValueAsString(other);
    }

    static Font* MakeFont(const XMLAttributes& attributes) {
        const String name(attributes.getValueAsString(Font_xmlHandler::FontNameAttribute));
        const String file(attributes.getValueAsString(Font_xmlHandler::FontFilenameAttribute));
        const String group(attributes.getValueAsString(Font_xmlHandler::FontResourceGroupAttribute));
        const String size(Either(attributes, Font_xmlHandler::FontSizeAttribute, "Size"));
        const String antiAlias(Either(attributes, Font_xmlHandler::FontAntiAliasedAttribute, "AntiAlias"));
        const float points = size.empty() ? 12.0f : PropertyHelper<float>::fromString(size);
        const bool antialiased = antiAlias.empty() ? true : PropertyHelper<bool>::fromString(antiAlias);
        Logger& log = Logger::getSingleton();
        log.logEvent("Started creation of Font from XML specification:");
        log.logEvent("---- CEGUI font name: " + name);
        log.logEvent("----       Font type: " + kSystemType);
        log.logEvent("----     Source file: " + file + " in resource group: " + (group.empty() ? "(Default)" : group));
        log.logEvent("---- Real point size: " + PropertyHelper<float>::toString(points));
        return new SystemFont(name, points, antialiased, file, group,
                              PropertyHelper<AutoScaledMode>::fromString(
                                  attributes.getValueAsString(Font_xmlHandler::FontAutoScaledAttribute, "false")),
                              Sizef(attributes.getValueAsFloat(Font_xmlHandler::FontNativeHorzResAttribute, 640.0f),
                                    attributes.getValueAsFloat(Font_xmlHandler::FontNativeVertResAttribute, 480.0f)));
    }

    Font_xmlHandler& d_reader;
    int d_depth = 0;  // inside a system font element: its depth
};

}  // namespace

void CGuiXmlParser::parseXML(XMLHandler& handler, const RawDataContainer& source, const String& schemaName) {
    if (Font_xmlHandler* fonts = dynamic_cast<Font_xmlHandler*>(&handler)) {
        FontFileReader reader(*fonts);
        TinyXMLParser::parseXML(reader, source, schemaName);
        return;
    }
    TinyXMLParser::parseXML(handler, source, schemaName);
}

}  // namespace CEGUI
