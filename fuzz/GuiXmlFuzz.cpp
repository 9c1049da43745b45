// Feeds arbitrary bytes to the GUI's XML path as the library meets it: the resource provider reads
// the input as a layout file (refusing nesting past kMaxXmlDepth before any parser sees it), and the
// library's TinyXML parser reads what is handed over into a handler that follows the nesting.
// Nothing may overflow the stack or read outside the input; a refused file is one too deep, and
// what is handed over nests no deeper than the bound.
#include "FuzzBundle.h"
#include "FuzzCheck.h"
#include "foundation/XmlDepth.h"
#include "gui/system/GuiResourceProvider.h"

#include <CEGUI/DataContainer.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/XMLHandler.h>
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>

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
    static FuzzBundle bundle;
    static CEGUI::CGuiResourceProvider provider;
    static CEGUI::TinyXMLParser parser;
    bundle.Write("fuzz.layout", data, size);
    CEGUI::RawDataContainer raw;
    try {
        provider.loadRawDataContainer("fuzz.layout", raw, "");
    } catch (const CEGUI::FileIOException&) {
        // Refused, as the library's own provider refuses: only for nesting too deep to parse.
        check(XmlNestingDepth(reinterpret_cast<const char*>(data), size) > kMaxXmlDepth);
        return 0;
    }
    if (!raw.getDataPtr()) {
        check(size == 0);
        return 0;
    }
    NestingHandler handler;
    try {
        parser.parseXML(handler, raw, "");
    } catch (const CEGUI::Exception&) {
        // malformed XML: the library's own refusal
    }
    check(handler.deepest <= kMaxXmlDepth);
    provider.unloadRawDataContainer(raw);
    return 0;
}
