#pragma once
// Every file the GUI library reads (schemes, imagesets, fonts, layouts, looks, animations,
// bitmaps) comes through the engine's file layer: the Documents copy first, then the bundle's.
// A file that neither holds may be taken, by its bare name, from a fallback data directory (the
// client sets CEGUI's own data directory of the Debian package there, so that the stock looks
// and layouts can be used without copies).
#include <CEGUI/DefaultResourceProvider.h>

#include <string>

namespace CEGUI {

class CGuiResourceProvider : public DefaultResourceProvider {
public:
    // Largest file the provider reads (bytes).
    static const size_t MaxFileSize = 64u * 1024u * 1024u;

    // Reads the whole file into a new buffer owned by `output`. A missing, unreadable, irregular
    // or oversized file leaves `output` empty (null data, size 0); the reader of the data reports
    // it in its own words. So does an XML file (text starting with '<', not a picture) whose
    // elements nest deeper than kMaxXmlDepth, which the GUI log names: the XML parser would overflow
    // the stack on it.
    void loadRawDataContainer(const String& filename, RawDataContainer& output, const String& resourceGroup) override;
    void unloadRawDataContainer(RawDataContainer& data) override;

    // The directory searched after the file layer: "<directory>/<subfolder>/<file name>" for the
    // usual CEGUI data subfolders; an empty directory turns the fallback off.
    void setFallbackDirectory(const std::string& directory) { d_fallback = directory; }
    const std::string& getFallbackDirectory() const { return d_fallback; }

private:
    std::string d_fallback;
};

}  // namespace CEGUI
