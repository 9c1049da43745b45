/*
 * Asks GDI for a font by the CEGUI font's own name and keeps it selected in a memory device
 * context, from which ascent, descent and height are read. The constructor and any setter call
 * that changes a value go through updateFont, which frees the earlier handles with release first,
 * so one object owns at most one context and one font. When creation fails, the handles stay null
 * and the metrics keep their earlier values.
 */
#include "gui/text/SystemFont.h"

#include "foundation/Win32.h"

#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TplWindowProperty.h>
#include <CEGUI/XMLSerializer.h>

namespace CEGUI {

const String SystemFont::TypeName("System");

SystemFont::SystemFont(const String& name, float pointSize, bool antialiased, const String& filename,
                       const String& resourceGroup, AutoScaledMode autoScaled, const Sizef& nativeResolution)
    : Font(name, TypeName, filename, resourceGroup, autoScaled, nativeResolution), d_pointSize(pointSize),
      d_antialiased(antialiased) {
    // The property macros below use this local by its name.
    const String propertyOrigin("SystemFont");
    CEGUI_DEFINE_PROPERTY(SystemFont, float, "PointSize", "This is the point size of the font.",
                          &SystemFont::setPointSize, &SystemFont::getPointSize, 12.0f);
    CEGUI_DEFINE_PROPERTY(SystemFont, bool, "Antialiased",
                          "This is a flag indicating whenever to render antialiased font or not. Value is either "
                          "true or false.",
                          &SystemFont::setAntialiased, &SystemFont::isAntialiased, true);
    updateFont();
}

SystemFont::~SystemFont() {
    release();
}

void SystemFont::release() {
    // The context goes first, because GDI does not delete a font still selected into a device
    // context. Nulling both handles lets updateFont and the destructor call this again without a
    // double delete.
    if (d_memoryContext) {
        DeleteDC(d_memoryContext);
        d_memoryContext = nullptr;
    }
    if (d_font) {
        DeleteObject(d_font);
        d_font = nullptr;
    }
}

void SystemFont::setPointSize(float pointSize) {
    if (pointSize == d_pointSize)
        return;
    d_pointSize = pointSize;
    updateFont();
}

void SystemFont::setAntialiased(bool antialiased) {
    if (antialiased == d_antialiased)
        return;
    d_antialiased = antialiased;
    updateFont();
}

void SystemFont::updateFont() {
    release();
    d_cp_map.clear();
    HDC screen = GetDC(nullptr);
    // Points become pixels at 72 points an inch: 12 points at 96 dots an inch give 16. The size
    // loses its fraction first, so 12.9 gives 16 too.
    const int height = MulDiv(static_cast<int>(d_pointSize), GetDeviceCaps(screen, LOGPIXELSY), 72);
    d_font = CreateFontA(-height, 0, 0, 0, 400, 0, 0, 0, 1, 4, 0, 2, 0, getName().c_str());
    if (d_font) {
        d_memoryContext = CreateCompatibleDC(screen);
        ReleaseDC(nullptr, screen);
        if (d_memoryContext) {
            SetMapMode(d_memoryContext, 1);
            SetTextColor(d_memoryContext, 0xFFFFFF);
            SetBkColor(d_memoryContext, 0);
            // Must come before GetTextMetricsA, which reports on the font selected at that moment.
            SelectObject(d_memoryContext, d_font);
            TEXTMETRICA metrics = {};
            if (GetTextMetricsA(d_memoryContext, &metrics)) {
                d_ascender = static_cast<float>(metrics.tmAscent);
                d_descender = static_cast<float>(metrics.tmDescent);
                d_height = static_cast<float>(metrics.tmHeight);
            }
        }
    } else if (screen) {
        ReleaseDC(nullptr, screen);
    }
}

void SystemFont::rasterise(utf32, utf32) const {}

void SystemFont::writeXMLToStream_impl(XMLSerializer& xml) const {
    xml.attribute("Size", PropertyHelper<float>::toString(d_pointSize));
    // Written only when off, so a missing attribute means antialiased.
    if (!d_antialiased)
        xml.attribute("AntiAlias", "False");
}

}  // namespace CEGUI
