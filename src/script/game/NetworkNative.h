#pragma once
// The native declarations of the network entries of the game package.
#include "net/DownloaderListener.h"
#include "net/GameNetworkManager.h"
