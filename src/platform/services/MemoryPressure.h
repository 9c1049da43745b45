#pragma once
// Memory warnings from the desktop: low-memory-monitor's warnings (org.freedesktop.LowMemoryMonitor
// on the system bus, what GLib's memory monitor reads) while it runs; else the kernel's memory
// pressure-stall information: a trigger on 150 ms of stalls within 2 s where the kernel lets the
// client set one, else the same measure read from the file every 2 s. Reports closer together than
// 30 s make one pressure episode, and an episode raises one warning.
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

// Where the kernel's pressure is read ("/proc/pressure/memory") and how often when it is read
// rather than triggered; tests point it at a file of their own. Empty and 0 restore the defaults.
void SetMemoryPressureSource(const std::string& path, int pollMilliseconds);
// The clock that measures the quiet between reports, in milliseconds; null restores the
// monotonic clock.
void SetMemoryPressureClock(std::function<int64_t()> milliseconds);
// Waits up to `timeoutMs` until the memory monitor has seen `count` pressure reports since the
// services started (tests).
bool WaitForMemoryPressureReports(int count, int timeoutMs);
// What the memory monitor listens to: "low-memory-monitor", "kernel trigger", "kernel poll", or
// "none"; "" before it knows. Waits up to `timeoutMs` until it is `source` (tests).
bool WaitForMemoryPressureSource(const std::string& source, int timeoutMs);

}  // namespace platform
