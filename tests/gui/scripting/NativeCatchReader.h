#pragma once
// Whether a compiled function catches C++ exceptions itself: its unwind information (the frame
// description the unwinder finds for its address, and that frame's language-specific data) names a
// catch clause for some call inside it. Cleanups (destructors run while an exception passes) and
// exception specifications are no catch. False when the function has no unwind information or it
// cannot be read. Read for the GCC-built library Debian ships: clang writes noexcept and cleanup-only
// frames as catch-alls.

namespace guitest {

bool CatchesExceptions(const void* function);

}  // namespace guitest
