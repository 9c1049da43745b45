#pragma once
// The X primary selection as another X client sees it: reading it from whoever owns it, and owning
// it with a text of the test's own. Each works on a connection of its own to $DISPLAY.
#include <atomic>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

class XPrimarySelection {
public:
    XPrimarySelection() = default;
    ~XPrimarySelection();
    XPrimarySelection(const XPrimarySelection&) = delete;
    XPrimarySelection& operator=(const XPrimarySelection&) = delete;

    // The selection's text (UTF-8), asked of its owner; `pump` runs while the answer is awaited,
    // for an owner in the test's own process that answers only as its events are handled. Empty
    // without an owner, when the owner refuses, or when no answer comes within a generous bound.
    static std::string Read(const std::function<void()>& pump);
    // Takes the selection with `text` and answers for it on a thread of its own until destroyed
    // (or until another client takes the selection). False without a display.
    bool Own(const std::string& text);

private:
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace testsupport
