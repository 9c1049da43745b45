// Seeds of FrameParseFuzz: a few encoded frame streams (JSON messages, a split tail, a broken
// length), written into <root>/FrameParseFuzz/.
#include "FuzzSeeds.h"
#include "net/PackageParse.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Packs each body behind a two-byte length, encodes it and joins the frames into one stream. A
// single sender serves the whole stream because its key moves on with the frames, so they decode
// only in this order and from a fresh receiver.
std::vector<BYTE> Frames(const std::vector<std::string>& bodies) {
    EncryptPackageParse sender;
    std::vector<BYTE> out;
    for (const std::string& body : bodies) {
        std::vector<BYTE> frame(body.size() + 2);
        sender.Pack(frame.data(), reinterpret_cast<const BYTE*>(body.data()), static_cast<unsigned>(body.size()));
        sender.Encode(frame.data(), static_cast<unsigned>(frame.size()));
        out.insert(out.end(), frame.begin(), frame.end());
    }
    return out;
}

std::string Json(const std::string& text) {
    // The explicit length keeps the two zero bytes, at which a plain C string would end.
    std::string body("\x03\x01\x00\x00", 4);
    // The count includes the closing zero byte: empty text gives 1 and a body of 4 + 4 + 0 + 1 = 9
    // bytes.
    const uint32_t count = static_cast<uint32_t>(text.size() + 1);
    body.append(reinterpret_cast<const char*>(&count), 4);
    return body + text + std::string(1, '\0');
}

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string dir = fuzzseeds::CorpusDir(root, "FrameParseFuzz") + "/";
    using fuzzseeds::Write;
    std::vector<BYTE> split = Frames({Json("{\"a\":1}"), Json("[1,2,3]")});
    // The second frame has 18 bytes (2 + 16), so 15 remain and the parser must report it as
    // incomplete, not broken.
    split.resize(split.size() - 3);
    std::vector<BYTE> broken = Frames({Json("{}")});
    // The bytes 1, 0 read as a little-endian length of 1, below the minimum of 2, which the fuzz
    // target expects to be refused with error -1.
    broken.push_back(1);
    broken.push_back(0);
    broken.push_back(7);
    const bool ok = Write(dir + "json", Frames({Json(""), Json("{\"cmd\":\"move\",\"unit\":7}")})) &&
                    Write(dir + "short", Frames({"AB", "ABC", "ABCDEFGHIJ"})) && Write(dir + "split", split) &&
                    Write(dir + "broken", broken);
    return ok ? 0 : 1;
}
