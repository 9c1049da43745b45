/*
 * Loads the engine's vertex shaders, pixel shaders and pixel-shader element texts from one packed
 * file into global tables indexed by slot. SetHardwareShader chooses the shader levels and then
 * calls UpdateShader, which empties the tables, reads the pack into memory, checks its directory
 * and goes through the static name lists below. Each listed name is looked up by a fresh walk of
 * the directory, and its data is copied out and handed to the device or kept as text. Required
 * entries that fail make the result 0, while optional ones may be missing. The element texts are
 * shared with other threads and change only under PSElementMutex; the declaration and shader
 * tables have no lock here.
 */
#include "engine/shader/ShaderPack.h"

#include "d3d9/D3D9Device.h"
#include "d3d9/D3D9PixelShader.h"
#include "d3d9/D3D9VertexDeclaration.h"
#include "d3d9/D3D9VertexShader.h"
#include "engine/Engine.h"
#include "engine/draw/RenderState.h"
#include "engine/shader/PSParser.h"
#include "foundation/FileSystem.h"
#include "foundation/LittleEndian.h"
#include "foundation/Memory.h"
#include "foundation/Win32.h"
#include "foundation/text/StringConvert.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <type_traits>

// These tables start out null, so the first ReleaseShader finds nothing to release. A non-null
// pointer is a reference held by its slot until ReleaseShader gives it back.
IDirect3DVertexDeclaration9* g_lpVertexDeclaration[D3D_Engine::kVertexDeclarationSlots] = {};
IDirect3DVertexShader9* g_lpVertexShader[D3D_Engine::kVertexShaderSlots] = {};
IDirect3DPixelShader9* g_lpPixelShader[D3D_Engine::kPixelShaderSlots] = {};
char* g_lpPSElement[D3D_Engine::kPSElementSlots] = {};

namespace D3D_Engine {

namespace {

// Pairs a table slot with the pack entry that fills it. The slot is used as an index without a
// range check, so it must stay below kVertexShaderSlots (62).
struct VertexShaderEntry {
    int slot;
    const char* name;
};

// In load order.
const VertexShaderEntry kVertexShaders[] = {
    {1, "VertexShader\\vsh\\M_NR_IOS.vsh"},
    {17, "VertexShader\\vsh\\M_W_NR_IOS.vsh"},
    {2, "VertexShader\\vsh\\M_T_NR_IOS.vsh"},
    {18, "VertexShader\\vsh\\M_T_W_NR_IOS.vsh"},
    {5, "VertexShader\\vsh\\M_IOS.vsh"},
    {21, "VertexShader\\vsh\\M_W_IOS.vsh"},
    {6, "VertexShader\\vsh\\M_T_IOS.vsh"},
    {22, "VertexShader\\vsh\\M_T_W_IOS.vsh"},
    {33, "VertexShader\\vsh\\M_W_NR_Ins_SW_IOS.vsh"},
    {34, "VertexShader\\vsh\\M_T_W_NR_Ins_SW_IOS.vsh"},
    {37, "VertexShader\\vsh\\M_W_Ins_SW_IOS.vsh"},
    {38, "VertexShader\\vsh\\M_T_W_Ins_SW_IOS.vsh"},
    {0, "VertexShader\\vsh\\surface.vsh"},
    {41, "VertexShader\\vsh\\GaussBlur_h.vsh"},
    {42, "VertexShader\\vsh\\GaussBlur_v.vsh"},
    {46, "VertexShader\\vsh\\Terrain_PRT_IOS.vsh"},
    {45, "VertexShader\\vsh\\Terrain_Phong_IOS.vsh"},
    {53, "VertexShader\\vsh\\Grass.vsh"},
    {48, "VertexShader\\vsh\\TerrainHL.vsh"},
};

// Element texts by index; null entries are not loaded on this platform.
const char* const kPSElements[kPSElementSlots] = {
    "PixelShaderElement\\Include\\h_constants.pse",     "PixelShaderElement\\Input\\input.pse",
    "PixelShaderElement\\Mapping\\ColorMap.pse",        "PixelShaderElement\\Mapping\\DiffuseMap.pse",
    "PixelShaderElement\\Mapping\\SpecularMap.pse",     "PixelShaderElement\\Mapping\\OpacityMap.pse",
    "PixelShaderElement\\Mapping\\OpacityMaskMap.pse",  "PixelShaderElement\\Mapping\\SelfIlluminationMap.pse",
    "PixelShaderElement\\Mapping\\ReflectionMap.pse",   nullptr,
    "PixelShaderElement\\Mapping\\NormalMap_Tan.pse",   "PixelShaderElement\\Mapping\\AOMap.pse",
    "PixelShaderElement\\Mapping\\ShadowMap.pse",       "PixelShaderElement\\Mapping\\PRTMap.pse",
    "PixelShaderElement\\Mapping\\LuminanceMap.pse",    "PixelShaderElement\\Sampling\\Tex_RGBA_Tex.pse",
    "PixelShaderElement\\Sampling\\Tex_RGBA_Reuse.pse", "PixelShaderElement\\Sampling\\Tex_Bak_Reuse.pse",
    "PixelShaderElement\\Sampling\\Tex_A_RGB.pse",      "PixelShaderElement\\Sampling\\Tex_A_None.pse",
    "PixelShaderElement\\Sampling\\Tex_RGB_A.pse",      "PixelShaderElement\\Sampling\\Tex_RGBA_Inv.pse",
    "PixelShaderElement\\Sampling\\Tex_RGB_Inv.pse",    "PixelShaderElement\\Sampling\\Tex_A_Inv.pse",
    "PixelShaderElement\\Sampling\\Tex_Build_UV.pse",   "PixelShaderElement\\Lighting\\Phong.pse",
    "PixelShaderElement\\Lighting\\Metal.pse",          "PixelShaderElement\\Output\\output_main.pse",
    "PixelShaderElement\\Output\\output_glow.pse",      nullptr,
    "PixelShaderElement\\Output\\output_result.pse",    nullptr,
};

// The pixel-side counterpart; its slots index g_lpPixelShader unchecked and must stay below
// kPixelShaderSlots (128).
struct PixelShaderEntry {
    int slot;
    const char* name;
};

// The water's and the ground rain's programs. A pack without them still loads: the water then
// takes its fixed-function form, the ripple list stays off and the ground shows no rain, so a
// missing entry leaves its slot empty without failing the load; an entry the device refuses is
// reported like any other.
const VertexShaderEntry kWaterVertexShaders[] = {
    {VS_WATER, "VertexShader\\vsh\\Water.vsh"},
    {VS_RIPPLE, "VertexShader\\vsh\\Ripple.vsh"},
    {VS_TERRAIN_RAIN, "VertexShader\\vsh\\TerrainRain.vsh"},
};
const PixelShaderEntry kWaterPixelShaders[] = {
    {PS_WATER, "PixelShader\\psh\\Water.psh"},
    {PS_RIPPLE, "PixelShader\\psh\\Ripple.psh"},
    {PS_TERRAIN_RAIN, "PixelShader\\psh\\TerrainRain.psh"},
};
// The placed objects' decal and PRT passes: optional like the water's (without them the passes
// draw nothing).
const VertexShaderEntry kObjectPassVertexShaders[] = {
    {VS_OBJECT_PASS, "VertexShader\\vsh\\ObjectPass.vsh"},
    {VS_OBJECT_PASS_W, "VertexShader\\vsh\\ObjectPass_W.vsh"},
};
const PixelShaderEntry kObjectPassPixelShaders[] = {
    {PS_OBJECT_DECAL, "PixelShader\\psh\\ObjectDecal.psh"},
    {PS_OBJECT_PRT, "PixelShader\\psh\\ObjectPRTPass.psh"},
};

// Loaded without a message of their own.
const PixelShaderEntry kSilentPixelShaders[] = {
    {1, "PixelShader\\psh\\DoF.psh"},
    {3, "PixelShader\\psh\\gradient_IOS.psh"},
    {4, "PixelShader\\psh\\gradient_tex_IOS.psh"},
    {13, "PixelShader\\psh\\gradient_rgb_IOS.psh"},
    {14, "PixelShader\\psh\\gradient_g_rgb_IOS.psh"},
    {15, "PixelShader\\psh\\gradient_tex_rgb_IOS.psh"},
    {5, "PixelShader\\psh\\surface.psh"},
    {7, "PixelShader\\psh\\shadowvolume.psh"},
    {10, "PixelShader\\psh\\gaussblur_IOS.psh"},
    {11, "PixelShader\\psh\\lighting_surf.psh"},
    {12, "PixelShader\\psh\\surface_mask.psh"},
    {60, "PixelShader\\psh\\Displacement.psh"},
    {61, "PixelShader\\psh\\DisplacementSurf.psh"},
    {62, "PixelShader\\psh\\DisplacementMesh.psh"},
    {65, "PixelShader\\psh\\ProjectedMesh.psh"},
};

// `message` is printed ahead of the line from ReportEntry, so a failed entry of this kind gives
// two lines: the fixed text, then the reason.
struct ReportedPixelShaderEntry {
    int slot;
    const char* name;
    const char* message;
};

// Each failure prints its own line (the messages name the terrain entries without "_IOS").
const ReportedPixelShaderEntry kTerrainPixelShaders[] = {
    {21, "PixelShader\\psh\\Terrain_0_Tex_IOS.psh", "Load PixelShader\\psh\\Terrain_0_Tex.psh Error!"},
    {22, "PixelShader\\psh\\Terrain_1_Tex_IOS.psh", "Load PixelShader\\psh\\Terrain_1_Tex.psh Error!"},
    {23, "PixelShader\\psh\\Terrain_2_Tex_IOS.psh", "Load PixelShader\\psh\\Terrain_2_Tex.psh Error!"},
    {24, "PixelShader\\psh\\Terrain_3_Tex_IOS.psh", "Load PixelShader\\psh\\Terrain_3_Tex.psh Error!"},
    {25, "PixelShader\\psh\\Terrain_4_Tex_IOS.psh", "Load PixelShader\\psh\\Terrain_4_Tex.psh Error!"},
    {28, "PixelShader\\psh\\Terrain_Collision.psh", "Load PixelShader\\psh\\Terrain_Collision.psh Error!"},
    {27, "PixelShader\\psh\\Terrain_HL.psh", "Load PixelShader\\psh\\Terrain_HL.psh Error!"},
};

using LittleEndian::ReadInt32;

// Adds 32 to 'A'..'Z' alone, so 'A' (65) becomes 'a' (97). It does not depend on the locale, and
// bytes above 127 pass unchanged, which keeps name matching the same on every system.
char LowerAscii(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
}

// An entry name as printed: quotes and bytes outside printable ASCII become escapes, so that a
// name from a broken or hostile pack can neither drive the terminal nor hide what it is. The
// backslash stays as it is: it is the names' own separator.
std::string PrintableName(const BYTE* name, size_t length) {
    static const char kHex[] = "0123456789abcdef";
    std::string out = "\"";
    for (size_t i = 0; i < length; ++i) {
        // Taken as an unsigned byte so that the range test and the shift below work for values
        // above 127.
        const BYTE c = name[i];
        if (c == '"') {
            out += "\\\"";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            // Two hex digits, high half first: byte 0x1F has halves 1 and 15 and prints as \x1f.
            out += "\\x";
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out + "\"";
}

// Walks the directory. For each entry calls visit(nameBytes, nameLength, offset, size, inFile); a
// visit returning true stops the walk. An entry whose data lies outside the file (inFile false)
// cannot be read, but the walk goes on past it: it is that entry's loss alone. Returns false when
// the directory itself cannot be walked (with the reason).
template <typename Visit>
bool WalkDirectory(const BYTE* pack, size_t packSize, std::string* error, Visit visit) {
    // Shared exit for a directory that cannot be walked: stores the reason if the caller wants one
    // and yields the false that WalkDirectory returns.
    auto fail = [error](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    // Must come before the count is read, which needs bytes 32 to 35. It also keeps the
    // subtraction of the header size below from wrapping around.
    if (!pack || packSize < kShaderPackHeaderSize)
        return fail("file of " + std::to_string(packSize) + " bytes is shorter than its 36-byte header");
    // The count is signed in the file, so a negative value has to be refused before it is widened
    // to unsigned for the size test.
    const int32_t count = ReadInt32(pack + kShaderPackVersionSize);
    if (count < 0)
        return fail("negative entry count " + std::to_string(count));
    // Every directory entry takes at least 9 bytes.
    if (static_cast<uint64_t>(count) * 9u > packSize - kShaderPackHeaderSize)
        return fail("entry count " + std::to_string(count) + " does not fit in the file");
    // The loop keeps `at` no greater than packSize, so the unsigned differences `packSize - at`
    // cannot wrap.
    size_t at = kShaderPackHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        if (packSize - at < 1)
            return fail("directory entry " + std::to_string(i) + " lies past the end of the file");
        const size_t length = pack[at];
        // After the length byte there must be room for the name plus 8 bytes of offset and size.
        // With `at` 36 and a length of 10, a file of 54 bytes leaves 17 and fails; one of 55 bytes
        // leaves 18 and passes. Visitors may therefore read the two fields that follow the name.
        if (packSize - at - 1 < length + 8)
            return fail("directory entry " + std::to_string(i) + " runs past the end of the file");
        const BYTE* name = pack + at + 1;
        const int32_t offset = ReadInt32(name + length);
        const int32_t size = ReadInt32(name + length + 4);
        // The sum is taken in 64 bits because two large positive 32-bit values would overflow an
        // int32_t: 2147483647 twice gives 4294967294. An entry that ends exactly at the end of the
        // file is accepted.
        const bool inFile =
            offset >= 0 && size >= 0 && static_cast<uint64_t>(offset) + static_cast<uint64_t>(size) <= packSize;
        // For an entry outside the file the visitor gets offset 0 and size 0, so it must look at
        // the flag: a valid empty entry can also have size 0.
        if (visit(name, length, inFile ? static_cast<size_t>(offset) : 0, inFile ? static_cast<size_t>(size) : 0,
                  inFile))
            return true;
        // One length byte, the name, then two 4-byte fields: a 5-character name moves the position
        // on by 14 bytes.
        at += 1 + length + 8;
    }
    return true;
}

// The pack in memory while UpdateShader runs.
struct PackBuffer {
    BYTE* data = nullptr;
    size_t size = 0;
    ~PackBuffer() { MemFree(data); }
};

// Reads "shader.shp" whole. False when it cannot be opened or read, with the reason in `error`.
bool ReadPackFile(PackBuffer& pack, std::string& error) {
    // Cleared so that an error number left by some earlier call is not taken for the cause of this
    // one. Zero is printed as "refused".
    errno = 0;
    FILE* file = FileOpenW(L"shader.shp", L"rb", FILE_LOCATION_DISK);
    if (!file) {
        wchar_t dir[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, dir);
        std::string where;
        WideToUtf8String(dir, where);
        const int why = errno;
        error = "shader.shp in \"" + where + "\" " +
                (why == ENOENT ? std::string("is missing")
                               : "cannot be opened (" + std::string(why ? std::strerror(why) : "refused") + ")");
        return false;
    }
    // Stays false unless the seeks, the allocation and the full read all succeed. The general
    // reason is set in advance and replaced only when memory runs out; on success the caller does
    // not look at it.
    bool ok = false;
    error = "shader.shp cannot be read";
    if (FileSeek(file, 0, SEEK_END) == 0) {
        const long size = FileTell(file);
        // FileTell gives a negative size on failure, which must be caught before it is converted
        // to size_t.
        if (size >= 0 && FileSeek(file, 0, SEEK_SET) == 0) {
            pack.size = static_cast<size_t>(size);
            // An empty file still gets a one-byte block, so null data means a failed allocation
            // and nothing else. CheckShaderPack then refuses the empty pack as shorter than its
            // header.
            pack.data = static_cast<BYTE*>(MemAlloc(size > 0 ? size : 1));
            ok = pack.data && (size == 0 || std::fread(pack.data, 1, pack.size, file) == pack.size);
            if (!pack.data)
                error = "shader.shp of " + std::to_string(size) + " bytes does not fit in memory";
        }
    }
    FileClose(file);
    return ok;
}

// Finds the first entry named `name` (ASCII case aside) whose data lies inside the file. An
// entry named so whose data does not is passed over as if missing; `outside` (when given) then
// says where its directory put it.
bool MatchEntry(const char* name, const BYTE* pack, size_t packSize, size_t* offset, size_t* size,
                std::string* outside) {
    if (!name)
        return false;
    // Limits the request to what the buffer below holds with its terminator. An entry's length is
    // a single byte, so requests of 256 to 259 characters pass this test but can match nothing.
    const size_t requestLength = std::strlen(name);
    if (requestLength > kMaxShaderEntryName)
        return false;
    char request[kMaxShaderEntryName + 1];
    // The bound is inclusive so that the terminator is copied as well. The request is lowered once
    // here, and entry names are lowered byte by byte during the walk.
    for (size_t i = 0; i <= requestLength; ++i)
        request[i] = LowerAscii(name[i]);
    bool found = false;
    const bool walkable = WalkDirectory(
        pack, packSize, nullptr, [&](const BYTE* entry, size_t length, size_t at, size_t bytes, bool inFile) {
            // Comparing lengths first rejects most entries cheaply. It is also required: entry
            // names have no terminator, so the loop below is bounded by the length alone.
            if (found || length != requestLength)
                return false;
            for (size_t i = 0; i < length; ++i)
                if (LowerAscii(static_cast<char>(entry[i])) != request[i])
                    return false;
            if (!inFile) {
                // Records only the first such entry. The raw fields are read again from behind the
                // name because the walk passes zeros for an entry outside the file.
                if (outside && outside->empty()) {
                    const BYTE* fields = entry + length;
                    *outside = "(offset " + std::to_string(ReadInt32(fields)) + ", size " +
                               std::to_string(ReadInt32(fields + 4)) + ") lies outside the file of " +
                               std::to_string(packSize) + " bytes";
                }
                // Goes on, so a later entry of the same name whose data does lie inside the file
                // can still be found.
                return false;
            }
            // The first equal entry wins; the walk goes on to check the rest of the directory.
            *offset = at;
            *size = bytes;
            found = true;
            return false;
        });
    // A match does not count if the directory breaks further on. In that case `offset` and `size`
    // may already have been written, so callers must go by the result.
    return walkable && found;
}

// Prints why a listed entry did not load: missing from the pack, outside the file, empty, or
// refused by the device.
void ReportEntry(const char* name, const BYTE* pack, size_t packSize) {
    size_t offset = 0, size = 0;
    // The reason left over when the entry is found and has data; the checks below replace it.
    std::string why = "was refused by the device";
    std::string outside;
    if (!MatchEntry(name, pack, packSize, &offset, &size, &outside))
        why = outside.empty() ? "is missing from shader.shp" : outside;
    else if (size == 0)
        why = "is empty";
    OutputInfo(
        ("Shader pack entry " + PrintableName(reinterpret_cast<const BYTE*>(name), std::strlen(name)) + " " + why)
            .c_str());
}

// Copies an entry's data into a DWORD-aligned temporary block. Null for an empty or missing entry.
DWORD* CopyEntry(const char* name, const BYTE* pack, size_t packSize, size_t* size) {
    size_t offset = 0;
    if (!FindShaderPackEntry(name, pack, packSize, &offset, size) || *size == 0)
        return nullptr;
    DWORD* data = static_cast<DWORD*>(MemAlloc(static_cast<long long>(*size)));
    if (data)
        std::memcpy(data, pack + offset, *size);
    return data;
}

// Builds the fixed vertex layouts and stores each in its slot. The device must exist, which
// UpdateShader checks first, and the slots must be empty, since their old pointers are overwritten
// without a release.
void CreateVertexDeclarations() {
    static const D3DVERTEXELEMENT9 kXyzT1[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    static const D3DVERTEXELEMENT9 kXyzF1[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    static const D3DVERTEXELEMENT9 kXyzNC[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    // The second number is the byte offset in the vertex: position at 0, normal at 12, texcoord at
    // 24 and the 4-byte colour at 32, 36 bytes in all. Vertex structures drawn with a layout must
    // match these offsets.
    static const D3DVERTEXELEMENT9 kXyzNT1C[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
        {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 32, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        D3DDECL_END()};
    static const D3DVERTEXELEMENT9 kXyT1[] = {
        {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        D3DDECL_END()};
    // Both texture coordinates use the same semantic and differ by the last number, the usage
    // index: 0 for the FLOAT2 at 16 and 1 for the FLOAT1 at 24.
    static const D3DVERTEXELEMENT9 kXyzCT1F1[] = {
        {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
        {0, 12, D3DDECLTYPE_D3DCOLOR, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_COLOR, 0},
        {0, 16, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
        {0, 24, D3DDECLTYPE_FLOAT1, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
        D3DDECL_END()};
    // Slots VD_XYZ_T1 and VD_XYZ_T1_B share one element array, yet each gets its own create call
    // and so its own reference, which ReleaseShader gives back slot by slot.
    struct {
        int slot;
        const D3DVERTEXELEMENT9* elements;
    } const kDeclarations[] = {{VD_XYZ_T1, kXyzT1},        {VD_XYZ_T1_B, kXyzT1},     {VD_XYZ_F1, kXyzF1},
                               {VD_XYZ_N_C, kXyzNC},       {VD_XYZ_N_T1_C, kXyzNT1C}, {VD_XY_T1, kXyT1},
                               {VD_XYZ_C_T1_F1, kXyzCT1F1}};
    // Their results do not count: a renderer tests its declaration before use.
    for (const auto& declaration : kDeclarations)
        g_lpD3DDevice->CreateVertexDeclaration(declaration.elements, &g_lpVertexDeclaration[declaration.slot]);
    // Slots 1 and 2 have no layout in the list and are left null, as is slot 8, which
    // ReleaseShader has already emptied.
    g_lpVertexDeclaration[1] = nullptr;
    g_lpVertexDeclaration[2] = nullptr;
}

// Loads an entry that a pack may lack. Not found, which includes data outside the file, counts as
// success and leaves the slot as it was. An entry that is present but empty or not accepted is
// reported and returns false.
template <typename Shader>
bool LoadOptionalShader(const char* name, Shader*& slot, const BYTE* pack, size_t packSize) {
    size_t offset = 0, size = 0;
    if (!FindShaderPackEntry(name, pack, packSize, &offset, &size))
        return true;
    bool ok;
    // Chosen at compile time because the two loaders take different pointer types; with a plain
    // `if`, the branch not taken would fail to compile.
    if constexpr (std::is_same_v<Shader, IDirect3DVertexShader9>)
        ok = LoadVertexShaderFromPack(name, slot, pack, packSize) != 0;
    else
        ok = LoadPixelShaderFromPack(name, slot, pack, packSize) != 0;
    if (!ok)
        ReportEntry(name, pack, packSize);
    return ok;
}

}  // namespace

// Gives null both for an index outside 0..31 and for the unused indices 9, 29 and 31.
const char* GetPSElementEntryName(int index) {
    return index >= 0 && index < kPSElementSlots ? kPSElements[index] : nullptr;
}

// Created on the first call, so it is ready even if used during static initialisation. It is not
// recursive: a thread that holds it must not call ReleaseShader or UpdateShader, which lock it
// themselves.
std::mutex& PSElementMutex() {
    static std::mutex mutex;
    return mutex;
}

bool CheckShaderPack(const BYTE* pack, size_t packSize, std::string* error) {
    // The visitor never stops the walk, so each directory entry is checked up to the last one.
    // Entries outside the file are passed over without failing the pack.
    return WalkDirectory(pack, packSize, error, [](const BYTE*, size_t, size_t, size_t, bool) { return false; });
}

bool FindShaderPackEntry(const char* name, const BYTE* pack, size_t packSize, size_t* offset, size_t* size) {
    return MatchEntry(name, pack, packSize, offset, size, nullptr);
}

// An empty entry succeeds here and yields an empty string, unlike the shader loaders, which treat
// empty data as a failure. The pointer held by `text` before is not freed, so the slot should be
// empty on entry.
int LoadPSElement(const char* name, char*& text, const BYTE* pack, size_t packSize) {
    size_t offset = 0, size = 0;
    if (!FindShaderPackEntry(name, pack, packSize, &offset, &size))
        return 0;
    // One byte more than the entry, for the terminator: the text in the pack has none.
    char* copy = static_cast<char*>(MemAlloc(static_cast<long long>(size) + 1));
    if (!copy)
        return 0;
    std::memcpy(copy, pack + offset, size);
    copy[size] = '\0';
    text = copy;
    return 1;
}

// Works on an aligned temporary copy that is freed whether or not the device accepts it. `shader`
// is passed on without releasing what it held, so callers start from an emptied slot.
int LoadVertexShaderFromPack(const char* name, IDirect3DVertexShader9*& shader, const BYTE* pack, size_t packSize) {
    size_t size = 0;
    DWORD* data = CopyEntry(name, pack, packSize, &size);
    // Either condition may hold alone: with no device the copy exists and must be freed, and with
    // no entry `data` is null and MemFree is given null.
    if (!data || !g_lpD3DDevice) {
        MemFree(data);
        return 0;
    }
    const HRESULT result = g_lpD3DDevice->CreateVertexShader(data, &shader, static_cast<UINT>(size));
    MemFree(data);
    return result == D3D_OK ? 1 : 0;
}

// Same course as the vertex loader, including the 0 for a missing device and the slot that must be
// empty beforehand.
int LoadPixelShaderFromPack(const char* name, IDirect3DPixelShader9*& shader, const BYTE* pack, size_t packSize) {
    size_t size = 0;
    DWORD* data = CopyEntry(name, pack, packSize, &size);
    if (!data || !g_lpD3DDevice) {
        MemFree(data);
        return 0;
    }
    const HRESULT result = g_lpD3DDevice->CreatePixelShader(data, &shader, static_cast<UINT>(size));
    MemFree(data);
    return result == D3D_OK ? 1 : 0;
}

// Can be called repeatedly, since each pointer is set to null once released. UpdateShader relies
// on this to start from empty tables.
void ReleaseShader() {
    for (auto& declaration : g_lpVertexDeclaration) {
        if (declaration)
            declaration->Release();
        declaration = nullptr;
    }
    for (auto& shader : g_lpVertexShader) {
        if (shader)
            shader->Release();
        shader = nullptr;
    }
    for (auto& shader : g_lpPixelShader) {
        if (shader)
            shader->Release();
        shader = nullptr;
    }
    // Taken only for the element texts, so that a material build reading one under the same lock
    // finishes before the text is freed.
    std::lock_guard<std::mutex> lock(PSElementMutex());
    for (auto& text : g_lpPSElement) {
        MemFree(text);
        text = nullptr;
    }
}

// Both halves of the tables are emptied whatever `flags` says. A call for the pixel side alone
// therefore leaves the vertex side empty.
int UpdateShader(int flags) {
    // Every update starts from empty tables: a pack that cannot be read or is refused leaves them
    // empty.
    ReleaseShader();
    PackBuffer file;
    const BYTE* pack = nullptr;
    size_t packSize = 0;
    std::string readError;
    // `pack` borrows the memory of `file`, or points at the resource, which is not freed here.
    // `readError` is kept so that, if the resource is missing too, the message still says why the
    // file failed.
    if (ReadPackFile(file, readError)) {
        pack = file.data;
        packSize = file.size;
    } else {
        // Else the pack may be linked in as an application resource (none exist on this platform).
        HRSRC resource = FindResourceA(nullptr, "shader_res", "shp");
        pack = static_cast<const BYTE*>(LockResource(LoadResource(nullptr, resource)));
        packSize = pack ? SizeofResource(nullptr, resource) : 0;
        if (!pack) {
            OutputInfo(("Shader pack " + readError).c_str());
            return 0;
        }
    }
    std::string error;
    // Has to pass before anything is taken from the pack: it guarantees the 36 header bytes that
    // the version copy below reads.
    if (!CheckShaderPack(pack, packSize, &error)) {
        OutputInfo(("Shader pack shader.shp refused: " + error).c_str());
        return 0;
    }

    // The version text is up to 32 bytes; the global keeps 31 and a terminator.
    std::memcpy(g_ShaderVer, pack, sizeof g_ShaderVer - 1);
    // The copy above fills all but the last byte, so the text is terminated even when the pack
    // uses all 32 bytes.
    g_ShaderVer[sizeof g_ShaderVer - 1] = '\0';

    bool vertexOk = true;
    // A half that is not requested or not allowed by the shader level is skipped and counts as
    // success. With no device the vertex half is skipped as well.
    if ((flags & UPDATESHADER_VERTEX) && g_VertexShaderVer >= 2 && g_lpD3DDevice) {
        CreateVertexDeclarations();
        // Declarations need the vertex level alone, but the vertex shaders are loaded only when
        // the pixel level is also 2 or more.
        if (g_PixelShaderVer >= 2) {
            for (const auto& entry : kVertexShaders) {
                if (!LoadVertexShaderFromPack(entry.name, g_lpVertexShader[entry.slot], pack, packSize)) {
                    ReportEntry(entry.name, pack, packSize);
                    // The loop goes on after a failure, so one run reports each entry that is at
                    // fault and still fills the other slots.
                    vertexOk = false;
                }
            }
            for (const auto& entry : kWaterVertexShaders)
                if (!LoadOptionalShader(entry.name, g_lpVertexShader[entry.slot], pack, packSize))
                    vertexOk = false;
            for (const auto& entry : kObjectPassVertexShaders)
                if (!LoadOptionalShader(entry.name, g_lpVertexShader[entry.slot], pack, packSize))
                    vertexOk = false;
        }
    }

    bool pixelOk = true;
    // The device is not tested here. Without one the element texts still load, but the required
    // pixel shaders fail in their loader and the result is 0.
    if ((flags & UPDATESHADER_PIXEL) && g_PixelShaderVer >= 2) {
        {
            // Held over the whole loop so that a reader sees the new texts together and not a
            // half-filled table. Between ReleaseShader and this point the lock is free, so a
            // reader may find the slots null.
            std::lock_guard<std::mutex> lock(PSElementMutex());
            for (int i = 0; i < kPSElementSlots; ++i) {
                if (!kPSElements[i])
                    continue;
                if (!LoadPSElement(kPSElements[i], g_lpPSElement[i], pack, packSize)) {
                    OutputInfo(kPSElements[i]);
                    ReportEntry(kPSElements[i], pack, packSize);
                    pixelOk = false;
                }
            }
        }
        // An element text that is not well made is taken as it stands (its parser never fails);
        // the line says where to look when a material drawn with it looks wrong.
        for (const std::string& fault : FindShaderPackElementFaults(pack, packSize))
            OutputInfo(("Shader pack element " + fault + " (taken as it stands)").c_str());
        // Failures in this list are gathered apart and folded into `pixelOk` after the grass
        // shader has been tried. The element faults printed above do not affect the result.
        bool silentOk = true;
        for (const auto& entry : kSilentPixelShaders) {
            if (!LoadPixelShaderFromPack(entry.name, g_lpPixelShader[entry.slot], pack, packSize)) {
                ReportEntry(entry.name, pack, packSize);
                silentOk = false;
            }
        }
        if (!LoadPixelShaderFromPack("PixelShader\\psh\\Grass.psh", g_lpPixelShader[PS_GRASS], pack, packSize)) {
            OutputInfo("Load PixelShader\\psh\\Grass.psh Error!");
            ReportEntry("PixelShader\\psh\\Grass.psh", pack, packSize);
            pixelOk = false;
        } else if (!silentOk) {
            pixelOk = false;
        }
        for (const auto& entry : kTerrainPixelShaders) {
            if (!LoadPixelShaderFromPack(entry.name, g_lpPixelShader[entry.slot], pack, packSize)) {
                OutputInfo(entry.message);
                ReportEntry(entry.name, pack, packSize);
                pixelOk = false;
            }
        }
        for (const auto& entry : kWaterPixelShaders)
            if (!LoadOptionalShader(entry.name, g_lpPixelShader[entry.slot], pack, packSize))
                pixelOk = false;
        for (const auto& entry : kObjectPassPixelShaders)
            if (!LoadOptionalShader(entry.name, g_lpPixelShader[entry.slot], pack, packSize))
                pixelOk = false;
    }
    // 1 means that nothing attempted has failed, not that the tables are full: with `flags` 0 and
    // an accepted pack the result is 1 and the tables are empty.
    return vertexOk && pixelOk ? 1 : 0;
}

void SetHardwareShader(bool enable) {
    // Version numbers grow with the shader model, so a device of model 3.0 passes too, but the
    // level is still 2. Both stages must qualify; if one falls short, both levels become 0.
    const int level = (enable && g_d3dCaps.VertexShaderVersion >= D3DVS_VERSION(2, 0) &&
                       g_d3dCaps.PixelShaderVersion >= D3DPS_VERSION(2, 0))
                          ? 2
                          : 0;
    // The levels must be set before UpdateShader runs, because it reads them to decide which
    // halves to load.
    g_VertexShaderVer = level;
    g_PixelShaderVer = level;
    OutputInfo(g_VertexShaderVer == 2 ? "VS:2.0" : "VS:Vertex Pipeline");
    OutputInfo(g_PixelShaderVer > 1 ? "PS:2.0" : "PS:Pixel Pipeline");
    if (g_VertexShaderVer >= 2 && g_PixelShaderVer >= 2) {
        // A failed load is only reported: the levels stay at 2 and slots that could not be filled
        // stay null, so users of the tables must expect null.
        if (!UpdateShader(UPDATESHADER_VERTEX | UPDATESHADER_PIXEL))
            OutputInfo("Shader Init Error");
    }
    // At level 0 the device is told to drop its declaration and shaders, which returns it to the
    // fixed-function pipeline. The tables are not released on this path and keep what they held.
    if (g_VertexShaderVer < 2 || g_PixelShaderVer < 2) {
        D3D_Engine::SetVertexDeclaration(nullptr);
        D3D_Engine::SetVertexShader(nullptr);
        D3D_Engine::SetPixelShader(nullptr);
    }
}

}  // namespace D3D_Engine
