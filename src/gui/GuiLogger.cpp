/*
 * Writes each CEGUI message at or below the logging level as one line, such as "(Error)", a tab
 * and the text.
 */
#include "gui/GuiLogger.h"

#include <string>

namespace CEGUI {

CGuiLogger::~CGuiLogger() = default;

void CGuiLogger::logEvent(const String& message, LoggingLevel level) {
    if (!d_file.IsOpen() || level > d_level)
        return;
    static const char* const kNames[] = {"Error", "Warning", "Standard", "Informative", "Insane"};
    // A level outside the enum is labelled "Standard" instead of reading past the array.
    const char* name = level >= Errors && level <= Insane ? kNames[level] : "Standard";
    const std::string line = std::string("(") + name + ")\t" + message.c_str() + "\n";
    d_file.Write(line.data(), line.size());
}

void CGuiLogger::setLogFilename(const String& filename, bool) {
    d_file.Open(filename.c_str());
}

}  // namespace CEGUI
