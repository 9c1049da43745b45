#pragma once
// The native side of Location.pkg: the location poller's start, stop and per-frame poll.
#include "platform/LocationManager.h"
