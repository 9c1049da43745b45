#pragma once
// A load that its owner may give up while it runs. A scene loads on a thread of its own, and the
// client's end gives up a scene still loading and then waits for that thread: a picture of the
// largest size decodes for tens of seconds, which the end would wait out for nothing. So the thread
// that loads names, for the time it loads, what tells it that its load was given up (a
// LoadStopScope), and the long steps of a load (a picture's decode, row by row) ask between their
// pieces and stop, failing what they load. Outside a scope nothing is given up.
#include <functional>

namespace D3D_Engine {

class LoadStopScope {
public:
    // `givenUp` is asked from this thread only, while the scope stands; scopes nest.
    explicit LoadStopScope(std::function<bool()> givenUp);
    ~LoadStopScope();
    LoadStopScope(const LoadStopScope&) = delete;
    LoadStopScope& operator=(const LoadStopScope&) = delete;

private:
    friend bool LoadGivenUp();
    std::function<bool()> m_givenUp;
    const LoadStopScope* m_outer;
};

// Whether the load running on this thread has been given up (an outer scope's owner counts too).
bool LoadGivenUp();

}  // namespace D3D_Engine
