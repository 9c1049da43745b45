#pragma once
// Heap settings for drawing on a software GL (Mesa's llvmpipe). Each draw whose fragment state
// changed copies a state block of some 33 KB into the frame's scene and takes fresh 64 KB scene
// blocks; they are all freed at the end of the frame. With glibc's defaults the heap is then
// trimmed and the next frame faults every page in again, which made most of the drawing
// thread's time kernel time. A higher trim threshold and top pad keep those pages between
// frames, within a bound that stays small beside the client's working set.
#include <cstddef>

// The values in force after the tuning.
constexpr size_t kD3D9HeapTrimThreshold = 32u * 1024u * 1024u;
constexpr size_t kD3D9HeapTopPad = 8u * 1024u * 1024u;

// Applies them (mallopt). Call once at start-up, before any GL context exists; false when the C
// library refused a value.
bool D3D9TuneHeapForFrames();
