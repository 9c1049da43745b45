#include "gui/richtext/RichTextWrap.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"

#include <CEGUI/RenderedString.h>
#include <CEGUI/RenderedStringComponent.h>

#include <cmath>
#include <limits>

namespace CEGUI {

namespace {

using LineList = std::vector<std::pair<size_t, size_t>>;
using ComponentList = std::vector<RenderedStringComponent*>;

float WrapPieceWidth(const RenderedStringComponent* c, const Window* ref_wnd) {
    return c->getPixelSize(ref_wnd).d_width;
}

bool EndsInLineBreak(const RenderedStringComponent* c) {
    const RichComponentBase* rich = AsRich(c);
    return rich && rich->isLineBreak();
}

// The left part of `c` that fits in `room` pixels, or null when it cannot be cut there.
CGuiRenderedStringTextComponent* CutPiece(RenderedStringComponent* c, float room, bool firstOfString,
                                          const Window* ref_wnd) {
    auto* text = dynamic_cast<CGuiRenderedStringTextComponent*>(c);
    if (!text || !text->canSplitAt(ref_wnd, room))
        return nullptr;
    return text->split(ref_wnd, room, firstOfString);
}

// Puts `piece` into the component list at `index`, inside line `line` (whose count grows), and
// moves the lines after it one place on.
void InsertPiece(ComponentList& components, LineList& lines, size_t line, size_t index,
                 RenderedStringComponent* piece) {
    components.insert(components.begin() + static_cast<std::ptrdiff_t>(index), piece);
    ++lines[line].second;
    for (size_t l = line + 1; l < lines.size(); ++l)
        ++lines[l].first;
}

// Moves the pieces of line `line` from its `k`th on to a new line after it.
void BreakLine(LineList& lines, size_t line, size_t k) {
    const std::pair<size_t, size_t> rest(lines[line].first + k, lines[line].second - k);
    lines[line].second = k;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(line) + 1, rest);
}

// Pulls pieces of the line after `line` up while they fit in `room` (cutting the first that does
// not, where it can be cut). True when the next line was emptied and removed.
bool PullUp(ComponentList& components, LineList& lines, size_t line, float& room, bool unlimited,
            const Window* ref_wnd) {
    std::pair<size_t, size_t>& next = lines[line + 1];
    while (next.second > 0) {
        RenderedStringComponent* c = components[next.first];
        const float w = WrapPieceWidth(c, ref_wnd);
        if (unlimited || w <= room) {
            ++lines[line].second;
            ++next.first;
            --next.second;
            room -= w;
            continue;
        }
        RichComponentBase* rich = AsRich(c);
        const bool wasRemainder = rich && rich->d_splitRemainder;
        if (CGuiRenderedStringTextComponent* left = CutPiece(c, room, false, ref_wnd)) {
            left->d_splitRemainder = wasRemainder;
            InsertPiece(components, lines, line, next.first, left);
            // The new piece went in at the next line's start, which moved one place on.
            room -= WrapPieceWidth(left, ref_wnd);
        }
        break;
    }
    if (next.second != 0)
        return false;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(line) + 1);
    return true;
}

}  // namespace

uint32_t WrapWidth(float width) {
    if (!(width > 0.0f))
        return 0;
    if (width >= 4294967295.0f)
        return 0xFFFFFFFFu;
    return static_cast<uint32_t>(width);
}

void WrapRenderedStringLines(RenderedString& rs, uint32_t width, const Window* ref_wnd) {
    ComponentList& components = MutableRenderedStringComponents(rs);
    LineList& lines = MutableRenderedStringLines(rs);
    if (width == 0 || components.empty())
        return;
    const bool unlimited = width == 0xFFFFFFFFu;
    const float limit = static_cast<float>(width);
    for (size_t i = 0; i < lines.size(); ++i) {
        float acc = 0.0f;
        bool broken = false;
        bool overflowing = false;
        if (!unlimited) {
            for (size_t k = 0; k < lines[i].second; ++k) {
                const size_t index = lines[i].first + k;
                RenderedStringComponent* c = components[index];
                const float w = WrapPieceWidth(c, ref_wnd);
                if (!(w > 0.0f) || acc + w <= limit) {
                    acc += w;
                    continue;
                }
                if (CGuiRenderedStringTextComponent* left = CutPiece(c, limit - acc, index == 0, ref_wnd)) {
                    InsertPiece(components, lines, i, index, left);
                    BreakLine(lines, i, k + 1);
                    broken = true;
                } else if (k > 0) {
                    BreakLine(lines, i, k);
                    broken = true;
                } else {
                    // Wider than the width on its own and not to be cut: it keeps a line to itself
                    // (with what takes no room after it, a line break).
                    size_t next = 1;
                    while (next < lines[i].second &&
                           !(WrapPieceWidth(components[lines[i].first + next], ref_wnd) > 0.0f))
                        ++next;
                    if (next < lines[i].second) {
                        BreakLine(lines, i, next);
                        broken = true;
                    }
                    overflowing = true;
                }
                break;
            }
        }
        if (broken || overflowing)
            continue;
        // A line short of the width takes pieces back from the next one, unless it ends in a line
        // break; a next line emptied so lets the one after it come up too.
        float room = unlimited ? std::numeric_limits<float>::infinity() : limit - acc;
        while (i + 1 < lines.size() && (unlimited || room > 0.0f) && lines[i + 1].second > 0) {
            const size_t end = lines[i].first + lines[i].second;
            if (EndsInLineBreak(components[end == 0 ? 0 : end - 1]))
                break;
            if (!PullUp(components, lines, i, room, unlimited, ref_wnd))
                break;
        }
    }
    MergeSameFormatComponents(rs);
}

void MergeSameFormatComponents(RenderedString& rs) {
    ComponentList& components = MutableRenderedStringComponents(rs);
    LineList& lines = MutableRenderedStringLines(rs);
    for (size_t l = 0; l < lines.size(); ++l) {
        size_t k = 1;
        while (k < lines[l].second) {
            const size_t index = lines[l].first + k;
            auto* before = dynamic_cast<CGuiRenderedStringTextComponent*>(components[index - 1]);
            auto* piece = dynamic_cast<CGuiRenderedStringTextComponent*>(components[index]);
            if (!before || !piece || !before->isSameFormat(*piece, false)) {
                ++k;
                continue;
            }
            before->setText(before->getText() + piece->getText());
            delete piece;
            components.erase(components.begin() + static_cast<std::ptrdiff_t>(index));
            --lines[l].second;
            for (size_t after = l + 1; after < lines.size(); ++after)
                --lines[after].first;
        }
    }
}

}  // namespace CEGUI
