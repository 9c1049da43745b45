/*
 * Turns markup into CEGUI rendered strings and back. Text goes through gui::ParseRichText into
 * lines of runs, and a run then becomes a component that carries its flags, so serialise can later
 * rebuild the markup from the components. Two pieces of static state sit beside the parser: the
 * icon resolver, which must be set before a text with icons is parsed, and a one-shot self alpha
 * note, which must be left just before the parse it is meant for.
 */
#include "gui/richtext/RichTextParser.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/text/GuiString.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/Image.h>
#include <CEGUI/PropertyHelper.h>

#include <type_traits>

namespace CEGUI {

namespace {

// A member pointer named through a derived class reaches the protected members of any rendered
// string without casting the object.
struct RenderedStringAccess : RenderedString {
    static constexpr auto components = &RenderedStringAccess::d_components;
    static constexpr auto lines = &RenderedStringAccess::d_lines;
};
// The members are inherited, so the pointers have type "member of RenderedString", not of the
// derived struct; that is why they apply to any RenderedString. If CEGUI's component container
// changes type, the build stops here.
static_assert(std::is_same<decltype(RenderedStringAccess::components),
                           std::vector<RenderedStringComponent*> RenderedString::*const>::value,
              "CEGUI's component list is a plain vector");

// Built on first use, so the order of static initialisation does not matter. It stays empty until
// SetRichIconResolver fills it, and calling an empty std::function would throw, hence the test in
// ResolveRichIcon.
RichIconResolver& Resolver() {
    static RichIconResolver resolver;
    return resolver;
}

ColourRect ToColourRect(const gui::RichColours& c) {
    return ColourRect(Colour(c.topLeft), Colour(c.topRight), Colour(c.bottomLeft), Colour(c.bottomRight));
}

gui::RichColours ParsedColours(const ColourRect& c) {
    return {c.d_top_left.getARGB(), c.d_top_right.getARGB(), c.d_bottom_left.getARGB(), c.d_bottom_right.getARGB()};
}

void CopyFlags(RichComponentBase& c, const gui::RichRun& run) {
    c.d_tagName = run.Tag();
    c.d_blink = run.blink;
    c.d_underline = run.underline;
    c.d_hyperLink = run.hyperLink;
    c.d_useInitialColours = run.useInitialColours;
    c.d_noExplicitColour = run.noExplicitColour;
    c.d_textColourSet = run.textColourSet;
    c.d_gradientColourSet = run.gradientColourSet;
    c.d_edgeColourSet = run.edgeColourSet;
}

void CopyText(CGuiRenderedStringTextComponent& c, const gui::RichRun& run) {
    CopyFlags(c, run);
    c.setColours(ToColourRect(run.colours));
    c.d_edgeColours = ToColourRect(run.edgeColours);
    c.d_hoverColours = ToColourRect(run.hoverColours);
    c.d_ignoreColourMod = run.ignoreColourMod;
    c.d_ignoreAlphaMod = run.ignoreAlphaMod;
}

}  // namespace

const std::vector<RenderedStringComponent*>& RenderedStringComponents(const RenderedString& rs) {
    return rs.*RenderedStringAccess::components;
}

const std::vector<std::pair<size_t, size_t>>& RenderedStringLines(const RenderedString& rs) {
    return rs.*RenderedStringAccess::lines;
}

// A caller that adds or removes components must also adjust the line records. With records (0,3)
// and (3,2), erasing component 1 calls for (0,2) and (2,2). The erased pointer is no longer the
// string's to delete.
std::vector<RenderedStringComponent*>& MutableRenderedStringComponents(RenderedString& rs) {
    return rs.*RenderedStringAccess::components;
}

std::vector<std::pair<size_t, size_t>>& MutableRenderedStringLines(RenderedString& rs) {
    return rs.*RenderedStringAccess::lines;
}

void SetRenderedStringFont(RenderedString& rs, const Font* font) {
    for (RenderedStringComponent* c : RenderedStringComponents(rs))
        if (RenderedStringTextComponent* text = dynamic_cast<RenderedStringTextComponent*>(c))
            text->setFont(font);
}

// Replaces the earlier resolver; an empty function turns icons off. Strings already built keep the
// images they were given.
void SetRichIconResolver(RichIconResolver resolver) {
    Resolver() = std::move(resolver);
}

const Image* ResolveRichIcon(int icon) {
    return Resolver() ? Resolver()(icon) : nullptr;
}

namespace {
// The self alpha noted for the next parse, and the text it is for.
struct SelfAlphaNote {
    // Needed beside the text: a cleared text equals an empty input, so without the flag an empty
    // string would pick up the alpha of an older note.
    bool noted = false;
    String text;
    float alpha = -1.0f;
};
SelfAlphaNote& PendingSelfAlpha() {
    static SelfAlphaNote note;
    return note;
}
}  // namespace

// There is one slot, so a second note before a parse overwrites the first.
void NoteSelfAlpha(const String& text, float alpha) {
    SelfAlphaNote& note = PendingSelfAlpha();
    note.noted = true;
    note.text = text;
    note.alpha = alpha;
}

RenderedString CGuiRenderedStringParser::parse(const String& input_string, const Font* initial_font,
                                               const ColourRect* initial_colours) {
    SelfAlphaNote& note = PendingSelfAlpha();
    // Compared before the text is cleared below. The note goes even when the texts differ, so an
    // old alpha cannot reach a later parse of the same text. The longer overload neither reads nor
    // clears it.
    const bool selfAlpha = note.noted && note.text == input_string;
    note.noted = false;
    note.text.clear();
    const bool windowText = initial_font == nullptr;
    RenderedString out =
        parse(input_string, initial_font, initial_colours, nullptr, windowText && d_windowIgnoreAlphaMod,
              windowText && d_windowIgnoreColourMod, true, false);
    if (selfAlpha)
        for (RenderedStringComponent* component : MutableRenderedStringComponents(out))
            if (RichComponentBase* rich = AsRich(component))
                rich->d_selfAlpha = note.alpha;
    return out;
}

RenderedString CGuiRenderedStringParser::parse(const String& text, const Font* font, const ColourRect* colours,
                                               const ColourRect* edgeColours, bool ignoreAlphaMod, bool ignoreColourMod,
                                               bool lineBreaks, bool separatedCodes) const {
    // The options hold pointers to these two records, so they are declared outside the if blocks
    // and live until ParseRichText returns.
    gui::RichParseOptions options;
    gui::RichColours initial, initialEdge;
    if (colours) {
        initial = ParsedColours(*colours);
        options.colours = &initial;
    }
    if (edgeColours) {
        initialEdge = ParsedColours(*edgeColours);
        options.edgeColours = &initialEdge;
    }
    options.ignoreAlphaMod = ignoreAlphaMod;
    options.ignoreColourMod = ignoreColourMod;
    options.lineBreaks = lineBreaks;
    options.separatedCodes = separatedCodes;
    const gui::RichText rich = gui::ParseRichText(GuiUtf8(text), options);

    // The whole text of each stretch of hyperlink text, in order: every piece of a link reports it,
    // however the piece was cut or coloured.
    std::vector<String> linkNames;
    // First pass: the names must be complete before any component is built, since the first piece
    // of a link already reports the text of the later ones. Link runs "red " and "fox", a plain
    // run, then link run "map" give the names "red fox" and "map".
    bool inLink = false;
    for (const gui::RichLine& line : rich.lines)
        for (const gui::RichRun& run : line.runs) {
            // A name is started even if the link turns out to hold just an icon, which leaves it
            // empty; the second pass counts on one entry per stretch. The flag carries over line
            // ends.
            if (run.hyperLink && !inLink)
                linkNames.emplace_back();
            inLink = run.hyperLink;
            if (run.hyperLink && run.kind != gui::RichRunKind::Icon && run.kind != gui::RichRunKind::LineBreak)
                linkNames.back() += GuiStr(run.text);
        }

    RenderedString out;
    // One id per stretch of hyperlink text, so the parts of a link wrapped over lines stay one link.
    uint64_t linkId = 0;
    size_t link = 0;
    inLink = false;
    for (size_t l = 0; l < rich.lines.size(); ++l) {
        // A new rendered string already has its first line, so three lines need two breaks.
        if (l > 0)
            out.appendLineBreak();
        for (const gui::RichRun& run : rich.lines[l].runs) {
            // The same edge test as in the first pass, made before the switch so that a dropped
            // icon still counts. If the two passes differed, link - 1 would pick the wrong name or
            // run past the end.
            if (run.hyperLink && !inLink) {
                linkId = NextRichLinkId();
                ++link;
            }
            inLink = run.hyperLink;
            // The conditional yields a temporary String, which the const reference keeps alive for
            // the rest of the loop body.
            const String& linkName = run.hyperLink ? linkNames[link - 1] : String();
            switch (run.kind) {
            case gui::RichRunKind::Icon: {
                const Image* image = ResolveRichIcon(run.iconId);
                // Leaves the switch, not the loop: an icon without an image adds no component, and
                // the runs after it go on.
                if (!image)
                    break;
                CGuiRenderedStringImageComponent c;
                c.d_iconId = run.iconId;
                c.setImage(image);
                c.setSize(Sizef(static_cast<float>(run.iconWidth), static_cast<float>(run.iconHeight)));
                out.appendComponent(c);
                break;
            }
            case gui::RichRunKind::Time: {
                CGuiRenderedStringTimeComponent c;
                CopyText(c, run);
                c.d_linkName = linkName;
                c.d_timeValue = run.timeValue;
                c.d_timeMode = run.timeMode;
                c.update(0.0f);
                out.appendComponent(c);
                break;
            }
            case gui::RichRunKind::Date: {
                CGuiRenderedStringLeaveTimeComponent c(GuiStr(run.text));
                CopyText(c, run);
                c.d_linkName = linkName;
                c.d_dateValue = run.dateValue;
                out.appendComponent(c);
                break;
            }
            // A line break run also gets a component, besides the line record made above:
            // serialise walks the components and not the lines, so a break without one would be
            // lost from the markup.
            default: {
                CGuiRenderedStringTextComponent c(GuiStr(run.text), run.kind == gui::RichRunKind::Text ||
                                                                            run.kind == gui::RichRunKind::Hash ||
                                                                            run.kind == gui::RichRunKind::LineBreak
                                                                        ? font
                                                                        : nullptr);
                CopyText(c, run);
                c.d_linkId = run.hyperLink ? linkId : 0;
                c.d_linkName = linkName;
                out.appendComponent(c);
                break;
            }
            }
        }
    }
    return out;
}

String CGuiRenderedStringParser::serialiseComponent(const RenderedStringComponent& component, gui::RichContext& state,
                                                    bool separatedCodes) const {
    const RichComponentBase* rich = AsRich(&component);
    // A component that is not one of the rich ones leaves the state untouched, so the codes after
    // it are still worked out against the last rich one.
    if (!rich)
        return String();
    return GuiStr(gui::SerialiseRichRun(rich->toRun(), state, separatedCodes));
}

// The state passes from component to component, so order matters: two neighbouring link pieces
// need a single opening toggle. A caller can hand the same state to the next string to continue
// the markup.
String CGuiRenderedStringParser::serialise(const RenderedString& rs, gui::RichContext& state,
                                           bool separatedCodes) const {
    String out;
    for (const RenderedStringComponent* c : RenderedStringComponents(rs))
        out += serialiseComponent(*c, state, separatedCodes);
    return out;
}

String CGuiRenderedStringParser::serialise(const RenderedString& rs, bool separatedCodes) const {
    gui::RichContext state;
    return serialise(rs, state, separatedCodes);
}

}  // namespace CEGUI
