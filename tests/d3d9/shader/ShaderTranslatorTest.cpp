// The translator's interface and result record, and the byte-code walk: versions, token
// validation with error positions, declarations and the lists of the result.
#include "d3d9/shader/ShaderTestProfile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

using namespace shxtest;

namespace {

// Counts blocks and can refuse the Nth allocation.
struct CountingHeap {
    // Counts requests, including a refused one, so after a successful run it is the highest number
    // worth trying in fail_at.
    int allocations = 0;
    // Blocks handed out and not yet returned; 0 after a release means that nothing leaked.
    int live = 0;
    int fail_at = -1;  // 1-based allocation number to refuse, -1 never
    // Only the keys matter: they are the addresses currently handed out.
    std::map<void*, bool> blocks;

    static void* Malloc(size_t bytes, void* data) {
        CountingHeap* heap = static_cast<CountingHeap*>(data);
        // Counting before the comparison makes the first request number 1. The default fail_at of
        // -1 can therefore never match.
        heap->allocations++;
        if (heap->allocations == heap->fail_at)
            return nullptr;
        // malloc(0) may return null, which the translator would take for a refusal, so an empty
        // request still gets one byte.
        void* p = std::malloc(bytes ? bytes : 1);
        heap->blocks[p] = true;
        heap->live++;
        return p;
    }
    static void Free(void* block, void* data) {
        CountingHeap* heap = static_cast<CountingHeap*>(data);
        // erase returns 0 for an address that was never handed out or was already returned, so
        // both a foreign pointer and a double free fail the test here.
        EXPECT_EQ(1u, heap->blocks.erase(block)) << "freed a block not from this heap";
        heap->live--;
        std::free(block);
    }
};

// A vertex shader 2.0 with declarations, constants, a constant table, a precision block and
// a matrix transform: exercises most of the lists.
TokenStream RichVertexShader() {
    // The parts are chosen to interact, and several tests depend on these exact register numbers.
    // The constant table names c10 to c13 as one float array and b0 as a flag; the DEF constants
    // sit at c20 and c21, away from that array.
    TokenStream s = TokenStream::VS(2, 0);
    s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {{"World", 2, 10, 4, {}}, {"Flag", 0, 0, 1, {}}}));
    // The first entry gives c0 high precision. The second, with type 255, is the default (low);
    // the tests below find it on the array, while single registers without an entry stay
    // undeclared.
    s.Comment(FourCC("PDCL"), {PdclEntry(0, 2, 2), PdclEntry(0, 255, 0)});
    // The 7 given to b0 is deliberate: a test below expects it to be stored as 1.
    s.Def(20, 1.0f, 0.5f, 0.0f, 2.25f).Def(21, 0, 0, 0, 0).DefI(0, 1, 2, 3, 4).DefB(0, 7);
    s.Dcl(DclUsage(SHXLAT_USAGE_POSITION), Dst(R_INPUT, 0));
    s.Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD, 1), Dst(R_INPUT, 1));
    // The transform starts at c0 and covers four rows, so c0 to c3 become uniforms although the
    // token names just the first.
    s.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), ConstSrc(0)});
    s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_INPUT, 1, SWZ_XXXX)});
    // Reads c11 through a0. Because c11 lies inside the table's c10 to c13, the whole range has to
    // be declared as an array.
    s.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_CONST, 11, SWZ_XYZW, 0, true), Rel()});
    // Mixes a defined constant with a plain one: c20 must not appear among the uniforms, c5 must.
    s.Inst(ADD, {Dst(R_TEMP, 0), ConstSrc(20), Src(R_CONST, 5)});
    s.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_TEMP, 0)});
    s.End();
    return s;
}

}  // namespace

// --- interface ------------------------------------------------------------------------------

TEST(ShaderTranslator, OneHookWithoutTheOtherGivesTheSharedOutOfMemoryResult) {
    // The hooks must come as a pair. With just one given there is no consistent way to allocate
    // and release a result, so a shared constant record is returned.
    const std::vector<unsigned char> bytes = TokenStream::VS(2, 0).Bytes();
    CountingHeap heap;
    const SHXLAT_translation* r = SHXLAT_translate("glsl", bytes.data(), unsigned(bytes.size()), nullptr, 0,
                                                   CountingHeap::Malloc, nullptr, &heap);
    ASSERT_NE(nullptr, r);
    ASSERT_EQ(1, r->error_count);
    EXPECT_STREQ("Out of memory", r->errors[0].error);
    EXPECT_EQ(nullptr, r->errors[0].filename);
    EXPECT_EQ(-3, r->errors[0].error_position);
    EXPECT_EQ(nullptr, r->output);
    // The refusal comes before any use of the hook that was supplied.
    EXPECT_EQ(0, heap.allocations);
    const SHXLAT_translation* again =
        SHXLAT_translate("glsl", bytes.data(), unsigned(bytes.size()), nullptr, 0, nullptr, CountingHeap::Free, &heap);
    // The pointers are compared, not the contents: both half-pairs must return the very same
    // record.
    EXPECT_EQ(r, again);  // shared
    // Releasing the shared record twice, and releasing null, must do nothing; the message is read
    // again afterwards to show that the record survived.
    SHXLAT_freeTranslation(r);
    SHXLAT_freeTranslation(r);  // never freed
    SHXLAT_freeTranslation(nullptr);
    EXPECT_STREQ("Out of memory", r->errors[0].error);
}

TEST(ShaderTranslator, ProfileNamesResolveThroughTheAliasTable) {
    using shaderxlat::FindProfile;
    // Each pair is a requested name and the name of the table entry it must lead to. The aliases
    // keep their own spelling on request but share an entry, as nv2, nv3 and nv4 do with arb1.
    const std::pair<const char*, const char*> cases[] = {
        {"glsl", "glsl"}, {"glsl120", "glsl"}, {"d3d", "d3d"},  {"bytecode", "bytecode"},
        {"arb1", "arb1"}, {"nv2", "arb1"},     {"nv3", "arb1"}, {"nv4", "arb1"},
    };
    for (const auto& c : cases) {
        const shaderxlat::TranslatorProfile* p = FindProfile(c.first);
        ASSERT_NE(nullptr, p) << c.first;
        EXPECT_STREQ(c.second, p->name) << c.first;
    }
    EXPECT_EQ(nullptr, FindProfile("hlsl"));
    // Matching is case sensitive, and a null name is answered with null instead of being read.
    EXPECT_EQ(nullptr, FindProfile("GLSL"));
    EXPECT_EQ(nullptr, FindProfile(nullptr));
}

TEST(ShaderTranslator, UnknownProfileGivesExactlyOneErrorAndNothingElse) {
    // A full shader is used so that empty lists prove the byte code was not processed, rather than
    // that there was nothing to find.
    const std::vector<unsigned char> bytes = RichVertexShader().Bytes();
    Result r(SHXLAT_translate("hlsl", bytes.data(), unsigned(bytes.size()), nullptr, 0, nullptr, nullptr, nullptr));
    ASSERT_EQ(1, r->error_count);
    EXPECT_STREQ("Profile 'hlsl' is unknown or unsupported", r->errors[0].error);
    // Position -2 marks an error raised before the token walk, when no byte offset applies yet.
    EXPECT_EQ(-2, r->errors[0].error_position);
    EXPECT_EQ(nullptr, r->output);
    EXPECT_EQ(0, r->output_len);
    // No table entry was found, so the record has no profile name to report; the requested name
    // appears in the message alone.
    EXPECT_EQ(nullptr, r->profile);
    EXPECT_EQ(0, r->uniform_count);
    EXPECT_EQ(0, r->constant_count);
    EXPECT_EQ(0, r->attribute_count);
    EXPECT_EQ(0, r->symbol_count);
    EXPECT_EQ(nullptr, r->preshader);
    EXPECT_EQ(0, r->shader_type);
}

TEST(ShaderTranslator, ATableEntryWithoutOutputSaysSo) {
    // The form of a profile entry whose output is not built: known by name, refusing at start.
    shaderxlat::TranslatorProfile unbuilt = {};
    // The empty braces leave every other operation null. The test can pass only if the translator
    // stops once on_start has recorded its error, since going on to another operation would call
    // through a null pointer.
    unbuilt.name = "later";
    unbuilt.on_start = shaderxlat::UnbuiltProfileStart;
    const std::vector<unsigned char> bytes = RichVertexShader().Bytes();
    Result r(shaderxlat::TranslateWithProfile(&unbuilt, "later", bytes.data(), unsigned(bytes.size()), nullptr, 0,
                                              nullptr, nullptr, nullptr));
    ASSERT_EQ(1, r->error_count) << ErrorText(r.get());
    EXPECT_STREQ("Profile 'later' output not built", r->errors[0].error);
    // Unlike an unknown name, this error arises with the version token already in hand, so its
    // position is byte 0.
    EXPECT_EQ(0, r->errors[0].error_position);
    EXPECT_EQ(nullptr, r->output);
    EXPECT_EQ(0, r->uniform_count);
}

TEST(ShaderTranslator, VersionTokenAloneRunsStartAndFinalizeOnly) {
    // A stream may stop without an end token. OnEnd then does not run, which is why the log has no
    // "end" line, but the finalize step still does.
    Result r = Translate(TokenStream::VS(2, 0), "glsl");
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    EXPECT_EQ("start glsl\nfinalize\n", Output(r.get()));
    // The length leaves out the terminator, and equality with strlen also rules out a zero byte
    // inside the text.
    EXPECT_EQ(int(std::strlen(r->output)), r->output_len);
    // The requested name "glsl" reaches the log's first line, while the record names the profile
    // that did the work.
    EXPECT_STREQ("test", r->profile);
    EXPECT_EQ(SHXLAT_TYPE_VERTEX, r->shader_type);
    EXPECT_EQ(2, r->major_ver);
    EXPECT_EQ(0, r->minor_ver);
    EXPECT_EQ(0, r->instruction_count);
    // Default allocation is reported as null hooks, not as pointers to the built-in functions.
    EXPECT_EQ(nullptr, r->malloc);
    EXPECT_EQ(nullptr, r->free);
}

TEST(ShaderTranslator, ByteCountRemainderIsIgnored) {
    // Six bytes divide into one whole token with two left over. If the rest were read as a token,
    // the walk would go past the buffer.
    std::vector<unsigned char> bytes = TokenStream::VS(2, 0).Bytes();
    bytes.push_back(0xFF);
    bytes.push_back(0xFF);  // 6 bytes: one token
    Result r = TranslateBytes(bytes);
    EXPECT_EQ(0, r->error_count) << ErrorText(r.get());
    EXPECT_EQ("start test\nfinalize\n", Output(r.get()));
}

TEST(ShaderTranslator, InvalidSwizzleIsReportedOnceAndCallerSwizzlesAreCopied) {
    const std::vector<unsigned char> bytes = TokenStream::VS(2, 0).Bytes();
    // Components must be 0 to 3. The second entry breaks this with a 4 and the third with its 9s,
    // yet a single error is expected for the whole list.
    const SHXLAT_swizzleInfo bad[] = {{0, 0, {0, 1, 2, 3}}, {0, 0, {0, 4, 2, 3}}, {0, 0, {9, 9, 9, 9}}};
    Result r = TranslateBytes(bytes, "test", bad, 3);
    ASSERT_EQ(1, r->error_count);
    EXPECT_STREQ("invalid swizzle", r->errors[0].error);
    EXPECT_EQ(-2, r->errors[0].error_position);
    EXPECT_EQ(nullptr, r->output);

    // The order is reversed so that a copy left at the default 0 1 2 3 would fail the comparison.
    const SHXLAT_swizzleInfo good[] = {{5, 0, {3, 2, 1, 0}}};
    Result ok = TranslateBytes(bytes, "test", good, 1);
    ASSERT_EQ(0, ok->error_count);
    ASSERT_EQ(1, ok->swizzle_count);
    EXPECT_EQ(5, ok->swizzles[0].usage);
    EXPECT_EQ(0, std::memcmp(good[0].swizzle, ok->swizzles[0].swizzle, 4));
}

TEST(ShaderTranslator, CallerSwizzleIsComposedIntoInputOperands) {
    TokenStream s = TokenStream::VS(2, 0);
    // The register is declared with usage index 2, and that pair of usage and index is what
    // selects the caller's swizzle, not the register number 3.
    s.Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD, 2), Dst(R_INPUT, 3));
    s.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_INPUT, 3, Swz(0, 0, 1, 3))});
    // The first entry has the right usage but index 1. If it were applied, all four components
    // would read x, so the test also shows that the index has to match.
    const SHXLAT_swizzleInfo swz[] = {{SHXLAT_USAGE_TEXCOORD, 1, {0, 0, 0, 0}},
                                      {SHXLAT_USAGE_TEXCOORD, 2, {2, 1, 0, 3}}};
    Result r = TranslateBytes(s.Bytes(), "test", swz, 2);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    // x x y w through (z y x w) gives z z y w.
    char expected[32];
    // With two bits per component and x lowest, 2 2 1 3 packs to 2+8+16+192 = 218, so the operand
    // is logged as "v3.da".
    std::snprintf(expected, sizeof(expected), "MOV oT0.f v3.%02x\n", Swz(2, 2, 1, 3));
    EXPECT_NE(std::string::npos, Output(r.get()).find(expected)) << Output(r.get());
}

TEST(ShaderTranslator, LongLinesAreWrittenWholeAndSectionsJoinInOrder) {
    // The name "long" makes the recording profile write a line of 300 characters; it must arrive
    // neither cut nor split.
    Result r = Translate(TokenStream::VS(2, 0), "long");
    ASSERT_EQ(0, r->error_count);
    EXPECT_EQ(std::string(300, 'x') + "\nfinalize\n", Output(r.get()));

    Result s = Translate(TokenStream::VS(2, 0), "sections");
    ASSERT_EQ(0, s->error_count);
    // The tab in front of "body" comes from the profile raising the indent to 1, and "finalize"
    // has none because the indent was put back.
    EXPECT_EQ("preamble\ndeclarations\n\tbody\nfinalize\n", Output(s.get()));
}

TEST(ShaderTranslator, HooksServeEveryBlockAndTheResultReleasesThemAll) {
    const std::vector<unsigned char> bytes = RichVertexShader().Bytes();
    // Declared outside the inner block so that it outlives the result, whose release calls back
    // into it.
    CountingHeap heap;
    {
        Result r = TranslateBytes(bytes, "test", nullptr, 0, CountingHeap::Malloc, CountingHeap::Free, &heap);
        ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
        EXPECT_EQ(CountingHeap::Malloc, r->malloc);
        EXPECT_EQ(CountingHeap::Free, r->free);
        EXPECT_EQ(&heap, r->malloc_data);
        // Guards the later check: a heap that was never used would also end with no live blocks.
        EXPECT_GT(heap.live, 0);
    }
    EXPECT_EQ(0, heap.live);

    // Without hooks malloc and free serve; the record still carries the caller's data.
    int marker = 0;
    // The data pointer is passed without hooks, and it must still come back unchanged in the
    // record.
    Result d = TranslateBytes(bytes, "test", nullptr, 0, nullptr, nullptr, &marker);
    ASSERT_EQ(0, d->error_count);
    EXPECT_EQ(nullptr, d->malloc);
    EXPECT_EQ(nullptr, d->free);
    EXPECT_EQ(&marker, d->malloc_data);
}

TEST(ShaderTranslator, EveryFailedAllocationGivesTheOutOfMemoryResultWithoutLeaks) {
    // The rich shader is extended with a preshader block so that its allocations are put through
    // failure as well.
    TokenStream s = RichVertexShader();
    Preshader pres;
    pres.literals = {1.0};
    pres.output_ranges = {{0, 1}};
    pres.inputs = {{"In", 2, 0, 1, {}}};
    pres.instructions = {{0x1000, 1, {{2, 0}, {4, 0}}}};
    // The end token must be the last one in a stream, so it is removed, the comment is appended
    // and a new end token is written.
    s.Words().pop_back();
    s.Comment(FourCC("PRES"), pres.Build()).End();
    const std::vector<unsigned char> bytes = s.Bytes();

    // A first run without refusals counts the allocations. The same input asks for the same
    // sequence each time, so every number up to this count is reached in the loop.
    CountingHeap probe;
    {
        Result r = TranslateBytes(bytes, "test", nullptr, 0, CountingHeap::Malloc, CountingHeap::Free, &probe);
        ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    }
    // Keeps the loop meaningful: with few allocations the test would pass without trying much.
    ASSERT_GT(probe.allocations, 20);
    for (int n = 1; n <= probe.allocations; n++) {
        CountingHeap heap;
        heap.fail_at = n;
        // The raw pointer is kept because a refusal has to return the shared record, compared by
        // address below.
        const SHXLAT_translation* r =
            shaderxlat::TranslateWithProfile(&TestProfile(), "test", bytes.data(), unsigned(bytes.size()), nullptr, 0,
                                             CountingHeap::Malloc, CountingHeap::Free, &heap);
        ASSERT_EQ(shaderxlat::OutOfMemoryResult(), r) << "allocation " << n;
        // When allocation n is refused, up to n - 1 earlier blocks may be outstanding, and all of
        // them must have been returned before the call ends.
        EXPECT_EQ(0, heap.live) << "allocation " << n;
    }
}

// --- version token --------------------------------------------------------------------------

TEST(ShaderParse, VersionTokens) {
    struct Case {
        uint32_t token;
        const char* error;  // null: accepted
    };
    // The high half selects the shader kind, 0xFFFE for vertex and 0xFFFF for pixel; the low half
    // is major and minor, one byte each. So 0xFFFE0400 is a vertex shader 4.0. The accepted range
    // ends at 3.1, which the pair 0xFFFF0301 and 0xFFFF0302 pins down.
    const Case cases[] = {
        {0xFFFE0101, nullptr},
        {0xFFFF0300, nullptr},
        {0xFFFE0300, nullptr},
        {0xFFFE03FF, nullptr},  // software variant counts as 3.1
        {0xFFFF0301, nullptr},
        {0xFFFE0400, "Shader Model 4.0 is currently unsupported."},
        {0xFFFF0302, "Shader Model 3.2 is currently unsupported."},
        {0x12340200, "Unsupported shader type or not a shader at all"},
    };
    for (const Case& c : cases) {
        // Starts from a stream without a version token, because the token itself is under test.
        // Nothing follows it, so an accepted case must produce no error at all.
        Result r = Translate(TokenStream::Empty().Raw(c.token));
        if (!c.error) {
            EXPECT_EQ(0, r->error_count) << std::hex << c.token << " " << ErrorText(r.get());
            continue;
        }
        ASSERT_EQ(1, r->error_count) << std::hex << c.token << " " << ErrorText(r.get());
        EXPECT_STREQ(c.error, r->errors[0].error);
        EXPECT_EQ(0, r->errors[0].error_position);
    }
    // An empty stream is reported at byte 0, where the version token would have been.
    Result none = Translate(TokenStream::Empty());
    ASSERT_EQ(1, none->error_count);
    EXPECT_STREQ("Expected version token, got none at all.", none->errors[0].error);
    EXPECT_EQ(0, none->errors[0].error_position);

    // The software variant's minor byte 0xFF is kept in the result as 255, even though version
    // checks treat it as a lower number.
    Result sw = Translate(TokenStream::Empty().Raw(0xFFFE02FF));
    EXPECT_EQ(255, sw->minor_ver);
}

// --- token walk: each malformed token, its message and its byte offset ---------------------

TEST(ShaderParse, MalformedTokensReportTheirMessageAtTheirOffset) {
    struct Case {
        const char* what;
        TokenStream stream;
        const char* error;
    };
    // The lambdas give each case a fresh stream, since appending changes the stream it is called
    // on.
    auto vs2 = [] { return TokenStream::VS(2, 0); };
    auto ps2 = [] { return TokenStream::PS(2, 0); };
    auto vs3 = [] { return TokenStream::VS(3, 0); };
    auto ps3 = [] { return TokenStream::PS(3, 0); };
    // Forces the length field to 2 whatever operands follow. On ADD with three operands this gives
    // "4, not 3", because both numbers include the instruction token: 1+3 against 1+2.
    InstOptions len2;
    len2.length = 2;
    InstOptions coissue;
    coissue.coissue = true;
    InstOptions pred;
    pred.predicated = true;
    // Valid operands r0 and r1. The cases change one bit or one operand around them, which keeps
    // the fault in a known place.
    const uint32_t r0 = Dst(R_TEMP, 0);
    const uint32_t s_r1 = Src(R_TEMP, 1);

    // An operand's error is placed at its instruction, not at the operand. In the MOV cases the
    // destination is at byte 8 and the source at byte 12, but position 4 is expected. Some streams
    // appear twice with different messages, as the relative destination in vs 3.0 does, because
    // one token can break several rules.
    std::vector<Case> cases = {
        {"opcode past the table", vs2().Raw(0x000000C8), "unknown token (0xc8)"},
        {"empty row", vs2().Raw(0x00000031), "Unknown opcode."},
        {"instruction high bit", vs2().Raw(0x80000000), "instruction token high bit must be zero."},
        {"coissue in vs", vs2().Inst(MOV, {r0, s_r1}, coissue), "coissue instruction on non-pixel shader"},
        {"coissue from 2.0", ps2().Inst(MOV, {r0, s_r1}, coissue), "coissue instruction in Shader Model >= 2.0"},
        {"coissue", TokenStream::PS(1, 1).Inst(MOV, {r0, s_r1}, coissue), "coissue instructions unsupported"},
        {"vertex-only opcode", ps2().Inst(DST, {r0, s_r1, s_r1}), "opcode 'DST' not available in this shader type."},
        {"pixel-only opcode", vs2().Inst(CMP, {r0, s_r1, s_r1, s_r1}),
         "opcode 'CMP' not available in this shader type."},
        {"wrong length", ps2().Inst(ADD, {r0, s_r1, s_r1}, len2), "wrong token count (4, not 3) for opcode 'ADD'."},
        {"length below 2.0", TokenStream::VS(1, 1).Inst(ADD, {r0, s_r1, s_r1}, len2),
         "instruction token count must be zero"},
        {"dest reserved #1", vs2().Inst(MOV, {r0 | 0x4000, s_r1}), "Reserved bit #1 in destination token must be zero"},
        {"dest reserved #2", vs2().Inst(MOV, {r0 & 0x7FFFFFFF, s_r1}),
         "Reserved bit #2 in destination token must be one"},
        {"src reserved #1", vs2().Inst(MOV, {r0, s_r1 | 0x8000}), "Reserved bits #1 in source token must be zero"},
        {"src reserved #2", vs2().Inst(MOV, {r0, s_r1 & 0x7FFFFFFF}), "Reserved bit #2 in source token must be one"},
        {"shift in vs", vs2().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 0, 1), s_r1}), "Result shift scale in non-pixel shader"},
        {"shift in ps 2", ps2().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 0, 1), s_r1}),
         "Result shift scale in pixel shader version >= 2.0"},
        {"shift value", TokenStream::PS(1, 1).Inst(MOV, {Dst(R_TEMP, 0, 0xF, 0, 5), s_r1}),
         "Result shift scale isn't 1 to 3, or 13 to 15."},
        {"pp in vs", vs2().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 2), s_r1}),
         "Partial precision result mod in non-pixel shader"},
        {"centroid in vs", vs2().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 4), s_r1}), "Centroid result mod in non-pixel shader"},
        {"centroid outside dcl", ps2().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 4), s_r1}), "Centroid modifier not allowed here"},
        {"register type 20", vs2().Inst(MOV, {Dst(20, 0), s_r1}), "Register type is out of range"},
        {"rasterizer output 3", vs2().Inst(MOV, {Dst(R_RASTOUT, 3), s_r1}),
         "Register number is out of range for its type"},
        {"misc register 2", ps3().Inst(MOV, {r0, Src(R_MISCTYPE, 2)}), "Register number is out of range for its type"},
        {"relative dest in ps", ps3().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 0, 0, true), Rel(), s_r1}),
         "Relative addressing in non-vertex shader"},
        {"relative dest in vs 2", vs2().Inst(MOV, {Dst(R_TEMP, 0, 0xF, 0, 0, true), Rel(), s_r1}),
         "Relative addressing in vertex shader version < 3.0"},
        {"relative dest, no CTAB", vs3().Inst(MOV, {Dst(R_OUTPUT, 0, 0xF, 0, 0, true), Rel(), s_r1}),
         "relative addressing unsupported without a CTAB"},
        {"relative dest", vs3().Inst(MOV, {Dst(R_OUTPUT, 0, 0xF, 0, 0, true), Rel(), s_r1}),
         "Relative addressing of dest tokens is unsupported"},
        {"relative src in ps 2", ps2().Inst(MOV, {r0, Src(R_TEMP, 1, SWZ_XYZW, 0, true), Rel()}),
         "Relative addressing in pixel shader version < 3.0"},
        {"relative token missing", vs2().Inst(MOV, {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true)}, len2),
         "Out of tokens in relative source parameter"},
        {"relative bit 31", vs2().Inst(MOV, {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true), Rel() & 0x7FFFFFFF}),
         "bit #31 in relative address must be set"},
        {"relative reserved", vs2().Inst(MOV, {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true), Rel() | 0x01000000}),
         "relative address reserved bit must be zero"},
        {"relative through r0", vs2().Inst(MOV, {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true), Rel(R_TEMP)}),
         "invalid register for relative address"},
        {"relative through a1", vs2().Inst(MOV, {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true), Rel(R_ADDR, 1)}),
         "invalid register for relative address"},
        {"relative swizzle",
         vs2().Inst(MOV,
                    {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true), 0x80000000u | 0x30000000u | (uint32_t(SWZ_XYZW) << 16)}),
         "relative address needs replicate swizzle"},
        {"relative const in ps 3, no CTAB", ps3().Inst(MOV, {r0, Src(R_CONST, 1, SWZ_XYZW, 0, true), Rel(R_LOOP)}),
         "relative addressing unsupported without a CTAB"},
        {"relative const past the constant file, no CTAB",
         vs2().Inst(MOV, {r0, Src(R_CONST, 256, SWZ_XYZW, 0, true), Rel()}),
         "relative addressing beyond the float constant file"},
        {"relative input in vs 2", vs2().Inst(MOV, {r0, Src(R_INPUT, 1, SWZ_XYZW, 0, true), Rel()}),
         "relative addressing of input registers not supported in this shader model"},
        {"relative temp", vs2().Inst(MOV, {r0, Src(R_TEMP, 1, SWZ_XYZW, 0, true), Rel()}),
         "relative addressing of invalid register"},
        {"source modifier 14", vs2().Inst(MOV, {r0, Src(R_TEMP, 1, SWZ_XYZW, 14)}), "Unknown source modifier"},
        {"bias from 2.0", ps2().Inst(MOV, {r0, Src(R_TEMP, 1, SWZ_XYZW, 2)}),
         "illegal source mod for this Shader Model."},
        {"divide by w from 2.0", vs2().Inst(MOV, {r0, Src(R_TEMP, 1, SWZ_XYZW, 10)}),
         "illegal source mod for this Shader Model."},
        {"NOT on temp", vs2().Inst(MOV, {r0, Src(R_TEMP, 1, SWZ_XYZW, 13)}), "NOT only allowed on predicate register."},
        {"predicate register", vs2().Inst(MOV, {r0, s_r1, Src(R_TEMP, 2)}, pred),
         "Predicated instruction but not predicate register!"},
        {"predicate modifier", vs2().Inst(MOV, {r0, s_r1, Src(R_PREDICATE, 0, SWZ_XYZW, 1)}, pred),
         "Predicated instruction register is not NONE or NOT"},
        {"predicate swizzle", vs2().Inst(MOV, {r0, s_r1, Src(R_PREDICATE, 0, Swz(0, 1, 0, 1))}, pred),
         "Predicated instruction register has wrong swizzle"},
        {"predicate relative", vs3().Inst(MOV, {r0, s_r1, Src(R_PREDICATE, 0, SWZ_XYZW, 0, true), Rel()}, pred),
         "relative addressing in predicated token"},
        {"phase outside ps 1.4", ps2().Phase(), "phase token only available in 1.4 pixel shaders"},
        {"end before end", vs2().End(), "end token before end of stream"},
        {"comment high bit", vs2().Raw(0x8001FFFE).Raw(0), "comment token high bit must be zero."},
        {"comment past end", vs2().Raw(0x0005FFFE).Raw(0), "Corrupted or truncated shader"},
        {"destination missing", vs2().Raw(0x02000001), "Out of tokens in destination parameter"},
        {"source missing", vs2().Raw(0x02000001).Raw(r0), "Out of tokens in source parameter"},
        {"skip past the end", vs2().Raw(0x05000000), "Corrupted or truncated shader"},
    };
    // The loop variable is a non-const reference because one case has a token added to its stream
    // here.
    for (Case& c : cases) {
        // The bad token sits right after the version token, at byte 4; a padding token after
        // the case makes "end before end" and the truncation cases distinct.
        if (std::string(c.what) == "end before end")
            c.stream.Inst(NOP, {});
        Result r = Translate(c.stream);
        // Searches the list instead of comparing a count, since further errors may follow from the
        // same token.
        EXPECT_TRUE(HasError(r.get(), c.error, 4)) << c.what << ":\n" << ErrorText(r.get());
        // One error is enough to withhold the output, even if instructions were emitted before or
        // after it.
        EXPECT_EQ(nullptr, r->output) << c.what;
    }
}

TEST(ShaderParse, ErrorPositionsFollowTheTokensAndEveryTokenIsChecked) {
    // The offsets noted on the lines below add up from 4 bytes per token. The first comment has
    // its own token, the tag and two words, so it spans 16 bytes from 4 to 20; MOV takes 12 bytes
    // from 24 and ADD 16 from 36, which puts RCP at 52.
    TokenStream s = TokenStream::VS(2, 0);
    s.Comment(FourCC("ABCD"), {1, 2});                              // 4: ignored
    s.Raw(0x0000FFFE);                                              // 20: empty comment
    s.Inst(MOV, {Dst(R_TEMP, 0), Src(R_TEMP, 1, SWZ_XYZW, 14)});    // 24: bad
    s.Inst(ADD, {Dst(R_TEMP, 0), Src(R_TEMP, 1), Src(R_TEMP, 2)});  // 36: fine
    s.Inst(RCP, {Dst(R_TEMP, 0), Src(R_TEMP, 1)});                  // 52: bad
    Result r = Translate(s);
    // Exactly two errors: the walk goes on after the bad MOV, finds nothing wrong with ADD and
    // still checks RCP.
    ASSERT_EQ(2, r->error_count) << ErrorText(r.get());
    EXPECT_STREQ("Unknown source modifier", r->errors[0].error);
    EXPECT_EQ(24, r->errors[0].error_position);
    EXPECT_STREQ("RCP without replicate swizzzle", r->errors[1].error);
    EXPECT_EQ(52, r->errors[1].error_position);
}

// The destination's centroid rules are checked each on its own: a vertex shader's centroid outside
// a DCL breaks both and records both, at the destination's instruction.
TEST(ShaderParse, EachCentroidRuleADestinationBreaksIsReported) {
    // Modifier 4 is the centroid bit. The two tokens differ in register type alone, one for use as
    // a MOV destination and one for a declaration.
    const uint32_t centroidR0 = Dst(R_TEMP, 0, 0xF, 4), centroidV0 = Dst(R_INPUT, 0, 0xF, 4);
    const struct {
        const char* what;
        TokenStream stream;
        // The expected messages in the order in which they must be recorded; an empty list means
        // that centroid is allowed there.
        std::vector<std::string> errors;
    } cases[] = {
        {"vertex shader, outside a DCL",
         TokenStream::VS(2, 0).Inst(MOV, {centroidR0, Src(R_TEMP, 1)}),
         {"Centroid result mod in non-pixel shader", "Centroid modifier not allowed here"}},
        {"vertex shader, in a DCL",
         TokenStream::VS(3, 0).Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD), centroidV0),
         {"Centroid result mod in non-pixel shader"}},
        {"pixel shader, outside a DCL",
         TokenStream::PS(2, 0).Inst(MOV, {centroidR0, Src(R_TEMP, 1)}),
         {"Centroid modifier not allowed here"}},
        {"pixel shader, in a DCL", TokenStream::PS(3, 0).Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD), centroidV0), {}},
    };
    for (const auto& c : cases) {
        Result r = Translate(c.stream);
        std::vector<std::string> atDestination;
        // Keeps only the errors at byte 4, where the instruction after the version token starts.
        // Errors from later processing have other positions and don't concern these rules.
        for (const auto& e : Errors(r.get()))
            if (e.second == 4)
                atDestination.push_back(e.first);
        // Compares whole lists, so a missing, extra or reordered message fails, unlike a search
        // for one message.
        EXPECT_EQ(atDestination, c.errors) << c.what << ":\n" << ErrorText(r.get());
    }
}

TEST(ShaderParse, UnknownOpcodeIsSkippedByItsLength) {
    TokenStream s = TokenStream::PS(2, 0);
    // The length field in bits 24 to 27 holds 2, so three tokens are passed over: 4 + 12 = 16 is
    // where MOV starts. Without the skip the two filler words would be taken for instructions and
    // add errors of their own.
    s.Raw(0x02000031).Raw(0x11111111).Raw(0x22222222);  // empty row 49 with two operand tokens
    s.Inst(MOV, {Dst(R_TEMP, 0), Src(R_TEMP, 0, SWZ_XYZW, 14)});
    Result r = Translate(s);
    ASSERT_EQ(2, r->error_count) << ErrorText(r.get());
    EXPECT_EQ(std::make_pair(std::string("Unknown opcode."), 4), Errors(r.get())[0]);
    EXPECT_EQ(std::make_pair(std::string("Unknown source modifier"), 16), Errors(r.get())[1]);
}

TEST(ShaderParse, DeclarationsOfTheLateProcessingAreReportedAfterTheLastToken) {
    TokenStream s = TokenStream::VS(3, 0);
    // The instruction is well formed by itself. What is missing is a declaration of the output
    // register, and that is checked when the register lists are processed.
    s.Inst(MOV, {Dst(R_OUTPUT, 0), Src(R_TEMP, 0)});
    Result r = Translate(s);
    ASSERT_EQ(1, r->error_count);
    EXPECT_STREQ("vs_3 can't use output registers without declaring them first.", r->errors[0].error);
    // Position -1 marks an error found after the token walk, where no byte offset applies.
    EXPECT_EQ(-1, r->errors[0].error_position);
}

// --- emission -------------------------------------------------------------------------------

TEST(ShaderParse, ProfileIsDrivenInOrderAndEmissionStopsAfterColourOutputZero) {
    TokenStream s = TokenStream::PS(2, 0);
    s.Dcl(DclSampler(2), Dst(R_SAMPLER, 0));
    // In a 2.0 pixel shader the usage bits of this token are reserved and must be zero, so just
    // the high bit is set. The log still shows usage 5, texture coordinate, for t0.
    s.Dcl(0x80000000u, Dst(R_TEXTURE, 0));
    s.Inst(TEXLD, {Dst(R_TEMP, 0), Src(R_TEXTURE, 0), Src(R_SAMPLER, 0)});
    s.Inst(MUL, {Dst(R_TEMP, 0), Src(R_TEMP, 0), Src(R_CONST, 0)});
    s.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    // Comes after the write to oC0, so it must be parsed but not emitted: the log has no ADD line,
    // yet r1 is still declared.
    s.Inst(ADD, {Dst(R_TEMP, 1), Src(R_TEMP, 0), Src(R_TEMP, 0)});
    s.End();
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    // The declarations come after "end" because the registers in use are known only once the whole
    // stream has been walked. They are collected into their own lists and then passed to the
    // profile before "finalize".
    EXPECT_EQ("start test\n"
              "DCL s0.f\n"
              "DCL t0.f\n"
              "TEXLD r0.f t0.e4 s0.e4\n"
              "MUL r0.f r0.e4 c0.e4\n"
              "MOV oC0.f r0.e4\n"
              "end\n"
              "register r0\n"
              "register r1\n"
              "uniform c0 p-1\n"
              "sampler s0 type 2\n"
              "attribute t0 usage 5 index 0 mask f flags 0\n"
              "attribute oC0 usage -1 index 0 mask f flags 0\n"
              "finalize\n",
              Output(r.get()));
    // Counts TEXLD, MUL, MOV and the ADD that was not emitted; the two DCLs are not counted.
    EXPECT_EQ(4, r->instruction_count);
    ASSERT_EQ(1, r->sampler_count);
    EXPECT_EQ(SHXLAT_SAMPLER_2D, r->samplers[0].type);
    EXPECT_STREQ("s0", r->samplers[0].name);
    EXPECT_EQ(0, r->attribute_count);  // pixel shaders have none
    ASSERT_EQ(1, r->output_count);
    // Usage -1 stands for an output without a declared usage.
    EXPECT_EQ(-1, r->outputs[0].usage);
    EXPECT_STREQ("oC0", r->outputs[0].name);
    ASSERT_EQ(1, r->uniform_count);
    EXPECT_EQ(SHXLAT_PRECISION_MEDIUM, r->uniforms[0].precision);  // none declared

    // After oC0 an instruction is still checked.
    s.Words().pop_back();
    // Takes the place of the removed end token. RCP needs a source swizzle that repeats one
    // component, and the default x y z w does not.
    s.Inst(RCP, {Dst(R_TEMP, 2), Src(R_TEMP, 0)});
    Result bad = Translate(s);
    EXPECT_TRUE(HasError(bad.get(), "RCP without replicate swizzzle"));
}

TEST(ShaderParse, PhaseTokenInPixelShader14) {
    TokenStream s = TokenStream::PS(1, 4);
    // The phase token has its own profile operation, so it must appear in the log at its place in
    // the stream, before the MOV that follows it.
    s.Phase();
    s.Inst(MOV, {Dst(R_TEMP, 0), Src(R_TEMP, 1)});
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    EXPECT_NE(std::string::npos, Output(r.get()).find("phase\nMOV r0.f"));
}

// --- the example shaders and the lists -------------------------------------------------------

TEST(ShaderParse, VertexShaderExampleFillsTheListsInRegisterOrder) {
    TokenStream s = TokenStream::VS(2, 0);
    s.Dcl(DclUsage(SHXLAT_USAGE_POSITION), Dst(R_INPUT, 0));
    s.Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD), Dst(R_INPUT, 1));
    // One instruction reads four constants: the row operand c0 is expanded to c0, c1, c2 and c3.
    s.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
    s.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_INPUT, 1)});
    s.End();
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    // Registers are ordered by number first and by type second. That is why v0, o0 and oT0, all
    // with number 0, come before v1 in the attribute lines, even though v1 has the same type as
    // v0.
    EXPECT_EQ("start test\n"
              "DCL v0.f\n"
              "DCL v1.f\n"
              "M4X4 o0.f v0.e4 c0.e4 c1.e4 c2.e4 c3.e4\n"
              "MOV oT0.f v1.e4\n"
              "end\n"
              "uniform c0 p-1\nuniform c1 p-1\nuniform c2 p-1\nuniform c3 p-1\n"
              "attribute v0 usage 0 index 0 mask f flags 0\n"
              "attribute o0 usage -1 index 0 mask f flags 0\n"
              "attribute oT0 usage -1 index 0 mask f flags 0\n"
              "attribute v1 usage 5 index 0 mask f flags 0\n"
              "finalize\n",
              Output(r.get()));
    // M4X4 counts as four instructions, one per row, and MOV as one; declarations add nothing.
    EXPECT_EQ(5, r->instruction_count);
    ASSERT_EQ(4, r->uniform_count);
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(SHXLAT_UNIFORM_FLOAT, r->uniforms[i].type);
        EXPECT_EQ(i, r->uniforms[i].index);
        EXPECT_EQ(0, r->uniforms[i].array_count);
        // The log shows p-1 for these registers, as no precision was declared, and the record
        // turns that into medium.
        EXPECT_EQ(SHXLAT_PRECISION_MEDIUM, r->uniforms[i].precision);
    }
    // The log's single attribute sequence is divided in the record: declared inputs go to the
    // attributes, written outputs to the outputs, each keeping the register order.
    ASSERT_EQ(2, r->attribute_count);
    EXPECT_EQ(SHXLAT_USAGE_POSITION, r->attributes[0].usage);
    EXPECT_STREQ("v0", r->attributes[0].name);
    EXPECT_EQ(SHXLAT_USAGE_TEXCOORD, r->attributes[1].usage);
    ASSERT_EQ(2, r->output_count);
    EXPECT_STREQ("o0", r->outputs[0].name);
    EXPECT_STREQ("oT0", r->outputs[1].name);
}

TEST(ShaderParse, ConstantsUniformsAndArraysOfTheRichShader) {
    Result r = Translate(RichVertexShader());
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    const std::string out = Output(r.get());
    // c11 is read through the constant-table array c10..c13; the array is declared once, and
    // its registers are not single uniforms.
    EXPECT_NE(std::string::npos, out.find("array 10 4 at 0\n")) << out;
    // The operand keeps its own register number. The profile has to turn it into an offset in the
    // array itself, here 11 - 10 = 1 plus a0.x.
    EXPECT_NE(std::string::npos, out.find("MOV oT0.f c11.e4[a0.x]")) << out;
    EXPECT_NE(std::string::npos, out.find("uniform c11 p-1 in 10\n")) << out;

    // Constants in ascending register order with their values.
    ASSERT_EQ(4, r->constant_count);
    // Equal register numbers keep the list order, newest first.
    EXPECT_EQ(SHXLAT_UNIFORM_BOOL, r->constants[0].type);
    EXPECT_EQ(0, r->constants[0].index);
    // The shader defines b0 with 7; any nonzero value is stored as 1.
    EXPECT_EQ(1, r->constants[0].value.b);
    // The part of the value that a boolean does not use must be zero, not left over from earlier
    // contents.
    EXPECT_EQ(0, r->constants[0].value.i[1]);
    EXPECT_EQ(SHXLAT_UNIFORM_INT, r->constants[1].type);
    EXPECT_EQ(3, r->constants[1].value.i[2]);
    EXPECT_EQ(20, r->constants[2].index);
    EXPECT_EQ(2.25f, r->constants[2].value.f[3]);
    EXPECT_EQ(21, r->constants[3].index);

    // Uniforms: the array first (precision from the PDCL default: low), then c0 (high by
    // PDCL), c1..c3, c5 in register order.
    ASSERT_EQ(6, r->uniform_count);
    // An array entry's index is its first register. Neither c11, read through the array, nor c20,
    // defined in the shader, has an entry of its own.
    EXPECT_EQ(10, r->uniforms[0].index);
    EXPECT_EQ(4, r->uniforms[0].array_count);
    // Zero marks an array that the caller fills, as opposed to one built from DEF constants.
    EXPECT_EQ(0, r->uniforms[0].constant);
    EXPECT_EQ(SHXLAT_PRECISION_LOW, r->uniforms[0].precision);
    EXPECT_STREQ("array_10_4", r->uniforms[0].name);
    const int indices[] = {0, 1, 2, 3, 5};
    for (int i = 0; i < 5; i++) {
        EXPECT_EQ(indices[i], r->uniforms[1 + i].index);
        EXPECT_EQ(0, r->uniforms[1 + i].array_count);
    }
    EXPECT_EQ(SHXLAT_PRECISION_HIGH, r->uniforms[1].precision);
    // c1 has no entry of its own, and the low default does not reach it: it counts as undeclared
    // and is reported as medium.
    EXPECT_EQ(SHXLAT_PRECISION_MEDIUM, r->uniforms[2].precision);
    EXPECT_STREQ("c5", r->uniforms[5].name);

    // Symbols come from the constant table in its own order, whether or not the code reads them;
    // Flag is never used by an instruction.
    ASSERT_EQ(2, r->symbol_count);
    EXPECT_STREQ("World", r->symbols[0].name);
    EXPECT_EQ(SHXLAT_SYMREGSET_FLOAT4, r->symbols[0].register_set);
    EXPECT_EQ(10, r->symbols[0].register_index);
    EXPECT_EQ(4, r->symbols[0].register_count);
    EXPECT_EQ(3, r->symbols[0].info.parameter_type);
    EXPECT_STREQ("Flag", r->symbols[1].name);
    EXPECT_EQ(SHXLAT_SYMREGSET_BOOL, r->symbols[1].register_set);

    // Outputs undeclared in vs 2.0 have usage -1, in register order.
    ASSERT_EQ(3, r->output_count);
    EXPECT_STREQ("o0", r->outputs[0].name);
    EXPECT_STREQ("oD0", r->outputs[1].name);
    EXPECT_STREQ("oT0", r->outputs[2].name);
    ASSERT_EQ(2, r->attribute_count);
    EXPECT_EQ(1, r->attributes[1].index);
}

TEST(ShaderParse, ConsecutiveDefinedConstantsFormArrays) {
    // DEF c0, c1, c2 and c5: the array c0..c2 only; c5 stays single.
    auto build = [](int relative_register) {
        TokenStream s = TokenStream::VS(2, 0);
        // An empty table is still a table. It offers no array that covers the register, so a
        // relative read can be resolved only through runs of defined constants.
        s.Comment(FourCC("CTAB"), BuildCtab(s.VersionToken(), {}));
        // Defined out of order on purpose: the run c0 to c2 can be found only after the constants
        // are sorted by register.
        s.Def(5, 5, 5, 5, 5).Def(1, 1, 1, 1, 1).Def(0, 0, 0, 0, 0).Def(2, 2, 2, 2, 2);
        s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_TEMP, 0, SWZ_XXXX)});
        s.Inst(MOV, {Dst(R_TEMP, 1), Src(R_CONST, relative_register, SWZ_XYZW, 0, true), Rel()});
        return s;
    };
    // The read names c1, in the middle of the run, so the array must be found by range and not by
    // its first register.
    Result r = Translate(build(1));
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    EXPECT_NE(std::string::npos, Output(r.get()).find("constarray 0 3 first 0\n")) << Output(r.get());
    ASSERT_EQ(4, r->constant_count);
    EXPECT_EQ(0, r->constants[0].index);
    EXPECT_EQ(1, r->constants[1].index);
    EXPECT_EQ(2, r->constants[2].index);
    EXPECT_EQ(5, r->constants[3].index);
    // Defined constants normally need no uniform, but the array does get one entry. Its constant
    // flag is 1 because the values come from the shader, and the same values remain in the
    // constants list.
    ASSERT_EQ(1, r->uniform_count);
    EXPECT_EQ(0, r->uniforms[0].index);
    EXPECT_EQ(3, r->uniforms[0].array_count);
    EXPECT_EQ(1, r->uniforms[0].constant);
    EXPECT_EQ(SHXLAT_PRECISION_HIGH, r->uniforms[0].precision);  // no default declared
    EXPECT_STREQ("array_0_3", r->uniforms[0].name);

    // c5 has no defined neighbour, and a run of one register is not an array, so the relative read
    // has nothing to refer to.
    Result single = Translate(build(5));
    EXPECT_TRUE(HasError(single.get(), "relative addressing of indeterminate array"));
}

TEST(ShaderParse, TouchingArraysInUseAreMerged) {
    TokenStream s = TokenStream::VS(2, 0);
    // A covers c0 to c3 and B c4 to c7, so B starts exactly where A ends. C starts at c9, and the
    // gap at c8 has to keep it separate.
    s.Comment(FourCC("CTAB"),
              BuildCtab(s.VersionToken(), {{"A", 2, 0, 4, {}}, {"B", 2, 4, 4, {}}, {"C", 2, 9, 2, {}}}));
    s.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_TEMP, 0, SWZ_XXXX)});
    // Reads A and B relatively in one instruction, which marks both as in use before the merge is
    // decided.
    s.Inst(ADD, {Dst(R_TEMP, 1), Src(R_CONST, 1, SWZ_XYZW, 0, true), Rel(), Src(R_CONST, 6, SWZ_XYZW, 0, true), Rel()});
    s.Inst(MOV, {Dst(R_TEMP, 2), Src(R_CONST, 9, SWZ_XYZW, 0, true), Rel()});
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    const std::string out = Output(r.get());
    // The positions are running offsets, not register numbers: C takes slots 0 and 1, so the
    // merged array of 4+4 registers starts at slot 2.
    EXPECT_NE(std::string::npos, out.find("array 9 2 at 0\narray 0 8 at 2\n")) << out;
    // Only the two arrays remain; c1, c6 and c9 are covered by them and get no entries of their
    // own.
    ASSERT_EQ(2, r->uniform_count);
}

TEST(ShaderParse, PrecisionBlockAppliesToRegistersMetAfterIt) {
    TokenStream s = TokenStream::VS(2, 0);
    s.Inst(MOV, {Dst(R_TEMP, 0), Src(R_CONST, 1)});  // c1 before any block: no precision
    s.Comment(FourCC("PDCL"), {PdclEntry(5, 2, 0), PdclEntry(1, 2, 2)});
    // Entries are register, type and precision, where 0 is low, 1 medium and 2 high. The list
    // mixes a repeated register, another constant bank, the default and an invalid precision, so
    // one bad entry must not spoil its neighbours.
    s.Comment(FourCC("PDCL"), {PdclEntry(1, 2, 2), PdclEntry(5, 2, 2), PdclEntry(6, 2, 1), PdclEntry(7, 2, 0),
                               PdclEntry(7, 2, 2), PdclEntry(3, 12, 2), PdclEntry(0, 255, 1), PdclEntry(8, 2, 9)});
    s.Inst(ADD, {Dst(R_TEMP, 0), Src(R_CONST, 5), Src(R_CONST, 6)});
    s.Inst(ADD, {Dst(R_TEMP, 0), Src(R_CONST, 7), Src(R_CONST, 8)});
    // The third constant bank starts at 2 * 2048 = 4096, so its register 3 is reported as 4099. c1
    // now has entries, but it was met before them and keeps what it had.
    s.Inst(ADD, {Dst(R_TEMP, 0), Src(R_CONST, 1), Src(R_CONST3, 3)});
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    // A register number is a sufficient key here because all the uniforms are float constants.
    std::map<int, int> precision;
    for (int i = 0; i < r->uniform_count; i++)
        precision[r->uniforms[i].index] = r->uniforms[i].precision;
    EXPECT_EQ(1, precision[1]);  // met before the blocks: none, reported as medium
    EXPECT_EQ(2, precision[5]);  // the later block replaces the earlier one
    EXPECT_EQ(1, precision[6]);
    EXPECT_EQ(2, precision[7]);     // the last entry of a register wins
    EXPECT_EQ(1, precision[8]);     // an entry with an unknown precision is passed over
    EXPECT_EQ(2, precision[4099]);  // bank 3, renumbered
    // The log tells apart what the record cannot: c8 has p-1, no precision at all, while c6 has a
    // declared 1, though both are reported as medium. It also shows that the block's default was
    // not applied to c8.
    EXPECT_NE(std::string::npos, Output(r.get()).find("uniform c5 p2\nuniform c6 p1\nuniform c7 p2\nuniform c8 p-1\n"));
}

TEST(ShaderParse, UniformKindsAndSamplerTypes) {
    // The samplers use three different types, so a type stored for the wrong register would be
    // noticed.
    TokenStream s = TokenStream::PS(3, 0);
    s.Dcl(DclSampler(2), Dst(R_SAMPLER, 0));
    s.Dcl(DclSampler(3), Dst(R_SAMPLER, 1));
    s.Dcl(DclSampler(4), Dst(R_SAMPLER, 2));
    s.Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD, 0), Dst(R_INPUT, 0));
    s.Dcl(0x80000000u, Dst(R_MISCTYPE, 1));
    // The boolean and integer constants are read by flow control alone, and that must be enough to
    // list them as uniforms.
    s.Inst(IF, {Src(R_CONSTBOOL, 1, SWZ_XXXX)});
    s.Inst(REP, {Src(R_CONSTINT, 2)});
    s.Inst(ENDREP, {});
    s.Inst(ENDIF, {});
    s.Inst(TEXLD, {Dst(R_TEMP, 0), Src(R_INPUT, 0), Src(R_SAMPLER, 1)});
    s.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_MISCTYPE, 1, SWZ_XXXX)});
    Result r = Translate(s);
    ASSERT_EQ(0, r->error_count) << ErrorText(r.get());
    ASSERT_EQ(3, r->sampler_count);
    EXPECT_EQ(SHXLAT_SAMPLER_2D, r->samplers[0].type);
    EXPECT_EQ(SHXLAT_SAMPLER_CUBE, r->samplers[1].type);
    EXPECT_EQ(SHXLAT_SAMPLER_VOLUME, r->samplers[2].type);
    EXPECT_EQ(2, r->samplers[2].index);
    ASSERT_EQ(2, r->uniform_count);
    // The boolean comes first because its register number 1 is below the integer's 2; the kind of
    // register does not decide the order.
    EXPECT_EQ(SHXLAT_UNIFORM_BOOL, r->uniforms[0].type);
    EXPECT_EQ(1, r->uniforms[0].index);
    EXPECT_EQ(SHXLAT_UNIFORM_INT, r->uniforms[1].type);
    EXPECT_EQ(2, r->uniforms[1].index);
    // v0 is declared and read, but the input list of the record is for vertex shaders.
    EXPECT_EQ(0, r->attribute_count);
    ASSERT_EQ(1, r->output_count);
    EXPECT_EQ(SHXLAT_TYPE_PIXEL, r->shader_type);
    // The face register is scalar: its writemask is x alone.
    EXPECT_NE(std::string::npos, Output(r.get()).find("DCL m1.1\n")) << Output(r.get());
}

TEST(ShaderParse, DeclarationChecks) {
    struct Case {
        const char* what;
        TokenStream stream;
        const char* error;  // null: accepted
    };
    auto ps3 = [] { return TokenStream::PS(3, 0); };
    // These checks search by message without a position, since a declaration error can also come
    // from later processing. The DEF on a temporary register appears twice because it must raise
    // two messages: wrong kind of register and invalid register.
    std::vector<Case> cases = {
        {"dcl bit 31", TokenStream::VS(2, 0).Dcl(DclUsage(0) & 0x7FFFFFFF, Dst(R_INPUT, 0)),
         "Bit #31 in DCL token must be one"},
        {"dcl shift", TokenStream::PS(1, 1).Dcl(0x80000000u, Dst(R_TEXTURE, 0, 0xF, 0, 1)), "shift scale in DCL"},
        {"dcl in ps 1.4", TokenStream::PS(1, 4).Dcl(0x80000000u, Dst(R_TEXTURE, 0)),
         "invalid DCL register type for this shader model"},
        {"dcl output in vs 2", TokenStream::VS(2, 0).Dcl(DclUsage(0), Dst(R_OUTPUT, 0)),
         "invalid DCL register type for this shader model"},
        {"dcl output in vs 3", TokenStream::VS(3, 0).Dcl(DclUsage(0), Dst(R_OUTPUT, 0)), nullptr},
        {"dcl usage 14", TokenStream::VS(2, 0).Dcl(DclUsage(14), Dst(R_INPUT, 0)), "unknown DCL usage"},
        {"dcl reserved", TokenStream::VS(2, 0).Dcl(DclUsage(0) | 0x100, Dst(R_INPUT, 0)),
         "reserved bits in DCL dword aren't zero"},
        {"dcl reserved ps 2", TokenStream::PS(2, 0).Dcl(DclUsage(5), Dst(R_TEXTURE, 0)),
         "reserved bits in DCL dword aren't zero"},
        {"color index", ps3().Dcl(DclUsage(SHXLAT_USAGE_COLOR, 1), Dst(R_TEXTURE, 0)),
         "DCL color usage must have 0 index"},
        {"texcoord index", ps3().Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD, 8), Dst(R_TEXTURE, 0)),
         "DCL texcoord usage must have 0-7 index"},
        {"texture usage", ps3().Dcl(DclUsage(SHXLAT_USAGE_NORMAL), Dst(R_TEXTURE, 0)), "Invalid DCL texture usage"},
        {"sampler type", ps3().Dcl(DclSampler(5), Dst(R_SAMPLER, 0)), "unknown sampler texture type"},
        {"face mask", ps3().Dcl(0x80000000u, Dst(R_MISCTYPE, 1, 0x1)), "DCL face writemask must be full"},
        {"face modifier", ps3().Dcl(0x80000000u, Dst(R_MISCTYPE, 1, 0xF, 1)), "DCL face result modifier must be zero"},
        {"misc 2", ps3().Dcl(0x80000000u, Dst(R_MISCTYPE, 2)), "invalid DCL register type for this shader model"},
        {"centroid input", ps3().Dcl(DclUsage(SHXLAT_USAGE_TEXCOORD), Dst(R_INPUT, 0, 0xF, 4)), nullptr},
        {"dcl late", TokenStream::VS(2, 0).Inst(NOP, {}).Dcl(DclUsage(0), Dst(R_INPUT, 0)),
         "DCL token must come before any instructions"},
        {"dcl after add",
         TokenStream::PS(2, 0)
             .Inst(ADD, {Dst(R_TEMP, 0), Src(R_TEMP, 1), Src(R_TEMP, 1)})
             .Dcl(0x80000000u, Dst(R_TEXTURE, 0)),
         "DCL token must come before any instructions"},
        {"def register", TokenStream::VS(2, 0).Inst(DEF, {Dst(R_TEMP, 0), 0, 0, 0, 0}), "DEF using non-CONST register"},
        {"defi register", TokenStream::VS(2, 0).Inst(DEFI, {Dst(R_CONST, 0), 0, 0, 0, 0}),
         "DEFI using non-CONSTING register"},
        {"defb register", TokenStream::VS(2, 0).Inst(DEFB, {Dst(R_CONST, 0), 0}), "DEFB using non-CONSTBOOL register"},
        {"def invalid register", TokenStream::VS(2, 0).Inst(DEF, {Dst(R_TEMP, 0), 0, 0, 0, 0}),
         "DEF token using invalid register"},
        {"def late", TokenStream::VS(2, 0).Inst(NOP, {}).Def(0, 1, 1, 1, 1),
         "DEF token must come before any instructions"},
        {"defb late", TokenStream::VS(2, 0).Inst(NOP, {}).DefB(0, 1), "DEFB token must come before any instructions"},
        {"def high bank", TokenStream::VS(2, 0).Def(5000, 1, 2, 3, 4), nullptr},
    };
    for (Case& c : cases) {
        Result r = Translate(c.stream);
        // Accepted cases must have no errors at all, while rejected ones may have others besides
        // the expected one.
        if (!c.error)
            EXPECT_EQ(0, r->error_count) << c.what << ": " << ErrorText(r.get());
        else
            EXPECT_TRUE(HasError(r.get(), c.error)) << c.what << ":\n" << ErrorText(r.get());
    }

    // 5000 lies in the third bank, 4096 + 904. The record must give the overall number, not the
    // 904 stored in the token.
    Result high = Translate(TokenStream::VS(2, 0).Def(5000, 1, 2, 3, 4));
    ASSERT_EQ(1, high->constant_count);
    EXPECT_EQ(5000, high->constants[0].index);

    TokenStream psize = TokenStream::VS(3, 0);
    // The point size output is declared with x alone, and the MOV after it asks for all four
    // components.
    psize.Dcl(DclUsage(SHXLAT_USAGE_PSIZE), Dst(R_OUTPUT, 2, 0x1));
    psize.Inst(MOV, {Dst(R_OUTPUT, 2), Src(R_TEMP, 0)});
    Result p = Translate(psize);
    ASSERT_EQ(0, p->error_count) << ErrorText(p.get());
    // The full mask is reduced to 1, x, because the register is scalar. The name is "oT2" since vs
    // 3.0 outputs share a type number with the older texture coordinate outputs, which is what the
    // name table goes by.
    EXPECT_NE(std::string::npos, Output(p.get()).find("MOV oT2.1 r0")) << Output(p.get());  // scalar
    ASSERT_EQ(1, p->output_count);
    EXPECT_EQ(SHXLAT_USAGE_PSIZE, p->outputs[0].usage);
}
