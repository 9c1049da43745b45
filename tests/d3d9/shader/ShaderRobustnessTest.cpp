// Hostile byte code: truncated streams, flipped bits, random words, extreme register numbers and
// sizes. The translator must return a result (with errors) without reading or writing out of
// bounds (run under AddressSanitizer), looping forever or growing without bound.
#include "d3d9/shader/ShaderTestProfile.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <thread>

using namespace shxtest;

namespace {

// A shader touching every comment block and most operand forms.
TokenStream KitchenSink() {
    TokenStream s = TokenStream::VS(3, 0);
    CtabConstant light;
    light.name = "Light";
    light.register_index = 10;
    light.register_count = 8;
    light.type.parameter_class = 5;
    light.type.members = {{"a", CtabType()}, {"b", CtabType()}};
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {light, {"N", 1, 0, 2, {}}}));
    s.Comment(FourCC("PDCL"), {PdclEntry(3, 2, 2), PdclEntry(0, 255, 0)});
    Preshader p;
    p.literals = {1.0, 2.0};
    p.output_ranges = {{0, 2}};
    p.inputs = {{"In", 2, 0, 2, {}}};
    p.instructions = {{0x2050, 4, {{1, 0}, {2, 4}, {7, 1}}}, {0x1000, 4, {{7, 1}, {4, 0}}}};
    s.Comment(FourCC("PRES"), p.Build());
    s.Def(30, 1, 2, 3, 4).Def(31, 5, 6, 7, 8).DefI(0, 4, 0, 1, 0).DefB(1, 1);
    s.Dcl(DclUsage(SHXLAT_USAGE_POSITION), Dst(R_INPUT, 0));
    s.Dcl(DclUsage(SHXLAT_USAGE_NORMAL), Dst(R_INPUT, 1));
    s.Dcl(DclUsage(SHXLAT_USAGE_POSITION), Dst(R_OUTPUT, 0));
    s.Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD, 3), Dst(R_OUTPUT, 1));
    s.Inst(M4X4, {Dst(R_OUTPUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
    s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_INPUT, 1, SWZ_WWWW)});
    s.Inst(LOOP, {Src(R_LOOP, 0), Src(R_CONSTINT, 0)});
    s.Inst(ADD, {Dst(R_TEMP, 0), Src(R_CONST, 12, SWZ_XYZW, 0, true), Rel(R_LOOP), Src(R_CONST, 31, SWZ_XYZW, 1)});
    s.Inst(CALLNZ, {Src(R_LABEL, 2), Src(R_CONSTBOOL, 1, SWZ_XXXX)});
    s.Inst(ENDLOOP, {});
    s.Inst(SETP, {Dst(R_PREDICATE, 0), Src(R_TEMP, 0), Src(R_CONST, 3)}, InstOptions{1});
    InstOptions pred;
    pred.predicated = true;
    s.Inst(MOV, {Dst(R_OUTPUT, 1), Src(R_TEMP, 0), Src(R_PREDICATE, 0)}, pred);
    s.Inst(SINCOS, {Dst(R_TEMP, 1, 3), Src(R_TEMP, 0, SWZ_XXXX)});
    s.Inst(RET, {});
    s.Inst(LABEL, {Src(R_LABEL, 2)});
    s.Inst(MOV, {Dst(R_TEMP, 2), Src(R_TEMP, 0)});
    s.Inst(RET, {});
    s.End();
    return s;
}

struct Lcg {
    uint64_t state;
    uint32_t Next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
};

void Check(const SHXLAT_translation* r) {
    ASSERT_NE(nullptr, r);
    if (r->error_count == 0)
        ASSERT_NE(nullptr, r->output);
    else {
        ASSERT_EQ(nullptr, r->output);
        for (int i = 0; i < r->error_count; i++)
            ASSERT_NE(nullptr, r->errors[i].error);
    }
}

}  // namespace

TEST(ShaderRobustness, KitchenSinkParsesCleanly) {
    Result r = Translate(KitchenSink());
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    EXPECT_NE(nullptr, r->preshader);
    EXPECT_EQ(2, r->symbol_count);
    EXPECT_EQ(4, r->constant_count);
}

TEST(ShaderRobustness, EveryTruncationIsHandled) {
    const std::vector<unsigned char> bytes = KitchenSink().Bytes();
    for (size_t n = 0; n <= bytes.size(); n++) {
        // An exact-size heap copy, so that a read past the end is caught.
        std::unique_ptr<unsigned char[]> copy(new unsigned char[n ? n : 1]);
        std::copy(bytes.begin(), bytes.begin() + long(n), copy.get());
        Result r(shaderxlat::TranslateWithProfile(&TestProfile(), "test", copy.get(), unsigned(n), nullptr, 0, nullptr,
                                                  nullptr, nullptr));
        Check(r.get());
    }
}

TEST(ShaderRobustness, FlippedBitsAndRandomWords) {
    const std::vector<uint32_t> words = KitchenSink().Words();
    Lcg rng{12345};
    for (int iteration = 0; iteration < 4000; iteration++) {
        std::vector<uint32_t> w = words;
        const int changes = 1 + int(rng.Next() % 4);
        for (int c = 0; c < changes; c++) {
            const size_t at = rng.Next() % w.size();
            switch (rng.Next() % 3) {
            case 0:
                w[at] ^= 1u << (rng.Next() % 32);
                break;
            case 1:
                w[at] = rng.Next();
                break;
            default:
                w[at] = (w[at] & 0xFFFF0000u) | (rng.Next() & 0xFFFF);
                break;
            }
        }
        std::vector<unsigned char> bytes;
        for (uint32_t x : w)
            for (int i = 0; i < 4; i++)
                bytes.push_back((unsigned char)(x >> (8 * i)));
        Result r = TranslateBytes(bytes);
        Check(r.get());
    }
    // Streams of random words after a valid version token.
    for (int iteration = 0; iteration < 2000; iteration++) {
        TokenStream s = (iteration & 1) ? TokenStream::PS(2 + iteration % 2, 0) : TokenStream::VS(1 + iteration % 3, 1);
        const int count = 1 + int(rng.Next() % 40);
        for (int i = 0; i < count; i++) {
            uint32_t x = rng.Next();
            if (i % 3 == 0)
                x &= 0x0F0000FF;  // plausible instruction tokens
            s.Raw(x);
        }
        Result r = Translate(s);
        Check(r.get());
    }
}

TEST(ShaderRobustness, ExtremeRegisterNumbersAndSizes) {
    // The highest registers of every bank, and matrix rows past the last one.
    TokenStream s = TokenStream::VS(2, 0);
    s.Dcl(DclUsage(0), Dst(R_INPUT, 2047));
    s.Inst(M4X4, {Dst(R_TEMP, 2047), Src(R_INPUT, 2047), ConstSrc(8190)});
    s.Inst(ADD, {Dst(R_TEMP, 0), ConstSrc(6143), Src(R_CONSTINT, 2047)});
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    ASSERT_EQ(6, r->uniform_count);
    EXPECT_EQ(SHXLAT_UNIFORM_INT, r->uniforms[0].type);
    EXPECT_EQ(2047, r->uniforms[0].index);
    EXPECT_EQ(6143, r->uniforms[1].index);
    EXPECT_EQ(8190, r->uniforms[2].index);
    EXPECT_EQ(8193, r->uniforms[5].index);  // rows continue past the bank; the caller checks its limits

    // Many distinct registers stay sorted and finish.
    TokenStream many = TokenStream::VS(2, 0);
    for (int i = 2047; i >= 0; i--)
        many.Inst(MOV, {Dst(R_TEMP, i), Src(R_CONST, i)});
    Result m = Translate(many);
    ASSERT_EQ(0, m->error_count);
    ASSERT_EQ(2048, m->uniform_count);
    for (int i = 0; i < 2048; i++)
        ASSERT_EQ(i, m->uniforms[i].index);

    // A comment claiming the largest length, and a PDCL of the largest size.
    Result huge = Translate(TokenStream::VS(2, 0).Raw(0x7FFFFFFE).Raw(FourCC("CTAB")));
    EXPECT_TRUE(HasError(huge.get(), "Corrupted or truncated shader", 4));
    std::vector<uint32_t> entries(0x7FFE, PdclEntry(1, 2, 2));
    Result pdcl =
        Translate(TokenStream::VS(2, 0).Comment(FourCC("PDCL"), entries).Inst(MOV, {Dst(R_TEMP, 0), Src(R_CONST, 1)}));
    ASSERT_EQ(0, pdcl->error_count);
    EXPECT_EQ(2, pdcl->uniforms[0].precision);
}

TEST(ShaderRobustness, SharedTypeRecordsCannotMultiplyTheWork) {
    // Five levels of type records, each with 100 members that all share the next level's
    // record: read naively that is 100^4 records. It is refused as corrupt instead.
    const int kMembers = 100, kLevels = 5;
    std::vector<uint32_t> w(7 + 5, 0);
    const uint32_t name = uint32_t(w.size() * 4);
    w.push_back(0x0000006D);  // "m"
    std::vector<uint32_t> record_at(kLevels);
    for (int level = 0; level < kLevels; level++) {
        record_at[level] = uint32_t(w.size() * 4);
        const bool leaf = level == kLevels - 1;
        w.push_back(5);                                          // class struct, type 0
        w.push_back(1 | (1u << 16));                             // rows, columns
        w.push_back(1 | (uint32_t(leaf ? 0 : kMembers) << 16));  // elements, members
        w.push_back(leaf ? 0 : uint32_t((w.size() + 1) * 4));    // member table right after
        if (!leaf)
            for (int m = 0; m < kMembers; m++) {
                w.push_back(name);
                w.push_back(0);  // patched below
            }
    }
    for (int level = 0; level + 1 < kLevels; level++)
        for (int m = 0; m < kMembers; m++)
            w[record_at[level] / 4 + 4 + 2 * m + 1] = record_at[level + 1];
    w[0] = 28;
    w[1] = name;
    w[2] = 0xFFFE0200;
    w[3] = 1;
    w[4] = 28;
    w[6] = name;
    w[7] = name;
    w[8] = 2;  // float4, register 0
    w[9] = 1;
    w[10] = record_at[0];
    Result r = Translate(TokenStream::VS(2, 0).Comment(FourCC("CTAB"), w));
    ASSERT_EQ(1, r->error_count) << ErrorText(r.get());
    EXPECT_STREQ("Shader has corrupt CTAB data", r->errors[0].error);

    // Two levels of the same shape are an ordinary table.
    w[record_at[2] / 4 + 2] = 1;  // the third level becomes a leaf
    Result ok = Translate(TokenStream::VS(2, 0).Comment(FourCC("CTAB"), w));
    ASSERT_EQ(0, ok->error_count) << ErrorText(ok.get());
    ASSERT_EQ(1, ok->symbol_count);
    EXPECT_EQ(kMembers, ok->symbols[0].info.member_count);
    EXPECT_EQ(kMembers, ok->symbols[0].info.members[99].info.member_count);
}

TEST(ShaderRobustness, TranslationsOnSeveralThreadsAreIndependent) {
    const std::vector<unsigned char> bytes = KitchenSink().Bytes();
    const std::string expected = Output(TranslateBytes(bytes).get());
    ASSERT_FALSE(expected.empty());
    std::vector<std::thread> threads;
    std::vector<int> mismatches(4, 0);
    for (int t = 0; t < 4; t++)
        threads.emplace_back([&bytes, &expected, &mismatches, t] {
            for (int i = 0; i < 100; i++)
                if (Output(TranslateBytes(bytes).get()) != expected)
                    mismatches[size_t(t)]++;
        });
    for (std::thread& thread : threads)
        thread.join();
    for (int m : mismatches)
        EXPECT_EQ(0, m);
}
