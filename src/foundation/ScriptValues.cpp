// The hand-over from freeing native code to the script host.
#include "foundation/ScriptValues.h"

#include <atomic>

namespace {
std::atomic<ScriptValues::GoneHandler> g_scriptValuesGone{nullptr};
std::atomic<ScriptValues::NewValueHandler> g_scriptValuesNew{nullptr};
}  // namespace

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

void SetNewValueHandler(NewValueHandler handler) {
    g_scriptValuesNew.store(handler, std::memory_order_release);
}

void NewValue(lua_State* state, const void* object) {
    if (!state)
        return;
    if (NewValueHandler handler = g_scriptValuesNew.load(std::memory_order_acquire))
        handler(state, object);
}

}  // namespace ScriptValues
