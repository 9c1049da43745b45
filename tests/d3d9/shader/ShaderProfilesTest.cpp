// The assembler's output in the translator, and the translator's "d3d", "bytecode" and "arb1"
// profiles.
#include "d3d9/shader/EngineShaderSamples.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/shaderxlat.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A whole shader as 32-bit words, from the version token to the end token.
typedef std::vector<DWORD> Tokens;

// Copies the assembler's malloc-style buffer into a vector and frees it, so tests have nothing to
// release. Text that doesn't assemble gives an empty vector, which callers should assert on before
// using the tokens.
Tokens assemble(const char* text) {
    DWORD* tokens = nullptr;
    UINT bytes = AssembleShaderText(text, static_cast<UINT>(std::strlen(text)), &tokens);
    if (bytes == 0) {
        return {};
    }
    // The assembler reports bytes, the vector counts tokens of four bytes.
    Tokens out(tokens, tokens + bytes / 4);
    std::free(tokens);
    return out;
}

std::string errorsOf(const SHXLAT_translation* result) {
    std::string text;
    for (int i = 0; i < result->error_count; ++i) {
        text += std::string(result->errors[i].error) + " @" + std::to_string(result->errors[i].error_position) + "\n";
    }
    return text;
}

// A translation freed at the end of the scope.
struct Translation {
    // Owned by this object and freed in its destructor. Pass a Translation by reference, since a
    // copy would free the same result a second time.
    const SHXLAT_translation* result;
    // The default of size_t(-1) stands for the whole vector, that is four bytes per token.
    Translation(const char* profile, const Tokens& tokens, size_t bytes = size_t(-1))
        : result(SHXLAT_translate(profile, tokens.data(),
                                  static_cast<unsigned>(bytes == size_t(-1) ? tokens.size() * 4 : bytes), nullptr, 0,
                                  nullptr, nullptr, nullptr)) {}
    explicit Translation(const SHXLAT_translation* r) : result(r) {}
    ~Translation() { SHXLAT_freeTranslation(result); }
    const SHXLAT_translation* operator->() const { return result; }
    // Gives an empty string when there is no output, so a comparison after a failed translation
    // reports a mismatch and doesn't read a null pointer.
    std::string text() const { return result->output ? std::string(result->output, result->output_len) : ""; }
};

// Takes the size in bytes so that a test can pass a length that ends inside a token. The caller
// owns the result and hands it to the explicit Translation constructor.
const SHXLAT_translation* translateBytecode(const Tokens& tokens, size_t bytes) {
    return SHXLAT_translate("bytecode", tokens.data(), static_cast<unsigned>(bytes), nullptr, 0, nullptr, nullptr,
                            nullptr);
}

// Token builders for what the assembler cannot write.
DWORD ins(DWORD opcode, DWORD length, DWORD controls = 0) {
    // Opcode in the low 16 bits, controls from bit 16, number of following tokens from bit 24. For
    // example ins(94, 3, 1) is 0x0301005E.
    return opcode | (controls << 16) | (length << 24);
}
DWORD reg(DWORD type, DWORD number) {
    // The five-bit register type is split: its low three bits go to bits 28 to 30, the upper two
    // to bits 11 and 12. Type 19 is binary 10011, so reg(19, 0) is 0xB0001000. The number must
    // stay below 2048 to keep clear of bit 11.
    return 0x80000000u | number | ((type & 7) << 28) | ((type & 0x18) << 8);
}
DWORD dst(DWORD type, DWORD number, DWORD mask = 0xF, DWORD mod = 0, DWORD shift = 0) {
    return reg(type, number) | (mask << 16) | (mod << 20) | (shift << 24);
}
DWORD src(DWORD type, DWORD number, DWORD swizzle = 0xE4, DWORD mod = 0, bool relative = false) {
    // The swizzle uses two bits per component with x lowest: 0xE4 is .xyzw, 0xC9 is .yzxw and 0xFF
    // is .w. The relative flag sets bit 13, after which the stream must hold one more token for
    // the address register.
    return reg(type, number) | (swizzle << 16) | (mod << 24) | (relative ? 0x2000u : 0u);
}
DWORD bits(float f) {
    // Copies the bit pattern, as a cast would convert the value: 1.5f becomes 0x3FC00000.
    DWORD d;
    std::memcpy(&d, &f, 4);
    return d;
}

// Two round trips per sample: through the d3d listing and back through the assembler, and through
// the bytecode profile, which must return the bytes as they went in.
TEST(ShaderProfiles, EngineSamplesTranslateCleanly) {
    for (const EngineShaderSample& sample : kEngineShaderSamples) {
        Tokens tokens = assemble(sample.text);
        ASSERT_FALSE(tokens.empty()) << sample.name;

        // The listing of the assembled shader assembles back to the same tokens.
        Translation d3d("d3d", tokens);
        ASSERT_EQ(0, d3d->error_count) << sample.name << "\n" << errorsOf(d3d.result);
        EXPECT_STREQ("d3d", d3d->profile);
        EXPECT_EQ(tokens, assemble(d3d.text().c_str())) << sample.name << "\n" << d3d.text();
        // The high word of the version token tells the kind: 0xFFFF is a pixel shader, reported as
        // type 1, and 0xFFFE a vertex shader, reported as 2.
        EXPECT_EQ(tokens[0] >> 16 == 0xFFFF ? 1 : 2, d3d->shader_type);
        // Holds as long as the samples are all written for shader model 2.
        EXPECT_EQ(2, d3d->major_ver);
        EXPECT_GT(d3d->instruction_count, 0);

        Translation bytecode(translateBytecode(tokens, tokens.size() * 4));
        ASSERT_EQ(0, bytecode->error_count) << errorsOf(bytecode.result);
        ASSERT_EQ(tokens.size() * 4, size_t(bytecode->output_len));
        EXPECT_EQ(0, std::memcmp(tokens.data(), bytecode->output, tokens.size() * 4)) << sample.name;
    }
}

// Asks only for an error-free, non-empty result; the GLSL text itself isn't compared.
TEST(ShaderProfiles, EngineSamplesTranslateToGlsl) {
    for (const EngineShaderSample& sample : kEngineShaderSamples) {
        Tokens tokens = assemble(sample.text);
        ASSERT_FALSE(tokens.empty()) << sample.name;
        Translation glsl("glsl", tokens);
        ASSERT_EQ(0, glsl->error_count) << sample.name << "\n" << errorsOf(glsl.result);
        EXPECT_GT(glsl->output_len, 0) << sample.name;
        EXPECT_STREQ("glsl", glsl->profile);
    }
}

TEST(ShaderProfiles, D3DListingOfDefinitionsAndRelativeAddressing) {
    // The MOV to r0 has length 3 because its source c4 is relative: the extra token 0xB0000000 is
    // register type 3 with swizzle 0, which lists as a0.x. In the declaration 0x80020005 the low
    // bits are usage 5, texcoord, and bits 16 to 19 the index 2. The DEFB value 7 lists as true,
    // like other nonzero values.
    const Tokens tokens = {
        0xFFFE0200,
        ins(81, 5),
        dst(2, 0),
        bits(1.5f),
        bits(-2.0f),
        bits(0.0f),
        bits(0.25f),
        ins(48, 5),
        dst(7, 0),
        3,
        0,
        1,
        DWORD(-4),
        ins(47, 2),
        dst(14, 1),
        7,
        ins(31, 2),
        0x80000000,
        dst(1, 0),
        ins(31, 2),
        0x80020005,
        dst(1, 1),
        ins(46, 2),
        dst(3, 0, 0x1),
        src(1, 1, 0x00),
        ins(1, 3),
        dst(0, 0),
        src(2, 4, 0xE4, 0, true),
        0xB0000000,
        ins(20, 3),
        dst(4, 0),
        src(1, 0),
        src(2, 0),
        ins(2, 3),
        dst(6, 0, 0x3, 1),
        src(0, 0, 0xC9, 1),
        src(0, 0),
        ins(1, 2),
        dst(4, 1, 0x1),
        src(0, 0, 0xFF),
        0x0000FFFF,
    };
    Translation d3d("d3d", tokens);
    ASSERT_EQ(0, d3d->error_count) << errorsOf(d3d.result);
    EXPECT_EQ("vs_2_0\n"
              "def c0, 1.5, -2, 0, 0.25\n"
              "defi i0, 3, 0, 1, -4\n"
              "defb b1, true\n"
              "dcl_position v0\n"
              "dcl_texcoord2 v1\n"
              "mova a0.x, v1.x\n"
              "mov r0, c4[a0.x]\n"
              "m4x4 oPos, v0, c0\n"
              "add_sat oT0.xy, -r0.yzxw, r0\n"
              "mov oFog.x, r0.w\n"
              "end\n",
              d3d.text());
    // Register names carry no shader prefix.
    bool sawC4 = false;
    for (int i = 0; i < d3d->uniform_count; ++i) {
        sawC4 = sawC4 || std::string(d3d->uniforms[i].name) == "c4";
    }
    EXPECT_TRUE(sawC4);
    ASSERT_EQ(2, d3d->attribute_count);
    EXPECT_STREQ("v0", d3d->attributes[0].name);

    // Without a constant table the "glsl" path refuses c4[a0.x]; these profiles need none.
    Translation bytecode(translateBytecode(tokens, tokens.size() * 4));
    EXPECT_EQ(0, bytecode->error_count) << errorsOf(bytecode.result);
}

TEST(ShaderProfiles, D3DListingOfModifiersAndPhase) {
    // Shader model 1 tokens have length 0, so the operand count must come from the opcode and
    // version. Register type 3 is t0 here, though a0 in the vertex shader above. The result shift
    // is a signed four-bit number: 1 gives _x2, and 15 is -1 and gives _d2.
    const Tokens tokens = {
        0xFFFF0104,         ins(66, 0),
        dst(0, 0),          src(3, 0),
        ins(2, 0),          dst(0, 1, 0x7, 0, 1),
        src(0, 0, 0xE4, 4), src(3, 1, 0xE4, 6),
        0x0000FFFD,         ins(1, 0),
        dst(0, 0, 0xF, 1),  src(0, 1, 0xFF, 3),
        ins(5, 0),          dst(0, 2, 0xF, 0, 15),
        src(0, 0, 0xE4, 2), src(0, 1, 0xE4, 7),
        0x0000FFFF,
    };
    Translation d3d("d3d", tokens);
    ASSERT_EQ(0, d3d->error_count) << errorsOf(d3d.result);
    EXPECT_EQ("ps_1_4\n"
              "texld r0, t0\n"
              "add_x2 r1.xyz, r0_bx2, 1-t1\n"
              "phase\n"
              "mov_sat r0, -r1_bias.w\n"
              "mul_d2 r2, r0_bias, r1_x2\n"
              "end\n",
              d3d.text());
}

TEST(ShaderProfiles, D3DListingOfControlsAndPredicates) {
    // Controls select the comparison for SETP and IF, 1 for _gt and 4 for _lt, but turn TEXLD into
    // texldp. Bit 28, added with 0x10000000, marks the instruction as predicated; the predicate is
    // its last operand here and is listed in front, with modifier 13 as the "!".
    const Tokens tokens = {
        0xFFFF0300,
        ins(31, 2),
        0x80010005,
        dst(1, 0, 0x3),
        ins(31, 2),
        0x90000000,
        dst(10, 0),
        ins(94, 3, 1),
        dst(19, 0, 0x1),
        src(1, 0, 0x00),
        src(2, 0, 0x00),
        ins(41, 2, 4),
        src(1, 0, 0x00),
        src(2, 1, 0x55),
        ins(66, 4, 1) | 0x10000000,
        dst(0, 0),
        src(1, 0),
        src(10, 0),
        src(19, 0, 0x00, 13),
        ins(43, 0),
        ins(1, 2),
        dst(8, 0, 0xF, 2),
        src(0, 0, 0xE4, 11),
        ins(1, 2),
        dst(8, 1),
        src(0, 0),  // after oC0: validated, not listed
        0x0000FFFF,
    };
    Translation d3d("d3d", tokens);
    ASSERT_EQ(0, d3d->error_count) << errorsOf(d3d.result);
    EXPECT_EQ("ps_3_0\n"
              "dcl_texcoord1 v0.xy\n"
              "dcl_2d s0\n"
              "setp_gt p0.x, v0.x, c0.x\n"
              "if_lt v0.x, c1.y\n"
              "(!p0.x) texldp r0, v0, s0\n"
              "endif\n"
              "mov_pp oC0, r0_abs\n"
              "end\n",
              d3d.text());
    ASSERT_EQ(1, d3d->sampler_count);
    EXPECT_STREQ("s0", d3d->samplers[0].name);
}

TEST(ShaderProfiles, D3DVersionLines) {
    struct Case {
        DWORD version;
        const char* text;
    };
    // The low byte of the version is the minor number, with 0xFF listed as sw and 1 under model 2
    // as x.
    const Case cases[] = {
        {0xFFFE0101, "vs_1_1\nend\n"},
        {0xFFFE02FF, "vs_2_sw\nend\n"},
        {0xFFFF0201, "ps_2_x\nend\n"},
        {0xFFFF0300, "ps_3_0\nend\n"},
    };
    for (const Case& c : cases) {
        // A version and an end token already make a complete shader.
        Translation d3d("d3d", Tokens{c.version, 0x0000FFFF});
        ASSERT_EQ(0, d3d->error_count) << errorsOf(d3d.result);
        EXPECT_EQ(c.text, d3d.text());
    }
    // Errors of the parser reach the result as with any profile.
    Translation bad("d3d", Tokens{0xFFFE0400, 0x0000FFFF});
    EXPECT_EQ(1, bad->error_count);
    EXPECT_EQ(nullptr, bad->output);
}

TEST(ShaderProfiles, BytecodeIsTheInputUnchanged) {
    const Tokens tokens = assemble(kEngineShaderSamples[0].text);
    ASSERT_FALSE(tokens.empty());
    // A remainder below one token is not part of the byte code.
    Tokens padded = tokens;
    // Gives the three surplus bytes passed below something to lie in, so the read stays inside the
    // vector.
    padded.push_back(0xAAAAAAAA);
    Translation cut(translateBytecode(padded, tokens.size() * 4 + 3));
    ASSERT_EQ(0, cut->error_count) << errorsOf(cut.result);
    // With n tokens the size passed is 4n + 3, and the output must be cut to 4n.
    ASSERT_EQ(tokens.size() * 4, size_t(cut->output_len));
    EXPECT_EQ(0, std::memcmp(tokens.data(), cut->output, tokens.size() * 4));
    // The terminator lies behind the counted length, so output_len doesn't include it.
    EXPECT_EQ('\0', cut->output[cut->output_len]);
    ASSERT_GT(cut->uniform_count, 0);
    EXPECT_EQ('c', cut->uniforms[0].name[0]);
    EXPECT_STREQ("bytecode", cut->profile);
}

TEST(ShaderProfiles, ArbProfilesAreKnownButRecordAnError) {
    const Tokens tokens = assemble(kEngineShaderSamples[0].text);
    for (const char* name : {"arb1", "nv2", "nv3", "nv4"}) {
        Translation result(name, tokens);
        // At least one error must exist before errors[0] is read below.
        ASSERT_GE(result->error_count, 1) << name;
        // The name has to be recognised: the error may not be the one for an unknown profile.
        EXPECT_EQ(std::string::npos, std::string(result->errors[0].error).find("unknown")) << name;
        EXPECT_EQ(nullptr, result->output) << name;
        EXPECT_EQ(nullptr, result->profile) << name;
    }
}

}  // namespace
