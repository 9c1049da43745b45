// The "arb1" output profile (ARB assembly for desktop OpenGL; "nv2", "nv3" and "nv4" resolve to
// it). OpenGL ES 2.0 cannot run that assembly, so the entry only keeps the name known: every
// translation with it records an error at its start.
#include "d3d9/shader/shaderxlat_common.h"

namespace shaderxlat {

const TranslatorProfile kProfileARB1 = {
    "arb1",
    UnbuiltProfileStart,  // on_start
    nullptr,              // on_end
    nullptr,              // on_phase
    nullptr,              // declare_register
    nullptr,              // declare_array
    nullptr,              // declare_const_array
    nullptr,              // declare_uniform
    nullptr,              // declare_sampler
    nullptr,              // declare_attribute
    nullptr,              // on_finalize
    nullptr,              // register_name
    nullptr,              // const_array_name
    nullptr,              // emitters
};

}  // namespace shaderxlat
