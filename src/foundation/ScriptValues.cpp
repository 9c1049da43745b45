// The hand-over from freeing native code to the script host.
#include "foundation/ScriptValues.h"

#include <atomic>

namespace {
std::atomic<ScriptValues::GoneHandler> g_scriptValuesGone{nullptr};
}

namespace ScriptValues {

void SetGoneHandler(GoneHandler handler) {
    g_scriptValuesGone.store(handler, std::memory_order_release);
}

void Gone(const void* object) {
    if (!object)
        return;
    if (GoneHandler handler = g_scriptValuesGone.load(std::memory_order_acquire))
        handler(object, 0);
}

void GoneRange(const void* first, size_t bytes) {
    if (!first || bytes == 0)
        return;
    if (GoneHandler handler = g_scriptValuesGone.load(std::memory_order_acquire))
        handler(first, bytes);
}

}  // namespace ScriptValues
