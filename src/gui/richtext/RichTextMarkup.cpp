/*
 * Reads "#" markup into lines of styled runs, writes such runs back as markup, and makes the texts
 * of countdowns and dates. The parser goes forward once: each recognised code first sends out the
 * text before it in the old style and then changes the context, which styles what follows. The
 * serialiser keeps a context of its own that mirrors what a reader would have at that point, and
 * writes a toggle only where a run differs from it. Passing the same context to several calls
 * carries the style from one text to the next.
 */
#include "gui/richtext/RichTextMarkup.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace gui {

// The results are string literals, so callers never free them; the words are those of d_tagName in
// the components.
const char* RichRun::Tag() const {
    switch (kind) {
    case RichRunKind::LineBreak:
        return "r";
    case RichRunKind::Hash:
        return "#";
    case RichRunKind::Time:
        return "time";
    case RichRunKind::Date:
        return "datetime";
    case RichRunKind::Icon:
        return "icon";
    case RichRunKind::Text:
        break;
    }
    return "";
}

// Line breaks count too, since each is stored as a run on the line it ends.
size_t RichText::RunCount() const {
    size_t n = 0;
    for (const RichLine& line : lines)
        n += line.runs.size();
    return n;
}

namespace {

std::string WithoutSeparators(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    for (char c : s)
        if (c != kRichUnitSeparator)
            out.push_back(c);
    return out;
}

// Up to six hex digits as "%6X" reads them; nothing readable gives 0.
uint32_t ReadColour(const std::string& s, size_t at) {
    char digits[7] = {};
    for (size_t i = 0; i < 6 && at + i < s.size(); ++i)
        digits[i] = s[at + i];
    unsigned int value = 0;
    if (std::sscanf(digits, "%6X", &value) != 1)
        value = 0;
    return 0xFF000000u | (value & 0x00FFFFFFu);
}

// Items between the commas: empty items stay, except an empty last one; no text gives none.
std::vector<std::string> SplitItems(const std::string& s) {
    std::vector<std::string> items;
    if (s.empty())
        return items;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        if (comma == std::string::npos) {
            // So "time,5," gives two items, and "icon,5,," gives three with the last one empty.
            if (start < s.size())
                items.push_back(s.substr(start));
            break;
        }
        items.push_back(s.substr(start, comma - start));
        start = comma + 1;
    }
    return items;
}

// Good for one text only: Run() moves the result out. The options and the context are held by
// reference and must outlive the parser.
class Parser {
public:
    Parser(const RichParseOptions& options, RichContext& context) : m_options(options), m_ctx(context) {
        m_initial = options.colours ? *options.colours : RichColours::All(kRichDefaultTextColour);
        m_initialEdge = options.edgeColours ? *options.edgeColours : RichColours::All(kRichDefaultEdgeColour);
        // The colours start from the options even when the context comes from an earlier text;
        // toggles such as blink and hyperLink are kept from it.
        m_ctx.colours = m_initial;
        m_ctx.edgeColours = m_initialEdge;
    }

    // last marks the start of text not yet sent out, next the place where the search for "#" goes
    // on. In "ab#bcd" the code at 2 sends out "ab", turns blink on and sets last to 4, and "cd"
    // follows blinking. An unrecognised code leaves last alone, so its characters stay in the
    // text.
    RichText Run(const std::string& s) {
        size_t last = 0;
        size_t p = s.find('#');
        while (p != std::string::npos) {
            size_t end = 0;
            size_t next = p + 1;
            const bool recognised = Code(s, p, last, &end, &next);
            if (recognised) {
                last = end;
                if (last >= s.size())
                    return std::move(m_text);
                next = end;
            } else if (next >= s.size()) {
                Flush(s, last, s.size());
                return std::move(m_text);
            }
            p = s.find('#', next);
        }
        if (last < s.size()) {
            const std::string rest = WithoutSeparators(s.substr(last));
            if (!rest.empty())
                AppendText(rest, m_options.lineBreaks);
        }
        return std::move(m_text);
    }

private:
    // Flushes the text before the code ending at `end`; false when a separated code lacks its separator.
    bool FlushBefore(const std::string& s, size_t last, size_t p, size_t end) {
        // The test comes before the flush, so a refused code leaves the pending text whole for a
        // later flush. A code at the very end of the text has no separator after it and is refused
        // too.
        if (m_options.separatedCodes && (end >= s.size() || s[end] != kRichUnitSeparator))
            return false;
        Flush(s, last, p);
        return true;
    }

    bool Code(const std::string& s, size_t p, size_t last, size_t* end, size_t* next) {
        if (p + 1 >= s.size())
            return false;
        const char code = s[p + 1];
        switch (code) {
        case 'b':
        case 'u':
        case 'n':
        case '#':
            *end = p + 2;
            if (!FlushBefore(s, last, p, *end)) {
                *next = *end;
                return false;
            }
            if (code == 'b')
                m_ctx.blink = !m_ctx.blink;
            else if (code == 'u')
                m_ctx.underline = !m_ctx.underline;
            else if (code == 'n')
                ResetColours();
            else
                AppendHash();
            return true;
        case 'c':
        case 'e':
        case 'g': {
            *end = p + 8;
            if (!FlushBefore(s, last, p, *end)) {
                *next = *end;
                return false;
            }
            const uint32_t colour = ReadColour(s, p + 2);
            m_ctx.useInitialColours = false;
            m_ctx.noExplicitColour = false;
            // "#c" sets all four corners and "#g" only the bottom two, so "#cFF0000#g0000FF" runs
            // from red at the top to blue at the bottom. In the other order "#c" would overwrite
            // the gradient.
            if (code == 'c') {
                m_ctx.colours = RichColours::All(colour);
                m_ctx.textColourSet = true;
            } else if (code == 'e') {
                m_ctx.edgeColours = RichColours::All(colour);
                m_ctx.edgeColourSet = true;
            } else {
                m_ctx.colours.bottomLeft = colour;
                m_ctx.colours.bottomRight = colour;
                m_ctx.gradientColourSet = true;
            }
            return true;
        }
        case 'r':
            *next = p + 2;
            if (!m_options.lineBreaks)
                return false;
            *end = p + 2;
            if (!FlushBefore(s, last, p, *end))
                return false;
            AppendLineBreak();
            return true;
        case 'a': {
            const char which = p + 2 < s.size() ? s[p + 2] : '\0';
            if (which != 'B' && which != 'E')
                return false;
            *end = p + 3;
            if (!FlushBefore(s, last, p, *end)) {
                *next = *end;
                return false;
            }
            m_ctx.hyperLink = which == 'B';
            return true;
        }
        case '(':
            return Parenthesised(s, p, last, end, next);
        default:
            if (code >= '0' && code <= '9')
                *next = p + 2;
            return false;
        }
    }

    // The first ')' at or after `from`. Searches move forward only, so the last answer serves every
    // later search that starts at or before it: a text of many unclosed "#(" is read once, not once
    // per "#(".
    size_t FindClose(const std::string& s, size_t from) {
        // An answer of 10 found from 3 serves any start from 3 to 10. A failed search stores npos,
        // the largest size_t, so it serves every later start.
        if (!m_closeSearched || from < m_closeFrom || from > m_close) {
            m_close = s.find(')', from);
            m_closeFrom = from;
            m_closeSearched = true;
        }
        return m_close;
    }

    bool Parenthesised(const std::string& s, size_t p, size_t last, size_t* end, size_t* next) {
        const size_t close = FindClose(s, p + 2);
        if (close == std::string::npos) {
            *next = p + 3;
            return false;
        }
        *end = close + 1;
        *next = close + 1;
        const std::vector<std::string> items = SplitItems(s.substr(p + 2, close - (p + 2)));
        // "#()" has no items and stays in the text as written.
        if (items.empty())
            return false;
        if (!FlushBefore(s, last, p, *end))
            return false;
        // From here the code is consumed whatever its word: an unknown one, or one with too few
        // items, adds no run and disappears from the text.
        const std::string& word = items[0];
        if (word == "time" && items.size() >= 2) {
            RichRun run = Decorated(RichRunKind::Time);
            // A step of 0 serves as a clamp: "-5" or a NaN starts the countdown at 0.
            run.timeValue = CountdownStep(std::atof(items[1].c_str()), 0.0);
            if (items.size() >= 3)
                run.timeMode = std::atoi(items[2].c_str());
            Append(std::move(run));
        } else if (word == "datetime" && items.size() >= 2) {
            RichRun run = Decorated(RichRunKind::Date);
            std::istringstream in(items[1]);
            int64_t value = 0;
            // Unreadable or overflowing digits give 0, which FormatRichDate shows as 1900-01-01
            // 00:00.
            if (!(in >> value))
                value = 0;
            run.dateValue = value;
            run.text = FormatRichDate(value);
            Append(std::move(run));
        } else if (word == "icon" && items.size() >= 2) {
            RichRun run;
            run.kind = RichRunKind::Icon;
            run.iconId = std::atoi(items[1].c_str());
            // The size is taken only when both parts are there; with three items the width is
            // ignored.
            if (items.size() >= 4) {
                run.iconWidth = std::atoi(items[2].c_str());
                run.iconHeight = std::atoi(items[3].c_str());
            }
            Append(std::move(run));
        }
        return true;
    }

    void ResetColours() {
        m_ctx.useInitialColours = true;
        m_ctx.noExplicitColour = true;
        m_ctx.colours = m_initial;
        m_ctx.edgeColours = m_initialEdge;
    }

    // A countdown, date or literal "#": the current colours and toggles, underline not forced.
    RichRun Decorated(RichRunKind kind) const {
        RichRun run;
        run.kind = kind;
        run.colours = m_ctx.useInitialColours ? m_initial : m_ctx.colours;
        run.edgeColours = m_ctx.useInitialColours ? m_initialEdge : m_ctx.edgeColours;
        run.blink = m_ctx.blink;
        run.hyperLink = m_ctx.hyperLink;
        run.underline = m_ctx.underline;
        run.ignoreColourMod = m_options.ignoreColourMod;
        run.ignoreAlphaMod = m_options.ignoreAlphaMod;
        return run;
    }

    void AppendHash() {
        RichRun run = Decorated(RichRunKind::Hash);
        run.text = "#";
        // Once a colour code is in force, the modulating colours are ignored so that they do not
        // tint it.
        run.ignoreColourMod = m_options.ignoreColourMod || !m_ctx.noExplicitColour;
        Append(std::move(run));
    }

    void AppendLineBreak() {
        RichRun run;
        run.kind = RichRunKind::LineBreak;
        // The break belongs to the line it ends, and only then does a new line open; Append()
        // always writes to the last line.
        Append(std::move(run));
        m_text.lines.emplace_back();
    }

    void AppendPiece(const std::string& piece) {
        RichRun run = Decorated(RichRunKind::Text);
        run.text = piece;
        run.underline = m_ctx.underline || m_ctx.hyperLink;
        if (m_ctx.hyperLink)
            run.hoverColours = RichColours::All(kRichHoverColour);
        run.useInitialColours = m_ctx.useInitialColours;
        run.noExplicitColour = m_ctx.noExplicitColour;
        run.textColourSet = m_ctx.textColourSet;
        run.gradientColourSet = m_ctx.gradientColourSet;
        run.edgeColourSet = m_ctx.edgeColourSet;
        // The set flags go to a single text piece and are then cleared, so a colour code is
        // written back once and not before every later piece.
        m_ctx.textColourSet = m_ctx.gradientColourSet = m_ctx.edgeColourSet = false;
        run.ignoreColourMod = m_options.ignoreColourMod || !m_ctx.noExplicitColour;
        Append(std::move(run));
    }

    void AppendText(const std::string& text, bool lineBreaks) {
        std::string pending;
        for (char c : text) {
            if (c == '\r')
                continue;
            if (c == '\n') {
                if (lineBreaks) {
                    // Sent out even when empty, so each "\n" in a row puts an empty text run
                    // before its break.
                    AppendPiece(pending);
                    AppendLineBreak();
                    pending.clear();
                } else {
                    pending += "#r";
                }
                continue;
            }
            pending.push_back(c);
        }
        if (!pending.empty())
            AppendPiece(pending);
    }

    void Flush(const std::string& s, size_t from, size_t to) {
        if (to <= from)
            return;
        const std::string piece = WithoutSeparators(s.substr(from, to - from));
        if (!piece.empty())
            AppendText(piece, true);
    }

    void Append(RichRun run) { m_text.lines.back().runs.push_back(std::move(run)); }

    const RichParseOptions& m_options;
    RichContext& m_ctx;
    bool m_closeSearched = false;
    size_t m_closeFrom = 0;
    size_t m_close = std::string::npos;
    RichColours m_initial;
    RichColours m_initialEdge;
    RichText m_text;
};

// The width of 8 pads with blanks, so skipping two characters always drops the alpha: 0xFF00AB12
// gives "00AB12". Blanks left in front of a value with no alpha do no harm, as ReadColour skips
// them. The alpha is lost, and reading gives an opaque colour.
std::string ColourCode(uint32_t argb) {
    char buffer[16];
    std::snprintf(buffer, sizeof(buffer), "%8X", argb);
    return std::string(buffer + 2);
}

}  // namespace

RichText ParseRichText(const std::string& text, const RichParseOptions& options, RichContext* context) {
    RichContext local;
    Parser parser(options, context ? *context : local);
    return parser.Run(text);
}

// Returns the codes that lead from state to the style of the run, then its content, and updates
// the toggles in state. Runs must therefore be passed in text order with the same state.
std::string SerialiseRichRun(const RichRun& run, RichContext& state, bool separatedCodes) {
    std::string out;
    auto code = [&](const std::string& c) {
        out += c;
        if (separatedCodes)
            out.push_back(kRichUnitSeparator);
    };
    const bool image = run.kind == RichRunKind::Icon;
    // The parser underlines the text of a link by itself, so a "#u" here would switch on an
    // underline that outlives the link. Icon runs are parsed without the underline toggle.
    if (!image && !run.hyperLink && run.underline != state.underline) {
        code("#u");
        state.underline = run.underline;
    }
    if (run.blink != state.blink) {
        code("#b");
        state.blink = run.blink;
    }
    if (run.hyperLink != state.hyperLink) {
        code(run.hyperLink ? "#aB" : "#aE");
        state.hyperLink = run.hyperLink;
    }
    switch (run.kind) {
    case RichRunKind::Text:
    case RichRunKind::Hash:
    case RichRunKind::LineBreak:
        // "#n" is written for a change in either direction and must come before the colours, which
        // it would reset. "#c" comes before "#g" because it sets all four corners.
        if (run.useInitialColours != state.useInitialColours) {
            code("#n");
            state.useInitialColours = run.useInitialColours;
        }
        // "#n" does not clear the set flags while parsing, so a piece can carry one without an
        // explicit colour; this test keeps the code out.
        if (!run.noExplicitColour) {
            if (run.textColourSet)
                code("#c" + ColourCode(run.colours.topLeft));
            if (run.gradientColourSet)
                code("#g" + ColourCode(run.colours.bottomLeft));
            if (run.edgeColourSet)
                code("#e" + ColourCode(run.edgeColours.topLeft));
        }
        if (run.kind == RichRunKind::Hash)
            code("##");
        else if (run.kind == RichRunKind::LineBreak)
            code("#r");
        else
            out += run.text;
        break;
    case RichRunKind::Icon: {
        std::string c = "#(icon,";
        // An id of -1 leaves its field empty but keeps the comma, so the width and height stay the
        // third and fourth items.
        if (run.iconId != -1)
            c += std::to_string(run.iconId);
        c += "," + std::to_string(run.iconWidth) + "," + std::to_string(run.iconHeight) + ")";
        code(c);
        break;
    }
    case RichRunKind::Time: {
        std::ostringstream value;
        // The stream writes six significant digits: 12.3456789 becomes 12.3457, and large values
        // take an exponent, which atof reads.
        value << static_cast<float>(run.timeValue);
        code("#(time," + value.str() + "," + std::to_string(run.timeMode) + ")");
        break;
    }
    case RichRunKind::Date:
        code("#(datetime," + std::to_string(run.dateValue) + ")");
        break;
    }
    return out;
}

std::string SerialiseRichText(const RichText& text, RichContext& state, bool separatedCodes) {
    std::string out;
    for (const RichLine& line : text.lines)
        for (const RichRun& run : line.runs)
            out += SerialiseRichRun(run, state, separatedCodes);
    return out;
}

// Starts from a fresh context, so the result does not depend on text written before it.
std::string SerialiseRichText(const RichText& text, bool separatedCodes) {
    RichContext state;
    return SerialiseRichText(text, state, separatedCodes);
}

double CountdownStep(double seconds, double elapsed) {
    const double left = seconds - elapsed;
    // NaN fails every comparison, so it needs its own test. 5 less 0.25 gives 4.75, and 0.5 less 1
    // stops at 0.
    if (std::isnan(left) || left < 0.0)
        return 0.0;
    return left;
}

std::string CountdownText(double seconds, int mode) {
    if (mode != 3)
        return std::string();
    if (std::isnan(seconds) || seconds <= 0.0)
        return "0";
    // Whole seconds stop at INT_MAX: a countdown of more than 68 years shows that.
    if (seconds >= static_cast<double>(INT_MAX))
        return std::to_string(INT_MAX);
    // Rounds up with a small tolerance: 4.5 shows 5, while 4.03 shows 4. The check above keeps the
    // cast within range and n below INT_MAX, so the increment cannot overflow.
    int n = static_cast<int>(seconds);
    if (seconds - n > static_cast<double>(0.04f) && seconds > static_cast<double>(0.01f))
        ++n;
    return std::to_string(n);
}

// Uses the machine's time zone, so the same value can read differently elsewhere. Zero and
// negative values take the fallback date.
std::string FormatRichDate(int64_t seconds) {
    std::tm fields{};
    bool valid = false;
    if (seconds > 0) {
        const std::time_t t = static_cast<std::time_t>(seconds);
        // The comparison catches a time_t too narrow for the value, and localtime_r gives null
        // when the year does not fit.
        valid = static_cast<int64_t>(t) == seconds && localtime_r(&t, &fields) != nullptr;
    }
    if (!valid) {
        // Cleared again in case the failed call wrote some fields. Year 0 and month 0 stand for
        // 1900 and January, hence the 1900 and the 1 added when printing.
        fields = std::tm{};
        fields.tm_year = 0;
        fields.tm_mon = 0;
        fields.tm_mday = 1;
    }
    char buffer[64];
    // The years of the latest times localtime_r takes pass an int once 1900 is added.
    std::snprintf(buffer, sizeof(buffer), "%lld-%02d-%02d %02d:%02d", static_cast<long long>(fields.tm_year) + 1900,
                  fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min);
    return buffer;
}

}  // namespace gui
