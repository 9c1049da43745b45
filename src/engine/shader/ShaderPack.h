#pragma once
// The shader pack "shader.shp" and the engine's shader tables.
//
// The pack holds the compiled vertex and pixel shaders of the engine's fixed passes and the texts
// of the pixel-shader elements that material shaders are linked from. UpdateShader reads it,
// creates the engine's vertex declarations and every listed shader into fixed slots, keeps copies
// of the element texts and drops the pack again. Renderers pick shaders by slot number.
//
// Pack layout (little-endian): 32 bytes of version text, a signed 32-bit entry count, then the
// directory: per entry one length byte L, L name bytes (no terminator), a signed 32-bit offset of
// the data from the start of the file and a signed 32-bit data size. Entry data sit anywhere in
// the file. A pack is accepted only when its directory and every entry's data lie inside it.
#include "d3d9/D3D9Types.h"
#include "foundation/Win32Types.h"

#include <cstddef>
#include <mutex>
#include <string>

namespace D3D_Engine {

constexpr int kVertexDeclarationSlots = 10;
constexpr int kVertexShaderSlots = 62;
constexpr int kPixelShaderSlots = 128;
constexpr int kPSElementSlots = 32;

constexpr size_t kShaderPackHeaderSize = 36;  // version text and entry count
constexpr size_t kShaderPackVersionSize = 32;
// Requested entry names are at most this long; longer requests find nothing.
constexpr size_t kMaxShaderEntryName = 259;

// Declaration slots.
enum : int {
    VD_XYZ_T1 = 0,       // FLOAT3 position, FLOAT2 texcoord 0 (full-screen quads)
    VD_XYZ_T1_B = 3,     // the same layout
    VD_XYZ_F1 = 4,       // FLOAT3 position, FLOAT1 texcoord 0
    VD_XYZ_N_C = 5,      // FLOAT3 position, FLOAT3 normal, colour
    VD_XYZ_N_T1_C = 6,   // FLOAT3 position, FLOAT3 normal, FLOAT2 texcoord 0, colour
    VD_XY_T1 = 7,        // FLOAT2 position, FLOAT2 texcoord 0
    VD_XYZ_C_T1_F1 = 9,  // FLOAT3 position, colour, FLOAT2 texcoord 0, FLOAT1 texcoord 1
};

// Vertex-shader slots outside the mesh groups (the mesh groups are 1..40: base 1 plain, 9
// instanced, 17 "W", 25 "W" instanced, 33 "W" instanced "SW"; +1 for "T", +2 for "L", +4 without
// "NR").
enum : int {
    VS_SURFACE = 0,
    VS_GAUSSBLUR_H = 41,
    VS_GAUSSBLUR_V = 42,
    VS_TERRAIN_PHONG = 45,
    VS_TERRAIN_PRT = 46,
    VS_TERRAIN_HL = 48,
    VS_GRASS = 53,
    VS_WATER = 55,          // the water grid (declaration VD_XYZ_T1)
    VS_RIPPLE = 56,         // the ripple quads (FLOAT4 position; the ripple keeps its declaration)
    VS_TERRAIN_RAIN = 57,   // rain splashes over the ground blocks (declaration VD_XYZ_N_C)
    VS_OBJECT_PASS = 43,    // placed objects' decal and PRT passes (mesh layout)
    VS_OBJECT_PASS_W = 44,  // the same for skinned meshes
};

enum : int {
    PS_DOF = 1,
    PS_GRADIENT = 3,
    PS_GRADIENT_TEX = 4,
    PS_SURFACE = 5,
    PS_SHADOWVOLUME = 7,
    PS_GAUSSBLUR = 10,
    PS_LIGHTING_SURF = 11,
    PS_SURFACE_MASK = 12,
    PS_GRADIENT_RGB = 13,
    PS_GRADIENT_G_RGB = 14,
    PS_GRADIENT_TEX_RGB = 15,
    PS_TERRAIN_TEX = 21,  // 21 + n for n = 0..4 terrain layers
    PS_TERRAIN_HL = 27,
    PS_TERRAIN_COLLISION = 28,
    PS_GRASS = 50,
    PS_DISPLACEMENT = 60,
    PS_DISPLACEMENT_SURF = 61,
    PS_DISPLACEMENT_MESH = 62,
    PS_PROJECTED_MESH = 65,
    PS_OBJECT_DECAL = 66,  // decal projected onto placed objects
    PS_OBJECT_PRT = 67,    // placed objects in the terrain's PRT pass
    PS_WATER = 70,
    PS_RIPPLE = 71,
    PS_TERRAIN_RAIN = 72,
};

// UpdateShader flag bits.
enum : int { UPDATESHADER_VERTEX = 1, UPDATESHADER_PIXEL = 2 };

// Reads "shader.shp" from the calling thread's current directory and rebuilds the tables: bit 0
// of `flags` the vertex side (declarations, vertex shaders), bit 1 the pixel side (element texts,
// pixel shaders), each only when the shader levels allow it. 1 when everything requested was
// created, 0 when the pack is missing or refused or any listed entry failed. The tables are
// emptied first: a missing, truncated or inconsistent pack leaves them empty (the version text
// stays as it was).
int UpdateShader(int flags);
// Releases every declaration and shader of the tables, frees the element texts and empties them.
void ReleaseShader();
// Sets both shader levels (2 when `enable` and the device reaches vs_2_0 and ps_2_0, else 0) and
// reloads the pack, or clears the device's declaration and shaders when the levels are below 2.
void SetHardwareShader(bool enable);

// Entry loaders on a pack in memory of `packSize` bytes. The entry name is matched without regard
// to the case of ASCII letters; the first matching entry wins. All return 1 on success, 0 when the
// entry is missing, the pack is malformed or the device refuses the shader.
//
// On a hit `text` receives a new zero-terminated copy of the entry (MemAlloc, freed with
// MemFree); on a miss it is left unchanged.
int LoadPSElement(const char* name, char*& text, const BYTE* pack, size_t packSize);
// Hand the entry's data to the device; `shader` receives what the device stores.
int LoadVertexShaderFromPack(const char* name, IDirect3DVertexShader9*& shader, const BYTE* pack, size_t packSize);
int LoadPixelShaderFromPack(const char* name, IDirect3DPixelShader9*& shader, const BYTE* pack, size_t packSize);

// Checks the header and that the directory can be walked to its end. An entry whose data lies
// outside the file does not fail the pack: that entry alone reads as missing. On failure `error`
// (when given) says what is wrong.
bool CheckShaderPack(const BYTE* pack, size_t packSize, std::string* error = nullptr);
// Finds an entry: its data offset and size in the pack. False when missing, when its data lies
// outside the file, or when the directory cannot be walked.
bool FindShaderPackEntry(const char* name, const BYTE* pack, size_t packSize, size_t* offset, size_t* size);

// The pack entry name of element index `index`, or null for an index that is not loaded.
const char* GetPSElementEntryName(int index);

// Held while the element-text table changes. Material builds on the engine loading thread read
// the element texts under it, so that a reload never frees a text that is being linked.
std::mutex& PSElementMutex();

}  // namespace D3D_Engine

// ---- The tables (read directly by the renderers) ----
extern IDirect3DVertexDeclaration9* g_lpVertexDeclaration[D3D_Engine::kVertexDeclarationSlots];
extern IDirect3DVertexShader9* g_lpVertexShader[D3D_Engine::kVertexShaderSlots];
extern IDirect3DPixelShader9* g_lpPixelShader[D3D_Engine::kPixelShaderSlots];
// Element texts by element index (zero-terminated, MemAlloc); guarded by PSElementMutex().
extern char* g_lpPSElement[D3D_Engine::kPSElementSlots];
