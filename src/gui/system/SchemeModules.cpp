/*
 * Sits between the XML parser and CEGUI's scheme reader and decides which native modules a scheme
 * gets. Ordinary elements pass through unchanged; a module element has its name turned into a path
 * by SchemeModulePath and reaches the reader with that path in place of the name. An empty path
 * becomes an exception, thrown before the reader sees the element.
 */
#include "gui/system/SchemeModules.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/WindowRendererSets/Core/Slider.h>
#include <CEGUI/XMLAttributes.h>

#include <dlfcn.h>

namespace gui {

namespace {

const char kWindowSet[] = "WindowSet";
const char kWindowRendererSet[] = "WindowRendererSet";
const char kFilename[] = "filename";
const char kCoreRenderers[] = "CEGUICoreWindowRendererSet";

// The file the client loaded the core window renderers from (it links them).
std::string CoreRenderersPath() {
    Dl_info info;
    // Asks the dynamic linker which loaded object contains this address, so the answer is the copy
    // already in the process and no search takes place.
    if (dladdr(static_cast<const void*>(&CEGUI::FalagardSlider::TypeName), &info) == 0 || !info.dli_fname)
        return std::string();
    return info.dli_fname;
}

}  // namespace

std::string SchemeModulePath(const CEGUI::String& element, const CEGUI::String& name, std::string* why) {
    if (element == kWindowRendererSet && name == kCoreRenderers) {
        const std::string path = CoreRenderersPath();
        if (path.empty() && why)
            *why = "the client's copy of the module was not found";
        return path;
    }
    if (why)
        *why = element == kWindowRendererSet
                   ? std::string("a scheme loads no native module but the client's own (") + kCoreRenderers + ")"
                   : std::string("a scheme loads no native module of window types");
    return std::string();
}

void SchemeModuleReader::elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    // Kept before any module element inside the scheme is read, since the refusal below quotes it.
    if (element == "GUIScheme")
        d_scheme = attributes.getValueAsString("name");
    if (element != kWindowSet && element != kWindowRendererSet) {
        d_reader.elementStart(element, attributes);
        return;
    }
    const CEGUI::String name = attributes.getValueAsString(kFilename);
    std::string why;
    const std::string path = SchemeModulePath(element, name, &why);
    if (path.empty())
        CEGUI_THROW(CEGUI::InvalidRequestException("scheme '" + d_scheme + "': the " + element + " module '" + name +
                                                   "' is refused: " + CEGUI::String(why.c_str())));
    // The parser's attributes are const, so a copy is changed; add replaces the value of an
    // attribute that is already there.
    CEGUI::XMLAttributes named(attributes);
    named.add(kFilename, CEGUI::String(path.c_str()));
    d_reader.elementStart(element, named);
}

}  // namespace gui
