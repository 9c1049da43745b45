#include "gui/looks/WindowBytes.h"

#include "gui/renderer/GuiMemoryBudget.h"

#include <CEGUI/Window.h>

#include <algorithm>
#include <cstring>
#include <iterator>

namespace gui {

namespace {

struct LookBytes {
    const char* look;
    size_t bytes;
};

// Each stock look's window by itself (the windows its child widgets make not counted), measured made
// and drawn at 1024 x 768.
const LookBytes kLookBytes[] = {
    {"TaharezLook/Button", 43 << 10},
};

size_t LargestLookBytes() {
    size_t largest = kGuiWindowBytes;
    for (const LookBytes& row : kLookBytes)
        largest = std::max(largest, row.bytes);
    return largest;
}

}  // namespace

size_t WindowBytesOfLook(const CEGUI::String& look) {
    if (look.empty())
        return kGuiWindowBytes;
    for (const LookBytes& row : kLookBytes)
        if (std::strcmp(look.c_str(), row.look) == 0)
            return row.bytes;
    static const size_t largest = LargestLookBytes();
    return largest;
}

size_t WindowBytesOf(const CEGUI::Window& window) {
    return WindowBytesOfLook(window.getLookNFeel());
}

}  // namespace gui
