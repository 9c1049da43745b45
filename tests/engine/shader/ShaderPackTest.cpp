// The shader pack reader, the engine's shader tables and the generated sample pack.
#include "engine/shader/ShaderPack.h"
#include "d3d9/D3D9DrawTestSupport.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9Texture.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "d3d9/shader/ShaderAssemble.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "foundation/FileSystem.h"
#include "foundation/Memory.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

using namespace D3D_Engine;

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// Appends the value with its lowest byte first: 0x01020304 becomes 04 03 02 01. Going through
// uint32_t keeps the shift well defined for negative values, and -1 gives four 0xFF bytes.
void PutInt32(std::string& out, int32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>(static_cast<uint32_t>(value) >> (8 * i)));
}

// A pack in the file layout: version text, count, directory, then the data in entry order.
std::string MakePack(const Entries& entries, const std::string& version = "test pack") {
    std::string pack(32, '\0');
    // Both the replaced range and the copied text are capped at 32 bytes, so the field keeps its
    // width. "levels" overwrites six bytes and leaves 26 zeros behind it; a text of 32 or more
    // leaves no terminator.
    pack.replace(0, std::min<size_t>(version.size(), 32), version, 0, 32);
    PutInt32(pack, static_cast<int32_t>(entries.size()));
    // Data offsets count from the start of the file, so the size of the whole directory must be
    // known before the first entry is written. The header takes 32 + 4 bytes and each entry 1 + 4
    // + 4 plus its name. Two names of five letters put the data at 36 + 14 + 14 = 64.
    size_t offset = 36;
    for (const auto& entry : entries)
        offset += 9 + entry.first.size();
    for (const auto& entry : entries) {
        // The length is a single byte, so a name may have at most 255 characters.
        pack.push_back(static_cast<char>(entry.first.size()));
        pack += entry.first;
        PutInt32(pack, static_cast<int32_t>(offset));
        PutInt32(pack, static_cast<int32_t>(entry.second.size()));
        offset += entry.second.size();
    }
    for (const auto& entry : entries)
        pack += entry.second;
    return pack;
}

// Overwrites four bytes in place with the byte order of PutInt32. The pack keeps its size and at +
// 3 must lie inside it, so a test can spoil one field and leave everything else valid.
void SetInt32(std::string& pack, size_t at, int32_t value) {
    for (int i = 0; i < 4; ++i)
        pack[at + i] = static_cast<char>(static_cast<uint32_t>(value) >> (8 * i));
}

// The pointer borrows the string's storage and holds only while the string lives unchanged.
const BYTE* Bytes(const std::string& pack) {
    return reinterpret_cast<const BYTE*>(pack.data());
}

std::string Assemble(const char* text) {
    DWORD* tokens = nullptr;
    const UINT bytes = AssembleShaderText(text, static_cast<UINT>(std::strlen(text)), &tokens);
    EXPECT_GT(bytes, 0u) << text;
    // Byte code contains zero bytes, so the string is built with an explicit length. The token
    // buffer comes from the assembler and is released here with free once copied.
    std::string data(reinterpret_cast<const char*>(tokens), bytes);
    std::free(tokens);
    return data;
}

// Passes the position through without a matrix, so vertices must already be in clip space.
const char* const kSurfaceVsh = "vs_2_0\n"
                                "dcl_position v0\n"
                                "dcl_texcoord v1\n"
                                "mov oPos, v0\n"
                                "mov oT0, v1\n";
// Multiplies the texel by c5, so a test has to set that constant before it draws and can predict
// the colour from it.
const char* const kSurfacePsh = "ps_2_0\n"
                                "dcl t0\n"
                                "dcl_2d s0\n"
                                "texld r0, t0, s0\n"
                                "mul r0, r0, c5\n"
                                "mov oC0, r0\n";

// ---- The reader on packs in memory ------------------------------------------------------------

TEST(ShaderPackReader, RefusesTruncatedAndInconsistentPacks) {
    const std::string good = MakePack({{"a.pse", "text"}, {"b.pse", "more"}});
    // The unspoilt pack has to pass first; otherwise the refusals below would prove nothing about
    // the single change made in each case.
    ASSERT_TRUE(CheckShaderPack(Bytes(good), good.size()));
    // The first entry's fields: length byte at 36, name at 37..41, offset at 42, size at 46.
    struct Case {
        const char* what;
        std::string pack;
    };
    std::vector<Case> cases;
    // The header is 36 bytes, so 35 is the longest size that is still too short.
    cases.push_back({"shorter than the header", good.substr(0, 35)});
    cases.push_back({"empty file", std::string()});
    std::string pack = good;
    // The entry count sits at offset 32, right after the version text.
    SetInt32(pack, 32, -1);
    cases.push_back({"negative count", pack});
    pack = good;
    // The largest positive count, which would overflow 32 bits if it were multiplied by an entry
    // size without care.
    SetInt32(pack, 32, 0x7FFFFFFF);
    cases.push_back({"count past the file", pack});
    pack = good;
    // With a count of 3 the reader runs into the data at offset 64 and takes the 't' of "text" as
    // a name length of 116, which ends far beyond the 72 bytes of the file.
    SetInt32(pack, 32, 3);
    cases.push_back({"one entry more than the directory holds", pack});
    pack = good;
    // A length of 250 has the top bit set, so it must be read as unsigned; the name would then end
    // at 287.
    pack[36] = static_cast<char>(250);
    cases.push_back({"name length past the end", pack});
    // Cutting at byte 45 leaves the length, the name and three of the four offset bytes of the
    // first entry.
    cases.push_back({"directory cut inside an entry", good.substr(0, 36 + 9)});
    for (const Case& c : cases) {
        std::string error;
        EXPECT_FALSE(CheckShaderPack(Bytes(c.pack), c.pack.size(), &error)) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        size_t offset = 0, size = 0;
        // Lookup and loading must refuse the pack by themselves, without the caller having run the
        // check first.
        EXPECT_FALSE(FindShaderPackEntry("a.pse", Bytes(c.pack), c.pack.size(), &offset, &size)) << c.what;
        char* text = nullptr;
        EXPECT_EQ(LoadPSElement("a.pse", text, Bytes(c.pack), c.pack.size()), 0) << c.what;
        EXPECT_EQ(text, nullptr) << c.what;
    }
    EXPECT_FALSE(CheckShaderPack(nullptr, 100));
}

// An entry whose data lies outside the file reads as missing; the pack and its other entries stay.
TEST(ShaderPackReader, AnEntryOutsideTheFileIsThatEntryAloneMissing) {
    // Three names of five letters put the data at 78, and the file is 91 bytes long. The third
    // entry repeats the first name in capitals, which gives the lookup a later match.
    const std::string good = MakePack({{"a.pse", "text"}, {"b.pse", "more"}, {"A.PSE", "again"}});
    struct Case {
        const char* what;
        int32_t offset;
        int32_t size;
    };
    const int32_t end = static_cast<int32_t>(good.size());
    // The third case starts at 89 and needs four bytes of a 91-byte file. In the last case the sum
    // is 0xFFFFFFE0, which is -32 as a signed 32-bit number and would slip past a careless
    // comparison with the file size.
    for (const Case& c :
         {Case{"negative offset", -4, 4}, Case{"negative size", 60, -1}, Case{"data past the end", end - 2, 4},
          Case{"offset plus size past 32 bits", 0x7FFFFFF0, 0x7FFFFFF0}}) {
        SCOPED_TRACE(c.what);
        std::string pack = good;  // the first entry's offset at 42, its size at 46
        SetInt32(pack, 42, c.offset);
        SetInt32(pack, 46, c.size);
        // The pack check covers the header and directory only; data ranges are judged entry by
        // entry at lookup.
        EXPECT_TRUE(CheckShaderPack(Bytes(pack), pack.size()));
        char* text = nullptr;
        // A neighbour of the spoilt entry must still load with its own text.
        ASSERT_EQ(LoadPSElement("b.pse", text, Bytes(pack), pack.size()), 1);
        EXPECT_STREQ(text, "more");
        MemFree(text);
        // The unreadable first "a.pse" is passed over as if missing: a later one of the name is found.
        ASSERT_EQ(LoadPSElement("a.pse", text, Bytes(pack), pack.size()), 1);
        EXPECT_STREQ(text, "again");
        MemFree(text);
    }
}

TEST(ShaderPackReader, LooksEntriesUpIgnoringAsciiCaseButNotSeparators) {
    // The first two names differ only in letter case, so they count as equal and their order
    // decides which is found.
    const std::string pack = MakePack({{"PixelShaderElement\\Input\\INPUT.pse", "first"},
                                       {"pixelshaderelement\\input\\input.PSE", "second"},
                                       {"Dir/Other.pse", "slash"},
                                       {"empty.pse", ""}});
    char* text = nullptr;
    ASSERT_EQ(LoadPSElement("PixelShaderElement\\Input\\input.pse", text, Bytes(pack), pack.size()), 1);
    EXPECT_STREQ(text, "first");  // the first of two equal names wins
    MemFree(text);

    // A recognisable pointer shows that a failed load leaves the caller's variable alone instead
    // of setting it to null.
    char untouched[] = "keep";
    text = untouched;
    // Slash and backslash are different characters to the lookup, in both directions; the same
    // entry is found below once the separator matches.
    EXPECT_EQ(LoadPSElement("PixelShaderElement/Input/input.pse", text, Bytes(pack), pack.size()), 0);
    EXPECT_EQ(LoadPSElement("Dir\\Other.pse", text, Bytes(pack), pack.size()), 0);
    EXPECT_EQ(LoadPSElement("missing.pse", text, Bytes(pack), pack.size()), 0);
    EXPECT_EQ(text, untouched);

    ASSERT_EQ(LoadPSElement("DIR/other.pse", text, Bytes(pack), pack.size()), 1);
    EXPECT_STREQ(text, "slash");
    MemFree(text);
    // An entry of size zero is still found: the load answers 1 with an allocated empty string,
    // which must be freed like any other.
    ASSERT_EQ(LoadPSElement("empty.pse", text, Bytes(pack), pack.size()), 1);
    EXPECT_STREQ(text, "");
    MemFree(text);

    // Requests longer than 259 characters find nothing, even a stored name of their prefix.
    const std::string longName(300, 'a');
    // 255 characters is the longest name the length byte can express, so this entry marks the
    // upper end of what a pack can store.
    const std::string withLong = MakePack({{std::string(255, 'a'), "x"}});
    size_t offset = 0, size = 0;
    // The request is in capitals and the stored name in small letters, so the case rule is checked
    // at full length as well.
    EXPECT_TRUE(FindShaderPackEntry(std::string(255, 'A').c_str(), Bytes(withLong), withLong.size(), &offset, &size));
    EXPECT_FALSE(FindShaderPackEntry(longName.c_str(), Bytes(withLong), withLong.size(), &offset, &size));
    const std::string none = MakePack({});
    // Zero entries is a valid pack: it is just the 36 header bytes, and every lookup in it fails.
    EXPECT_TRUE(CheckShaderPack(Bytes(none), none.size()));
    EXPECT_FALSE(FindShaderPackEntry("a", Bytes(none), none.size(), &offset, &size));
}

// ---- The tables on a headless device ----------------------------------------------------------

class ShaderPackTest : public d3d9test::DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (HasFatalFailure())
            return;
        // The bundle directory starts without a pack; each test writes the one it needs.
        SetBundleDirectory(dir.path().c_str());
        SetCurrentDirectoryW(nullptr);
        g_lpD3DDevice = device;
        // Level 2 on both sides is what lets UpdateShader load shaders; the level test lowers one
        // of them to see the difference.
        g_VertexShaderVer = 2;
        g_PixelShaderVer = 2;
        g_d3dCaps.VertexShaderVersion = D3DVS_VERSION(2, 0);
        g_d3dCaps.PixelShaderVersion = D3DPS_VERSION(2, 0);
        // Cleared so that a version text from an earlier test cannot satisfy a later comparison.
        std::memset(g_ShaderVer, 0, sizeof g_ShaderVer);
    }

    void TearDown() override {
        // The shaders are taken off the device before ReleaseShader drops the table's references,
        // and the device global is cleared only after that.
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
        ReleaseShader();
        g_lpD3DDevice = nullptr;
        g_VertexShaderVer = 0;
        g_PixelShaderVer = 0;
        SetBundleDirectory(nullptr);
        DeviceTest::TearDown();
    }

    // UpdateShader reads the file anew on each call, so a test can write several packs one after
    // another.
    void WritePack(const std::string& bytes) { dir.write("shader.shp", bytes); }

    // Draws the full-screen quad (declaration slot 0) with the given table shaders and texture.
    void DrawQuad(IDirect3DVertexShader9* vs, IDirect3DPixelShader9* ps, IDirect3DTexture9* texture) {
        // Four vertices of five floats: x, y, z, then u, v. That makes the 20-byte stride given to
        // the draw call. The strip runs top left, top right, bottom left, bottom right, with v
        // growing downwards.
        const float quad[] = {-1, 1, 0, 0, 0, 1, 1, 0, 1, 0, -1, -1, 0, 0, 1, 1, -1, 0, 1, 1};
        // A failing assertion leaves this helper only; the calling test continues and its pixel
        // checks then fail as well.
        ASSERT_NE(g_lpVertexDeclaration[VD_XYZ_T1], nullptr);
        ASSERT_EQ(device->SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]), D3D_OK);
        ASSERT_EQ(device->SetVertexShader(vs), D3D_OK);
        ASSERT_EQ(device->SetPixelShader(ps), D3D_OK);
        device->SetTexture(0, texture);
        // Clamping and point sampling keep texels of the opposite border and blends between texels
        // out of the result.
        for (DWORD state : {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV})
            device->SetSamplerState(0, static_cast<D3DSAMPLERSTATETYPE>(state), D3DTADDRESS_CLAMP);
        device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
        device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
        // Depth test, culling and blending are off, so each covered pixel holds exactly what the
        // pixel shader wrote.
        device->SetRenderState(D3DRS_ZENABLE, FALSE);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_EQ(device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, 20), D3D_OK);
        // Everything is unbound again, so callers can release the texture and the tables without
        // the device still holding them.
        device->SetTexture(0, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        device->SetVertexDeclaration(nullptr);
    }

    testsupport::TempDir dir;
};

// True only if all four tables, declarations, vertex shaders, pixel shaders and element texts,
// hold nothing but null.
bool TablesEmpty() {
    for (auto* slot : g_lpVertexDeclaration)
        if (slot)
            return false;
    for (auto* slot : g_lpVertexShader)
        if (slot)
            return false;
    for (auto* slot : g_lpPixelShader)
        if (slot)
            return false;
    for (auto* slot : g_lpPSElement)
        if (slot)
            return false;
    return true;
}

TEST_F(ShaderPackTest, LoadsItsEntriesIntoTheirSlotsAndDrawsWithThem) {
    // The second name is stored in other letter case than the engine asks for, so loading it also
    // exercises the lookup rule.
    WritePack(MakePack({{"VertexShader\\vsh\\surface.vsh", Assemble(kSurfaceVsh)},
                        {"pixelshader\\PSH\\SURFACE.psh", Assemble(kSurfacePsh)},
                        {"PixelShaderElement\\Input\\input.pse", "ps_2_0\n mov r0, c0"}},
                       "0123456789abcdef0123456789ABCDEFtail"));
    testing::internal::CaptureStdout();
    // Most listed entries are missing, so the load as a whole fails; what is there is loaded.
    EXPECT_EQ(UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL), 0);
    const std::string printed = testing::internal::GetCapturedStdout();
    // A missing element is reported by its path; the element that was found must not be mentioned.
    EXPECT_NE(printed.find("PixelShaderElement\\Include\\h_constants.pse\n"), std::string::npos);
    EXPECT_EQ(printed.find("PixelShaderElement\\Input\\input.pse\n"), std::string::npos);
    EXPECT_NE(printed.find("Load PixelShader\\psh\\Grass.psh Error!\n"), std::string::npos);
    EXPECT_NE(printed.find("Load PixelShader\\psh\\Terrain_0_Tex.psh Error!\n"), std::string::npos);
    EXPECT_NE(printed.find("Load PixelShader\\psh\\Terrain_HL.psh Error!\n"), std::string::npos);
    // The 36-character version is cut to 32 by the pack's field and then to 31 characters plus a
    // terminator in g_ShaderVer, so the final F is lost.
    EXPECT_STREQ(g_ShaderVer, "0123456789abcdef0123456789ABCDE");

    ASSERT_NE(g_lpVertexShader[VS_SURFACE], nullptr);
    ASSERT_NE(g_lpPixelShader[PS_SURFACE], nullptr);
    ASSERT_NE(g_lpPSElement[1], nullptr);
    EXPECT_STREQ(g_lpPSElement[1], "ps_2_0\n mov r0, c0");
    // Declarations do not come from the pack, so these slots are filled although most entries are
    // missing.
    for (int slot : {0, 3, 4, 5, 6, 7, 9})
        EXPECT_NE(g_lpVertexDeclaration[slot], nullptr) << slot;
    for (int slot : {1, 2, 8})
        EXPECT_EQ(g_lpVertexDeclaration[slot], nullptr) << slot;
    EXPECT_EQ(g_lpVertexShader[VS_GAUSSBLUR_H], nullptr);

    // Texture (200, 100, 50, 255) scaled by c5 = (1, 0.5, 1, 1).
    IDirect3DTexture9* texture =
        d3d9test::MakeTexture(device, 2, 2, std::vector<d3d9test::Pixel>(4, {200, 100, 50, 255}));
    ASSERT_NE(texture, nullptr);
    const float scale[4] = {1.0f, 0.5f, 1.0f, 1.0f};
    device->SetPixelShaderConstantF(PSCONST_CONSTANT, scale, 1);
    DrawQuad(g_lpVertexShader[VS_SURFACE], g_lpPixelShader[PS_SURFACE], texture);
    texture->Release();
    // Two opposite corners and the centre show that the quad covers the view. The expected colour
    // is 200 * 1, 100 * 0.5 and 50 * 1, within 2 steps.
    for (auto [x, y] : {std::pair<int, int>{1, 1}, {kWidth / 2, kHeight / 2}, {kWidth - 2, kHeight - 2}})
        EXPECT_TRUE(d3d9test::Near(ViewPixel(x, y), {200, 50, 50, 255}, 2)) << d3d9test::Describe(ViewPixel(x, y));

    ReleaseShader();
    EXPECT_TRUE(TablesEmpty());
}

// Every update starts from empty tables: a pack that is cut short, refused or missing leaves them
// empty and answers 0, whatever a good pack had loaded before.
TEST_F(ShaderPackTest, ABadOrMissingPackLeavesTheTablesEmpty) {
    const std::string good = MakePack({{"VertexShader\\vsh\\surface.vsh", Assemble(kSurfaceVsh)},
                                       {"PixelShader\\psh\\surface.psh", Assemble(kSurfacePsh)},
                                       {"PixelShaderElement\\Input\\input.pse", "ps_2_0\n mov r0, c0"}},
                                      "good");
    const struct {
        const char* what;
        std::string bytes;  // empty: no pack at all
        const char* printed;
    } cases[] = {
        {"header cut short", good.substr(0, 20), "Shader pack shader.shp refused: "},
        {"entry table cut short", good.substr(0, 36 + 9), "Shader pack shader.shp refused: "},
        {"missing", "", "Shader pack "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The good pack is loaded again in each round, so empty tables at the end can only come
        // from the update that follows.
        WritePack(good);
        testing::internal::CaptureStdout();
        UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL);
        testing::internal::GetCapturedStdout();
        // One slot of each table is checked first; without this, tables that were never filled
        // would pass as emptied.
        ASSERT_TRUE(g_lpVertexShader[VS_SURFACE] && g_lpPixelShader[PS_SURFACE] && g_lpVertexDeclaration[VD_XYZ_T1] &&
                    g_lpPSElement[1]);
        if (c.bytes.empty())
            std::remove((dir.path() + "/shader.shp").c_str());
        else
            WritePack(c.bytes);
        testing::internal::CaptureStdout();
        EXPECT_EQ(UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL), 0);
        const std::string printed = testing::internal::GetCapturedStdout();
        // Refusal and absence print different texts; the last case only checks the common
        // beginning.
        EXPECT_NE(printed.find(c.printed), std::string::npos) << printed;
        EXPECT_TRUE(TablesEmpty());
    }
}

// Each failure says which file or entry and why: a missing pack, a directory in its place, a pack
// entry missing, empty or refused by the device, and a refused directory entry with its name
// escaped.
TEST_F(ShaderPackTest, FailuresNameTheFileOrEntryAndTheReason) {
    // Runs one update and returns only what it printed; the return value is left to the other
    // tests.
    auto printedBy = [](int flags) {
        testing::internal::CaptureStdout();
        UpdateShader(flags);
        return testing::internal::GetCapturedStdout();
    };
    // No pack has been written yet, so this is the plain missing file.
    std::string printed = printedBy(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL);
    EXPECT_NE(printed.find("Shader pack shader.shp in \"" + dir.path() + "\" is missing\n"), std::string::npos)
        << printed;

    // A directory under the pack's name exists but cannot be read as a file, so the message has to
    // carry the system's reason.
    std::filesystem::create_directories(dir.path() + "/shader.shp");
    printed = printedBy(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL);
    EXPECT_NE(printed.find("shader.shp in \"" + dir.path() + "\" cannot be opened (Is a directory)\n"),
              std::string::npos)
        << printed;
    // The directory has to go before WritePack can create a file of the same name.
    std::filesystem::remove(dir.path() + "/shader.shp");

    // One good entry, one the device cannot accept and one without data; every other vertex shader
    // in the engine's list is missing. The four outcomes must be told apart in the output.
    WritePack(MakePack({{"VertexShader\\vsh\\surface.vsh", Assemble(kSurfaceVsh)},
                        {"VertexShader\\vsh\\Grass.vsh", "not byte code"},
                        {"VertexShader\\vsh\\TerrainHL.vsh", ""}}));
    printed = printedBy(UPDATESHADER_VERTEX);
    // An entry that loaded well is not named at all.
    EXPECT_EQ(printed.find("\"VertexShader\\vsh\\surface.vsh\""), std::string::npos) << printed;
    EXPECT_NE(printed.find("Shader pack entry \"VertexShader\\vsh\\Grass.vsh\" was refused by the device\n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Shader pack entry \"VertexShader\\vsh\\TerrainHL.vsh\" is empty\n"), std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Shader pack entry \"VertexShader\\vsh\\M_IOS.vsh\" is missing from shader.shp\n"),
              std::string::npos)
        << printed;

    // An entry whose data lies outside the file is that slot empty, the others loaded.
    std::string outside = MakePack({{"VertexShader\\vsh\\surface.vsh", Assemble(kSurfaceVsh)},
                                    {"PixelShader\\psh\\surface.psh", Assemble(kSurfacePsh)},
                                    {"PixelShaderElement\\Input\\input.pse", "ps_2_0\n mov r0, c0"}});
    // The first entry starts at 36 with its length byte, followed by the name, so this is the
    // position of its offset field.
    SetInt32(outside, 36 + 1 + std::strlen("VertexShader\\vsh\\surface.vsh"), 5000);
    WritePack(outside);
    printed = printedBy(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL);
    // One bad entry must not turn into a refusal of the whole pack.
    EXPECT_EQ(printed.find("shader.shp refused"), std::string::npos) << printed;
    EXPECT_NE(printed.find("Shader pack entry \"VertexShader\\vsh\\surface.vsh\" (offset 5000, size "),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find(") lies outside the file of " + std::to_string(outside.size()) + " bytes\n"),
              std::string::npos)
        << printed;
    // Only the vertex shader with the bad offset is absent; the pixel shader, a declaration and
    // the element text show that loading went on past it.
    EXPECT_EQ(g_lpVertexShader[VS_SURFACE], nullptr);
    EXPECT_NE(g_lpPixelShader[PS_SURFACE], nullptr);
    EXPECT_NE(g_lpVertexDeclaration[VD_XYZ_T1], nullptr);
    EXPECT_STREQ(g_lpPSElement[1], "ps_2_0\n mov r0, c0");
    ReleaseShader();
}

TEST_F(ShaderPackTest, FlagsAndLevelsChooseWhatIsLoaded) {
    WritePack(MakePack({{"VertexShader\\vsh\\surface.vsh", Assemble(kSurfaceVsh)},
                        {"PixelShader\\psh\\surface.psh", Assemble(kSurfacePsh)}},
                       "levels"));
    testing::internal::CaptureStdout();
    // Nothing requested: only the version text is read.
    EXPECT_EQ(UpdateShader(0), 1);
    EXPECT_STREQ(g_ShaderVer, "levels");
    EXPECT_TRUE(TablesEmpty());

    // Vertex side with the pixel level below 2: declarations only, and that counts as success.
    g_PixelShaderVer = 0;
    // The pixel level gates the vertex shaders too: g_VertexShaderVer is still 2 here, yet the
    // vertex shader slot stays null.
    EXPECT_EQ(UpdateShader(UPDATESHADER_VERTEX), 1);
    EXPECT_NE(g_lpVertexDeclaration[VD_XYZ_T1], nullptr);
    EXPECT_EQ(g_lpVertexShader[VS_SURFACE], nullptr);
    // Pixel side below level 2: nothing, success.
    EXPECT_EQ(UpdateShader(UPDATESHADER_PIXEL), 1);
    // The declarations of the previous call are gone as well, since an update clears all tables
    // even when it then loads nothing.
    EXPECT_TRUE(TablesEmpty());

    // A pack with no entries: declarations, no shaders, failure.
    g_PixelShaderVer = 2;
    WritePack(MakePack({}, "empty"));
    // Restoring level 2 makes the absent shaders count as failures again, while the declarations
    // are still created.
    EXPECT_EQ(UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL), 0);
    testing::internal::GetCapturedStdout();
    EXPECT_NE(g_lpVertexDeclaration[VD_XY_T1], nullptr);
    EXPECT_EQ(g_lpVertexShader[VS_SURFACE], nullptr);
    // A failed load must not lower the levels; they stay as the caller set them.
    EXPECT_EQ(g_VertexShaderVer, 2);
    EXPECT_EQ(g_PixelShaderVer, 2);
}

TEST_F(ShaderPackTest, SetHardwareShaderOffClearsTheDeviceButKeepsTheTables) {
    WritePack(MakePack({{"VertexShader\\vsh\\surface.vsh", Assemble(kSurfaceVsh)},
                        {"PixelShader\\psh\\surface.psh", Assemble(kSurfacePsh)}}));
    testing::internal::CaptureStdout();
    SetHardwareShader(true);
    std::string printed = testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 can only match at the start, so this is a prefix test;
    // the reports on missing entries may follow.
    EXPECT_EQ(printed.rfind("VS:2.0\nPS:2.0\n", 0), 0u) << printed;
    EXPECT_NE(printed.find("Shader Init Error\n"), std::string::npos);  // most entries are missing
    ASSERT_NE(g_lpVertexShader[VS_SURFACE], nullptr);
    // Something has to be bound first, or the null checks at the end would pass without the switch
    // doing any work.
    D3D_Engine::SetVertexDeclaration(g_lpVertexDeclaration[VD_XYZ_T1]);
    D3D_Engine::SetVertexShader(g_lpVertexShader[VS_SURFACE]);
    D3D_Engine::SetPixelShader(g_lpPixelShader[PS_SURFACE]);

    testing::internal::CaptureStdout();
    SetHardwareShader(false);
    printed = testing::internal::GetCapturedStdout();
    // The whole output is compared, so switching off must not try to load the pack again and
    // report its gaps.
    EXPECT_EQ(printed, "VS:Vertex Pipeline\nPS:Pixel Pipeline\n");
    EXPECT_EQ(g_VertexShaderVer, 0);
    EXPECT_EQ(g_PixelShaderVer, 0);
    // The table keeps its shader; only the device binding and the two levels are reset.
    EXPECT_NE(g_lpVertexShader[VS_SURFACE], nullptr);
    // The getters hand out a reference with each object they return; since null is expected here,
    // there is nothing to release.
    IDirect3DVertexShader9* vs = nullptr;
    IDirect3DPixelShader9* ps = nullptr;
    IDirect3DVertexDeclaration9* declaration = nullptr;
    device->GetVertexShader(&vs);
    device->GetPixelShader(&ps);
    device->GetVertexDeclaration(&declaration);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
    EXPECT_EQ(declaration, nullptr);
}

// ---- The sample bundle's pack, written by tools/shppack at build time --------------------------

// The pack the build writes into the sample bundle.
std::string ReadSamplePack() {
    // A pack that was not built reads as an empty string, which the size checks in the tests turn
    // into a failure.
    std::ifstream in(std::string(CLIENT_SAMPLE_BUNDLE) + "/shader.shp", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ShaderPackTest, TheGeneratedSamplePackLoadsWholeAndBlurs) {
    const std::string pack = ReadSamplePack();
    ASSERT_GE(pack.size(), kShaderPackHeaderSize)
        << "the sample bundle's shader.shp is built with the shader_pack target";
    ASSERT_TRUE(CheckShaderPack(Bytes(pack), pack.size()));
    // The pack is copied into the fixture's own directory, because that is where UpdateShader
    // looks.
    WritePack(pack);
    testing::internal::CaptureStdout();
    // Here the answer is 1 and nothing is printed, so every entry the engine asks for was found
    // and accepted, unlike with the small packs above.
    EXPECT_EQ(UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_STRNE(g_ShaderVer, "");
    for (int slot : {0, 1, 2, 5, 6, 17, 18, 21, 22, 33, 34, 37, 38, 41, 42, 45, 46, 48, 53})
        EXPECT_NE(g_lpVertexShader[slot], nullptr) << "vertex shader " << slot;
    for (int slot : {1, 3, 4, 5, 7, 10, 11, 12, 13, 14, 15, 21, 22, 23, 24, 25, 27, 28, 50, 60, 61, 62, 65})
        EXPECT_NE(g_lpPixelShader[slot], nullptr) << "pixel shader " << slot;
    // Comparing two truth values checks both ways: indices 9, 29 and 31 must stay null and every
    // other one must be filled.
    for (int index = 0; index < kPSElementSlots; ++index)
        EXPECT_EQ(g_lpPSElement[index] != nullptr, index != 9 && index != 29 && index != 31) << "element " << index;

    // Horizontal blur pass: a texture white on its left half and black on its right, blurred with
    // the engine's weights, stays white and black away from the edge and is grey across it.
    std::vector<d3d9test::Pixel> texels(64 * 2);
    // Columns 0 to 31 are white and 32 to 63 black, which puts the edge exactly in the middle of
    // the view. Both rows are alike, so the row sampled makes no difference.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 64; ++x)
            texels[y * 64 + x] = x < 32 ? d3d9test::Pixel{255, 255, 255, 255} : d3d9test::Pixel{0, 0, 0, 255};
    IDirect3DTexture9* texture = d3d9test::MakeTexture(device, 64, 2, texels);
    ASSERT_NE(texture, nullptr);
    // Both 4/128 and 4/64 are exact in binary; 4/128 is 1/32 of the width, or two of the 64
    // texels.
    const float step[4] = {0.0f, 4.0f / 128.0f, 1.0f, 4.0f / 64.0f};  // 1/32 of the width per tap
    device->SetVertexShaderConstantF(VSCONST_CONSTANT, step, 1);
    // Three registers of four floats each are taken from the weight table.
    device->SetPixelShaderConstantF(PSCONST_CONSTANT, g_GaussWeights, 3);
    DrawQuad(g_lpVertexShader[VS_GAUSSBLUR_H], g_lpPixelShader[PS_GAUSSBLUR], texture);
    texture->Release();
    const int y = kHeight / 2;
    // Five columns in from each border the blur must not have reached the edge yet, so the colours
    // are still pure.
    EXPECT_TRUE(d3d9test::Near(ViewPixel(4, y), {255, 255, 255, 255}, 2)) << d3d9test::Describe(ViewPixel(4, y));
    EXPECT_TRUE(d3d9test::Near(ViewPixel(kWidth - 5, y), {0, 0, 0, 255}, 2))
        << d3d9test::Describe(ViewPixel(kWidth - 5, y));
    // Starts above the largest channel value, so the first comparison cannot fail.
    int previous = 256;
    for (int x = kWidth / 2 - 5; x <= kWidth / 2 + 4; ++x) {  // falls steadily across the edge
        const int red = ViewPixel(x, y)[0];
        // Equal neighbours are allowed, because point sampling can give adjacent pixels the same
        // texels; only a rise is an error.
        EXPECT_LE(red, previous) << x;
        previous = red;
    }
    // The last pixel left of the edge must be a real mixture, clearly away from both black and
    // white.
    const int atEdge = ViewPixel(kWidth / 2 - 1, y)[0];
    EXPECT_GT(atEdge, 40);
    EXPECT_LT(atEdge, 215);
    // These two pixels lie mirrored about the edge, 3.5 pixels to either side, so the contrast
    // also shows that the blur is not inverted.
    EXPECT_GT(ViewPixel(kWidth / 2 - 4, y)[0], ViewPixel(kWidth / 2 + 3, y)[0] + 100);
}

TEST_F(ShaderPackTest, TheSamplePackFullScreenEffectsDrawWithTheSurfaceVertexShader) {
    const std::string pack = ReadSamplePack();
    ASSERT_GE(pack.size(), kShaderPackHeaderSize);
    WritePack(pack);
    testing::internal::CaptureStdout();
    // The effects need shaders from the whole pack, so anything short of a full load ends the test
    // here.
    ASSERT_EQ(UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL), 1);
    testing::internal::GetCapturedStdout();
    IDirect3DTexture9* scene =
        d3d9test::MakeTexture(device, 2, 2, std::vector<d3d9test::Pixel>(4, {200, 100, 50, 255}));
    ASSERT_NE(scene, nullptr);

    // The effect passes' constants: c5 strengths, c6 luminance weights, c7 ranges, c27/c28 depth
    // amounts (no depth target: x = 0, y = the near amount).
    const float strengths[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    const float luminance[4] = {0.3f, 0.59f, 0.11f, 1.0f};
    const float ranges[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    const float depthAmount[4] = {0.0f, 1.0f, 1.0f, 0.0f};
    // Constants stay on the device between draws, so each later pass only sets what differs from
    // the one before.
    device->SetPixelShaderConstantF(5, strengths, 1);
    device->SetPixelShaderConstantF(6, luminance, 1);
    device->SetPixelShaderConstantF(7, ranges, 1);
    device->SetPixelShaderConstantF(27, depthAmount, 1);
    device->SetPixelShaderConstantF(28, depthAmount, 1);
    // Full grey gradient: the luminance 0.3 * 200 + 0.59 * 100 + 0.11 * 50 = 124.5 everywhere.
    DrawQuad(g_lpVertexShader[VS_SURFACE], g_lpPixelShader[PS_GRADIENT], scene);
    // The exact value 124.5 may be rounded either way, which the tolerance of 2 absorbs.
    EXPECT_TRUE(d3d9test::Near(ViewPixel(10, 10), {124, 124, 124, 255}, 2)) << d3d9test::Describe(ViewPixel(10, 10));
    // Colour gradient at strength 0 and grey at full strength: the same grey.
    DrawQuad(g_lpVertexShader[VS_SURFACE], g_lpPixelShader[PS_GRADIENT_G_RGB], scene);
    EXPECT_TRUE(d3d9test::Near(ViewPixel(10, 10), {124, 124, 124, 255}, 2)) << d3d9test::Describe(ViewPixel(10, 10));
    // Grey strength 0.5: halfway between the scene and its grey.
    const float half[4] = {0.5f, 0.0f, 0.0f, 0.0f};
    // At half strength each channel is the mean of scene and grey: (200 + 124.5) / 2 = 162.25,
    // (100 + 124.5) / 2 = 112.25 and (50 + 124.5) / 2 = 87.25.
    device->SetPixelShaderConstantF(5, half, 1);
    DrawQuad(g_lpVertexShader[VS_SURFACE], g_lpPixelShader[PS_GRADIENT], scene);
    EXPECT_TRUE(d3d9test::Near(ViewPixel(10, 10), {162, 112, 87, 255}, 2)) << d3d9test::Describe(ViewPixel(10, 10));

    // Displacement with no offset (c6 = 0) shows the scene, opaque. c5 = (0, 0.5, 1, 2).
    const float constant[4] = {0.0f, 0.5f, 1.0f, 2.0f};
    const float noShift[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    // This pass reads c5 and c6 with another meaning, so the gradient's strengths and weights have
    // to be replaced before the draw.
    device->SetPixelShaderConstantF(5, constant, 1);
    device->SetPixelShaderConstantF(6, noShift, 1);
    DrawQuad(g_lpVertexShader[VS_SURFACE], g_lpPixelShader[PS_DISPLACEMENT], scene);
    EXPECT_TRUE(d3d9test::Near(ViewPixel(10, 10), {200, 100, 50, 255}, 2)) << d3d9test::Describe(ViewPixel(10, 10));

    // The other passes drawn with the surface vertex shader link and draw.
    for (int slot : {PS_GRADIENT_TEX, PS_GRADIENT_RGB, PS_GRADIENT_TEX_RGB, PS_SURFACE_MASK}) {
        // No colour is compared for these passes; only the assertions inside DrawQuad are looked
        // at.
        DrawQuad(g_lpVertexShader[VS_SURFACE], g_lpPixelShader[slot], scene);
        // HasFailure covers the whole test, so after one failure the later slots are reported too
        // and the first one named is where to look.
        EXPECT_FALSE(HasFailure()) << "pixel shader " << slot;
    }
    scene->Release();
}

}  // namespace
