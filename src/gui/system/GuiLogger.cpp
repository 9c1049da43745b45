#include "gui/system/GuiLogger.h"

#include "gui/system/GuiFileAsking.h"

#include <string>
#include <string_view>

namespace CEGUI {

namespace {

struct LoggedExceptions {
    unsigned long made = 0;
    std::string last;
    // The library's backtrace of the exception just made is being logged.
    bool inBacktrace = false;
    // The line written last on this thread was an exception's.
    bool afterException = false;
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

// The library logs the native backtrace of each exception it makes between these two lines:
// addresses of the client's build, which tell a modder nothing.
const char kBacktraceStart[] = "========== Start of Backtrace ==========";
const char kBacktraceEnd[] = "==========  End of Backtrace  ==========";

// The library's note as it passes an exception on ("WindowManager::loadLayoutFromFile - loading of
// layout from file 'x' failed."): the error just logged, told again.
bool IsPassingOnNote(const std::string& line) {
    static const std::string kLoading = " - loading of ";
    static const std::string kFailed = " failed.";
    return line.find(kLoading) != std::string::npos && line.size() >= kFailed.size() &&
           line.compare(line.size() - kFailed.size(), kFailed.size(), kFailed) == 0;
}

// An exception's text as the log keeps it: its kind and reason, without the function, source file
// and line that threw it ("CEGUI::FileIOException: why"), which name the machine the library or the
// client was built on.
// The mark is no std::string: made as the first error is written, it would be a block of the GUI's
// memory charged to the script call that logged it and held by the process ever after.
std::string WithoutPlace(std::string text) {
    static constexpr std::string_view kMark = "Exception in function '";
    for (size_t at = text.find(kMark); at != std::string::npos; at = text.find(kMark, at)) {
        const size_t place = text.find("' (", at + kMark.size());
        const size_t end = place == std::string::npos ? std::string::npos : text.find(") : ", place);
        if (end == std::string::npos)
            break;
        at += kMark.size() - std::string_view(" in function '").size();
        text.replace(at, end + 4 - at, ": ");
    }
    return text;
}

}  // namespace

CGuiLogger::CGuiLogger() {
    setLoggingLevel(Errors);
}

CGuiLogger::~CGuiLogger() = default;

unsigned long CGuiLogger::ExceptionsMade() {
    return ThreadExceptions().made;
}

std::string CGuiLogger::LastExceptionText() {
    return ThreadExceptions().last;
}

void CGuiLogger::logEvent(const String& message, LoggingLevel level) {
    LoggedExceptions& exceptions = ThreadExceptions();
    const bool exception = level == Errors && IsExceptionText(message);
    if (exception) {
        ++exceptions.made;
        exceptions.last = message.c_str();
    }
    // The log stays a modder's: each error once, by what the modder wrote, with no backtrace and
    // no place in the build's sources.
    const std::string text = message.c_str();
    if (level == Errors && text == kBacktraceStart) {
        exceptions.inBacktrace = true;
        return;
    }
    if (exceptions.inBacktrace) {
        exceptions.inBacktrace = level == Errors && text != kBacktraceEnd;
        if (level == Errors)
            return;
    }
    gui::NoteSchemeResources(text);
    const bool passingOn = level == Errors && exceptions.afterException && IsPassingOnNote(text);
    exceptions.afterException = exception || passingOn;
    if (passingOn || !d_file.IsOpen() || level > d_level)
        return;
    static const char* const kNames[] = {"Error", "Warning", "Standard", "Informative", "Insane"};
    const char* name = level >= Errors && level <= Insane ? kNames[level] : "Standard";
    const std::string line = std::string("(") + name + ")\t" + WithoutPlace(text) + "\n";
    d_file.Write(line.data(), line.size());
}

void CGuiLogger::setLogFilename(const String& filename, bool) {
    d_file.Open(filename.c_str());
}

}  // namespace CEGUI
