// The pixel-shader element language: condition tokens, the string helpers, the two parsers and
// the check that refuses malformed element texts.
#include "engine/shader/PSParser.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace D3D_Engine;

namespace {

PSParser::CommendLineInfo FirstLine(const std::string& body) {
    PSParser parser;
    parser.Parse(("ps_2_0\n" + body).c_str());
    EXPECT_EQ(parser.Commands.Lines.size(), 1u) << body;
    return parser.Commands.Lines.empty() ? PSParser::CommendLineInfo() : parser.Commands.Lines[0];
}

}  // namespace

TEST(PSElementLanguage, ConditionPrefixesSelectLinesLeftToRight) {
    const PSParser::CommendLineInfo line = FirstLine("df<nr> mov r0, c0 / the comment ");
    EXPECT_EQ(line.Tokens, (std::vector<uint32_t>{0x10u, 0x80000080u}));
    EXPECT_EQ(line.strCode, " mov r0, c0");
    EXPECT_EQ(line.strComment, "the comment");
    EXPECT_EQ(line.bElse, 0);
    EXPECT_EQ(line.iLine, 2);

    struct Case {
        const char* code;
        DWORD flags;
        bool result;
    } const cases[] = {
        {"df<nr> x", 0x10, true},    {"df<nr> x", 0x90, false},     {"df[nr< x", 0x10, true},
        {"df[nr< x", 0x80, true},    {"df[nr< x", 0x0, false},      {"df]nr< x", 0x0, true},
        {"df]nr< x", 0x10, false},   {"es-20< x", 0x201, true},     {"es-20< x", 0x200, false},
        {"sp[sa[df< x", 0x10, true}, {"sp[sa<df< x", 0x100, false},  // no precedence: (sp OR sa) AND df
        {"zz< x", 0xFFFF, false},                                    // letters that name no flag give no bit
        {"zz> x", 0xFFFF, true},     {" mov r0, c0", 0x0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(EvaluatePSCondition(FirstLine(c.code).Tokens, c.flags), c.result) << c.code << " with " << c.flags;

    const PSParser::CommendLineInfo otherwise = FirstLine("---df< add r0, r0, r1");
    EXPECT_EQ(otherwise.bElse, 1);
    EXPECT_EQ(otherwise.Tokens, (std::vector<uint32_t>{0x10u}));
    EXPECT_EQ(otherwise.strCode, " add r0, r0, r1");
    const PSParser::CommendLineInfo shortCode = FirstLine("d<");
    EXPECT_TRUE(shortCode.Tokens.empty());
    EXPECT_EQ(shortCode.strCode, "d<");

    const char* letters[] = {"20", "2x", "am", "df", "lu", "rf", "nr", "sp",
                             "es", "sa", "vn", "nl", "em", "om", "mr", "al"};
    const uint32_t bits[] = {0x1,   0x2,   0x8,   0x10,   0x20,   0x40,   0x80,   0x100,
                             0x200, 0x400, 0x800, 0x1000, 0x2000, 0x4000, 0x8000, 0x10000};
    for (size_t i = 0; i < 16; ++i) {
        bool isToken = false, known = false;
        const std::string token = std::string(letters[i]) + "]";
        EXPECT_EQ(PSConditionToken(token.c_str(), &isToken, &known), bits[i] | 0xC0000000u) << token;
        EXPECT_TRUE(isToken && known);
    }
}

TEST(PSElementLanguage, StringHelpersKeepTheirEdges) {
    struct Split {
        const char* text;
        const char* separators;
        int maximum;
        std::vector<std::string> pieces;
    } const splits[] = {
        {"a\n\nb", "\n", 0, {"a", "b"}},  // runs collapse
        {"\na", "\n", 0, {"", "a"}},
        {"a\n", "\n", 0, {"a", ""}},
        {"", "\n", 0, {""}},
        {"code // c/d", "//", 1, {"code ", " c/d"}},  // the comment starts after the whole run
        {"a b,c", " ,", 0, {"a", "b", "c"}},
        {"a,b,c", ",", 1, {"a", "b,c"}},
    };
    for (const Split& s : splits) {
        std::vector<std::string> out;
        EXPECT_EQ(StringSplit(out, s.text, s.separators, s.maximum), s.pieces) << s.text;
    }

    std::string trimmed = " \t x \r\n\r ";
    StringTrim(trimmed, 1, 0);
    EXPECT_EQ(trimmed, "x \r\n\r ");
    StringTrim(trimmed, 0, 1);
    EXPECT_EQ(trimmed, "x \r\n");

    std::vector<std::string> words;
    EXPECT_EQ(StringFindWords(words, "SampleTex a, T0\tSampleTexB", "SampleTex", 0),
              (std::vector<std::string>{"SampleTex", "SampleTexB"}));
    EXPECT_EQ(StringFindWords(words, "s0 s1 s2", "s", 2), (std::vector<std::string>{"s0", "s1"}));

    struct Replace {
        const char* text;
        const char* token;
        int count;
        const char* result;
    } const replaces[] = {
        {"texld R, T, s0", "T", 1, "texld R, t0, s0"},
        {"T, TexFactor T", "T", 1, "T, TexFactor t0"},  // not at position 0, not inside a word
        {"mov R.a, R.g", "R", 2, "mov t0.a, t0.g"},
        {"a,T,T", "T", 2, "a,t0,t0"},
        {"a Tb", "T", 0, "a Tb"},
    };
    for (const Replace& r : replaces) {
        std::string text = r.text;
        EXPECT_EQ(StringReplaceToken(text, r.token, "t0"), r.count) << r.text;
        EXPECT_EQ(text, r.result);
    }
    std::string all = "T0 T0T0";
    EXPECT_EQ(StringReplaceAll(all, "T0", "T0T0"), 3);
    EXPECT_EQ(all, "T0T0 T0T0T0T0");
}

TEST(PSElementLanguage, TheHeaderEndsAtTheVersionLine) {
    PSParser parser;
    parser.Parse("\n// first comment\n#include abc.h / trailing\n sp< mov r0, c0\nps_2_0 #include x\n\n mov r1, c1\n"
                 "// note\n");
    EXPECT_EQ(parser.Header.strVersion, "ps_2_0");
    EXPECT_EQ(parser.Header.strComment, "first commenttrailing");
    // The include line drops its first nine characters, and a comment after the name stays.
    EXPECT_EQ(parser.Header.strIncludes, (std::vector<std::string>{"abc.h / trailing", "nclude x"}));
    EXPECT_EQ(parser.Header.strText, "// first comment#include abc.h / trailing sp< mov r0, c0ps_2_0 #include x");
    // The empty first line is a header piece, the empty line after the version none; the comment
    // line is a command line without code.
    ASSERT_EQ(parser.Commands.Lines.size(), 3u);
    EXPECT_EQ(parser.Commands.Lines[0].iLine, 6);
    EXPECT_EQ(parser.Commands.Lines[0].strCode, "mov r1, c1");
    EXPECT_EQ(parser.Commands.Lines[1].strCode, "");
    EXPECT_EQ(parser.Commands.Lines[1].strComment, "note");
    EXPECT_EQ(parser.Commands.Lines[2].strCode, "");

    PSParser noVersion;
    noVersion.Parse("mov r0, c0\nmov r1, c1");
    EXPECT_TRUE(noVersion.Commands.Lines.empty());
    EXPECT_EQ(noVersion.Header.strVersion, "");
}

TEST(PSElementLanguage, SamplingTextsNameThemselvesAndCountTheirSamplers) {
    PSTSParser parser;
    testing::internal::CaptureStdout();
    parser.Parse("// comment\nTex_Two\n{\n texld R, T, s0\n texld r3, T, s2\n}\n");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Sample Register not continue\n");
    EXPECT_EQ(parser.Commands.strName, "Tex_Two");
    EXPECT_EQ(parser.iSamplerNum, 1);
    EXPECT_EQ(parser.bUsedSampler[2], 1);
    // The comment line, two sampling lines and the empty last piece; the braces are dropped.
    ASSERT_EQ(parser.Commands.Lines.size(), 4u);
    EXPECT_EQ(parser.Commands.Lines[1].strCode, "texld R, T, s0");
    EXPECT_EQ(parser.Commands.Lines[2].strCode, "texld r3, T, s2");
}

// Texts that are not well made are parsed all the same (both parsers answer 1 and keep every line,
// tokens of other letters adding no bit); the check only says where and what.
TEST(PSElementLanguage, MalformedElementTextsAreParsedAndTheCheckSaysWhereAndWhat) {
    struct Case {
        int kind;
        std::string text;
        const char* error;  // null: accepted
    } const cases[] = {
        {PSELEMENT_SHADER, "// ok\nps_2_0\nsp< mov r0, c0\nSampleTex TexOutput, T0\n", nullptr},
        {PSELEMENT_SAMPLING, "Tex_Ok\n texld R, T, s0\n texld r3, T, s1\n", nullptr},
        {PSELEMENT_INCLUDE, "#define A c0\nanything at all", nullptr},
        {PSELEMENT_SHADER, " mov r0, c0\n", "no version line"},
        {PSELEMENT_SHADER, "ps_2_0\n mov r0, c0\nzz< mov r1, c1\n", "line 3: unknown condition token \"zz<\""},
        {PSELEMENT_SHADER, "ps_2_0\nsp<xq> mov r1, c1\n", "line 2: unknown condition token \"xq>\""},
        {PSELEMENT_SHADER, "ps_2_0\nSampleTex TexOutput\n", "line 2: a sampling line"},
        {PSELEMENT_SHADER, "ps_2_0\nsp< SampleTex TexOutput, T0\n", "line 2: a sampling line"},
        {PSELEMENT_SAMPLING, " texld R, T, s0\n", "no name line"},
        {PSELEMENT_SAMPLING, "Tex_Gap\n texld R, T, s1\n", "sampler s1 used without s0"},
        {PSELEMENT_SAMPLING, "Tex_Bad\nqq< mov R, T\n", "line 2: unknown condition token \"qq<\""},
        {PSELEMENT_INCLUDE, std::string("#define A c0\0x", 14), "zero byte"},
        {PSELEMENT_INCLUDE, "#define A c0\n#include other.h\n", "line 2: \"#include\" cannot be resolved"},
        {PSELEMENT_SHADER, "// x\n#include common.h\nps_2_0\n", "line 2: \"#include\" cannot be resolved"},
    };
    for (const Case& c : cases) {
        std::string error;
        const bool accepted = CheckPSElementText(c.kind, c.text.data(), c.text.size(), &error);
        EXPECT_EQ(accepted, c.error == nullptr) << c.text;
        if (c.error) {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.text << " gave: " << error;
        }
        testing::internal::CaptureStdout();
        PSParser element;
        PSTSParser sampling;
        EXPECT_EQ(element.Parse(c.text.c_str()), 1) << c.text;
        EXPECT_EQ(sampling.Parse(c.text.c_str()), 1) << c.text;
        testing::internal::GetCapturedStdout();
    }
    // The issue's line: a token of unknown letters is a token without a bit, so the line is kept
    // and holds only where no flag is asked for.
    PSParser element;
    ASSERT_EQ(element.Parse("ps_2_0\n mov r0, c0\nzz< mov r1, c1\nzz> mov r2, c2\n"), 1);
    ASSERT_EQ(element.Commands.Lines.size(), 4u);
    EXPECT_EQ(element.Commands.Lines[1].Tokens, std::vector<uint32_t>{0u});
    EXPECT_EQ(element.Commands.Lines[1].strCode, " mov r1, c1");
    EXPECT_FALSE(EvaluatePSCondition(element.Commands.Lines[1].Tokens, 0xFFFF));
    EXPECT_EQ(element.Commands.Lines[2].Tokens, std::vector<uint32_t>{PSTOKEN_CLEAR});
    EXPECT_TRUE(EvaluatePSCondition(element.Commands.Lines[2].Tokens, 0xFFFF));
    // A text without its version line stays all header: no command line comes of it.
    PSParser headless;
    ASSERT_EQ(headless.Parse(" mov r0, c0\nsp< mov r1, c1\n"), 1);
    EXPECT_TRUE(headless.Commands.Lines.empty());
    EXPECT_EQ(headless.Header.strVersion, "");
    EXPECT_EQ(GetPSElementKind(0), PSELEMENT_INCLUDE);
    EXPECT_EQ(GetPSElementKind(15), PSELEMENT_SAMPLING);
    EXPECT_EQ(GetPSElementKind(24), PSELEMENT_SAMPLING);
    EXPECT_EQ(GetPSElementKind(25), PSELEMENT_SHADER);
}
