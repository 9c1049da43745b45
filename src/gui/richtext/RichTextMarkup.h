#pragma once
// The rich-text markup of GUI texts, read into a plain record and written back. A code is "#"
// followed by a code byte: "##" a literal "#", "#r" a line break, "#b" blink, "#u" underline and
// "#aB"/"#aE" a hyperlink (toggles), "#n" back to the initial colours, "#cRRGGBB" text colour,
// "#gRRGGBB" the bottom corners only (a gradient), "#eRRGGBB" the outline colour, and the
// parenthesised codes "#(time,T[,M])" (a countdown), "#(datetime,S)" (a date), "#(icon,N[,W,H])"
// (an inline icon); any other "#(...)" vanishes. Malformed codes stay in the text; reading never
// fails. The bytes are UTF-8; the reader works on bytes and never splits a multi-byte character
// (every code byte is ASCII). No CEGUI here: the GUI's parser turns the record into components.
#include <cstdint>
#include <string>
#include <vector>

namespace gui {

// Four corner colours, packed ARGB.
struct RichColours {
    uint32_t topLeft = 0;
    uint32_t topRight = 0;
    uint32_t bottomLeft = 0;
    uint32_t bottomRight = 0;

    static RichColours All(uint32_t argb) { return {argb, argb, argb, argb}; }
    bool operator==(const RichColours& o) const {
        return topLeft == o.topLeft && topRight == o.topRight && bottomLeft == o.bottomLeft &&
               bottomRight == o.bottomRight;
    }
    bool operator!=(const RichColours& o) const { return !(*this == o); }
};

constexpr uint32_t kRichDefaultTextColour = 0xFFDED9C5u;
constexpr uint32_t kRichDefaultEdgeColour = 0x7F000000u;
constexpr uint32_t kRichHoverColour = 0xFFFF8821u;
constexpr char kRichUnitSeparator = '\x1f';

enum class RichRunKind {
    Text,       // a run of text (tag "")
    LineBreak,  // the empty marker that ends a line (tag "r")
    Hash,       // a literal "#" (tag "#")
    Time,       // a countdown (tag "time")
    Date,       // a fixed date text (tag "datetime")
    Icon,       // an inline icon (tag "icon")
};

// One piece of a line with the attributes the markup gave it.
struct RichRun {
    RichRunKind kind = RichRunKind::Text;
    std::string text;  // UTF-8; the date's text for Date, empty for LineBreak, Time and Icon
    RichColours colours = RichColours::All(0xFFFFFFFFu);
    RichColours edgeColours = RichColours::All(kRichDefaultEdgeColour);
    RichColours hoverColours;  // all zero: no hover colour
    bool blink = false;
    bool underline = false;
    bool hyperLink = false;
    bool useInitialColours = false;
    bool noExplicitColour = true;
    bool textColourSet = false;
    bool gradientColourSet = false;
    bool edgeColourSet = false;
    bool ignoreColourMod = false;
    bool ignoreAlphaMod = false;
    double timeValue = 0.0;  // Time: remaining seconds
    int timeMode = -1;       // Time: display mode (3 shows whole seconds)
    int64_t dateValue = 0;   // Date: seconds since 1970 UTC
    int iconId = -1;         // Icon: the icon number
    int iconWidth = 0;       // Icon: explicit size, 0 by 0 for the image's own
    int iconHeight = 0;

    const char* Tag() const;
};

struct RichLine {
    std::vector<RichRun> runs;
};

// A parsed text: at least one line.
struct RichText {
    std::vector<RichLine> lines{RichLine{}};
    size_t RunCount() const;
};

// The running state of a parse (or of a serialisation, which uses the first four flags only).
struct RichContext {
    bool blink = false;
    bool hyperLink = false;
    bool underline = false;
    bool useInitialColours = false;
    bool noExplicitColour = true;
    bool textColourSet = false;
    bool gradientColourSet = false;
    bool edgeColourSet = false;
    RichColours colours = RichColours::All(kRichDefaultTextColour);
    RichColours edgeColours = RichColours::All(kRichDefaultEdgeColour);
};

struct RichParseOptions {
    const RichColours* colours = nullptr;      // initial text colours; null: the default
    const RichColours* edgeColours = nullptr;  // initial outline colours; null: the default
    bool ignoreAlphaMod = false;
    bool ignoreColourMod = false;
    bool lineBreaks = true;       // "#r" and line feeds break lines
    bool separatedCodes = false;  // a code counts only when a 0x1F byte follows it
};

// Reads `text`. `context` (may be null: a fresh one) carries the toggles in and out.
RichText ParseRichText(const std::string& text, const RichParseOptions& options, RichContext* context = nullptr);

// Writes one run as markup, emitting only the codes needed against the running `state`.
std::string SerialiseRichRun(const RichRun& run, RichContext& state, bool separatedCodes);
// All runs in order with one running state.
std::string SerialiseRichText(const RichText& text, RichContext& state, bool separatedCodes);
std::string SerialiseRichText(const RichText& text, bool separatedCodes = false);

// The text a countdown shows: in mode 3 the remaining whole seconds, rounded up when more than
// 0.04 s is left over (and more than 0.01 s in all); empty in every other mode.
std::string CountdownText(double seconds, int mode);
// One countdown step: `seconds` less `elapsed`, never below 0 (and 0 for a value that is not a number).
double CountdownStep(double seconds, double elapsed);
// "YYYY-MM-DD HH:MM" in local time; 0, negative and unrepresentable values give "1900-01-01 00:00".
std::string FormatRichDate(int64_t seconds);

}  // namespace gui
