#pragma once
// GUI data files in the form CEGUI 0.7 writes them, read by CEGUI 0.8.
//
// A game's imagesets, fonts, schemes, looks and layouts were written for CEGUI 0.7: no "version"
// attribute on the root element, capitalised attribute names ("Name", "Imagefile", "XPos"), images
// named "set:X image:Y", layouts with full window names and the "Unified*" properties, looks with
// "imageset"/"image" attribute pairs and dimension operators nested inside their left operand. CEGUI
// 0.8 refuses all of them by their missing version. The GUI's XML parser hands each file to
// ReadGuiFile first, which decodes and checks its text (foundation/xml/XmlWellFormed.h) and tells its form
// from the root element the check found: a file in today's form is read as it is, one in the earlier
// form is converted to today's form (what it draws stays what it drew), and a file that is neither
// (another root element, or text the check refuses) is refused. docs/gui.md lists what is converted and
// what is not.
#include "foundation/xml/XmlWellFormed.h"
#include "gui/cegui071/RenameTable.h"

#include <cstddef>
#include <functional>
#include <string>

class TiXmlDocument;

namespace gui::cegui071 {

// The five kinds of GUI data file and the root element each has in both forms.
enum class GuiFileKind { Imageset, Font, Scheme, Looks, Layout };

const char* GuiFileRootElement(GuiFileKind kind);

enum class GuiFileForm {
    Current,   // today's form (a root element with a "version"): `text` holds it checked, in UTF-8
    Cegui071,  // 0.7's form (no "version"): `text` holds the file converted to today's form
    Refused,   // neither, or not readable as XML: `error` says why
};

struct GuiFileReading {
    GuiFileForm form = GuiFileForm::Refused;
    std::string text;  // what the parser reads: UTF-8, no declaration or document type
    size_t nodes = 0;  // at least as many as the nodes of its XML tree (XmlCheckedText::nodes)
    // What follows the file's name in the refusal: "is not well-formed XML: line 3, column 7: ...",
    // "is refused: line 1, column 31: ..." (well-formed, but past what the client reads) or "refused: it
    // is not a layout file in either form: ...".
    std::string error;
    bool xmlFault = false;  // the text's check refused it (not the form)
};

// What follows a file's name where the check refused its text (XmlCheckText's fault).
std::string RefusalOf(const XmlFault& fault);

// Reads the `size` bytes of a GUI file of `kind`, checked once before anything parses them. The
// converted text grows with the input by at most a constant factor.
GuiFileReading ReadGuiFile(GuiFileKind kind, const char* data, size_t size);

// Runs `work` where no block of the GUI's memory budget is refused, then refuses (throws
// gui::GuiMemoryRefused) when a block would have been: for work that keeps what it makes in no one's
// hands until a step ends, so that the refusal lands where nothing is half made. What it makes past the
// budget is counted.
void RefusedAfterward(const std::function<void()>& work);

// What TinyXML's tree of a text of `textBytes` bytes and `nodes` nodes holds at most, as the GUI's
// memory budget counts it: some twice what the stock looks' trees hold.
size_t XmlTreeBytes(size_t textBytes, size_t nodes);

// Reads a text ReadGuiFile (or XmlCheckText) took, of `nodes` nodes, into `document`, its white space
// kept or condensed. TinyXML keeps a node it is reading in no one's hands, so its parse is refused
// afterward (RefusedAfterward), the tree freed; a tree that would not fit the budget (XmlTreeBytes) is
// refused before it is built. False, with `error` (when given), for a text TinyXML reads otherwise than
// the check (a name starting with ':').
bool ParseCheckedText(const std::string& text, size_t nodes, TiXmlDocument& document, bool keepWhiteSpace,
                      std::string* error);

// The name an imageset file gives itself (its root element's "name", or "Name" in the earlier form);
// empty when it gives none. A pixmap font of the earlier form draws the images of the imageset its
// file names, whatever that imageset is called; today's font looks them up under its own name.
std::string GuiFileRootName(const char* data, size_t size);

}  // namespace gui::cegui071
