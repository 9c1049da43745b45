#pragma once
// GUI data files in the form CEGUI 0.7 writes them, read by CEGUI 0.8.
//
// A game's imagesets, fonts, schemes, looks and layouts were written for CEGUI 0.7: no "version"
// attribute on the root element, capitalised attribute names ("Name", "Imagefile", "XPos"), images
// named "set:X image:Y", layouts with full window names and the "Unified*" properties, looks with
// "imageset"/"image" attribute pairs and dimension operators nested inside their left operand. CEGUI
// 0.8 refuses all of them by their missing version. The GUI's XML parser hands each file to
// ReadGuiFile first: a file in today's form is read as it is, one in the earlier form is converted
// to today's form (what it draws stays what it drew), and a file that is neither (another root
// element, or none) is refused. docs/gui.md lists what is converted and what is not.
#include "gui/cegui071/RenameTable.h"

#include <cstddef>
#include <string>

namespace gui::cegui071 {

// The five kinds of GUI data file and the root element each has in both forms.
enum class GuiFileKind { Imageset, Font, Scheme, Looks, Layout };

const char* GuiFileRootElement(GuiFileKind kind);

enum class GuiFileForm {
    Current,   // today's form (a root element with a "version"): read as it stands
    Cegui071,  // 0.7's form (no "version"): `text` holds the file converted to today's form
    Refused,   // neither, or not readable as XML: `error` says why
};

struct GuiFileReading {
    GuiFileForm form = GuiFileForm::Refused;
    std::string text;
    std::string error;
};

// Reads the `size` bytes of a GUI file of `kind`. The converted text grows with the input by at most
// a constant factor; files nested deeper than kMaxXmlDepth are refused before they are parsed.
GuiFileReading ReadGuiFile(GuiFileKind kind, const char* data, size_t size);

// The name an imageset file gives itself (its root element's "name", or "Name" in the earlier form);
// empty when it gives none. A pixmap font of the earlier form draws the images of the imageset its
// file names, whatever that imageset is called; today's font looks them up under its own name.
std::string GuiFileRootName(const char* data, size_t size);

}  // namespace gui::cegui071
