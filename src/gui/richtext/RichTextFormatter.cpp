/*
 * Turns each stored line of a rendered string into one or more display lines of cloned components,
 * cutting texts that pass the padded width when a wrapping mode is on. Drawing and measuring read
 * only these lines and the area width saved with them, so format() must run first, and again after
 * a change of padding. While drawing, the show count passes from one rich component to the next,
 * each leaving behind what it did not spend.
 */
#include "gui/richtext/RichTextFormatter.h"

#include "foundation/ScriptValues.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"
#include "gui/text/FontText.h"

#include <CEGUI/Font.h>
#include <CEGUI/RenderedString.h>
#include <CEGUI/RenderedStringComponent.h>
#include <CEGUI/Window.h>

#include <algorithm>
#include <limits>

namespace CEGUI {

RichFormattedString::RichFormattedString(const RenderedString& string, RichFormatting formatting)
    : FormattedRenderedString(string), d_formatting(formatting) {}

RichFormattedString::~RichFormattedString() {
    ScriptValues::Gone(static_cast<FormattedRenderedString*>(this));
}

void RichFormattedString::setShowCount(int count) {
    // Every negative count becomes -1, so going from -1 to -5 is no change and asks for no redraw.
    count = count < -1 ? -1 : count;
    if (count == d_showCount)
        return;
    d_showCount = count;
    if (d_ownerWindow)
        d_ownerWindow->invalidate();
}

// Depends on the order of RichFormatting: the word-wrap values must stay together between these
// two ends.
bool RichFormattedString::wraps() const {
    return d_formatting >= RichFormatting::WordWrapLeftAligned && d_formatting <= RichFormatting::WordWrapJustified;
}

void RichFormattedString::setEdgeColours(const ColourRect* colours) {
    d_hasEdgeColours = colours != nullptr;
    if (colours)
        d_edgeColours = *colours;
}

// Cuts clones, so the source keeps its whole texts and can be laid out again at another width.
// With a width of 100, 60 used and a text of 90, the sum 150 is too wide: the text is cut at 40,
// the line closes, and the rest is measured against a fresh line.
void RichFormattedString::format(const Window* ref_wnd, const Sizef& area_size) {
    d_lines.clear();
    d_areaWidth = area_size.d_width;
    const float width = area_size.d_width - d_padding.d_min.d_x - d_padding.d_max.d_x;
    const std::vector<RenderedStringComponent*>& source = RenderedStringComponents(*d_renderedString);
    for (const std::pair<size_t, size_t>& record : RenderedStringLines(*d_renderedString)) {
        Line line;
        float used = 0.0f;
        for (size_t i = record.first; i < record.first + record.second && i < source.size(); ++i) {
            std::unique_ptr<RenderedStringComponent> c(source[i]->clone());
            auto* text = dynamic_cast<CGuiRenderedStringTextComponent*>(c.get());
            // A long text is cut from where the last cut left it and shortened once at the end.
            size_t from = 0;
            const size_t length = text ? text->getText().length() : 0;
            auto measure = [&](bool early) {
                if (!text)
                    return c->getPixelSize(ref_wnd).d_width;
                // The early form may give infinity, which is enough to enter the loop below. Every
                // comparison with the NaN limit is false, so the other form runs on to the real
                // width.
                return early ? text->widthFrom(ref_wnd, from, used, width)
                             : text->widthFrom(ref_wnd, from, 0.0f, std::numeric_limits<float>::quiet_NaN());
            };
            float w = measure(wraps());
            bool whollyMoved = false;
            while (wraps() && w > 0.0f && used + w > width) {
                RenderedStringComponent* left = nullptr;
                // An image, or a text with no room for a cut, gives no left part and moves whole
                // to the next line.
                if (text && from < length && text->canSplitAt(ref_wnd, width - used))
                    left = text->cutFrom(ref_wnd, from, width - used, line.components.empty());
                if (left) {
                    line.components.emplace_back(left);
                } else if (line.components.empty()) {
                    // The width may still be the early infinity, and used needs the real one for
                    // the next component's check.
                    w = measure(false);
                    break;  // nothing fits on an empty line: the component overflows
                }
                d_lines.push_back(std::move(line));
                line = Line();
                used = 0.0f;
                if (text && from == length) {
                    whollyMoved = true;  // the split took everything
                    break;
                }
                w = measure(true);
            }
            if (whollyMoved)
                continue;
            if (text)
                text->dropFront(from);
            used += w;
            line.components.push_back(std::move(c));
        }
        d_lines.push_back(std::move(line));
    }
}

float RichFormattedString::lineWidth(const Window* ref_wnd, const Line& line) const {
    float w = 0.0f;
    for (const auto& c : line.components)
        w += c->getPixelSize(ref_wnd).d_width;
    return w;
}

float RichFormattedString::lineHeight(const Window* ref_wnd, const Line& line) const {
    float h = 0.0f;
    for (const auto& c : line.components)
        h = std::max(h, c->getPixelSize(ref_wnd).d_height);
    // An empty line takes the window font's height, so blank lines keep their room; without a
    // window or font it stays 0.
    if (h == 0.0f && ref_wnd && ref_wnd->getFont())
        h = GetFontLineHeight(*ref_wnd->getFont());
    return h;
}

float RichFormattedString::getLineWidth(const Window* ref_wnd, size_t line) const {
    return line < d_lines.size() ? lineWidth(ref_wnd, d_lines[line]) : 0.0f;
}

size_t RichFormattedString::getComponentCount(size_t line) const {
    return line < d_lines.size() ? d_lines[line].components.size() : 0;
}

// The line keeps ownership, so the pointer is good only until the next format().
const RenderedStringComponent* RichFormattedString::getComponent(size_t line, size_t index) const {
    if (line >= d_lines.size() || index >= d_lines[line].components.size())
        return nullptr;
    return d_lines[line].components[index].get();
}

void RichFormattedString::draw(const Window* ref_wnd, GeometryBuffer& buffer, const Vector2f& position,
                               const ColourRect* mod_colours, const Rectf* clip_rect) const {
    int remaining = d_showCount;
    float y = position.d_y;
    for (const Line& line : d_lines) {
        if (remaining == 0)
            break;
        y += d_padding.d_min.d_y;
        const float h = lineHeight(ref_wnd, line);
        const float w = lineWidth(ref_wnd, line);
        float x = position.d_x + d_padding.d_min.d_x;
        // With an area of 200, 10 of padding on each side and a line of 60, inner is 180: right
        // alignment moves x by 120, centring by 60. Justified modes match neither test and start
        // at the left.
        const float inner = d_areaWidth - d_padding.d_min.d_x - d_padding.d_max.d_x;
        if (d_formatting == RichFormatting::RightAligned || d_formatting == RichFormatting::WordWrapRightAligned)
            x += inner - w;
        else if (d_formatting == RichFormatting::Centred || d_formatting == RichFormatting::WordWrapCentred)
            x += (inner - w) / 2.0f;
        const bool ellipsis = d_formatting == RichFormatting::EndEllipsis && clip_rect && x + w > clip_rect->right();
        for (const auto& c : line.components) {
            const RichComponentBase* rich = AsRich(c.get());
            if (rich) {
                // The settings travel in the mutable d_draw, so they are set before the draw call,
                // and the unspent count is read back before the reset clears it.
                rich->d_draw.showCount = remaining;
                rich->d_draw.ellipsis = ellipsis;
                rich->d_draw.modEdgeColours = d_hasEdgeColours ? &d_edgeColours : nullptr;
            }
            c->draw(ref_wnd, buffer, Vector2f(x, y), mod_colours, clip_rect, h, 0.0f);
            if (rich) {
                remaining = rich->d_draw.showCount;
                rich->d_draw = RichDrawState();
            }
            x += c->getPixelSize(ref_wnd).d_width;
            if (remaining == 0)
                break;
        }
        y += h + d_padding.d_max.d_y;
    }
}

float RichFormattedString::getHorizontalExtent(const Window* ref_wnd) const {
    float widest = 0.0f;
    for (const Line& line : d_lines)
        widest = std::max(widest, lineWidth(ref_wnd, line));
    // Padding counts only when some line has width, so an empty text reports 0.
    return widest > 0.0f ? widest + d_padding.d_min.d_x + d_padding.d_max.d_x : 0.0f;
}

float RichFormattedString::getVerticalExtent(const Window* ref_wnd) const {
    float h = 0.0f;
    // Adds both paddings per line, as draw() advances y: a line of 20 with 2 above and 3 below
    // takes 25.
    for (const Line& line : d_lines)
        h += lineHeight(ref_wnd, line) + d_padding.d_min.d_y + d_padding.d_max.d_y;
    return h;
}

// With a count of 5, a plain piece of 5 characters leaves 0 and a blinking piece after it is not
// reached; with 6, one character is left and the answer is true. A count of -1 is not lowered.
bool RichFormattedString::drawsBlinkingText() const {
    // Counted as draw() spends the show count: piece by piece, in line order.
    int remaining = d_showCount;
    for (const Line& line : d_lines)
        for (const auto& c : line.components) {
            if (remaining == 0)
                return false;
            const RichComponentBase* rich = AsRich(c.get());
            if (!rich)
                continue;
            const int length = rich->getLength();
            if (rich->isBlinking() && length > 0)
                return true;
            if (remaining > 0)
                remaining = remaining < length ? 0 : remaining - length;
        }
    return false;
}

// Counts the source components and not the laid-out lines, so it needs no format() and includes
// blanks that wrapping drops at a cut.
int RichFormattedString::getCanDrawCount() const {
    int n = 0;
    for (const RenderedStringComponent* c : RenderedStringComponents(*d_renderedString))
        if (const RichComponentBase* rich = AsRich(c))
            n += rich->getLength();
    return n;
}

}  // namespace CEGUI
