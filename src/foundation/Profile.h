#pragma once
// A hierarchical profiler: the frame and the scripts open and close named samples; each node of
// the tree keeps its call count and time statistics, and the tree can be appended to an XML file.
// Nodes are matched by the ADDRESS of their name text, so pass string literals or texts that live
// as long as the process. Samples must be opened and closed on one thread, properly nested.

namespace Profile {

// Opens a sample under the current one for its lifetime. It is counted and timed when profiling
// is on or `force` is 1, and its parent has been counted.
class ProfileSample {
public:
    explicit ProfileSample(const char* name, int force = 0);
    ~ProfileSample();  // closes the current sample
    ProfileSample(const ProfileSample&) = delete;
    ProfileSample& operator=(const ProfileSample&) = delete;
};

}  // namespace Profile

// Turns profiling on and opens and closes the root sample "Root" once.
void ProfileStart();
// Appends the tree as XML (GB2312 declaration) to `path`, opened through the file layer in
// mode "a+b" (it lands in the Documents directory). Returns 1, 0 when the file cannot be opened or
// written.
int ProfileSave(const char* path);
// Turns profiling off and clears every node's counts and times, as at the process's start (the
// nodes stay: a name text's address may be opened again). Only while no sample is open; the
// profiler is process-wide, and a test starts from a clear one.
void ProfileReset();
