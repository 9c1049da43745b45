#pragma once
// The native declarations the generated engine bindings are compiled against: the engine headers
// of the bound classes and functions, and the small script-only helpers of entries that have no
// native function of their own (each named exactly as its Lua entry).
#include "script/ToluaSupport.h"
#include "script/engine/GeometryNative.h"
#include "script/engine/MathNative.h"
#include "script/engine/ShapesNative.h"
