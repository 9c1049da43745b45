#pragma once
// CEGUI's log ("CEGUI.log") written through the engine's file layer, so that it lands in the
// Documents directory like the script log. Messages above the logging level are dropped.
#include <CEGUI/Logger.h>

#include <cstdio>

namespace CEGUI {

class CGuiLogger : public Logger {
public:
    CGuiLogger() = default;
    ~CGuiLogger() override;
    void logEvent(const String& message, LoggingLevel level = Standard) override;
    // Opens (or appends to) the file; a file that cannot be opened leaves the log unwritten.
    void setLogFilename(const String& filename, bool append = false) override;

private:
    FILE* d_file = nullptr;
};

}  // namespace CEGUI
