#pragma once
// Values of the game package's constants whose native owners are not part of the client yet.
// Each block moves to its owner's header when that subsystem provides the names (the compiler
// then reports the duplicate here).

// Patch download and update message codes (the first integer of OnUpdatePatchProcess).
enum PatchMessageCode {
    PDLWM_STARTDOWNLOAD = 37888,
    PDLWM_DOWNLOADING = 37889,
    PDLWM_ENDDOWNLOAD = 37890,
    PDLWM_STOPDOWNLOAD = 37891,
    PDLWM_FAILEDDOWNLOAD = 37892,
    PWM_READYFORBEGIN = 29696,
    PWM_READYFORDOWNLOAD = 29697,
    PWM_READYFORUPDATE = 29698,
    PWM_READYFORRUN = 29699,
    PUWM_STARTUPDATE = 33792,
    PUWM_UPDATING = 33793,
    PUWM_ENDUPDATE = 33794,
    PUWM_STOPUPDATE = 33795,
    PUWM_CHECKUPDATE = 33796,
    PUWM_VERSIONUPDATED = 25600,
    PUWM_NEWESTVERSION = 25601,
    PUWM_PATCHSUCCESS = 25602,
    PUWM_PATCHFINISH = 25603,
    PUWM_PATCHFAILED = 25604,
    PUWM_DOWNLOADVERFILEFAILED = 25605,
    PUWM_OPENVERFILEFAILED = 25606,
    PUWM_CHECKVERSIONFAILED = 25607,
    PUWM_CHECKSIGNFILEFAILED = 25608,
};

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
