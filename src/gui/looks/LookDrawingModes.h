#pragma once
// Drawing modes in look files. An imagery component's `Image` and `ImageProperty` take "mirrorMode"
// ("NoneMirror", "HorizontalMirror", "VerticalMirror", "AllMirror"), "maskMode" ("NoneMask",
// "SrcMask", "DesMask") and "quadopMode" ("NormalOp", "MultiplyOp", "SubtractOp", "AddOp",
// "AlphaOp"); a name not in its list reads as the first. `ImageProperty` and a text component's
// `Text` take "selfAlpha" (-1, the default, for none): the component's colours, worked out and
// modulated, get that alpha on all four corners.
//
// CEGUI's look reader keeps none of them, and a section keeps its components by value, so the look
// reader (GuiXmlParser.cpp) notes them as it reads (LookModeNotes) and gives them to the look once
// CEGUI has added it: a component's image becomes a ModedImage, which draws the image of its name
// with the modes through the renderer; an image property is drawn through a property of the look
// that gives the window's image as such an image; a text gets its alpha through the rich parser
// (richtext/RichTextParser.h). A look CEGUI writes carries none of the attributes and names those
// properties: WithLookDrawingModes puts the attributes and names back (scripts' writes go through
// it). Main thread only.
#include <CEGUI/Image.h>
#include <CEGUI/String.h>

#include <string>
#include <vector>

namespace CEGUI {

class XMLAttributes;

struct LookDrawingModes {
    int mirror = 0;
    int mask = 0;
    int operation = 0;
    float selfAlpha = -1.0f;
    bool hasModes() const { return mirror != 0 || mask != 0 || operation != 0; }
    bool operator<(const LookDrawingModes& o) const;
};

// The modes of an Image or ImageProperty element (selfAlpha only when `takesSelfAlpha`).
LookDrawingModes ReadLookDrawingModes(const XMLAttributes& attributes, bool takesSelfAlpha);
// The attribute text of the modes, as a look writes them.
String LookDrawingModesText(const LookDrawingModes& modes);

// An image drawn with drawing modes: the image of its name, looked up when drawn (nothing while no
// image has the name), with the mirror, mask and blend modes handed to the renderer's geometry
// buffer and, with a self alpha, that alpha on the colours. It answers to the name of the image.
class ModedImage : public Image {
public:
    ModedImage(const String& imageName, const LookDrawingModes& modes);
    ~ModedImage() override;

    const String& getName() const override { return d_imageName; }
    const Sizef& getRenderedSize() const override;
    const Vector2f& getRenderedOffset() const override;
    void render(GeometryBuffer& buffer, const Rectf& dest_area, const Rectf* clip_area,
                const ColourRect& colours) const override;
    void notifyDisplaySizeChanged(const Sizef&) override {}

    const LookDrawingModes& getModes() const { return d_modes; }

private:
    const Image* image() const;

    String d_imageName;
    LookDrawingModes d_modes;
    mutable Sizef d_size{0.0f, 0.0f};
    mutable Vector2f d_offset{0.0f, 0.0f};
};

// The one ModedImage of an image name and modes (kept until ForgetModedImages).
const ModedImage* GetModedImage(const String& imageName, const LookDrawingModes& modes);
// The GUI system is gone: so are the looks that drew them.
void ForgetModedImages();

// Looks as CEGUI writes them (WidgetLookManager::writeWidgetLookToStream, one or more WidgetLook
// elements) with their drawing modes: every Image and ImageProperty of an imagery component gets its
// "mirrorMode", "maskMode", "quadopMode" and "selfAlpha", a text its "selfAlpha" when it has one, and
// the properties a look was given in place of an image property or a text go back to what they stand
// for. Looks the GUI does not know are left as they are.
std::string WithLookDrawingModes(const std::string& written);

// What a look file says of drawing modes, noted while CEGUI's reader reads it (elements in the
// reader's order) and given to each look once the reader has added it.
class LookModeNotes {
public:
    void elementStart(const String& element, const XMLAttributes& attributes);
    // After the reader's own handling: at a look's end, gives its notes to the look.
    void elementEnd(const String& element);

private:
    struct Note {
        String section;
        int component = -1;  // index among the section's imagery (or text) components
        bool text = false;
        bool property = false;
        String imageName;  // an Image element's image
        LookDrawingModes modes;
    };
    void apply();

    String d_look;
    String d_section;
    int d_imagery = -1;
    int d_text = -1;
    enum { kNone, kImagery, kText, kOther } d_inComponent = kNone;
    std::vector<Note> d_notes;
};

}  // namespace CEGUI
