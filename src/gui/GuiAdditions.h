#pragma once
// The GUI's added managers and window types, started after the GUI system and stopped before it:
// the image animation manager (its windows redrawn every pulse), the property animation manager
// (stepped once per time pulse, before the window tree) and the
// factories of the client's added window types. Main thread only.

// Creates the managers and registers the window types; safe to call again after StopGuiAdditions.
void StartGuiAdditions();
// Destroys the managers (every instance and definition goes with them).
void StopGuiAdditions();
// Steps the property animations; exceptions stay inside (logged).
void PulseGuiAdditions(float seconds);
