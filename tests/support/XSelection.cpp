/*
 * Plays both sides of the X selection exchange, each on a connection of its own. Read asks the
 * owner to convert the selection into a property on a hidden window, then waits for the
 * notification and fetches the property. Own takes the selection and starts a thread that hands
 * incoming requests to Answer, which writes the property and sends that notification. The thread
 * runs until the destructor raises `m_stop` or another client takes the selection, and it closes
 * the connection itself.
 */
#include "support/XSelection.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <chrono>

namespace testsupport {

namespace {

::Window MakeWindow(::Display* display) {
    // Never mapped, so nothing appears on the screen; the window only gives the selection an owner
    // or a requestor.
    return XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0);
}

// Answers one request for the selection: the text as UTF-8 or Latin text, the list of targets, or a
// refusal (no property) for anything else.
void Answer(::Display* display, const XSelectionRequestEvent& request, const std::string& text) {
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom targets = XInternAtom(display, "TARGETS", False);
    XSelectionEvent reply = {};
    reply.type = SelectionNotify;
    reply.requestor = request.requestor;
    reply.selection = request.selection;
    reply.target = request.target;
    reply.time = request.time;
    // A requestor may name no property, as old clients do; the convention then is to store the
    // answer under the target's own name.
    reply.property = request.property == None ? request.target : request.property;
    if (request.target == utf8 || request.target == XA_STRING) {
        XChangeProperty(display, request.requestor, reply.property, request.target, 8, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(text.data()), static_cast<int>(text.size()));
    } else if (request.target == targets) {
        // Xlib takes format 32 data as an array of longs, which is what Atom is, so the array can
        // be passed as it stands.
        const Atom offered[] = {targets, utf8, XA_STRING};
        XChangeProperty(display, request.requestor, reply.property, XA_ATOM, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(offered), 3);
    } else {
        reply.property = None;
    }
    XSendEvent(display, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
    XFlush(display);
}

}  // namespace

XPrimarySelection::~XPrimarySelection() {
    // The flag has to be up before the join, or the thread would go on serving; its poll wakes at
    // least every 20 ms to look. The join also keeps `this`, which the thread uses, alive long
    // enough.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
}

std::string XPrimarySelection::Read(const std::function<void()>& pump) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return std::string();
    const ::Window window = MakeWindow(display);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    const Atom property = XInternAtom(display, "TEST_SELECTION", False);
    XConvertSelection(display, XA_PRIMARY, utf8, property, window, CurrentTime);
    XFlush(display);
    std::string text;
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < bound) {
        if (pump)
            pump();
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type != SelectionNotify || event.xselection.requestor != window)
                continue;
            answered = true;
            // A refusal is an answer too: this leaves the inner loop, and `answered` then ends the
            // outer one with the text still empty.
            if (event.xselection.property == None)
                break;
            Atom type = None;
            int format = 0;
            unsigned long count = 0, after = 0;
            unsigned char* data = nullptr;
            // The length is counted in 32-bit units, so up to 4 MiB are read; True deletes the
            // property once it has been read to its end.
            if (XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                                   &after, &data) == Success &&
                data) {
                text.assign(reinterpret_cast<const char*>(data), count);
                XFree(data);
            }
        }
    }
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    return text;
}

bool XPrimarySelection::Own(const std::string& text) {
    ::Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    const ::Window window = MakeWindow(display);
    XSetSelectionOwner(display, XA_PRIMARY, window, CurrentTime);
    // Asking back is how a refused takeover shows, since XSetSelectionOwner itself reports
    // nothing.
    if (XGetSelectionOwner(display, XA_PRIMARY) != window) {
        XCloseDisplay(display);
        return false;
    }
    XFlush(display);
    // From here on only the thread uses the connection.
    m_thread = std::thread([this, display, text]() {
        pollfd readable{ConnectionNumber(display), POLLIN, 0};
        bool owner = true;
        while (!m_stop && owner) {
            // Drained before the poll: events Xlib has already read into its queue no longer make
            // the socket readable, so they would otherwise wait out the timeout.
            while (XPending(display)) {
                XEvent event;
                XNextEvent(display, &event);
                if (event.type == SelectionRequest)
                    Answer(display, event.xselectionrequest, text);
                else if (event.type == SelectionClear)
                    owner = false;
            }
            poll(&readable, 1, 20);
        }
        XCloseDisplay(display);
    });
    return true;
}

}  // namespace testsupport
