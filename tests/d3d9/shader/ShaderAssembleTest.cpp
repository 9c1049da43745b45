#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/EngineShaderSamples.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Assembles `text` and returns its tokens; an empty vector when the assembly failed.
std::vector<DWORD> assemble(const std::string& text) {
    DWORD* tokens = reinterpret_cast<DWORD*>(0x1);  // must stay untouched on failure
    UINT bytes = AssembleShaderText(text.c_str(), static_cast<UINT>(text.size()), &tokens);
    if (bytes == 0) {
        EXPECT_EQ(reinterpret_cast<DWORD*>(0x1), tokens);
        return {};
    }
    EXPECT_EQ(0u, bytes % 4);
    std::vector<DWORD> out(tokens, tokens + bytes / 4);
    std::free(tokens);
    return out;
}

// The tokens of one instruction line of a ps_2_0 shader (without version and end tokens).
std::vector<DWORD> psInstruction(const std::string& line) {
    std::vector<DWORD> all = assemble("ps_2_0\n" + line + "\n");
    if (all.size() < 2) {
        return {};
    }
    EXPECT_EQ(0xFFFF0200u, all.front());
    EXPECT_EQ(0x0000FFFFu, all.back());
    return std::vector<DWORD>(all.begin() + 1, all.end() - 1);
}

std::vector<DWORD> vsInstruction(const std::string& line) {
    std::vector<DWORD> all = assemble("vs_2_0\n" + line + "\n");
    if (all.size() < 2) {
        return {};
    }
    return std::vector<DWORD>(all.begin() + 1, all.end() - 1);
}

typedef std::vector<DWORD> Tokens;

TEST(ShaderAssemble, MovExampleInAnyCase) {
    const Tokens expected = {0xFFFF0200, 0x02000001, 0x800F0000, 0xB0E40000, 0x0000FFFF};
    EXPECT_EQ(expected, assemble("ps_2_0\nmov r0, t0"));
    EXPECT_EQ(expected, assemble("PS_2_0\r\nMOV R0, T0\r\n"));
    EXPECT_EQ(expected, assemble("\n\n  ps_2_0 \n\t\n mov\tr0,,t0  \n\n"));
    // Lines before the version line are ignored, later text after a NUL or `length` too.
    EXPECT_EQ(expected, assemble("hello world\nmov r1, r2\nps_2_0\nmov r0, t0"));
    std::string withNul = std::string("ps_2_0\nmov r0, t0\n", 18) + '\0' + "mov r1, r2\n";
    EXPECT_EQ(expected, assemble(withNul));
    std::string text = "ps_2_0\nmov r0, t0\nmov r1, r2\n";
    DWORD* tokens = nullptr;
    ASSERT_EQ(20u, AssembleShaderText(text.c_str(), 18, &tokens));
    EXPECT_EQ(expected, Tokens(tokens, tokens + 5));
    std::free(tokens);
}

TEST(ShaderAssemble, VersionTokens) {
    EXPECT_EQ(Tokens({0xFFFF0201, 0xFFFF}), assemble("ps_2_x"));
    EXPECT_EQ(Tokens({0xFFFE0101, 0xFFFF}), assemble("vs_1_1"));
    EXPECT_EQ(Tokens({0xFFFE0300, 0xFFFF}), assemble("vs_3_0"));
    EXPECT_EQ(Tokens({0xFFFF0104, 0xFFFF}), assemble("ps_1_4"));
    // A later version-like line is an unrecognised mnemonic and skipped.
    EXPECT_EQ(Tokens({0xFFFF0200, 0xFFFF}), assemble("ps_2_0\nvs_3_0\n"));
    // A "ps"/"vs" line that does not scan is passed over and the search goes on.
    EXPECT_EQ(Tokens({0xFFFE0200, 0xFFFF}), assemble("ps_2\nvs_2_0\n"));
}

TEST(ShaderAssemble, FailsWithoutVersionOrLines) {
    EXPECT_TRUE(assemble("").empty());
    EXPECT_TRUE(assemble("\n\r\n ; only a comment\n// another\n").empty());
    EXPECT_TRUE(assemble("mov r0, t0\nadd r0, r0, r1\n").empty());
    EXPECT_TRUE(assemble("xs_2_0\nmov r0, t0\n").empty());
    DWORD* tokens = nullptr;
    EXPECT_EQ(0u, AssembleShaderText(nullptr, 10, &tokens));
    EXPECT_EQ(0u, AssembleShaderText("ps_2_0", 6, nullptr));
}

TEST(ShaderAssemble, OperandEncoding) {
    struct Case {
        const char* line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"mov_sat r0, r1", {0x02000001, 0x801F0000, 0x80E40001}},
        {"mov r0.xy, -c5", {0x02000001, 0x80030000, 0xA1E40005}},
        {"mov r0.rgba, c[5]", {0x02000001, 0x800F0000, 0xA0E40005}},
        {"mov r0.w, r1.x", {0x02000001, 0x80080000, 0x80000001}},
        {"mov r0, r1.xy", {0x02000001, 0x800F0000, 0x80540001}},
        {"mov r0, r1.wzyx", {0x02000001, 0x800F0000, 0x801B0001}},
        {"mov r0., r1.xyzwxyzw", {0x02000001, 0x80000000, 0x80E40001}},
        {"add r0, r1, r2", {0x03000002, 0x800F0000, 0x80E40001, 0x80E40002}},
        {"sub r0, r1, r2", {0x03000002, 0x800F0000, 0x80E40001, 0x81E40002}},
        {"sub r0, r1, -r2", {0x03000002, 0x800F0000, 0x80E40001, 0x80E40002}},
        {"texld r0, t0, s0", {0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800}},
        {"texldp r1, t2, s3", {0x03000042, 0x800F0001, 0xB0E40002, 0xA0E40803}},
        {"mad r0, v0, c1, r2", {0x04000004, 0x800F0000, 0x90E40000, 0xA0E40001, 0x80E40002}},
        {"cmp r0, r1, b2, i3", {0x04000058, 0x800F0000, 0x80E40001, 0xE0E40802, 0xF0E40003}},
        {"mov oC1, p0", {0x02000001, 0x800F0801, 0x80E41000}},
        {"mov oDepth, r0.x", {0x02000001, 0x900F0800, 0x80000000}},
        {"mov r0, xyz", {0x02000001, 0x800F0000, 0xF0E41800}},
        {"mov r0, r1 ; comment, more", {0x02000001, 0x800F0000, 0x80E40001}},
        {"mov r0, r1 // comment", {0x02000001, 0x800F0000, 0x80E40001}},
        {"lrp_sat r0, r1, r2, r3", {0x04000012, 0x801F0000, 0x80E40001, 0x80E40002, 0x80E40003}},
        {"sincos r0.xy, r1.x, c1, c2", {0x04000025, 0x80030000, 0x80000001, 0xA0E40001, 0xA0E40002}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tokens, psInstruction(c.line)) << c.line;
    }
}

TEST(ShaderAssemble, VertexRegistersAndOpcodes) {
    struct Case {
        const char* line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"mova a0.x, r0.x", {0x0200002E, 0xB0010000, 0x80000000}},
        {"mov oPos, r0", {0x02000001, 0xC00F0000, 0x80E40000}},
        {"mov oFog, r0.x", {0x02000001, 0xC00F0001, 0x80000000}},
        {"mov oPts, r0.x", {0x02000001, 0xC00F0002, 0x80000000}},
        {"mov oD1, v2", {0x02000001, 0xD00F0001, 0x90E40002}},
        {"mov oT7, v0", {0x02000001, 0xE00F0007, 0x90E40000}},
        {"mov r1, aL", {0x02000001, 0x800F0001, 0xF0E40800}},
        {"m4x4 oPos, v0, c0", {0x03000014, 0xC00F0000, 0x90E40000, 0xA0E40000}},
        {"dp4 r0.x, v0, c4", {0x03000009, 0x80010000, 0x90E40000, 0xA0E40004}},
        {"dcl_texcoord1 v1", {0x0200001F, 0x80010005, 0x900F0001}},
        {"dcl_position v0", {0x0200001F, 0x80000000, 0x900F0000}},
        {"dcl_normal v3", {0x0200001F, 0x80000003, 0x900F0003}},
        {"dcl_color1 v4", {0x0200001F, 0x8001000A, 0x900F0004}},
        {"dcl_blendweight v5", {0x0200001F, 0x80000001, 0x900F0005}},
        {"dcl_blendindices v6", {0x0200001F, 0x80000002, 0x900F0006}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tokens, vsInstruction(c.line)) << c.line;
    }
}

// Relative reads of float constants: the source token's relative bit, and from 2.0 on the
// index register's token (a0 with the component replicated, or aL); below 2.0 no extra token.
TEST(ShaderAssemble, RelativeConstantReads) {
    struct Case {
        const char* line;
        Tokens tokens;
    };
    const Case cases[] = {
        {"mov r0, c[a0.x + 14]", {0x03000001, 0x800F0000, 0xA0E4200E, 0xB0000000}},
        {"mov r0, c[ a0.x+14 ]", {0x03000001, 0x800F0000, 0xA0E4200E, 0xB0000000}},
        {"mov r0, c14[a0.x]", {0x03000001, 0x800F0000, 0xA0E4200E, 0xB0000000}},
        {"mov r0, c[a0]", {0x03000001, 0x800F0000, 0xA0E42000, 0xB0000000}},
        {"m4x4 r1, v0, c[A0.Y + 2 + 12]", {0x04000014, 0x800F0001, 0x90E40000, 0xA0E4200E, 0xB0550000}},
        {"mov r0, -c[al + 2].x", {0x03000001, 0x800F0000, 0xA1002002, 0xF0000800}},
        {"mad r0, v0, c[a0.w + 3], c[a0.x]",
         {0x06000004, 0x800F0000, 0x90E40000, 0xA0E42003, 0xB0FF0000, 0xA0E42000, 0xB0000000}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.tokens, vsInstruction(c.line)) << c.line;
    }
    // Below 2.0 the instruction token's length field stays zero (docs/graphics.md says why).
    EXPECT_EQ(Tokens({0xFFFE0101, 0x00000001, 0x800F0000, 0xA0E4200E, 0xFFFF}),
              assemble("vs_1_1\nmov r0, c[a0.x + 14]\n"));
    EXPECT_EQ(Tokens({0xFFFE0200, 0x03000001, 0x800F0000, 0xA0E4200E, 0xB0000000, 0xFFFF}),
              assemble("#define SKIN 14\nvs_2_0\nmov r0, c[a0.x + SKIN]\n"));
    // Refused: two index registers, a register that is no index, an offset past the register
    // field, unbalanced brackets, an index on a destination or on another register type, a
    // relative read in a pixel shader, and below 2.0 any index but a0.x.
    for (const char* line : {"mov r0, c[a0.x + a0.y]", "mov r0, c[r0.x]", "mov r0, c[a0.q]", "mov r0, c[a0.x + 2048]",
                             "mov r0, c2047[a0.x + 1]", "mov r0, c[a0.x", "mov r0, c[a0.x]]", "mov r0, c[a0.x + ]",
                             "mov r0, c[a0.x - 2]", "mov r0[a0.x], c0", "mov r0, r1[a0.x]"}) {
        EXPECT_TRUE(vsInstruction(line).empty()) << line;
    }
    EXPECT_TRUE(psInstruction("mov r0, c[a0.x]").empty());
    EXPECT_TRUE(assemble("vs_1_1\nmov r0, c[a0.y]\n").empty());
    EXPECT_TRUE(assemble("vs_1_1\nmov r0, c[al]\n").empty());
}

TEST(ShaderAssemble, PixelDeclarations) {
    EXPECT_EQ(Tokens({0x0200001F, 0x90000000, 0xA00F0800}), psInstruction("dcl_2d s0"));
    EXPECT_EQ(Tokens({0x0200001F, 0x98000000, 0xA00F0801}), psInstruction("dcl_cube s1"));
    EXPECT_EQ(Tokens({0x0200001F, 0xA0000000, 0xA00F0802}), psInstruction("dcl_volume s2"));
    EXPECT_EQ(Tokens({0x0200001F, 0x80000000, 0xB00F0000}), psInstruction("dcl t0"));
    EXPECT_EQ(Tokens({0x0200001F, 0x80000000, 0xB0030001}), psInstruction("dcl t1.xy"));
}

TEST(ShaderAssemble, SkippedAndFailingLines) {
    // Instructions outside the subset are skipped; the rest assembles.
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0xB0E40000, 0xFFFF}),
              assemble("ps_2_0\ndef c0, 1, 2, 3, 4\ntexkill r0\nif b0\nmov r0, t0\n"));
    // Recognised by substring, then failing on the operand count.
    for (const char* line : {"dp2add r0, r1, r2, r3", "texm3x3pad t1, t0", "mov r0", "mov r0, r1, r2", "mad r0, r1, r2",
                             "dcl_2d s0, s1"}) {
        EXPECT_TRUE(assemble(std::string("ps_2_0\n") + line + "\n").empty()) << line;
    }
    // Operands with no register name or unbalanced brackets.
    for (const char* line : {"mov r0, -", "mov r0, .x", "mov r0, c[5", "mov r0, c5]", "mov [], r0"}) {
        EXPECT_TRUE(assemble(std::string("ps_2_0\n") + line + "\n").empty()) << line;
    }
}

TEST(ShaderAssemble, Defines) {
    const Tokens movR0R2 = {0xFFFF0200, 0x02000001, 0x800F0000, 0x80E40002, 0xFFFF};
    EXPECT_EQ(movR0R2, assemble("#define COL r2\nps_2_0\nmov r0, COL\n"));
    // Defines apply to every line, also those above the directive.
    EXPECT_EQ(movR0R2, assemble("ps_2_0\nmov r0, COL\n#define COL r2\n"));
    // Values may hold names of other defines.
    EXPECT_EQ(movR0R2, assemble("#define A B\n#define B r2\nps_2_0\nmov r0, A\n"));
    // Names are case-sensitive: "col" is then read as a 'c' register, c0.
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0xA0E40000, 0xFFFF}),
              assemble("#define COL r2\nps_2_0\nmov r0, col\n"));
    // Whole words only, with '.', '-', '[' and ']' as boundaries.
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0x81000002, 0xFFFF}),
              assemble("#define COL r2\nps_2_0\nmov r0, -COL.x\n"));
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0xF0E41800, 0xFFFF}),
              assemble("#define COL r2\nps_2_0\nmov r0, XCOL\n"));
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0xA0E40007, 0xFFFF}),
              assemble("#define N 7\nps_2_0\nmov r0, c[N]\n"));
    // Defines substitute mnemonics too.
    EXPECT_EQ(movR0R2, assemble("#define COPY mov\nps_2_0\nCOPY r0, r2\n"));
    // "#define A A" is dropped; a two-token define and other directives are ignored.
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0x80E40000, 0xFFFF}),
              assemble("#define R0 R0\n#define X\n#pragma once\n#if 1\nps_2_0\nmov r0, R0\n"));
    // Defines do not outlive the call.
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0xA0E40000, 0xFFFF}), assemble("ps_2_0\nmov r0, COL\n"));
}

TEST(ShaderAssemble, EndlessDefinesAreRefused) {
    // Each would substitute forever: a value holding its own name, and a cycle.
    EXPECT_TRUE(assemble("#define X X.x\nps_2_0\nmov r0, X\n").empty());
    EXPECT_TRUE(assemble("#define X -X\nps_2_0\nmov r0, X\n").empty());
    EXPECT_TRUE(assemble("#define A B\n#define B A\nps_2_0\nmov r0, A\n").empty());
    // An unused endless define does no harm.
    EXPECT_EQ(5u, assemble("#define X X.x\nps_2_0\nmov r0, r1\n").size());
    // A long but finite chain still assembles.
    std::string text;
    for (int i = 0; i < 100; ++i) {
        text += "#define D" + std::to_string(i) + " D" + std::to_string(i + 1) + "\n";
    }
    text += "#define D100 r3\nps_2_0\nmov r0, D0\n";
    EXPECT_EQ(Tokens({0xFFFF0200, 0x02000001, 0x800F0000, 0x80E40003, 0xFFFF}), assemble(text));
}

TEST(ShaderAssemble, OversizedOperandsAreRefused) {
    std::string name31 = "r" + std::string(29, '0') + "1";  // 31 characters: r1
    EXPECT_EQ(Tokens({0x02000001, 0x800F0000, 0x80E40001}), psInstruction("mov r0, " + name31));
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, r" + std::string(30, '0') + "1\n").empty());
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, " + std::string(5000, 'q') + "\n").empty());
    // At most 32 component letters.
    EXPECT_EQ(3u, psInstruction("mov r0, r1." + std::string(32, 'x')).size());
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, r1." + std::string(33, 'x') + "\n").empty());
    // Register numbers and usage indices must fit their fields.
    EXPECT_EQ(Tokens({0x02000001, 0x800F0000, 0xA0E407FF}), psInstruction("mov r0, c2047"));
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, c2048\n").empty());
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, c99999999999999999999\n").empty());
    EXPECT_TRUE(assemble("vs_2_0\ndcl_texcoord16 v0\n").empty());
    // A source '.' with no component letters has no swizzle.
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, r1.\n").empty());
    EXPECT_TRUE(assemble("ps_2_0\nmov r0, r1.q\n").empty());
}

TEST(ShaderAssemble, IncludeFails) {
    EXPECT_TRUE(assemble("#include \"common.h\"\nps_2_0\nmov r0, t0\n").empty());
    // A bare "#include" line has too few tokens to be looked at.
    EXPECT_EQ(5u, assemble("#include\nps_2_0\nmov r0, t0\n").size());
}

TEST(ShaderAssemble, EngineSamplesAssemble) {
    for (const EngineShaderSample& sample : kEngineShaderSamples) {
        std::vector<DWORD> tokens = assemble(sample.text);
        EXPECT_GT(tokens.size(), 8u) << sample.name;
    }
}

TEST(D3DXAssembleShader, BufferHoldsTheTokens) {
    const char text[] = "ps_2_0\nmov r0, t0\n";
    LPD3DXBUFFER shader = nullptr;
    LPD3DXBUFFER errors = reinterpret_cast<LPD3DXBUFFER>(0x2);
    ASSERT_EQ(1, D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &shader, &errors));
    ASSERT_NE(nullptr, shader);
    EXPECT_EQ(reinterpret_cast<LPD3DXBUFFER>(0x2), errors);
    ASSERT_EQ(20u, shader->GetBufferSize());
    const DWORD expected[] = {0xFFFF0200, 0x02000001, 0x800F0000, 0xB0E40000, 0x0000FFFF};
    EXPECT_EQ(0, std::memcmp(expected, shader->GetBufferPointer(), sizeof(expected)));
    EXPECT_EQ(0u, shader->Release());
}

TEST(D3DXAssembleShader, FailureLeavesThePointer) {
    LPD3DXBUFFER shader = reinterpret_cast<LPD3DXBUFFER>(0x1);
    const char text[] = "ps_2_0\ndp2add r0, r1, r2, r3\n";
    EXPECT_EQ(0, D3DXAssembleShader(text, sizeof(text) - 1, nullptr, nullptr, 0, &shader, nullptr));
    EXPECT_EQ(reinterpret_cast<LPD3DXBUFFER>(0x1), shader);
    EXPECT_EQ(0, D3DXAssembleShader(nullptr, 0, nullptr, nullptr, 0, &shader, nullptr));
    EXPECT_EQ(reinterpret_cast<LPD3DXBUFFER>(0x1), shader);
    EXPECT_EQ(0, D3DXAssembleShader("ps_2_0", 6, nullptr, nullptr, 0, nullptr, nullptr));
}

TEST(ID3DXBuffer, ReferenceCountAndResize) {
    ID3DXBuffer* buffer = new ID3DXBuffer();
    EXPECT_EQ(nullptr, buffer->GetBufferPointer());
    EXPECT_EQ(0u, buffer->GetBufferSize());
    ASSERT_TRUE(buffer->Resize(16));
    EXPECT_EQ(16u, buffer->GetBufferSize());
    ASSERT_NE(nullptr, buffer->GetBufferPointer());
    std::memset(buffer->GetBufferPointer(), 0xAB, 16);
    ASSERT_TRUE(buffer->Resize(0));
    EXPECT_EQ(nullptr, buffer->GetBufferPointer());
    EXPECT_EQ(0u, buffer->GetBufferSize());
    ASSERT_TRUE(buffer->Resize(8));
    EXPECT_EQ(2u, buffer->AddRef());
    EXPECT_EQ(1u, buffer->Release());
    EXPECT_EQ(0u, buffer->Release());  // frees data and object (checked by the leak sanitizer)
}

}  // namespace
