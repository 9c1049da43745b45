#include "gui/system/GuiFileAsking.h"

#include <CEGUI/SchemeManager.h>

#include <map>
#include <vector>

namespace gui {

namespace {

// The files being read, outermost first.
std::vector<CEGUI::String> g_reading;
// The file each scheme was read from, by the scheme's name, and the scheme whose resources the
// library is loading ("" for none).
std::map<CEGUI::String, CEGUI::String> g_schemeFiles;
CEGUI::String g_schemeLoading;
unsigned long g_refusals = 0;
CEGUI::String g_lastRefusal;

// Whether the scheme named `scheme` lists the file `file` among the resources it loads.
bool SchemeLists(const CEGUI::String& scheme, const CEGUI::String& file) {
    CEGUI::SchemeManager* schemes = CEGUI::SchemeManager::getSingletonPtr();
    if (!schemes || !schemes->isDefined(scheme))
        return false;
    const CEGUI::Scheme& loading = schemes->get(scheme);
    for (auto list :
         {loading.getXMLImagesets(), loading.getImageFileImagesets(), loading.getFonts(), loading.getLookNFeels()})
        for (; !list.isAtEnd(); ++list)
            if (list.getCurrentValue().filename == file)
                return true;
    return false;
}

}  // namespace

ReadingGuiFile::ReadingGuiFile(const CEGUI::String& file) {
    g_reading.push_back(file);
}

ReadingGuiFile::~ReadingGuiFile() {
    g_reading.pop_back();
}

CEGUI::String CurrentGuiFile() {
    return g_reading.empty() ? CEGUI::String() : g_reading.back();
}

CEGUI::String GuiFileAskingFor(const CEGUI::String& asked) {
    // A file is noted as read before it is loaded: the one that asks is then the one before it.
    size_t at = g_reading.size();
    if (at > 0 && g_reading[at - 1] == asked)
        --at;
    if (at > 0)
        return g_reading[at - 1];
    if (g_schemeLoading.empty())
        return CEGUI::String();
    const auto file = g_schemeFiles.find(g_schemeLoading);
    return file != g_schemeFiles.end() && SchemeLists(g_schemeLoading, asked) ? file->second : CEGUI::String();
}

void EndSchemeResourcesAtRefusal() {
    g_schemeLoading.clear();
}

void NoteGuiFileRefusal(const CEGUI::String& refusal) {
    ++g_refusals;
    g_lastRefusal = refusal;
}

unsigned long GuiFileRefusals() {
    return g_refusals;
}

const CEGUI::String& LastGuiFileRefusal() {
    return g_lastRefusal;
}

void NoteSchemeFile(const CEGUI::String& scheme, const CEGUI::String& file) {
    g_schemeFiles[scheme] = file;
}

void NoteSchemeResources(const std::string& line) {
    // The library's own lines, as CEGUI 0.8.7 spells them ("Begining"): a library that spells them
    // otherwise is found by the GUI's logger tests, which load a scheme and read the line.
    static const std::string kBegin = "---- Begining resource loading for GUI scheme '";
    static const std::string kEnd = "---- Resource loading for GUI scheme '";
    static const std::string kBeginTail = "' ----";
    static const std::string kEndTail = "' completed ----";
    const bool begins = line.compare(0, kBegin.size(), kBegin) == 0;
    if (!begins && line.compare(0, kEnd.size(), kEnd) != 0)
        return;
    const std::string& head = begins ? kBegin : kEnd;
    const std::string& tail = begins ? kBeginTail : kEndTail;
    if (line.size() < head.size() + tail.size() || line.compare(line.size() - tail.size(), tail.size(), tail) != 0)
        return;
    const CEGUI::String scheme(reinterpret_cast<const CEGUI::utf8*>(
        line.substr(head.size(), line.size() - head.size() - tail.size()).c_str()));
    if (begins)
        g_schemeLoading = scheme;
    else if (g_schemeLoading == scheme)
        g_schemeLoading.clear();
}

}  // namespace gui
