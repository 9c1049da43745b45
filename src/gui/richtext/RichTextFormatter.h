#pragma once
// Lays a rich rendered string out in an area and draws it: left, right or centred lines (justified
// lines are drawn left-aligned), the word-wrapping variants of each (character wrapping through
// the components' split), and end ellipsis (lines never wrapped; a line wider than the clip
// rectangle ends in at most three dots). Carries line spacing (padding) and a typewriter count:
// with a show count of n only the first n characters are drawn (an icon counts one), -1 shows all.
// The formatter draws clones of the string's components; the string must outlive it. Scripts may
// hold a value of a formatter (a static text's): it goes dead when the formatter is destroyed.
#include <CEGUI/ColourRect.h>
#include <CEGUI/FormattedRenderedString.h>
#include <CEGUI/Rect.h>

#include <memory>
#include <vector>

namespace CEGUI {

class RenderedStringComponent;

enum class RichFormatting {
    LeftAligned = 0,
    RightAligned,
    Centred,
    Justified,
    WordWrapLeftAligned,
    WordWrapRightAligned,
    WordWrapCentred,
    WordWrapJustified,
    EndEllipsis,
};

class RichFormattedString : public FormattedRenderedString {
public:
    RichFormattedString(const RenderedString& string, RichFormatting formatting);
    ~RichFormattedString() override;

    void format(const Window* ref_wnd, const Sizef& area_size) override;
    void draw(const Window* ref_wnd, GeometryBuffer& buffer, const Vector2f& position, const ColourRect* mod_colours,
              const Rectf* clip_rect) const override;
    size_t getFormattedLineCount() const override { return d_lines.size(); }
    float getHorizontalExtent(const Window* ref_wnd) const override;
    float getVerticalExtent(const Window* ref_wnd) const override;

    RichFormatting getFormatting() const { return d_formatting; }
    // Line spacing: every line `top` below the previous one plus `bottom`; lines shifted by `left`.
    void setPadding(const Rectf& padding) { d_padding = padding; }
    const Rectf& getPadding() const { return d_padding; }
    // The typewriter count; a change redraws the owner window.
    void setShowCount(int count);
    int getShowCount() const { return d_showCount; }
    // The window whose text this is (redrawn when the show count changes); null for none.
    void setOwnerWindow(Window* window) { d_ownerWindow = window; }
    // Characters a full reveal takes (icons count one, line breaks nothing).
    int getCanDrawCount() const;
    // Whether a draw shows any blinking text: some blinking piece starts within the show count.
    bool drawsBlinkingText() const;
    // Outline colours that replace the components' own (null: their own).
    void setEdgeColours(const ColourRect* colours);
    // Components (after wrapping) of a line, for inspection.
    size_t getComponentCount(size_t line) const;
    const RenderedStringComponent* getComponent(size_t line, size_t index) const;
    float getLineWidth(const Window* ref_wnd, size_t line) const;

private:
    struct Line {
        std::vector<std::unique_ptr<RenderedStringComponent>> components;
    };
    float lineHeight(const Window* ref_wnd, const Line& line) const;
    float lineWidth(const Window* ref_wnd, const Line& line) const;
    bool wraps() const;

    RichFormatting d_formatting;
    std::vector<Line> d_lines;
    Rectf d_padding{0.0f, 0.0f, 0.0f, 0.0f};
    int d_showCount = -1;
    Window* d_ownerWindow = nullptr;
    float d_areaWidth = 0.0f;
    bool d_hasEdgeColours = false;
    ColourRect d_edgeColours;
};

}  // namespace CEGUI
