// Writes the seed corpora of the data readers under the corpus root it is given: shader packs
// (ShaderPackFuzz/), table files (TableFileFuzz/), message streams with their read programs
// (StreamSerializeFuzz/), texts (TextConvertFuzz/) and paths (PathFuzz/).
#include "FuzzSeeds.h"
#include "support/ByteWriters.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace {

// A pack in the file layout: version text, count, directory, then the data in entry order.
std::string Pack(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Offsets count from the start of the pack, so the directory's full size must be known before
    // its first entry is written. The data begins after 32 bytes of version text, 4 of count and,
    // for each entry, 9 bytes plus its name. For two.shp, with names of 34 and 28 bytes, that is
    // 36 + 43 + 37 = 116; the first data takes 18 bytes, so the second starts at 134.
    std::string pack = "seed pack";
    pack.resize(32, '\0');
    testsupport::Put32(pack, static_cast<uint32_t>(entries.size()));
    size_t offset = 36;
    for (const auto& entry : entries)
        offset += 9 + entry.first.size();
    for (const auto& entry : entries) {
        // The length is a single byte, so a name may have at most 255 bytes.
        pack += static_cast<char>(entry.first.size());
        pack += entry.first;
        testsupport::Put32(pack, static_cast<uint32_t>(offset));
        testsupport::Put32(pack, static_cast<uint32_t>(entry.second.size()));
        offset += entry.second.size();
    }
    // The data must follow in the directory's order, since the offsets were summed that way.
    for (const auto& entry : entries)
        pack += entry.second;
    return pack;
}

// A message: the read program (its length first), then the fields.
std::string Message(const std::string& program, const std::string& fields) {
    // The program's length is one byte too, which limits it to 255 bytes.
    return std::string(1, static_cast<char>(program.size())) + program + fields;
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    // The vertex shader's bytes begin with a zero, so its string needs an explicit length.
    bool ok = fuzzseeds::Write(
        root + "/ShaderPackFuzz/two.shp",
        Pack({{"PixelShaderElement\\Input\\input.pse", "ps_2_0\n mov r0, c0"},
              {"VertexShader\\vsh\\surface.vsh", std::string("\x00\x02\xfe\xff\xff\xff\x00\x00", 8)}}));
    ok = fuzzseeds::Write(root + "/ShaderPackFuzz/empty.shp", Pack({})) && ok;
    ok = fuzzseeds::Write(root + "/ShaderPackFuzz/odd_name.shp", Pack({{std::string("a\x1b\"b\xff", 5), "x"}})) && ok;

    // Rows 1 and 2 each have an empty field, and the last row ends without a line break.
    ok =
        fuzzseeds::Write(root + "/TableFileFuzz/items.txt",
                         "id\tname\tprice\r\nID\tName\tPrice\r\n0\tnone\t1\r\n1\tsword\t\r\n2\t\t30\r\n3\tshield\t7") &&
        ok;
    ok = fuzzseeds::Write(root + "/TableFileFuzz/short.txt", "a\tb\n1\n") && ok;

    std::string fields;
    testsupport::Put32(fields, 7);
    testsupport::Put32(fields, 3);
    fields += std::string("ab\0", 3);
    fields += std::string("\x01\xff\x02\x00", 4);
    testsupport::Put32(fields, 0);
    // With the zero before it, this is the high half of the double 1.5.
    testsupport::Put32(fields, 0x3FF80000);
    ok = fuzzseeds::Write(root + "/StreamSerializeFuzz/mixed.bin",
                          Message(std::string("\x03\x07\x08\x00\x01\x02\x05", 7), fields)) &&
         ok;
    std::string bad;
    // The largest signed 32-bit number, with a single byte after it.
    testsupport::Put32(bad, 0x7FFFFFFF);
    bad += "x";
    ok = fuzzseeds::Write(root + "/StreamSerializeFuzz/long_text.bin", Message(std::string("\x07\x0b\x07", 3), bad)) &&
         ok;

    ok = fuzzseeds::Write(root + "/TextConvertFuzz/ascii.txt", "\x05hello, world") && ok;
    // Characters of two, three and four bytes in UTF-8.
    ok = fuzzseeds::Write(root + "/TextConvertFuzz/utf8.txt",
                          "\x0b\xc3\xa9t\xc3\xa9 \xe4\xb8\xad\xe6\x96\x87 \xf0\x9f\x98\x80") &&
         ok;
    // In turn: a lead byte without its continuation, an encoded surrogate (U+D800), a value past
    // U+10FFFF and a character cut short at the end.
    ok =
        fuzzseeds::Write(root + "/TextConvertFuzz/broken.txt", "\x03\xc3\x28 \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82") &&
        ok;

    ok = fuzzseeds::Write(root + "/PathFuzz/inside.txt", "Inside.TXT") && ok;
    // One step down and two up, so the path ends above where it began.
    ok = fuzzseeds::Write(root + "/PathFuzz/climb.txt", "sub\\..\\..\\secret.txt") && ok;
    ok = fuzzseeds::Write(root + "/PathFuzz/dots.txt", "./a/./../inside.txt") && ok;
    ok = fuzzseeds::Write(root + "/PathFuzz/absolute.txt", "/tmp/../etc/passwd") && ok;
    return ok ? 0 : 1;
}
