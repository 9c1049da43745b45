#pragma once
// CEGUI's log ("CEGUI.log") written through the engine's file layer, so that it lands in the
// Documents directory like the script log, and bounded like it (foundation/LogFile.h). Messages
// above the logging level are dropped; the level is errors from the logger's making, before the
// library's start logs its banner and set-up (some 300 lines a modder would read past to the first
// error): a script raises it for more.
#include "foundation/LogFile.h"

#include <CEGUI/Logger.h>

#include <string>

namespace CEGUI {

class CGuiLogger : public Logger {
public:
    CGuiLogger();
    ~CGuiLogger() override;
    void logEvent(const String& message, LoggingLevel level = Standard) override;
    // Opens the file for appending (whatever `append` says: the log is kept bounded instead); a
    // file that cannot be opened leaves the log unwritten.
    void setLogFilename(const String& filename, bool append = false) override;

    // The library logs each of its exceptions as it makes one (its what() text, at level Errors),
    // whatever the logging level: the number of those made on this thread so far, and the text of
    // the last one. So a caller learns of an exception that code between it and the library caught.
    static unsigned long ExceptionsMade();
    static std::string LastExceptionText();

private:
    BoundedLogFile d_file;
};

}  // namespace CEGUI
