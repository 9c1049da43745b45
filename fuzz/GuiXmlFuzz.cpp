// Feeds arbitrary bytes to the GUI's XML door as the library meets it: the client's parser decodes and
// checks the text, then hands what TinyXML reads of it to a handler that follows the nesting. Nothing
// may overflow the stack or read outside the input; a text the check refuses reaches no handler, and
// one it takes is handed over whole (TinyXML reads it as the check did), in UTF-8 that the check takes
// again, nested no deeper than the bound, and TinyXML's tree of it holds no more than its bound.
#include "FuzzCheck.h"
#include "foundation/xml/XmlDepth.h"
#include "foundation/xml/XmlWellFormed.h"
#include "gui/GuiXmlParser.h"
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/cegui071/GuiFiles.h"

#include <CEGUI/DataContainer.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/XMLHandler.h>
#include <tinyxml.h>

#include <algorithm>
#include <cstdint>

using fuzz::check;

namespace {

class NestingHandler : public CEGUI::XMLHandler {
public:
    void elementStart(const CEGUI::String&, const CEGUI::XMLAttributes& attributes) override {
        deepest = std::max(deepest, ++depth);
        for (size_t i = 0; i < attributes.getCount(); ++i)
            attributes.getValue(i);
    }
    void elementEnd(const CEGUI::String&) override { --depth; }
    const CEGUI::String& getDefaultResourceGroup() const override { return group; }

    CEGUI::String group;

    int depth = 0;
    int deepest = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static CEGUI::CGuiXmlParser parser;
    const XmlCheckedText checked = XmlCheckText(reinterpret_cast<const char*>(data), size);
    CEGUI::RawDataContainer raw;
    raw.setData(const_cast<uint8_t*>(data));
    raw.setSize(size);
    NestingHandler handler;
    bool read = true;
    try {
        parser.parseXML(handler, raw, "");
    } catch (const CEGUI::Exception&) {
        read = false;
    }
    raw.setData(nullptr);
    raw.setSize(0);
    if (!checked.ok) {
        check(!read && handler.deepest == 0);
        return 0;
    }
    check(handler.deepest <= kMaxXmlDepth);
    const XmlCheckedText again = XmlCheckText(checked.text.data(), checked.text.size());
    check(again.ok && again.root == checked.root && again.text == checked.text && again.nodes == checked.nodes);
    // The tree holds no more than the bound it is refused by before it is built, white space kept or not.
    {
        TiXmlDocument document;
        const gui::CountedGuiWork counted;
        const size_t before = gui::GuiMemoryInUse();
        gui::cegui071::ParseCheckedText(checked.text, checked.nodes, document, size % 2 == 1, nullptr);
        check(gui::GuiMemoryInUse() - before <= gui::cegui071::XmlTreeBytes(checked.text.size(), checked.nodes));
    }
    // The names TinyXML does not read as the check does (one starting with ':') are the parser's refusal.
    check(read || checked.text.find(':') != std::string::npos);
    return 0;
}
