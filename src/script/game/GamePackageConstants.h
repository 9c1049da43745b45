#pragma once
// Values of the game package's constants whose native owners are not part of the client yet.
// Each block moves to its owner's header when that subsystem provides the names (the compiler
// then reports the duplicate here).

// Patch download and update message codes (the first integer of OnUpdatePatchProcess).
#include "net/PatchUpdate.h"

// How a resource pool hands out loaded data.
namespace DataLoadType {
enum {
    PreLoadData = 1,
    CloneData = 2,
    ShareData = 3,
};
}

// Sound kinds of the audio entries.
enum EAudioKind {
    EAudio_Music = 0,
    EAudio_SoundEffect = 1,
    EAudio_NpcVoice = 2,
};

// Object effect flag bits.
enum ObjEffectFlag {
    ObjEffect_Base = 2,
    ObjEffect_Mounts = 16,
};
