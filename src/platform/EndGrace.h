#pragma once
// The end a frame cannot hold. An end signal (or a script's os.exit) is taken up by the frame loop
// between two frames; a script is stopped a second after it (the script host's hook), but a native
// call that runs long (a library's search, a blocking wait) sees no hook and would hold the frame,
// and the end, for as long as it runs. The end grace's thread waits for each end request: when the
// frame loop has not taken it up within the grace, it ends the client itself, without the main
// thread: it says so in one line, runs the duties the client gave it in order (the parts of the
// orderly end that are safe from another thread: a patch install's commit let finish, the logs
// held whole, the services stopped), flushes the open streams and ends the process with the
// status the orderly end would have had (128 + the signal, or the status os.exit asked for). The
// main thread, stuck where it is, is not waited for; the process's end watch (EndingWatch.h)
// bounds the duties as it bounds the orderly end.
#include <chrono>
#include <functional>
#include <vector>

namespace platform {

struct EndDuty {
    const char* what;  // the end watch's name for the step, a string that lives as long as the process
    std::function<void()> run;
};

// Enables the grace for the process (the client's `main`, once): `grace` from each end request,
// then `duties` in order. The thread starts at StartEndGrace.
void EnableEndGrace(std::chrono::milliseconds grace, std::vector<EndDuty> duties);
// Starts the grace's thread, once, when enabled: after the start's steps that must run while the
// process has no other thread (EndingWatch::StartStage calls it). A request made before is not lost.
void StartEndGrace();
// Whether the grace of the end request has passed, whether the frame loop took the end up or not:
// what the orderly end still has to free (the GUI's windows) is then left to the process's end.
bool EndPastGrace();

}  // namespace platform
