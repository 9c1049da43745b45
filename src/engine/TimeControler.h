#pragma once
// Time controllers: shared animation clocks in one process-wide, spin-locked table. Each turns
// the frame's elapsed time into a step (a constant, or the time times a rate) and applies it to
// the bone-group animation clips and mesh parameters bound to it; LoopTime advances them all.
#include "engine/SceneServices.h"
#include "foundation/Win32Types.h"

namespace D3D_Engine {

// What a controller drives.
struct tTimeObject {
    int32_t iKind;   // 0 bone-group animation clip, 1 mesh parameter, 2 bare number
    void* lpTarget;  // the bone group or the mesh
    int32_t iParam;  // clip index or mesh parameter number
};

// The step is the rate itself (mode 0) or the elapsed time times the rate (mode 1); any other
// mode gives 0. Returns the new controller's index, or 0xFFFFFFFF when memory runs out.
UINT CreateTimeControler(int mode, float rate);
// Sets mode and rate and plays the controller. 1, or 0 for a bad index.
int SetTimeControler(UINT index, int mode, float rate);
// Either output may be null. 1, or 0 for a bad index.
int GetTimeControler(UINT index, int* mode, float* rate);
// Frees the controller and its bindings; the index is reused. 1, or 0 for a bad index.
int DeleteTimeControler(UINT index);
// The active flag: 0 pauses. 1, or 0 for a bad index.
int PlayTimeControler(UINT index, int value);
// Each binding call toggles: binding the same thing twice unbinds it. 1 when the controller
// exists (0 also for a null target or when memory runs out).
int BindTimeControler(UINT index, CBoneGroup* group, UINT clip);
// The bone group and clip of a handle; 0 for a null handle, no group or clip -1.
int BindTimeControler(UINT index, TBoneGroupHandle* handle);
int BindTimeControler(UINT index, CMesh* mesh, DWORD param);
// Scripts pass the number by value, so there is nothing the controller could drive: nothing is
// bound. 1 when the controller exists.
int BindTimeControler(UINT index, float number);
// Number of bindings of a controller (0 for a bad index).
UINT GetTimeControlerBindingCount(UINT index);
// Advances every playing controller by the seconds since the previous LoopTime.
void LoopTime();
// Advances every playing controller by `time`.
void LoopTime(float time);
// The time of the last LoopTime.
float GetLoopTime();

}  // namespace D3D_Engine
