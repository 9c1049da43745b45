/*
 * Checks how fixed-function state becomes GLSL ES shaders: first as plain strings, then as
 * programs drawn on a device. The FixedFunctionText tests fill a stage table by hand and pass it,
 * with an FVF and a fog flag, to the functions that build keys and shader texts, so they need no
 * device. The FixedFunctionDeviceTest cases set the same kinds of state through the device, fetch
 * or select the generated shaders, upload uniforms, draw a quad and read pixels back. The key
 * tests and the device tests belong together: a key has to differ wherever the text would, or the
 * device would reuse the wrong shader. Device state persists from one draw to the next, so cases
 * that loop rewrite or restore what they changed.
 */
#include "d3d9/D3D9FixedFunction.h"
#include "D3D9ShaderTestSupport.h"
#include "d3d9/D3D9Texture.h"

#include <cstring>
#include <string>

using namespace d3d9test;

namespace {

// The device's initial stage states: every stage disabled, stage i reading coordinate set i.
void InitialStages(D3D9StageStates& stages) {
    // The table is passed as a reference to an array, so sizeof covers the whole table. With a
    // pointer parameter it would be the size of a pointer, and most states would keep stack
    // garbage.
    std::memset(stages, 0, sizeof(stages));
    for (int i = 0; i < 8; ++i) {
        stages[i][D3DTSS_COLOROP] = D3DTOP_DISABLE;
        stages[i][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
        stages[i][D3DTSS_COLORARG2] = D3DTA_CURRENT;
        stages[i][D3DTSS_ALPHAOP] = D3DTOP_DISABLE;
        stages[i][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
        stages[i][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
        stages[i][D3DTSS_TEXCOORDINDEX] = static_cast<DWORD>(i);
        stages[i][D3DTSS_COLORARG0] = D3DTA_CURRENT;
        stages[i][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
        stages[i][D3DTSS_RESULTARG] = D3DTA_CURRENT;
        stages[i][D3DTSS_CONSTANT] = 1;
    }
}

// Overwrites the two operations and their first and second arguments for one stage. The coordinate
// index, the third arguments, the constant and the transform flags keep their values, so
// InitialStages has to run first on a fresh table.
void Stage(D3D9StageStates& stages, int i, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp,
           DWORD alphaArg1, DWORD alphaArg2) {
    stages[i][D3DTSS_COLOROP] = colorOp;
    stages[i][D3DTSS_COLORARG1] = colorArg1;
    stages[i][D3DTSS_COLORARG2] = colorArg2;
    stages[i][D3DTSS_ALPHAOP] = alphaOp;
    stages[i][D3DTSS_ALPHAARG1] = alphaArg1;
    stages[i][D3DTSS_ALPHAARG2] = alphaArg2;
}

// Builds the raw tail of an expected key. Values are appended one char at a time, so 128 becomes
// the byte 0x80 and a zero would be kept as well, where a C string literal would end at it.
std::string Bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out += static_cast<char>(v);
    return out;
}

// Compares whole strings, so even a changed space or a reordered declaration in the generator
// fails here. The state is one stage that multiplies texture and vertex colour, with fog off.
TEST(FixedFunctionText, SpriteStateGivesTheReferenceTexts) {
    D3D9StageStates stages;
    InitialStages(stages);
    Stage(stages, 0, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_DIFFUSE);

    // 0x142 is D3DFVF_XYZ (0x002), D3DFVF_DIFFUSE (0x040) and D3DFVF_TEX1 (0x100). The key starts
    // with these digits as text, padded to four, and continues with raw bytes.
    EXPECT_EQ(D3D9FixedVertexKey(0x142, stages, false), "0142" + Bytes({1, 128, 1}));
    // The last statement of the text converts depth: Direct3D clips z to 0..w, OpenGL to -w..w.
    // With z * 2 - w, z = 0 becomes -w and z = w stays w.
    EXPECT_EQ(D3D9FixedVertexText(0x142, stages, false),
              "#version 100\nuniform highp mat4 uniwvpmat;attribute mediump vec3 vsposition0;attribute lowp vec4 "
              "vscolor0;varying lowp vec4 Color0;attribute mediump vec2 vstexcoord0;varying mediump vec4 "
              "TexCoord0;void main(void){gl_Position = uniwvpmat * vec4(vsposition0, 1.0);Color0 = "
              "vscolor0;TexCoord0 = vec4( vstexcoord0, 0, 0 );gl_Position.z = gl_Position.z * 2.0 - gl_Position.w;}");
    int mask = 0;
    EXPECT_EQ(D3D9FixedPixelText(stages, false, &mask),
              "#version 100\nvarying lowp vec4 Color0;uniform lowp sampler2D sampler2d0;varying mediump vec4 "
              "TexCoord0;void main(void){lowp vec4 current = Color0;lowp vec4 texture = "
              "texture2D(sampler2d0,TexCoord0.xy );lowp vec4 colorarg1 = texture;lowp float alphaarg1 = "
              "texture.w;lowp vec4 colorarg2 = Color0;lowp float alphaarg2 = Color0.w;current.xyz = colorarg1.xyz * "
              "colorarg2.xyz;current.w = alphaarg1 * alphaarg2;gl_FragColor = current;}");
    // Bit i of the mask stands for sampler i, so a shader that reads only sampler2d0 reports 1.
    EXPECT_EQ(mask, 1);
    EXPECT_EQ(D3D9FixedPixelKey(stages, false), Bytes({5, 5, 3, 3, 1, 1, 128, 1}));
}

TEST(FixedFunctionText, KeysFollowTheActiveStagesFogAndTheWholeFvf) {
    D3D9StageStates stages;
    InitialStages(stages);
    // Stage 0 disabled: no active stage, only the fog byte after the FVF digits.
    EXPECT_EQ(D3D9FixedVertexKey(0x142, stages, false), "0142" + Bytes({1}));
    EXPECT_EQ(D3D9FixedPixelKey(stages, false), Bytes({1}));
    // Starts at -1 so that the 0 expected below can only come from the generator writing the mask,
    // even when no texture is sampled.
    int mask = -1;
    EXPECT_NE(D3D9FixedPixelText(stages, false, &mask).find("lowp vec4 current = Color0;gl_FragColor = current;}"),
              std::string::npos);
    EXPECT_EQ(mask, 0);
    // COLOROP set but ALPHAOP still DISABLE: still no active stage.
    stages[0][D3DTSS_COLOROP] = D3DTOP_MODULATE;
    // A stage counts only once both its colour and its alpha operation are set. One of them alone
    // leaves the count at 0, which is why the helpers here take both operations together.
    EXPECT_EQ(D3D9ActiveStageCount(stages), 0);
    stages[0][D3DTSS_ALPHAOP] = D3DTOP_SELECTARG2;
    EXPECT_EQ(D3D9ActiveStageCount(stages), 1);

    // Fog changes both keys.
    EXPECT_NE(D3D9FixedVertexKey(0x142, stages, true), D3D9FixedVertexKey(0x142, stages, false));
    EXPECT_NE(D3D9FixedPixelKey(stages, true), D3D9FixedPixelKey(stages, false));
    // Every digit of the FVF counts, not only the first four.
    EXPECT_EQ(D3D9FixedVertexKey(0x10142, stages, false).substr(0, 5), "10142");
    // Cut to four digits, 0x10142 would read 1014, the same as the second FVF, and two vertex
    // layouts would share one shader.
    EXPECT_NE(D3D9FixedVertexKey(0x10142, stages, false), D3D9FixedVertexKey(0x1014, stages, false));
    // A transformed texture adds its flags; the coordinate index is clamped like the text's.
    const std::string plain = D3D9FixedVertexKey(0x142, stages, false);
    stages[0][D3DTSS_TEXTURETRANSFORMFLAGS] = D3DTTFF_COUNT2;
    EXPECT_NE(D3D9FixedVertexKey(0x142, stages, false), plain);
    // Clearing the flags again leaves the coordinate index as the only difference in the
    // comparison that follows.
    stages[0][D3DTSS_TEXTURETRANSFORMFLAGS] = 0;
    stages[0][D3DTSS_TEXCOORDINDEX] = 7;
    const std::string seven = D3D9FixedVertexKey(0x142, stages, false);
    stages[0][D3DTSS_TEXCOORDINDEX] = 0x10007;
    // 0x10007 carries a flag above the index 7. Both values must give one key, because a key that
    // kept the high bits would generate the same text twice.
    EXPECT_EQ(D3D9FixedVertexKey(0x142, stages, false), seven);
}

// Stages 0 and 1 read each other's coordinate set, which separates the two numberings: the varying
// TexCoordN follows the stage, the attribute vstexcoordN follows the set. Stage 2 uses only the
// constant and the texture factor, so it must get no coordinates and no sampler.
TEST(FixedFunctionText, StagesNameTheirCoordinatesFactorAndConstants) {
    D3D9StageStates stages;
    InitialStages(stages);
    Stage(stages, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT);
    Stage(stages, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_TEXTURE, D3DTA_CURRENT);
    Stage(stages, 2, D3DTOP_MODULATE, D3DTA_CONSTANT, D3DTA_TFACTOR | D3DTA_COMPLEMENT, D3DTOP_SELECTARG1,
          D3DTA_CONSTANT, D3DTA_CURRENT);
    stages[0][D3DTSS_TEXCOORDINDEX] = 1;
    stages[1][D3DTSS_TEXCOORDINDEX] = 0;
    const std::string vertex = D3D9FixedVertexText(0x242, stages, false);
    EXPECT_NE(vertex.find("TexCoord0 = vec4( vstexcoord1, 0, 0 );"), std::string::npos);
    EXPECT_NE(vertex.find("TexCoord1 = vec4( vstexcoord0, 0, 0 );"), std::string::npos);
    EXPECT_EQ(vertex.find("TexCoord2"), std::string::npos);
    int mask = 0;
    const std::string pixel = D3D9FixedPixelText(stages, false, &mask);
    // Samplers 0 and 1 are in use: 1 | 2 = 3. Stage 2 is active but adds no bit, since none of the
    // arguments its operations read is a texture.
    EXPECT_EQ(mask, 3);
    EXPECT_NE(pixel.find("lowp vec4 texture = texture2D(sampler2d0,TexCoord0.xy );"), std::string::npos);
    EXPECT_NE(pixel.find("texture = texture2D(sampler2d1,TexCoord1.xy );"), std::string::npos);
    EXPECT_NE(pixel.find("uniform lowp vec4 unitfactor;"), std::string::npos);
    EXPECT_NE(pixel.find("uniform lowp vec4 uniconstant2;"), std::string::npos);
    // Only a stage that reads D3DTA_CONSTANT declares its own uniform, and the number in the name
    // is that of the stage.
    EXPECT_EQ(pixel.find("uniconstant0"), std::string::npos);
    EXPECT_NE(pixel.find("colorarg2.xyz = vec3( 1.0 ) - colorarg2.xyz;"), std::string::npos);
}

// A D3DFVF_XYZRHW position already has four components. Fog must therefore use the attribute as it
// is in the dot product, and wrapping it in vec4(..., 1.0) as for a three-component position would
// not be valid GLSL.
TEST(FixedFunctionText, FogOfPreTransformedPositionsUsesTheFourComponents) {
    D3D9StageStates stages;
    InitialStages(stages);
    const std::string text = D3D9FixedVertexText(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, stages, true);
    EXPECT_NE(text.find("dot( -vsposition0, unifogvmz )"), std::string::npos);
    EXPECT_EQ(text.find("vec4(vsposition0, 1.0)"), std::string::npos);
}

// ---------------------------------------------------------------------------------------------
// Compiled, linked and drawn on the device
// ---------------------------------------------------------------------------------------------

class FixedFunctionDeviceTest : public DeviceTest {
protected:
    // Sets the same six states as Stage, but on the device. The third arguments, the constant and
    // the transform flags are untouched, so a test that depends on them sets them itself.
    void SetStage(int i, DWORD colorOp, DWORD colorArg1, DWORD colorArg2, DWORD alphaOp, DWORD alphaArg1,
                  DWORD alphaArg2) {
        device->SetTextureStageState(i, D3DTSS_COLOROP, colorOp);
        device->SetTextureStageState(i, D3DTSS_COLORARG1, colorArg1);
        device->SetTextureStageState(i, D3DTSS_COLORARG2, colorArg2);
        device->SetTextureStageState(i, D3DTSS_ALPHAOP, alphaOp);
        device->SetTextureStageState(i, D3DTSS_ALPHAARG1, alphaArg1);
        device->SetTextureStageState(i, D3DTSS_ALPHAARG2, alphaArg2);
    }
    // Draws with the state the caller has set and returns the centre pixel. The program is
    // selected before the upload so that the uniforms match the present state, and the target is
    // cleared so that a colour left by an earlier draw cannot pass for a result. EXPECT is needed
    // here because ASSERT works only in functions returning void.
    Pixel DrawQuad(const uint8_t rgba[4]) {
        EXPECT_TRUE(D3D9ProgramTestPeer::Select(device));
        D3D9ProgramTestPeer::Upload(device);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
        DrawWithCurrentProgram(device, FullQuad(rgba));
        return ViewPixel(kWidth / 2, kHeight / 2);
    }
};

// The rows below fill this by position, so the order of the fields matters: each third argument
// (Arg0) comes right after its operation. Only LERP and MULTIPLYADD, among the operations listed,
// read Arg0. The other rows pass 1, which is D3DTA_CURRENT, the initial value.
struct StageSetup {
    const char* name;
    DWORD colorOp, colorArg0, colorArg1, colorArg2, alphaOp, alphaArg0, alphaArg1, alphaArg2;
    DWORD transform;
};

// Every FVF and stage setup the engine draws without shaders (sprites, 2D images, the GUI,
// StretchRect, lines) and the operations the generator knows, with and without fog.
TEST_F(FixedFunctionDeviceTest, EveryEngineKeyCompilesAndLinks) {
    // The low digit tells the position type: 2 is D3DFVF_XYZ, 4 is D3DFVF_XYZRHW. 0x152 adds a
    // normal, 0x1c4 a specular colour, 0x242 a second coordinate set, and 0x002 is a bare
    // position, so stages here also ask for colours or coordinates the vertex does not have.
    const DWORD fvfs[] = {0x142, 0x144, 0x104, 0x044, 0x042, 0x152, 0x102, 0x242, 0x1c4, 0x002};
    const StageSetup setups[] = {
        {"disabled", D3DTOP_DISABLE, 1, 2, 1, D3DTOP_DISABLE, 1, 2, 1, 0},
        {"modulate", D3DTOP_MODULATE, 1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, 1, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         0},
        {"select texture", D3DTOP_SELECTARG1, 1, D3DTA_TEXTURE, 1, D3DTOP_SELECTARG1, 1, D3DTA_TEXTURE, 1, 0},
        {"select diffuse", D3DTOP_SELECTARG2, 1, 2, D3DTA_DIFFUSE, D3DTOP_SELECTARG2, 1, 2, D3DTA_DIFFUSE, 0},
        {"tfactor", D3DTOP_MODULATE2X, 1, D3DTA_TFACTOR, D3DTA_DIFFUSE | D3DTA_ALPHAREPLICATE, D3DTOP_MODULATE4X, 1,
         D3DTA_TFACTOR, D3DTA_DIFFUSE | D3DTA_COMPLEMENT, 0},
        {"constant", D3DTOP_ADD, 1, D3DTA_CONSTANT, D3DTA_TEXTURE, D3DTOP_SUBTRACT, 1, D3DTA_CONSTANT, D3DTA_TEXTURE,
         0},
        {"dot3", D3DTOP_DOTPRODUCT3, 1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, 1, D3DTA_DIFFUSE, 1, 0},
        {"lerp", D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTA_TFACTOR, D3DTOP_LERP, D3DTA_TEXTURE, D3DTA_DIFFUSE,
         D3DTA_TFACTOR, 0},
        {"multiplyadd", D3DTOP_MULTIPLYADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MULTIPLYADD,
         D3DTA_SPECULAR, D3DTA_TEXTURE, D3DTA_DIFFUSE, 0},
        {"transformed", D3DTOP_MODULATE, 1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_MODULATE, 1, D3DTA_TEXTURE,
         D3DTA_DIFFUSE, D3DTTFF_COUNT2},
    };
    // Ten FVFs, ten setups, one or two stages and fog off or on give 400 combinations. With two
    // stages, both get the same setup.
    for (DWORD fvf : fvfs) {
        for (const StageSetup& setup : setups) {
            for (int stages = 1; stages <= 2; ++stages) {
                for (DWORD fog : {0u, 1u}) {
                    for (int i = 0; i < stages; ++i) {
                        SetStage(i, setup.colorOp, setup.colorArg1, setup.colorArg2, setup.alphaOp, setup.alphaArg1,
                                 setup.alphaArg2);
                        // Written for each combination, even when the value is the initial one;
                        // otherwise the transform flags of the last setup would carry over into
                        // the next FVF.
                        device->SetTextureStageState(i, D3DTSS_COLORARG0, setup.colorArg0);
                        device->SetTextureStageState(i, D3DTSS_ALPHAARG0, setup.alphaArg0);
                        device->SetTextureStageState(i, D3DTSS_TEXTURETRANSFORMFLAGS, setup.transform);
                    }
                    // Ends the chain right after the stages in use. Without it, a one-stage run
                    // would still have stage 1 active from the two-stage run of the setup before
                    // it.
                    SetStage(stages, D3DTOP_DISABLE, 2, 1, D3DTOP_DISABLE, 2, 1);
                    device->SetRenderState(D3DRS_FOGENABLE, fog);
                    ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
                    // The FVF is printed in decimal, so 0x142 shows up as 322 in a failure
                    // message.
                    const std::string what = std::string(setup.name) + " fvf " + std::to_string(fvf) + " stages " +
                                             std::to_string(stages) + " fog " + std::to_string(fog);
                    IDirect3DVertexShader9* vertex = device->GetFixedFunctionVertexShader();
                    IDirect3DPixelShader9* pixel = device->GetFixedFunctionPixelShader();
                    // ASSERT stops the test at a null shader, because the checks below dereference
                    // both pointers.
                    ASSERT_NE(vertex, nullptr) << what;
                    ASSERT_NE(pixel, nullptr) << what;
                    EXPECT_TRUE(vertex->IsCompiled()) << what;
                    EXPECT_TRUE(pixel->IsCompiled()) << what;
                    EXPECT_TRUE(D3D9ProgramTestPeer::Select(device)) << what;
                    // The selected program has to hold the very shader fetched above, which shows
                    // that selection finds the same generated object instead of building another.
                    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).vertexShader, vertex) << what;
                }
            }
        }
    }
    // Checked once after all the loops: a GL error stays recorded until it is read, so this
    // catches one from any combination but does not tell which.
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(FixedFunctionDeviceTest, SameStateReusesTheGeneratedShadersAndFogMakesNewOnes) {
    ASSERT_EQ(device->SetFVF(0x142), D3D_OK);
    IDirect3DVertexShader9* vertex = device->GetFixedFunctionVertexShader();
    IDirect3DPixelShader9* pixel = device->GetFixedFunctionPixelShader();
    EXPECT_EQ(device->GetFixedFunctionVertexShader(), vertex);
    EXPECT_EQ(device->GetFixedFunctionPixelShader(), pixel);
    EXPECT_TRUE(vertex->IsGenerated());
    device->SetRenderState(D3DRS_FOGENABLE, TRUE);
    EXPECT_NE(device->GetFixedFunctionVertexShader(), vertex);
    EXPECT_NE(device->GetFixedFunctionPixelShader(), pixel);
    device->SetRenderState(D3DRS_FOGENABLE, FALSE);
    // Back at the first state, the first pointer must return: the fog variant is kept beside the
    // plain one and does not replace it.
    EXPECT_EQ(device->GetFixedFunctionVertexShader(), vertex);
    // FVF 0: no generated vertex shader, no program.
    ASSERT_EQ(device->SetFVF(0), D3D_OK);
    EXPECT_EQ(device->GetFixedFunctionVertexShader(), nullptr);
}

TEST_F(FixedFunctionDeviceTest, DisabledStagesDrawTheVertexColour) {
    ASSERT_EQ(device->SetFVF(0x142), D3D_OK);
    const uint8_t red[4] = {255, 0, 0, 255};
    EXPECT_EQ(Describe(DrawQuad(red)), Describe(Pixel{255, 0, 0, 255}));
    // OpenGL reports -1 for a uniform the linked program does not have, so this proves that with
    // all stages disabled no texture is sampled. It follows the draw because DrawQuad selects the
    // program.
    EXPECT_EQ(D3D9ProgramTestPeer::Program(device).uniformLocations[D3D9_UNIFORM_SAMPLER0], -1);
}

TEST_F(FixedFunctionDeviceTest, TextureFactorAndStageConstantReachTheShader) {
    ASSERT_EQ(device->SetFVF(0x142), D3D_OK);
    // Stage 0 gives factor * white = (255, 128, 0) and stage 1 adds the blue constant, so the
    // result is (255, 128, 255). Alpha is the factor's 255, which stage 1 passes on through
    // CURRENT; the constant's alpha of 0 must not show.
    SetStage(0, D3DTOP_MODULATE, D3DTA_TFACTOR, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TFACTOR, D3DTA_DIFFUSE);
    SetStage(1, D3DTOP_ADD, D3DTA_CONSTANT, D3DTA_CURRENT, D3DTOP_SELECTARG2, D3DTA_CONSTANT, D3DTA_CURRENT);
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 255, 128, 0));
    device->SetTextureStageState(1, D3DTSS_CONSTANT, D3DCOLOR_ARGB(0, 0, 0, 255));
    const uint8_t white[4] = {255, 255, 255, 255};
    const Pixel pixel = DrawQuad(white);
    EXPECT_EQ(pixel[0], 255);
    EXPECT_NEAR(pixel[1], 128, 1);
    EXPECT_EQ(pixel[2], 255);
    EXPECT_EQ(pixel[3], 255);
    // A new factor reaches the next draw with the same program.
    device->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, 0, 255, 0));
    const Pixel second = DrawQuad(white);
    // Green plus the blue constant. This also catches red and blue being swapped in both colours,
    // which would leave the first result unchanged but give yellow here.
    EXPECT_EQ(Describe(second), Describe(Pixel{0, 255, 255, 255}));
}

TEST_F(FixedFunctionDeviceTest, TextureMatrixMovesTheCoordinates) {
    // Stage 0 selects the texture; the texture matrix maps every coordinate to (0.75, 0.25).
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(device->CreateTexture(2, 2, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked = {};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    // Texels in GL byte order: row 0 red, green; row 1 blue, white.
    const uint8_t texels[2][2][4] = {{{255, 0, 0, 255}, {0, 255, 0, 255}}, {{0, 0, 255, 255}, {255, 255, 255, 255}}};
    // Copied row by row because Pitch may be larger than the 8 bytes that two texels take.
    for (int row = 0; row < 2; ++row)
        std::memcpy(static_cast<uint8_t*>(locked.pBits) + row * locked.Pitch, texels[row], 8);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    ASSERT_EQ(device->SetFVF(0x142), D3D_OK);
    SetStage(0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_DIFFUSE);
    device->SetTextureStageState(0, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    D3DMATRIX matrix = {};
    // Row-vector convention: (u, v, 1, 1) x M; the translation row holds the result.
    matrix._33 = 0.0f;
    matrix._41 = 0.75f;
    matrix._42 = 0.25f;
    ASSERT_EQ(device->SetTransform(D3DTS_TEXTURE0, &matrix), D3D_OK);
    ASSERT_TRUE(D3D9ProgramTestPeer::Select(device));
    D3D9ProgramTestPeer::Upload(device);
    const _ShaderProgram& program = D3D9ProgramTestPeer::Program(device);
    // Both uniforms must have survived linking. A location of -1 would make the GL calls do
    // nothing without an error, and the pixel checks would then fail for no visible reason.
    ASSERT_NE(program.uniformLocations[D3D9_UNIFORM_TEXMATRIX0], -1);
    ASSERT_NE(program.uniformLocations[D3D9_UNIFORM_SAMPLER0], -1);
    glActiveTexture(GL_TEXTURE0);
    // The static_cast is not checked at run time; it relies on CreateTexture returning this class.
    glBindTexture(GL_TEXTURE_2D, static_cast<IDirect3DTextureDefault9*>(texture)->GetGLTexture());
    // The filters are also set on the GL object itself. OpenGL's default minifying filter expects
    // mipmaps, and this texture has a single level.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    // The value is the texture unit, 0, not the texture's name. glUniform1i writes to the program
    // in use, so this has to come after Select.
    glUniform1i(program.uniformLocations[D3D9_UNIFORM_SAMPLER0], 0);
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    const uint8_t white[4] = {255, 255, 255, 255};
    DrawWithCurrentProgram(device, FullQuad(white));
    // (0.75, 0.25): column 1 of row 0 in GL order.
    EXPECT_EQ(Describe(ViewPixel(3, 3)), Describe(Pixel{0, 255, 0, 255}));
    // A second point far from the first must show the same texel, since the matrix sends all
    // coordinates to one place: 0.75 * 2 = 1.5 falls in column 1, 0.25 * 2 = 0.5 in row 0.
    EXPECT_EQ(Describe(ViewPixel(60, 28)), Describe(Pixel{0, 255, 0, 255}));
    glBindTexture(GL_TEXTURE_2D, 0);
    texture->Release();
}

// Runs the same two fog cases for both position types and expects the same colours, although the
// shader computes the distance from three components in one and four in the other.
TEST_F(FixedFunctionDeviceTest, FogBlendsTowardsTheFogColourAlsoForPreTransformedPositions) {
    for (DWORD fvf : {DWORD(D3DFVF_XYZ | D3DFVF_DIFFUSE), DWORD(D3DFVF_XYZRHW | D3DFVF_DIFFUSE)}) {
        ASSERT_EQ(device->SetFVF(fvf), D3D_OK);
        device->SetRenderState(D3DRS_FOGENABLE, TRUE);
        device->SetRenderState(D3DRS_FOGCOLOR, D3DCOLOR_XRGB(0, 0, 255));
        // Start = end = 0: full fog colour everywhere.
        device->SetRenderState(D3DRS_FOGSTART, 0);
        // The fog range is a float passed as the bits of a DWORD. Integer 0 works directly because
        // 0.0f has all bits clear.
        device->SetRenderState(D3DRS_FOGEND, 0);
        const uint8_t red[4] = {255, 0, 0, 255};
        EXPECT_EQ(Describe(DrawQuad(red)), Describe(Pixel{0, 0, 255, 255})) << fvf;
        // Fog from 0 to 2 with the quad at view depth z = -0.5 (distance 0.5): factor 0.75.
        D3DMATRIX view = {};
        view._11 = view._22 = view._44 = 1.0f;
        view._33 = 1.0f;
        view._43 = -1.0f;  // z = 0.5 - 1.0
        ASSERT_EQ(device->SetTransform(D3DTS_VIEW, &view), D3D_OK);
        // Clip depth 0.5, inside Direct3D's 0..w (the view depth itself would be clipped).
        D3DMATRIX projection = {};
        projection._11 = projection._22 = projection._44 = 1.0f;
        // Turns the view depth of -0.5 into a clip depth of 0.5 while w stays 1.
        projection._33 = -1.0f;
        D3DMATRIX savedProjection;
        device->GetTransform(D3DTS_PROJECTION, &savedProjection);
        ASSERT_EQ(device->SetTransform(D3DTS_PROJECTION, &projection), D3D_OK);
        float start = 0.0f, end = 2.0f;
        DWORD bits;
        // Copies the float's bits. A numeric conversion would pass the integer 2 for 2.0f, which
        // read back as a float is almost zero.
        std::memcpy(&bits, &start, 4);
        device->SetRenderState(D3DRS_FOGSTART, bits);
        std::memcpy(&bits, &end, 4);
        device->SetRenderState(D3DRS_FOGEND, bits);
        const Pixel half = DrawQuad(red);
        D3DMATRIX identity = {};
        identity._11 = identity._22 = identity._33 = identity._44 = 1.0f;
        // Restored before the next FVF, whose first draw expects the original transforms. The view
        // is set to identity rather than to a saved copy, so the test assumes it was identity at
        // the start.
        device->SetTransform(D3DTS_VIEW, &identity);
        device->SetTransform(D3DTS_PROJECTION, &savedProjection);
        device->SetRenderState(D3DRS_FOGENABLE, FALSE);
        // The factor is (2 - 0.5) / (2 - 0) = 0.75: red keeps 0.75 * 255 = 191 and the blue fog
        // adds 0.25 * 255 = 64. The tolerance of 2 allows for low shader precision.
        EXPECT_NEAR(half[0], 191, 2) << fvf;
        EXPECT_NEAR(half[2], 64, 2) << fvf;
    }
}

}  // namespace
