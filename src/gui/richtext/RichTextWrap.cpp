#include "gui/richtext/RichTextWrap.h"

#include "gui/richtext/RichTextComponents.h"
#include "gui/richtext/RichTextParser.h"

#include <CEGUI/RenderedString.h>
#include <CEGUI/RenderedStringComponent.h>

#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace CEGUI {

namespace {

using LineList = std::vector<std::pair<size_t, size_t>>;
using ComponentList = std::vector<RenderedStringComponent*>;
using WrapTextPiece = CGuiRenderedStringTextComponent;

bool EndsInLineBreak(const RenderedStringComponent* c) {
    const RichComponentBase* rich = AsRich(c);
    return rich && rich->isLineBreak();
}

// Lays the pieces of a string out into new lines in one pass. Each line is taken as the pending one
// (the pieces [at, end) of one line of the string, the first of them from character `from` on when
// lines before took its start), broken where it passes the width and filled up from the lines after
// it where it ends short. A text cut into many lines is cut from where the last cut left it; its
// text is shortened once, when the whole is laid out.
class Wrapper {
public:
    Wrapper(ComponentList& source, const LineList& sourceLines, uint32_t width, const Window* ref_wnd)
        : m_source(source), m_sourceLines(sourceLines), m_unlimited(width == 0xFFFFFFFFu),
          m_limit(static_cast<float>(width)), m_window(ref_wnd) {}

    // The new pieces and lines; the string's pieces are in them, and the parts cut off.
    void run(ComponentList& components, LineList& lines) {
        m_pending = sourceLine(0);
        m_nextSourceLine = 1;
        while (m_hasPending) {
            m_lines.emplace_back(m_components.size(), 0);
            layOut();
        }
        for (const std::pair<WrapTextPiece*, size_t>& drop : m_drops)
            drop.first->dropFront(drop.second);
        for (std::unique_ptr<WrapTextPiece>& made : m_made)
            static_cast<void>(made.release());
        components.swap(m_components);
        lines.swap(m_lines);
    }

private:
    struct Pending {
        size_t at = 0;
        size_t end = 0;
        size_t from = 0;
        bool empty() const { return at == end; }
    };

    Pending sourceLine(size_t line) {
        m_hasPending = line < m_sourceLines.size();
        Pending p;
        if (m_hasPending) {
            p.at = m_sourceLines[line].first;
            p.end = p.at + m_sourceLines[line].second;
        }
        return p;
    }
    void nextSourceLine() { m_pending = sourceLine(m_nextSourceLine++); }

    // A piece's width as getPixelSize gives it, from `from` on for text; +infinity where the text is
    // certain to be past `limit` after `acc`.
    float width(RenderedStringComponent& c, size_t from, float acc, float limit) const {
        if (auto* text = dynamic_cast<WrapTextPiece*>(&c))
            return text->widthFrom(m_window, from, acc, limit);
        return c.getPixelSize(m_window).d_width;
    }

    // The left part of the pending line's first piece (from its `from` on) that fits in `room`, or
    // null when it cannot be cut there; `from` moves past it.
    WrapTextPiece* cut(RenderedStringComponent* c, size_t& from, float room, bool firstOfString) {
        auto* text = dynamic_cast<WrapTextPiece*>(c);
        if (!text || from >= text->getText().length() || !text->canSplitAt(m_window, room))
            return nullptr;
        WrapTextPiece* left = text->cutFrom(m_window, from, room, firstOfString);
        if (left)
            m_made.emplace_back(left);
        return left;
    }

    void place(RenderedStringComponent* c, size_t from) {
        if (from > 0)
            m_drops.emplace_back(static_cast<WrapTextPiece*>(c), from);
        m_components.push_back(c);
        ++m_lines.back().second;
    }
    void placePending() {
        place(m_source[m_pending.at++], m_pending.from);
        m_pending.from = 0;
    }

    // The pending line as the last line: broken where it passes the width, else filled up.
    void layOut() {
        const Pending line = m_pending;
        float acc = 0.0f;
        if (m_unlimited) {
            while (!m_pending.empty())
                placePending();
        }
        while (!m_pending.empty()) {
            RenderedStringComponent* c = m_source[m_pending.at];
            const float w = width(*c, m_pending.from, acc, m_limit);
            if (!(w > 0.0f) || acc + w <= m_limit) {
                acc += w;
                placePending();
                continue;
            }
            const bool first = m_pending.at == line.at;
            if (WrapTextPiece* left = cut(c, m_pending.from, m_limit - acc, m_components.empty())) {
                // The rest of the piece starts the next line.
                place(left, 0);
                return;
            }
            if (!first)
                return;  // the next line starts with this piece
            // Wider than the width on its own and not to be cut: it keeps a line to itself (with
            // what takes no room after it, a line break).
            placePending();
            while (!m_pending.empty() && !(width(*m_source[m_pending.at], 0, 0.0f, 0.0f) > 0.0f))
                placePending();
            if (m_pending.empty())
                nextSourceLine();
            return;
        }
        nextSourceLine();
        fillUp(m_unlimited ? std::numeric_limits<float>::infinity() : m_limit - acc);
    }

    // A line short of the width takes pieces back from the next one, unless it ends in a line
    // break; a next line emptied so lets the one after it come up too.
    void fillUp(float room) {
        while (m_hasPending && (m_unlimited || room > 0.0f) && !m_pending.empty()) {
            const RenderedStringComponent* last = m_components.empty() ? m_source[m_pending.at] : m_components.back();
            if (EndsInLineBreak(last))
                return;
            while (!m_pending.empty()) {
                RenderedStringComponent* c = m_source[m_pending.at];
                const float w = m_unlimited ? 0.0f : width(*c, m_pending.from, 0.0f, room);
                if (m_unlimited || w <= room) {
                    placePending();
                    room -= w;
                    continue;
                }
                RichComponentBase* rich = AsRich(c);
                const bool wasRemainder = rich && rich->d_splitRemainder;
                if (WrapTextPiece* left = cut(c, m_pending.from, room, false)) {
                    left->d_splitRemainder = wasRemainder;
                    place(left, 0);
                    room -= left->getPixelSize(m_window).d_width;
                }
                return;
            }
            nextSourceLine();
        }
    }

    ComponentList& m_source;
    const LineList& m_sourceLines;
    const bool m_unlimited;
    const float m_limit;
    const Window* m_window;
    Pending m_pending;
    bool m_hasPending = false;
    size_t m_nextSourceLine = 0;
    ComponentList m_components;
    LineList m_lines;
    // Parts cut off (owned here until the layout is done) and the texts to shorten then.
    std::vector<std::unique_ptr<WrapTextPiece>> m_made;
    std::vector<std::pair<WrapTextPiece*, size_t>> m_drops;
};

// Whether the lines hold every piece once, in order, as a rendered string's lines do.
bool LinesCoverInOrder(const ComponentList& components, const LineList& lines) {
    size_t next = 0;
    for (const std::pair<size_t, size_t>& line : lines) {
        if (line.first != next)
            return false;
        next += line.second;
    }
    return next == components.size();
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
    if (width == 0 || components.empty() || !LinesCoverInOrder(components, lines))
        return;
    Wrapper(components, lines, width, ref_wnd).run(components, lines);
    MergeSameFormatComponents(rs);
}

void MergeSameFormatComponents(RenderedString& rs) {
    ComponentList& components = MutableRenderedStringComponents(rs);
    LineList& lines = MutableRenderedStringLines(rs);
    if (!LinesCoverInOrder(components, lines))
        return;
    ComponentList merged;
    merged.reserve(components.size());
    std::vector<const WrapTextPiece*> run;
    for (std::pair<size_t, size_t>& line : lines) {
        const size_t first = merged.size();
        const size_t end = line.first + line.second;
        for (size_t i = line.first; i < end;) {
            RenderedStringComponent* c = components[i++];
            merged.push_back(c);
            auto* before = dynamic_cast<WrapTextPiece*>(c);
            if (!before)
                continue;
            // The pieces after it of the same format join it, their texts appended at once.
            run.clear();
            while (i < end) {
                auto* piece = dynamic_cast<const WrapTextPiece*>(components[i]);
                if (!piece || !before->isSameFormat(*piece, false))
                    break;
                run.push_back(piece);
                ++i;
            }
            if (run.empty())
                continue;
            before->appendTexts(run);
            for (const WrapTextPiece* piece : run)
                delete piece;
        }
        line = std::make_pair(first, merged.size() - first);
    }
    components.swap(merged);
}

}  // namespace CEGUI
