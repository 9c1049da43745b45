#pragma once
// Values of the game package's constants whose native owners are not part of the client yet.
// Each block moves to its owner's header when that subsystem provides the names (the compiler
// then reports the duplicate here).

// Patch download and update message codes (the first integer of OnUpdatePatchProcess).
#include "net/PatchUpdate.h"

// How a resource pool hands out loaded data (DataLoadType) and the sound kinds of the audio
// entries (EAudioKind).
#include "resources/AudioInfo.h"
#include "resources/BasePool.h"

// Object effect flag bits.
enum ObjEffectFlag {
    ObjEffect_Base = 2,
    ObjEffect_Mounts = 16,
};
