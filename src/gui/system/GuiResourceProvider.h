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
    // mapped instead (privately: writes stay in memory): the font keeps it as long as it lives and
    // reads a small part of it, where reading a font of Chinese glyphs whole (megabytes) took a
    // good share of the client's start. A font file FreeType cannot make a font of (damaged, truncated,
    // without a Unicode character map) is refused with `output` left empty, the GUI log naming why:
    // the font then fails in its own words.
    void loadRawDataContainer(const String& filename, RawDataContainer& output, const String& resourceGroup) override;
    // Frees what loadRawDataContainer gave (unmapping a mapped font).
    void unloadRawDataContainer(RawDataContainer& data) override;

    // Font files mapped and not yet unloaded (for tests).
    size_t getMappedCount() const { return d_mapped.size(); }

    // The directory searched after the file layer: "<directory>/<subfolder>/<file name>" for the
    // usual CEGUI data subfolders; an empty directory turns the fallback off.
    void setFallbackDirectory(const std::string& directory) { d_fallback = directory; }
    const std::string& getFallbackDirectory() const { return d_fallback; }

private:
    std::string d_fallback;
    std::map<const void*, size_t> d_mapped;  // mapped font data and its length
};

}  // namespace CEGUI
