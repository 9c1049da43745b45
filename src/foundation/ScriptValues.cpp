// The hand-over from freeing native code to the script host.
#include "foundation/ScriptValues.h"

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <string>

namespace {
std::atomic<ScriptValues::GoneHandler> g_scriptValuesGone{nullptr};
std::atomic<ScriptValues::NewValueHandler> g_scriptValuesNew{nullptr};

// Watched addresses and their serials. The count lets frees skip the lock while nothing is
// watched; it is written under the lock before the entry it counts.
std::mutex g_watchLock;
std::map<uintptr_t, uint64_t> g_watched;
uint64_t g_lastWatchSerial = 0;
std::atomic<size_t> g_watchedCount{0};

// Drops the watched addresses inside a freed block, so a later Watch of the same address gets a
// new serial. A length of 0 means the single address `first`.
void ForgetWatched(const void* first, size_t bytes) {
    if (g_watchedCount.load(std::memory_order_acquire) == 0)
        return;
    const uintptr_t begin = reinterpret_cast<uintptr_t>(first);
    std::lock_guard<std::mutex> guard(g_watchLock);
    auto it = g_watched.lower_bound(begin);
    // The distance from the start is compared instead of an end address, which could overflow.
    // lower_bound makes the subtraction non-negative. For a block of 16 bytes at 1000, entries
    // 1000..1015 go and 1016 stays.
    while (it != g_watched.end() && it->first - begin < (bytes ? bytes : 1))
        it = g_watched.erase(it);
    g_watchedCount.store(g_watched.size(), std::memory_order_release);
}
}  // namespace

namespace ScriptValues {

void SetGoneHandler(GoneHandler handler) {
    g_scriptValuesGone.store(handler, std::memory_order_release);
}

void Gone(const void* object) {
    if (!object)
        return;
    // The watch is dropped before the handler runs and also without one, so serials do not depend
    // on a host being installed.
    ForgetWatched(object, 0);
    if (GoneHandler handler = g_scriptValuesGone.load(std::memory_order_acquire))
        handler(object, 0);
}

void GoneRange(const void* first, size_t bytes) {
    if (!first || bytes == 0)
        return;
    ForgetWatched(first, bytes);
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

uint64_t Watch(const void* object) {
    if (!object)
        return 0;
    std::lock_guard<std::mutex> guard(g_watchLock);
    auto inserted = g_watched.emplace(reinterpret_cast<uintptr_t>(object), 0);
    // An address already watched keeps its serial. New serials start at 1, which leaves 0 free to
    // mean not watched.
    if (inserted.second) {
        inserted.first->second = ++g_lastWatchSerial;
        g_watchedCount.store(g_watched.size(), std::memory_order_release);
    }
    return inserted.first->second;
}

uint64_t WatchedSerial(const void* object) {
    if (!object)
        return 0;
    std::lock_guard<std::mutex> guard(g_watchLock);
    auto found = g_watched.find(reinterpret_cast<uintptr_t>(object));
    return found == g_watched.end() ? 0 : found->second;
}

std::string ScriptTextOfException(const std::string& what) {
    static const std::string kMark = " in function '";
    const size_t at = what.find(kMark);
    // The text must begin with a single word directly before the mark: an earlier space means the
    // phrase is part of an ordinary message, which is returned whole.
    if (at == std::string::npos || at == 0 || what.find(' ') < at)
        return what;
    const size_t place = what.find("' (", at + kMark.size());
    const size_t end = place == std::string::npos ? std::string::npos : what.find(") : ", place);
    if (end == std::string::npos)
        return what;
    // The 4 skips the length of ") : ". "E in function 'f' (x.cpp:3) : why" becomes "E: why".
    return what.substr(0, at) + ": " + what.substr(end + 4);
}

const char* DescribeNativeException(const char* entry) {
    // One buffer per thread keeps the returned pointer valid after this function ends, until the
    // thread's next call overwrites it.
    thread_local std::string message;
    try {
        const std::string prefix = std::string("error in function '") + (entry ? entry : "?") + "': ";
        try {
            // Rethrows the exception the caller is handling to find its type; with none being
            // handled, this would terminate the process.
            throw;
        } catch (const std::bad_alloc&) {
            message = prefix + "not enough memory";
        } catch (const std::exception& e) {
            message = prefix + ScriptTextOfException(e.what());
        } catch (...) {
            message = prefix + "native exception";
        }
    } catch (const std::bad_alloc&) {
        // Building the message can itself run out of memory, so this fallback is a literal that
        // needs no allocation.
        return "error in a native function: not enough memory";
    }
    return message.c_str();
}

void DescribeNativeException(const char* entry, char* message, size_t size) {
    std::snprintf(message, size, "%s", DescribeNativeException(entry));
}

}  // namespace ScriptValues
