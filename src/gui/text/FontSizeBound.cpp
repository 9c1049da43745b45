/*
 * Works out how many pixels to the em a font size comes to on the current display and refuses
 * sizes over the client's limit. FontSizeFault computes and explains; CheckedFontSize turns a
 * non-empty explanation into an exception and otherwise hands the size back, so it can wrap a size
 * where it is used.
 */
#include "gui/text/FontSizeBound.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Renderer.h>
#include <CEGUI/System.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace gui {

std::string FontSizeFault(float points, CEGUI::AutoScaledMode autoScaled, const CEGUI::Sizef& nativeResolution) {
    if (!std::isfinite(points) || points <= 0.0f)
        return "its size is not a positive number of points";
    const CEGUI::Renderer* renderer =
        CEGUI::System::getSingletonPtr() ? CEGUI::System::getSingleton().getRenderer() : nullptr;
    // Without a renderer there is no display size, DPI or texture limit to judge by, so only the
    // test above applies.
    if (!renderer)
        return std::string();
    // As CEGUI's font scales itself against its native resolution.
    const CEGUI::Sizef display = renderer->getDisplaySize();
    double horizontal = 1.0, vertical = 1.0;
    // On a 1920x1080 display with a native resolution of 640x480 the scales are 3 and 2.25:
    // ASM_Min takes 2.25 for both, ASM_Max takes 3, and ASM_Both keeps the two apart.
    if (autoScaled != CEGUI::ASM_Disabled) {
        horizontal = static_cast<double>(display.d_width) / nativeResolution.d_width;
        vertical = static_cast<double>(display.d_height) / nativeResolution.d_height;
        if (autoScaled == CEGUI::ASM_Vertical)
            horizontal = vertical;
        else if (autoScaled == CEGUI::ASM_Horizontal)
            vertical = horizontal;
        else if (autoScaled == CEGUI::ASM_Min)
            horizontal = vertical = std::min(horizontal, vertical);
        else if (autoScaled == CEGUI::ASM_Max)
            horizontal = vertical = std::max(horizontal, vertical);
    }
    const CEGUI::Vector2f dpi = renderer->getDisplayDPI();
    // A point is 1/72 inch: 12 points at 96 DPI, unscaled, are 16 pixels. The larger axis is the
    // one judged.
    const double pixels = std::max(points * horizontal * dpi.d_x / 72.0, points * vertical * dpi.d_y / 72.0);
    // A largest texture of 1024 gives a limit of 512; one of 4096 would give 2048, so
    // kMaxFontPixels holds.
    const double largest = std::min<double>(kMaxFontPixels, renderer->getMaxTextureSize() / 2.0);
    // A native resolution of 0 can make the scale infinite, which the finite test catches.
    if (!std::isfinite(pixels) || pixels > largest) {
        char text[200];
        std::snprintf(text, sizeof text, "%g points are %.0f pixels to the em here, over the %.0f the client draws at",
                      points, std::isfinite(pixels) ? pixels : HUGE_VAL, largest);
        return text;
    }
    return std::string();
}

float CheckedFontSize(const CEGUI::String& font, float points, CEGUI::AutoScaledMode autoScaled,
                      const CEGUI::Sizef& nativeResolution) {
    const std::string fault = FontSizeFault(points, autoScaled, nativeResolution);
    if (!fault.empty())
        CEGUI_THROW(
            CEGUI::InvalidRequestException("The font '" + font + "' is refused: " + CEGUI::String(fault.c_str())));
    return points;
}

}  // namespace gui
