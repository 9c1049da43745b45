#pragma once
// A window manager small enough to be certain of, for tests that need one on their private X
// server: it maps windows that ask to be mapped, applies their configure requests, and puts a
// window full screen (the whole screen, no frame) when it asks through the desktop's window-state
// protocol (_NET_WM_STATE_FULLSCREEN, by message or by the property set before mapping), giving
// it back its place and size when it leaves. It maximises a window that asks (_NET_WM_STATE_MAXIMIZED_VERT
// and _HORZ) to the screen below a panel kPanelHeight pixels high; while full screen a window's
// maximised state is taken off its window state and given back as it leaves; the screen below the
// panel is its work area (_NET_WORKAREA). It says so on the root window the way window managers
// do, so that SDL talks to it. Runs on a thread of its own with a connection of its own to
// $DISPLAY, from Start until destruction.
#include <atomic>
#include <thread>

namespace testsupport {

class FullScreenWindowManager {
public:
    FullScreenWindowManager() = default;
    ~FullScreenWindowManager();
    FullScreenWindowManager(const FullScreenWindowManager&) = delete;
    FullScreenWindowManager& operator=(const FullScreenWindowManager&) = delete;

    // False when $DISPLAY does not open or another window manager runs there. Once it returns,
    // every map and configure request of a new window reaches this manager.
    bool Start();
    // How many times a window went full screen, and left it, so far (each counted once the
    // server has applied it).
    int FullScreenEntries() const { return m_entries.load(); }
    int FullScreenExits() const { return m_exits.load(); }
    int MaximisedChanges() const { return m_maximisedChanges.load(); }
    static constexpr unsigned kPanelHeight = 24;

private:
    void Run();

    void* m_display = nullptr;  // ::Display*
    int m_wake[2] = {-1, -1};
    std::thread m_thread;
    std::atomic<int> m_entries{0};
    std::atomic<int> m_exits{0};
    std::atomic<int> m_maximisedChanges{0};
};

}  // namespace testsupport
