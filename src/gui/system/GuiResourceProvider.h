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

#include <cstdio>
#include <map>
#include <memory>
#include <string>

namespace CEGUI {

class CGuiResourceProvider : public DefaultResourceProvider {
public:
    // Largest file the provider reads (bytes).
    static const size_t MaxFileSize = 64u * 1024u * 1024u;

    // Reads the whole file into a new buffer owned by `output`. A missing, unreadable, irregular
    // or oversized file throws FileIOException naming the file and why, as the library's own
    // provider does (an XML file's text is checked where it is parsed: GuiXmlParser.h). An empty file
    // and an empty name leave `output` empty (null data, size 0). A font file (.ttf, .ttc, .otf) is
    // read whole as any file is, not mapped: a mapped file truncated while a font holds it (a script
    // may write the file) would end the client with SIGBUS at the next glyph drawn, and the library's
    // font frees the data with delete[] when its construction fails. A font file FreeType cannot make
    // a font of (damaged, truncated, without a Unicode character map) is refused the same way, naming
    // it and why, in place of the library's FreeType error code. A file not found is named after the GUI
    // file that asked for it, when one did (gui::GuiFileAskingFor).
    //
    // A font file is read once for the fonts made of it (SharingFontFiles): its bytes are held once,
    // charged once to the GUI's memory for scripts at their size, and given back when its last font
    // gives them back. The same file is the same file unchanged (its device, inode, size and times of
    // modification and change); a file rewritten meanwhile is read anew for the fonts made after.
    // Outside sharing (as the library's font is constructed, when its failure frees the data with
    // delete[]), a font file is the font's own, until it is shared (shareFontFile). Either way the read
    // is not counted as a block: the shared file is charged as it is shared.
    void loadRawDataContainer(const String& filename, RawDataContainer& output, const String& resourceGroup) override;
    // Frees what loadRawDataContainer gave; a shared font file once its last font gave it back.
    void unloadRawDataContainer(RawDataContainer& data) override;

    // While one lives, the font files loaded are shared: a font that takes them must give them back
    // through unloadRawDataContainer whatever happens, never free them itself.
    class SharingFontFiles {
    public:
        explicit SharingFontFiles(CGuiResourceProvider& provider) : d_provider(provider) { ++d_provider.d_sharing; }
        ~SharingFontFiles() { --d_provider.d_sharing; }
        SharingFontFiles(const SharingFontFiles&) = delete;
        SharingFontFiles& operator=(const SharingFontFiles&) = delete;

    private:
        CGuiResourceProvider& d_provider;
    };
    // Makes the font file `data` holds, loaded for one font outside sharing, the shared file of its
    // kind, charged its size: true. False, nothing changed, when that file is shared already (the font
    // loads it again while sharing, to hold the shared bytes) or `data` holds no font file of its own.
    // Past the GUI's memory budget during a script's call: InvalidRequestException with the refusal.
    bool shareFontFile(RawDataContainer& data);

    // Font files handed to fonts and not yet unloaded, and the copies of them held (for tests).
    size_t getFontFilesHeld() const;
    size_t getFontFileCopies() const { return d_fonts.size() + d_sharedFonts.size(); }
    // How many font files have been handed out so far; forgetFontFilesSince(mark) forgets those handed out
    // after the mark was taken outside sharing, which a font whose construction failed freed itself.
    unsigned long fontFilesMark() const { return d_fontsHandedOut; }
    void forgetFontFilesSince(unsigned long mark);

    // The directory searched after the file layer: "<directory>/<subfolder>/<file name>" for the
    // usual CEGUI data subfolders; an empty directory turns the fallback off.
    void setFallbackDirectory(const std::string& directory) { d_fallback = directory; }
    const std::string& getFallbackDirectory() const { return d_fallback; }

private:
    // What tells a font file unchanged from another: its device, inode, size and times of modification and
    // of change. A file rewritten in place may keep its size and have its time of modification set back
    // (touch -d); the time of change, which only the system sets, moves on all the same.
    struct FontFileKey {
        unsigned long long device, inode, size;
        long long seconds, nanoseconds;
        long long changeSeconds, changeNanoseconds;
        bool operator<(const FontFileKey& other) const;
    };
    struct OwnFontFile {
        unsigned long order;  // in the order they were handed out
        FontFileKey key;
        String name;
    };
    struct SharedFontFile {
        std::unique_ptr<uint8[]> data;
        size_t size = 0;
        size_t holders = 0;
    };
    static FontFileKey KeyOf(FILE* file);
    // `data` (of `size` bytes, the file `filename`) made the shared file of `key`, held by one font and
    // charged its size; past the budget in a script's call, InvalidRequestException and nothing changed
    // (`data` stays the caller's).
    void addSharedFontFile(const FontFileKey& key, uint8* data, size_t size, const String& filename);

    std::string d_fallback;
    std::map<const void*, OwnFontFile> d_fonts;  // font files handed out outside sharing, each a font's own
    std::map<FontFileKey, SharedFontFile> d_sharedFonts;
    std::map<const void*, FontFileKey> d_sharedData;  // each shared file's bytes, to its key
    unsigned long d_fontsHandedOut = 0;
    int d_sharing = 0;
};

}  // namespace CEGUI
