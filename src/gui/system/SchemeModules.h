#pragma once
// The native modules a scheme may name. A scheme's WindowSet and WindowRendererSet elements name a
// module that CEGUI loads with dlopen as the scheme's resources load: a path, or the name of any
// library on the system, would run its code inside the client, and scripts and patches write
// schemes. A scheme may name only the modules the client itself uses (the core window renderers,
// "CEGUICoreWindowRendererSet", for WindowRendererSet; no module for WindowSet), and the name is
// given to CEGUI as the path of the copy the client has loaded, so that no search (CEGUI_MODULE_DIR,
// the library path) can find another. Any other name is refused before the scheme exists: its
// reading fails with a line naming the scheme, the element and the module.
#include <CEGUI/Scheme_xmlHandler.h>

#include <string>

namespace gui {

// The module path a scheme's `element` ("WindowSet", "WindowRendererSet") naming `name` loads;
// empty with the reason in `why` when the name is refused.
std::string SchemeModulePath(const CEGUI::String& element, const CEGUI::String& name, std::string* why);

// Reads a scheme for CEGUI's scheme reader with its module names checked and made paths.
class SchemeModuleReader : public CEGUI::XMLHandler {
public:
    explicit SchemeModuleReader(CEGUI::Scheme_xmlHandler& reader) : d_reader(reader) {}

    const CEGUI::String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const CEGUI::String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }
    void elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) override;
    void elementEnd(const CEGUI::String& element) override { d_reader.elementEnd(element); }
    void text(const CEGUI::String& text) override { d_reader.text(text); }

private:
    CEGUI::Scheme_xmlHandler& d_reader;
    CEGUI::String d_scheme;  // the scheme's name, for the refusal's line
};

}  // namespace gui
