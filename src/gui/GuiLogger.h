#pragma once
// CEGUI's log ("CEGUI.log") written through the engine's file layer, so that it lands in the
// Documents directory like the script log, and bounded like it (foundation/LogFile.h). Messages
// above the logging level are dropped.
#include "foundation/LogFile.h"

#include <CEGUI/Logger.h>

namespace CEGUI {

class CGuiLogger : public Logger {
public:
    CGuiLogger() = default;
    ~CGuiLogger() override;
    void logEvent(const String& message, LoggingLevel level = Standard) override;
    // Opens the file for appending (whatever `append` says: the log is kept bounded instead); a
    // file that cannot be opened leaves the log unwritten.
    void setLogFilename(const String& filename, bool append = false) override;

private:
    BoundedLogFile d_file;
};

}  // namespace CEGUI
