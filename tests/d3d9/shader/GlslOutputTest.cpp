// The "glsl" profile: program text (golden), the text of each instruction, the packing of
// constant registers, its refusals, and the output compiled, linked and drawn with Mesa in
// OpenGL ES 2.0 mode.
#include "d3d9/shader/EngineShaderSamples.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/TokenStream.h"
#include "d3d9/shader/shaderxlat.h"
#include "d3d9/shader/shaderxlat_glsl.h"
#include "platform/GLView.h"

#include <GLES2/gl2.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

using namespace shxtest;

namespace {

// The numbers are Direct3D's own declaration usages and end up in the dcl tokens, so they must not
// be renumbered. The gaps are usages that these tests do not need.
enum Usage {
    POSITION = 0,
    NORMAL = 3,
    PSIZE = 4,
    TEXCOORD = 5,
    COLOR = 10,
    FOG = 11,
};
// Direct3D's sampler type numbers as a dcl token carries them, before they are shifted into place.
enum TextureType {
    TEX_2D = 2,
    TEX_CUBE = 3,
    TEX_VOLUME = 4,
};

// Owns one translation for the length of a test. A copy would free the same translation twice,
// which is why the helpers below hand it out through a unique_ptr.
struct GlslResult {
    const SHXLAT_translation* r = nullptr;
    std::string text;
    std::vector<std::string> errors;
    ~GlslResult() { SHXLAT_freeTranslation(r); }
    // Success needs both an output and an empty error list, so a program delivered together with
    // an error still counts as a failure.
    bool Ok() const { return r && r->output && errors.empty(); }
    // Joins the messages one to a line, for the text that a failed assertion prints.
    std::string Errors() const {
        std::string all;
        for (const std::string& e : errors)
            all += e + "\n";
        return all;
    }
    // Surrounding both strings with newlines makes only whole lines match, the first included.
    // Indentation counts, so a statement of the main body must be passed with its leading tab.
    bool HasLine(const std::string& line) const { return ("\n" + text).find("\n" + line + "\n") != std::string::npos; }
    // The message must match in full but may stand anywhere in the list, so further errors beside
    // it do not matter.
    bool HasError(const std::string& message) const {
        for (const std::string& e : errors)
            if (e == message)
                return true;
        return false;
    }
};

// A record is expected back even when the shader is refused, since its output and errors are read
// straight away. The null allocator arguments leave memory handling to the translator.
std::unique_ptr<GlslResult> TranslateGlsl(const std::vector<unsigned char>& bytes, const char* profile = "glsl") {
    auto out = std::make_unique<GlslResult>();
    out->r = SHXLAT_translate(profile, bytes.data(), unsigned(bytes.size()), nullptr, 0, nullptr, nullptr, nullptr);
    // A refused shader has no output, so the text stays empty; the length comes from the record,
    // not from a terminator.
    if (out->r->output)
        out->text.assign(out->r->output, size_t(out->r->output_len));
    // An error without text is stored as an empty string, which keeps the number of entries equal
    // to error_count and still makes Ok() false.
    for (int i = 0; i < out->r->error_count; i++)
        out->errors.push_back(out->r->errors[i].error ? out->r->errors[i].error : "");
    return out;
}

std::unique_ptr<GlslResult> TranslateGlsl(const TokenStream& s, const char* profile = "glsl") {
    return TranslateGlsl(s.Bytes(), profile);
}

// An empty result means that the text did not assemble. Callers check for it directly or find out
// when the translation fails.
std::vector<unsigned char> Assemble(const char* text) {
    DWORD* tokens = nullptr;
    const UINT size = AssembleShaderText(text, UINT(std::strlen(text)), &tokens);
    std::vector<unsigned char> bytes;
    // The size is in bytes, not tokens, as the pointer arithmetic on unsigned char shows. The
    // token block belongs to the caller and is released with free once it has been copied.
    if (size && tokens) {
        bytes.assign(reinterpret_cast<unsigned char*>(tokens), reinterpret_cast<unsigned char*>(tokens) + size);
        std::free(tokens);
    }
    return bytes;
}

// --- golden programs --------------------------------------------------------------------------

TEST(GlslOutput, VertexShaderExampleIsWrittenLineForLine) {
    // Only c0 to c3 are reached, through the four rows of m4x4, so the expected uniform array has
    // four elements. The closing z line converts depth ranges: Direct3D's clip z runs from 0 to w
    // and GL's from -w to w, so z = 0 becomes -w and z = w stays w.
    TokenStream s = TokenStream::VS(2, 0);
    s.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0)).Dcl(DclUsage(TEXCOORD), Dst(R_INPUT, 1));
    s.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
    s.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_INPUT, 1)}).End();
    auto out = TranslateGlsl(s);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    EXPECT_EQ(out->text,
              "#version 100\n"
              "uniform highp vec4 vs_uniforms_vec4_m[4];\n"
              "#define vs_c0 vs_uniforms_vec4_m[0]\n"
              "#define vs_c1 vs_uniforms_vec4_m[1]\n"
              "#define vs_c2 vs_uniforms_vec4_m[2]\n"
              "#define vs_c3 vs_uniforms_vec4_m[3]\n"
              "attribute highp vec4 vs_v0;\n"
              "#define vs_oPos gl_Position\n"
              "varying mediump vec4 TexCoord0;\n"
              "#define vs_oT0 TexCoord0\n"
              "attribute highp vec4 vs_v1;\n"
              "\n"
              "void main()\n"
              "{\n"
              "\tvs_oT0 = vec4(0.0);\n"
              "\tvs_oPos = vec4(dot(vs_v0, vs_c0), dot(vs_v0, vs_c1), dot(vs_v0, vs_c2), dot(vs_v0, vs_c3));\n"
              "\tvs_oT0 = vs_v1;\n"
              "\tgl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
              "}\n"
              "\n");
    // The profile name is reported apart from the program text.
    EXPECT_STREQ(out->r->profile, "glsl");
}

TEST(GlslOutput, PixelShaderExampleGainsOnlyTheDefaultPrecision) {
    // GLSL ES gives fragment shaders no default precision for floats, hence the extra precision
    // line that the vertex program lacks. The lookup takes only .xy of t0 because s0 is declared
    // as a 2D sampler.
    auto bytes = Assemble("ps_2_0\ndcl t0\ndcl_2d s0\ntexld r0, t0, s0\nmul r0, r0, c0\nmov oC0, r0\n");
    ASSERT_FALSE(bytes.empty());
    auto out = TranslateGlsl(bytes);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    EXPECT_EQ(out->text, "#version 100\n"
                         "precision mediump float;\n"
                         "uniform mediump vec4 ps_uniforms_vec4_m[1];\n"
                         "mediump vec4 ps_r0;\n"
                         "#define ps_c0 ps_uniforms_vec4_m[0]\n"
                         "uniform lowp sampler2D ps_s0;\n"
                         "varying mediump vec4 TexCoord0;\n"
                         "#define ps_t0 TexCoord0\n"
                         "#define ps_oC0 gl_FragColor\n"
                         "\n"
                         "void main()\n"
                         "{\n"
                         "\tps_r0 = texture2D(ps_s0, ps_t0.xy);\n"
                         "\tps_r0 = ps_r0 * ps_c0;\n"
                         "\tps_oC0 = ps_r0;\n"
                         "}\n"
                         "\n");
}

// Below shader model 2.0 an instruction token carries no length: the assembler leaves the field
// zero and the translator refuses anything else, so shader model 1 text must still translate.
TEST(GlslOutput, ShaderModelOneTextTranslates) {
    // In ps_1_4 the colour is whatever r0 holds at the end, so the pixel text is complete without
    // writing oC0.
    for (const char* text :
         {"vs_1_1\ndcl_position v0\nm4x4 oPos, v0, c0\nmov oT0, v0\n", "ps_1_4\nmov r0, c0\nmul r0, r0, c1\n"}) {
        auto out = TranslateGlsl(Assemble(text));
        EXPECT_TRUE(out->Ok()) << text << out->Errors();
    }
}

TEST(GlslOutput, Glsl120WritesItsVersionAndNoGlslEsAdditions) {
    auto out = TranslateGlsl(Assemble("ps_2_0\ndcl t0\nmov oC0, t0\n"), "glsl120");
    ASSERT_TRUE(out->Ok()) << out->Errors();
    // rfind with position 0 can match only at the very start, which makes this a prefix test:
    // nothing may stand between the version line and the first declaration.
    EXPECT_EQ(out->text.rfind("#version 120\nvarying mediump vec4 TexCoord0;\n", 0), 0u) << out->text;
    EXPECT_EQ(out->text.find("precision"), std::string::npos);
    // The record names the profile "glsl" even when "glsl120" was requested.
    EXPECT_STREQ(out->r->profile, "glsl");
}

// --- the text of each instruction ---------------------------------------------------------------

struct InstCase {
    const char* expected;  // a line of the main body, without its tab
    // Kept without its end token, because the test loop may still have to append an instruction
    // before closing it.
    TokenStream stream;
};

TokenStream VS3() {
    return TokenStream::VS(3, 0);
}
// Declares s0 as a 2D sampler and s1 as a cube sampler, so cases can choose the kind of lookup by
// register number.
TokenStream PS3() {
    TokenStream s = TokenStream::PS(3, 0);
    s.Dcl(DclSampler(TEX_2D), Dst(R_SAMPLER, 0)).Dcl(DclSampler(TEX_CUBE), Dst(R_SAMPLER, 1));
    return s;
}
// Destination token for a temporary register. The mask has one bit per component, x = 1, y = 2, z
// = 4 and w = 8, so 0xB writes x, y and w.
uint32_t R(int n, int mask = 0xF) {
    return Dst(R_TEMP, n, mask);
}
// Source token for a temporary register. The modifier is Direct3D's number; among the cases below,
// 1 negates, 11 takes the absolute value and 12 negates the absolute value.
uint32_t Rs(int n, int swizzle = SWZ_XYZW, int mod = 0) {
    return Src(R_TEMP, n, swizzle, mod);
}

TEST(GlslOutput, EachInstructionWritesItsOperation) {
    const int XXXX = SWZ_XXXX, YYYY = SWZ_YYYY, WWWW = SWZ_WWWW;
    std::vector<InstCase> cases;
    // The stream is taken by value and moved into the list, so each case owns its tokens and the
    // loop at the end can extend them.
    auto add = [&cases](const char* expected, TokenStream s) { cases.push_back({expected, std::move(s)}); };
    // The mask narrows the source too: writing only x and y reads only .xy of r1, which keeps both
    // sides the same GLSL type.
    add("vs_r0.xy = vs_r1.xy;", VS3().Inst(MOV, {R(0, 3), Rs(1)}));
    add("vs_r0 = vs_r1 + -vs_r2;", VS3().Inst(ADD, {R(0), Rs(1), Rs(2, SWZ_XYZW, 1)}));
    // Only w is written, so each source contributes the component its swizzle puts in the w
    // position: x for the replicated r1 and w for r2.
    add("vs_r0.w = vs_r1.x - abs(vs_r2.w);", VS3().Inst(SUB, {R(0, 8), Rs(1, XXXX), Rs(2, SWZ_XYZW, 11)}));
    add("vs_r0 = (vs_r1 * vs_r2) + -abs(vs_r3);", VS3().Inst(MAD, {R(0), Rs(1), Rs(2), Rs(3, SWZ_XYZW, 12)}));
    add("vs_r0.x = 1.0 / vs_r1.w;", VS3().Inst(RCP, {R(0, 1), Rs(1, WWWW)}));
    add("vs_r0.xy = inversesqrt(vs_r1.xx);", VS3().Inst(RSQ, {R(0, 3), Rs(1, XXXX)}));
    add("vs_r0.xyz = vec3(dot(vs_r1.xyz, vs_r2.xyz));", VS3().Inst(DP3, {R(0, 7), Rs(1), Rs(2)}));
    add("vs_r0.x = dot(vs_r1, vs_r2);", VS3().Inst(DP4, {R(0, 1), Rs(1), Rs(2)}));
    add("vs_r0 = min(vs_r1, vs_r2);", VS3().Inst(MIN, {R(0), Rs(1), Rs(2)}));
    add("vs_r0 = max(vs_r1, vs_r2);", VS3().Inst(MAX, {R(0), Rs(1), Rs(2)}));
    // GLSL's < works on scalars only. A single component uses the operator, while wider masks need
    // lessThan and its relatives, with the boolean vector converted to floats.
    add("vs_r0.x = float(vs_r1.x < vs_r2.x);", VS3().Inst(SLT, {R(0, 1), Rs(1), Rs(2)}));
    add("vs_r0.xyz = vec3(lessThan(vs_r1.xyz, vs_r2.xyz));", VS3().Inst(SLT, {R(0, 7), Rs(1), Rs(2)}));
    add("vs_r0.yz = vec2(greaterThanEqual(vs_r1.yz, vs_r2.yz));", VS3().Inst(SGE, {R(0, 6), Rs(1), Rs(2)}));
    add("vs_r0 = exp2(vs_r1.xxxx);", VS3().Inst(EXP, {R(0), Rs(1, XXXX)}));
    add("vs_r0.x = exp2(vs_r1.x);", VS3().Inst(EXPP, {R(0, 1), Rs(1, XXXX)}));
    add("vs_r0.x = log2(vs_r1.y);", VS3().Inst(LOG, {R(0, 1), Rs(1, YYYY)}));
    add("vs_r0.x = log2(vs_r1.x);", VS3().Inst(LOGP, {R(0, 1), Rs(1, XXXX)}));
    add("vs_r0 = LIT(vs_r1);", VS3().Inst(LIT, {R(0), Rs(1)}));
    add("vs_r0 = vec4(1.0, vs_r1.y * vs_r2.y, vs_r1.z, vs_r2.w);", VS3().Inst(DST, {R(0), Rs(1), Rs(2)}));
    // The operands change order: lrp computes s0 * (s1 - s2) + s2, while mix(a, b, t) takes the
    // weight last and the value for weight 0 first.
    add("vs_r0 = mix(vs_r3, vs_r2, vs_r1);", VS3().Inst(LRP, {R(0), Rs(1), Rs(2), Rs(3)}));
    add("vs_r0.xy = fract(vs_r1.xy);", VS3().Inst(FRC, {R(0, 3), Rs(1)}));
    // The matrix operand names only its first row; a three-row product starting at c4 also reads
    // c5 and c6.
    add("vs_r0.xyz = vec3(dot(vs_r1, vs_c4), dot(vs_r1, vs_c5), dot(vs_r1, vs_c6));",
        VS3().Inst(M4X3, {R(0, 7), Rs(1), Src(R_CONST, 4)}));
    add("vs_r0 = vec4(dot(vs_r1.xyz, vs_c4.xyz), dot(vs_r1.xyz, vs_c5.xyz), dot(vs_r1.xyz, vs_c6.xyz), "
        "dot(vs_r1.xyz, vs_c7.xyz));",
        VS3().Inst(M3X4, {R(0), Rs(1), Src(R_CONST, 4)}));
    add("vs_r0.xyz = vec3(dot(vs_r1.xyz, vs_c4.xyz), dot(vs_r1.xyz, vs_c5.xyz), dot(vs_r1.xyz, vs_c6.xyz));",
        VS3().Inst(M3X3, {R(0, 7), Rs(1), Src(R_CONST, 4)}));
    add("vs_r0.xy = vec2(dot(vs_r1.xyz, vs_c4.xyz), dot(vs_r1.xyz, vs_c5.xyz));",
        VS3().Inst(M3X2, {R(0, 3), Rs(1), Src(R_CONST, 4)}));
    add("vs_r0.x = pow(abs(vs_r1.x), vs_r2.y);", VS3().Inst(POW, {R(0, 1), Rs(1, XXXX), Rs(2, YYYY)}));
    add("vs_r0.xyz = cross(vs_r1.xyz, vs_r2.xyz);", VS3().Inst(CRS, {R(0, 7), Rs(1), Rs(2)}));
    // Mask 5 is x and z. The cross product needs full three-component operands, so it is computed
    // whole and the wanted components are picked from the result.
    add("vs_r0.xz = cross(vs_r1.xyz, vs_r2.xyz).xz;", VS3().Inst(CRS, {R(0, 5), Rs(1), Rs(2)}));
    // The second and third operands are scratch registers of the Direct3D instruction and leave no
    // trace in the output.
    add("vs_r0 = sign(vs_r1);", VS3().Inst(SGN, {R(0), Rs(1), Rs(2), Rs(3)}));
    add("vs_r0 = abs(vs_r1);", VS3().Inst(ABS, {R(0), Rs(1)}));
    // The w component must not affect the length, so a four-component result normalizes a vector
    // whose last component is 0.0.
    add("vs_r0 = normalize(vec4(vs_r1.xyz,0.0));", VS3().Inst(NRM, {R(0), Rs(1)}));
    add("vs_r0.xyz = normalize(vs_r1.xyz);", VS3().Inst(NRM, {R(0, 7), Rs(1)}));
    add("vs_r0.xy = normalize(vs_r1.xyz).xy;", VS3().Inst(NRM, {R(0, 3), Rs(1)}));
    // The mask chooses the function: x receives the cosine and y the sine, and with both set a
    // vec2 holds them in that order.
    add("vs_r0.x = cos(vs_r1.w);", VS3().Inst(SINCOS, {R(0, 1), Rs(1, WWWW)}));
    add("vs_r0.y = sin(vs_r1.x);", VS3().Inst(SINCOS, {R(0, 2), Rs(1, XXXX)}));
    add("vs_r0.xy = vec2(cos(vs_r1.x), sin(vs_r1.x));", VS3().Inst(SINCOS, {R(0, 3), Rs(1, XXXX)}));
    // In shader model 2.0 the instruction carries two extra constant operands. They are accepted
    // and dropped, so the text equals the 3.0 form.
    add("vs_r0.xy = vec2(cos(vs_r1.x), sin(vs_r1.x));",
        TokenStream::VS(2, 0).Inst(SINCOS, {R(0, 3), Rs(1, XXXX), Src(R_CONST, 0), Src(R_CONST, 1)}));
    // The address register takes the nearest integer, with halves going away from zero: -1.5 gives
    // floor(1.5 + 0.5) = 2, times the sign, so -2.
    add("vs_a0.x = int(floor(abs(vs_r1.y) + 0.5) * sign(vs_r1.y));",
        VS3().Inst(MOVA, {Dst(R_ADDR, 0, 1), Rs(1, YYYY)}));
    add("vs_a0.xy = ivec2(floor(abs(vs_r1.xy) + vec2(0.5)) * sign(vs_r1.xy));",
        VS3().Inst(MOVA, {Dst(R_ADDR, 0, 3), Rs(1)}));
    // The number in the last braces is the comparison control of the token: 1 is greater, 2 equal,
    // 3 greater or equal, 4 less, 5 not equal and 6 less or equal.
    add("vs_p0.x = (vs_r1.x > vs_r2.x);", VS3().Inst(SETP, {Dst(R_PREDICATE, 0, 1), Rs(1), Rs(2)}, {1}));
    add("vs_p0 = lessThanEqual(vs_r1, vs_r2);", VS3().Inst(SETP, {Dst(R_PREDICATE, 0), Rs(1), Rs(2)}, {6}));
    add("ps_p0 = (ps_r1.x != ps_r2.x);", PS3().Inst(SETP, {Dst(R_PREDICATE, 0), Rs(1), Rs(2)}, {5}));
    // 0xAA holds four two-bit selectors of value 2, which replicates z.
    add("ps_r0.x = dot(ps_r1.xy, ps_r2.xy) + ps_r3.z;", PS3().Inst(DP2ADD, {R(0, 1), Rs(1), Rs(2), Rs(3, 0xAA)}));
    add("ps_r0.xy = vec2(dot(ps_r1.xy, ps_r2.xy) + ps_r3.x);",
        PS3().Inst(DP2ADD, {R(0, 3), Rs(1), Rs(2), Rs(3, XXXX)}));
    add("ps_r0 = dFdx(ps_r1);", PS3().Inst(DSX, {R(0), Rs(1)}));
    // The derivative is negated because window y grows downwards in Direct3D and upwards in GL.
    add("ps_r0.zw = -dFdy(ps_r1.zw);", PS3().Inst(DSY, {R(0, 12), Rs(1)}));
    // A replicated selector lets one scalar test choose the whole vector. Selectors that differ
    // per component have a test of their own below.
    add("ps_r0 = ((ps_r1.x >= 0.0) ? ps_r2 : ps_r3);", PS3().Inst(CMP, {R(0), Rs(1, XXXX), Rs(2), Rs(3)}));
    add("ps_r0 = texture2D(ps_s0, ps_r1.xy);", PS3().Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 0)}));
    add("ps_r0.xy = texture2D(ps_s0, ps_r1.xy).xy;", PS3().Inst(TEXLD, {R(0, 3), Rs(1), Src(R_SAMPLER, 0)}));
    // The swizzle on the sampler operand reorders the fetched texel, not the coordinates.
    add("ps_r0 = texture2D(ps_s0, ps_r1.xy).wzyx;",
        PS3().Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 0, Swz(3, 2, 1, 0))}));
    // Control 1 asks for a projective lookup, which needs all four coordinates; control 2, in the
    // next case, passes w as the level-of-detail bias.
    add("ps_r0 = texture2DProj(ps_s0, ps_r1);", PS3().Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 0)}, {1}));
    add("ps_r0 = texture2D(ps_s0, ps_r1.xy, ps_r1.w);", PS3().Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 0)}, {2}));
    add("ps_r0 = textureCube(ps_s1, ps_r1.xyz);", PS3().Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 1)}));
    add("ps_r0 = texture2D(ps_s0, ps_r1.xy);", PS3().Inst(TEXLDL, {R(0), Rs(1), Src(R_SAMPLER, 0)}));
    add("ps_r0 = texture2DGrad(ps_s0, ps_r1.xy, ps_r2.xy, ps_r3.xy);",
        PS3().Inst(TEXLDD, {R(0), Rs(1), Src(R_SAMPLER, 0), Rs(2), Rs(3)}));
    // A single negative component is enough to discard the fragment.
    add("if (any(lessThan(ps_r2, vec4(0.0)))) discard;", PS3().Inst(TEXKILL, {R(2)}));
    // The last two destination arguments are saturation and a shift. The shift multiplies first
    // and the clamp follows, so the order in the text matters. Constants are limited to -1..1 when
    // a 1.x pixel shader reads them.
    add("ps_r0.xyz = clamp((ps_r1.xyz * clamp(ps_c0, -1.0, 1.0).xyz) * 2.0, vec3(0.0), vec3(1.0));",
        TokenStream::PS(1, 4).Inst(MUL, {Dst(R_TEMP, 0, 7, 1, 1), Rs(1), Src(R_CONST, 0)}));
    // The shift is a signed four-bit number: 15 stands for -1, which divides the result by 2.
    add("ps_r0.x = clamp((ps_r1.x) / 2.0, 0.0, 1.0);",
        TokenStream::PS(1, 4).Inst(MOV, {Dst(R_TEMP, 0, 1, 1, 15), Rs(1)}));
    // These source modifiers come from the 1.x pixel shaders: 2 subtracts one half, and in the
    // next case 5 is the negated x * 2 - 1 while 6 is 1 - x.
    add("ps_r0 = (ps_r1 - 0.5);", TokenStream::PS(1, 4).Inst(MOV, {R(0), Src(R_TEMP, 1, SWZ_XYZW, 2)}));
    add("ps_r0 = -(ps_r1 * 2.0 - 1.0) + (1.0 - clamp(ps_c0, -1.0, 1.0));",
        TokenStream::PS(1, 4).Inst(ADD, {R(0), Src(R_TEMP, 1, SWZ_XYZW, 5), Src(R_CONST, 0, SWZ_XYZW, 6)}));
    // Unlike cmp, which tests against zero, cnd tests whether its selector is greater than 0.5.
    add("ps_r0 = ((ps_r1.w > 0.5) ? ps_r2 : ps_r3);",
        TokenStream::PS(1, 4).Inst(CND, {R(0), Rs(1, WWWW), Rs(2), Rs(3)}));
    for (InstCase& c : cases) {
        // Pixel shaders from 2.0 on write their colour, oC0.
        const uint32_t version = c.stream.VersionToken();
        // The upper half of the version token is 0xFFFF for a pixel shader and the second-lowest
        // byte is the major version, so 0xFFFF0300 reads as pixel shader 3. Without the added mov
        // the translator would refuse the program for never writing its colour.
        if (version >> 16 == 0xFFFF && ((version >> 8) & 0xFF) >= 2)
            c.stream.Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)});
        c.stream.End();
        auto out = TranslateGlsl(c.stream);
        // This ASSERT stops at the first case that fails to translate, whereas a mere difference
        // in text lets the later cases run.
        ASSERT_TRUE(out->Ok()) << c.expected << "\n" << out->Errors();
        EXPECT_TRUE(out->HasLine(std::string("\t") + c.expected)) << c.expected << "\n" << out->text;
    }
}

TEST(GlslOutput, ComparisonsAreSplitIntoGroupsOfOneSelector) {
    // Mask 0xB writes x, y and w. The swizzle makes x depend on selector x, and both y and w on
    // selector y, so two statements are expected rather than three.
    auto out = TranslateGlsl(PS3()
                                 .Inst(CMP, {R(0, 0xB), Rs(1, Swz(0, 1, 0, 1)), Rs(2), Rs(3)})
                                 .Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)})
                                 .End());
    ASSERT_TRUE(out->Ok()) << out->Errors();
    EXPECT_TRUE(out->HasLine("\tps_r0.x = ((ps_r1.x >= 0.0) ? ps_r2.x : ps_r3.x);")) << out->text;
    EXPECT_TRUE(out->HasLine("\tps_r0.yw = ((ps_r1.y >= 0.0) ? ps_r2.yw : ps_r3.yw);")) << out->text;

    // With the identity swizzle every component has its own selector, so the comparison falls
    // apart into four scalar statements.
    auto identity =
        TranslateGlsl(PS3().Inst(CMP, {R(0), Rs(1), Rs(2), Rs(3)}).Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)}).End());
    ASSERT_TRUE(identity->Ok());
    for (const char* line :
         {"\tps_r0.x = ((ps_r1.x >= 0.0) ? ps_r2.x : ps_r3.x);", "\tps_r0.y = ((ps_r1.y >= 0.0) ? ps_r2.y : ps_r3.y);",
          "\tps_r0.z = ((ps_r1.z >= 0.0) ? ps_r2.z : ps_r3.z);", "\tps_r0.w = ((ps_r1.w >= 0.0) ? ps_r2.w : ps_r3.w);"})
        EXPECT_TRUE(identity->HasLine(line)) << line << "\n" << identity->text;
}

TEST(GlslOutput, SupportTextIsWrittenOnce) {
    auto out = TranslateGlsl(VS3().Inst(LIT, {R(0), Rs(1)}).Inst(LIT, {R(2, 3), Rs(3)}).End());
    ASSERT_TRUE(out->Ok()) << out->Errors();
    // The clamp on the power and both tests for positive input are part of the expected text.
    // Ending the match with the start of main also fixes the helper's place just before it.
    EXPECT_NE(out->text.find("vec4 LIT(const vec4 src)\n"
                             "{\n"
                             "\tfloat power = clamp(src.w, -127.9961, 127.9961);\n"
                             "\tvec4 retval = vec4(1.0, 0.0, 0.0, 1.0);\n"
                             "\tif (src.x > 0.0) {\n"
                             "\t\tretval.y = src.x;\n"
                             "\t\tif (src.y > 0.0) {\n"
                             "\t\t\tretval.z = pow(src.y, power);\n"
                             "\t\t}\n"
                             "\t}\n"
                             "\treturn retval;\n"
                             "}\n\n"
                             "void main()\n"),
              std::string::npos)
        << out->text;
    // The first and the last match coincide, so two uses of lit share one definition.
    EXPECT_EQ(out->text.find("LIT(const"), out->text.rfind("LIT(const"));
    EXPECT_TRUE(out->HasLine("\tvs_r2.xy = LIT(vs_r3).xy;")) << out->text;

    // One 2D and one cube lookup with gradients are translated together, to show that they share a
    // single support block.
    auto grad = TranslateGlsl(PS3()
                                  .Inst(TEXLDD, {R(0), Rs(1), Src(R_SAMPLER, 0), Rs(2), Rs(3)})
                                  .Inst(TEXLDD, {R(1), Rs(1), Src(R_SAMPLER, 1), Rs(2), Rs(3)})
                                  .Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)})
                                  .End());
    ASSERT_TRUE(grad->Ok()) << grad->Errors();
    // The block must stand directly after the version line, because GLSL wants extension
    // directives before any other program text.
    EXPECT_EQ(grad->text.rfind("#version 100\n#if defined(GL_ARB_shader_texture_lod)\n", 0), 0u) << grad->text;
    EXPECT_EQ(grad->text.find("#endif\n"), grad->text.rfind("#endif\n"));
    EXPECT_TRUE(grad->HasLine("\tps_r1 = textureCubeGrad(ps_s1, ps_r1.xyz, ps_r2.xy, ps_r3.xy);")) << grad->text;
}

TEST(GlslOutput, DefinedConstantsAreDeclarationsWithTrimmedLiterals) {
    TokenStream s = TokenStream::VS(2, 0);
    // The values cover the trimming rules: whole numbers keep ".0" so that they remain float
    // literals, 2.25 loses its trailing zeros, 0.0000001 shrinks to 0.0, and negative zero keeps
    // its sign.
    s.Def(0, 1.0f, 0.5f, 0.0000001f, 2.25f).Def(1, -3.0f, 100.0f, -0.0f, 1234567.0f);
    // Any non-zero value, here 7, makes a boolean true.
    s.DefI(0, 3, -1, 2, 0).DefB(0, 7).DefB(1, 0);
    s.Inst(ADD, {R(0), Src(R_CONST, 0), Src(R_CONST, 1)}).End();
    auto out = TranslateGlsl(s);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    EXPECT_TRUE(out->HasLine("const vec4 vs_c0 = vec4(1.0, 0.5, 0.0, 2.25);")) << out->text;
    EXPECT_TRUE(out->HasLine("const vec4 vs_c1 = vec4(-3.0, 100.0, -0.0, 1234567.0);")) << out->text;
    EXPECT_TRUE(out->HasLine("const ivec4 vs_i0 = ivec4(3, -1, 2, 0);")) << out->text;
    EXPECT_TRUE(out->HasLine("const bool vs_b0 = true;")) << out->text;
    EXPECT_TRUE(out->HasLine("const bool vs_b1 = false;")) << out->text;
    // Constants defined in the shader need no upload, so the program must not contain a single
    // uniform.
    EXPECT_EQ(out->text.find("uniform"), std::string::npos);

    // A literal of this size does not fit the formatting buffer. The translation has to be refused
    // as a whole, with no output, rather than deliver a cut-off number.
    for (float bad : {1e30f, -1e30f}) {
        auto big = TranslateGlsl(TokenStream::VS(2, 0).Def(0, 1.0f, bad, 0, 0).End());
        EXPECT_TRUE(big->HasError("BUG: internal buffer is too small")) << big->Errors();
        EXPECT_EQ(big->r->output, nullptr);
    }
    TokenStream nan = TokenStream::VS(2, 0);
    // The NaN is given as its raw bit pattern through a plain DEF instruction. NaN has no GLSL
    // literal, so it must be reported as an error.
    nan.Inst(DEF, {ConstDst(0), FloatBits(1.0f), 0x7FC00000u, 0, 0}).End();
    auto nanout = TranslateGlsl(nan);
    EXPECT_TRUE(nanout->HasError("DEF value is not a finite number")) << nanout->Errors();
}

// --- flow control ---------------------------------------------------------------------------------

TEST(GlslOutput, FlowControlAndSubroutines) {
    TokenStream s = TokenStream::VS(3, 0);
    // The constant table declares eight float registers from c10. Relative reads of c11 and c12
    // are resolved against that base, which gives the offsets 1 and 2 in the expected text.
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"Table", 2, 10, 8, {}}}, "vs_3_0"));
    s.DefI(0, 4, 1, 2, 0);
    s.Dcl(DclUsage(POSITION), Dst(R_OUTPUT, 0));
    // A nested rep needs a counter of its own, so the inner one becomes rep2. The separate rep
    // after this block is back at depth one and reuses rep1.
    s.Inst(REP, {Src(R_CONSTINT, 0)});
    s.Inst(REP, {Src(R_CONSTINT, 0)}).Inst(ENDREP, {});
    s.Inst(IF, {Src(R_CONSTBOOL, 0, SWZ_XXXX)});
    s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 0)});
    s.Inst(ELSE, {});
    // Comparison control 4 is "less" and the breakc below uses 3, "greater or equal". Both take
    // single components chosen by replicated swizzles.
    s.Inst(IFC, {Rs(0, SWZ_XXXX), Src(R_CONST, 1, SWZ_YYYY)}, {4});
    s.Inst(BREAK, {});
    s.Inst(ENDIF, {});
    s.Inst(BREAKC, {Rs(0, SWZ_XXXX), Rs(1, SWZ_XXXX)}, {3});
    s.Inst(ENDIF, {});
    s.Inst(ENDREP, {});
    s.Inst(REP, {Src(R_CONSTINT, 0)}).Inst(ENDREP, {});
    // The integer register supplies the iteration count in x, the starting value of aL in y and
    // the step in z. The counter is kept apart from aL, so the step cannot change how often the
    // loop runs.
    s.Inst(LOOP, {Src(R_LOOP, 0), Src(R_CONSTINT, 0)});
    s.Inst(MOV, {R(1), Src(R_CONST, 12, SWZ_XYZW, 0, true), Rel(R_LOOP)});
    // Label 1 reads the loop register, which in GLSL is a local of the caller's loop. It is
    // therefore passed as the parameter aL, while label 2 never touches it and takes none.
    s.Inst(CALL, {Src(R_LABEL, 1)});
    s.Inst(ENDLOOP, {});
    s.Inst(CALLNZ, {Src(R_LABEL, 2), Src(R_CONSTBOOL, 1, SWZ_XXXX)});
    s.Inst(MOV, {Dst(R_OUTPUT, 0), Rs(1)});
    // The ret that ends the main function is not written as a return, since the depth conversion
    // still has to follow it at the end of main.
    s.Inst(RET, {});
    s.Inst(LABEL, {Src(R_LABEL, 1)});
    s.Inst(ADD, {R(2), Rs(2), Src(R_CONST, 11, SWZ_XYZW, 0, true), Rel(R_LOOP)});
    s.Inst(RET, {});
    s.Inst(LABEL, {Src(R_LABEL, 2)});
    s.Inst(MOV, {R(3), Rs(2)});
    s.Inst(RET, {});
    s.End();
    auto out = TranslateGlsl(s);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    // The search string includes the opening brace, so it finds the definition and skips the
    // prototype, which ends in a semicolon.
    const std::string body = out->text.substr(out->text.find("void vs_l1(int aL)\n{"));
    // Subroutines follow the main function in the token stream but come before it in the text, and
    // main is written last.
    EXPECT_EQ(body, "void vs_l1(int aL)\n"
                    "{\n"
                    "\tvs_r2 = vs_r2 + vs_uniforms_vec4_array[(ARRAYBASE_10 + 1) + aL];\n"
                    "}\n"
                    "\n"
                    "void vs_l2()\n"
                    "{\n"
                    "\tvs_r3 = vs_r2;\n"
                    "}\n"
                    "\n"
                    "void main()\n"
                    "{\n"
                    "\tfor (int rep1 = 0; rep1 < vs_i0.x; rep1++) {\n"
                    "\t\tfor (int rep2 = 0; rep2 < vs_i0.x; rep2++) {\n"
                    "\t\t}\n"
                    "\t\tif (vs_b0) {\n"
                    "\t\t\tvs_r0 = vs_r0 + vs_c0;\n"
                    "\t\t} else {\n"
                    "\t\t\tif (vs_r0.x < vs_c1.y) {\n"
                    "\t\t\t\tbreak;\n"
                    "\t\t\t}\n"
                    "\t\t\tif (vs_r0.x >= vs_r1.x) { break; }\n"
                    "\t\t}\n"
                    "\t}\n"
                    "\tfor (int rep1 = 0; rep1 < vs_i0.x; rep1++) {\n"
                    "\t}\n"
                    "\t{\n"
                    "\t\tint aL = vs_i0.y;\n"
                    "\t\tfor (int aLcount = 0; aLcount < vs_i0.x; aLcount++, aL += vs_i0.z) {\n"
                    "\t\t\tvs_r1 = vs_uniforms_vec4_array[(ARRAYBASE_10 + 2) + aL];\n"
                    "\t\t\tvs_l1(aL);\n"
                    "\t\t}\n"
                    "\t}\n"
                    "\tif (vs_b1) { vs_l2(); }\n"
                    "\tvs_o0 = vs_r1;\n"
                    "\tgl_Position.z = gl_Position.z * 2.0 - gl_Position.w;\n"
                    "}\n"
                    "\n");
    // The prototypes let functions call each other regardless of the order in which their bodies
    // are written.
    EXPECT_TRUE(out->HasLine("void vs_l1(int aL);")) << out->text;
    EXPECT_TRUE(out->HasLine("void vs_l2();")) << out->text;
    EXPECT_TRUE(out->HasLine("#define ARRAYBASE_10 0")) << out->text;
    EXPECT_TRUE(out->HasLine("uniform highp vec4 vs_uniforms_vec4_array[8];")) << out->text;
    // Only b0 and b1 are read, so the boolean array has two elements.
    EXPECT_TRUE(out->HasLine("uniform bool vs_uniforms_bool_m[2];")) << out->text;
}

// --- declarations and packing ------------------------------------------------------------------

TEST(GlslOutput, PrecisionsSplitTheUniformArraysAndTheSlotsFollowTheRecords) {
    TokenStream s = TokenStream::VS(2, 0);
    // Each entry names a register first and its precision last: c3 is declared high (2) and c7 low
    // (0). c5 gets no entry and so shows the default.
    s.Comment(FourCC("PDCL"), {PdclEntry(3, 2, 2), PdclEntry(7, 2, 0), PdclEntry(0, 255, 2)});
    // The relatively addressed blocks are A, c10 to c19, and B, c30 to c33. Together they make the
    // 14 elements of the shared array.
    s.Comment(FourCC("CTAB"),
              BuildCtab(s.VersionToken(), {{"A", 2, 10, 10, {}}, {"B", 2, 30, 4, {}}, {"I", 1, 0, 2, {}}}));
    s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_CONST, 5, SWZ_XXXX)});
    s.Inst(ADD, {R(0), Src(R_CONST, 3), Src(R_CONST, 5)});
    s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 7)});
    s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 12, SWZ_XYZW, 0, true), Rel()});
    s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 30, SWZ_XYZW, 0, true), Rel()});
    // c11 is read directly but lies inside A, so it must refer to A's element in the shared array
    // and not get a second uniform.
    s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 11)});
    // The table lists two integer registers but only i1 is used, so the packed integer array has
    // one element and i1 sits at index 0.
    s.Inst(REP, {Src(R_CONSTINT, 1)}).Inst(ENDREP, {});
    s.Inst(IF, {Src(R_CONSTBOOL, 3, SWZ_XXXX)}).Inst(ENDIF, {});
    s.Inst(MOV, {Dst(R_RASTOUT, 0), Rs(0)}).End();
    auto out = TranslateGlsl(s);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    // A vertex shader's floats are highp unless declared low: c5, declared nothing, and r0 too.
    for (const char* line : {
             "uniform highp vec4 vs_uniforms_vec4_array[14];",
             "uniform lowp vec4 vs_uniforms_vec4_l[1];",
             "uniform highp vec4 vs_uniforms_vec4_m[1];",
             "highp vec4 vs_r0;",
             "uniform highp vec4 vs_uniforms_vec4_h[1];",
             "uniform mediump ivec4 vs_uniforms_ivec4_m[1];",
             "uniform bool vs_uniforms_bool_m[1];",
             "#define vs_c3 vs_uniforms_vec4_h[0]",
             "#define vs_c5 vs_uniforms_vec4_m[0]",
             "#define vs_c7 vs_uniforms_vec4_l[0]",
             "#define vs_c11 vs_uniforms_vec4_array[5]",
             "#define vs_i1 vs_uniforms_ivec4_m[0]",
             "#define vs_b3 vs_uniforms_bool_m[0]",
             "\tvs_r0 = vs_r0 + vs_uniforms_vec4_array[ARRAYBASE_30 + vs_a0.x];",
         })
        EXPECT_TRUE(out->HasLine(line)) << line << "\n" << out->text;
    // The array declared first (the constant table's last, B) starts the slots.
    EXPECT_TRUE(out->HasLine("#define ARRAYBASE_30 0")) << out->text;
    // B takes the first four elements, so A starts at 4. That puts c11 at 4 + 1 = 5 and c19 at 4 +
    // 9 = 13.
    EXPECT_TRUE(out->HasLine("#define ARRAYBASE_10 4")) << out->text;
    EXPECT_TRUE(out->HasLine("\tvs_r0 = vs_r0 + vs_uniforms_vec4_array[(ARRAYBASE_10 + 2) + vs_a0.x];")) << out->text;

    // The records say the same: each lands where its #define points.
    std::vector<shaderxlat::GlslUniformSlot> slots(size_t(out->r->uniform_count));
    // The function fills one slot for each uniform record, so the vector must be sized from
    // uniform_count beforehand.
    ASSERT_TRUE(shaderxlat::GlslUniformSlots(out->r, slots.data()));
    std::map<std::string, std::string> where;
    for (int i = 0; i < out->r->uniform_count; i++) {
        const SHXLAT_uniformInfo& u = out->r->uniforms[i];
        const char* letter = u.type == 0 ? "c" : u.type == 1 ? "i" : "b";
        // Expands a record that covers several registers into one map entry each, so single
        // registers can be compared with the #define lines checked above.
        for (int k = 0; k < slots[size_t(i)].count; k++)
            where[letter + std::to_string(u.index + k)] =
                std::string(slots[size_t(i)].array) + "[" + std::to_string(slots[size_t(i)].element + k) + "]";
    }
    EXPECT_EQ(where["c3"], "vs_uniforms_vec4_h[0]");
    EXPECT_EQ(where["c5"], "vs_uniforms_vec4_m[0]");
    EXPECT_EQ(where["c7"], "vs_uniforms_vec4_l[0]");
    EXPECT_EQ(where["c30"], "vs_uniforms_vec4_array[0]");
    EXPECT_EQ(where["c11"], "vs_uniforms_vec4_array[5]");
    EXPECT_EQ(where["c19"], "vs_uniforms_vec4_array[13]");
    EXPECT_EQ(where["i1"], "vs_uniforms_ivec4_m[0]");
    EXPECT_EQ(where["b3"], "vs_uniforms_bool_m[0]");
}

TEST(GlslOutput, DefinedConstantsReachedRelativelyFormAUniformArray) {
    TokenStream s = TokenStream::VS(2, 0);
    // The constant table is present but has no entries, so the array's extent can come only from
    // the run of def instructions, c10 to c13.
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {}));
    s.Def(10, 1, 2, 3, 4).Def(11, 5, 6, 7, 8).Def(12, 9, 10, 11, 12).Def(13, 0, 0, 0, 1);
    s.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0));
    s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_INPUT, 0, SWZ_XXXX)});
    s.Inst(MOV, {Dst(R_RASTOUT, 0), Src(R_CONST, 12, SWZ_XYZW, 0, true), Rel()});
    // c10 is the start of the run, so its index is the bare address register, whereas c12 above
    // needs the offset 2.
    s.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_CONST, 10, SWZ_XYZW, 0, true), Rel()}).End();
    auto out = TranslateGlsl(s);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    EXPECT_TRUE(out->HasLine("uniform highp vec4 vs_const_array_10_4[4];")) << out->text;
    EXPECT_TRUE(out->HasLine("\tvs_oPos = vs_const_array_10_4[2 + vs_a0.x];")) << out->text;
    EXPECT_TRUE(out->HasLine("\tvs_oD0 = vs_const_array_10_4[vs_a0.x];")) << out->text;
    // The four definitions share one record, and its constant flag marks the values as coming from
    // the shader's own definitions. GLSL ES 1.00 cannot initialise a constant array, so even
    // defined values need a uniform here.
    ASSERT_EQ(out->r->uniform_count, 1);
    EXPECT_EQ(out->r->uniforms[0].constant, 1);
    shaderxlat::GlslUniformSlot slot;
    ASSERT_TRUE(shaderxlat::GlslUniformSlots(out->r, &slot));
    EXPECT_STREQ(slot.array, "vs_const_array_10_4");
    EXPECT_EQ(slot.count, 4);
}

TEST(GlslOutput, InputsAndOutputsBecomeVaryingsAndBuiltIns) {
    // Several colour outputs use gl_FragData (oC1 is written first: writing oC0 ends the text).
    TokenStream mrt = TokenStream::PS(3, 0);
    mrt.Inst(MOV, {Dst(R_COLOROUT, 1), Src(R_CONST, 0)}).Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_CONST, 1)}).End();
    auto m = TranslateGlsl(mrt);
    ASSERT_TRUE(m->Ok()) << m->Errors();
    // With more than one colour output even oC0 moves to gl_FragData. The single-output shader
    // below keeps gl_FragColor.
    EXPECT_TRUE(m->HasLine("#define ps_oC0 gl_FragData[0]")) << m->text;
    EXPECT_TRUE(m->HasLine("#define ps_oC1 gl_FragData[1]")) << m->text;
    EXPECT_TRUE(m->HasLine("#extension GL_EXT_draw_buffers : enable")) << m->text;

    TokenStream ps = TokenStream::PS(3, 0);
    // Colours have a name shared between the stages, Color1 for usage index 1, while an input with
    // normal usage keeps its register name, ps_v1.
    ps.Dcl(DclUsage(NORMAL), Dst(R_INPUT, 1)).Dcl(DclUsage(COLOR, 1), Dst(R_INPUT, 2));
    // Miscellaneous register 1 is the face sign and 0 the pixel position. Both become expressions
    // over GL built-ins instead of varyings.
    ps.Dcl(DclUsage(0), Dst(R_MISCTYPE, 1)).Dcl(DclUsage(0), Dst(R_MISCTYPE, 0));
    ps.Inst(MUL, {R(0), Src(R_INPUT, 1), Src(R_MISCTYPE, 1)});
    ps.Inst(ADD, {R(0), Rs(0), Src(R_MISCTYPE, 0)});
    ps.Inst(MOV, {Dst(R_DEPTHOUT, 0), Rs(0, SWZ_XXXX)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_INPUT, 2)}).End();
    auto p = TranslateGlsl(ps);
    ASSERT_TRUE(p->Ok()) << p->Errors();
    // The position formula flips y and removes GL's half-pixel offset: with a target 16 high, the
    // top row has gl_FragCoord.y = 15.5, and 16 - 15.5 - 0.5 = 0. The face sign is a scalar, so a
    // vector operation has to widen it with vec4().
    for (const char* line :
         {"varying mediump vec4 ps_v1;", "varying lowp vec4 Color1;", "#define ps_v2 Color1",
          "#define ps_vFace (gl_FrontFacing ? 1.0 : -1.0)",
          "#define ps_vPos vec4(gl_FragCoord.x - 0.5, unitargetheight - gl_FragCoord.y - 0.5, gl_FragCoord.zw)",
          "#define ps_oDepth gl_FragDepthEXT", "#extension GL_EXT_frag_depth : enable", "#define ps_oC0 gl_FragColor",
          "\tps_r0 = ps_v1 * vec4(ps_vFace);", "\tps_oDepth = ps_r0.x;"})
        EXPECT_TRUE(p->HasLine(line)) << line << "\n" << p->text;
    // The varying already bears the register's name, so a #define would be redundant.
    EXPECT_EQ(p->text.find("#define ps_v1"), std::string::npos);

    TokenStream vs = TokenStream::VS(2, 0);
    // Attribute output 1 is oD1. Among the rasterizer outputs, 1 is the fog and 2 the point size,
    // and both of those are scalars in the text.
    vs.Inst(MOV, {Dst(R_ATTROUT, 1), Src(R_CONST, 0)});
    vs.Inst(MOV, {Dst(R_RASTOUT, 1), Src(R_CONST, 0, SWZ_YYYY)});
    vs.Inst(MOV, {Dst(R_RASTOUT, 2), Src(R_CONST, 0, SWZ_WWWW)}).End();
    auto v = TranslateGlsl(vs);
    ASSERT_TRUE(v->Ok()) << v->Errors();
    for (const char* line : {"varying lowp vec4 Color1;", "#define vs_oD1 Color1", "mediump float vs_oFog;",
                             "#define vs_oPts gl_PointSize", "\tvs_oFog = vs_c0.y;", "\tvs_oPts = vs_c0.w;"})
        EXPECT_TRUE(v->HasLine(line)) << line << "\n" << v->text;
    ASSERT_EQ(v->r->output_count, 3);
    // The records do not follow writing order: the fog comes first although oD1 is written before
    // it.
    EXPECT_STREQ(v->r->outputs[0].name, "vs_oFog");
}

// --- refusals -----------------------------------------------------------------------------------

TEST(GlslOutput, UntranslatableInstructionsAreRefusedWithTheirMessage) {
    struct Case {
        // The whole message is compared, so rewording an error in the translator means changing it
        // here.
        const char* error;
        TokenStream stream;
    };
    std::vector<Case> cases;
    cases.push_back({"TEXBEM unimplemented in glsl profile",
                     TokenStream::PS(1, 1).Inst(TEXBEM, {Dst(R_TEXTURE, 1), Src(R_TEXTURE, 0)})});
    cases.push_back({"TEXM3X3PAD unimplemented in glsl profile",
                     TokenStream::PS(1, 1).Inst(TEXM3X3PAD, {Dst(R_TEXTURE, 1), Src(R_TEXTURE, 0)})});
    cases.push_back({"BEM unimplemented in glsl profile", TokenStream::PS(1, 4).Inst(BEM, {R(0, 3), Rs(1), Rs(2)})});
    cases.push_back(
        {"TEXLD <= Shader Model 2.0 unimplemented.", TokenStream::PS(1, 4).Inst(TEXLD, {R(0), Src(R_TEXTURE, 0)})});
    cases.push_back(
        {"TEXLD using undeclared sampler", TokenStream::PS(3, 0).Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 3)})});
    // PS3() declares s1 as a cube sampler, and control 1 asks for a projective lookup, which GLSL
    // does not offer for cube maps.
    cases.push_back({"TEXLDP on a cubemap", PS3().Inst(TEXLD, {R(0), Rs(1), Src(R_SAMPLER, 1)}, {1})});
    // Valid comparison controls run from 1 to 6. This case and the next try the values just
    // outside, 0 and 7.
    cases.push_back({"unknown comparison control", VS3().Inst(IFC, {Rs(0, 0), Rs(1, 0)}, {0}).Inst(ENDIF, {})});
    cases.push_back({"unknown comparison control", VS3().Inst(SETP, {Dst(R_PREDICATE, 0), Rs(1), Rs(2)}, {7})});
    cases.push_back(
        {"predicated destinations unsupported", VS3().Inst(MOV, {R(0), Rs(1), Src(R_PREDICATE, 0)}, {0, true})});
    // The only instruction discards, so a pixel shader 3.0 ends without its colour. The next case
    // is the 1.4 counterpart, where the colour register is r0 and only r1 is written.
    cases.push_back({"pixel shader never writes oC0, its colour", PS3().Inst(TEXKILL, {R(2)})});
    cases.push_back({"pixel shader never writes r0, its colour",
                     TokenStream::PS(1, 4).Inst(MOV, {R(1), Src(R_TEMP, 2, SWZ_XYZW, 2)})});
    cases.push_back({"SRCMOD_DZ unsupported", TokenStream::PS(1, 4).Inst(MOV, {R(0), Src(R_TEMP, 1, SWZ_XYZW, 9)})});
    cases.push_back({"Relative addressing of input registers not supported.",
                     VS3()
                         .Dcl(DclUsage(TEXCOORD), Dst(R_INPUT, 1))
                         .Inst(MOV, {R(0), Src(R_INPUT, 1, SWZ_XYZW, 0, true), Rel(R_LOOP)})});
    // The label arrives while the if block is still open, so a new function would begin inside an
    // unfinished one.
    cases.push_back(
        {"LABEL inside another function body",
         VS3().Inst(IF, {Src(R_CONSTBOOL, 0, SWZ_XXXX)}).Inst(RET, {}).Inst(LABEL, {Src(R_LABEL, 1)}).Inst(RET, {})});
    for (Case& c : cases) {
        // The cases are stored without an end token, which is added here.
        auto out = TranslateGlsl(c.stream.End());
        EXPECT_TRUE(out->HasError(c.error)) << c.error << " got:\n" << out->Errors();
        // A refusal must leave no partial program behind that a caller could go on to compile.
        EXPECT_EQ(out->r->output, nullptr);
    }
}

TEST(GlslOutput, LongOperandsAndLinesAreWrittenWhole) {
    // A skinning transform through a far constant-table array: each operand is longer than 63
    // characters and the line longer than 127.
    TokenStream s = TokenStream::VS(2, 0);
    // The table begins at c1000, so the matrix at c1100 occupies offsets 100 to 103 from the
    // array's base.
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"Bones", 2, 1000, 200, {}}}));
    s.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0)).Dcl(DclUsage(TEXCOORD), Dst(R_INPUT, 1));
    s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_INPUT, 1, SWZ_XXXX)});
    // Modifier 12 on both sources wraps each operand in -abs(), and relative addressing lengthens
    // the matrix operand further. The m4x4 then repeats both operands four times on one line.
    s.Inst(M4X4,
           {Dst(R_RASTOUT, 0, 0xF, 0), Src(R_INPUT, 0, SWZ_XYZW, 12), Src(R_CONST, 1100, SWZ_XYZW, 12, true), Rel()});
    s.End();
    auto out = TranslateGlsl(s);
    ASSERT_TRUE(out->Ok()) << out->Errors();
    const std::string row = "-abs(vs_uniforms_vec4_array[(ARRAYBASE_1000 + 103) + vs_a0.x])";
    EXPECT_TRUE(out->HasLine("\tvs_oPos = vec4(dot(-abs(vs_v0), -abs(vs_uniforms_vec4_array[(ARRAYBASE_1000 + 100) + "
                             "vs_a0.x])), dot(-abs(vs_v0), -abs(vs_uniforms_vec4_array[(ARRAYBASE_1000 + 101) + "
                             "vs_a0.x])), dot(-abs(vs_v0), -abs(vs_uniforms_vec4_array[(ARRAYBASE_1000 + 102) + "
                             "vs_a0.x])), dot(-abs(vs_v0), " +
                             row + "));"))
        << out->text;
}

// --- compiled, linked and drawn with Mesa ------------------------------------------------------

class GlslCompile : public ::testing::Test {
protected:
    // One small headless view serves the whole suite, because creating a GL context for each test
    // is needless work. release() hands the view over to the static pointer, and TearDownTestSuite
    // deletes it.
    static void SetUpTestSuite() {
        std::string error;
        view_ = platform::GLView::CreateHeadless(16, 16, &error).release();
        ASSERT_NE(view_, nullptr) << error;
    }
    static void TearDownTestSuite() {
        delete view_;
        view_ = nullptr;
    }
    // Runs before each test, since GL calls only work on a current context. The view is checked
    // again here because a failure in the suite's setup does not by itself end every test.
    void SetUp() override {
        ASSERT_NE(view_, nullptr);
        ASSERT_TRUE(view_->MakeCurrent());
        const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
        ASSERT_NE(version, nullptr);
        // The prefix check makes sure that the compiler under test follows OpenGL ES 2.0, as a
        // driver for another version could accept different programs.
        ASSERT_EQ(std::string(version).rfind("OpenGL ES 2.0", 0), 0u) << version;
    }

    // Compiles; returns 0 and fills the log on failure.
    static GLuint Compile(GLenum type, const std::string& text, std::string* log) {
        GLuint shader = glCreateShader(type);
        // The null length array tells GL that the source is zero-terminated.
        const char* src = text.c_str();
        glShaderSource(shader, 1, &src, nullptr);
        glCompileShader(shader);
        GLint ok = 0;
        glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            // The buffer starts empty, so the log is a valid string even when the driver writes
            // nothing into it.
            char buffer[4096] = "";
            glGetShaderInfoLog(shader, sizeof(buffer), nullptr, buffer);
            *log = buffer;
            // A shader that fails is deleted here, so the caller owns something only when the
            // result is not 0.
            glDeleteShader(shader);
            return 0;
        }
        return shader;
    }

    // Follows the same contract as Compile: 0 and a log on failure, otherwise a program owned by
    // the caller, who also keeps ownership of both shaders. Attribute locations are left to the
    // linker, so drawing code has to query them.
    static GLuint Link(GLuint vs, GLuint ps, std::string* log) {
        GLuint program = glCreateProgram();
        glAttachShader(program, vs);
        glAttachShader(program, ps);
        glLinkProgram(program);
        GLint ok = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &ok);
        if (!ok) {
            char buffer[4096] = "";
            glGetProgramInfoLog(program, sizeof(buffer), nullptr, buffer);
            *log = buffer;
            glDeleteProgram(program);
            return 0;
        }
        return program;
    }

    // Static because it is set up once for the suite and shared by its tests; it is null outside
    // the suite's lifetime.
    static platform::GLView* view_;
};

platform::GLView* GlslCompile::view_ = nullptr;

// The fixture's compile and link helpers for the free drawing functions below.
struct GlslCompileAccess : GlslCompile {
    using GlslCompile::Compile;
    using GlslCompile::Link;
};

// A named piece of byte code. The name appears in failure messages, and its prefix also selects
// programs for the allocation test.
struct Program {
    const char* name;
    std::vector<unsigned char> bytes;
};

// Builds the programs shared by the compile test and the robustness test: all assembled samples
// first, then hand-made streams for features that the samples do not use. A sample that fails to
// assemble enters the list with empty bytes, which the compile test checks for.
std::vector<Program> CompilePrograms() {
    std::vector<Program> programs;
    for (const EngineShaderSample& sample : kEngineShaderSamples)
        programs.push_back({sample.name, Assemble(sample.text)});

    {
        // Relative addressing, a constant-table array, precisions, matrices, LIT, DST, MOVA.
        TokenStream s = TokenStream::VS(2, 0);
        s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"Bones", 2, 20, 12, {}}}));
        s.Comment(FourCC("PDCL"), {PdclEntry(4, 2, 2), PdclEntry(5, 2, 0), PdclEntry(0, 255, 2)});
        // c8 is read directly and also through a0 in the mad below, so a defined constant has to
        // work both ways in one program.
        s.Def(8, 1, 0.5f, 0.25f, 0).Def(9, 2, 2, 2, 2).DefI(0, 2, 0, 1, 0).DefB(0, 1);
        s.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0)).Dcl(DclUsage(TEXCOORD), Dst(R_INPUT, 1));
        s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_INPUT, 1, SWZ_WWWW)});
        s.Inst(M4X3, {R(0, 7), Src(R_INPUT, 0), Src(R_CONST, 20, SWZ_XYZW, 0, true), Rel()});
        // The 4x3 product leaves r0.w unset. Taking c8.x = 1 completes a homogeneous point for the
        // 4x4 transform that follows.
        s.Inst(MOV, {R(0, 8), Src(R_CONST, 8, SWZ_XXXX)});
        s.Inst(M4X4, {Dst(R_RASTOUT, 0), Rs(0), Src(R_CONST, 0)});
        s.Inst(LIT, {R(1), Src(R_CONST, 4)});
        s.Inst(DST, {R(2), Rs(1), Src(R_CONST, 5)});
        s.Inst(SGE, {R(3, 7), Rs(2), Src(R_CONST, 9)});
        s.Inst(SLT, {R(3, 8), Rs(2), Src(R_CONST, 9)});
        s.Inst(MAD, {Dst(R_ATTROUT, 0, 0xF, 0), Rs(1), Rs(3), Src(R_CONST, 8, SWZ_XYZW, 0, true), Rel()});
        s.Inst(FRC, {Dst(R_TEXCRDOUT, 0, 3), Src(R_INPUT, 1)});
        s.Inst(MOV, {Dst(R_RASTOUT, 1), Src(R_CONST, 8)});
        s.Inst(MOV, {Dst(R_RASTOUT, 2), Src(R_CONST, 9)});
        programs.push_back({"vs2_relative_lit", s.End().Bytes()});
    }
    {
        // Loops, reps, branches, subroutines, predicates, uniform and defined integers.
        TokenStream s = TokenStream::VS(3, 0);
        s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"Lights", 2, 10, 8, {}}}, "vs_3_0"));
        // i1 is defined in the shader while i0 stays a uniform, so loops of both origins are
        // compiled.
        s.DefI(1, 3, 0, 1, 0);
        s.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0));
        s.Dcl(DclUsage(POSITION), Dst(R_OUTPUT, 0)).Dcl(DclUsage(COLOR), Dst(R_OUTPUT, 1));
        s.Dcl(DclUsage(TEXCOORD, 2), Dst(R_OUTPUT, 2)).Dcl(DclUsage(FOG), Dst(R_OUTPUT, 3, 1));
        s.Dcl(DclUsage(PSIZE), Dst(R_OUTPUT, 4, 1)).Dcl(DclUsage(NORMAL), Dst(R_OUTPUT, 5));
        s.Inst(MOV, {R(0), Src(R_CONST, 0)});
        s.Inst(LOOP, {Src(R_LOOP, 0), Src(R_CONSTINT, 0)});
        s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 10, SWZ_XYZW, 0, true), Rel(R_LOOP)});
        s.Inst(CALL, {Src(R_LABEL, 1)});
        s.Inst(BREAKC, {Rs(0, SWZ_XXXX), Src(R_CONST, 1, SWZ_XXXX)}, {1});
        s.Inst(ENDLOOP, {});
        s.Inst(LOOP, {Src(R_LOOP, 0), Src(R_CONSTINT, 1)}).Inst(CALL, {Src(R_LABEL, 1)}).Inst(ENDLOOP, {});
        s.Inst(REP, {Src(R_CONSTINT, 1)});
        // Writes only x and y of the predicate with an equality test. The breakp then uses y, and
        // the if uses x with modifier 13, which inverts it.
        s.Inst(SETP, {Dst(R_PREDICATE, 0, 3), Rs(0), Src(R_CONST, 1)}, {2});
        s.Inst(BREAKP, {Src(R_PREDICATE, 0, SWZ_YYYY)});
        s.Inst(IF, {Src(R_PREDICATE, 0, SWZ_XXXX, 13)});
        s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 2)});
        s.Inst(ELSE, {});
        s.Inst(IFC, {Rs(0, SWZ_YYYY), Src(R_CONST, 2, SWZ_YYYY)}, {2});
        s.Inst(BREAK, {});
        s.Inst(ENDIF, {});
        s.Inst(ENDIF, {});
        s.Inst(ENDREP, {});
        s.Inst(CALLNZ, {Src(R_LABEL, 2), Src(R_CONSTBOOL, 0, SWZ_XXXX)});
        s.Inst(M4X4, {Dst(R_OUTPUT, 0), Src(R_INPUT, 0), Src(R_CONST, 4)});
        s.Inst(MOV, {Dst(R_OUTPUT, 1), Rs(0)});
        s.Inst(SINCOS, {Dst(R_OUTPUT, 2, 3), Rs(0, SWZ_XXXX)});
        s.Inst(MOV, {Dst(R_OUTPUT, 3, 1), Rs(0, SWZ_XXXX)});
        s.Inst(MOV, {Dst(R_OUTPUT, 4, 1), Rs(0, SWZ_YYYY)});
        s.Inst(NRM, {Dst(R_OUTPUT, 5, 3), Rs(0)});
        s.Inst(RET, {});
        s.Inst(LABEL, {Src(R_LABEL, 1)});
        // This subroutine uses the loop register, so it may only be called from inside a loop, as
        // both of its call sites are.
        s.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 11, SWZ_XYZW, 0, true), Rel(R_LOOP)});
        // One subroutine calls another that is defined after it, which compiles only if prototypes
        // are written.
        s.Inst(CALLNZ, {Src(R_LABEL, 3), Src(R_PREDICATE, 0, SWZ_XXXX)});
        s.Inst(RET, {});
        s.Inst(LABEL, {Src(R_LABEL, 2)}).Inst(CRS, {R(0, 3), Rs(0), Src(R_CONST, 3)}).Inst(RET, {});
        s.Inst(LABEL, {Src(R_LABEL, 3)}).Inst(ABS, {R(0), Rs(0)}).Inst(RET, {});
        programs.push_back({"vs3_flow", s.End().Bytes()});
    }
    {
        // The colour output written inside a branch, then at the top level with instructions
        // after it, and a subroutine after the main function: every block and function must
        // still be closed and the subroutine still written.
        TokenStream s = TokenStream::PS(3, 0);
        // The subroutine loads r0 from c0, so the later colour writes that read r0 depend on this
        // call coming first.
        s.Inst(CALL, {Src(R_LABEL, 1)});
        s.Inst(IF, {Src(R_CONSTBOOL, 0, SWZ_XXXX)});
        s.Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)});
        s.Inst(ELSE, {});
        s.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_CONST, 1)});
        s.Inst(ENDIF, {});
        s.Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)});
        // Stands after the last colour write on purpose: the translator must not lose its place
        // when more instructions follow.
        s.Inst(ADD, {R(1), Rs(0), Rs(0)});
        s.Inst(RET, {});
        s.Inst(LABEL, {Src(R_LABEL, 1)}).Inst(MOV, {R(0), Src(R_CONST, 0)}).Inst(RET, {});
        programs.push_back({"ps3_colour_in_branch", s.End().Bytes()});
    }
    {
        // Pixel shader 3.0: every sampler type, projective and biased lookups, gradients,
        // derivatives, comparisons, kill, face, position, depth and two colour outputs.
        TokenStream s = TokenStream::PS(3, 0);
        s.Comment(FourCC("PDCL"), {PdclEntry(2, 2, 0), PdclEntry(3, 2, 2)});
        // b1 is defined as false and b0 is left as a uniform, so branches on a constant and on an
        // uploaded value are both compiled.
        s.Def(10, 0.5f, 1, 2, -1).DefB(1, 0).DefI(0, 2, 0, 1, 0);
        s.Dcl(DclSampler(TEX_2D), Dst(R_SAMPLER, 0)).Dcl(DclSampler(TEX_CUBE), Dst(R_SAMPLER, 1));
        s.Dcl(DclSampler(TEX_VOLUME), Dst(R_SAMPLER, 2));
        s.Dcl(DclUsage(TEXCOORD), Dst(R_INPUT, 0)).Dcl(DclUsage(COLOR), Dst(R_INPUT, 1));
        s.Dcl(DclUsage(NORMAL), Dst(R_INPUT, 2)).Dcl(DclUsage(0), Dst(R_MISCTYPE, 1));
        s.Dcl(DclUsage(0), Dst(R_MISCTYPE, 0));
        s.Inst(TEXLD, {R(0), Src(R_INPUT, 0), Src(R_SAMPLER, 0)});
        s.Inst(TEXLD, {R(1), Src(R_INPUT, 0), Src(R_SAMPLER, 0)}, {1});
        s.Inst(TEXLD, {R(2), Src(R_INPUT, 0), Src(R_SAMPLER, 1)}, {2});
        // Combines a volume sampler, a reordered texel and a two-component mask in one lookup.
        s.Inst(TEXLD, {R(3, 3), Src(R_INPUT, 0), Src(R_SAMPLER, 2, Swz(1, 0, 2, 3))});
        s.Inst(TEXLDL, {R(4), Src(R_INPUT, 0), Src(R_SAMPLER, 2)});
        s.Inst(TEXLDD, {R(5), Src(R_INPUT, 0), Src(R_SAMPLER, 0), Src(R_INPUT, 2), Src(R_INPUT, 2)});
        s.Inst(TEXLDD, {R(6), Src(R_INPUT, 0), Src(R_SAMPLER, 1), Src(R_INPUT, 2), Src(R_INPUT, 2)});
        s.Inst(DSX, {R(7), Rs(0)}).Inst(DSY, {R(8, 3), Rs(1)});
        // Selector x decides the first two components and selector y the last two, which gives two
        // grouped statements.
        s.Inst(CMP, {R(0), Rs(1, Swz(0, 0, 1, 1)), Rs(2), Src(R_CONST, 10)});
        s.Inst(DP2ADD, {R(0, 1), Rs(3), Rs(4), Src(R_CONST, 2, SWZ_XXXX)});
        s.Inst(MUL, {R(1), Rs(1), Src(R_MISCTYPE, 1)});
        s.Inst(MAD, {Dst(R_TEMP, 1, 0xF, 1), Src(R_MISCTYPE, 0), Src(R_CONST, 3), Rs(5)});
        s.Inst(TEXKILL, {R(6)});
        s.Inst(SETP, {Dst(R_PREDICATE, 0), Rs(0), Rs(1)}, {3});
        s.Inst(IF, {Src(R_PREDICATE, 0, SWZ_XXXX)}).Inst(LRP, {R(0), Rs(1), Rs(7), Rs(8)}).Inst(ENDIF, {});
        s.Inst(IF, {Src(R_CONSTBOOL, 0, SWZ_XXXX)}).Inst(POW, {R(0, 1), Rs(0, SWZ_XXXX), Src(R_CONST, 10, SWZ_YYYY)});
        s.Inst(ENDIF, {});
        s.Inst(IF, {Src(R_CONSTBOOL, 1, SWZ_XXXX)}).Inst(RCP, {R(0, 2), Rs(1, SWZ_WWWW)}).Inst(ENDIF, {});
        s.Inst(REP, {Src(R_CONSTINT, 0)}).Inst(ADD, {R(0), Rs(0), Rs(2)}).Inst(ENDREP, {});
        s.Inst(MOV, {Dst(R_DEPTHOUT, 0), Rs(0, 0xAA)});
        // oC1 is written before oC0 because writing oC0 at the top level closes the main program.
        s.Inst(MOV, {Dst(R_COLOROUT, 1), Rs(1)});
        s.Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)});
        programs.push_back({"ps3_everything", s.End().Bytes()});
    }
    {
        TokenStream s = TokenStream::PS(2, 0);
        // Pixel shader 2.0 inputs are declared without a usage, so the token carries only its top
        // bit.
        s.Dcl(DclSampler(TEX_2D), Dst(R_SAMPLER, 0)).Dcl(0x80000000u, Dst(R_TEXTURE, 0));
        s.Inst(TEXLD, {R(0), Src(R_TEXTURE, 0), Src(R_SAMPLER, 0)}, {1});
        s.Inst(MUL, {Dst(R_TEMP, 0, 0xF, 1), Rs(0), Src(R_CONST, 0)});
        // Brings the LIT helper into a fragment shader. The helper declares a float without a
        // precision, which compiles there only thanks to the default precision line.
        s.Inst(LIT, {R(1), Rs(0)});
        s.Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)});
        programs.push_back({"ps2_lit_sat", s.End().Bytes()});
    }
    return programs;
}

// Memory running out at any allocation gives the shared result (or a whole one) and leaks
// nothing; damaged byte code never crashes the profile.
TEST(GlslOutput, SurvivesFailedAllocationsAndDamagedByteCode) {
    // A counting allocator that makes one chosen request fail. The translator hands the object
    // back through its data pointer, so no global state is needed.
    struct Heap {
        int count = 0, fail_at = 0, live = 0;
        static void* Malloc(size_t bytes, void* data) {
            Heap* h = static_cast<Heap*>(data);
            // Requests are numbered from 1, so a fail_at of 0 would never fail. Only the chosen
            // request returns null and later ones succeed again, which also tests what the
            // translator does after the failure.
            if (++h->count == h->fail_at)
                return nullptr;
            h->live++;
            // malloc(0) may return null, which would be mistaken for exhausted memory, so at least
            // one byte is requested.
            return std::malloc(bytes ? bytes : 1);
        }
        static void Free(void* block, void* data) {
            // Every call lowers the count, so a block freed twice or one never handed out upsets
            // the balance as much as a leak does.
            static_cast<Heap*>(data)->live--;
            std::free(block);
        }
    };
    for (const Program& p : CompilePrograms()) {
        // Each chosen program is translated once for every allocation it makes, so only the
        // feature-rich ones are run.
        if (std::strncmp(p.name, "vs3", 3) != 0 && std::strncmp(p.name, "ps3", 3) != 0 &&
            std::strcmp(p.name, "vs2_relative_lit") != 0)
            continue;
        // Moves the failure one allocation further each time. The loop has no bound of its own and
        // relies on a translation finally coming back whole.
        for (int fail_at = 1;; fail_at++) {
            Heap heap;
            heap.fail_at = fail_at;
            const SHXLAT_translation* r = SHXLAT_translate("glsl", p.bytes.data(), unsigned(p.bytes.size()), nullptr, 0,
                                                           Heap::Malloc, Heap::Free, &heap);
            const bool whole = r->output != nullptr;
            if (!whole) {
                // A failed allocation must give exactly one error, even if other problems were
                // found before it.
                ASSERT_EQ(r->error_count, 1) << p.name << " " << fail_at;
                EXPECT_STREQ(r->errors[0].error, "Out of memory");
            }
            // Released in the failing case as well, with the balance checked afterwards: whatever
            // was allocated before the failure must be gone.
            SHXLAT_freeTranslation(r);
            EXPECT_EQ(heap.live, 0) << p.name << " failing allocation " << fail_at;
            if (whole)
                break;  // the failing allocation number is past the last one
        }
    }

    // The fixed seed makes every run damage the same bits, so a crash can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed]() {
        seed = seed * 1103515245u + 12345u;
        // The low bits of this kind of generator repeat after short periods, so they are dropped.
        return seed >> 8;
    };
    for (const Program& p : CompilePrograms())
        for (int round = 0; round < 200; round++) {
            std::vector<unsigned char> bytes = p.bytes;
            for (int flips = 0; flips < 3; flips++) {
                // Skips the four bytes of the version token, so the damage reaches the
                // instructions behind it. The modulus requires every program to be longer than
                // that token.
                const size_t at = 4 + next() % (bytes.size() - 4);
                // Toggles a single bit. Two flips may hit the same bit and cancel out, which is
                // harmless here.
                bytes[at] ^= (unsigned char)(1u << (next() % 8));
            }
            // Nothing is compared, because damaged code may translate or be refused. The test
            // passes if the calls return and the result can be freed.
            SHXLAT_freeTranslation(
                SHXLAT_translate("glsl", bytes.data(), unsigned(bytes.size()), nullptr, 0, nullptr, nullptr, nullptr));
        }
}

TEST_F(GlslCompile, EveryProgramCompilesAsGlslEs100) {
    for (const Program& p : CompilePrograms()) {
        // Empty bytes mean that a sample's text did not assemble, which is reported here by name
        // before translation is tried.
        ASSERT_FALSE(p.bytes.empty()) << p.name;
        auto out = TranslateGlsl(p.bytes);
        ASSERT_TRUE(out->Ok()) << p.name << "\n" << out->Errors();
        // The stage comes from the translation itself, so the list needs no separate record of it.
        const GLenum type = out->r->shader_type == SHXLAT_TYPE_VERTEX ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER;
        // Setting this environment variable prints every program, which helps when looking into a
        // compile failure.
        if (std::getenv("GLSL_OUTPUT_DUMP"))
            std::printf("--- %s\n%s", p.name, out->text.c_str());
        std::string log;
        const GLuint shader = Compile(type, out->text, &log);
        EXPECT_NE(shader, 0u) << p.name << "\n" << log << "\n" << out->text;
        // GL ignores a delete of 0, so a shader that failed to compile needs no special case.
        glDeleteShader(shader);
    }
}

TEST_F(GlslCompile, VertexAndPixelShadersLinkThroughTheirVaryings) {
    // The pixel shader's varyings must all be written by the vertex shader: then the pair
    // links, else it is refused (never linked with a varying left undefined).
    const std::pair<const char*, const char*> pairs[] = {
        {"vs_transform_tex", "ps_alpha_cut"}, {"vs_diffuse_fog", "ps_texture_diffuse"},
        {"vs_specular", "ps_two_layers_fog"}, {"vs_specular", "ps_normal_map"},
        {"vs_diffuse_fog", "ps_normal_map"},  {"vs_wave", "ps_normal_map"},
        {"vs_specular", "ps_alpha_cut"},
    };
    // Keyed by sample name. Looking up an unknown name would silently add an empty text, so the
    // pairs above must use the exact names from the table.
    std::map<std::string, std::string> texts;
    for (const EngineShaderSample& sample : kEngineShaderSamples) {
        auto out = TranslateGlsl(Assemble(sample.text));
        ASSERT_TRUE(out->Ok()) << sample.name;
        texts[sample.name] = out->text;
    }
    // Collects the names of declared varyings: for each "varying " it takes the word before the
    // next semicolon, so "varying mediump vec4 TexCoord0;" yields TexCoord0.
    auto varyings = [](const std::string& text) {
        std::vector<std::string> names;
        for (size_t at = text.find("varying "); at != std::string::npos; at = text.find("varying ", at + 1)) {
            const size_t end = text.find(';', at);
            const size_t space = text.rfind(' ', end);
            names.push_back(text.substr(space + 1, end - space - 1));
        }
        return names;
    };
    int linked = 0;
    for (const auto& pair : pairs) {
        std::string log;
        const GLuint vs = Compile(GL_VERTEX_SHADER, texts[pair.first], &log);
        const GLuint ps = Compile(GL_FRAGMENT_SHADER, texts[pair.second], &log);
        ASSERT_TRUE(vs && ps) << log;
        const GLuint program = Link(vs, ps, &log);
        // Works out from the two texts whether linking should succeed. Every varying the pixel
        // shader declares must appear in the vertex shader, as vec4 and in either of the two
        // precisions used for varyings.
        bool written = true;
        for (const std::string& name : varyings(texts[pair.second]))
            if (texts[pair.first].find("varying lowp vec4 " + name + ";") == std::string::npos &&
                texts[pair.first].find("varying mediump vec4 " + name + ";") == std::string::npos)
                written = false;
        // Both outcomes are checked. vs_transform_tex writes no colour, for instance, while
        // ps_alpha_cut reads v0, so that pair has to be refused.
        if (written) {
            EXPECT_NE(program, 0u) << pair.first << " + " << pair.second << "\n" << log;
            linked++;
        } else
            EXPECT_EQ(program, 0u) << pair.first << " + " << pair.second << ": a read varying is never written";
        glDeleteProgram(program);
        glDeleteShader(vs);
        glDeleteShader(ps);
    }
    // Guards against an empty success: without a minimum, the test would also pass if every pair
    // were judged unlinkable and refused.
    EXPECT_GE(linked, 4);
}

// The Direct3D constant registers of a stage: float, integer and boolean.
struct Registers {
    // Keyed by register number and sparse. Upload asserts that each register it needs is present,
    // so a forgotten value fails the test instead of drawing with zeros.
    std::map<int, std::array<float, 4>> c;
    std::map<int, std::array<int, 4>> i;
    std::map<int, int> b;
};

// Sets every uniform record of a translation by the packing rule, with plain GL calls.
void Upload(GLuint program, const SHXLAT_translation* r, const Registers& regs) {
    // The program must already be current, because the glUniform calls act on the current program.
    // A failed assertion leaves only this function, and the caller still draws.
    std::vector<shaderxlat::GlslUniformSlot> slots(size_t(r->uniform_count));
    ASSERT_TRUE(shaderxlat::GlslUniformSlots(r, slots.data()));
    for (int n = 0; n < r->uniform_count; n++) {
        const SHXLAT_uniformInfo& u = r->uniforms[n];
        const shaderxlat::GlslUniformSlot& slot = slots[size_t(n)];
        // Names the first element of the record, for example "vs_uniforms_vec4_array[4]", since a
        // record may begin in the middle of a shared array.
        const std::string name = std::string(slot.array) + "[" + std::to_string(slot.element) + "]";
        const GLint location = glGetUniformLocation(program, name.c_str());
        // GL reports -1 for a uniform that the linked program does not use, so each record has to
        // correspond to a live element.
        ASSERT_GE(location, 0) << name;
        if (u.type == SHXLAT_UNIFORM_FLOAT) {
            // Gathers the record's consecutive registers into one block of four floats each, so a
            // single call can fill the run of array elements.
            std::vector<float> data;
            for (int k = 0; k < slot.count; k++) {
                ASSERT_TRUE(regs.c.count(u.index + k)) << "c" << u.index + k;
                const auto& v = regs.c.at(u.index + k);
                data.insert(data.end(), v.begin(), v.end());
            }
            glUniform4fv(location, slot.count, data.data());
        } else if (u.type == SHXLAT_UNIFORM_INT) {
            ASSERT_TRUE(regs.i.count(u.index)) << "i" << u.index;
            // Integer and boolean records are uploaded as one register each, unlike the float runs
            // above.
            glUniform4iv(location, 1, regs.i.at(u.index).data());
        } else {
            ASSERT_TRUE(regs.b.count(u.index)) << "b" << u.index;
            glUniform1i(location, regs.b.at(u.index));
        }
    }
}

// Draws a full-view quad (vertex input vs_v0) with a translated pair and returns the colour at
// the centre of the view.
std::array<int, 4> DrawQuad(platform::GLView* view, const GlslResult& vs, const GlslResult& ps, const Registers& vregs,
                            const Registers& pregs) {
    // No colour byte can be -1, so these values show that the function never got as far as reading
    // pixels.
    std::array<int, 4> colour = {-1, -1, -1, -1};
    std::string log;
    const GLuint v = GlslCompileAccess::Compile(GL_VERTEX_SHADER, vs.text, &log);
    const GLuint p = GlslCompileAccess::Compile(GL_FRAGMENT_SHADER, ps.text, &log);
    EXPECT_TRUE(v && p) << log;
    const GLuint program = (v && p) ? GlslCompileAccess::Link(v, p, &log) : 0;
    EXPECT_NE(program, 0u) << log;
    // On a failed link the expectations have already been recorded; drawing is skipped and the
    // marker colour is returned.
    if (program) {
        glUseProgram(program);
        // Both stages go into the same linked program. Their uniforms cannot clash, because the
        // array names carry a vs_ or ps_ prefix.
        Upload(program, vs.r, vregs);
        Upload(program, ps.r, pregs);
        // Four corners in clip space with z = 0 and w = 1, in strip order: bottom left, bottom
        // right, top left, top right.
        const float quad[] = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1, 1, 1, 0, 1};
        const GLint position = glGetAttribLocation(program, "vs_v0");
        EXPECT_GE(position, 0);
        // With no buffer bound, the attribute pointer below is read as a client memory address, so
        // quad must stay in scope until the draw call.
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glEnableVertexAttribArray(GLuint(position));
        glVertexAttribPointer(GLuint(position), 4, GL_FLOAT, GL_FALSE, 0, quad);
        glViewport(0, 0, view->Width(), view->Height());
        // Clearing to zero in all four channels makes a quad that was not drawn differ from the
        // expected colours.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glDisableVertexAttribArray(GLuint(position));
        // GL keeps an error flag until it is read, so one check here covers the calls made before
        // it.
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        const std::vector<uint8_t> pixels = view->ReadPixels();
        // Byte offset of the centre pixel at four bytes each: for a 16x16 view it is (8 * 16 + 8)
        // * 4 = 544.
        const size_t centre = (size_t(view->Height() / 2) * size_t(view->Width()) + size_t(view->Width() / 2)) * 4;
        if (pixels.size() >= centre + 4)
            for (int k = 0; k < 4; k++)
                colour[size_t(k)] = pixels[centre + size_t(k)];
        // A program in use is only marked for deletion, so it is made non-current first and is
        // then freed at once.
        glUseProgram(0);
        glDeleteProgram(program);
    }
    glDeleteShader(v);
    glDeleteShader(p);
    return colour;
}

// Allows a difference of 2 per channel, since conversion to bytes and the lower shader precisions
// both round.
void ExpectColour(const std::array<int, 4>& got, const std::array<int, 4>& want) {
    for (size_t k = 0; k < 4; k++)
        EXPECT_NEAR(got[k], want[k], 2) << "component " << k;
}

// Every constant precision and a constant-table array reached through a0.
TEST_F(GlslCompile, ConstantsUploadedByThePackingRuleReachTheDrawnColour) {
    TokenStream vs = TokenStream::VS(2, 0);
    // Two matrices in a constant-table array; a0.x (from c5.x = 4) selects the second.
    vs.Comment(FourCC("CTAB"), BuildCtab(vs.VersionToken(), {{"Mats", 2, 10, 8, {}}}));
    // c4 is declared high and c6 low, while c5 and c7 get no entry, so the vertex constants are
    // spread over several uniform arrays.
    vs.Comment(FourCC("PDCL"), {PdclEntry(4, 2, 2), PdclEntry(6, 2, 0)});
    vs.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0));
    // c5.x = 4 rounds to a0.x = 4, which moves the matrix read from c10 to c14.
    vs.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_CONST, 5, SWZ_XXXX)});
    vs.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 10, SWZ_XYZW, 0, true), Rel()});
    // Mixes all the precision groups in one result, so an upload to the wrong array would change
    // the colour.
    vs.Inst(MAD, {Dst(R_ATTROUT, 0), Src(R_CONST, 4), Src(R_CONST, 6), Src(R_CONST, 7)});
    vs.End();
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Comment(FourCC("PDCL"), {PdclEntry(1, 2, 0), PdclEntry(3, 2, 2)});
    ps.Dcl(0x80000000u, Dst(R_INPUT, 0));
    // For red this gives 0.25 * 2 + 0.125 = 0.625. For blue it gives 0.25 * 1 + 0.25 = 0.5, and
    // adding c3 afterwards raises it to 0.75.
    ps.Inst(MAD, {R(0), Src(R_INPUT, 0), Src(R_CONST, 1), Src(R_CONST, 0)});
    ps.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 3)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Rs(0)});
    ps.End();
    auto vout = TranslateGlsl(vs);
    auto pout = TranslateGlsl(ps);
    ASSERT_TRUE(vout->Ok()) << vout->Errors();
    ASSERT_TRUE(pout->Ok()) << pout->Errors();
    ASSERT_EQ(vout->r->uniform_count, 5);  // the array, c4 high, c5 medium, c6 low, c7 medium
    ASSERT_EQ(pout->r->uniform_count, 3);

    Registers vregs, pregs;
    for (int i = 10; i < 14; i++)
        vregs.c[i] = {0, 0, 0, 0};  // the first matrix would collapse the quad
    // Writes an identity matrix to c14 to c17, one row per register, so the quad keeps its corners
    // only if the relative read lands there.
    for (int r = 0; r < 4; r++) {
        std::array<float, 4> row = {0, 0, 0, 0};
        row[size_t(r)] = 1;
        vregs.c[14 + r] = row;
    }
    vregs.c[4] = {0.5f, 0.25f, 1.0f, 1.0f};
    vregs.c[5] = {4, 0, 0, 0};
    vregs.c[6] = {0.5f, 1.0f, 0.5f, 1.0f};
    vregs.c[7] = {0.0f, 0.25f, -0.25f, 0.0f};  // oD0 = (0.25, 0.5, 0.25, 1)
    pregs.c[0] = {0.125f, 0.0f, 0.25f, 0.0f};
    pregs.c[1] = {2.0f, 1.0f, 1.0f, 1.0f};
    pregs.c[3] = {0.0f, 0.0f, 0.25f, 0.0f};  // colour = (0.625, 0.5, 0.75, 1)
    // The bytes are the colour times 255: 0.625 gives about 159, 0.5 about 128 and 0.75 about 191.
    ExpectColour(DrawQuad(view_, *vout, *pout, vregs, pregs), {159, 128, 191, 255});
}

// A loop with a step of 2 and a uniform integer register: aL runs 0, 2, 4 (three iterations)
// and reaches c10, c12 and c14 of a constant-table array; a uniform boolean selects a branch.
TEST_F(GlslCompile, LoopCounterStepsAndUniformIntegersAndBooleansReachTheDrawnColour) {
    TokenStream vs = TokenStream::VS(3, 0);
    vs.Comment(FourCC("CTAB"), BuildCtab(vs.VersionToken(), {{"Cols", 2, 10, 8, {}}}, "vs_3_0"));
    vs.Dcl(DclUsage(POSITION), Dst(R_INPUT, 0));
    vs.Dcl(DclUsage(POSITION), Dst(R_OUTPUT, 0)).Dcl(DclUsage(COLOR), Dst(R_OUTPUT, 1));
    vs.Inst(MOV, {R(0), Src(R_CONST, 0)});
    // The loop takes its count, start and step from i0, which is uploaded rather than defined in
    // the shader.
    vs.Inst(LOOP, {Src(R_LOOP, 0), Src(R_CONSTINT, 0)});
    vs.Inst(ADD, {R(0), Rs(0), Src(R_CONST, 10, SWZ_XYZW, 0, true), Rel(R_LOOP)});
    vs.Inst(ENDLOOP, {});
    vs.Inst(IF, {Src(R_CONSTBOOL, 2, SWZ_XXXX)});
    // Mask 8 adds c1 to alpha only, so the branch can be seen in one channel and leaves the other
    // three alone.
    vs.Inst(ADD, {R(0, 8), Rs(0), Src(R_CONST, 1)});
    vs.Inst(ENDIF, {});
    vs.Inst(MOV, {Dst(R_OUTPUT, 0), Src(R_INPUT, 0)});
    vs.Inst(MOV, {Dst(R_OUTPUT, 1), Rs(0)});
    vs.End();
    TokenStream ps = TokenStream::PS(2, 0);
    // The vertex output with colour usage and this unlabelled v0 have to end up as the same
    // varying, or the pair would not link.
    ps.Dcl(0x80000000u, Dst(R_INPUT, 0));
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_INPUT, 0)});
    ps.End();
    auto vout = TranslateGlsl(vs);
    auto pout = TranslateGlsl(ps);
    ASSERT_TRUE(vout->Ok()) << vout->Errors();
    ASSERT_TRUE(pout->Ok()) << pout->Errors();

    Registers vregs, pregs;
    for (int i = 10; i < 18; i++)
        vregs.c[i] = {1, 1, 1, 1};  // never reached
    // These three registers are the ones the loop should reach, and each feeds different channels.
    // A step of 1 would read c11 instead and add 1 to every channel.
    vregs.c[10] = {0.125f, 0, 0, 0};
    vregs.c[12] = {0, 0.25f, 0, 0};
    vregs.c[14] = {0, 0, 0.5f, 0.25f};
    // The start value plus the three loop reads gives 0.125 + 0.125 = 0.25 red, 0.25 green, 0.5
    // blue and 0.25 + 0.25 = 0.5 alpha.
    vregs.c[0] = {0.125f, 0, 0, 0.25f};
    vregs.c[1] = {0, 0, 0, 0.5f};
    // Three iterations starting at 0 with a step of 2; the fourth component is unused by the loop.
    vregs.i[0] = {3, 0, 2, 0};
    vregs.b[2] = 1;
    ExpectColour(DrawQuad(view_, *vout, *pout, vregs, pregs), {64, 64, 128, 255});
    // The same translations are drawn again with only the boolean changed. Alpha stays at 0.5,
    // about 128, instead of reaching 1.
    vregs.b[2] = 0;
    ExpectColour(DrawQuad(view_, *vout, *pout, vregs, pregs), {64, 64, 128, 128});
}

}  // namespace
