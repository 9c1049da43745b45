// Comment blocks of the byte code: the constant table, the precision block and the preshader.
#include "d3d9/shader/ShaderTestProfile.h"

#include <gtest/gtest.h>

#include <functional>

using namespace shxtest;

namespace {

// Puts the comment block straight after the version token, so its own token starts at byte 4, the
// position the error checks below expect. The stream is vs_2_0, so a CTAB payload has to carry
// version 0xFFFE0200 to be accepted.
Result WithComment(uint32_t fourcc, const std::vector<uint32_t>& payload) {
    TokenStream s = TokenStream::VS(2, 0);
    s.Comment(fourcc, payload);
    s.Inst(MOV, {Dst(R_TEMP, 0), Src(R_CONST, 0)});
    return Translate(s);
}

// Register set 2 is the float4 set, and the constant covers c4 and c5. The first member keeps the
// defaults of CtabType, which the symbol test reads back as four columns, while the second is
// narrowed to a one-column scalar so the two can be told apart.
CtabConstant StructConstant() {
    CtabConstant c;
    c.name = "Light";
    c.register_set = 2;
    c.register_index = 4;
    c.register_count = 2;
    c.type.parameter_class = 5;  // struct
    c.type.parameter_type = 0;
    c.type.columns = 8;
    CtabType vec;
    CtabType scalar;
    scalar.parameter_class = 0;
    scalar.columns = 1;
    c.type.members = {{"colour", vec}, {"range", scalar}};
    return c;
}

// The struct constant comes first because the corruption cases patch its record, type and member
// table by word position. The second constant uses register set 1, the integer set, and the
// default type.
std::vector<uint32_t> GoodCtab() {
    return BuildCtab(0xFFFE0200, {StructConstant(), {"Count", 1, 0, 1, {}}});
}

}  // namespace

TEST(ShaderConstantTable, SymbolsWithStructMembers) {
    Result r = WithComment(FourCC("CTAB"), GoodCtab());
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    ASSERT_EQ(2, r->symbol_count);
    // A reference into the result, so `r` has to outlive it.
    const SHXLAT_symbolInfo& light = r->symbols[0];
    EXPECT_STREQ("Light", light.name);
    EXPECT_EQ(SHXLAT_SYMREGSET_FLOAT4, light.register_set);
    EXPECT_EQ(4, light.register_index);
    EXPECT_EQ(2, light.register_count);
    EXPECT_EQ(5, light.info.parameter_class);
    EXPECT_EQ(8, light.info.columns);
    ASSERT_EQ(2, light.info.member_count);
    EXPECT_STREQ("colour", light.info.members[0].name);
    EXPECT_EQ(4, light.info.members[0].info.columns);
    EXPECT_STREQ("range", light.info.members[1].name);
    EXPECT_EQ(1, light.info.members[1].info.columns);
    // A member that is not a struct has a null member list, so code walking nested types can stop
    // there.
    EXPECT_EQ(nullptr, light.info.members[1].info.members);
    EXPECT_STREQ("Count", r->symbols[1].name);
    EXPECT_EQ(SHXLAT_SYMREGSET_INT4, r->symbols[1].register_set);
}

TEST(ShaderConstantTable, SecondTableIsPassedOver) {
    TokenStream s = TokenStream::VS(2, 0);
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"First", 2, 0, 1, {}}}));
    // The second table holds two constants against one in the first, so replacing or merging the
    // tables would show in the symbol count as well as in the name. Being passed over is no error.
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"Second", 2, 0, 1, {}}, {"Third", 2, 1, 1, {}}}));
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count);
    ASSERT_EQ(1, r->symbol_count);
    EXPECT_STREQ("First", r->symbols[0].name);
}

TEST(ShaderConstantTable, LongNamesAreCopiedWhole) {
    // Long enough that a copy through a modest fixed-size buffer would cut it and fail the
    // comparison.
    const std::string name(5000, 'n');
    Result r = WithComment(FourCC("CTAB"), BuildCtab(0xFFFE0200, {{name, 2, 0, 1, {}}}));
    ASSERT_EQ(0, r->error_count);
    ASSERT_EQ(1, r->symbol_count);
    EXPECT_EQ(name, r->symbols[0].name);
}

// Offsets inside the table count bytes from its start, so word n lies at byte 4n. Words 0 to 6 are
// the 28-byte header, and the first constant's record follows at words 7 to 11: name, register set
// and index, register count, type, default value. Adding a header field or reordering the
// constants in GoodCtab would make these patches hit other fields.
TEST(ShaderConstantTable, CorruptTablesAreRefused) {
    const std::vector<uint32_t> good = GoodCtab();
    // The first byte offset past the table; using it as an offset tests the exact boundary.
    const uint32_t bytes = uint32_t(good.size() * 4);
    const uint32_t type0 = good[10];               // type record of the first constant
    // Word 3 of a type record is the offset of its member table, whose entries are pairs of name
    // offset and type offset. Hence the cases patch members / 4 for a name and members / 4 + 1 for
    // a type.
    const uint32_t members = good[type0 / 4 + 3];  // its member table
    struct Case {
        const char* what;
        std::function<void(std::vector<uint32_t>&)> corrupt;
    };
    // Several offsets are in range at their start but leave too little room. The two constant
    // records need 2 * 20 = 40 bytes, so an offset of bytes - 20 holds just one, and bytes - 8
    // cuts a 16-byte type record in half. The last case points a member's type back at the struct
    // that contains it, which a reader following member types without a limit would never finish.
    const Case cases[] = {
        {"header size", [](std::vector<uint32_t>& w) { w[0] = 24; }},
        {"creator outside", [bytes](std::vector<uint32_t>& w) { w[1] = bytes; }},
        {"version", [](std::vector<uint32_t>& w) { w[2] = 0xFFFE0300; }},
        {"constant count", [](std::vector<uint32_t>& w) { w[3] = 0x10000000; }},
        {"constant info outside", [bytes](std::vector<uint32_t>& w) { w[4] = bytes - 20; }},
        {"target outside", [](std::vector<uint32_t>& w) { w[6] = 0xFFFFFF00; }},
        {"target unterminated",
         [](std::vector<uint32_t>& w) {
             // Four 'A' characters and no NUL as the new last word: the string starts inside the
             // table but runs to its end without a terminator.
             w.push_back(0x41414141);
             // Computed after the push, so the offset is that of the added word.
             w[6] = uint32_t(w.size() * 4 - 4);
         }},
        {"name outside", [bytes](std::vector<uint32_t>& w) { w[7] = bytes; }},
        {"default outside", [bytes](std::vector<uint32_t>& w) { w[11] = bytes; }},
        {"register set", [](std::vector<uint32_t>& w) { w[8] = (w[8] & 0xFFFF0000u) | 4; }},
        {"type outside", [bytes](std::vector<uint32_t>& w) { w[10] = bytes - 8; }},
        {"member table outside", [type0](std::vector<uint32_t>& w) { w[type0 / 4 + 3] = 0xFFFFFFF0u; }},
        {"member name outside", [members](std::vector<uint32_t>& w) { w[members / 4] = 0x7FFFFFFF; }},
        {"member type outside", [members](std::vector<uint32_t>& w) { w[members / 4 + 1] = 0x7FFFFFFF; }},
        {"member count past block", [type0](std::vector<uint32_t>& w) { w[type0 / 4 + 2] |= 0xFFFF0000u; }},
        {"member cycle", [type0, members](std::vector<uint32_t>& w) { w[members / 4 + 1] = type0; }},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so one corruption never carries over into the next.
        std::vector<uint32_t> w = good;
        c.corrupt(w);
        Result r = WithComment(FourCC("CTAB"), w);
        // Fatal on a mismatch because the next lines index errors[0]. Exactly one error is
        // expected: a bad table is reported once and yields no symbols.
        ASSERT_EQ(1, r->error_count) << c.what << ":\n" << ErrorText(r.get());
        EXPECT_STREQ("Shader has corrupt CTAB data", r->errors[0].error) << c.what;
        EXPECT_EQ(4, r->errors[0].error_position) << c.what;
        EXPECT_EQ(0, r->symbol_count);
    }
    // Six words are 24 bytes, one word short of the 28-byte header, so this gets the truncation
    // message rather than the one for corrupt contents.
    Result truncated = WithComment(FourCC("CTAB"), {28, 0, 0xFFFE0200, 0, 28, 0});
    ASSERT_EQ(1, truncated->error_count);
    EXPECT_STREQ("Truncated CTAB data", truncated->errors[0].error);
}

TEST(ShaderConstantTable, RelativeAddressingReadsATableArrayOrTheWholeFile) {
    // Builds a shader that loads a0.x from r0.x and then reads c[a0.x + reg] into r1. The optional
    // table declares one float array at c0 to c9. The Rel() token names the index register, which
    // shader model 2.0 expects after the relative source.
    auto shader = [](bool with_ctab, int reg) {
        TokenStream s = TokenStream::VS(2, 0);
        if (with_ctab)
            s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"Bones", 2, 0, 10, {}}}));
        s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_TEMP, 0, SWZ_XXXX)});
        s.Inst(MOV, {Dst(R_TEMP, 1), Src(R_CONST, reg, SWZ_XYZW, 0, true), Rel()});
        return s;
    };
    // Without a table the read addresses the whole float constant file, one array of 256.
    Result without = Translate(shader(false, 3));
    ASSERT_EQ(0, without->error_count) << ErrorText(without.get());
    ASSERT_EQ(1, without->uniform_count);
    EXPECT_EQ(0, without->uniforms[0].index);
    EXPECT_EQ(256, without->uniforms[0].array_count);
    EXPECT_EQ(0, without->uniforms[0].constant);
    Result with = Translate(shader(true, 3));
    ASSERT_EQ(0, with->error_count) << ErrorText(with.get());
    ASSERT_EQ(1, with->uniform_count);
    // The base register c3 lies inside the array, so the uniform is the whole array from c0 with
    // its 10 registers, not the part starting at c3.
    EXPECT_EQ(0, with->uniforms[0].index);
    EXPECT_EQ(10, with->uniforms[0].array_count);
    // c12 is past c9, the end of the only array in the table. Once a table is present there is no
    // falling back to the whole constant file.
    Result outside = Translate(shader(true, 12));
    EXPECT_TRUE(HasError(outside.get(), "relative addressing of indeterminate array")) << ErrorText(outside.get());
}

// --- preshader ------------------------------------------------------------------------------

namespace {

// Input and output operands index single components: register * 4 + component. The input array
// spans c2 and c3, so its valid indices are 8 to 15; the output ranges c0 to c1 and c10 allow 0 to
// 7 and 40 to 43. Output 41 is thus 10 * 4 + 1, c10.y. The malformed cases sit just outside these
// limits, so changing the ranges or inputs here means adjusting them too.
Preshader GoodPreshader() {
    Preshader p;
    p.literals = {1.5, -2.0};
    p.output_ranges = {{0, 2}, {10, 1}};
    p.inputs = {{"In", 2, 2, 2, {}}, {"Toggle", 0, 0, 1, {}}};
    p.instructions = {
        {0x1000, 1, {{2, 8}, {4, 0}}},           // mov: input c2.x, output 0
        {0x2050, 4, {{1, 1}, {7, 3}, {4, 41}}},  // mul: literal, temporary r3, output c10.y
        {0xD000, 1, {{9, 77}, {2, 15}}},         // an operand of another type is stored unchecked
    };
    return p;
}

Result WithPreshader(const std::vector<uint32_t>& words) {
    return WithComment(FourCC("PRES"), words);
}

// Replaces the first section named `fourcc` in built preshader words.
std::vector<uint32_t> ReplaceSection(std::vector<uint32_t> words, uint32_t fourcc, const std::vector<uint32_t>& data) {
    // Starts after the version word and stops before the end token. The upper half of a section's
    // first word is its length, counting the fourcc and the payload but not that word itself, so a
    // section takes len + 1 words in all.
    for (size_t i = 1; i + 1 < words.size();) {
        const uint32_t len = words[i] >> 16;
        if (words[i + 1] == fourcc) {
            std::vector<uint32_t> section = Preshader::Section(fourcc, data);
            words.erase(words.begin() + long(i), words.begin() + long(i + len + 1));
            words.insert(words.begin() + long(i), section.begin(), section.end());
            // Returning at once matters: after the erase and insert, `len` no longer describes the
            // section at `i`.
            return words;
        }
        i += len + 1;
    }
    // Records a test failure without stopping, so a misspelt fourcc cannot pass unnoticed as an
    // unchanged preshader.
    ADD_FAILURE() << "no such section";
    return words;
}

}  // namespace

TEST(ShaderPreshader, ReadsLiteralsRangesSymbolsAndInstructions) {
    Result r = WithPreshader(GoodPreshader().Build());
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    const SHXLAT_preshaderInfo* p = r->preshader;
    ASSERT_NE(nullptr, p);
    ASSERT_EQ(2, p->literal_count);
    EXPECT_EQ(1.5, p->literals[0]);
    EXPECT_EQ(-2.0, p->literals[1]);
    // One more than the highest temporary index used, r3, although r0 to r2 never appear.
    EXPECT_EQ(4, p->temp_count);
    ASSERT_EQ(2, p->symbol_count);
    EXPECT_STREQ("In", p->symbols[0].name);
    ASSERT_EQ(3, p->instruction_count);
    EXPECT_EQ(1, p->instructions[0].opcode);
    EXPECT_EQ(2, p->instructions[0].operand_count);
    EXPECT_EQ(SHXLAT_PRESHADEROPERAND_INPUT, p->instructions[0].operands[0].type);
    EXPECT_EQ(8, p->instructions[0].operands[0].index);
    EXPECT_EQ(SHXLAT_PRESHADEROPERAND_OUTPUT, p->instructions[0].operands[1].type);
    EXPECT_EQ(18, p->instructions[1].opcode);
    EXPECT_EQ(4, p->instructions[1].element_count);
    EXPECT_EQ(3, p->instructions[1].operand_count);
    EXPECT_EQ(SHXLAT_PRESHADEROPERAND_LITERAL, p->instructions[1].operands[0].type);
    EXPECT_EQ(SHXLAT_PRESHADEROPERAND_TEMP, p->instructions[1].operands[1].type);
    EXPECT_EQ(3, p->instructions[1].operands[1].index);
    EXPECT_EQ(41, p->instructions[1].operands[2].index);
    EXPECT_EQ(33, p->instructions[2].opcode);
    // Operand type 9 is reported as an input, and its index 77 is kept even though it lies far
    // beyond the declared c2 and c3.
    EXPECT_EQ(SHXLAT_PRESHADEROPERAND_INPUT, p->instructions[2].operands[0].type);
    EXPECT_EQ(77, p->instructions[2].operands[0].index);
    // The shader's own symbols are separate: it has no CTAB.
    EXPECT_EQ(0, r->symbol_count);
}

TEST(ShaderPreshader, EveryOpcodeNumber) {
    // The order matters: each code is expected to translate to its position in this list counted
    // from 1, so 0x1000 gives 1, 0x2050 gives 18 and 0xD020 gives 34. The codes have gaps, and
    // 0x1020 from one of them serves as the unknown opcode further down.
    const uint32_t codes[] = {0x1000, 0x1010, 0x1030, 0x1040, 0x1050, 0x1060, 0x1070, 0x1080, 0x1090,
                              0x10A0, 0x10B0, 0x10C0, 0x2000, 0x2010, 0x2020, 0x2030, 0x2040, 0x2050,
                              0x2060, 0x2080, 0x3000, 0x3010, 0x5000, 0x5020, 0xA000, 0xA010, 0xA020,
                              0xA030, 0xA040, 0xA050, 0xA060, 0xA080, 0xD000, 0xD020};
    Preshader p = GoodPreshader();
    p.instructions.clear();
    for (uint32_t code : codes)
        p.instructions.push_back({code, 1, {{7, 0}}});
    Result r = WithPreshader(p.Build());
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    ASSERT_EQ(34, r->preshader->instruction_count);
    for (int i = 0; i < 34; i++)
        EXPECT_EQ(i + 1, r->preshader->instructions[i].opcode);
}

TEST(ShaderPreshader, MalformedPreshadersAreRefused) {
    struct Case {
        const char* what;
        std::vector<uint32_t> words;
        const char* error;
    };
    const Preshader good = GoodPreshader();
    const std::vector<uint32_t> built = good.Build();
    // Changes a copy of the good preshader before building it, for faults that can be expressed in
    // its fields. Faults in the raw words are patched into `built` instead.
    auto with = [&good](std::function<void(Preshader&)> change) {
        Preshader p = good;
        change(p);
        return p.Build();
    };
    std::vector<uint32_t> bogus = built;
    bogus[1] = 0x12345678;  // not a comment token
    std::vector<uint32_t> overrun = built;
    // Keeps the comment marker in the low half and claims 0x4000 words, far more than the block
    // holds.
    overrun[1] = (overrun[1] & 0xFFFF) | (0x4000u << 16);
    std::vector<uint32_t> doubled = built;
    const std::vector<uint32_t> clit = Preshader::Section(FourCC("CLIT"), {0});
    // Inserted before the last word, since that is the end token and a section after it would lie
    // outside the preshader.
    doubled.insert(doubled.end() - 1, clit.begin(), clit.end());
    std::vector<uint32_t> unknown = built;
    const std::vector<uint32_t> abcd = Preshader::Section(FourCC("ABCD"), {0});
    unknown.insert(unknown.end() - 1, abcd.begin(), abcd.end());
    std::vector<uint32_t> with_empty = built;
    // A comment token of length zero, without even a fourcc. It is accepted and skipped, as the
    // check after the loop shows.
    with_empty.insert(with_empty.end() - 1, 0x0000FFFEu);

    const uint32_t PRSI = FourCC("PRSI"), FXLC = FourCC("FXLC"), CLIT = FourCC("CLIT"), CTAB = FourCC("CTAB");
    // The counts in the raw sections promise more than follows. Three literals need six words as
    // doubles, but only four are there; 100 instructions are announced with data for one at most;
    // five inputs are claimed with words for a single operand. In the wrapping case, 0xFFFFFFFF
    // inputs plus the destination come to 0 in 32 bits, which must not pass as a small count.
    std::vector<Case> cases = {
        {"version", with([](Preshader& p) { p.version = 0x46580200; }), "Unsupported preshader version."},
        {"version only", {0x46580201}, "Bogus preshader data."},
        {"not a comment", bogus, "Bogus preshader data."},
        {"section overrun", overrun, "Bogus preshader data."},
        {"multiple", doubled, "Multiple CLIT preshader blocks."},
        {"unknown section", unknown, "Bogus preshader section."},
        {"no CTAB", with([](Preshader& p) {
             // The next section is left out as well, here and in the two cases below, which pins
             // the order of the checks: CTAB, then PRSI, FXLC and CLIT.
             p.with_ctab = false;
             p.with_prsi = false;
         }),
         "No CTAB block in preshader."},
        {"no PRSI", with([](Preshader& p) {
             p.with_prsi = false;
             p.with_fxlc = false;
         }),
         "No PRSI block in preshader."},
        {"no FXLC", with([](Preshader& p) {
             p.with_fxlc = false;
             p.with_clit = false;
         }),
         "No FXLC block in preshader."},
        {"no CLIT", with([](Preshader& p) { p.with_clit = false; }), "No CLIT block in preshader."},
        {"literal count", ReplaceSection(built, CLIT, {3, 0, 0, 0, 0}), "Bogus CLIT block in preshader."},
        {"empty CLIT", ReplaceSection(built, CLIT, {}), "Bogus CLIT block in preshader."},
        {"short PRSI", ReplaceSection(built, PRSI, {0, 0, 0, 0, 0, 0}), "Bogus preshader PRSI data"},
        {"range count", ReplaceSection(built, PRSI, {0, 0, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0}), "Bogus preshader PRSI data"},
        {"CTAB version", ReplaceSection(built, CTAB, BuildCtab(0xFFFE0200, {})), "Bogus preshader CTAB data"},
        {"CTAB truncated", ReplaceSection(built, CTAB, {28}), "Bogus preshader CTAB data"},
        {"instruction count", ReplaceSection(built, FXLC, {100, 0x10000000, 0}), "Bogus preshader FXLC block."},
        {"empty FXLC", ReplaceSection(built, FXLC, {}), "Bogus preshader FXLC block."},
        {"operands past block", ReplaceSection(built, FXLC, {1, 0x10000001, 5, 0, 7, 0}),
         "Bogus preshader FXLC block."},
        {"operand count wraps", ReplaceSection(built, FXLC, {1, 0x10000001, 0xFFFFFFFF, 0, 7, 0}),
         "Bogus preshader FXLC block."},
        {"unknown opcode", with([](Preshader& p) { p.instructions[0].opcode = 0x1020; }), "Unknown preshader opcode."},
        {"four operands", with([](Preshader& p) {
             // This instruction already has three operands, the most that is accepted.
             p.instructions[1].operands.push_back({7, 0});
         }),
         "Too many operands in preshader instruction."},
        {"literal index", with([](Preshader& p) { p.instructions[1].operands[0].index = 2; }),
         "Bogus preshader literal index."},
        {"input index", with([](Preshader& p) { p.instructions[0].operands[0].index = 16; }),
         "Bogus preshader input index."},
        {"input of a bool symbol", with([](Preshader& p) { p.instructions[0].operands[0].index = 0; }),
         "Bogus preshader input index."},
        {"output index", with([](Preshader& p) { p.instructions[0].operands[1].index = 8; }),
         "Bogus preshader output index."},
        {"temporary index", with([](Preshader& p) { p.instructions[1].operands[1].index = 0x7FFFFFFF; }),
         "Bogus preshader temporary index."},
    };
    for (const Case& c : cases) {
        Result r = WithPreshader(c.words);
        EXPECT_TRUE(HasError(r.get(), c.error, 4)) << c.what << ":\n" << ErrorText(r.get());
        // No partly read preshader is handed out after an error.
        EXPECT_EQ(nullptr, r->preshader) << c.what;
    }
    Result empty_sections = WithPreshader(with_empty);
    EXPECT_EQ(0, empty_sections->error_count) << ErrorText(empty_sections.get());
}

TEST(ShaderPreshader, OnlyTheFirstPreshaderIsRead) {
    TokenStream s = TokenStream::VS(2, 0);
    s.Comment(FourCC("PRES"), GoodPreshader().Build());
    Preshader other = GoodPreshader();
    other.literals = {7.0};
    // The instructions are replaced too, because the original ones use literal index 1, which a
    // single literal does not have. The second preshader stays valid by itself, and the literal
    // count of 2 shows that the first one was kept.
    other.instructions = {{0x1000, 1, {{1, 0}, {4, 0}}}};
    s.Comment(FourCC("PRES"), other.Build());
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    EXPECT_EQ(2, r->preshader->literal_count);
}
