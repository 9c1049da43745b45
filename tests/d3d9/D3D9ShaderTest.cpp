/*
 * Checks how the device builds shaders and vertex declarations from raw data. Stored forms laid
 * out by StoredShader and byte code built by TokenStream both go through CreateVertexShader or
 * CreatePixelShader, and the tests then read the uniform, attribute and sampler lists back from
 * the object. Failures come in two kinds: malformed data gives an error and no object, while
 * well-formed data whose text does not compile gives an error and an object the caller must
 * release. The rest covers declaration limits, strides and the shader generated for an FVF.
 */
#include "D3D9ShaderTestSupport.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/shader/TokenStream.h"

#include <string>
#include <vector>

using namespace d3d9test;
using namespace shxtest;

namespace {

// Attribute names must equal those in the stored lists, and Color0 has the same type and precision
// in both texts so that the pair can link.
const char* const kVertexText =
    "#version 100\nattribute mediump vec4 vs_v0;\nattribute mediump vec4 vs_v1;\nvarying lowp vec4 Color0;\n"
    "void main() { gl_Position = vs_v0; Color0 = vs_v1; }\n";
const char* const kPixelText = "#version 100\nvarying lowp vec4 Color0;\nuniform lowp sampler2D ps_s3;\n"
                               "void main() { gl_FragColor = Color0 * texture2D(ps_s3, vec2(0.5)); }\n";

using ShaderTest = DeviceTest;

TEST_F(ShaderTest, StoredFormGivesTheListsToTheShaderObjects) {
    // The uniform of type 1 (integer) and the cube sampler (type 1) are passed over.
    const std::vector<uint8_t> vertexData =
        StoredShader({{0, 4, 0, 2}, {1, 0, 0, 1}, {0, 10, 3, 1}}, {{0, 0, "vs_v0"}, {10, 0, "vs_v1"}}, kVertexText);
    // Of the three uniform records the middle one is dropped, so index 1 below is the record for
    // register 10, not the one for register 0.
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(Words(vertexData), &vertex, static_cast<UINT>(vertexData.size())), D3D_OK);
    ASSERT_NE(vertex, nullptr);
    EXPECT_FALSE(vertex->IsGenerated());
    ASSERT_EQ(vertex->GetUniformCount(), 2);
    EXPECT_EQ(vertex->GetUniform(0).firstRegister, 4);
    EXPECT_EQ(vertex->GetUniform(0).precision, 2);
    EXPECT_EQ(vertex->GetUniform(1).firstRegister, 10);
    EXPECT_EQ(vertex->GetUniform(1).arrayCount, 3);
    ASSERT_EQ(vertex->GetAttributeCount(), 2);
    // The list entry {10, 0} is usage 10, which is D3DDECLUSAGE_COLOR, with usage index 0.
    EXPECT_EQ(vertex->GetAttribute(1).usage, D3DDECLUSAGE_COLOR);
    EXPECT_STREQ(vertex->GetAttribute(1).name, "vs_v1");

    // Register 31 with array count 0 still takes one register, the last of the 32 that pixel
    // shaders have; the refusal test below uses 32, the first one past the end.
    const std::vector<uint8_t> pixelData =
        StoredShader({{0, 31, 0, 0}}, {{1, 0, "ps_cube"}, {0, 3, "ps_s3"}}, kPixelText);
    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreatePixelShader(Words(pixelData), &pixel, static_cast<UINT>(pixelData.size())), D3D_OK);
    ASSERT_EQ(pixel->GetSamplerCount(), 1);
    EXPECT_EQ(pixel->GetSamplerRegister(0), 3u);
    EXPECT_STREQ(pixel->GetSamplerName(0), "ps_s3");
    // A sampler is dirty from creation, before anything was set on it. Register 16 is outside the
    // valid 0..15 and reads as clean instead of failing.
    EXPECT_TRUE(pixel->IsSamplerDirty(3));
    EXPECT_FALSE(pixel->IsSamplerDirty(16));
    // A count of 0 shows that the test held the only reference.
    EXPECT_EQ(pixel->Release(), 0u);
    EXPECT_EQ(vertex->Release(), 0u);
}

TEST_F(ShaderTest, BadStoredFormsAreRefusedBeforeAnObjectExists) {
    const std::string text = kVertexText;
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        bool vertex;
    };
    // Each row breaks one rule. Length 5 cuts "vs_position0" to "vs_po" with no zero inside it,
    // whereas length 16 is zero-padded and refused for its size alone. Registers are checked as a
    // range: 250 + 7 = 257 passes the end at 256. An array count of 0 counts as one register, so
    // pixel register 32 is already too far. The rows with empty lists and no other defect are
    // valid until their bytes are patched below.
    std::vector<Case> cases = {
        {"negative uniform count", StoredShader({}, {}, text), true},
        {"uniform count past the data", StoredShader({}, {}, text), true},
        {"negative list count", StoredShader({}, {}, text), true},
        {"name length 16", StoredShader({}, {{0, 0, "vs_v0", 16}}, text), true},
        {"name length 0", StoredShader({}, {{0, 0, "", 0}}, text), true},
        {"unterminated name", StoredShader({}, {{0, 0, "vs_position0", 5}}, text), true},
        {"text without its zero", StoredShader({}, {}, text, false), true},
        {"negative register", StoredShader({{0, -1, 0, 1}}, {}, text), true},
        {"negative array count", StoredShader({{0, 2, -3, 1}}, {}, text), true},
        {"vertex register past 256", StoredShader({{0, 250, 7, 1}}, {}, text), true},
        {"pixel register past 32", StoredShader({{0, 32, 0, 1}}, {}, kPixelText), false},
        {"attribute usage 14", StoredShader({}, {{14, 0, "vs_v0"}}, text), true},
        {"attribute index 8", StoredShader({}, {{5, 8, "vs_v0"}}, text), true},
        {"sampler register 16", StoredShader({}, {{0, 16, "ps_s16"}}, kPixelText), false},
        {"short list record", StoredShader({}, {}, ""), true},
    };
    // Counts patched in place: uniform count at byte 4, list count right after it (no uniforms).
    cases[0].data[4] = 0xFF, cases[0].data[5] = 0xFF, cases[0].data[6] = 0xFF, cases[0].data[7] = 0xFF;
    // Integers are little-endian, so these two bytes make the count 256. At 16 bytes a record that
    // needs 4096 bytes, far more than the text supplies.
    cases[1].data[4] = 0x00, cases[1].data[5] = 0x01;
    // FE FF FF FF is -2. With no uniform records the list count sits at byte 8, straight after the
    // uniform count.
    cases[2].data[8] = 0xFE, cases[2].data[9] = 0xFF, cases[2].data[10] = 0xFF, cases[2].data[11] = 0xFF;
    // Keeps the leading 0 and the uniform count of 0; the next two lines append 01 00 00 00 as the
    // list count.
    cases.back().data.resize(8);
    cases.back().data.push_back(1);  // list count 1, then nothing
    cases.back().data.resize(12, 0);
    for (const Case& c : cases) {
        if (c.vertex) {
            // A marker that is never dereferenced: finding it unchanged afterwards proves that a
            // refusal does not write to the out pointer, not even null.
            IDirect3DVertexShader9* shader = reinterpret_cast<IDirect3DVertexShader9*>(0x1);
            EXPECT_EQ(device->CreateVertexShader(Words(c.data), &shader, static_cast<UINT>(c.data.size())),
                      D3DERR_INVALIDCALL)
                << c.what;
            EXPECT_EQ(shader, reinterpret_cast<IDirect3DVertexShader9*>(0x1)) << c.what;
        } else {
            IDirect3DPixelShader9* shader = reinterpret_cast<IDirect3DPixelShader9*>(0x1);
            EXPECT_EQ(device->CreatePixelShader(Words(c.data), &shader, static_cast<UINT>(c.data.size())),
                      D3DERR_INVALIDCALL)
                << c.what;
            EXPECT_EQ(shader, reinterpret_cast<IDirect3DPixelShader9*>(0x1)) << c.what;
        }
    }
    // A length shorter than the data is honoured: the lists are cut off.
    const std::vector<uint8_t> good = StoredShader({{0, 1, 0, 1}}, {{0, 0, "vs_v0"}}, text);
    IDirect3DVertexShader9* shader = nullptr;
    // The uniform record fills bytes 8 to 23, so a length of 20 ends just before its precision
    // field, although the vector holds the whole form.
    EXPECT_EQ(device->CreateVertexShader(Words(good), &shader, 20), D3DERR_INVALIDCALL);
    EXPECT_EQ(shader, nullptr);
    EXPECT_EQ(device->CreateVertexShader(nullptr, &shader, 20), D3DERR_INVALIDCALL);
    // Here the data is good and only the out pointer is null, so that alone causes the refusal.
    EXPECT_EQ(device->CreateVertexShader(Words(good), nullptr, static_cast<UINT>(good.size())), D3DERR_INVALIDCALL);
}

TEST_F(ShaderTest, TextThatDoesNotCompileStillHandsOutTheObject) {
    // The form itself is well made, so parsing succeeds and only the GL compiler rejects the
    // undeclared name.
    const std::vector<uint8_t> data = StoredShader({}, {}, "#version 100\nvoid main() { nonsense; }\n");
    IDirect3DPixelShader9* pixel = nullptr;
    EXPECT_EQ(device->CreatePixelShader(Words(data), &pixel, static_cast<UINT>(data.size())), D3DERR_INVALIDCALL);
    // The error code does not mean there is nothing to free: a caller that drops the pointer on
    // failure would leak the object.
    ASSERT_NE(pixel, nullptr);
    EXPECT_FALSE(pixel->IsCompiled());
    EXPECT_EQ(pixel->Release(), 0u);
}

TEST_F(ShaderTest, UniformListsAreCappedAtTheRegisterFileEntries) {
    // All 300 records name register 0, so the count below also shows that duplicates are not
    // merged; the surplus is dropped without an error, unlike a register out of range.
    std::vector<std::vector<int32_t>> uniforms(300, std::vector<int32_t>{0, 0, 0, 1});
    const std::vector<uint8_t> data = StoredShader(uniforms, {}, kVertexText);
    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(Words(data), &vertex, static_cast<UINT>(data.size())), D3D_OK);
    EXPECT_EQ(vertex->GetUniformCount(), 256);
    vertex->Release();
}

TEST_F(ShaderTest, ByteCodeIsTranslatedAndCompiled) {
    TokenStream vs = TokenStream::VS(2, 0);
    vs.Dcl(DclUsage(D3DDECLUSAGE_POSITION), Dst(R_INPUT, 0));
    vs.Dcl(DclUsage(D3DDECLUSAGE_TEXCOORD), Dst(R_INPUT, 1));
    // M4X4 names only c0 but reads four consecutive registers, so the translator has to list c0 to
    // c3.
    vs.Inst(M4X4, {Dst(R_RASTOUT, 0), Src(R_INPUT, 0), Src(R_CONST, 0)});
    vs.Inst(MOV, {Dst(R_TEXCRDOUT, 0), Src(R_INPUT, 1)});
    const std::vector<unsigned char> vsBytes = vs.End().Bytes();
    TokenStream ps = TokenStream::PS(2, 0);
    ps.Dcl(DclSampler(2), Dst(R_SAMPLER, 0));
    ps.Dcl(0x80000000u, Dst(R_TEXTURE, 0));
    ps.Inst(TEXLD, {Dst(R_TEMP, 0), Src(R_TEXTURE, 0), Src(R_SAMPLER, 0)});
    ps.Inst(MUL, {Dst(R_TEMP, 0), Src(R_TEMP, 0), Src(R_CONST, 0)});
    ps.Inst(MOV, {Dst(R_COLOROUT, 0), Src(R_TEMP, 0)});
    const std::vector<unsigned char> psBytes = ps.End().Bytes();

    IDirect3DVertexShader9* vertex = nullptr;
    ASSERT_EQ(device->CreateVertexShader(reinterpret_cast<const DWORD*>(vsBytes.data()), &vertex,
                                         static_cast<UINT>(vsBytes.size())),
              D3D_OK);
    EXPECT_FALSE(vertex->IsGenerated());
    ASSERT_EQ(vertex->GetUniformCount(), 4);  // c0..c3 of the matrix
    // Each matrix row is an entry of its own, so entry 3 starts at register 3.
    EXPECT_EQ(vertex->GetUniform(3).firstRegister, 3);
    ASSERT_EQ(vertex->GetAttributeCount(), 2);
    EXPECT_STREQ(vertex->GetAttribute(0).name, "vs_v0");
    EXPECT_EQ(vertex->GetAttribute(1).usage, D3DDECLUSAGE_TEXCOORD);

    IDirect3DPixelShader9* pixel = nullptr;
    ASSERT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(psBytes.data()), &pixel,
                                        static_cast<UINT>(psBytes.size())),
              D3D_OK);
    // The sampler name is made from the register declared in the byte code: s0 becomes ps_s0.
    ASSERT_EQ(pixel->GetSamplerCount(), 1);
    EXPECT_STREQ(pixel->GetSamplerName(0), "ps_s0");
    ASSERT_EQ(pixel->GetUniformCount(), 1);

    // Vertex byte code is not a pixel shader; broken byte code is refused.
    IDirect3DPixelShader9* wrong = nullptr;
    EXPECT_EQ(device->CreatePixelShader(reinterpret_cast<const DWORD*>(vsBytes.data()), &wrong,
                                        static_cast<UINT>(vsBytes.size())),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(wrong, nullptr);
    // The first word is a valid vs_2_0 version token, so the refusal has to come from what follows
    // it; there is no end token either.
    const DWORD garbage[2] = {0xFFFE0200, 0x12345678};
    IDirect3DVertexShader9* broken = nullptr;
    EXPECT_EQ(device->CreateVertexShader(garbage, &broken, sizeof(garbage)), D3DERR_INVALIDCALL);
    EXPECT_EQ(broken, nullptr);
    pixel->Release();
    vertex->Release();
}

// ---------------------------------------------------------------------------------------------
// Vertex declarations
// ---------------------------------------------------------------------------------------------

TEST_F(ShaderTest, DeclarationCountsUpToTheEndMarkerWithin32Entries) {
    std::vector<D3DVERTEXELEMENT9> elements(33);
    for (size_t i = 0; i < elements.size(); ++i)
        elements[i] = {0, static_cast<WORD>(i * 4), D3DDECLTYPE_FLOAT1, 0, D3DDECLUSAGE_TEXCOORD, 0};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    // With the marker at index 31 there are 31 elements and 32 entries in all, the longest
    // declaration accepted.
    elements[31] = D3DDECL_END();
    ASSERT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), D3D_OK);
    UINT count = 0;
    std::vector<D3DVERTEXELEMENT9> back(32);
    ASSERT_EQ(declaration->GetDeclaration(back.data(), &count), D3D_OK);
    // The count leaves out the end marker. The last element starts at 30 * 4 = 120 and is 4 bytes
    // long, which gives the stride of 124.
    EXPECT_EQ(count, 31u);
    EXPECT_EQ(back[30].Offset, 120);
    EXPECT_EQ(declaration->GetStride(0), 124u);
    declaration->Release();

    // Putting an element back at index 31 and the marker at 32 makes 33 entries, one too many.
    elements[31] = elements[0];
    elements[32] = D3DDECL_END();
    declaration = nullptr;
    EXPECT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), D3DERR_REFUSED);
    EXPECT_EQ(declaration, nullptr);
    // A marker in first place means a declaration without elements, which is refused like a null
    // pointer.
    elements[0] = D3DDECL_END();
    EXPECT_EQ(device->CreateVertexDeclaration(elements.data(), &declaration), D3DERR_REFUSED);
    EXPECT_EQ(device->CreateVertexDeclaration(nullptr, &declaration), D3DERR_REFUSED);
}

TEST_F(ShaderTest, DeclarationStridesFollowTheSizeOfEachType) {
    const D3DVERTEXELEMENT9 elements[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, 0, D3DDECLUSAGE_COLOR, 0},      // 4 bytes
        {1, 0, D3DDECLTYPE_UBYTE4, 0, D3DDECLUSAGE_BLENDINDICES, 0},  // 4 bytes
        {1, 4, D3DDECLTYPE_SHORT2, 0, D3DDECLUSAGE_TEXCOORD, 0},      // two shorts: 4 bytes
        {8, 0, D3DDECLTYPE_FLOAT4, 0, D3DDECLUSAGE_NORMAL, 0},        // no stream 8: adds to none
        D3DDECL_END()};
    IDirect3DVertexDeclaration9* declaration = nullptr;
    ASSERT_EQ(device->CreateVertexDeclaration(elements, &declaration), D3D_OK);
    // Stream 0 holds 12 + 4 = 16 bytes and stream 1 holds 4 + 4 = 8.
    EXPECT_EQ(declaration->GetStride(0), 16u);
    EXPECT_EQ(declaration->GetStride(1), 8u);
    // The loop goes on to stream 8, so asking for a stream that does not exist must give 0 and not
    // read past the strides.
    for (UINT stream = 2; stream < 9; ++stream)
        EXPECT_EQ(declaration->GetStride(stream), 0u) << stream;
    // The element on stream 8 adds to no stride but is still kept and counted.
    EXPECT_EQ(declaration->GetElementCount(), 5u);
    declaration->Release();
}

TEST_F(ShaderTest, GeneratedVertexShaderReadsTheInputsOfItsFvf) {
    // XYZB1: position plus blend weight and indices; normal; diffuse; two coordinate sets.
    ASSERT_EQ(device->SetFVF(D3DFVF_XYZB1 | D3DFVF_NORMAL | D3DFVF_DIFFUSE | D3DFVF_TEX2), D3D_OK);
    // Unlike the shaders from CreateVertexShader, this one is not released by the test.
    IDirect3DVertexShader9* shader = device->GetFixedFunctionVertexShader();
    ASSERT_NE(shader, nullptr);
    std::vector<std::string> names;
    for (int i = 0; i < shader->GetAttributeCount(); ++i)
        names.push_back(shader->GetAttribute(i).name);
    // Comparing whole vectors checks the order as well as the names. Generated names are "vs", the
    // usage and its index, without the underscore of translated ones.
    EXPECT_EQ(names, (std::vector<std::string>{"vsposition0", "vsblendweight0", "vsblendindices0", "vsnormal0",
                                               "vscolor0", "vstexcoord0", "vstexcoord1"}));
    EXPECT_TRUE(shader->IsGenerated());
    EXPECT_EQ(shader->GetUniformCount(), 0);
}

}  // namespace
