#pragma once
// The native side of the platform bridge entries of the game package.
#include "net/PlatformPromotion.h"
