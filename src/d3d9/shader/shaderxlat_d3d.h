// Operations of the translator's "d3d" and "bytecode" output profiles that other table entries
// share. Internal to the translator, like shaderxlat_common.h.
#pragma once

#include "d3d9/shader/shaderxlat_common.h"

namespace shaderxlat {

// Register names without a shader prefix ("c12", "oPos", "aL") and arrays of defined constants
// ("c_array_<first>_<count>"): the names of both profiles. New blocks, null when out of memory.
char* D3DRegisterName(TranslateContext* ctx, int regtype, int regnum);
char* D3DConstArrayName(TranslateContext* ctx, int base, int size);

// "bytecode": on_start (relative addressing needs no constant table) and on_finalize (the
// output is the input byte code, from the version token to the end, unchanged). The profile
// has no emitters and no declarations.
void BytecodeStart(TranslateContext* ctx, const char* requested_profile);
void BytecodeFinalize(TranslateContext* ctx);

}  // namespace shaderxlat
