#pragma once
// Every file the GUI library reads (schemes, imagesets, fonts, layouts, looks, animations,
// bitmaps) comes through the engine's file layer: the Documents copy first, then the bundle's.
// A file that neither holds may be taken, by its bare name, from a fallback data directory (the
// client sets CEGUI's own data directory of the Debian package there, so that the stock looks
// and layouts can be used without copies).
//
// The GUI reads for scripts and for data files a patch may ship, so it keeps the scripts' read rule:
// a name that reaches one of the client's own files (foundation/ClientFiles.h: the account file,
// the logs, ...) is refused however it is spelt (any resource group, "..", links), and so is a
// file that lies, once every link is resolved, outside the bundle, the documents folder and the
// library's data folder.
#include <CEGUI/DefaultResourceProvider.h>

#include <map>
#include <string>

namespace CEGUI {

class CGuiResourceProvider : public DefaultResourceProvider {
public:
    // Largest file the provider reads (bytes).
    static const size_t MaxFileSize = 64u * 1024u * 1024u;

    // Reads the whole file into a new buffer owned by `output`. A missing, unreadable, irregular
    // or oversized file throws FileIOException naming the file and why, as the library's own
    // provider does; so does an XML file (text starting with '<', not a picture) whose elements
    // nest deeper than kMaxXmlDepth: the XML parser would overflow the stack on it. An empty file
    // and an empty name leave `output` empty (null data, size 0). A font file (.ttf, .ttc, .otf) is
    // read whole as any file is, not mapped: a mapped file truncated while a font holds it (a script
    // may write the file) would end the client with SIGBUS at the next glyph drawn, and the library's
    // font frees the data with delete[] when its construction fails. A font file FreeType cannot make
    // a font of (damaged, truncated, without a Unicode character map) is refused the same way, naming
    // it and why, in place of the library's FreeType error code. A file not found is named after the GUI
    // file that asked for it, when one did (gui::GuiFileAskingFor).
    void loadRawDataContainer(const String& filename, RawDataContainer& output, const String& resourceGroup) override;
    // Frees what loadRawDataContainer gave.
    void unloadRawDataContainer(RawDataContainer& data) override;

    // Font files handed to fonts and not yet unloaded (for tests).
    size_t getFontFilesHeld() const { return d_fonts.size(); }
    // How many font files have been handed out so far; forgetFontFilesSince(mark) forgets those handed out
    // after the mark was taken, which a font whose construction failed freed itself.
    unsigned long fontFilesMark() const { return d_fontsHandedOut; }
    void forgetFontFilesSince(unsigned long mark);

    // The directory searched after the file layer: "<directory>/<subfolder>/<file name>" for the
    // usual CEGUI data subfolders; an empty directory turns the fallback off.
    void setFallbackDirectory(const std::string& directory) { d_fallback = directory; }
    const std::string& getFallbackDirectory() const { return d_fallback; }

private:
    std::string d_fallback;
    std::map<const void*, unsigned long> d_fonts;  // font files' data held, by the order they were handed out
    unsigned long d_fontsHandedOut = 0;
};

}  // namespace CEGUI
