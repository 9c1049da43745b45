#pragma once
// A font of the platform's GDI-style font service, asked for by face name and point size. The
// service here creates no fonts, so a system font has no glyphs and no metrics: its text is
// neither drawn nor measured. CEGUI 0.8.7's font files know only the "FreeType" and "Pixmap"
// types, so system fonts are made in code rather than from font files.
#include "foundation/Win32Types.h"

#include <CEGUI/Font.h>

namespace CEGUI {

class SystemFont : public Font {
public:
    static const String TypeName;  // "System"

    SystemFont(const String& name, float pointSize, bool antialiased, const String& filename = "",
               const String& resourceGroup = "", AutoScaledMode autoScaled = ASM_Disabled,
               const Sizef& nativeResolution = Sizef(640.0f, 480.0f));
    ~SystemFont() override;

    void setPointSize(float pointSize);
    float getPointSize() const { return d_pointSize; }
    void setAntialiased(bool antialiased);
    bool isAntialiased() const { return d_antialiased; }
    // Re-creates the platform font and reads its metrics.
    void updateFont() override;

protected:
    // No glyph is ever defined.
    void rasterise(utf32 startCodepoint, utf32 endCodepoint) const override;
    void writeXMLToStream_impl(XMLSerializer& xml) const override;

private:
    void release();

    float d_pointSize;
    bool d_antialiased;
    HFONT d_font = nullptr;
    HDC d_memoryContext = nullptr;
};

}  // namespace CEGUI
