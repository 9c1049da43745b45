#include "gui/GuiLogger.h"

#include "foundation/FileSystem.h"

namespace CEGUI {

CGuiLogger::~CGuiLogger() {
    if (d_file)
        std::fclose(d_file);
}

void CGuiLogger::logEvent(const String& message, LoggingLevel level) {
    if (!d_file || level > d_level)
        return;
    static const char* const kNames[] = {"Error", "Warning", "Standard", "Informative", "Insane"};
    const char* name = level >= Errors && level <= Insane ? kNames[level] : "Standard";
    std::fprintf(d_file, "(%s)\t%s\n", name, message.c_str());
    std::fflush(d_file);
}

void CGuiLogger::setLogFilename(const String& filename, bool append) {
    if (d_file) {
        std::fclose(d_file);
        d_file = nullptr;
    }
    d_file = OpenAppFileA(filename.c_str(), append ? "ab" : "wb");
}

}  // namespace CEGUI
