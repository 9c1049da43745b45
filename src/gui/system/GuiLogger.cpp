#include "gui/system/GuiLogger.h"

#include <string>

namespace CEGUI {

namespace {

struct LoggedExceptions {
    unsigned long made = 0;
    std::string last;
};

LoggedExceptions& ThreadExceptions() {
    thread_local LoggedExceptions exceptions;
    return exceptions;
}

// An exception's what(): "CEGUI::<Name>Exception in function '<function>' (<file>:<line>) : <message>".
bool IsExceptionText(const String& message) {
    static const String kPrefix("CEGUI::");
    static const String kMark("Exception in function '");
    return message.compare(0, kPrefix.size(), kPrefix) == 0 && message.find(kMark) != String::npos;
}

}  // namespace

CGuiLogger::~CGuiLogger() = default;

unsigned long CGuiLogger::ExceptionsMade() {
    return ThreadExceptions().made;
}

std::string CGuiLogger::LastExceptionText() {
    return ThreadExceptions().last;
}

void CGuiLogger::logEvent(const String& message, LoggingLevel level) {
    if (level == Errors && IsExceptionText(message)) {
        LoggedExceptions& exceptions = ThreadExceptions();
        ++exceptions.made;
        exceptions.last = message.c_str();
    }
    if (!d_file.IsOpen() || level > d_level)
        return;
    static const char* const kNames[] = {"Error", "Warning", "Standard", "Informative", "Insane"};
    const char* name = level >= Errors && level <= Insane ? kNames[level] : "Standard";
    const std::string line = std::string("(") + name + ")\t" + message.c_str() + "\n";
    d_file.Write(line.data(), line.size());
}

void CGuiLogger::setLogFilename(const String& filename, bool) {
    d_file.Open(filename.c_str());
}

}  // namespace CEGUI
