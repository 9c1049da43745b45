#pragma once
// Re-wrapping a parsed rich text in place at a pixel width, for the texts that CEGUI lays out line
// by line without a formatter of the client's: list box and tree items and tooltips. A line wider
// than the width is broken at the first piece that passes it (text pieces are cut between
// characters, the rest of the line goes to a new line after it); a line that ends short of the
// width, and not in a line break of its own, takes pieces back from the line after it. So a text
// wrapped at one width can be wrapped again at a larger one, and the parts of a cut piece that
// come together again are merged. Main thread only.
#include <cstdint>

namespace CEGUI {

class RenderedString;
class Window;

// Wraps at `width` pixels (0 changes nothing; 0xFFFFFFFF breaks nothing and joins every line that
// does not end in a line break with the line after it), measuring in `ref_wnd`'s font where a
// piece has none of its own. A piece that cannot be cut and is wider than the width on its own
// stays on a line by itself.
void WrapRenderedStringLines(RenderedString& rs, uint32_t width, const Window* ref_wnd);

// Joins each piece with the one before it on the same line when both have the same format (and
// the later one starts no colour of its own): what wrapping cut apart, and pieces pulled back.
void MergeSameFormatComponents(RenderedString& rs);

// A float width as the wrapping takes it: truncated, a negative or NaN width as 0.
uint32_t WrapWidth(float width);

}  // namespace CEGUI
