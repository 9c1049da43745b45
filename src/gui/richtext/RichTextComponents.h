#pragma once
// The rich-text components: CEGUI 0.8.7 rendered-string components that carry what the markup
// gives them (blink, underline, hyperlink, outline and hover colours, the serialiser's colour
// bookkeeping) and draw it through the client's text drawing (FontText.h): outline, underline,
// the shared blink alpha, the hover colours of a hovered link, the end ellipsis and a typewriter
// count. Drawn hyperlink pieces record their rectangles with the hyperlink manager for the window
// they are drawn for. The parts of a link split over lines share one link id, so hovering any
// part lights all of them. Icon holders take the image reference counts of ImageRefs.h.
#include "gui/richtext/RichTextMarkup.h"
#include "gui/windows/ImageRefs.h"

#include <CEGUI/RenderedStringImageComponent.h>
#include <CEGUI/RenderedStringTextComponent.h>

#include <cstdint>
#include <string>
#include <vector>

namespace CEGUI {

class Image;

// Per-draw settings the line formatters hand to a component before drawing it.
struct RichDrawState {
    int showCount = -1;     // characters still allowed (-1: no limit); updated by the draw
    bool ellipsis = false;  // end the text with dots at the clip edge
    const ColourRect* modEdgeColours = nullptr;
};

// Attributes shared by the client's components.
class RichComponentBase {
public:
    virtual ~RichComponentBase() = default;
    // The markup tag: "" text, "r" line break, "#" literal, "time", "datetime", "icon".
    String d_tagName;
    bool d_blink = false;
    bool d_underline = false;
    bool d_hyperLink = false;
    bool d_splitRemainder = false;
    bool d_useInitialColours = false;
    bool d_noExplicitColour = true;
    bool d_textColourSet = false;
    bool d_gradientColourSet = false;
    bool d_edgeColourSet = false;
    uint64_t d_linkId = 0;  // parts of one link share it (0: none)
    // The whole text of the link this piece belongs to (empty: the piece's own text names it).
    String d_linkName;
    // The alpha a look's text gives its modulating colours (-1: none; LookDrawingModes.h).
    float d_selfAlpha = -1.0f;
    mutable RichDrawState d_draw;

    virtual bool isLineBreak() const { return false; }
    // Characters for the typewriter: a line break and an empty piece count nothing, an icon one.
    virtual int getLength() const = 0;
    // Time-dependent components (countdowns, blinking text) tick; true when the text changed.
    virtual bool needsUpdate() const { return d_blink; }
    bool isBlinking() const { return d_blink; }
    virtual bool update(float /*elapsed*/) { return false; }
    // The markup record of the component, for the serialiser.
    virtual gui::RichRun toRun() const = 0;

protected:
    void copyBase(const RichComponentBase& o);
};

class CGuiRenderedStringTextComponent : public RenderedStringTextComponent, public RichComponentBase {
public:
    CGuiRenderedStringTextComponent();
    explicit CGuiRenderedStringTextComponent(const String& text, const Font* font = nullptr);
    ~CGuiRenderedStringTextComponent() override;

    void draw(const Window* ref_wnd, GeometryBuffer& buffer, const Vector2f& position, const ColourRect* mod_colours,
              const Rectf* clip_rect, float vertical_space, float space_extra) const override;
    Sizef getPixelSize(const Window* ref_wnd) const override;
    bool canSplit() const override;
    // Character wrapping: the left part holds the leading characters that fit in `split_point`
    // (at least one for the first component of a line); this keeps the rest without its leading
    // blanks. Null when nothing fits.
    CGuiRenderedStringTextComponent* split(const Window* ref_wnd, float split_point, bool first_component) override;
    // The same cut made of the text from character `from` on, for cutting a long text into many
    // lines in one pass: `from` moves past the left part and the blanks after it, and the text stays
    // whole until dropFront(from) when the cutting is done; each cut costs what its part costs.
    CGuiRenderedStringTextComponent* cutFrom(const Window* ref_wnd, size_t& from, float split_point,
                                             bool first_component);
    // The pixel width of the text from character `from` on, as getPixelSize gives it, except that
    // it stops early with +infinity once `acc` plus the width so far is past `limit`, where the
    // whole cannot fit.
    float widthFrom(const Window* ref_wnd, size_t from, float acc, float limit) const;
    void dropFront(size_t count);
    // Appends the texts of `pieces` to this one's, growing it once.
    void appendTexts(const std::vector<const CGuiRenderedStringTextComponent*>& pieces);
    CGuiRenderedStringTextComponent* clone() const override;
    // Whether this piece can take `other`'s text (same attributes, no colour-set flags on it).
    virtual bool isSameFormat(const CGuiRenderedStringTextComponent& other, bool ignoreColourFlags) const;

    bool isLineBreak() const override { return d_tagName == "r"; }
    int getLength() const override { return isLineBreak() ? 0 : static_cast<int>(d_text.length()); }
    gui::RichRun toRun() const override;
    // The font measured and drawn with: the own one, else the window's, else the system default.
    const Font* effectiveFont(const Window* window) const { return getEffectiveFont(window); }
    bool canSplitAt(const Window* window, float width) const;

    ColourRect d_edgeColours;
    ColourRect d_hoverColours;  // all transparent: no hover colour
    bool d_ignoreColourMod = false;
    bool d_ignoreAlphaMod = false;
    int d_timeMode = -1;
    int d_extraInt = -1;
    int64_t d_dateValue = 0;
    std::string d_linkText;
    double d_timeValue = 0.0;
    int64_t d_extraInt64 = -1;

protected:
    void copyText(const CGuiRenderedStringTextComponent& o);
    // The window whose link rectangles hold this component (they go when it is destroyed).
    mutable const Window* d_linkWindow = nullptr;
};

// A fixed date text made by "#(datetime,S)".
class CGuiRenderedStringLeaveTimeComponent : public CGuiRenderedStringTextComponent {
public:
    explicit CGuiRenderedStringLeaveTimeComponent(const String& text);
    CGuiRenderedStringLeaveTimeComponent* clone() const override;
};

// A countdown: its text is the remaining time in its display mode; never split or merged.
class CGuiRenderedStringTimeComponent : public CGuiRenderedStringTextComponent {
public:
    CGuiRenderedStringTimeComponent();
    CGuiRenderedStringTimeComponent* clone() const override;
    bool canSplit() const override { return false; }
    bool isSameFormat(const CGuiRenderedStringTextComponent&, bool) const override { return false; }
    bool needsUpdate() const override { return true; }
    bool update(float elapsed) override;

    float d_lastWidth = -1.0f;
};

// An inline icon, drawn at the image's size or an explicit one; holds a reference on its image.
class CGuiRenderedStringImageComponent : public RenderedStringImageComponent, public RichComponentBase {
public:
    CGuiRenderedStringImageComponent();
    ~CGuiRenderedStringImageComponent() override;
    void setImage(const Image* image);
    void draw(const Window* ref_wnd, GeometryBuffer& buffer, const Vector2f& position, const ColourRect* mod_colours,
              const Rectf* clip_rect, float vertical_space, float space_extra) const override;
    CGuiRenderedStringImageComponent* clone() const override;
    int getLength() const override { return 1; }
    gui::RichRun toRun() const override;

    int d_iconId = -1;

private:
    mutable const Window* d_linkWindow = nullptr;
};

// The client's part of a component, or null for a stock one.
RichComponentBase* AsRich(RenderedStringComponent* component);
const RichComponentBase* AsRich(const RenderedStringComponent* component);

// A new link id for the parser.
uint64_t NextRichLinkId();

}  // namespace CEGUI
