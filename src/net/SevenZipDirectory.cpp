#include "net/SevenZipDirectory.h"

#include <lzma.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace sevenzip {
namespace {

// Item ids of the 7z directory.
enum : uint8_t {
    kEnd = 0x00,
    kHeader = 0x01,
    kArchiveProperties = 0x02,
    kAdditionalStreamsInfo = 0x03,
    kMainStreamsInfo = 0x04,
    kFilesInfo = 0x05,
    kPackInfo = 0x06,
    kUnpackInfo = 0x07,
    kSubStreamsInfo = 0x08,
    kSize = 0x09,
    kCrc = 0x0A,
    kFolder = 0x0B,
    kCodersUnpackSize = 0x0C,
    kNumUnpackStream = 0x0D,
    kEmptyStream = 0x0E,
    kEmptyFile = 0x0F,
    kAnti = 0x10,
    kName = 0x11,
    kEncodedHeader = 0x17,
};

constexpr uint64_t kSignatureHeaderSize = 32;
// A compressed directory holding a directory: 7-Zip never nests, but the format allows it.
constexpr int kMaxEncodingDepth = 4;
// Coders a folder may chain, and streams a coder may have (7-Zip's own limits).
constexpr uint64_t kMaxFolderCoders = 64;
constexpr uint64_t kMaxCoderStreams = 64;

constexpr uint64_t kCopyMethod = 0x00;
constexpr uint64_t kLzma2Method = 0x21;
constexpr uint64_t kLzmaMethod = 0x030101;

// One refusal reason, filled in once: the first fault found is the one reported.
struct Refusal {
    std::string& text;
    bool Fail(const std::string& why) {
        if (text.empty())
            text = "patch archive " + why;
        return false;
    }
};

// 7-Zip coder methods by id, and which of them libarchive (as built here) decodes. Delta and the
// branch filters other than x86 are run by liblzma, so only after an LZMA2 coder (Delta, ARM,
// PowerPC and SPARC also after LZMA); libarchive decodes ARM64 and RISC-V with nothing.
struct MethodName {
    uint64_t id;
    const char* name;
};
const MethodName kMethodNames[] = {
    {0x00, "Copy"},
    {0x03, "Delta"},
    {0x21, "LZMA2"},
    {0x030101, "LZMA"},
    {0x030401, "PPMd"},
    {0x040108, "Deflate"},
    {0x040202, "BZip2"},
    {0x03030103, "x86 BCJ filter"},
    {0x0303011B, "x86 BCJ2 filter"},
    {0x03030205, "PowerPC filter"},
    {0x03030401, "IA-64 filter"},
    {0x03030501, "ARM filter"},
    {0x03030701, "ARM Thumb filter"},
    {0x03030805, "SPARC filter"},
    {0x0A, "ARM64 filter"},
    {0x0B, "RISC-V filter"},
    {0x06F10701, "AES encryption"},
};

std::string MethodText(uint64_t id) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (int shift = 60; shift >= 0; shift -= 4)
        if (!hex.empty() || (id >> shift) != 0 || shift == 0)
            hex += kHex[(id >> shift) & 15];
    for (const MethodName& known : kMethodNames)
        if (known.id == id)
            return std::string(known.name) + " (7-Zip method " + hex + ")";
    return "7-Zip method " + hex;
}

// Why libarchive cannot decode a folder of these coders, or empty when it can.
std::string UndecodableMethod(const std::vector<uint64_t>& methods) {
    bool lzma = false, lzma2 = false;
    for (uint64_t id : methods) {
        lzma = lzma || id == 0x030101;
        lzma2 = lzma2 || id == 0x21;
    }
    for (uint64_t id : methods) {
        switch (id) {
        case 0x00:
        case 0x21:
        case 0x030101:
        case 0x030401:
        case 0x040108:
        case 0x040202:
        case 0x03030103:
        case 0x0303011B:
            continue;
        case 0x03:
        case 0x03030205:
        case 0x03030501:
        case 0x03030805:
            if (lzma || lzma2)
                continue;
            return MethodText(id) + " is supported only after LZMA or LZMA2";
        case 0x03030401:
        case 0x03030701:
            if (lzma2)
                continue;
            return MethodText(id) + " is supported only after LZMA2";
        default:
            return MethodText(id) + " is not supported";
        }
    }
    return std::string();
}

// A bounded reader over the directory's bytes.
class DirectoryCursor {
public:
    DirectoryCursor(const uint8_t* data, size_t size) : m_data(data), m_left(size) {}
    size_t Left() const { return m_left; }
    const uint8_t* Here() const { return m_data; }
    bool Byte(uint8_t& out) {
        if (m_left == 0)
            return false;
        out = *m_data++;
        --m_left;
        return true;
    }
    // The format's variable-length number: the leading one bits of the first byte count the
    // little-endian bytes that follow; the first byte's remaining bits are the highest ones.
    bool Number(uint64_t& out) {
        uint8_t first = 0;
        if (!Byte(first))
            return false;
        uint64_t value = 0;
        uint8_t mask = 0x80;
        for (int i = 0; i < 8; ++i) {
            if ((first & mask) == 0) {
                out = value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
                return true;
            }
            uint8_t b = 0;
            if (!Byte(b))
                return false;
            value |= static_cast<uint64_t>(b) << (8 * i);
            mask >>= 1;
        }
        out = value;
        return true;
    }
    bool Skip(uint64_t n) {
        if (n > m_left)
            return false;
        m_data += n;
        m_left -= static_cast<size_t>(n);
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_left;
};

// What the checker keeps of a folder: only a directory's own folder is ever decoded, so only a
// single-coder folder's method, properties and unpack size matter; of the others, which coder
// output is the folder's own (the one no bind pair feeds into another coder), whose size is what
// the folder unpacks to.
struct FolderSketch {
    uint64_t coders = 0;
    uint64_t method = 0;
    std::vector<uint8_t> properties;
    uint64_t outStreams = 0;
    uint64_t mainOutput = 0;
    uint64_t unpackSize = 0;
};

struct StreamsSketch {
    uint64_t packPos = 0;
    std::vector<uint64_t> packSizes;
    uint64_t folders = 0;
    FolderSketch firstFolder;
    std::vector<bool> folderCrc;  // a digest stated for the folder's output
    uint64_t unpackedBytes = 0;   // what the folders unpack to together (saturating)
};

class DirectoryWalk {
public:
    DirectoryWalk(uint64_t archiveSize, const ReadArchiveBytes& read, const DirectoryLimits& limits, std::string& error)
        : m_archiveSize(archiveSize), m_read(read), m_limits(limits), m_refusal{error} {}

    const DirectorySummary& Summary() const { return m_summary; }

    bool Walk(const uint8_t* data, size_t size, int depth) {
        if (size == 0)
            return true;  // an empty archive has no directory
        DirectoryCursor c(data, size);
        uint8_t id = 0;
        c.Byte(id);
        if (id == kHeader)
            return Header(c);
        if (id == kEncodedHeader)
            return Encoded(c, depth);
        return m_refusal.Fail("directory starts with an unknown item");
    }

private:
    bool Truncated() { return m_refusal.Fail("directory is truncated"); }

    // A count about to be walked: within the entry cap, and no more than the bytes left can hold
    // at `bytesEach` apiece (a list of numbers needs one byte a number).
    bool Count(uint64_t n, const char* what, const DirectoryCursor& c, uint64_t bytesEach) {
        if (n > m_limits.maxEntries)
            return m_refusal.Fail("declares " + std::to_string(n) + " " + what + ", more than " +
                                  std::to_string(m_limits.maxEntries));
        if (bytesEach && n > c.Left() / bytesEach)
            return m_refusal.Fail("declares " + std::to_string(n) + " " + what + ", more than its directory holds");
        return true;
    }

    // A list of items, each led by its id byte, up to the closing kEnd: `each(id)` reads one item
    // and answers false to stop at a fault it has reported.
    template <typename Each>
    bool Items(DirectoryCursor& c, Each each) {
        for (;;) {
            uint8_t id = 0;
            if (!c.Byte(id))
                return Truncated();
            if (id == kEnd)
                return true;
            if (!each(id))
                return false;
        }
    }

    // Numbers the checker passes over (stream indices, sizes it does not keep).
    bool SkipNumbers(DirectoryCursor& c, uint64_t n) {
        for (uint64_t i = 0; i < n; ++i) {
            uint64_t ignored = 0;
            if (!c.Number(ignored))
                return Truncated();
        }
        return true;
    }

    bool Header(DirectoryCursor& c) {
        return Items(c, [&](uint8_t id) {
            StreamsSketch streams;
            switch (id) {
            case kArchiveProperties:
                return Properties(c);
            case kAdditionalStreamsInfo:
                return Streams(c, streams);
            case kMainStreamsInfo:
                if (!Streams(c, streams))
                    return false;
                // Added up, should a directory hold two.
                m_summary.unpackedBytes = streams.unpackedBytes > UINT64_MAX - m_summary.unpackedBytes
                                              ? UINT64_MAX
                                              : m_summary.unpackedBytes + streams.unpackedBytes;
                return true;
            case kFilesInfo:
                return Files(c);
            default:
                return m_refusal.Fail("directory holds an unknown item " + std::to_string(id));
            }
        });
    }

    bool Properties(DirectoryCursor& c) {
        return Items(c, [&](uint8_t) {
            uint64_t size = 0;
            if (!c.Number(size) || !c.Skip(size))
                return Truncated();
            return true;
        });
    }

    // A digest list: a defined-all byte or one bit a stream, then four bytes a defined stream.
    bool Digests(DirectoryCursor& c, uint64_t streams, std::vector<bool>* which = nullptr) {
        uint8_t all = 0;
        if (!c.Byte(all))
            return Truncated();
        uint64_t defined = streams;
        if (which)
            which->assign(static_cast<size_t>(streams), true);
        if (!all) {
            const uint64_t bytes = (streams + 7) / 8;
            if (bytes > c.Left())
                return Truncated();
            defined = 0;
            for (uint64_t i = 0; i < streams; ++i) {
                const bool set = c.Here()[i / 8] & (0x80 >> (i % 8));
                defined += set;
                if (which)
                    (*which)[static_cast<size_t>(i)] = set;
            }
            c.Skip(bytes);
        }
        if (defined > c.Left() / 4 || !c.Skip(defined * 4))
            return Truncated();
        return true;
    }

    bool Streams(DirectoryCursor& c, StreamsSketch& out) {
        return Items(c, [&](uint8_t id) {
            switch (id) {
            case kPackInfo:
                return PackInfo(c, out);
            case kUnpackInfo:
                return UnpackInfo(c, out);
            case kSubStreamsInfo:
                return SubStreams(c, out);
            default:
                return m_refusal.Fail("streams info holds an unknown item " + std::to_string(id));
            }
        });
    }

    bool PackInfo(DirectoryCursor& c, StreamsSketch& out) {
        uint64_t count = 0;
        if (!c.Number(out.packPos) || !c.Number(count))
            return Truncated();
        if (!Count(count, "pack streams", c, 1))
            return false;
        return Items(c, [&](uint8_t id) {
            if (id == kSize) {
                if (!Count(count, "pack streams", c, 1))
                    return false;
                out.packSizes.resize(static_cast<size_t>(count));
                for (uint64_t& size : out.packSizes)
                    if (!c.Number(size))
                        return Truncated();
                return true;
            }
            if (id == kCrc)
                return Digests(c, count);
            return m_refusal.Fail("pack info holds an unknown item " + std::to_string(id));
        });
    }

    bool Folder(DirectoryCursor& c, FolderSketch& folder) {
        if (!c.Number(folder.coders))
            return Truncated();
        if (folder.coders == 0 || folder.coders > kMaxFolderCoders)
            return m_refusal.Fail("declares a folder of " + std::to_string(folder.coders) + " coders");
        uint64_t inStreams = 0;
        std::vector<uint64_t> methods;
        for (uint64_t i = 0; i < folder.coders; ++i) {
            uint8_t flags = 0;
            if (!c.Byte(flags))
                return Truncated();
            if (flags & 0x80)
                return m_refusal.Fail("declares alternative coder methods");
            const unsigned idSize = flags & 0x0F;
            if (idSize > 8 || idSize > c.Left())
                return m_refusal.Fail("declares a coder id of " + std::to_string(idSize) + " bytes");
            uint64_t method = 0;
            for (unsigned k = 0; k < idSize; ++k)
                method = method << 8 | c.Here()[k];
            c.Skip(idSize);
            methods.push_back(method);
            uint64_t in = 1, outs = 1;
            if ((flags & 0x10) && (!c.Number(in) || !c.Number(outs)))
                return Truncated();
            if (in > kMaxCoderStreams || outs > kMaxCoderStreams)
                return m_refusal.Fail("declares a coder of " + std::to_string(std::max(in, outs)) + " streams");
            std::vector<uint8_t> properties;
            if (flags & 0x20) {
                uint64_t size = 0;
                if (!c.Number(size) || size > c.Left())
                    return Truncated();
                properties.assign(c.Here(), c.Here() + size);
                c.Skip(size);
            }
            if (i == 0) {
                folder.method = method;
                folder.properties = std::move(properties);
            }
            inStreams += in;
            folder.outStreams += outs;
        }
        if (folder.outStreams == 0)
            return m_refusal.Fail("declares a folder without an output");
        // Refused before anything is decoded, naming the method, rather than as a damaged archive
        // when the member is reached.
        const std::string undecodable = UndecodableMethod(methods);
        if (!undecodable.empty())
            return m_refusal.Fail("holds data the client cannot decode: " + undecodable);
        const uint64_t bindPairs = folder.outStreams - 1;
        std::vector<bool> bound(static_cast<size_t>(folder.outStreams), false);
        for (uint64_t i = 0; i < bindPairs; ++i) {
            uint64_t in = 0, out = 0;
            if (!c.Number(in) || !c.Number(out))
                return Truncated();
            if (out >= folder.outStreams)
                return m_refusal.Fail("declares a bind pair outside its folder");
            bound[static_cast<size_t>(out)] = true;
        }
        folder.mainOutput = static_cast<uint64_t>(std::find(bound.begin(), bound.end(), false) - bound.begin());
        if (folder.mainOutput == folder.outStreams)
            return m_refusal.Fail("declares a folder without an output of its own");
        if (inStreams < bindPairs + 1)
            return m_refusal.Fail("declares a folder without a packed stream");
        const uint64_t packed = inStreams - bindPairs;
        return packed <= 1 || SkipNumbers(c, packed);
    }

    bool UnpackInfo(DirectoryCursor& c, StreamsSketch& out) {
        uint8_t id = 0, external = 0;
        uint64_t count = 0;
        if (!c.Byte(id) || id != kFolder)
            return m_refusal.Fail("unpack info lacks its folders");
        if (!c.Number(count) || !c.Byte(external))
            return Truncated();
        // A folder takes at least its coder count and one coder's flags.
        if (!Count(count, "folders", c, 2))
            return false;
        if (external)
            return m_refusal.Fail("keeps its folders outside the directory");
        out.folders = count;
        // The outputs of each folder, in order, and which one is its own: their sizes follow all
        // the folders.
        std::vector<uint16_t> outputs(static_cast<size_t>(count));
        std::vector<uint16_t> mainOutputs(static_cast<size_t>(count));
        uint64_t outStreams = 0;
        for (uint64_t i = 0; i < count; ++i) {
            FolderSketch folder;
            if (!Folder(c, folder))
                return false;
            outputs[static_cast<size_t>(i)] = static_cast<uint16_t>(folder.outStreams);
            mainOutputs[static_cast<size_t>(i)] = static_cast<uint16_t>(folder.mainOutput);
            outStreams += folder.outStreams;
            if (i == 0)
                out.firstFolder = std::move(folder);
        }
        if (!c.Byte(id) || id != kCodersUnpackSize)
            return m_refusal.Fail("unpack info lacks its sizes");
        if (!Count(outStreams, "coder outputs", c, 1))
            return false;
        for (uint64_t f = 0; f < count; ++f)
            for (unsigned i = 0; i < outputs[static_cast<size_t>(f)]; ++i) {
                uint64_t size = 0;
                if (!c.Number(size))
                    return Truncated();
                if (f == 0 && i == 0)
                    out.firstFolder.unpackSize = size;
                if (i == mainOutputs[static_cast<size_t>(f)])
                    out.unpackedBytes = size > UINT64_MAX - out.unpackedBytes ? UINT64_MAX : out.unpackedBytes + size;
            }
        out.folderCrc.assign(static_cast<size_t>(count), false);
        return Items(c, [&](uint8_t item) {
            if (item != kCrc)
                return m_refusal.Fail("unpack info holds an unknown item " + std::to_string(item));
            return Digests(c, count, &out.folderCrc);
        });
    }

    bool SubStreams(DirectoryCursor& c, const StreamsSketch& streams) {
        // Without a count list every folder holds one stream.
        uint64_t total = streams.folders, filledFolders = streams.folders, unknownCrc = 0;
        for (bool crc : streams.folderCrc)
            unknownCrc += !crc;
        return Items(c, [&](uint8_t id) {
            if (id == kNumUnpackStream) {
                total = filledFolders = unknownCrc = 0;
                for (uint64_t f = 0; f < streams.folders; ++f) {
                    uint64_t n = 0;
                    if (!c.Number(n))
                        return Truncated();
                    // Past the cap: Count reports it (the sum saturates rather than wrap).
                    if (n > m_limits.maxEntries - total)
                        return Count(n > UINT64_MAX - total ? UINT64_MAX : total + n, "unpack streams", c, 0);
                    total += n;
                    filledFolders += n > 0;
                    // A folder of one stream whose digest is stated needs no other.
                    const bool crc = f < streams.folderCrc.size() && streams.folderCrc[static_cast<size_t>(f)];
                    unknownCrc += n == 1 && crc ? 0 : n;
                }
                return true;
            }
            if (id == kSize) {
                // Every folder's last stream size is implied; the others are listed.
                const uint64_t listed = total - filledFolders;
                return Count(listed, "unpack streams", c, 1) && SkipNumbers(c, listed);
            }
            if (id == kCrc)
                return Digests(c, unknownCrc);
            return m_refusal.Fail("substreams info holds an unknown item " + std::to_string(id));
        });
    }

    bool Files(DirectoryCursor& c) {
        uint64_t files = 0;
        if (!c.Number(files))
            return Truncated();
        if (!Count(files, "files", c, 0))
            return false;
        m_summary.entries = std::max(m_summary.entries, files);
        bool named = false;
        const bool listed = Items(c, [&](uint8_t type) {
            uint64_t size = 0;
            if (!c.Number(size) || size > c.Left())
                return Truncated();
            // The per-file lists must hold every declared file: a bit each for the stream flags, and
            // at least a terminating 16-bit character each (after the external-storage byte) for
            // the names.
            if (type == kEmptyStream && size < (files + 7) / 8)
                return m_refusal.Fail("declares " + std::to_string(files) + " files, more than its directory holds");
            if (type == kName) {
                if (size < 1 || c.Here()[0] != 0)
                    return m_refusal.Fail("keeps its names outside the directory");
                if ((size - 1) / 2 < files)
                    return m_refusal.Fail("declares " + std::to_string(files) + " files, more than its names hold");
                named = true;
            }
            return c.Skip(size);
        });
        if (!listed)
            return false;
        // A member without a name is nothing a patch can install; unnamed, the declared count would
        // rest on one bit a file.
        if (files && !named)
            return m_refusal.Fail("declares " + std::to_string(files) + " files without names");
        return true;
    }

    bool Encoded(DirectoryCursor& c, int depth) {
        if (depth >= kMaxEncodingDepth)
            return m_refusal.Fail("directory is encoded " + std::to_string(depth + 1) + " times over");
        StreamsSketch streams;
        if (!Streams(c, streams))
            return false;
        if (streams.folders != 1 || streams.packSizes.size() != 1)
            return m_refusal.Fail("directory is encoded in " + std::to_string(streams.folders) + " folders of " +
                                  std::to_string(streams.packSizes.size()) + " streams");
        const FolderSketch& folder = streams.firstFolder;
        if (folder.coders != 1 || folder.outStreams != 1 ||
            (folder.method != kCopyMethod && folder.method != kLzmaMethod && folder.method != kLzma2Method))
            return m_refusal.Fail("directory is encoded with a method other than LZMA, LZMA2 or Copy");
        const uint64_t packSize = streams.packSizes[0];
        const uint64_t unpackSize = folder.unpackSize;
        if (unpackSize > m_limits.maxDirectoryBytes)
            return m_refusal.Fail("declares a directory of " + std::to_string(unpackSize) + " bytes, more than " +
                                  std::to_string(m_limits.maxDirectoryBytes));
        // LZMA2 stores what it cannot compress with a few bytes of framing each 64 KiB.
        if (packSize > unpackSize + unpackSize / 16 + 4096)
            return m_refusal.Fail("declares a packed directory of " + std::to_string(packSize) + " bytes for " +
                                  std::to_string(unpackSize) + " decoded");
        const uint64_t room = m_archiveSize - kSignatureHeaderSize;
        if (streams.packPos > room || packSize > room - streams.packPos)
            return m_refusal.Fail("directory's packed stream lies outside the archive");
        std::vector<uint8_t> packed;
        if (!m_read(kSignatureHeaderSize + streams.packPos, static_cast<size_t>(packSize), packed))
            return m_refusal.Fail("directory's packed stream cannot be read");
        std::vector<uint8_t> decoded;
        if (!Decode(folder, packed, static_cast<size_t>(unpackSize), decoded))
            return false;
        return Walk(decoded.data(), decoded.size(), depth + 1);
    }

    bool Decode(const FolderSketch& folder, const std::vector<uint8_t>& packed, size_t size,
                std::vector<uint8_t>& out) {
        if (folder.method == kCopyMethod) {
            if (packed.size() != size)
                return m_refusal.Fail("directory is truncated");
            out = packed;
            return true;
        }
        lzma_filter filters[2] = {{folder.method == kLzmaMethod ? LZMA_FILTER_LZMA1 : LZMA_FILTER_LZMA2, nullptr},
                                  {LZMA_VLI_UNKNOWN, nullptr}};
        if (lzma_properties_decode(&filters[0], nullptr, folder.properties.data(), folder.properties.size()) != LZMA_OK)
            return m_refusal.Fail("directory's coder properties are malformed");
        // The dictionary never needs to exceed what is decoded: a declared 4 GiB one is not allocated.
        auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
        options->dict_size =
            std::max<uint32_t>(LZMA_DICT_SIZE_MIN, static_cast<uint32_t>(std::min<uint64_t>(options->dict_size, size)));
        lzma_stream stream = LZMA_STREAM_INIT;
        const lzma_ret init = lzma_raw_decoder(&stream, filters);
        std::free(filters[0].options);
        if (init != LZMA_OK)
            return m_refusal.Fail("directory's coder cannot start");
        out.resize(size);
        stream.next_in = packed.data();
        stream.avail_in = packed.size();
        stream.next_out = out.data();
        stream.avail_out = out.size();
        lzma_ret r = LZMA_OK;
        // Decoding stops at the declared size, whatever the stream holds beyond it.
        while (stream.avail_out > 0 && r == LZMA_OK)
            r = lzma_code(&stream, LZMA_FINISH);
        const size_t produced = size - stream.avail_out;
        lzma_end(&stream);
        if (produced < size)
            return m_refusal.Fail("directory decodes to " + std::to_string(produced) + " of its " +
                                  std::to_string(size) + " bytes");
        return true;
    }

    uint64_t m_archiveSize;
    const ReadArchiveBytes& m_read;
    const DirectoryLimits& m_limits;
    Refusal m_refusal;
    DirectorySummary m_summary;
};

uint64_t ReadLittleEndian64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = v << 8 | p[i];
    return v;
}

}  // namespace

bool CheckDirectory(uint64_t archiveSize, const ReadArchiveBytes& read, const DirectoryLimits& limits,
                    std::string& error, DirectorySummary* summary) {
    error.clear();
    if (summary)
        *summary = DirectorySummary();
    Refusal refusal{error};
    static const uint8_t kSignature[6] = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
    std::vector<uint8_t> start;
    if (archiveSize < kSignatureHeaderSize || !read(0, kSignatureHeaderSize, start) ||
        std::memcmp(start.data(), kSignature, sizeof kSignature) != 0)
        return refusal.Fail("is not a 7z archive");
    const uint64_t offset = ReadLittleEndian64(&start[12]);
    const uint64_t size = ReadLittleEndian64(&start[20]);
    const uint64_t room = archiveSize - kSignatureHeaderSize;
    if (offset > room || size > room - offset)
        return refusal.Fail("directory lies outside the archive");
    if (size > limits.maxDirectoryBytes)
        return refusal.Fail("declares a directory of " + std::to_string(size) + " bytes, more than " +
                            std::to_string(limits.maxDirectoryBytes));
    std::vector<uint8_t> directory;
    if (!read(kSignatureHeaderSize + offset, static_cast<size_t>(size), directory))
        return refusal.Fail("directory cannot be read");
    DirectoryWalk walk(archiveSize, read, limits, error);
    if (!walk.Walk(directory.data(), directory.size(), 0))
        return false;
    if (summary)
        *summary = walk.Summary();
    return true;
}

}  // namespace sevenzip
