// The "bytecode" output profile: the output is the input byte code itself, from the version
// token to the end. It shares the "d3d" profile's register and array names.
#include "d3d9/shader/shaderxlat_common.h"
#include "d3d9/shader/shaderxlat_d3d.h"

namespace shaderxlat {

const TranslatorProfile kProfileBytecode = {
    "bytecode",
    BytecodeStart,      // on_start
    nullptr,            // on_end
    nullptr,            // on_phase
    nullptr,            // declare_register
    nullptr,            // declare_array
    nullptr,            // declare_const_array
    nullptr,            // declare_uniform
    nullptr,            // declare_sampler
    nullptr,            // declare_attribute
    BytecodeFinalize,   // on_finalize
    D3DRegisterName,    // register_name
    D3DConstArrayName,  // const_array_name
    nullptr,            // emitters: nothing is written per instruction
};

}  // namespace shaderxlat
