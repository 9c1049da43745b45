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

namespace CEGUI {

// The module path a scheme's `element` ("WindowSet", "WindowRendererSet") naming `name` loads;
// empty with the reason in `why` when the name is refused.
std::string SchemeModulePath(const String& element, const String& name, std::string* why);

// Reads a scheme for CEGUI's scheme reader with its module names checked and made paths.
class SchemeModuleReader : public XMLHandler {
public:
    explicit SchemeModuleReader(Scheme_xmlHandler& reader) : d_reader(reader) {}

    const String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }
    void elementStart(const String& element, const XMLAttributes& attributes) override;
    void elementEnd(const String& element) override { d_reader.elementEnd(element); }
    void text(const String& text) override { d_reader.text(text); }

private:
    Scheme_xmlHandler& d_reader;
    String d_scheme;  // the scheme's name, for the refusal's line
};

}  // namespace CEGUI
