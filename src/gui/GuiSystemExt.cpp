/*
 * Keeps one GuiSystemExt for the process, into which each GuiDrawTimer writes its lifetime in
 * microseconds as it is destroyed.
 */
#include "gui/GuiSystemExt.h"

#include <chrono>

namespace CEGUI {

namespace {

long long NowMicroseconds() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

GuiSystemExt& GetGuiSystemExt() {
    static GuiSystemExt ext;
    return ext;
}

void ResetGuiSystemExt() {
    // Assigned in place, so references handed out earlier stay valid.
    GetGuiSystemExt() = GuiSystemExt();
}

GuiDrawTimer::GuiDrawTimer() : d_start(NowMicroseconds()) {}

GuiDrawTimer::~GuiDrawTimer() {
    GetGuiSystemExt().drawingTime = static_cast<double>(NowMicroseconds() - d_start);
}

}  // namespace CEGUI
