/*
 * Holds a table of shader assembly texts, each paired with a name, as constant data that other
 * code loops over or looks up by name. Four vertex shaders come first and four pixel shaders
 * follow, and together they cover matrix transforms, lighting, fog, texture lookups, comparisons
 * and scalar arithmetic. The texts also vary the syntax a parser must accept: comments in both
 * styles, #define aliases, negated operands, and write masks in xyzw and rgba letters. Nothing is
 * assembled here, so a mistake in a text shows only when a user of the table assembles it.
 */
#pragma once
// Assembly texts in the style of the engine's shaders (vs_2_0 / ps_2_0, the engine's constant
// registers), used by the shader tests, the parser benchmark and the fuzz seed corpus.
#include <cstddef>

// Both pointers refer to string literals, which live as long as the program, so a sample can be
// copied freely and nothing has to be freed.
struct EngineShaderSample {
    // Serves as a key as well as a label: the link test in GlslOutputTest.cpp picks its shader
    // pairs by these names, so a renamed sample must be renamed there too.
    const char* name;
    // One string with a newline after each instruction. The version line comes first apart from
    // comments, as in vs_diffuse_fog, which opens with a comment line.
    const char* text;
};

// The outputs and inputs matter across entries, because vertex and pixel samples are linked in
// pairs. vs_specular writes oD0, oT0 and oT1, which is all that ps_two_layers_fog reads, whereas
// vs_diffuse_fog writes no oT1 and so cannot feed ps_normal_map. Adding or removing an output can
// therefore change which pairs link. Being inline, the table is one shared object however many
// source files include the header.
inline const EngineShaderSample kEngineShaderSamples[] = {
    {"vs_transform_tex", "vs_2_0\n"
                         "dcl_position v0\n"
                         "dcl_texcoord v1\n"
                         "m4x4 oPos, v0, c0\n"
                         "mov oT0.xy, v1\n"},

    {"vs_diffuse_fog", "// one scene light, ambient and linear fog\n"
                       "vs_2_0\n"
                       "#define LIGHTDIR c200\n"
                       "#define LIGHTCOL c201\n"
                       "dcl_position v0\n"
                       "dcl_normal v1\n"
                       "dcl_texcoord v2\n"
                       "m4x4 r0, v0, c0\n"
                       "mov oPos, r0\n"
                       "m3x3 r1.xyz, v1, c4\n"
                       "nrm r2.xyz, r1\n"
                       "dp3 r3.x, r2, -LIGHTDIR\n"
                       "max r3.x, r3.x, c240.x\n"
                       "mad r4, LIGHTCOL, r3.x, c190\n"
                       "min oD0, r4, c240.z\n"
                       "mov oT0.xy, v2\n"
                       "add r5.x, r0.w, -c182.x   ; distance past the fog start\n"
                       "mul r5.x, r5.x, c182.y\n"
                       "sub oFog, c240.z, r5.x\n"},

    {"vs_specular", "vs_2_0\n"
                    "dcl_position v0\n"
                    "dcl_normal v1\n"
                    "dcl_color v2\n"
                    "dcl_texcoord v3\n"
                    "dcl_texcoord1 v4\n"
                    "m4x4 oPos, v0, c0\n"
                    "add r0.xyz, c195, -v0\n"
                    "dp3 r0.w, r0, r0\n"
                    "rsq r0.w, r0.w\n"
                    "mul r0.xyz, r0, r0.w\n"
                    "add r1.xyz, r0, -c200\n"
                    "nrm r2.xyz, r1\n"
                    "dp3 r3.y, v1, r2\n"
                    "dp3 r3.x, v1, -c200\n"
                    "mov r3.w, c202.w\n"
                    "lit r4, r3\n"
                    "mad r5, r4.y, c201, c190\n"
                    "mul oD0, r5, v2\n"
                    "mul oD1, r4.z, c202\n"
                    "mov oT0.xy, v3\n"
                    "mov oT1.xy, v4\n"},

    {"vs_wave", "vs_2_0\n"
                "dcl_position v0\n"
                "dcl_texcoord v1\n"
                "mul r0.x, v0.x, c10.x\n"
                "add r0.x, r0.x, c10.y\n"
                "frc r0.xy, r0.x\n"
                "mad r0.x, r0.x, c11.x, c11.y\n"
                "sincos r1.xy, r0.x, c12, c13\n"
                "mov r2, v0\n"
                "mad r2.y, r1.y, c10.z, v0.y\n"
                "m4x4 oPos, r2, c0\n"
                "slt r3, v0, c240.x\n"
                "sge r4, v0, c240.x\n"
                "add r3, r3, r4\n"
                "mov oT0, v1\n"
                "mov oT1, r3\n"
                "exp r5, r0.x\n"
                "log r6, r0.x\n"
                "mov oT2.xy, r5\n"
                "mov oT3.xy, r6\n"},

    {"ps_texture_diffuse", "ps_2_0\n"
                           "dcl t0\n"
                           "dcl v0\n"
                           "dcl_2d s0\n"
                           "texld r0, t0, s0\n"
                           "mul r0, r0, v0\n"
                           "mov oC0, r0\n"},

    {"ps_two_layers_fog", "ps_2_0\n"
                          "; base map, detail map, blended by vertex alpha, with the fog colour\n"
                          "dcl t0.xy\n"
                          "dcl t1.xy\n"
                          "dcl v0\n"
                          "dcl_2d s0\n"
                          "dcl_2d s1\n"
                          "texld r0, t0, s0\n"
                          "texld r1, t1, s1\n"
                          "lrp r2, v0.w, r1, r0\n"
                          "mul_pp r2.rgb, r2, v0\n"
                          "mul r2.rgb, r2, c0\n"
                          "lrp r3.rgb, c31.x, r2, c30\n"
                          "mov r3.a, r2.a\n"
                          "mov oC0, r3\n"},

    {"ps_normal_map", "ps_2_0\n"
                      "#define HALF c5.y\n"
                      "#define TWO c5.w\n"
                      "dcl t0.xy\n"
                      "dcl t1.xyz\n"
                      "dcl_2d s0\n"
                      "dcl_2d s1\n"
                      "texld r0, t0, s0\n"
                      "texld r1, t0, s1\n"
                      "add r1.xyz, r1, -HALF\n"
                      "mul r1.xyz, r1, TWO\n"
                      "nrm r2.xyz, r1\n"
                      "dp3_sat r3.x, r2, t1\n"
                      "mad r4.rgb, r3.x, c4, c0\n"
                      "mul r0.rgb, r0, r4\n"
                      "mov oC0, r0\n"},

    {"ps_alpha_cut", "ps_2_0\n"
                     "dcl t0.xy\n"
                     "dcl v0\n"
                     "dcl_cube s0\n"
                     "texld r0, t0, s0\n"
                     "add r1, r0.a, -c6.x\n"
                     "cmp r2, r1, r0, c5.x\n"
                     "rcp r3.x, v0.w\n"
                     "rsq r3.y, v0.w\n"
                     "max r3.z, r3.x, r3.y\n"
                     "min r3.w, r3.x, r3.y\n"
                     "abs r4, r3\n"
                     "pow r5.x, r4.x, c5.w\n"
                     "dp4 r5.y, r4, c7\n"
                     "mad_sat r2.rgb, r2, r5.x, r5.y\n"
                     "mov oC0, r2\n"},
};

// Taken from the array's size, so a new entry is counted without further edits. The division works
// only while kEngineShaderSamples is a true array; on a pointer it would give a wrong count.
inline constexpr size_t kEngineShaderSampleCount = sizeof(kEngineShaderSamples) / sizeof(kEngineShaderSamples[0]);
