#pragma once
// A window whose drawing throws (a look that lacks a state, an area or an image it names) must not
// take the whole frame with it. While a frame is drawn, a window whose own geometry throws is noted
// and skipped, and the drawing goes on (WindowDrawing.h) up to the point where its picture would
// reach the screen; every window so noted is then left out of the drawing, with its children, and the
// frame drawn again without them, so any number of broken windows cost one more drawing in the frame
// that first meets them. The tracker also follows which
// window is drawing its own geometry: a drawing cut short elsewhere leaves that window out. A window stays left out until its look
// or its window renderer changes; each window and look is reported once. Main thread only.
#include <CEGUI/Event.h>
#include <CEGUI/String.h>

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace CEGUI {
class Window;
}

namespace gui {

class WindowDrawFailures {
public:
    WindowDrawFailures();
    ~WindowDrawFailures();
    WindowDrawFailures(const WindowDrawFailures&) = delete;
    WindowDrawFailures& operator=(const WindowDrawFailures&) = delete;

    // Call before each drawing of the frame: forgets which window was drawing.
    void BeginDrawing() { m_drawing.clear(); }
    // The window whose geometry was being built when the drawing stopped, or null.
    CEGUI::Window* Drawing() const { return m_drawing.empty() ? nullptr : m_drawing.back(); }
    // Leaves the window out of the drawing and says so (once a window and look); false when it was
    // already left out (the drawing failed again for another reason: give up for this frame).
    bool LeaveOut(CEGUI::Window* window, const std::string& why);
    size_t LeftOutCount() const { return m_leftOut.size(); }
    // Leaves out every window whose drawing failed in the drawing just made (NoteDrawFailure), each
    // drawn anew without it; whether any was left out.
    bool LeaveOutFailed();

    // Thrown out of a drawing whose picture would show what is to be left out (the children of a
    // window that failed, drawn after it): the drawing stops before anything reaches the screen.
    struct DrawnAgain {};
    // Notes that the window's own geometry could not be made (`why`), in the drawing under way.
    void NoteFailure(CEGUI::Window* window, const std::string& why);
    // The tracker of the drawing under way (while a Hidden lives), or null.
    static WindowDrawFailures* Current();

    // While it lives, the windows left out are not drawn: they count as hidden to the drawing, with
    // no event sent and nothing else changed. A window whose look or renderer changed is tried again.
    class Hidden {
    public:
        explicit Hidden(WindowDrawFailures& failures);
        ~Hidden();
        Hidden(const Hidden&) = delete;
        Hidden& operator=(const Hidden&) = delete;

    private:
        WindowDrawFailures* m_previous;
        std::vector<CEGUI::Window*> m_hidden;
    };

private:
    struct LeftOut {
        CEGUI::String look;
        CEGUI::String renderer;
    };
    std::vector<CEGUI::Window*> m_drawing;
    std::vector<std::pair<CEGUI::Window*, std::string>> m_failed;
    std::unordered_map<CEGUI::Window*, LeftOut> m_leftOut;
    std::vector<CEGUI::Event::Connection> m_connections;
};

}  // namespace gui
