// Feeds arbitrary bytes to the conversion of GUI files in CEGUI 0.7's form (the first byte picks the
// kind of file). Nothing may overflow the stack or read outside the input; a converted file is
// today's form of its kind, nests within the bound the input was held to and grows by a bounded
// factor.
#include "FuzzCheck.h"
#include "foundation/XmlDepth.h"
#include "gui/system/LegacyGuiFiles.h"

#include <cstdint>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const gui::GuiFileKind kinds[] = {gui::GuiFileKind::Imageset, gui::GuiFileKind::Font, gui::GuiFileKind::Scheme,
                                      gui::GuiFileKind::Looks, gui::GuiFileKind::Layout};
    const gui::GuiFileKind kind = kinds[data[0] % 5];
    const char* text = reinterpret_cast<const char*>(data + 1);
    const size_t length = size - 1;
    const gui::GuiFileReading reading = gui::ReadGuiFile(kind, text, length);
    if (reading.form == gui::GuiFileForm::Refused) {
        check(!reading.error.empty());
        return 0;
    }
    if (reading.form == gui::GuiFileForm::Current)
        return 0;
    check(reading.text.size() <= 8 * length + 256);
    check(XmlNestingDepth(reading.text.data(), reading.text.size()) <= kMaxXmlDepth);
    const gui::GuiFileReading again = gui::ReadGuiFile(kind, reading.text.data(), reading.text.size());
    check(again.form == gui::GuiFileForm::Current);
    return 0;
}
