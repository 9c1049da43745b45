// Writes the shader fuzz seed corpora under the corpus root it is given: for every engine-style sample
// shader, its token stream into ShaderParseFuzz/ and its assembly text into ShaderAssembleFuzz/.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzSeeds.h"
#include "d3d9/shader/EngineShaderSamples.h"
#include "d3d9/shader/ShaderAssemble.h"

namespace {

// Byte code outside the assembler's subset: constants, relative addressing, modifiers, phase,
// predicates, comparisons and comment blocks.
const DWORD kVertexDefinitions[] = {
    0xFFFE0200, 0x05000051, 0xA00F0000, 0x3FC00000, 0xC0000000, 0x00000000, 0x3E800000,  0x05000030, 0xF00F0000,
    3,          0,          1,          0xFFFFFFFC, 0x0200002F, 0xE00F0801, 1,           0x0200001F, 0x80000000,
    0x900F0000, 0x0200001F, 0x80020005, 0x900F0001, 0x0200002E, 0xB0010000, 0x90000001,  0x03000001, 0x800F0000,
    0xA0E42004, 0xB0000000, 0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000, 0x00000FFFE, 0x0000FFFF,
};
// Written out unassembled, so the array must be a whole stream by itself: version token first, end
// token 0x0000FFFF last.
const DWORD kPixel14[] = {
    0xFFFF0104, 0x00000042, 0x800F0000, 0xB0E40000, 0x00000002, 0x81170001, 0x84E40000,
    0x86E40001, 0x0000FFFD, 0x00000001, 0x801F0000, 0x83FF0001, 0x0000FFFF,
};
const DWORD kPixel30[] = {
    0xFFFF0300, 0x0002FFFE, 0x4C434450, 0x02020005, 0x0200001F, 0x80010005, 0x90030000, 0x0200001F, 0x90000000,
    0xA00F0800, 0x0301005E, 0xB0011000, 0x90000000, 0xA0000000, 0x02040029, 0x90000000, 0xA0550001, 0x14010042,
    0x800F0000, 0x90E40000, 0xA0E40800, 0xBD001000, 0x0000002B, 0x02000001, 0x802F0800, 0x8BE40000, 0x0000FFFF,
};

// Both pointers are borrowed from static data. The count is in tokens, not bytes.
struct RawSeed {
    const char* name;
    const DWORD* tokens;
    size_t count;
};
// Each name becomes a .bin file name in the folder the assembled samples also use, so it must
// differ from every sample name.
const RawSeed kRawSeeds[] = {
    {"vs_definitions", kVertexDefinitions, sizeof(kVertexDefinitions) / sizeof(DWORD)},
    {"ps_1_4_phase", kPixel14, sizeof(kPixel14) / sizeof(DWORD)},
    {"ps_3_0_predicates", kPixel30, sizeof(kPixel30) / sizeof(DWORD)},
};

}  // namespace

int main(int argc, char** argv) {
    std::string root;
    if (!fuzzseeds::CorpusRoot(argc, argv, root))
        return 2;
    const std::string tokenDir = fuzzseeds::CorpusDir(root, "ShaderParseFuzz");
    const std::string textDir = fuzzseeds::CorpusDir(root, "ShaderAssembleFuzz");
    // The first failure ends the run with status 1; files written for earlier samples stay.
    for (const EngineShaderSample& sample : kEngineShaderSamples) {
        DWORD* tokens = nullptr;
        // On success the token block belongs to this loop, which releases it with free. A result
        // of 0 bytes means the text was refused.
        UINT bytes = AssembleShaderText(sample.text, static_cast<UINT>(std::strlen(sample.text)), &tokens);
        if (bytes == 0) {
            std::fprintf(stderr, "sample %s does not assemble\n", sample.name);
            return 1;
        }
        bool ok = fuzzseeds::Write(tokenDir + "/" + sample.name + ".bin", tokens, bytes);
        // Freed before ok is tested, so the early return below does not leak the block.
        std::free(tokens);
        // Skipped once the token file has failed. Strlen leaves out the terminator, so the seed
        // holds just the text, as the assembler is given it.
        ok = ok && fuzzseeds::Write(textDir + "/" + sample.name + ".asm", sample.text, std::strlen(sample.text));
        if (!ok) {
            return 1;
        }
    }
    // These go to the token corpus only, since they have no assembly text. The count is scaled to
    // bytes: the 13 tokens of kPixel14 make a 52-byte file.
    for (const RawSeed& seed : kRawSeeds) {
        if (!fuzzseeds::Write(tokenDir + "/" + seed.name + ".bin", seed.tokens, seed.count * sizeof(DWORD))) {
            return 1;
        }
    }
    return 0;
}
