#pragma once
// The signals that ask the client to end: SIGINT (Ctrl+C in the terminal) and SIGTERM (a
// desktop's or a supervisor's request). Either ends the client as a closed window does, in order
// (the scripts told, the files flushed), and the process then reports the signal in its exit
// status as a shell expects: 128 + the signal's number. A second such signal, either, while the
// client ends ends it at once.
namespace platform {

// Catches SIGINT and SIGTERM for the whole process (the client's `main`, before anything starts).
void CatchEndSignals();
// The signal that asked the client to end, 0 while none has.
int EndSignal();
// The signal while the frame loop has not yet begun the end it asks for (EndTakenUp), else 0: what
// runs in the frame meanwhile (a script that never returns, a message box) stops for it.
int EndSignalWaiting();
// The frame loop begins the end (the shell, when it sees EndSignal).
void EndTakenUp();
// "SIGINT", "SIGTERM", else "a signal".
const char* EndSignalName(int signal);
// 128 + the signal when one asked the client to end, else `status`.
int ExitStatusAfterSignal(int status);

}  // namespace platform
