/*
 * Tries both glibc limits even when the first is refused, and succeeds only if both took.
 */
#include "d3d9/D3D9HeapTuning.h"

#include <malloc.h>

bool D3D9TuneHeapForFrames() {
    const bool trim = mallopt(M_TRIM_THRESHOLD, static_cast<int>(kD3D9HeapTrimThreshold)) == 1;
    const bool pad = mallopt(M_TOP_PAD, static_cast<int>(kD3D9HeapTopPad)) == 1;
    return trim && pad;
}
