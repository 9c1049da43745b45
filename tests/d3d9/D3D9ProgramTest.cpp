/*
 * Checks how shader pairs become linked GL programs and how constant registers travel from the
 * device's register file to uniforms. The first tests call the packing, fog and sampler text
 * functions directly, without a device. The ProgramTest fixture then sets a shader pair, lets
 * Select link or reuse a program and make it current, lets Upload send the registers marked as
 * changed, and compares both the uniforms and the drawn pixel. Select has to come before Upload
 * and before any uniform is read, since both work on the program chosen last. The last tests
 * repeat this with translated byte code.
 */
#include "D3D9DrawTestSupport.h"
#include "D3D9ShaderTestSupport.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "d3d9/shader/TokenStream.h"
#include "d3d9/shader/shaderxlat_glsl.h"

#include <array>
#include <atomic>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace d3d9test;
using namespace shxtest;

namespace {

// ---------------------------------------------------------------------------------------------
// Packing and fog arithmetic
// ---------------------------------------------------------------------------------------------

TEST(ProgramPacking, RegistersFollowTheListOrderPerPrecisionAndArraysConcatenate) {
    // Each float names its own place: register 5, component 2 holds 52, so a misplaced value can
    // be recognised from the number alone.
    float file[8][4];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 4; ++c)
            file[r][c] = static_cast<float>(r * 10 + c);
    // Arrays first (c4..c5, then c1..c2), then singles by register with precisions 1, 2, 0, 9.
    const std::vector<D3D9ShaderUniform> uniforms = {{4, 2, 2}, {1, 2, 2}, {0, 0, 1}, {3, 0, 2}, {6, 0, 0}, {7, 0, 9}};
    // An entry is the first register, the array length (0 for a single register) and the
    // precision. Singles go to the list of their precision, 0 to 2, and arrays go together to list
    // 3 whatever their precision.
    D3D9PackedConstants packed;
    D3D9PackConstants(uniforms.data(), static_cast<int>(uniforms.size()), file, 8, true, true, false, &packed);
    // List order decides, not register order: c4..c5 come first and fill positions 0 and 1, then
    // c1..c2 fill 2 and 3.
    EXPECT_EQ(packed.registers[3],
              (std::vector<float>{40, 41, 42, 43, 50, 51, 52, 53, 10, 11, 12, 13, 20, 21, 22, 23}));
    EXPECT_EQ(packed.registers[0], (std::vector<float>{60, 61, 62, 63}));
    EXPECT_EQ(packed.registers[1], (std::vector<float>{0, 1, 2, 3}));
    // Precision 9 is outside 0 to 2 and lands with precision 2, so c7 follows c3 here.
    EXPECT_EQ(packed.registers[2], (std::vector<float>{30, 31, 32, 33, 70, 71, 72, 73}));
    // Only the dirty kind.
    D3D9PackConstants(uniforms.data(), static_cast<int>(uniforms.size()), file, 8, false, true, false, &packed);
    // The first flag selects the singles and the second the arrays. The same object is packed into
    // again, so a count of 0 also shows that a call drops what the call before it left.
    EXPECT_EQ(packed.Count(1), 0);
    EXPECT_EQ(packed.Count(3), 4);
    D3D9PackConstants(uniforms.data(), static_cast<int>(uniforms.size()), file, 8, true, false, false, &packed);
    EXPECT_EQ(packed.Count(3), 0);
    EXPECT_EQ(packed.Count(2), 2);
}

// Positions in the packed lists must match the uniform positions in the linked shader, so a
// register the file does not hold still takes its four floats. Leaving it out would shift each
// register packed after it.
TEST(ProgramPacking, RegistersPastTheFileAreZerosAndKeepLaterPositions) {
    float file[4][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}, {4, 4, 4, 4}};
    // An array running past the file, an array after it, a single past the file, a single after.
    const std::vector<D3D9ShaderUniform> uniforms = {{2, 4, 1}, {0, 1, 1}, {9, 0, 1}, {300, 0, 1}, {1, 0, 1}};
    D3D9PackedConstants packed;
    D3D9PackConstants(uniforms.data(), static_cast<int>(uniforms.size()), file, 4, true, true, false, &packed);
    // The file ends at c3, so the array c2..c5 gives c2, c3 and two zero registers. The next array
    // has length 1, which still counts as an array, and its c0 lands at position 4.
    EXPECT_EQ(packed.registers[3], (std::vector<float>{3, 3, 3, 3, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1}));
    // c9 and c300 are both past the file and give zeros, which keeps c1 at position 2.
    EXPECT_EQ(packed.registers[1], (std::vector<float>{0, 0, 0, 0, 0, 0, 0, 0, 2, 2, 2, 2}));
    // Pixel shaders have no array upload: an array entry takes no single position.
    D3D9PackConstants(uniforms.data(), static_cast<int>(uniforms.size()), file, 4, true, true, true, &packed);
    // The arrays flag is set, yet the pixel shader flag wins and list 3 stays empty. The three
    // singles keep positions 0 to 2 as if the arrays were not in the list.
    EXPECT_EQ(packed.Count(3), 0);
    EXPECT_EQ(packed.Count(1), 3);
}

// The pair is a slope x and an offset y, and the fog factor at distance d is d * x + y. Factor 1
// leaves the colour alone and 0 is full fog, so the disabled case (0, 1) means no fog at any
// distance.
TEST(ProgramPacking, FogRangeFollowsStartAndEnd) {
    struct Case {
        bool enabled;
        float start, end, x, y;
    } cases[] = {
        {false, 5, 10, 0.0f, 1.0f},        {true, 10, 20, -0.1f, 2.0f}, {true, 20, 10, -0.1f, -2.0f},
        {true, 5, 5, -10000.0f, 50001.0f}, {true, 0, 0, 0.0f, 0.0f},    {true, -1, -1, 0.0f, 0.0f},
    };
    // With start and end both 5 the range becomes a steep step: 5 * -10000 + 50001 = 1 at the
    // start, and 0 at 5.0001, with no division by zero. When both are 0 or both -1 the pair is (0,
    // 0), a factor of 0 at any distance.
    for (const Case& c : cases) {
        float range[2];
        D3D9FogRange(c.enabled, c.start, c.end, range);
        EXPECT_FLOAT_EQ(range[0], c.x) << c.start << " " << c.end;
        EXPECT_FLOAT_EQ(range[1], c.y) << c.start << " " << c.end;
    }
    // For end > start the factor is (end - d) / (end - start).
    float range[2];
    D3D9FogRange(true, 10, 20, range);
    // Halfway through the range: 15 * -0.1 + 2 = 0.5.
    EXPECT_FLOAT_EQ(15 * range[0] + range[1], 0.5f);
}

// The replacement works on the shader's text, and the sample holds the forms that could trip it: a
// call with nested parentheses, a swizzle after the call that has to stay, a call with no space
// after the comma and a third argument, and ps_s15, whose name begins with ps_s1 but is another
// sampler.
TEST(ProgramVariants, ReadsOfEmptySamplersBecomeTheConstantTheyReturn) {
    const std::string text = "uniform lowp sampler2D ps_s1;\nuniform lowp sampler2D ps_s15;\n"
                             "void main() {\n"
                             "\tps_r0 = texture2D(ps_s1, ps_t0.xy);\n"
                             "\tps_r1.xyz = texture2DProj(ps_s1, vec4(ps_t1.xy, max(ps_t1.z, 0.0), 1.0)).xyz;\n"
                             "\tps_r2 = texture2D(ps_s15, ps_t0.xy) + texture2D(ps_s1,ps_t2.xy, ps_c0.x);\n"
                             "}\n";
    // The declaration of ps_s1 stays although nothing reads it any more; only the calls change.
    const std::string expected = "uniform lowp sampler2D ps_s1;\nuniform lowp sampler2D ps_s15;\n"
                                 "void main() {\n"
                                 "\tps_r0 = vec4(0.0, 0.0, 0.0, 1.0);\n"
                                 "\tps_r1.xyz = vec4(0.0, 0.0, 0.0, 1.0).xyz;\n"
                                 "\tps_r2 = texture2D(ps_s15, ps_t0.xy) + vec4(0.0, 0.0, 0.0, 1.0);\n"
                                 "}\n";
    EXPECT_EQ(D3D9EmptySamplersText(text, {"ps_s1"}), expected);
    // With no empty samplers the text comes back unchanged.
    EXPECT_EQ(D3D9EmptySamplersText(text, {}), text);
}

// ---------------------------------------------------------------------------------------------
// Link cache and upload on the device
// ---------------------------------------------------------------------------------------------

const char* const kStoredVertex =
    "#version 100\n"
    "uniform highp vec4 vs_uniforms_vec4_array[4];\n"
    "uniform lowp vec4 vs_uniforms_vec4_l[1];\n"
    "uniform mediump vec4 vs_uniforms_vec4_m[2];\n"
    "uniform highp vec4 vs_uniforms_vec4_h[1];\n"
    "#define ARRAYBASE_20 0\n#define ARRAYBASE_10 2\n"
    "#define vs_c1 vs_uniforms_vec4_m[0]\n#define vs_c3 vs_uniforms_vec4_h[0]\n"
    "#define vs_c5 vs_uniforms_vec4_l[0]\n#define vs_c7 vs_uniforms_vec4_m[1]\n"
    "attribute mediump vec4 vs_v0;\nvarying lowp vec4 Color0;\n"
    "void main() { gl_Position = vs_v0;\n"
    " Color0 = vs_c1 + vs_c3 + vs_c5 + vs_c7 + vs_uniforms_vec4_array[ARRAYBASE_20 + 0]"
    " + vs_uniforms_vec4_array[ARRAYBASE_20 + 1] + vs_uniforms_vec4_array[ARRAYBASE_10 + 0]"
    " + vs_uniforms_vec4_array[ARRAYBASE_10 + 1]; }\n";
// The colour from the vertex side is multiplied by c2 and c4 is added. Color0 is declared exactly
// as in the stored vertex shader, since a varying whose type differs would make the link fail.
const char* const kStoredPixel =
    "#version 100\n"
    "uniform mediump vec4 ps_uniforms_vec4_m[1];\nuniform lowp vec4 ps_uniforms_vec4_l[1];\n"
    "#define ps_c2 ps_uniforms_vec4_m[0]\n#define ps_c4 ps_uniforms_vec4_l[0]\n"
    "varying lowp vec4 Color0;\n"
    "void main() { gl_FragColor = Color0 * ps_c2 + ps_c4; }\n";

// The fixture owns one reference to each of the two stored shaders. A test that releases one
// itself has to set the member to null, or TearDown releases it a second time.
class ProgramTest : public DeviceTest {
protected:
    // The records passed with the text must follow the same order and precisions as its defines,
    // because packing works from the records alone. For example, c1 and c7 are both precision 1,
    // so they take elements 0 and 1 of the mediump array, while c3 is alone in the highp one and
    // c5 in the lowp one.
    void SetUp() override {
        DeviceTest::SetUp();
        // Translator order: arrays (c20..c21, then c10..c11), then single registers ascending.
        const std::vector<uint8_t> vertexData =
            StoredShader({{0, 20, 2, 2}, {0, 10, 2, 2}, {0, 1, 0, 1}, {0, 3, 0, 2}, {0, 5, 0, 0}, {0, 7, 0, 1}},
                         {{0, 0, "vs_v0"}}, kStoredVertex);
        ASSERT_EQ(device->CreateVertexShader(Words(vertexData), &vertex, static_cast<UINT>(vertexData.size())), D3D_OK);
        const std::vector<uint8_t> pixelData = StoredShader({{0, 2, 0, 1}, {0, 4, 0, 0}}, {}, kStoredPixel);
        ASSERT_EQ(device->CreatePixelShader(Words(pixelData), &pixel, static_cast<UINT>(pixelData.size())), D3D_OK);
    }
    // The shaders are unbound first so that the device no longer has them set when the fixture's
    // references go. Releasing a shader also removes its programs from the device's cache, so this
    // happens before the base class tears down. The null checks cover a SetUp that stopped early.
    void TearDown() override {
        if (device) {
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
        }
        if (vertex)
            vertex->Release();
        if (pixel)
            pixel->Release();
        DeviceTest::TearDown();
    }
    void SetVertexRegister(UINT reg, float r, float g, float b, float a) {
        const float value[4] = {r, g, b, a};
        ASSERT_EQ(device->SetVertexShaderConstantF(reg, value, 1), D3D_OK);
    }
    // Runs the steps of a draw one by one: Select makes the pair's program current, Upload sends
    // the changed constants, and the quad is then drawn with that program instead of through
    // DrawPrimitiveUP. The result is the pixel at the centre of the view. A failed Select is
    // reported but does not stop the draw.
    Pixel Draw() {
        EXPECT_TRUE(D3D9ProgramTestPeer::Select(device));
        D3D9ProgramTestPeer::Upload(device);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        const uint8_t white[4] = {255, 255, 255, 255};
        DrawWithCurrentProgram(device, FullQuad(white));
        return ViewPixel(kWidth / 2, kHeight / 2);
    }
    // Reads a uniform back from GL for the program selected last, so it shows what was uploaded
    // and not what the device's register file holds. For a name the program lacks, the location is
    // -1, GL leaves the array alone and the result is four times -1.
    std::array<float, 4> Uniform(const char* name) {
        std::array<float, 4> value = {-1, -1, -1, -1};
        const GLuint program = D3D9ProgramTestPeer::Program(device).program;
        glGetUniformfv(program, glGetUniformLocation(program, name), value.data());
        return value;
    }

    IDirect3DVertexShader9* vertex = nullptr;
    IDirect3DPixelShader9* pixel = nullptr;
};

// Sums all eight vertex registers into one colour, then scales and offsets it in the pixel shader,
// so the drawn pixel depends on both stages. The uniform reads at the end find out which position
// was wrong when the pixel is off.
TEST_F(ProgramTest, ConstantsReachTheirPackedPositionsAndTheDrawnColour) {
    // Each register adds to one channel so that a misplaced one shows.
    SetVertexRegister(1, 0.1f, 0, 0, 0);
    SetVertexRegister(3, 0, 0.2f, 0, 0);
    SetVertexRegister(5, 0, 0, 0.1f, 0);
    SetVertexRegister(7, 0, 0, 0, 0.5f);
    SetVertexRegister(20, 0.05f, 0, 0, 0);
    SetVertexRegister(21, 0, 0.05f, 0, 0);
    SetVertexRegister(10, 0, 0, 0.3f, 0);
    SetVertexRegister(11, 0, 0, 0, 0.5f);
    // Doubles red, green and blue and leaves alpha as it is.
    const float half[4] = {2, 2, 2, 1};
    const float bias[4] = {0, 0, 0.2f, 0};
    ASSERT_EQ(device->SetPixelShaderConstantF(2, half, 1), D3D_OK);
    ASSERT_EQ(device->SetPixelShaderConstantF(4, bias, 1), D3D_OK);
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    const Pixel colour = Draw();
    EXPECT_NEAR(colour[0], 77, 2);   // (0.1 + 0.05) * 2
    EXPECT_NEAR(colour[1], 128, 2);  // (0.2 + 0.05) * 2
    EXPECT_NEAR(colour[2], 255, 2);  // (0.1 + 0.3) * 2 + 0.2
    // c7 and c11 each add 0.5 to alpha, giving 1, which the factor of 1 and offset of 0 keep.
    EXPECT_NEAR(colour[3], 255, 2);
    EXPECT_EQ(Uniform("vs_uniforms_vec4_array[1]")[1], 0.05f);
    // Element 2 is c10: the c20..c21 array is first in the records and takes elements 0 and 1.
    EXPECT_EQ(Uniform("vs_uniforms_vec4_array[2]")[2], 0.3f);
    EXPECT_EQ(Uniform("vs_uniforms_vec4_m[1]")[3], 0.5f);
    EXPECT_EQ(Uniform("vs_uniforms_vec4_h[0]")[1], 0.2f);
}

// Uploads are tracked by kind, with singles and arrays marked apart, and a write marks a kind only
// when it touches a register some uniform of that kind reads. The test plants values in GL
// directly: a planted value that survives a draw means no upload, and one that is overwritten
// means there was one.
TEST_F(ProgramTest, OnlyWritesOverlappingAUniformMarkItForUpload) {
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    SetVertexRegister(1, 0.1f, 0, 0, 0);
    // This draw clears the marks left by setting the shaders and makes the program current, which
    // glUniform4f below depends on.
    Draw();
    const GLuint program = D3D9ProgramTestPeer::Program(device).program;
    // Values put behind the device's back stay until an overlapping write marks the kind.
    const GLint medium = glGetUniformLocation(program, "vs_uniforms_vec4_m[0]");
    const GLint array = glGetUniformLocation(program, "vs_uniforms_vec4_array[0]");
    glUniform4f(medium, 9, 9, 9, 9);
    glUniform4f(array, 8, 8, 8, 8);
    SetVertexRegister(2, 1, 1, 1, 1);   // no uniform reads c2
    SetVertexRegister(12, 1, 1, 1, 1);  // past both arrays
    Draw();
    // c2 lies between the singles c1 and c3, and c12 is one past the c10..c11 array, so both
    // planted values must still be there.
    EXPECT_EQ(Uniform("vs_uniforms_vec4_m[0]")[0], 9.0f);
    EXPECT_EQ(Uniform("vs_uniforms_vec4_array[0]")[0], 8.0f);
    SetVertexRegister(21, 0.5f, 0, 0, 0);  // inside the c20 array: arrays only
    Draw();
    // Only c21 was written, yet element 0, which is c20, changes too: a marked kind is sent whole
    // from the register file, where c20 is still 0.
    EXPECT_EQ(Uniform("vs_uniforms_vec4_array[0]")[0], 0.0f);
    EXPECT_EQ(Uniform("vs_uniforms_vec4_m[0]")[0], 9.0f);
    SetVertexRegister(0, 1, 1, 1, 1);
    const float both[2][4] = {{0.25f, 0, 0, 0}, {0, 0, 0, 0}};
    // The range starts on c1, so the singles are marked even though c2 has no uniform. The c0
    // write just before touches no uniform.
    ASSERT_EQ(device->SetVertexShaderConstantF(1, both[0], 2), D3D_OK);  // c1..c2 overlaps c1
    Draw();
    EXPECT_EQ(Uniform("vs_uniforms_vec4_m[0]")[0], 0.25f);
    // BeginScene marks everything again.
    glUniform4f(medium, 9, 9, 9, 9);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Draw();
    EXPECT_EQ(Uniform("vs_uniforms_vec4_m[0]")[0], 0.25f);
    ASSERT_EQ(device->EndScene(), D3D_OK);
}

// Programs are cached by the pair of shaders. The cache size tells a reused program from a new
// link, and GL_CURRENT_PROGRAM shows that Select also makes the program current, including when it
// comes from the cache.
TEST_F(ProgramTest, EachPairLinksOnceAndSwitchingBackReusesIt) {
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    const GLuint translated = D3D9ProgramTestPeer::Program(device).program;
    // Selecting again with nothing changed must neither link nor add an entry.
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).program, translated);
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 1u);
    // The generated pixel shader with the same vertex shader: a second program.
    device->SetPixelShader(nullptr);
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    const GLuint mixed = D3D9ProgramTestPeer::Program(device).program;
    EXPECT_NE(mixed, translated);
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 2u);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), mixed);
    device->SetPixelShader(pixel);
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).program, translated);
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 2u);
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), translated);
    // No sampler in the pixel shader: every sampler location is -1.
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(D3D9ProgramTestPeer::Program(device).uniformLocations[D3D9_UNIFORM_SAMPLER0 + i], -1);
    // No vertex shader and FVF 0: nothing is selected and the program stays.
    device->SetVertexShader(nullptr);
    ASSERT_EQ(device->SetFVF(0), D3D_OK);
    // With no vertex shader and no vertex format there is nothing to generate a vertex shader
    // from. Select reports this by returning false and leaves the earlier program in place.
    EXPECT_FALSE(D3D9ProgramTestPeer::Select(device));
    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).program, translated);
}

// Follows the cache size through each way a pair can end: a failed link, a shader that did not
// compile, and shaders being destroyed. The order matters, because a program still in use keeps
// its entry until another one has been selected.
TEST_F(ProgramTest, DestroyingAShaderDeletesItsProgramsAndALinkFailureKeepsThePrevious) {
    device->SetVertexShader(vertex);
    device->SetPixelShader(pixel);
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    const GLuint first = D3D9ProgramTestPeer::Program(device).program;

    // A pixel shader whose varying disagrees with the vertex shader's: the link fails.
    const std::vector<uint8_t> data = StoredShader(
        {}, {}, "#version 100\nvarying mediump vec2 Color0;\nvoid main() { gl_FragColor = vec4(Color0, 0.0, 1.0); }\n");
    IDirect3DPixelShader9* clash = nullptr;
    ASSERT_EQ(device->CreatePixelShader(Words(data), &clash, static_cast<UINT>(data.size())), D3D_OK);
    device->SetPixelShader(clash);
    EXPECT_FALSE(D3D9ProgramTestPeer::Select(device));
    EXPECT_FALSE(D3D9ProgramTestPeer::Select(device));  // the failed pair is remembered
    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).program, first);
    GLint current = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &current);
    EXPECT_EQ(static_cast<GLuint>(current), first);
    // The failed pair is remembered but not counted; only the first program is in the cache.
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 1u);
    // A pixel shader GL refused to compile: no program either.
    const std::vector<uint8_t> broken = StoredShader({}, {}, "#version 100\nvoid main() { nonsense; }\n");
    IDirect3DPixelShader9* uncompiled = nullptr;
    EXPECT_EQ(device->CreatePixelShader(Words(broken), &uncompiled, static_cast<UINT>(broken.size())),
              D3DERR_INVALIDCALL);
    // Creation reports an error and still hands out an object, which the caller has to release.
    // Setting it is allowed, and the failure shows again when Select refuses the pair.
    ASSERT_NE(uncompiled, nullptr);
    device->SetPixelShader(uncompiled);
    EXPECT_FALSE(D3D9ProgramTestPeer::Select(device));
    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).program, first);
    uncompiled->Release();
    device->SetPixelShader(nullptr);
    clash->Release();

    // While the current program names the shader it lives on; once replaced it goes.
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));  // vertex + generated pixel shader
    // The stored pair and the stored vertex shader with the generated pixel shader.
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 2u);
    pixel->Release();
    pixel = nullptr;
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 1u);
    // Because another program was selected before the release, GL can delete this one at once; a
    // program that is still current would only be flagged for deletion.
    EXPECT_FALSE(glIsProgram(first));
    device->SetVertexShader(nullptr);
    ASSERT_EQ(device->SetFVF(0x142), D3D_OK);
    // Moves the device to a fully generated pair first. Without this the current program would
    // still use the vertex shader released next.
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    vertex->Release();
    vertex = nullptr;
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 1u);  // the generated pair only
}

// Compiling, linking and the final release happen on different threads. The program is made on the
// render thread, but its removal is set off by a Release on a loader thread, which must leave both
// the cache and GL without it.
TEST_F(ProgramTest, ShadersMadeAndDestroyedOnALoaderThreadLeaveTheCacheConsistent) {
    // The loader thread builds a pixel shader; the render thread links it, then drops it; the
    // loader thread releases the last reference.
    const std::vector<uint8_t> data = StoredShader({{0, 2, 0, 1}, {0, 4, 0, 0}}, {}, kStoredPixel);
    IDirect3DPixelShader9* loaded = nullptr;
    std::thread([&] {
        ASSERT_EQ(device->CreatePixelShader(Words(data), &loaded, static_cast<UINT>(data.size())), D3D_OK);
    }).join();
    ASSERT_NE(loaded, nullptr);
    // The shader was compiled in the loader thread's context, and its result is usable here
    // because shader objects are shared between the contexts.
    EXPECT_TRUE(loaded->IsCompiled());
    device->SetVertexShader(vertex);
    device->SetPixelShader(loaded);
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    const GLuint program = D3D9ProgramTestPeer::Program(device).program;
    device->SetPixelShader(pixel);
    // Selecting another pair drops the device's use of the loaded shader, so the Release below
    // returns 0 and its program is not current when it is deleted.
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 2u);
    std::thread([&] { EXPECT_EQ(loaded->Release(), 0u); }).join();
    EXPECT_EQ(D3D9Internal(device)->GetProgramCacheSize(), 1u);
    EXPECT_FALSE(glIsProgram(program));
    EXPECT_GE(D3D9Internal(device)->GetLoaderContextCount(), 1u);
}

// ---------------------------------------------------------------------------------------------
// Translated shaders: the device's packing agrees with the translator's
// ---------------------------------------------------------------------------------------------

std::vector<unsigned char> PackingVertexShader() {
    // Builds a shader that mixes an array reached through a0 with single registers. Only c4 and c6
    // have PDCL entries while c5 and c7 have none, so the packing has to cope with both. It
    // computes the position from the chosen matrix and oD0 = c4 * c6 + c7.
    TokenStream vs = TokenStream::VS(2, 0);
    // Two matrices in a constant-table array; a0.x (from c5.x = 4) selects the second.
    vs.Comment(FourCC("CTAB"), BuildCtab(vs.VersionToken(), {{"Mats", 2, 10, 8, {}}}));
    vs.Comment(FourCC("PDCL"), {PdclEntry(4, 2, 2), PdclEntry(6, 2, 0)});
    vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
    vs.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_CONST, 5, SWZ_XXXX)});
    // The base is c10 and a0.x is added to it, so with c5.x = 4 the matrix read is c14..c17.
    vs.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 10, SWZ_XYZW, 0, true), Rel()});
    vs.Inst(MAD, {Dst(R_ATTROUT, 0), Src(R_CONST, 4), Src(R_CONST, 6), Src(R_CONST, 7)});
    return vs.End().Bytes();
}

std::vector<unsigned char> PackingPixelShader() {
    // Computes v0 * c1 + c0 + c3. Again only some of the registers, c1 and c3, have PDCL entries.
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Comment(FourCC("PDCL"), {PdclEntry(1, 2, 0), PdclEntry(3, 2, 2)});
    ps.Dcl(0x80000000u, Dst(R_INPUT, 0));
    ps.Inst(MAD, {Dst(R_TEMP, 0), Src(R_INPUT, 0), Src(R_CONST, 1), Src(R_CONST, 0)});
    ps.Inst(ADD, {Dst(R_TEMP, 0), Src(R_TEMP, 0), Src(R_CONST, 3)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    return ps.End().Bytes();
}

// Draws with translated shaders and then compares each uniform with the register it came from. The
// device packs registers by its own rules and the translator lays out the arrays by its own, so a
// disagreement between them would give a shader wrong constants without any GL error.
TEST_F(ProgramTest, TranslatedShadersDrawWithTheirConstants) {
    const std::vector<unsigned char> vsBytes = PackingVertexShader();
    const std::vector<unsigned char> psBytes = PackingPixelShader();
    IDirect3DVertexShader9* translatedVertex = nullptr;
    IDirect3DPixelShader9* translatedPixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vsBytes.data()), &translatedVertex,
                                         static_cast<UINT>(vsBytes.size())),
              D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(psBytes.data()), &translatedPixel,
                                        static_cast<UINT>(psBytes.size())),
              D3D_OK);
    // The first matrix (c10..c13) would collapse the quad; the second (c14..c17) is identity.
    for (UINT r = 0; r < 4; ++r) {
        // Row r of an identity matrix goes to c14 + r. The registers c10..c13 are not written
        // here, so a relative read that ignored a0 would miss the identity matrix and lose the
        // quad.
        float row[4] = {0, 0, 0, 0};
        row[r] = 1;
        ASSERT_EQ(device->SetVertexShaderConstantF(14 + r, row, 1), D3D_OK);
    }
    SetVertexRegister(4, 0.5f, 0.25f, 1.0f, 1.0f);
    SetVertexRegister(5, 4, 0, 0, 0);
    SetVertexRegister(6, 0.5f, 1.0f, 0.5f, 1.0f);
    SetVertexRegister(7, 0.0f, 0.25f, -0.25f, 0.0f);  // oD0 = (0.25, 0.5, 0.25, 1)
    const float pc[4][4] = {{0.125f, 0, 0.25f, 0}, {2, 1, 1, 1}, {0, 0, 0, 0}, {0, 0, 0.25f, 0}};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, pc[0], 4), D3D_OK);
    device->SetVertexShader(translatedVertex);
    device->SetPixelShader(translatedPixel);
    // Red is 0.25 * 2 + 0.125 = 0.625, and blue is 0.25 * 1 + 0.25 + 0.25 = 0.75.
    const Pixel colour = Draw();  // (0.625, 0.5, 0.75, 1)
    EXPECT_NEAR(colour[0], 159, 2);
    EXPECT_NEAR(colour[1], 128, 2);
    EXPECT_NEAR(colour[2], 191, 2);
    EXPECT_NEAR(colour[3], 255, 2);

    // Every register sits where the translator's records put it.
    auto check = [&](const std::vector<unsigned char>& bytes, const float(*file)[4], int fileSize) {
        // Translates the same bytes once more, outside the device, to get the layout from its
        // source. Each slot gives an array name, a first element and a count, and each uniform
        // record gives the first register. A slot at element 2 with count 2 is therefore checked
        // at [2] and [3] against two registers in a row.
        const SHXLAT_translation* result = SHXLAT_translate("glsl", bytes.data(), static_cast<unsigned>(bytes.size()),
                                                            nullptr, 0, nullptr, nullptr, nullptr);
        ASSERT_EQ(result->error_count, 0);
        std::vector<shaderxlat::GlslUniformSlot> slots(static_cast<size_t>(result->uniform_count));
        ASSERT_TRUE(shaderxlat::GlslUniformSlots(result, slots.data()));
        for (int i = 0; i < result->uniform_count; ++i)
            for (int k = 0; k < slots[static_cast<size_t>(i)].count; ++k) {
                const std::string name = std::string(slots[static_cast<size_t>(i)].array) + "[" +
                                         std::to_string(slots[static_cast<size_t>(i)].element + k) + "]";
                const int reg = result->uniforms[i].index + k;
                // Keeps the comparison below from reading past the register file.
                ASSERT_LT(reg, fileSize);
                const std::array<float, 4> value = Uniform(name.c_str());
                for (int c = 0; c < 4; ++c)
                    EXPECT_EQ(value[static_cast<size_t>(c)], file[reg][c]) << name << " c" << reg;
            }
        SHXLAT_freeTranslation(result);
    };
    // The expected values come from the device's own registers, so those this test did not set are
    // compared as well.
    float vertexFile[256][4];
    float pixelFile[32][4];
    ASSERT_EQ(device->GetVertexShaderConstantF(0, vertexFile[0], 256), D3D_OK);
    ASSERT_EQ(device->GetPixelShaderConstantF(0, pixelFile[0], 32), D3D_OK);
    check(vsBytes, vertexFile, 256);
    check(psBytes, pixelFile, 32);

    // The same through the device's own draw.
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    ASSERT_EQ(device->SetVertexDeclaration(declaration), D3D_OK);
    const float strip[4][3] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, -1, 0.5f}, {1, 1, 0.5f}};
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    // Changing a register after the last upload shows that the device's draw uploads by itself:
    // with the old constant, green would stay at 128 and not reach 191.
    SetVertexRegister(4, 0.5f, 0.5f, 1.0f, 1.0f);  // oD0 green 0.5 * 1 + 0.25 = 0.75
    ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(strip[0])), D3D_OK);
    const Pixel drawn = ViewPixel(kWidth / 2, kHeight / 2);  // (0.625, 0.75, 0.75, 1)
    EXPECT_NEAR(drawn[0], 159, 2);
    EXPECT_NEAR(drawn[1], 191, 2);
    EXPECT_NEAR(drawn[2], 191, 2);
    device->SetVertexDeclaration(nullptr);
    declaration->Release();

    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    ASSERT_EQ(device->SetFVF(0x142), D3D_OK);
    // Makes a generated pair current so that neither translated shader is in use when it is
    // released.
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    translatedPixel->Release();
    translatedVertex->Release();
}

// Constants defined inside the byte code have no register the application sets. When they are read
// through a0 they need a uniform array that gets its values at link time, and this test sets
// neither c10 nor c11, so the right colour can only come from there.
TEST_F(ProgramTest, ArraysOfDefinedConstantsAreFilledOnLink) {
    // c10..c11 defined in the byte code and read relative to a0: a uniform of their own.
    TokenStream vs = TokenStream::VS(2, 0);
    // The constant table is empty, so no array declared there covers c10..c11.
    vs.Comment(FourCC("CTAB"), BuildCtab(vs.VersionToken(), {}));
    vs.Def(10, 0.25f, 0, 0, 1).Def(11, 0, 0.75f, 0, 1);
    vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
    vs.Inst(MOVA, {Dst(R_ADDR, 0, 1), Src(R_CONST, 5, SWZ_XXXX)});
    vs.Inst(MOV, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0)});
    // Reads c10 + a0.x, so the colour depends on which element the address picks.
    vs.Inst(MOV, {Dst(R_ATTROUT, 0), Src(R_CONST, 10, SWZ_XYZW, 0, true), Rel()});
    const std::vector<unsigned char> bytes = vs.End().Bytes();
    IDirect3DVertexShader9* translated = nullptr;
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(bytes.data()), &translated,
                                         static_cast<UINT>(bytes.size())),
              D3D_OK);
    const SHXLAT_translation* result = SHXLAT_translate("glsl", bytes.data(), static_cast<unsigned>(bytes.size()),
                                                        nullptr, 0, nullptr, nullptr, nullptr);
    // Looks in the translator's text for the array of c10 with 2 registers. If it is not there,
    // the situation under test does not arise, and the test is skipped instead of failing.
    const bool constantArray = result->error_count == 0 && result->output &&
                               std::string(result->output).find("vs_const_array_10_2") != std::string::npos;
    SHXLAT_freeTranslation(result);
    if (!constantArray) {
        translated->Release();
        GTEST_SKIP() << "the translator gives these registers no array of their own";
    }
    ASSERT_EQ(translated->GetConstantArrays().size(), 1u);
    SetVertexRegister(5, 1, 0, 0, 0);  // a0.x = 1: c11
    const float pc[4] = {1, 1, 1, 1};
    // The stored pixel shader multiplies by c2, so c2 has to be 1 for the vertex colour to come
    // through unchanged.
    ASSERT_EQ(device->SetPixelShaderConstantF(2, pc, 1), D3D_OK);
    device->SetVertexShader(translated);
    device->SetPixelShader(pixel);
    // Green is 0.75 * 255, about 191. Had a0 been ignored, c10 would give red 64 and no green.
    const Pixel colour = Draw();  // (0, 0.75, 0, 1) * c2 + c4 (0)
    EXPECT_NEAR(colour[0], 0, 2);
    EXPECT_NEAR(colour[1], 191, 2);
    EXPECT_NEAR(colour[3], 255, 2);
    device->SetVertexShader(vertex);
    // Selects the stored pair first, so the program built from the translated shader is no longer
    // current when that shader goes.
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    translated->Release();
}

// A sampler without a texture reads (0, 0, 0, 1); the program that reads it as that constant
// draws the same pixels, and setting a texture brings back the program that samples it.
TEST_F(ProgramTest, ASamplerWithoutTextureReadsAsZeroWithOpaqueAlphaInItsOwnProgram) {
    // Turns assembly text into a byte code buffer that the caller has to release.
    const auto assemble = [](const char* text) {
        LPD3DXBUFFER buffer = nullptr;
        EXPECT_EQ(D3DXAssembleShader(text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0, &buffer, nullptr),
                  1);
        return buffer;
    };
    LPD3DXBUFFER vsCode = assemble("vs_2_0\ndcl_position v0\ndcl_texcoord v1\nmov oPos, v0\nmov oT0, v1\n");
    // The result is r1 * c0 + r0: sampler 1 is scaled by c0 and sampler 0 is added as it is, so
    // the pixel shows what each sampler returned.
    LPD3DXBUFFER psCode = assemble("ps_2_0\ndcl t0.xy\ndcl_2d s0\ndcl_2d s1\n"
                                   "texld r0, t0, s0\ntexld r1, t0, s1\nmad r0, r1, c0, r0\nmov oC0, r0\n");
    ASSERT_TRUE(vsCode && psCode);
    IDirect3DVertexShader9* translatedVertex = nullptr;
    IDirect3DPixelShader9* translatedPixel = nullptr;
    ASSERT_EQ(device->CreateVertexShader(static_cast<const DWORD*>(vsCode->GetBufferPointer()), &translatedVertex,
                                         vsCode->GetBufferSize()),
              D3D_OK);
    ASSERT_EQ(device->CreatePixelShader(static_cast<const DWORD*>(psCode->GetBufferPointer()), &translatedPixel,
                                        psCode->GetBufferSize()),
              D3D_OK);
    vsCode->Release();
    psCode->Release();
    // With one texel each, the textures give the same colour at any coordinate, and the check does
    // not depend on filtering or orientation.
    IDirect3DTexture9* first = MakeTexture(device, 1, 1, {Pixel{20, 40, 60, 255}});
    IDirect3DTexture9* second = MakeTexture(device, 1, 1, {Pixel{200, 100, 50, 255}});
    ASSERT_TRUE(first && second);
    const D3DVERTEXELEMENT9 elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                          {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0},
                                          D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    device->SetVertexDeclaration(declaration);
    device->SetVertexShader(translatedVertex);
    device->SetPixelShader(translatedPixel);
    // Alpha 0 removes the alpha of sampler 1 from the sum, so the result's alpha comes from
    // sampler 0 alone: 255 from the texture, and also 255 from the constant an empty sampler
    // reads.
    const float half[4] = {0.5f, 0.5f, 0.5f, 0.0f};
    ASSERT_EQ(device->SetPixelShaderConstantF(0, half, 1), D3D_OK);
    // Three floats of position and two of texture coordinates per vertex, matching the element
    // offsets 0 and 12.
    const float strip[4][5] = {{-1, -1, 0.5f, 0, 1}, {-1, 1, 0.5f, 0, 0}, {1, -1, 0.5f, 1, 1}, {1, 1, 0.5f, 1, 0}};
    // Draws with the given texture, or none, on sampler 0 and reports both the centre pixel and
    // the program the device used. The shaders stay the same, so a different program can only come
    // from the change of texture.
    const auto draw = [&](IDirect3DTexture9* zero, GLuint* program) {
        device->SetTexture(0, zero);
        device->SetTexture(1, second);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        EXPECT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, strip, sizeof(strip[0])), D3D_OK);
        *program = D3D9ProgramTestPeer::Program(device).program;
        return ViewPixel(kWidth / 2, kHeight / 2);
    };
    GLuint empty = 0, sampled = 0, emptyAgain = 0;
    const Pixel withoutTexture = draw(nullptr, &empty);
    const Pixel withTexture = draw(first, &sampled);
    const Pixel withoutAgain = draw(nullptr, &emptyAgain);
    // Half of (200, 100, 50) plus black is (100, 50, 25).
    EXPECT_TRUE(Near(withoutTexture, Pixel{100, 50, 25, 255})) << Describe(withoutTexture);
    // The same half plus the first texture's (20, 40, 60) is (120, 90, 85).
    EXPECT_TRUE(Near(withTexture, Pixel{120, 90, 85, 255})) << Describe(withTexture);
    EXPECT_EQ(withoutAgain, withoutTexture);
    EXPECT_NE(empty, sampled);
    // The program for the empty sampler was kept, so going back to no texture finds the same one
    // and does not link a third.
    EXPECT_EQ(empty, emptyAgain);

    // The textures are taken off the device before the test gives up its own references.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);
    device->SetVertexDeclaration(nullptr);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    declaration->Release();
    first->Release();
    second->Release();
    translatedPixel->Release();
    translatedVertex->Release();
}

}  // namespace
