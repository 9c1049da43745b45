#pragma once
// The signals that ask the client to end: SIGINT (Ctrl+C in the terminal), SIGTERM (a desktop's
// or a supervisor's request) and SIGHUP (the terminal closed). Each ends the client as a closed window does, in order
// (the scripts told, the files flushed), and the process then reports the signal in its exit
// status as a shell expects: 128 + the signal's number. A second such signal, any, while the
// client ends ends it at once.
namespace platform {

// Catches SIGINT, SIGTERM and SIGHUP for the whole process (the client's `main`, before anything starts);
// a SIGHUP the process started with ignored (nohup) stays ignored.
void CatchEndSignals();
// The signal that asked the client to end, 0 while none has.
int EndSignal();
// Whether an end signal or a script (AskToEnd) asked the client to end.
bool EndRequested();
// 1 while the client was asked to end (EndRequested) and the frame loop has not yet begun that end
// (TakeUpEnd), else 0: what runs in the frame meanwhile (a script that never returns, a message
// box) stops for it.
int EndRequestWaiting();
// The frame loop takes the end up, once it sees EndRequested, and so begins it: true when it has it
// (now or before). False when the end grace (EndGrace.h) has already taken it, ending the client
// without the frame loop: the caller then does nothing more of the end, which is under way on the
// grace's thread.
bool TakeUpEnd();
// The frame loop ends on its own (its last frame, a closed window, the display gone): the end's grace
// (EndGrace.h) runs from now, so that what runs in the end (the GUI's teardown, a script's destruction
// handler) keeps to it (EndPastGrace). This end is no request: EndRequested and EndRequestWaiting stay
// as they were, so no script is stopped for it before the grace has passed. A request the loop has
// not seen yet (a signal during its last frame) is taken up here (TakeUpEnd), and the grace runs from
// that request. False when the end grace has already ended the client without the frame loop (a
// request came and was not taken up in time): the caller then does nothing more of the end.
bool EndWithoutRequest();
// The end grace gives up on the frame loop: true when an end was asked for and the loop has not
// taken it up, which it then never does (TakeUpEnd answers false).
bool EndCutWithoutFrame();
// Waits until the client is asked to end (an end signal or AskToEnd); for the end grace's thread.
// Returns at once when it has been asked already.
void WaitForEndRequest();
// "SIGINT", "SIGTERM", "SIGHUP", else "a signal".
const char* EndSignalName(int signal);
// A script asks the client to end (its os.exit): the frame loop ends as after a closed window, in
// order, and the process exits with `status` (its low 8 bits, as the shell sees them). It is an end
// request as a signal's is (EndRequested, EndRequestWaiting). The first request holds; a signal's
// status goes before it.
void AskToEnd(int status);
// The status a script asked to end with, -1 while none has.
int EndStatusAsked();
// 128 + the signal when one asked the client to end, else the status a script asked for, else
// `status`.
int ExitStatusAfterSignal(int status);

}  // namespace platform
