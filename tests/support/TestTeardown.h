#pragma once
// One way for tests to take down what they started of the game, so that the next test in the same
// process starts from nothing (the test main fails a test that leaves singletons, devices or file
// directories behind).

namespace testsupport {

// The client's shutdown order (the GUI, the resources, the game manager), then every other registered
// singleton, newest first, which the client leaves to the end of the process; then the engine and its
// device, and the file layer forgets its directories. Safe to call when nothing was started.
void ReleaseGameState();

}  // namespace testsupport
