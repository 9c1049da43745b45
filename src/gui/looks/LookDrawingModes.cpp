#include "gui/looks/LookDrawingModes.h"

#include "foundation/ScriptValues.h"
#include "foundation/xml/XmlText.h"
#include "gui/looks/LookImageIndex.h"
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/GuiString.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/System.h>
#include <CEGUI/TypedProperty.h>
#include <CEGUI/Window.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/falagard/ImageryComponent.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/PropertyDefinitionBase.h>
#include <CEGUI/falagard/TextComponent.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/falagard/XMLHandler.h>

#include <map>
#include <memory>
#include <tuple>
#include <utility>

namespace CEGUI {

namespace {

// Reading, writing and the generated property names all use these constants, so a written look
// reads back with the same settings.
const String kMirrorModeAttribute("mirrorMode");
const String kMaskModeAttribute("maskMode");
const String kQuadopModeAttribute("quadopMode");
const String kSelfAlphaAttribute("selfAlpha");

// One row of a table that is searched in both directions, text to value and value to text.
struct ModeName {
    const char* name;
    int value;
};
// The first row of each table is the fallback for both lookups, so the neutral mode has to stay on
// top.
constexpr ModeName kMirrorNames[] = {{"NoneMirror", NoneMirror},
                                     {"HorizontalMirror", HorizontalMirror},
                                     {"VerticalMirror", VerticalMirror},
                                     {"AllMirror", AllMirror}};
constexpr ModeName kMaskNames[] = {{"NoneMask", NoneMask}, {"SrcMask", SrcMask}, {"DesMask", DesMask}};
constexpr ModeName kOperationNames[] = {{"NormalOp", NormalOp},
                                        {"MultiplyOp", MultiplyOp},
                                        {"SubtractOp", SubtractOp},
                                        {"AddOp", AddOp},
                                        {"AlphaOp", AlphaOp}};

// The value of a mode's name; a name not in the list is the first value.
template <size_t N>
int ModeValue(const ModeName (&names)[N], const String& text) {
    // The match is exact and case-sensitive: "horizontalmirror" matches nothing and ends as
    // NoneMirror. A missing attribute arrives as empty text and ends there too.
    for (const ModeName& m : names)
        if (text == m.name)
            return m.value;
    return names[0].value;
}

// The reverse of ModeValue. A value without a row gives the first name, so the result is never
// null, and it points to a literal that needs no freeing.
template <size_t N>
const char* ModeText(const ModeName (&names)[N], int value) {
    for (const ModeName& m : names)
        if (m.value == value)
            return m.name;
    return names[0].name;
}

// The drawing modes a geometry buffer gives what is appended while this lives.
class AppendModesScope {
public:
    AppendModesScope(GeometryBuffer& buffer, const LookDrawingModes& modes)
        : d_buffer(dynamic_cast<Direct3D9GeometryBuffer*>(&buffer)) {
        // A buffer of another renderer fails the cast. The scope then does nothing and the image
        // is drawn without modes.
        if (!d_buffer)
            return;
        // The modes found here are kept, not assumed to be the defaults, so a scope opened inside
        // another gives the outer one's modes back.
        d_saved = d_buffer->getAppendModes();
        d_buffer->setAppendModes(modes.mirror, modes.mask, modes.operation);
    }
    // Runs on each way out of the drawing, an exception included, so later appends to the same
    // buffer don't inherit these modes.
    ~AppendModesScope() {
        if (d_buffer)
            d_buffer->setAppendModes(d_saved.mirror, d_saved.mask, d_saved.operation);
    }
    // A copy would put the saved modes back a second time, possibly after others had been set.
    AppendModesScope(const AppendModesScope&) = delete;
    AppendModesScope& operator=(const AppendModesScope&) = delete;

private:
    Direct3D9GeometryBuffer* d_buffer;
    // Filled only when d_buffer is set; of its members just mirror, mask and operation are used.
    Direct3D9GeometryBuffer::BatchVertex d_saved;
};

// The cache behind GetModedImage. The key takes in all the modes as well as the name, so one image
// drawn in two ways has two entries. Each image is allocated on its own and keeps its address
// while the map grows, which the looks' plain pointers need.
std::map<std::pair<String, LookDrawingModes>, std::unique_ptr<ModedImage>>& ModedImages() {
    static std::map<std::pair<String, LookDrawingModes>, std::unique_ptr<ModedImage>> images;
    return images;
}

// A window's image property as Window::getProperty<Image*> reads it: natively where the property is
// typed, else from its text.
const Image* ImageValue(const Property& property, const Window& window) {
    // The typed route hands over the pointer itself, with no trip through a name and back.
    if (const auto* typed = dynamic_cast<const TypedProperty<Image*>*>(&property))
        return typed->getNative(&window);
    return PropertyHelper<Image*>::fromString(property.get(&window));
}

// A property a look gives its windows in place of an image property it draws with modes: the
// window's image of that property as a ModedImage. Setting it sets that property. It is written
// neither into layouts nor into the look.
class ModedImageProperty : public PropertyDefinitionBase, public TypedProperty<Image*> {
public:
    // `name` is the key under which the look and its windows find this property; `source` is the
    // window property it reads and writes.
    ModedImageProperty(const String& name, const String& source, const LookDrawingModes& modes)
        : PropertyDefinitionBase(name, "", "", false, false, "", ""),
          TypedProperty<Image*>(name, "The image of '" + source + "' as the look draws it.", "LookDrawingModes",
                                nullptr, false),
          d_source(source), d_modes(modes) {}

    Property* clone() const override { return new ModedImageProperty(*this); }
    void writeDefinitionXMLToStream(XMLSerializer&) const override {}
    const String& source() const { return d_source; }
    const LookDrawingModes& modes() const { return d_modes; }

protected:
    void writeDefinitionXMLElementType(XMLSerializer&) const override {}

    // Works in two steps: the source property gives the window's current image, then that image's
    // name and the look's modes pick the cached ModedImage. The cache owns the result. Nothing is
    // remembered per window, so a changed source shows at the next read.
    const Image* getNative_impl(const PropertyReceiver* receiver) const override {
        const Window* window = static_cast<const Window*>(receiver);
        // CEGUI throws when asked for a property a window lacks, so a missing source is turned
        // into "no image" first.
        if (!window->isPropertyPresent(d_source))
            return nullptr;
        const Image* image = ImageValue(*window->getPropertyInstance(d_source), *window);
        // Only the name is passed on. If the source already yields a ModedImage, its name is that
        // of the plain image, so these modes replace the earlier ones and do not stack on them.
        return image ? GetModedImage(image->getName(), d_modes) : nullptr;
    }
    void setNative_impl(PropertyReceiver* receiver, const Image* const image) override {
        // The source gets the bare image name, without modes. Writing back an image read from this
        // property therefore stores the plain image, and null stores empty text.
        static_cast<Window*>(receiver)->setProperty(d_source, image ? image->getName() : String());
    }

private:
    String d_source;
    LookDrawingModes d_modes;
};

// A property a look gives its windows in place of a text component's text when the text has a self
// alpha: the text the component would draw, the alpha noted for the rich parser as the drawing
// component reads it (it parses the text right after). Setting it sets where the text comes from.
class SelfAlphaTextProperty : public PropertyDefinitionBase, public Property {
public:
    SelfAlphaTextProperty(const String& name, const String& sourceProperty, const String& fixedText, float alpha)
        : PropertyDefinitionBase(name, "", "", false, false, "", ""),
          Property(name, "The text of a look's text component as the look draws it.", "", false, "String",
                   "LookDrawingModes"),
          d_sourceProperty(sourceProperty), d_fixedText(fixedText), d_alpha(alpha) {}

    // Picks the text from three places in order: the source property, the fixed text, the window's
    // own text. The noted alpha is a side effect of the read, so it is limited to reads made while
    // drawing.
    String get(const PropertyReceiver* receiver) const override {
        const Window* window = static_cast<const Window*>(receiver);
        String text;
        // A source property that is named but missing on the window gives empty text; it does not
        // fall through to the fixed text or the window's text.
        if (!d_sourceProperty.empty())
            text = window->isPropertyPresent(d_sourceProperty) ? window->getProperty(d_sourceProperty) : String();
        else if (!d_fixedText.empty())
            text = d_fixedText;
        else
            text = window->getTextVisual();
        // Only the drawing component's read is followed by its parse (the look's reads of its
        // properties are not).
        const Direct3D9Renderer* renderer =
            dynamic_cast<const Direct3D9Renderer*>(System::getSingleton().getRenderer());
        // Both conditions matter: the renderer must be drawing, and the window must use the rich
        // parser, since that parser is what applies the alpha.
        if (renderer && renderer->isRendering() &&
            dynamic_cast<const CGuiRenderedStringParser*>(&window->getRenderedStringParser()))
            NoteSelfAlpha(text, d_alpha);
        return text;
    }
    // Follows the same order as get, so a written value is what the next read finds. With a fixed
    // text there is nothing on the window to change, and the write is ignored.
    void set(PropertyReceiver* receiver, const String& value) override {
        Window* window = static_cast<Window*>(receiver);
        if (!d_sourceProperty.empty())
            window->setProperty(d_sourceProperty, value);
        else if (d_fixedText.empty())
            window->setText(value);
    }
    Property* clone() const override { return new SelfAlphaTextProperty(*this); }
    void writeDefinitionXMLToStream(XMLSerializer&) const override {}
    const String& sourceProperty() const { return d_sourceProperty; }
    float alpha() const { return d_alpha; }

protected:
    void writeDefinitionXMLElementType(XMLSerializer&) const override {}

private:
    // Empty when the component took its text from no property; d_fixedText is used next, and if
    // that is empty too, the window's text.
    String d_sourceProperty;
    String d_fixedText;
    float d_alpha;
};

// Puts a SelfAlphaTextProperty between the component and its text. The definition copies the
// component's source and fixed text as they stand now, then the component is pointed at it.
void MarkTextSelfAlpha(WidgetLookFeel& look, const String& section, int index, TextComponent& text, float alpha) {
    // Section, index and alpha make the name unique within the look, for example: Text 0 of
    // 'label' (selfAlpha="0.5").
    const String name = "Text " + PropertyHelper<int>::toString(index) + " of '" + section + "' (" +
                        kSelfAlphaAttribute + "=\"" + PropertyHelper<float>::toString(alpha) + "\")";
    if (!look.retrievePropertyDefinitionFromList(name))
        look.addPropertyDefinition(
            new SelfAlphaTextProperty(name, text.getTextPropertySource(), text.getText(), alpha));
    // Has to come after the definition is built. The constructor call above reads the component's
    // source, and if that were already this name the property would read itself without end.
    text.setTextPropertySource(name);
}

// What a written look's components are in the GUI: the modes of each imagery component's image (and
// the image property a given property stands for), the self alpha of each text.
struct WrittenImagery {
    LookDrawingModes modes;
    String source;  // an image property drawn through a property of the look: the property it stands for
};
struct WrittenText {
    // Compared later with the name in a written TextProperty tag to recognise a generated
    // property.
    String alias;  // the property of the look the text comes through ("" for none)
    String sourceProperty;
    float selfAlpha = -1.0f;
};

// The value of the attribute "name" of a tag ("" without one), unescaped, and where it lies.
std::string TagName(const std::string& tag, size_t* at = nullptr, size_t* length = nullptr) {
    // The leading space keeps the search from matching the tail of a longer attribute name. In
    // <Image name="a/b" /> the match is at 6, the value starts at 13 (7 characters on), the
    // closing quote is at 16 and the length is 3.
    const size_t start = tag.find(" name=\"");
    if (start == std::string::npos)
        return std::string();
    const size_t value = start + 7;
    const size_t end = tag.find('"', value);
    if (end == std::string::npos)
        return std::string();
    // Position and length describe the escaped text inside the tag, while the returned value is
    // unescaped and may be shorter. Both are left untouched when no name is found.
    if (at)
        *at = value;
    if (length)
        *length = end - value;
    return XmlUnescaped(tag.substr(value, end - value));
}

std::string WithName(const std::string& tag, const String& name) {
    size_t at = 0, length = 0;
    // A tag with a missing or empty name comes back unchanged.
    if (TagName(tag, &at, &length).empty())
        return tag;
    return tag.substr(0, at) + XmlEscaped(GuiUtf8(name)) + tag.substr(at + length);
}

// The tag with attributes added before its end.
std::string WithAttributes(const std::string& tag, const std::string& attributes) {
    // Finds where the tag's ending starts, two characters back for "/>" and one for ">". The tag
    // must be complete, with ">" as its last character.
    const size_t end = tag.size() >= 2 && tag[tag.size() - 2] == '/' ? tag.size() - 2 : tag.size() - 1;
    std::string head = tag.substr(0, end);
    // Drops the blank before "/>" so that one space separates the parts: <Text /> becomes <Text
    // selfAlpha="0.5" />.
    while (!head.empty() && head.back() == ' ')
        head.pop_back();
    return head + " " + attributes + " " + tag.substr(end);
}

// Recovers from the live look what the written text lost. Modes sit either in a ModedImage set
// directly on the component or in the ModedImageProperty it reads; self alphas sit in a
// SelfAlphaTextProperty.
void ReadWrittenSection(WidgetLookFeel& look, const String& name, std::vector<WrittenImagery>& imagery,
                        std::vector<WrittenText>& texts) {
    // Cleared before the lookup, so a section the look doesn't have leaves empty lists and not
    // those of the section before.
    imagery.clear();
    texts.clear();
    WidgetLookFeel::ImagerySectionPointerMap sections = look.getImagerySectionMap();
    auto section = sections.find(name);
    if (section == sections.end())
        return;
    for (const ImageryComponent* component : section->second->getImageryComponentPointers()) {
        WrittenImagery written;
        if (const auto* moded = dynamic_cast<const ModedImage*>(component->getImage())) {
            written.modes = moded->getModes();
        } else if (component->isImageFetchedFromProperty()) {
            // An ordinary property definition, or none at all, fails the cast and leaves the
            // default modes with no source.
            const auto* property = dynamic_cast<const ModedImageProperty*>(
                look.retrievePropertyDefinitionFromList(component->getImagePropertySource()));
            if (property) {
                written.modes = property->modes();
                written.source = property->source();
            }
        }
        // Added for plain components too: the position in the list is the component's index, and
        // skipping one would shift the modes of those after it.
        imagery.push_back(written);
    }
    for (const TextComponent* component : section->second->getTextComponentPointers()) {
        WrittenText written;
        const auto* property = component->getTextPropertySource().empty()
                                   ? nullptr
                                   : dynamic_cast<const SelfAlphaTextProperty*>(
                                         look.retrievePropertyDefinitionFromList(component->getTextPropertySource()));
        if (property) {
            written.alias = component->getTextPropertySource();
            written.sourceProperty = property->sourceProperty();
            written.selfAlpha = property->alpha();
        }
        // As with the imagery, each text gets an entry so that indices keep matching; an empty
        // alias marks one without self alpha.
        texts.push_back(written);
    }
}

}  // namespace

// Copies the text in one pass, tag by tag, and changes only tags inside imagery and text
// components. The settings come from the live look of the same name, matched by section name and
// component index, so the written order has to be the order in which the look keeps its
// components.
std::string WithLookDrawingModes(const std::string& written) {
    WidgetLookManager* manager = WidgetLookManager::getSingletonPtr();
    if (!manager)
        return written;
    WidgetLookManager::WidgetLookPointerMap looks = manager->getWidgetLookPointerMap();
    WidgetLookFeel* look = nullptr;
    std::vector<WrittenImagery> imagery;
    std::vector<WrittenText> texts;
    // Raised at each opening tag, so the first component of a section gets index 0.
    int imageryIndex = -1, textIndex = -1;
    bool inImagery = false, inText = false, textSeen = false;
    const std::string image = GuiUtf8(Falagard_xmlHandler::ImageElement);
    const std::string imageProperty = GuiUtf8(Falagard_xmlHandler::ImagePropertyElement);
    const std::string text = GuiUtf8(Falagard_xmlHandler::TextElement);
    const std::string textProperty = GuiUtf8(Falagard_xmlHandler::TextPropertyElement);

    std::string out;
    size_t pos = 0;
    while (true) {
        // Scans for angle brackets without a full XML parse, which relies on ">" being escaped
        // inside attribute values. With no complete tag left, the rest is copied and the loop
        // ends.
        const size_t lt = written.find('<', pos);
        const size_t gt = lt == std::string::npos ? lt : written.find('>', lt);
        if (gt == std::string::npos) {
            out += written.substr(pos);
            break;
        }
        out += written.substr(pos, lt - pos);
        std::string tag = written.substr(lt, gt - lt + 1);
        pos = gt + 1;
        const bool closing = tag.size() > 1 && tag[1] == '/';
        const size_t nameStart = closing ? 2 : 1;
        // Stops at a blank, a slash or the closing bracket, so <Image/>, <Image name="x"> and
        // </Image> all give "Image".
        const size_t nameEnd = tag.find_first_of(" />", nameStart);
        const std::string element = tag.substr(nameStart, nameEnd - nameStart);
        if (closing) {
            if (element == GuiUtf8(Falagard_xmlHandler::ImageryComponentElement))
                inImagery = false;
            else if (element == GuiUtf8(Falagard_xmlHandler::TextComponentElement))
                inText = false;
            else if (element == GuiUtf8(Falagard_xmlHandler::WidgetLookElement))
                look = nullptr;
        } else if (element == GuiUtf8(Falagard_xmlHandler::WidgetLookElement)) {
            // A look the manager doesn't have leaves `look` null, and its tags then pass through
            // unchanged.
            auto found = looks.find(GuiStr(TagName(tag)));
            look = found == looks.end() ? nullptr : found->second;
        } else if (element == GuiUtf8(Falagard_xmlHandler::ImagerySectionElement)) {
            // Components are counted per section, just as LookModeNotes counts them while reading.
            imageryIndex = textIndex = -1;
            if (look)
                ReadWrittenSection(*look, GuiStr(TagName(tag)), imagery, texts);
        } else if (element == GuiUtf8(Falagard_xmlHandler::ImageryComponentElement)) {
            ++imageryIndex;
            inImagery = true;
        } else if (element == GuiUtf8(Falagard_xmlHandler::TextComponentElement)) {
            ++textIndex;
            inText = true;
            textSeen = false;
        } else if (look && inImagery && (element == image || element == imageProperty)) {
            // A component beyond the list gets the default modes, so its tag still receives the
            // full set of attributes.
            const WrittenImagery shown =
                imageryIndex < static_cast<int>(imagery.size()) ? imagery[imageryIndex] : WrittenImagery();
            // Only a property tag needs its name put back. An Image tag already has the right one,
            // because a ModedImage goes by the name of the plain image.
            if (element == imageProperty && !shown.source.empty())
                tag = WithName(tag, shown.source);
            tag = WithAttributes(tag, GuiUtf8(LookDrawingModesText(shown.modes)));
        } else if (look && inText && textIndex < static_cast<int>(texts.size()) && !texts[textIndex].alias.empty()) {
            // This text is drawn through a generated property. Its alpha belongs on a Text tag,
            // and the TextProperty tag must go back to the real source or disappear. The cases
            // below depend on Text being written before TextProperty.
            const WrittenText& shown = texts[textIndex];
            const std::string alpha =
                GuiUtf8(kSelfAlphaAttribute) + "=\"" + GuiUtf8(PropertyHelper<float>::toString(shown.selfAlpha)) + "\"";
            if (element == text) {
                textSeen = true;
                tag = WithAttributes(tag, alpha);
            } else if (element == textProperty && TagName(tag) == GuiUtf8(shown.alias)) {
                const std::string textTag = "<" + text + " " + alpha + " />";
                if (!shown.sourceProperty.empty()) {
                    // The text comes from a real property: its name returns, and a Text tag is
                    // added in front if none was there to carry the alpha.
                    tag = WithName(tag, shown.sourceProperty);
                    if (!textSeen) {
                        // The line's indentation again before the property's own tag.
                        const size_t lineStart = out.find_last_of('\n');
                        // With `out` ending in a newline and six blanks, both tags end up on lines
                        // of their own, indented by six.
                        tag = textTag + "\n" + out.substr(lineStart + 1) + tag;
                    }
                } else if (!textSeen) {
                    // The text is the window's own, so a Text tag with nothing but the alpha takes
                    // the place of the generated name.
                    tag = textTag;
                } else {
                    // Nothing stands for it: the tag and its line go.
                    const size_t lineStart = out.find_last_of('\n');
                    // Cuts the newline and indentation already copied for this tag. The newline
                    // after the tag is copied later, so no blank line remains.
                    out.erase(lineStart == std::string::npos ? 0 : lineStart);
                    tag.clear();
                }
                textSeen = true;
            }
        }
        out += tag;
    }
    return out;
}

// Orders by all the fields, because this is part of the ModedImage cache key. A field left out
// would make two different settings share one image.
bool LookDrawingModes::operator<(const LookDrawingModes& o) const {
    return std::tie(mirror, mask, operation, selfAlpha) < std::tie(o.mirror, o.mask, o.operation, o.selfAlpha);
}

LookDrawingModes ReadLookDrawingModes(const XMLAttributes& attributes, bool takesSelfAlpha) {
    LookDrawingModes modes;
    modes.mirror = ModeValue(kMirrorNames, attributes.getValueAsString(kMirrorModeAttribute));
    modes.mask = ModeValue(kMaskNames, attributes.getValueAsString(kMaskModeAttribute));
    modes.operation = ModeValue(kOperationNames, attributes.getValueAsString(kQuadopModeAttribute));
    // When the caller takes no self alpha, a given one is ignored and the field stays at -1.
    if (takesSelfAlpha && attributes.exists(kSelfAlphaAttribute))
        modes.selfAlpha = attributes.getValueAsFloat(kSelfAlphaAttribute, -1.0f);
    return modes;
}

// Writes the defaults out as well, ending in selfAlpha="-1" when there is none.
// LookModeNotes::apply also builds property names from this text, so a change of format changes
// those names.
String LookDrawingModesText(const LookDrawingModes& modes) {
    return kMirrorModeAttribute + "=\"" + ModeText(kMirrorNames, modes.mirror) + "\" " + kMaskModeAttribute + "=\"" +
           ModeText(kMaskNames, modes.mask) + "\" " + kQuadopModeAttribute + "=\"" +
           ModeText(kOperationNames, modes.operation) + "\" " + kSelfAlphaAttribute + "=\"" +
           PropertyHelper<float>::toString(modes.selfAlpha) + "\"";
}

ModedImage::ModedImage(const String& imageName, const LookDrawingModes& modes)
    : d_imageName(imageName), d_modes(modes) {
    // Makes the pointer known to the look index, which asks an image for its name only while it is
    // registered.
    gui::NoteImageMade(this);
}

ModedImage::~ModedImage() {
    // Has to happen before the memory goes, or the index would take a dead pointer for a living
    // image.
    gui::NoteImageGone(this);
}

// Looks the image up by name at each use and keeps no pointer, so the image may be removed or
// defined anew between draws. The check comes first because get throws for an unknown name.
const Image* ModedImage::image() const {
    ImageManager& images = ImageManager::getSingleton();
    return images.isDefined(d_imageName) ? &images.get(d_imageName) : nullptr;
}

// The interface returns a reference, so the size is stored in a member that outlives the call. The
// next call overwrites it, and a missing image measures 0 by 0.
const Sizef& ModedImage::getRenderedSize() const {
    const Image* drawn = image();
    d_size = drawn ? drawn->getRenderedSize() : Sizef(0.0f, 0.0f);
    return d_size;
}

const Vector2f& ModedImage::getRenderedOffset() const {
    const Image* drawn = image();
    d_offset = drawn ? drawn->getRenderedOffset() : Vector2f(0.0f, 0.0f);
    return d_offset;
}

void ModedImage::render(GeometryBuffer& buffer, const Rectf& dest_area, const Rectf* clip_area,
                        const ColourRect& colours) const {
    const Image* drawn = image();
    if (!drawn)
        return;
    ColourRect final(colours);
    // Replaces the alpha and does not multiply it: colours at 0.5 with a self alpha of 0.8 are
    // drawn at 0.8. The exact comparison works because -1 is representable without rounding.
    if (d_modes.selfAlpha != -1.0f)
        final.setAlpha(d_modes.selfAlpha);
    // Must be a named object that lives until the draw below returns; a temporary would restore
    // the old modes before anything was appended.
    AppendModesScope scope(buffer, d_modes);
    drawn->render(buffer, dest_area, clip_area, final);
}

const ModedImage* GetModedImage(const String& imageName, const LookDrawingModes& modes) {
    // Indexing adds an empty entry for a new key, which is filled just below. Later calls with an
    // equal key get the same pointer.
    std::unique_ptr<ModedImage>& image = ModedImages()[std::make_pair(imageName, modes)];
    if (!image)
        image.reset(new ModedImage(imageName, modes));
    return image.get();
}

void ForgetModedImages() {
    // A script may hold one (an imagery component's image): its value goes dead with it.
    for (const auto& image : ModedImages())
        ScriptValues::Gone(static_cast<const Image*>(image.second.get()));
    // Must follow the loop, which still needs the pointers. Each image's destructor takes it out
    // of the look index as it goes.
    ModedImages().clear();
}

// Follows the reader through look, section and component. Counters and d_inComponent say which
// component an Image, ImageProperty or Text element belongs to, since the element itself does not.
void LookModeNotes::elementStart(const String& element, const XMLAttributes& attributes) {
    if (element == Falagard_xmlHandler::WidgetLookElement) {
        d_look = attributes.getValueAsString(Falagard_xmlHandler::NameAttribute);
        // Notes left from a look that never reached its end tag must not reach this one.
        d_notes.clear();
    } else if (element == Falagard_xmlHandler::ImagerySectionElement) {
        d_section = attributes.getValueAsString(Falagard_xmlHandler::NameAttribute);
        d_imagery = d_text = -1;
    } else if (element == Falagard_xmlHandler::ImageryComponentElement) {
        ++d_imagery;
        d_inComponent = kImagery;
    } else if (element == Falagard_xmlHandler::TextComponentElement) {
        ++d_text;
        d_inComponent = kText;
    } else if (element == Falagard_xmlHandler::FrameComponentElement) {
        // Images inside a frame component must not be noted under the index of the last imagery
        // component.
        d_inComponent = kOther;
    } else if (d_inComponent == kImagery &&
               (element == Falagard_xmlHandler::ImageElement || element == Falagard_xmlHandler::ImagePropertyElement)) {
        Note note;
        note.property = element == Falagard_xmlHandler::ImagePropertyElement;
        note.modes = ReadLookDrawingModes(attributes, note.property);
        // All defaults means nothing to add, so the component keeps its plain image or property.
        if (!note.modes.hasModes() && note.modes.selfAlpha == -1.0f)
            return;
        note.section = d_section;
        note.component = d_imagery;
        note.imageName = attributes.getValueAsString(Falagard_xmlHandler::NameAttribute);
        d_notes.push_back(note);
    } else if (d_inComponent == kText && element == Falagard_xmlHandler::TextElement) {
        Note note;
        note.text = true;
        note.modes.selfAlpha = attributes.getValueAsFloat(kSelfAlphaAttribute, -1.0f);
        if (note.modes.selfAlpha == -1.0f)
            return;
        note.section = d_section;
        note.component = d_text;
        d_notes.push_back(note);
    }
}

void LookModeNotes::elementEnd(const String& element) {
    if (element == Falagard_xmlHandler::ImageryComponentElement ||
        element == Falagard_xmlHandler::TextComponentElement || element == Falagard_xmlHandler::FrameComponentElement)
        d_inComponent = kNone;
    else if (element == Falagard_xmlHandler::WidgetLookElement) {
        // Applied before the look index is told, because this changes the images the sections hold
        // and the index reads them from there.
        apply();
        // The look is as it stays (its checks are done): what it draws is read.
        gui::NoteLookDefined(d_look);
    }
}

void LookModeNotes::apply() {
    std::vector<Note> notes;
    // Empties d_notes whichever way the function leaves, so notes for an unavailable look are
    // dropped and not kept for the next.
    notes.swap(d_notes);
    WidgetLookManager& manager = WidgetLookManager::getSingleton();
    if (notes.empty() || !manager.isWidgetLookAvailable(d_look))
        return;
    // The manager hands looks out as const; the cast lets the components be changed in place,
    // through the pointers the section lists give.
    auto* look = const_cast<WidgetLookFeel*>(&manager.getWidgetLook(d_look));
    WidgetLookFeel::ImagerySectionPointerMap sections = look->getImagerySectionMap();
    for (const Note& note : notes) {
        auto section = sections.find(note.section);
        if (section == sections.end())
            continue;
        if (note.text) {
            ImagerySection::TextComponentPointerList texts = section->second->getTextComponentPointers();
            if (note.component < static_cast<int>(texts.size()))
                MarkTextSelfAlpha(*look, note.section, note.component, *texts[note.component], note.modes.selfAlpha);
            continue;
        }
        ImagerySection::ImageryComponentPointerList images = section->second->getImageryComponentPointers();
        // An index without a component is skipped, and the other notes are still applied.
        if (note.component >= static_cast<int>(images.size()))
            continue;
        ImageryComponent& imagery = *images[note.component];
        if (!note.property) {
            imagery.setImage(GetModedImage(note.imageName, note.modes));
            continue;
        }
        const String source = imagery.getImagePropertySource();
        // Source and modes together form the name, so components of this look that draw the same
        // property in the same way share one definition.
        const String drawn = source + " (" + LookDrawingModesText(note.modes) + ")";
        if (!look->retrievePropertyDefinitionFromList(drawn))
            look->addPropertyDefinition(new ModedImageProperty(drawn, source, note.modes));
        // Comes last, since the definition needs the source the component had before.
        imagery.setImagePropertySource(drawn);
    }
}

}  // namespace CEGUI
