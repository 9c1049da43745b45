#pragma once
// Program selection, link cache and uniform upload of the device.
//
// Entry points for the draw path (members of IDirect3DDevice9, defined in D3D9Program.cpp):
//   bool SelectProgram();  // step 2 of a draw: pairs the current vertex and pixel shader (or the
//                          // shaders generated from the fixed-function state), links the pair
//                          // once, binds it; false when there is no pair or it does not link
//                          // (the previous program then stays bound and current).
//   void UploadUniforms(); // step 3: the dirty constant registers of translated shaders, or the
//                          // matrices, fog, texture factor and stage constants of generated ones.
// After them the device's current program block (`_ShaderProgram`) holds the attribute
// locations (usage x 8 + usage index) and the uniform locations in the order below.
#include "d3d9/D3D9Types.h"
#include "d3d9/D3D9VertexShader.h"

#include <string>
#include <vector>

// Positions in `_ShaderProgram::uniformLocations`.
enum D3D9UniformPosition {
    D3D9_UNIFORM_VS_LOW = 0,    // vs_uniforms_vec4_l, _m, _h
    D3D9_UNIFORM_VS_ARRAY = 3,  // vs_uniforms_vec4_array
    D3D9_UNIFORM_PS_LOW = 4,    // ps_uniforms_vec4_l, _m, _h
    D3D9_UNIFORM_WVP = 7,
    D3D9_UNIFORM_WORLD = 8,
    D3D9_UNIFORM_FOGVMZ = 9,
    D3D9_UNIFORM_FOGRANGE = 10,
    D3D9_UNIFORM_FOGCOLOR = 11,
    D3D9_UNIFORM_TFACTOR = 12,
    D3D9_UNIFORM_TEXMATRIX0 = 13,    // unitexcoordmat0..7
    D3D9_UNIFORM_CONSTANT0 = 21,     // uniconstant0..7
    D3D9_UNIFORM_SAMPLER0 = 29,      // the pixel shader's sampler list, entries 0..15
    D3D9_UNIFORM_ALPHAREF = 45,      // unialpharef: ALPHAREF (0..255) of the alpha-test variants
    D3D9_UNIFORM_TARGETHEIGHT = 46,  // unitargetheight: the current target's height (vPos)
    D3D9_UNIFORM_VIEWPROJ = 47,      // univpmat: view x projection of blended positions
    D3D9_UNIFORM_WORLDMATS = 48,     // uniworldmats: the world matrices of vertex blending
    D3D9_UNIFORM_COUNT = 49,
};

// Uniform names of positions 0..28.
extern const char* const kD3D9UniformNames[D3D9_UNIFORM_SAMPLER0];

// The constant registers a shader's uniform list reads, packed the way the translator lays out
// its uniform arrays: single registers into the low, medium or high array by precision in list
// order, arrays one after another into the array buffer. Registers outside the register file
// read as zero, so that every later register keeps its position. Pixel shaders have no array
// upload: their array entries take no position in the single-register arrays.
struct D3D9PackedConstants {
    std::vector<float> registers[4];  // low, medium, high, arrays; 4 floats per register
    int Count(int buffer) const { return static_cast<int>(registers[buffer].size() / 4); }
};
void D3D9PackConstants(const D3D9ShaderUniform* uniforms, int count, const float (*file)[4], int fileSize, bool singles,
                       bool arrays, bool pixel, D3D9PackedConstants* out);

// Fog scale and bias for the generated vertex shader: with d = -(view-space z) the shader's fog
// factor is clamp(d * range[0] + range[1], 0, 1), (end - d) / (end - start) for end > start.
void D3D9FogRange(bool enabled, float start, float end, float range[2]);
// The alpha test as GLSL: a statement that discards the fragment unless `colour`.a (in 0..255
// steps) passes `func` against the float uniform unialpharef; empty for D3DCMP_ALWAYS.
std::string D3D9AlphaTestStatement(DWORD func, const char* colour);
// A translated pixel shader's text with the alpha test applied after its colour is written: its
// main function renamed and called from a new one that tests the colour.
std::string D3D9AlphaTestVariantText(const std::string& text, DWORD func);

// A pixel shader's text whose `missing` varyings (ones its vertex shader does not write) read
// Direct3D's defaults instead: colours 1, the fog pair "no fog", everything else 0.
std::string D3D9DefaultInputsText(const std::string& text, const std::vector<std::string>& missing);

// A pixel shader's text whose reads of the `empty` samplers (ones with no texture set) are the
// constant such a read returns, (0, 0, 0, 1): the software renderer then neither filters nor
// fetches for them, and every value the shader computes stays the same.
std::string D3D9EmptySamplersText(const std::string& text, const std::vector<std::string>& empty);

// A D3DCOLOR as (red, green, blue, alpha) in 0..1.
void D3D9ColorToVector(DWORD colour, float out[4]);
