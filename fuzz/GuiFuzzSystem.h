#pragma once
// CEGUI started once per fuzz process for the GUI's file readers: on the library's null renderer
// (no device), with the client's XML parser, resource provider and image codec, and a logger that
// writes nothing. The system stays for the life of the process.
#include "gui/renderer/DirectImageCodec.h"
#include "gui/system/GuiResourceProvider.h"

#include <CEGUI/Logger.h>
#include <CEGUI/RendererModules/Null/Renderer.h>
#include <CEGUI/System.h>
#include <CEGUI/XMLParserModules/TinyXML/XMLParser.h>

namespace fuzz {

class QuietGuiLogger : public CEGUI::Logger {
public:
    void logEvent(const CEGUI::String&, CEGUI::LoggingLevel) override {}
    void setLogFilename(const CEGUI::String&, bool) override {}
};

inline void StartGui() {
    static const bool started = [] {
        static QuietGuiLogger logger;
        CEGUI::NullRenderer& renderer = CEGUI::NullRenderer::create();
        auto* provider = new CEGUI::CGuiResourceProvider();
        provider->setResourceGroupDirectory("bitmap", "GameData/Gui/bitmap/");
        CEGUI::System::create(renderer, provider, new CEGUI::TinyXMLParser(), new CEGUI::DirectImageCodec());
        return true;
    }();
    (void)started;
}

}  // namespace fuzz
