#pragma once
// Writes 7z archives byte by byte, for directories no archiver would make: ones declaring millions
// of files, folders or streams, stored plain or compressed with LZMA1 (as 7-Zip compresses its
// directories). A few hundred bytes of them make libarchive's reader allocate gigabytes.
#include <lzma.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace nettest {

// The 7z variable-length number: leading one bits of the first byte count the bytes that follow.
inline std::string SevenZipNumber(uint64_t v) {
    for (int extra = 0; extra < 8; ++extra) {
        const uint64_t high = extra ? v >> (8 * extra) : v;
        if (high < (0x80u >> extra)) {
            std::string s(1, static_cast<char>(((0xFF00u >> extra) & 0xFF) | high));
            for (int i = 0; i < extra; ++i)
                s += static_cast<char>((v >> (8 * i)) & 0xFF);
            return s;
        }
    }
    std::string s(1, '\xFF');
    for (int i = 0; i < 8; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

inline std::string SevenZipLittleEndian(uint64_t v, int bytes) {
    std::string s;
    for (int i = 0; i < bytes; ++i)
        s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

// Signature header, then `packed` (the streams), then `directory`.
inline std::string SevenZipArchive(const std::string& packed, const std::string& directory) {
    const auto crc = [](const std::string& s) {
        return lzma_crc32(reinterpret_cast<const uint8_t*>(s.data()), s.size(), 0);
    };
    const std::string start = SevenZipLittleEndian(packed.size(), 8) + SevenZipLittleEndian(directory.size(), 8) +
                              SevenZipLittleEndian(crc(directory), 4);
    return std::string("7z\xBC\xAF\x27\x1C\x00\x04", 8) + SevenZipLittleEndian(crc(start), 4) + start + packed +
           directory;
}

// A plain directory of `files` files that are all empty streams (one bit each), named "a" when
// `names` (four bytes each), and nothing else.
inline std::string SevenZipEmptyFilesDirectory(uint64_t files, bool names, uint64_t namedFiles) {
    std::string h = "\x01\x05" + SevenZipNumber(files);
    const uint64_t bits = (files + 7) / 8;
    h += "\x0E" + SevenZipNumber(bits) + std::string(bits, '\xFF');
    if (names) {
        std::string list(1, '\0');
        for (uint64_t i = 0; i < namedFiles; ++i)
            list += std::string("a\0\0\0", 4);
        h += "\x11" + SevenZipNumber(list.size()) + list;
    }
    return h + std::string("\0\0", 2);
}

// A plain directory whose main streams declare one empty pack stream and `folders` copy folders,
// every folder and its size backed by bytes.
inline std::string SevenZipFoldersDirectory(uint64_t folders) {
    std::string h =
        "\x01\x04\x06" + SevenZipNumber(0) + SevenZipNumber(1) + "\x09" + SevenZipNumber(0) + std::string(1, '\0');
    h += "\x07\x0B" + SevenZipNumber(folders) + std::string(1, '\0');
    for (uint64_t i = 0; i < folders; ++i)
        h += std::string("\x01\x01\x00", 3);
    h += "\x0C" + std::string(folders, '\0') + std::string(1, '\0');
    return h + std::string("\0\0", 2);
}

// `directory` compressed with raw LZMA1 and described by an encoded directory, which declares
// `declaredSize` decoded bytes (the real size when 0) and `packedSize` packed ones (all when 0).
inline std::string SevenZipLzmaArchive(const std::string& directory, uint64_t declaredSize = 0, size_t packedSize = 0) {
    lzma_options_lzma options;
    lzma_lzma_preset(&options, 1);
    options.dict_size = 1u << 20;
    const lzma_filter filters[2] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream stream = LZMA_STREAM_INIT;
    if (lzma_raw_encoder(&stream, filters) != LZMA_OK)
        throw std::runtime_error("lzma encoder");
    std::string packed(directory.size() + directory.size() / 8 + 4096, '\0');
    stream.next_in = reinterpret_cast<const uint8_t*>(directory.data());
    stream.avail_in = directory.size();
    stream.next_out = reinterpret_cast<uint8_t*>(&packed[0]);
    stream.avail_out = packed.size();
    lzma_ret r = LZMA_OK;
    while (r == LZMA_OK)
        r = lzma_code(&stream, LZMA_FINISH);
    packed.resize(stream.total_out);
    lzma_end(&stream);
    if (r != LZMA_STREAM_END)
        throw std::runtime_error("lzma encode");
    if (packedSize)
        packed.resize(packedSize);
    // Properties: lc/lp/pb in one byte, then the dictionary size.
    const std::string properties = std::string(1, static_cast<char>((options.pb * 5 + options.lp) * 9 + options.lc)) +
                                   SevenZipLittleEndian(options.dict_size, 4);
    std::string h = "\x17\x06" + SevenZipNumber(0) + SevenZipNumber(1) + "\x09" + SevenZipNumber(packed.size()) +
                    std::string(1, '\0');
    // One folder (not external) of one coder: flags (three-byte id, properties follow), id 03 01 01.
    h += "\x07\x0B" + SevenZipNumber(1) + std::string(1, '\0') + SevenZipNumber(1) + "\x23\x03\x01\x01" +
         SevenZipNumber(properties.size()) + properties;
    h += "\x0C" + SevenZipNumber(declaredSize ? declaredSize : directory.size()) + std::string("\0\0", 2);
    return SevenZipArchive(packed, h);
}

}  // namespace nettest
