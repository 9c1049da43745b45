#pragma once
// Which GUI file is read now, and which asks for a file the GUI loads: the lines that refuse a file
// (missing, not well-formed, ...) name the file a modder wrote that asked for it. Main thread.
#include <CEGUI/String.h>

#include <string>

namespace gui {

// The file the parser reads, while it reads it (files read from inside it nest).
class ReadingGuiFile {
public:
    explicit ReadingGuiFile(const CEGUI::String& file);
    ~ReadingGuiFile();
    ReadingGuiFile(const ReadingGuiFile&) = delete;
    ReadingGuiFile& operator=(const ReadingGuiFile&) = delete;
};
// The file read now, or "" for text given as such (loadLayoutFromString).
CEGUI::String CurrentGuiFile();

// The GUI file that asks for the file `asked` now, or "" when a script asked for it itself: the file
// being read that names it (a layout importing another, a font file naming its face, an imageset its
// picture), else the file of the scheme whose resources are being loaded, where that scheme lists it
// (the library loads a scheme's imagesets, fonts and looks once the scheme's file has been read). A
// query: asked again, it answers the same.
CEGUI::String GuiFileAskingFor(const CEGUI::String& asked);
// A file the library asked for is refused: a load of a scheme's resources ends there (the library's
// load ends in the exception, and says nothing more of it).
void EndSchemeResourcesAtRefusal();
// The refusals of GUI files read (a file missing, not well-formed, a window type unknown): each is
// counted and the last kept, so that a library reader that catches one and says only that something
// failed (a layout's import: "see error(s) above") can be named by it.
void NoteGuiFileRefusal(const CEGUI::String& refusal);
unsigned long GuiFileRefusals();
const CEGUI::String& LastGuiFileRefusal();
// The file a scheme was read from, noted as it is read.
void NoteSchemeFile(const CEGUI::String& scheme, const CEGUI::String& file);
// A line of the GUI's log: the library says there when it begins and ends loading a scheme's
// resources. A load that ends in an exception is over when the next begins, or at
// EndSchemeResourcesAtRefusal.
void NoteSchemeResources(const std::string& line);

}  // namespace gui
