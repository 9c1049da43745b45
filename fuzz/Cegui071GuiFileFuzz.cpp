// Feeds arbitrary bytes to the reading of GUI files (the first byte picks the kind of file): checked,
// then taken in today's form or converted from CEGUI 0.7's. Nothing may overflow the stack or read
// outside the input; a file taken is handed on as text the check takes again, and a converted file is
// today's form of its kind, nests within the bound the input was held to, grows by a bounded factor and
// has no more nodes than the conversion counted.
#include "FuzzCheck.h"
#include "foundation/xml/XmlDepth.h"
#include "foundation/xml/XmlWellFormed.h"
#include "gui/cegui071/GuiFiles.h"

#include <cstdint>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const gui::cegui071::GuiFileKind kinds[] = {gui::cegui071::GuiFileKind::Imageset, gui::cegui071::GuiFileKind::Font,
                                                gui::cegui071::GuiFileKind::Scheme, gui::cegui071::GuiFileKind::Looks,
                                                gui::cegui071::GuiFileKind::Layout};
    const gui::cegui071::GuiFileKind kind = kinds[data[0] % 5];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const gui::cegui071::GuiFileReading reading = gui::cegui071::ReadGuiFile(kind, text, length);
    if (reading.form == gui::cegui071::GuiFileForm::Refused) {
        check(!reading.error.empty());
        return 0;
    }
    if (reading.form == gui::cegui071::GuiFileForm::Current) {
        check(XmlCheckText(reading.text.data(), reading.text.size()).ok);
        return 0;
    }
    check(reading.text.size() <= 8 * length + 256);
    check(XmlNestingDepth(reading.text.data(), reading.text.size()) <= kMaxXmlDepth);
    const gui::cegui071::GuiFileReading again =
        gui::cegui071::ReadGuiFile(kind, reading.text.data(), reading.text.size());
    check(again.form == gui::cegui071::GuiFileForm::Current);
    // The converted text's tree is bounded by the nodes its conversion counted.
    check(again.nodes <= reading.nodes);
    return 0;
}
