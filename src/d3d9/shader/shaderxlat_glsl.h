// The translator's "glsl" output profile: GLSL ES 1.00 text ("#version 100"; the requested name
// "glsl120" writes "#version 120" and leaves out what only GLSL ES needs).
//
// How Direct3D constant registers reach the program (the device's upload must follow this
// exactly: a mismatch gives wrong values and no error).
//
// Names: every register is "<vs|ps>_<letters><number>" (vs_c12, ps_r0, vs_oT1, ps_s0). Constant
// registers are not uniforms of their own: each one is a #define of an element of one of these
// arrays (prefix "vs" or "ps"), each declared only when it is not empty:
//
//   vs_uniforms_vec4_array   float registers of constant-table arrays reached by relative
//                            addressing, one array after the other ("#define ARRAYBASE_<first> <slot>")
//   vs_uniforms_vec4_l       single float registers declared low precision (precision block)
//   vs_uniforms_vec4_m       single float registers of medium or no declared precision
//   vs_uniforms_vec4_h       single float registers declared high precision
//   vs_uniforms_ivec4_m      single integer registers (uniform mediump ivec4)
//   vs_uniforms_bool_m       single boolean registers (uniform bool)
//   vs_const_array_<first>_<count>
//                            an array of registers defined in the byte code (DEF) that is reached
//                            by relative addressing: a uniform the device fills with those values
//
// The translation's uniform records (SHXLAT_translation::uniforms) come in exactly the order that
// assigns the elements:
//   1. One record per array (array_count > 0), in the order the arrays were declared. A record
//      with constant == 0 takes elements [slot, slot + array_count) of <prefix>_uniforms_vec4_array,
//      slot being the sum of array_count over the earlier records with constant == 0; register
//      index + k goes to element slot + k. A record with constant == 1 is the uniform named by its
//      name (<prefix>_const_array_<first>_<count>), element k holding register index + k, whose
//      values are the byte code's DEF values (SHXLAT_translation::constants).
//   2. One record per single register (array_count == 0), in ascending register number. Each goes
//      to the next free element, counted from 0, of the array of its kind: type 0 (float) by its
//      precision 0 -> _l, 1 -> _m, 2 -> _h; type 1 (int) -> _ivec4_m; type 2 (bool) -> _bool_m.
//   Registers of an array (step 1) have no single record: their #define names the array element.
//   Float registers are set with glUniform4fv, integer ones with glUniform4iv and boolean ones
//   with glUniform1i(v). An array record's precision field says the declared default precision
//   of arrays, or high when none was declared, while the array itself is then declared mediump
//   (highp in a vertex shader); the field does not choose the array.
//
// Precision: a vertex shader declares its temporaries, inputs and every float array but the low
// one highp, since Direct3D runs vertex shaders in 32-bit floats and a driver may run mediump in
// 16 bits; a pixel shader declares them mediump. The array names keep their letters either way.
// GlslUniformSlots() below computes this for a result; the device's upload may use it.
//
// Other names: samplers "uniform lowp sampler2D|samplerCube|sampler3D <prefix>_s<n>"; vertex
// inputs "attribute highp vec4 vs_v<n>"; varyings "Color<n>" (lowp) and "TexCoord<n>" (mediump)
// shared by both stages, other pixel shader 3.0 inputs keep their own register name.
#pragma once

#include "d3d9/shader/shaderxlat.h"

namespace shaderxlat {

// Where the registers of one uniform record live in a "glsl" program.
struct GlslUniformSlot {
    char array[48];  // name of the GLSL uniform array, e.g. "ps_uniforms_vec4_m"
    int element;     // first element of that array
    int count;       // registers (1 for a single register)
};

// Fills slots[0 .. result->uniform_count) for a successful "glsl" translation (vertex or pixel
// shader). Returns false, filling nothing, for a failed translation or another profile.
bool GlslUniformSlots(const SHXLAT_translation* result, GlslUniformSlot* slots);

}  // namespace shaderxlat
