// The pixel-shader linker: the composed text, line selection, sampling expansion and numbering.
#include "engine/shader/PSLinker.h"

#include "engine/Engine.h"
#include "foundation/FileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

using namespace D3D_Engine;

namespace {

const std::string kSeparator = "//" + std::string(73, '-') + "\n";

// The text after the last separator line.
std::string LastElement(const std::string& output) {
    // Expects an output with at least one element section; the 76 bytes of the separator, newline
    // included, are skipped.
    return output.substr(output.rfind(kSeparator) + kSeparator.size());
}

// The search resumes one character after each hit, so overlapping matches count: "aa" occurs twice
// in "aaa".
size_t Count(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

}  // namespace

TEST(PSLinker, ALinkOfOneElementHasTheFixedFrame) {
    PSLinker linker;
    linker.SetInclude("#define X c0");
    // Flag 0x1 lacks the es bit 0x200, so of the three lines after the version only the plain mov
    // is written; the line starting with a semicolon is dropped too.
    ASSERT_EQ(linker.AddElement(0, "// the input\nps_2_0\n mov r0, c0\nes< mov r1, c1\n;skipped\n", 0), 1);
    ASSERT_EQ(linker.Link(0x1, 0), 1);
    const std::string& out = linker.GetOutput();

    // Five banner lines of 98 bytes; the title is GBK text.
    size_t at = 0;
    for (int line = 0; line < 5; ++line) {
        const size_t end = out.find('\n', at);
        ASSERT_EQ(end - at, 98u) << "banner line " << line;
        EXPECT_EQ(out.compare(at, 2, "//"), 0);
        EXPECT_EQ(out.compare(end - 2, 2, "//"), 0);
        at = end + 1;
    }
    // Offset 43 lies in the first banner line, which covers bytes 0 to 97. The title is spelled as
    // byte escapes, so the encoding of the source does not matter.
    EXPECT_EQ(out.compare(43, 10, "PS\xC6\xAC\xB6\xCE\xBA\xCF\xB3\xC9"), 0);
    // The order matters: header comment, the text given to SetInclude, version line, declarations,
    // then the element's code. The comment loses the space after its slashes.
    EXPECT_EQ(out.substr(at),
              "//the input\n#define X c0\n\n\nps_2_0\n\n\ndcl t0\ndcl t1\ndcl t2\n\n\n" + kSeparator + "mov r0, c0\n");
}

TEST(PSLinker, IncludesAreWrittenOnceAndElseLinesFollowTheLastCondition) {
    PSLinker linker;
    linker.AddElement(0, "#include common.h\nps_2_0\n", 0);
    linker.AddElement(1,
                      "// one\n#include common.h\n#include other.h\nps_2_0\n"
                      "---sp< before any condition\n"
                      "df< df line\n"
                      "--- else of df\n"
                      "sp< sp line\n"
                      "--- else of sp\n",
                      0);
    linker.Link(0x10, 0);
    const std::string& out = linker.GetOutput();
    EXPECT_EQ(Count(out, "#include common.h\n"), 1u);
    EXPECT_EQ(Count(out, "#include other.h\n"), 1u);
    // Flag 0x10 is df: its line is kept and its else line dropped, while sp fails and its else
    // line is written. The first else line has no condition before it and appears in neither link,
    // even when 0x100 sets sp.
    EXPECT_EQ(LastElement(out), " df line\n else of sp\n");
    linker.Link(0x100, 0);
    EXPECT_EQ(LastElement(linker.GetOutput()), " else of df\n sp line\n");
}

TEST(PSLinker, SamplingLinesExpandWithFreshSamplersAndNumberedLayerNames) {
    PSLinker linker;
    linker.AddElement(0, "ps_2_0\n", 0);
    linker.AddElement(1, "ps_2_0\nSampleTex TexOutput, T0\n mul r0, r0, TexOutput\n", 0);
    // In a sampling text R stands for the layer's colour name, T for the coordinate register and
    // s0 for the first sampler of that text, not of the whole shader.
    linker.AddElementData(1, "Tex_One\n texld R, T, s0", 0, 1);
    linker.AddElement(2, "ps_2_0\n mul r0, r0, TexFactor\n", 0);  // untextured: the next number
    linker.AddElement(3, "ps_2_0\nSampleTex TexOutput, T1\n mad r0, TexOutput, TexFactor, r0\n", 0);
    linker.AddElementData(3, "Tex_Two\n texld R, T, s0\n texld r3, T, s1\n add R, R, r3", 0, 1);
    // Register -2 is tNL, so T1 of this element becomes tNL in both texld lines, while element 1
    // keeps the default t0.
    linker.SetElementRegister(3, 1, -2);
    linker.Link(0x1, 0);
    const std::string& out = linker.GetOutput();
    // One sampler comes from Tex_One and two from Tex_Two, so three declarations are expected.
    EXPECT_NE(out.find("dcl_2d s0\ndcl_2d s1\ndcl_2d s2\n\n"), std::string::npos) << out;
    // Codes are trimmed; the empty last line of the joined sampling texts stays an empty line.
    EXPECT_NE(out.find("texld C_PS_REG_TEX0C, t0, s0\n\nmul r0, r0, C_PS_REG_TEX0C\n"), std::string::npos) << out;
    // Only textured layers advance the number: element 1 takes 0, the untextured element 2 reads 1
    // without using it up, and element 3 takes 1 again.
    EXPECT_NE(out.find("mul r0, r0, C_PS_REG_TEX1F\n"), std::string::npos) << out;
    // Sampler s0 is already taken by element 1, so the local s0 and s1 become s1 and s2. The
    // temporary r3 is left as written.
    EXPECT_NE(out.find("texld C_PS_REG_TEX1C, tNL, s1\ntexld r3, tNL, s2\nadd C_PS_REG_TEX1C, C_PS_REG_TEX1C, r3\n\n"
                       "mad r0, C_PS_REG_TEX1C, C_PS_REG_TEX1F, r0\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(out.find("TexOutput"), std::string::npos);
    EXPECT_EQ(out.find("\xBC\xB4\xBD\xAB"), std::string::npos);  // the placeholder is gone
}

TEST(PSLinker, RegistersSlotsAndFlagsFollowTheirRules) {
    EXPECT_EQ(PSLinkerRegisterName(5), "t5");
    EXPECT_EQ(PSLinkerRegisterName(-2), "tNL");
    EXPECT_EQ(PSLinkerRegisterName(-1), "tVN");
    EXPECT_EQ(PSLinkerRegisterName(-3), "R");

    PSLinker linker;
    EXPECT_EQ(linker.SetElementRegister(1, 0, 2), 0);  // unused slot
    // Sampling data needs an element in the slot first; every refused call answers 0 and leaves
    // the highest slot at 0.
    EXPECT_EQ(linker.AddElementData(1, "Tex_A", 0, 1), 0);
    EXPECT_EQ(linker.AddElement(20, "ps_2_0", 0), 0);
    EXPECT_EQ(linker.AddElement(-1, "ps_2_0", 0), 0);
    EXPECT_EQ(linker.AddElement(1, nullptr, 0), 0);
    EXPECT_EQ(linker.GetHighestSlot(), 0);
    ASSERT_EQ(linker.AddElement(1, "ps_2_0\n mov r0, T0\nom< mov r1, c1\n", 0), 1);
    EXPECT_EQ(linker.AddElement(1, "ps_2_0\n mov r9, c9\n", 0), 0);  // the old element stays
    EXPECT_EQ(linker.GetHighestSlot(), 1);
    // Register 8 is refused while 5 is accepted, and the refused call must not disturb the slot.
    EXPECT_EQ(linker.SetElementRegister(1, 0, 8), 0);
    EXPECT_EQ(linker.SetElementRegister(1, 0, 5), 1);
    EXPECT_EQ(linker.SetElementRegister(1, 7, 5), 1);

    // Slots 1..limit do not see the flag 0x4000.
    linker.Link(0x4001, 1);
    EXPECT_EQ(LastElement(linker.GetOutput()), "mov r0, t5\n");
    linker.Link(0x4001, 0);
    // A plain line loses its indent, but the code after a condition prefix keeps its leading
    // space.
    EXPECT_EQ(LastElement(linker.GetOutput()), "mov r0, t5\n mov r1, c1\n");
    // The first link replaced T0 in the element itself: a later register change does not reach it.
    linker.SetElementRegister(1, 0, 2);
    linker.Link(0x1, 0);
    EXPECT_EQ(LastElement(linker.GetOutput()), "mov r0, t5\n");
    // Copies carry everything, including the replaced lines.
    PSLinker copy = linker;
    // Flag 0x2 selects the ps_2_x version line, although the element text says ps_2_0.
    copy.Link(0x2, 0);
    EXPECT_NE(copy.GetOutput().find("\n\nps_2_x\n\n\n"), std::string::npos);
    EXPECT_EQ(LastElement(copy.GetOutput()), "mov r0, t5\n");
}

TEST(PSLinker, ASamplingLineWithoutOperandsIsSkipped) {
    PSLinker linker;
    linker.AddElement(0, "ps_2_0\nSampleTex\nSampleTex TexOutput\n mov r0, c0\n", 0);
    // Sampling data is attached on purpose, so the missing declaration comes from the operand
    // check and not from a lack of data.
    linker.AddElementData(0, "Tex_A\n texld R, T, s0", 0, 1);
    linker.Link(0x1, 0);
    EXPECT_EQ(LastElement(linker.GetOutput()), "mov r0, c0\n");
    EXPECT_EQ(linker.GetOutput().find("dcl_2d"), std::string::npos);
}

TEST(PSLinker, TheLogIsWrittenToTheDocumentsDirectory) {
    testsupport::TempDir bundle, documents;
    SetBundleDirectory(bundle.path().c_str());
    SetDocumentsDirectory(documents.path().c_str());
    SetCurrentDirectoryW(nullptr);
    PSLinker linker;
    linker.AddElement(0, "ps_2_0\n mov r0, c0\n", 0);
    linker.Link(0x1, 0);
    // The value 1 is only a marker and is never dereferenced; it shows that a failed CreateShader
    // overwrites the pointer with null.
    IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(1);
    EXPECT_FALSE(linker.CreateShader(&shader, nullptr));  // no device
    EXPECT_EQ(shader, nullptr);
    // The log holds the text of the last Link, so it can be written even though no shader was
    // created.
    ASSERT_TRUE(linker.WriteLog("shaderlog.txt"));
    std::ifstream in(documents.path() + "/shaderlog.txt", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), linker.GetOutput());
    // The directories are reset before the temporary ones go out of scope, so later tests do not
    // inherit dead paths.
    SetBundleDirectory(nullptr);
    SetDocumentsDirectory(nullptr);
}
