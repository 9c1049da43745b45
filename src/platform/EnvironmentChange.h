#pragma once
// Changing the process's environment safely. glibc's getenv reads the environment without a
// lock, and a setenv that adds or removes a variable may move the array it reads: a thread reading
// the environment while another changes it can read freed memory. The client therefore changes
// its environment only while it has no thread but the one that changes it (at the start, before
// any other), and refuses to otherwise.

namespace platform {

// How many threads the process has (the entries of /proc/self/task); 0 when they cannot be counted.
int CountProcessThreads();

// Sets the variable `name` to `value`, or removes it when `value` is null, when the process has
// no thread but the calling one; otherwise changes nothing and returns false.
bool ChangeEnvironmentAlone(const char* name, const char* value);

}  // namespace platform
