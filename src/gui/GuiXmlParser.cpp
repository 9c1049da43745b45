#include "gui/GuiXmlParser.h"

#include "foundation/PrivateMember.h"
#include "foundation/xml/XmlWellFormed.h"
#include "game/script/LuaManager.h"
#include "gui/cegui071/GuiFiles.h"
#include "gui/cegui071/WindowNames.h"
#include "gui/looks/GuiFileChecks.h"
#include "gui/looks/LookDrawingModes.h"
#include "gui/looks/WindowLooks.h"
#include "gui/scripting/GuiScriptSupport.h"
#include "gui/system/GuiFileAsking.h"
#include "gui/system/SchemeModules.h"
#include "gui/text/GlyphPageFont.h"
#include "gui/text/GuiString.h"
#include "gui/text/SystemFont.h"
#include "gui/windows/NearNames.h"

#include <CEGUI/Animation_xmlHandler.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font_xmlHandler.h>
#include <CEGUI/GUILayout_xmlHandler.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/PixmapFont.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/ResourceProvider.h>
#include <CEGUI/Scheme_xmlHandler.h>
#include <CEGUI/System.h>
#include <CEGUI/WindowFactoryManager.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/falagard/EventLinkDefinition.h>
#include <CEGUI/falagard/FrameComponent.h>
#include <CEGUI/falagard/ImageryComponent.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/LayerSpecification.h>
#include <CEGUI/falagard/NamedArea.h>
#include <CEGUI/falagard/PropertyDefinitionBase.h>
#include <CEGUI/falagard/SectionSpecification.h>
#include <CEGUI/falagard/StateImagery.h>
#include <CEGUI/falagard/TextComponent.h>
#include <CEGUI/falagard/WidgetComponent.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/XMLHandler.h>

#include <tinyxml.h>

#include <cstdio>
#include <exception>
#include <set>
#include <string>
#include <vector>

// The readers of CEGUI's files keep their state private, and the readers made here extend them.
namespace {
// The font the font reader made, which the font manager takes from it once the file is read: the
// system font made here is put there, so that it is the one the manager takes.
struct FontReaderFont {};
// The layout reader's stack of the windows it reads into, whose last is the one an <Event> element
// subscribes to.
struct LayoutReaderStack {};
// The look reader's parts being read: each made as its element starts, its own until its element ends
// and hands a copy to the part it is in (or the look to the manager); the dimensions on a stack. A read
// cut short leaves them in the reader's hands, and the reader made here frees them.
struct LookBeingRead {};
struct ChildBeingRead {};
struct ImageryBeingRead {};
struct StateBeingRead {};
struct LayerBeingRead {};
struct SectionBeingRead {};
struct ImageryComponentBeingRead {};
struct AreaBeingRead {};
struct TextBeingRead {};
struct NamedAreaBeingRead {};
struct FrameBeingRead {};
struct PropertyLinkBeingRead {};
struct EventLinkBeingRead {};
struct DimensionsBeingRead {};
}  // namespace
template struct privatemember::Reach<FontReaderFont, &CEGUI::Font_xmlHandler::d_font>;
template struct privatemember::Reach<LayoutReaderStack, &CEGUI::GUILayout_xmlHandler::d_stack>;
template struct privatemember::Reach<LookBeingRead, &CEGUI::Falagard_xmlHandler::d_widgetlook>;
template struct privatemember::Reach<ChildBeingRead, &CEGUI::Falagard_xmlHandler::d_childcomponent>;
template struct privatemember::Reach<ImageryBeingRead, &CEGUI::Falagard_xmlHandler::d_imagerysection>;
template struct privatemember::Reach<StateBeingRead, &CEGUI::Falagard_xmlHandler::d_stateimagery>;
template struct privatemember::Reach<LayerBeingRead, &CEGUI::Falagard_xmlHandler::d_layer>;
template struct privatemember::Reach<SectionBeingRead, &CEGUI::Falagard_xmlHandler::d_section>;
template struct privatemember::Reach<ImageryComponentBeingRead, &CEGUI::Falagard_xmlHandler::d_imagerycomponent>;
template struct privatemember::Reach<AreaBeingRead, &CEGUI::Falagard_xmlHandler::d_area>;
template struct privatemember::Reach<TextBeingRead, &CEGUI::Falagard_xmlHandler::d_textcomponent>;
template struct privatemember::Reach<NamedAreaBeingRead, &CEGUI::Falagard_xmlHandler::d_namedArea>;
template struct privatemember::Reach<FrameBeingRead, &CEGUI::Falagard_xmlHandler::d_framecomponent>;
template struct privatemember::Reach<PropertyLinkBeingRead, &CEGUI::Falagard_xmlHandler::d_propertyLink>;
template struct privatemember::Reach<EventLinkBeingRead, &CEGUI::Falagard_xmlHandler::d_eventLink>;
template struct privatemember::Reach<DimensionsBeingRead, &CEGUI::Falagard_xmlHandler::d_dimStack>;

namespace CEGUI {

namespace {

// The type names are read where they are defined, not copied into statics of this file: a copy made
// during static initialisation could read SystemFont's name before it is made (the order between
// files is the link order's).
const String& SystemType() {
    return SystemFont::TypeName;
}
const String& FreeTypeType() {
    return Font_xmlHandler::FontTypeFreeType;
}

// A line for the modder, where they read: on the terminal, in the script log and in the GUI's log.
void TellModder(const String& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    CLuaManager::Log(line.c_str());
    if (Logger* logger = Logger::getSingletonPtr())
        logger->logEvent(line, Errors);
}

// The same, once in a run: a layout loaded again says nothing new.
void TellModderOnce(const String& line) {
    static std::set<String> said;
    constexpr size_t kMostKept = 1024;
    if (said.count(line))
        return;
    if (said.size() < kMostKept)
        said.insert(line);
    TellModder(line);
}

// Reads a font file for CEGUI's font reader, making the system fonts itself.
class FontFileReader : public XMLHandler {
public:
    FontFileReader(Font_xmlHandler& reader, bool earlierForm) : d_reader(reader), d_earlierForm(earlierForm) {}

    const String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }

    void elementStart(const String& element, const XMLAttributes& attributes) override {
        if (d_depth > 0) {
            ++d_depth;  // the children of a system font (glyph mappings) mean nothing to it
            return;
        }
        if (element == Font_xmlHandler::FontElement) {
            const String type = attributes.getValueAsString(Font_xmlHandler::FontTypeAttribute);
            if (type == SystemType() || type == FreeTypeType()) {
                d_reader.*privatemember::Pointer<FontReaderFont>() =
                    type == SystemType() ? MakeFont(attributes) : MakeFreeTypeFont(attributes);
                d_depth = 1;
                return;
            }
        }
        d_reader.elementStart(element, attributes);
        if (d_earlierForm && element == Font_xmlHandler::FontElement)
            DrawFromItsImageset(attributes);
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

    // The lines CEGUI's font reader writes when it starts making a font, in the same shape.
    static void LogCreation(const String& type, const String& name, const String& file, const String& group,
                            float points) {
        Logger& log = Logger::getSingleton();
        log.logEvent("Started creation of Font from its XML definition:");
        log.logEvent("---- CEGUI font name: " + name);
        log.logEvent("----       Font type: " + type);
        log.logEvent("----     Source file: " + file + " in resource group: " + (group.empty() ? "(Default)" : group));
        log.logEvent("---- Real point size: " + PropertyHelper<float>::toString(points));
    }

    static Font* MakeFont(const XMLAttributes& attributes) {
        const String name(attributes.getValueAsString(Font_xmlHandler::FontNameAttribute));
        const String file(attributes.getValueAsString(Font_xmlHandler::FontFilenameAttribute));
        const String group(attributes.getValueAsString(Font_xmlHandler::FontResourceGroupAttribute));
        const String size(Either(attributes, Font_xmlHandler::FontSizeAttribute, "Size"));
        const String antiAlias(Either(attributes, Font_xmlHandler::FontAntiAliasedAttribute, "AntiAlias"));
        const float points = size.empty() ? 12.0f : PropertyHelper<float>::fromString(size);
        const bool antialiased = antiAlias.empty() ? true : PropertyHelper<bool>::fromString(antiAlias);
        LogCreation(SystemType(), name, file, group, points);
        return new SystemFont(name, points, antialiased, file, group,
                              PropertyHelper<AutoScaledMode>::fromString(
                                  attributes.getValueAsString(Font_xmlHandler::FontAutoScaledAttribute, "false")),
                              Sizef(attributes.getValueAsFloat(Font_xmlHandler::FontNativeHorzResAttribute, 640.0f),
                                    attributes.getValueAsFloat(Font_xmlHandler::FontNativeVertResAttribute, 480.0f)));
    }

    // As CEGUI's font reader makes a FreeType font, with the same attributes and defaults.
    static Font* MakeFreeTypeFont(const XMLAttributes& attributes) {
        const String name(attributes.getValueAsString(Font_xmlHandler::FontNameAttribute));
        const String file(attributes.getValueAsString(Font_xmlHandler::FontFilenameAttribute));
        const String group(attributes.getValueAsString(Font_xmlHandler::FontResourceGroupAttribute));
        const float points = attributes.getValueAsFloat(Font_xmlHandler::FontSizeAttribute, 12.0f);
        LogCreation(FreeTypeType(), name, file, group, points);
        return GlyphPageFont::make(
            name, points, attributes.getValueAsBool(Font_xmlHandler::FontAntiAliasedAttribute, true), file, group,
            PropertyHelper<AutoScaledMode>::fromString(
                attributes.getValueAsString(Font_xmlHandler::FontAutoScaledAttribute, "false")),
            Sizef(attributes.getValueAsFloat(Font_xmlHandler::FontNativeHorzResAttribute, 640.0f),
                  attributes.getValueAsFloat(Font_xmlHandler::FontNativeVertResAttribute, 480.0f)),
            attributes.getValueAsFloat(Font_xmlHandler::FontLineSpacingAttribute, 0.0f));
    }

    // A pixmap font of CEGUI 0.7's form draws the images of the imageset its file names; today's
    // looks them up under the font's own name. When the two differ, the font takes the imageset's
    // images (which its creation has just loaded) before its glyph mappings are read.
    void DrawFromItsImageset(const XMLAttributes& attributes) {
        PixmapFont* font = dynamic_cast<PixmapFont*>(d_reader.*privatemember::Pointer<FontReaderFont>());
        if (!font)
            return;
        String group = attributes.getValueAsString(Font_xmlHandler::FontResourceGroupAttribute);
        if (group.empty())
            group = ImageManager::getImagesetDefaultResourceGroup();
        RawDataContainer raw;
        System::getSingleton().getResourceProvider()->loadRawDataContainer(
            attributes.getValueAsString(Font_xmlHandler::FontFilenameAttribute), raw, group);
        const std::string set = gui::cegui071::GuiFileRootName(reinterpret_cast<const char*>(raw.getDataPtr()),
                                                               raw.getDataPtr() ? raw.getSize() : 0);
        System::getSingleton().getResourceProvider()->unloadRawDataContainer(raw);
        const String name = LibraryStr(set.c_str());
        if (name.empty() || name == font->getName())
            return;
        // Only the prefix changes: the library's setImageNamePrefix would destroy the images the font
        // has just loaded. The font keeps them as its own (they go with it, as 0.7's font's imageset did).
        font->*PixmapFontPrefix::Member() = name;
    }

    // The glyph images' name prefix, a protected member of the library's pixmap font.
    struct PixmapFontPrefix : PixmapFont {
        static String PixmapFont::*Member() { return &PixmapFontPrefix::d_imageNamePrefix; }
    };

    Font_xmlHandler& d_reader;
    bool d_earlierForm;
    int d_depth = 0;  // inside a font element made here: its depth
};

// Reads a layout for CEGUI's layout reader, with the handlers its <Event> elements name subscribed
// where the reader would subscribe them, lent their event's arguments and held out of the scripts'
// reach (gui::SubscribeLayoutHandler). A misspelt name is named with the layout (`file`, "GUI text"
// for text handed over), the window and the nearest names: a window type nothing registers ends the
// load; a property the window does not have, which the library's reader passes over with a line in
// the GUI's log, is said once on the terminal, in the script log and in the GUI's log.
class LayoutReader : public XMLHandler {
public:
    LayoutReader(GUILayout_xmlHandler& reader, const String& file)
        : d_reader(reader), d_named(file.empty() ? String("GUI text") : "GUI file " + file) {}

    const String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }

    void elementStart(const String& element, const XMLAttributes& attributes) override {
        d_check.Start(element, attributes);
        static const String kWindowElement("Window");
        static const String kNameAttribute("name");
        static const String kTypeAttribute("type");
        static const String kPropertyElement("Property");
        if (element == kWindowElement)
            RefuseUnknownType(attributes.getValueAsString(kTypeAttribute),
                              attributes.exists(gui::cegui071::kFullNameAttribute)
                                  ? attributes.getValueAsString(gui::cegui071::kFullNameAttribute)
                                  : attributes.getValueAsString(kNameAttribute));
        if (element == kPropertyElement)
            SayIfNoSuchProperty(attributes.getValueAsString(kNameAttribute));
        const String& function = GUILayout_xmlHandler::EventFunctionAttribute;
        if (element == GUILayout_xmlHandler::EventElement && attributes.exists(function)) {
            const auto& windows = d_reader.*privatemember::Pointer<LayoutReaderStack>();
            // As the reader: a failure is in the log, and the layout reads on.
            try {
                if (!windows.empty())
                    gui::SubscribeLayoutHandler(*windows.back().first,
                                                attributes.getValueAsString(GUILayout_xmlHandler::EventNameAttribute),
                                                attributes.getValueAsString(function));
            } catch (const Exception&) {
            }
            return;
        }
        // A window of a layout in 0.7's form keeps its full name for the scripts written for 0.7 (the
        // prefix of the load before it). It takes the name as it is made, before its parent takes it in:
        // a tab control makes the page's button then, and 0.7 named the button after the page.
        const String fullName(gui::cegui071::kFullNameAttribute);
        if (element == kWindowElement && attributes.exists(fullName)) {
            XMLAttributes own(attributes);
            own.remove(fullName);
            const std::string& prefix = gui::cegui071::LayoutPrefix();
            const std::string full = prefix + attributes.getValueAsString(fullName).c_str();
            // The root of a layout loaded with a prefix is named by the last part of its prefixed full
            // name (a root named "" by the prefix's): two loads of one layout with two prefixes make two
            // windows that one parent can hold, as 0.7's whole names could be.
            if (!d_rootSeen && !prefix.empty()) {
                const std::string last = full.substr(full.rfind('/') + 1);
                if (!last.empty())
                    own.add(kNameAttribute, LibraryStr(last.c_str()));
            }
            d_rootSeen = true;
            gui::cegui071::ExpectLayoutWindow(own.getValueAsString(kNameAttribute).c_str(), full);
            try {
                d_reader.elementStart(element, own);
            } catch (...) {
                gui::cegui071::EndLayoutWindow();
                throw;
            }
            gui::cegui071::EndLayoutWindow();
            return;
        }
        // A 0.7 layout's import with a prefix of its own: the imported windows' full names have it
        // after the load's, for the import only.
        const String importPrefix(gui::cegui071::kImportPrefixAttribute);
        if (element == GUILayout_xmlHandler::LayoutImportElement && attributes.exists(importPrefix)) {
            XMLAttributes own(attributes);
            own.remove(importPrefix);
            const std::string outer = gui::cegui071::LayoutPrefix();
            gui::cegui071::SetLayoutPrefix(outer + attributes.getValueAsString(importPrefix).c_str());
            try {
                Import(own);
            } catch (...) {
                gui::cegui071::SetLayoutPrefix(outer);
                throw;
            }
            gui::cegui071::SetLayoutPrefix(outer);
            return;
        }
        if (element == GUILayout_xmlHandler::LayoutImportElement)
            Import(attributes);
        else
            d_reader.elementStart(element, attributes);
    }
    void elementEnd(const String& element) override { d_reader.elementEnd(element); }
    void text(const String& text) override { d_reader.text(text); }

private:
    // The library's reader refuses an import that fails with "see error(s) above" alone: the import's
    // own refusal (the file missing, named with this layout, or broken) is the error.
    void Import(const XMLAttributes& attributes) {
        const unsigned long before = gui::GuiFileRefusals();
        try {
            d_reader.elementStart(GUILayout_xmlHandler::LayoutImportElement, attributes);
        } catch (const Exception&) {
            if (gui::GuiFileRefusals() == before)
                throw;
            CEGUI_THROW(FileIOException(gui::LastGuiFileRefusal()));
        }
    }

    // The library's reader would refuse the type with "no WindowFactory is available" alone.
    void RefuseUnknownType(const String& type, const String& window) const {
        if (type.empty() || WindowFactoryManager::getSingleton().isFactoryPresent(type))
            return;
        const std::string hint = gui::WindowTypeHint(type.c_str());
        CEGUI_THROW(InvalidRequestException(
            d_named + ": the window " + (window.empty() ? String() : "'" + window + "' ") + "is of the type '" + type +
            "', which nothing registers. " +
            (hint.empty() ? String("Have you forgotten to load a scheme file?") : LibraryStr(hint.c_str()))));
    }

    void SayIfNoSuchProperty(const String& property) const {
        const auto& windows = d_reader.*privatemember::Pointer<LayoutReaderStack>();
        if (property.empty() || windows.empty() || windows.back().first->isPropertyPresent(property))
            return;
        const Window& window = *windows.back().first;
        const std::string nearest = gui::NearestPropertySentence(window, property.c_str());
        TellModderOnce(d_named + ": the window '" + window.getName() + "' (" + window.getType() +
                       ") has no property '" + property + "': its value is not set." +
                       (nearest.empty() ? String() : " " + LibraryStr(nearest.c_str())));
    }

    GUILayout_xmlHandler& d_reader;
    String d_named;  // "GUI file NAME", or "GUI text"
    gui::LayoutFileCheck d_check;
    bool d_rootSeen = false;  // the layout's first window has been read
};

// Reads a look file for CEGUI's look reader. A look defined again while windows use it would free the
// definitions those windows hold: it comes off them before the reader replaces it and goes back on
// after (gui/looks/WindowLooks.h), also when the file turns out broken midway. The drawing modes the file
// gives images and texts go to each look before its windows take it (gui/looks/LookDrawingModes.h).
//
// A look that names an image nobody defined draws nothing in its place, and the library says only
// which image it could not find: the look and its file (`file`, "GUI text" for text handed over)
// are said once, on the terminal, in the script log and in the GUI's log, where a modder reads.
//
// The library's reader holds a part it makes in no one's hands for a while (a part made, then the list
// it goes into grown; a part handed to the part it is in, then a line logged before the reader lets go
// of it; a look copied part by part): a block refused there would leave the part lost, or held twice.
// Each of its steps runs where no block is refused, and a refusal it met is raised as it returns, when
// every part being read is the reader's; those are freed as the read unwinds.
class LookReader : public XMLHandler {
public:
    LookReader(Falagard_xmlHandler& reader, const String& file) : d_reader(reader), d_file(file) {}
    ~LookReader() override {
        // A read that ends midway (a block refused past the GUI's memory budget, a part the library
        // refuses) leaves the parts it was reading in the library reader's hands, which nothing frees
        // after.
        if (std::uncaught_exceptions() > d_unwinding)
            FreePartsBeingRead();
        try {
            if (!d_using.empty())
                gui::PutLooksBack(d_using);
        } catch (const CEGUI::Exception&) {
            // The look the windows name is broken: they stay without it (the error went to the log).
        }
    }

    const String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }

    void elementStart(const String& element, const XMLAttributes& given) override {
        if (d_check.SkipsStart(element, given))
            return;
        // The check keeps a copy of the look the file defines again, which the library makes part by part.
        const XMLAttributes* checked = nullptr;
        gui::cegui071::RefusedAfterward([&] { checked = &d_check.Start(element, given); });
        const XMLAttributes& attributes = *checked;
        if (element == Falagard_xmlHandler::WidgetLookElement) {
            d_look = attributes.getValueAsString(Falagard_xmlHandler::NameAttribute);
            d_using = gui::TakeLookOff(d_look);
        }
        if (element == Falagard_xmlHandler::ImageElement && attributes.exists(Falagard_xmlHandler::NameAttribute))
            SayIfUndefined(attributes.getValueAsString(Falagard_xmlHandler::NameAttribute));
        d_modes.elementStart(element, attributes);
        gui::cegui071::RefusedAfterward([&] { d_reader.elementStart(element, attributes); });
    }
    void elementEnd(const String& element) override {
        if (d_check.SkipsEnd())
            return;
        // The check puts back the look defined before where the new one is broken, copied part by part.
        gui::cegui071::RefusedAfterward([&] {
            d_reader.elementEnd(element);
            d_check.End(element);
        });
        d_modes.elementEnd(element);
        if (element == Falagard_xmlHandler::WidgetLookElement)
            gui::PutLooksBack(d_using);
    }
    void text(const String& text) override {
        gui::cegui071::RefusedAfterward([&] { d_reader.text(text); });
    }

private:
    template <typename Tag>
    void Free() {
        auto& part = d_reader.*privatemember::Pointer<Tag>();
        delete part;
        part = nullptr;
    }
    void FreePartsBeingRead() {
        Free<LookBeingRead>();
        Free<ChildBeingRead>();
        Free<ImageryBeingRead>();
        Free<StateBeingRead>();
        Free<LayerBeingRead>();
        Free<SectionBeingRead>();
        Free<ImageryComponentBeingRead>();
        Free<AreaBeingRead>();
        Free<TextBeingRead>();
        Free<NamedAreaBeingRead>();
        Free<FrameBeingRead>();
        Free<PropertyLinkBeingRead>();
        Free<EventLinkBeingRead>();
        auto& dimensions = d_reader.*privatemember::Pointer<DimensionsBeingRead>();
        for (BaseDim* dimension : dimensions)
            delete dimension;
        dimensions.clear();
    }

    void SayIfUndefined(const String& image) const {
        if (ImageManager::getSingleton().isDefined(image))
            return;
        TellModder("Look " + d_look + " in " + (d_file.empty() ? String("GUI text") : d_file) + " names the image " +
                   image + ", which is not defined: the look draws nothing in its place");
    }

    Falagard_xmlHandler& d_reader;
    String d_file;
    String d_look;                               // the look being read
    std::vector<gui::WindowOffItsLook> d_using;  // the windows the look being read is off
    LookModeNotes d_modes;
    gui::LookFileCheck d_check;
    const int d_unwinding = std::uncaught_exceptions();
};

// The kind of GUI data file a library reader reads; false for the other readers.
bool KindOf(XMLHandler& handler, gui::cegui071::GuiFileKind& kind) {
    if (dynamic_cast<ImageManager*>(&handler))
        kind = gui::cegui071::GuiFileKind::Imageset;
    else if (dynamic_cast<Font_xmlHandler*>(&handler))
        kind = gui::cegui071::GuiFileKind::Font;
    else if (dynamic_cast<Scheme_xmlHandler*>(&handler))
        kind = gui::cegui071::GuiFileKind::Scheme;
    else if (dynamic_cast<Falagard_xmlHandler*>(&handler))
        kind = gui::cegui071::GuiFileKind::Looks;
    else if (dynamic_cast<GUILayout_xmlHandler*>(&handler))
        kind = gui::cegui071::GuiFileKind::Layout;
    else
        return false;
    return true;
}

// Hands the tree under `element` to `handler` as the library's TinyXML parser does: an element's start
// with its attributes, its texts and child elements in order, its end. The check bounded the nesting.
void Walk(XMLHandler& handler, const TiXmlElement& element) {
    const String name = LibraryStr(element.Value());
    {
        XMLAttributes attributes;
        for (const TiXmlAttribute* a = element.FirstAttribute(); a; a = a->Next())
            attributes.add(LibraryStr(a->Name()), LibraryStr(a->Value()));
        handler.elementStart(name, attributes);
    }
    for (const TiXmlNode* child = element.FirstChild(); child; child = child->NextSibling()) {
        if (const TiXmlElement* inner = child->ToElement())
            Walk(handler, *inner);
        else if (const TiXmlText* text = child->ToText())
            handler.text(LibraryStr(text->Value()));
    }
    handler.elementEnd(name);
}

void ParseAs(XMLHandler& handler, const TiXmlElement& root, const String& file, bool earlierForm);

}  // namespace

void CGuiXmlParser::parseXMLFile(XMLHandler& handler, const String& filename, const String& schemaName,
                                 const String& resourceGroup) {
    struct Naming {
        String& file;
        String before;
        ~Naming() { file = before; }
    } naming{d_file, d_file};
    d_file = filename;
    gui::ReadingGuiFile reading(filename);
    try {
        TinyXMLParser::parseXMLFile(handler, filename, schemaName, resourceGroup);
    } catch (const Exception& refusal) {
        gui::NoteGuiFileRefusal(refusal.getMessage());
        throw;
    }
    // The library loads the scheme's resources once its file is read: a file it names that is
    // missing is named with the scheme's file.
    if (Scheme_xmlHandler* scheme = dynamic_cast<Scheme_xmlHandler*>(&handler))
        gui::NoteSchemeFile(scheme->getObjectName(), filename);
}

// The one door of the GUI's XML: the text decoded and checked once (gui/cegui071/GuiFiles.h,
// foundation/xml/XmlWellFormed.h) and refused with its line, its column and what to mend before any reader
// acts on it, then read by TinyXML as the check read it, and handed to the reader.
void CGuiXmlParser::parseXML(XMLHandler& handler, const RawDataContainer& source, const String& /*schemaName*/) {
    // The name is the file's only for the parse parseXMLFile started; a nested parse of text names none.
    String file;
    std::swap(file, d_file);
    struct Restore {
        String& file;
        String& saved;
        ~Restore() { file = saved; }
    } restore{d_file, file};
    const String named = file.empty() ? String("GUI text") : "GUI file " + file;
    const char* bytes = reinterpret_cast<const char*>(source.getDataPtr());
    const size_t size = bytes ? source.getSize() : 0;
    std::string text;
    size_t nodes = 0;
    bool earlierForm = false;
    gui::cegui071::GuiFileKind kind;
    if (KindOf(handler, kind)) {
        gui::cegui071::GuiFileReading reading = gui::cegui071::ReadGuiFile(kind, bytes, size);
        if (reading.form == gui::cegui071::GuiFileForm::Refused && reading.xmlFault)
            CEGUI_THROW(FileIOException(named + " " + LibraryStr(reading.error.c_str())));
        if (reading.form == gui::cegui071::GuiFileForm::Refused)
            CEGUI_THROW(InvalidRequestException(named + " " + LibraryStr(reading.error.c_str())));
        earlierForm = reading.form == gui::cegui071::GuiFileForm::Cegui071;
        if (earlierForm)
            if (Logger* logger = Logger::getSingletonPtr())
                logger->logEvent(named + " is in CEGUI 0.7's form: read converted to today's");
        text = std::move(reading.text);
        nodes = reading.nodes;
    } else {
        // Text handed over by a script (an animation's), or a file of another reader.
        XmlCheckedText checked = XmlCheckText(bytes, size);
        if (!checked.ok)
            CEGUI_THROW(FileIOException(named + " " + LibraryStr(gui::cegui071::RefusalOf(checked.fault).c_str())));
        text = std::move(checked.text);
        nodes = checked.nodes;
    }
    TiXmlDocument document;
    std::string error;
    if (!gui::cegui071::ParseCheckedText(text, nodes, document, false, &error))
        CEGUI_THROW(InvalidRequestException(named + " refused: " + LibraryStr(error.c_str())));
    ParseAs(handler, *document.RootElement(), file, earlierForm);
}

namespace {

void ParseAs(XMLHandler& handler, const TiXmlElement& root, const String& file, bool earlierForm) {
    if (Font_xmlHandler* fonts = dynamic_cast<Font_xmlHandler*>(&handler)) {
        FontFileReader reader(*fonts, earlierForm);
        Walk(reader, root);
        return;
    }
    if (Falagard_xmlHandler* looks = dynamic_cast<Falagard_xmlHandler*>(&handler)) {
        LookReader reader(*looks, file);
        Walk(reader, root);
        return;
    }
    if (GUILayout_xmlHandler* layouts = dynamic_cast<GUILayout_xmlHandler*>(&handler)) {
        // The windows of a layout that fails midway would stay made, in no window's hands.
        try {
            LayoutReader reader(*layouts, file);
            Walk(reader, root);
        } catch (...) {
            layouts->cleanupLoadedWindows();
            throw;
        }
        return;
    }
    if (Animation_xmlHandler* animations = dynamic_cast<Animation_xmlHandler*>(&handler)) {
        gui::AnimationFileReader reader(*animations);
        Walk(reader, root);
        return;
    }
    if (Scheme_xmlHandler* schemes = dynamic_cast<Scheme_xmlHandler*>(&handler)) {
        // Rings of aliases and mappings first, then the modules the scheme names.
        gui::SchemeModuleReader modules(*schemes);
        gui::SchemeFileReader reader(modules);
        Walk(reader, root);
        return;
    }
    Walk(handler, root);
}

}  // namespace

}  // namespace CEGUI
