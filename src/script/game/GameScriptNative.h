#pragma once
// The native declarations the generated game bindings are compiled against: the headers of the
// bound classes, the data-table containers and map iterators, the constants, and the small
// script-only helpers of entries that have no native function of their own (each named exactly
// as its Lua entry).
#include "script/ToluaSupport.h"
#include "script/game/GamePackageConstants.h"
#include "script/game/MapIterator.h"
#include "script/game/MetaContainers.h"
