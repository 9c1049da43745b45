#include "gui/system/SystemAdditionState.h"

#include <CEGUI/GUIContext.h>
#include <CEGUI/System.h>

#include <chrono>

namespace CEGUI {

namespace {

long long NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

SystemAdditionState& GetSystemAdditionState() {
    static SystemAdditionState ext;
    return ext;
}

void ResetSystemAdditionState() {
    GetSystemAdditionState() = SystemAdditionState();
}

void SetClickAreaIsWindow(bool on) {
    SystemAdditionState& ext = GetSystemAdditionState();
    System* system = System::getSingletonPtr();
    if (on == ext.clickAreaIsWindow || !system)
        return;
    ext.clickAreaIsWindow = on;
    GUIContext& context = system->getDefaultGUIContext();
    if (on) {
        // The context still asks for the press to be on the same window; an area larger than any
        // window on the display leaves that as the only rule, as the window's own rectangle would.
        ext.clickTolerance = context.getMouseButtonMultiClickTolerance();
        context.setMouseButtonMultiClickTolerance(Sizef(1.0e7f, 1.0e7f));
    } else {
        context.setMouseButtonMultiClickTolerance(ext.clickTolerance);
    }
}

GuiDrawTimer::GuiDrawTimer() : d_start(NowMicroseconds()) {}

GuiDrawTimer::~GuiDrawTimer() {
    GetSystemAdditionState().drawingTime = static_cast<double>(NowMicroseconds() - d_start);
}

}  // namespace CEGUI
