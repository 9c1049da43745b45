/*
 * Turns calls on pointers, numbers and UTF-8 byte strings into calls on the Direct3D 9 renderer,
 * its textures and buffers, and the text drawing functions. References that the renderer returns
 * are handed out as pointers, and strings are converted by GuiStr on the way in and GuiUtf8 on the
 * way out. Drawing entries check their font and geometry buffer first and throw a CEGUI exception
 * when one is null, while the destroy entries take null as nothing to do. The renderer argument of
 * the other entries is used as it comes, so it must be a live one from GuiRenderer_create that has
 * not yet gone through GuiRenderer_destroy.
 */
#pragma once
// The native side of GuiRenderer.pkg: the GUI renderer, the text-drawing result, the font and
// image additions as functions taking the font or image first (as the other additions to CEGUI's
// own classes), and the mirror, mask and blend-operation constants. Texts are UTF-8 Lua strings.
#include "gui/renderer/Direct3D9GeometryBuffer.h"
#include "gui/renderer/Direct3D9Renderer.h"
#include "gui/renderer/Direct3D9Texture.h"
#include "gui/richtext/RichTextComponents.h"
#include "gui/text/FontText.h"
#include "gui/text/GuiString.h"

#include <CEGUI/ColourRect.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/Font.h>
#include <CEGUI/GeometryBuffer.h>
#include <CEGUI/Image.h>
#include <CEGUI/Texture.h>

#include <string>

// CEGUI's exception names are macros that add the file and line; they expand inside CEGUI only.
namespace CEGUI {
// Being noreturn lets a caller check a pointer, call this, and dereference the pointer on the next
// line without an else branch.
[[noreturn]] inline void GuiRenderer_throwInvalid(const char* message) {
    CEGUI_THROW(InvalidRequestException(message));
}
// A separate exception type, so that a handler can tell a refused pixel format from a missing
// argument.
[[noreturn]] inline void GuiRenderer_throwRenderer(const char* message) {
    CEGUI_THROW(RendererException(message));
}
// The drawing entries take what they draw with (the font, the geometry buffer) as pointers, which a
// script may hand as nil: without one there is nothing to draw with, the script's error.
inline void GuiRenderer_needs(const void* object, const char* entry, const char* what) {
    // The joined string is a temporary that lives until this statement ends, and the exception is
    // thrown within it, so the c_str pointer holds long enough. With entry "GuiText.drawText" and
    // what "font" the text is "GuiText.drawText - no font to draw with (nil)."
    if (!object)
        GuiRenderer_throwInvalid((std::string(entry) + " - no " + what + " to draw with (nil).").c_str());
}
}  // namespace CEGUI

static inline CEGUI::Direct3D9Renderer* GuiRenderer_create(LPDIRECT3DDEVICE9 device) {
    if (!device)
        CEGUI::GuiRenderer_throwInvalid("Direct3D9Renderer::create - no device.");
    // The address of the renderer that create returns by reference; it is given back through
    // GuiRenderer_destroy, not with delete.
    return &CEGUI::Direct3D9Renderer::create(device);
}
// The renderer takes itself down through a reference, which cannot be formed from null, hence the
// test. The caller's pointer is not reset and must not be used afterwards.
static inline void GuiRenderer_destroy(CEGUI::Direct3D9Renderer* renderer) {
    if (renderer)
        CEGUI::Direct3D9Renderer::destroy(*renderer);
}
static inline LPDIRECT3DDEVICE9 GuiRenderer_getDevice(CEGUI::Direct3D9Renderer* renderer) {
    return renderer->getDevice();
}
static inline CEGUI::Texture* GuiRenderer_wrapTexture(CEGUI::Direct3D9Renderer* renderer, IDirect3DTexture9* texture) {
    return &renderer->createTexture(texture);
}
static inline CEGUI::Texture* GuiRenderer_createEmptyTexture(CEGUI::Direct3D9Renderer* renderer) {
    // CEGUI keeps textures by name and treats a name already in use as an error, so the renderer
    // is asked for a free one.
    return &renderer->createTexture(renderer->makeUnusedTextureName());
}
// The texture's name is generated and not taken from the file, so loading the same file twice asks
// for two separate textures, each to be destroyed on its own.
static inline CEGUI::Texture* GuiRenderer_loadTexture(CEGUI::Direct3D9Renderer* renderer, const std::string& filename,
                                                      const std::string& resourceGroup) {
    return &renderer->createTexture(renderer->makeUnusedTextureName(), CEGUI::GuiStr(filename),
                                    CEGUI::GuiStr(resourceGroup));
}
// Format 0 RGB, 1 RGBA, 2 luminance with alpha; any other value is refused by the texture.
static inline CEGUI::Texture* GuiRenderer_createBlankTexture(CEGUI::Direct3D9Renderer* renderer,
                                                             const CEGUI::Sizef& size, int format) {
    // Only the library's own values become its enumeration; the texture refuses those it does not draw.
    if (format < 0 || format > CEGUI::Texture::PF_RGBA_DXT5)
        CEGUI::GuiRenderer_throwRenderer("Direct3D9Renderer::createTexture - invalid pixel format.");
    // Script value 2 means luminance with alpha, so it is swapped for the client's constant and
    // not cast to the library format of that number. The others pass by number: 1 becomes RGBA, -1
    // has already thrown above, and 3 passes the range check and is left for createTexture to
    // judge.
    const CEGUI::Texture::PixelFormat pf =
        format == 2 ? CEGUI::Direct3D9Texture::PF_LUMINANCE_ALPHA : static_cast<CEGUI::Texture::PixelFormat>(format);
    return &renderer->createTexture(CEGUI::String(), size, pf);
}
static inline void GuiRenderer_destroyGeometryBuffer(CEGUI::Direct3D9Renderer* renderer,
                                                     CEGUI::GeometryBuffer* buffer) {
    if (buffer)
        renderer->destroyGeometryBuffer(*buffer);
}
// As with geometry buffers, null is ignored, and a destroyed texture's pointer stays in the
// caller's hands but no longer points to anything usable.
static inline void GuiRenderer_destroyTexture(CEGUI::Direct3D9Renderer* renderer, CEGUI::Texture* texture) {
    if (texture)
        renderer->destroyTexture(*texture);
}
// The target stays the renderer's own; callers borrow the pointer and must not delete it.
static inline CEGUI::RenderTarget* GuiRenderer_getDefaultRenderTarget(CEGUI::Direct3D9Renderer* renderer) {
    return &renderer->getDefaultRenderTarget();
}
static inline void GuiRenderer_fillRect(CEGUI::Direct3D9Renderer* renderer, CEGUI::GeometryBuffer* buffer,
                                        const CEGUI::Rectf& rect, const CEGUI::ColourRect& colours,
                                        const CEGUI::Rectf* clip, int mask, int operation) {
    // Only the buffer is checked, because it is dereferenced below. The clip goes on as a pointer,
    // null included.
    CEGUI::GuiRenderer_needs(buffer, "Direct3D9Renderer::fillRect", "geometry buffer");
    renderer->fillRect(*buffer, rect, colours, clip, mask, operation);
}
// Corners run clockwise from the top left. There is no clip argument here, unlike
// GuiRenderer_fillRect.
static inline void GuiRenderer_fillQuad(CEGUI::Direct3D9Renderer* renderer, CEGUI::GeometryBuffer* buffer,
                                        const CEGUI::Vector2f& topLeft, const CEGUI::Vector2f& topRight,
                                        const CEGUI::Vector2f& bottomRight, const CEGUI::Vector2f& bottomLeft,
                                        const CEGUI::ColourRect& colours, int mask, int operation) {
    // The error names fillRect because the native call below is an overload of that name.
    CEGUI::GuiRenderer_needs(buffer, "Direct3D9Renderer::fillRect", "geometry buffer");
    renderer->fillRect(*buffer, topLeft, topRight, bottomRight, bottomLeft, colours, mask, operation);
}
static inline std::string GuiRenderer_getIdentifierString(CEGUI::Direct3D9Renderer* renderer) {
    return CEGUI::GuiUtf8(renderer->getIdentifierString());
}
static inline double GuiRenderer_getTotalMemory(CEGUI::Direct3D9Renderer* renderer) {
    return renderer->getTotalMemory();
}

// The font is tested first, so when both are null the error speaks of the font.
static inline void GuiFont_needsFontAndBuffer(const CEGUI::Font* font, const CEGUI::GeometryBuffer* buffer,
                                              const char* entry) {
    CEGUI::GuiRenderer_needs(font, entry, "font");
    CEGUI::GuiRenderer_needs(buffer, entry, "geometry buffer");
}
static inline void GuiFont_drawSimpleText(CEGUI::Font* font, CEGUI::GeometryBuffer* buffer, std::string& text,
                                          const CEGUI::Vector2f& position, const CEGUI::Rectf* clip,
                                          const CEGUI::ColourRect& colours, const CEGUI::ColourRect& outline,
                                          float spaceExtra, float xScale, float yScale) {
    GuiFont_needsFontAndBuffer(font, buffer, "GuiText.drawSimpleText");
    CEGUI::FontDrawStyle style;
    style.colours = colours;
    // The style keeps the address of the caller's outline, not a copy. The outline outlives the
    // local style, so the style must not be stored beyond this call.
    style.edgeColours = &outline;
    style.spaceExtra = spaceExtra;
    style.xScale = xScale;
    style.yScale = yScale;
    CEGUI::DrawFontText(*font, *buffer, CEGUI::GuiStr(text), position, clip, style);
}
static inline void GuiFont_drawText(CEGUI::Font* font, CEGUI::GeometryBuffer* buffer, std::string& text,
                                    const CEGUI::Rectf& area, float xScale, float yScale) {
    GuiFont_needsFontAndBuffer(font, buffer, "GuiText.drawText");
    // The short form fixes the choices: no clip, left aligned, opaque white at all four corners
    // and no outline. The drawing result is dropped; GuiFont_drawFormattedText returns it.
    CEGUI::DrawFormattedText(*font, *buffer, CEGUI::GuiStr(text), area, nullptr, CEGUI::HTF_LEFT_ALIGNED,
                             CEGUI::ColourRect(CEGUI::Colour(1.0f, 1.0f, 1.0f, 1.0f)), nullptr, xScale, yScale);
}
static inline CEGUI::DrawTextResult
GuiFont_drawFormattedText(CEGUI::Font* font, CEGUI::GeometryBuffer* buffer, std::string& text, const CEGUI::Rectf& area,
                          const CEGUI::Rectf* clip, int formatting, const CEGUI::ColourRect& colours,
                          const CEGUI::ColourRect& outline, float xScale, float yScale) {
    // Reports under the same entry name as GuiFont_drawText, so an error that names
    // GuiText.drawText can come from either function.
    GuiFont_needsFontAndBuffer(font, buffer, "GuiText.drawText");
    // The formatting number is cast as it comes, so it must be one of the values in
    // GuiTextFormattingConstants.
    return CEGUI::DrawFormattedText(*font, *buffer, CEGUI::GuiStr(text), area, clip,
                                    static_cast<CEGUI::HorizontalTextFormatting>(formatting), colours, &outline, xScale,
                                    yScale);
}
// Match each call with one GuiImage_releaseRef; nothing here gives the reference back for the
// caller.
static inline void GuiImage_addRef(const CEGUI::Image* image) {
    CEGUI::AddImageRef(image);
}
static inline void GuiImage_releaseRef(const CEGUI::Image* image) {
    CEGUI::ReleaseImageRef(image);
}

namespace CEGUI {
// The text formatting values under the names scripts use; CEGUI 0.8's own module names them HTF_*.
enum GuiTextFormattingConstants {
    // Tied to the library's enumerators and not to literal numbers, so the cast in
    // GuiFont_drawFormattedText gives back the same format whatever their order.
    LeftAligned = HTF_LEFT_ALIGNED,
    RightAligned = HTF_RIGHT_ALIGNED,
    Centred = HTF_CENTRE_ALIGNED,
    Justified = HTF_JUSTIFIED,
    WordWrapLeftAligned = HTF_WORDWRAP_LEFT_ALIGNED,
    WordWrapRightAligned = HTF_WORDWRAP_RIGHT_ALIGNED,
    WordWrapCentred = HTF_WORDWRAP_CENTRE_ALIGNED,
    WordWrapJustified = HTF_WORDWRAP_JUSTIFIED
};
}  // namespace CEGUI
