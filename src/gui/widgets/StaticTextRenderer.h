#pragma once
// The static text renderer ("Core/StaticText", in place of the core module's): the window text is
// read as rich text (RichTextParser.h) with the window's DisabledTextAlphaMod and
// DisabledTextColourMod flags and laid out by the rich formatter (RichTextFormatter.h), so static
// texts show coloured, outlined, blinking and linked text with icons, countdowns and dates.
// "HorzFormatting" (in place of CEGUI's, whose names know no end ellipsis) reads and writes
// "LeftAligned", "RightAligned", "HorzCentred", "HorzJustified", "WordWrapLeftAligned",
// "WordWrapRightAligned", "WordWrapCentred", "WordWrapJustified" and "EndEllipsis" (lines wider
// than the text area end in dots), and takes CEGUI's own spellings ("CentreAligned", "Justified",
// "WordWrapCentreAligned") too; justified lines are drawn left-aligned. Added properties:
// "EndEllipsis" (true: the formatting "EndEllipsis"; false: back to the formatting before it),
// "ShowCount" (the typewriter: characters shown, -1 all), "CanDrawCount" (read only: characters of
// a full reveal), "FontScaleX" / "FontScaleY" (text zoom, times the window's effective zoom).
// The laid-out text (getFormattedRenderedString) belongs to the renderer, which makes it anew when
// the text, font or formatting changes; the new one keeps the typewriter count of the old, which
// scripts may set on either. Countdowns and blinking text tick on the window's update; a countdown
// whose text changes width makes the window fire "TextLengthChanged". Scroll bars are not moved by
// the rich layout.
//
// The other widgets read their text through the rich parser too (RichTextWindows.h, RichItemText.h),
// drawn by CEGUI's own text layout. InstallRichText registers this renderer and installs the rich
// parser; RemoveRichText undoes that and forgets the fonts' settings before the GUI system goes.
#include "gui/richtext/RichTextFormatter.h"
#include "gui/richtext/RichTextWindows.h"

#include <CEGUI/RenderedString.h>
#include <CEGUI/WindowRendererSets/Core/StaticText.h>

#include <memory>

namespace CEGUI {

class CGuiRenderedStringParser;

class RichStaticTextRenderer : public FalagardStaticText {
public:
    static const String TypeName;
    explicit RichStaticTextRenderer(const String& type);
    ~RichStaticTextRenderer() override;

    void render() override;
    void update(float elapsed) override;

    void setFormatting(RichFormatting formatting);
    RichFormatting getFormatting() const { return d_formatting; }
    void setEndEllipsis(bool on);
    bool isEndEllipsis() const { return d_formatting == RichFormatting::EndEllipsis; }
    // The typewriter count: characters shown (icons count one); -1 shows everything.
    void setShowCount(int count);
    int getShowCount() const;
    int getCanDrawCount() const;
    // "CanDrawCount" is read only: writing it changes nothing.
    void ignoreCanDrawCount(int) {}
    void setFontScaleX(float scale);
    void setFontScaleY(float scale);
    float getFontScaleX() const { return d_fontScaleX; }
    float getFontScaleY() const { return d_fontScaleY; }
    // The laid-out text as drawn at the last render (null before the first).
    const RichFormattedString* getRichFormatter() const { return d_formatter.get(); }
    // Brings the parse and the layout up to date with the window; the layout.
    const RichFormattedString* refreshLayout() const;
    // The current layout, made when missing (null without a window); the renderer keeps it.
    RichFormattedString* getFormattedRenderedString();
    // The parsed text the layout is made from.
    const RenderedString& getRichString() const { return d_rich; }

private:
    void applyFontScale(bool on) const;

    mutable RenderedString d_rich;
    mutable std::unique_ptr<RichFormattedString> d_formatter;
    mutable String d_parsedText;
    mutable const Font* d_parsedFont = nullptr;
    mutable ColourRect d_parsedEdges;
    mutable bool d_parsed = false;
    // Time gone by before the text was first parsed (a window never drawn yet, a scroll view's row
    // out of view): its countdowns start that much further on, counting from when the window was
    // made or its text last seen changed, not from when it first showed.
    mutable float d_unparsedElapsed = 0.0f;
    String d_unparsedText;
    mutable Sizef d_formattedArea{-1.0f, -1.0f};
    mutable RichFormatting d_formattedAs = RichFormatting::LeftAligned;
    mutable bool d_layoutValid = false;
    RichFormatting d_formatting = RichFormatting::LeftAligned;
    RichFormatting d_formattingBeforeEllipsis = RichFormatting::LeftAligned;
    // The typewriter count while there is no layout (the layout holds it otherwise).
    mutable int d_showCount = -1;
    // The 8-bit alpha the blinking text was last drawn with (-1: none drawn): the shared blink
    // alpha moves every pulse, but the picture only when that byte does.
    int d_drawnBlinkLevel = -1;
    float d_fontScaleX = 1.0f;
    float d_fontScaleY = 1.0f;
};

// The names HorzFormatting reads back, by formatting value, and the value of a name written (either
// spelling; -1 for an unknown name).
String HorzFormattingName(RichFormatting formatting);
int HorzFormattingFromName(const String& name);

void InstallRichText();
void RemoveRichText();

}  // namespace CEGUI
