#include "platform/MessageBoxWindow.h"

#include "platform/EndSignals.h"
#include "platform/EventWindow.h"

#include <SDL2/SDL.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

namespace {

constexpr int kTextPixels = 16;
constexpr int kPadding = 20;
constexpr int kGap = 12;         // between the caption, the text and the button
constexpr int kMostWidth = 600;  // a wider box is harder to read than a taller one
constexpr int kScreenMargin = 40;
constexpr int kButtonMinWidth = 96;
constexpr int kButtonHeight = 30;

// UTF-8 to code points; a malformed byte becomes U+FFFD.
std::u32string DecodeUtf8(const char* text) {
    std::u32string out;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : "");
    while (*p) {
        const unsigned char lead = *p;
        const int more = lead < 0x80 ? 0 : (lead >> 5) == 6 ? 1 : (lead >> 4) == 14 ? 2 : (lead >> 3) == 30 ? 3 : -1;
        char32_t c = more == 0 ? lead : more == 1 ? lead & 0x1F : more == 2 ? lead & 0x0F : lead & 0x07;
        int i = 1;
        for (; more > 0 && i <= more && (p[i] & 0xC0) == 0x80; ++i)
            c = (c << 6) | (p[i] & 0x3F);
        if (more < 0 || i <= more) {
            out.push_back(0xFFFD);
            p += std::max(1, i);
            continue;
        }
        out.push_back(c);
        p += more + 1;
    }
    return out;
}

std::string EncodeUtf8(const std::u32string& text) {
    std::string out;
    for (char32_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The desktop's sans-serif fonts in fontconfig's order of preference, each face opened when a
// character first needs it.
class BoxFonts {
public:
    BoxFonts() {
        if (FT_Init_FreeType(&m_library) != 0) {
            m_library = nullptr;
            return;
        }
        if (!FcInit())
            return;
        FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
        FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
        FcDefaultSubstitute(pattern);
        FcResult result = FcResultNoMatch;
        FcFontSet* fonts = FcFontSort(nullptr, pattern, FcFalse, nullptr, &result);
        for (int i = 0; fonts && i < fonts->nfont; ++i) {
            FcChar8* file = nullptr;
            int index = 0;
            FcCharSet* charset = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FILE, 0, &file) != FcResultMatch ||
                FcPatternGetCharSet(fonts->fonts[i], FC_CHARSET, 0, &charset) != FcResultMatch)
                continue;
            FcPatternGetInteger(fonts->fonts[i], FC_INDEX, 0, &index);
            m_fonts.push_back(Font{reinterpret_cast<const char*>(file), index, FcCharSetCopy(charset), nullptr});
        }
        if (fonts)
            FcFontSetDestroy(fonts);
        FcPatternDestroy(pattern);
    }
    ~BoxFonts() {
        for (Font& font : m_fonts) {
            if (font.face)
                FT_Done_Face(font.face);
            FcCharSetDestroy(font.charset);
        }
        if (m_library)
            FT_Done_FreeType(m_library);
    }
    BoxFonts(const BoxFonts&) = delete;
    BoxFonts& operator=(const BoxFonts&) = delete;

    // The face that draws `c` (the first font that has it, else the first font: its empty box);
    // null without any font. `found` tells which.
    FT_Face FaceFor(char32_t c, bool* found) {
        *found = false;
        for (Font& font : m_fonts) {
            if (FcCharSetHasChar(font.charset, c) && Open(font)) {
                *found = true;
                return font.face;
            }
        }
        for (Font& font : m_fonts)
            if (Open(font))
                return font.face;
        return nullptr;
    }

    // The first font's line height and ascent, in pixels.
    bool Metrics(int* lineHeight, int* ascent) {
        bool found = false;
        FT_Face face = FaceFor(U'A', &found);
        if (!face)
            return false;
        *lineHeight = static_cast<int>(face->size->metrics.height >> 6);
        *ascent = static_cast<int>(face->size->metrics.ascender >> 6);
        return true;
    }

    // The glyph's advance in pixels (rendered into the face's slot when `render`).
    int Advance(char32_t c, bool render, FT_Face* drawnWith = nullptr, bool* found = nullptr) {
        bool has = false;
        FT_Face face = FaceFor(c, &has);
        if (found)
            *found = has;
        if (drawnWith)
            *drawnWith = face;
        if (!face || FT_Load_Char(face, c, render ? FT_LOAD_RENDER : FT_LOAD_DEFAULT) != 0)
            return 0;
        return static_cast<int>(face->glyph->advance.x >> 6);
    }

private:
    struct Font {
        std::string file;
        int index;
        FcCharSet* charset;
        FT_Face face;
    };
    bool Open(Font& font) {
        if (font.face)
            return true;
        if (!m_library || FT_New_Face(m_library, font.file.c_str(), font.index, &font.face) != 0) {
            font.face = nullptr;
            return false;
        }
        FT_Set_Pixel_Sizes(font.face, 0, kTextPixels);
        return true;
    }

    FT_Library m_library = nullptr;
    std::vector<Font> m_fonts;
};

BoxFonts& Fonts() {
    static BoxFonts fonts;  // the box runs on the main thread only
    return fonts;
}

int Width(BoxFonts& fonts, const std::u32string& text) {
    int width = 0;
    for (char32_t c : text)
        width += fonts.Advance(c, false);
    return width;
}

// Where a line may break before `c` without a space: between wide (CJK) characters.
bool Wide(char32_t c) {
    return c >= 0x2E80 && c <= 0xFFEF;
}

// `text` in lines no wider than `width`: broken at its own line ends, after spaces, beside wide
// characters, and inside a word only when the word alone is wider.
std::vector<std::u32string> Wrap(BoxFonts& fonts, const std::u32string& text, int width) {
    std::vector<std::u32string> lines;
    std::u32string line;
    int lineWidth = 0;
    size_t breakAt = std::u32string::npos;  // in `line`: where the last break opportunity is
    for (char32_t c : text) {
        if (c == U'\n') {
            lines.push_back(line);
            line.clear();
            lineWidth = 0;
            breakAt = std::u32string::npos;
            continue;
        }
        if (c == U'\r')
            continue;
        const int advance = fonts.Advance(c, false);
        if (!line.empty() && lineWidth + advance > width && c != U' ') {
            if (Wide(c) || breakAt == std::u32string::npos || breakAt == 0) {
                lines.push_back(line);
                line.clear();
            } else {
                lines.push_back(line.substr(0, breakAt));
                line.erase(0, breakAt);
            }
            while (!line.empty() && line.front() == U' ')
                line.erase(0, 1);
            lineWidth = Width(fonts, line);
            breakAt = std::u32string::npos;
        }
        if (c == U' ' && line.empty() && !lines.empty())
            continue;  // a wrapped line starts with its word
        line.push_back(c);
        lineWidth += advance;
        if (c == U' ' || Wide(c))
            breakAt = line.size();
        else if (line.size() >= 2 && Wide(line[line.size() - 2]))
            breakAt = line.size() - 1;
    }
    lines.push_back(line);
    for (std::u32string& each : lines)
        while (!each.empty() && each.back() == U' ')
            each.pop_back();
    return lines;
}

struct Laid {
    MessageBoxLayout layout;
    std::vector<std::u32string> caption, text;
    std::u32string button;
    int lineHeight = 0, ascent = 0, buttonWidth = 0;
};

bool LayOut(const char* caption, const char* text, const char* button, int screenWidth, int screenHeight, Laid* out) {
    BoxFonts& fonts = Fonts();
    if (!fonts.Metrics(&out->lineHeight, &out->ascent))
        return false;
    const int most = std::max(120, std::min(kMostWidth, screenWidth - 2 * kScreenMargin)) - 2 * kPadding;
    out->caption = Wrap(fonts, DecodeUtf8(caption), most);
    out->text = Wrap(fonts, DecodeUtf8(text), most);
    out->button = DecodeUtf8(button);
    out->buttonWidth = std::max(kButtonMinWidth, Width(fonts, out->button) + 2 * kPadding);
    // What the screen cannot hold of the text is cut, its last line ending in "…".
    const int fixed = 2 * kPadding + static_cast<int>(out->caption.size()) * out->lineHeight + 2 * kGap + kButtonHeight;
    const int room = std::max(1, (screenHeight - 2 * kScreenMargin - fixed) / std::max(1, out->lineHeight));
    if (static_cast<int>(out->text.size()) > room) {
        out->text.resize(static_cast<size_t>(room));
        std::u32string& last = out->text.back();
        while (!last.empty() && Width(fonts, last + U"…") > most)
            last.pop_back();
        last += U"…";
    }
    MessageBoxLayout& layout = out->layout;
    for (const auto* lines : {&out->caption, &out->text}) {
        for (const std::u32string& line : *lines) {
            layout.widestLine = std::max(layout.widestLine, Width(fonts, line));
            (lines == &out->caption ? layout.captionLines : layout.textLines).push_back(EncodeUtf8(line));
        }
    }
    layout.width = std::max(layout.widestLine, out->buttonWidth) + 2 * kPadding;
    layout.height = fixed + static_cast<int>(out->text.size()) * out->lineHeight;
    std::u32string missing;
    for (const auto* lines : {&out->caption, &out->text}) {
        for (const std::u32string& line : *lines) {
            for (char32_t c : line) {
                bool found = false;
                fonts.FaceFor(c, &found);
                if (!found && missing.find(c) == std::u32string::npos)
                    missing.push_back(c);
            }
        }
    }
    for (char32_t c : out->button) {
        bool found = false;
        fonts.FaceFor(c, &found);
        if (!found && missing.find(c) == std::u32string::npos)
            missing.push_back(c);
    }
    layout.missingGlyphs = EncodeUtf8(missing);
    return true;
}

struct Colour {
    Uint8 r, g, b;
};
constexpr Colour kBackground{246, 246, 246};
constexpr Colour kInk{24, 24, 24};
constexpr Colour kRule{200, 200, 200};
constexpr Colour kButtonFace{228, 228, 228};
constexpr Colour kButtonPressed{200, 208, 222};
constexpr Colour kButtonEdge{112, 112, 112};

void Fill(SDL_Surface* surface, int x, int y, int w, int h, Colour colour) {
    SDL_Rect rect{x, y, w, h};
    SDL_FillRect(surface, &rect, SDL_MapRGB(surface->format, colour.r, colour.g, colour.b));
}

// Draws `line` with its baseline at `baseline`, from `x`, over the colour `under`.
void DrawLine(SDL_Surface* surface, const std::u32string& line, int x, int baseline, Colour under) {
    BoxFonts& fonts = Fonts();
    auto* pixels = static_cast<Uint32*>(surface->pixels);
    const int pitch = surface->pitch / 4;
    for (char32_t c : line) {
        FT_Face face = nullptr;
        const int advance = fonts.Advance(c, true, &face);
        if (face) {
            const FT_GlyphSlot glyph = face->glyph;
            const FT_Bitmap& bitmap = glyph->bitmap;
            for (unsigned row = 0; row < bitmap.rows; ++row) {
                const int py = baseline - glyph->bitmap_top + static_cast<int>(row);
                if (py < 0 || py >= surface->h)
                    continue;
                for (unsigned column = 0; column < bitmap.width; ++column) {
                    const int px = x + glyph->bitmap_left + static_cast<int>(column);
                    const unsigned a = bitmap.buffer[row * static_cast<unsigned>(bitmap.pitch) + column];
                    if (px < 0 || px >= surface->w || a == 0)
                        continue;
                    auto mix = [a](Uint8 from, Uint8 to) {
                        return static_cast<Uint8>((from * (255 - a) + to * a) / 255);
                    };
                    pixels[py * pitch + px] =
                        SDL_MapRGB(surface->format, mix(under.r, kInk.r), mix(under.g, kInk.g), mix(under.b, kInk.b));
                }
            }
        }
        x += advance;
    }
}

void Draw(SDL_Window* window, const Laid& laid, const SDL_Rect& button, bool pressed) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (!target)
        return;
    SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormat(0, target->w, target->h, 32, SDL_PIXELFORMAT_ARGB8888);
    if (!surface)
        return;
    Fill(surface, 0, 0, surface->w, surface->h, kBackground);
    int y = kPadding;
    for (const std::u32string& line : laid.caption) {
        // The caption stands out as bold: drawn twice, a pixel apart.
        DrawLine(surface, line, kPadding, y + laid.ascent, kBackground);
        DrawLine(surface, line, kPadding + 1, y + laid.ascent, kBackground);
        y += laid.lineHeight;
    }
    Fill(surface, kPadding, y + kGap / 2, surface->w - 2 * kPadding, 1, kRule);
    y += kGap;
    for (const std::u32string& line : laid.text) {
        DrawLine(surface, line, kPadding, y + laid.ascent, kBackground);
        y += laid.lineHeight;
    }
    const Colour face = pressed ? kButtonPressed : kButtonFace;
    Fill(surface, button.x, button.y, button.w, button.h, kButtonEdge);
    Fill(surface, button.x + 1, button.y + 1, button.w - 2, button.h - 2, face);
    const int labelWidth = Width(Fonts(), laid.button);
    DrawLine(surface, laid.button, button.x + (button.w - labelWidth) / 2,
             button.y + (button.h - laid.lineHeight) / 2 + laid.ascent, face);
    SDL_BlitSurface(surface, nullptr, target, nullptr);
    SDL_FreeSurface(surface);
    SDL_UpdateWindowSurface(window);
}

// The window events the game's window gets because the box took the focus and the pointer: they
// end with the box.
bool LentToTheBox(Uint8 windowEvent) {
    return windowEvent == SDL_WINDOWEVENT_FOCUS_LOST || windowEvent == SDL_WINDOWEVENT_FOCUS_GAINED ||
           windowEvent == SDL_WINDOWEVENT_TAKE_FOCUS || windowEvent == SDL_WINDOWEVENT_LEAVE ||
           windowEvent == SDL_WINDOWEVENT_ENTER;
}

// Whether the event came from a window other than the box's (its id at `id`), left in the queue as
// the box went; an event of no window is no box's.
int NotTheBoxs(void* id, SDL_Event* event) {
    return WindowIdOf(*event) != *static_cast<const Uint32*>(id);
}

bool Inside(const SDL_Rect& rect, int x, int y) {
    return x >= rect.x && y >= rect.y && x < rect.x + rect.w && y < rect.y + rect.h;
}

}  // namespace

MessageBoxLayout LayOutMessageBox(const char* caption, const char* text, const char* button, int screenWidth,
                                  int screenHeight) {
    Laid laid;
    LayOut(caption, text, button, screenWidth, screenHeight, &laid);
    return laid.layout;
}

int ShowMessageBoxWindow(SDL_Window* parent, const char* caption, const char* text, const char* button) {
    const int display = parent ? std::max(0, SDL_GetWindowDisplayIndex(parent)) : 0;
    SDL_Rect screen{0, 0, 1280, 720};
    SDL_GetDisplayUsableBounds(display, &screen);
    Laid laid;
    if (!LayOut(caption, text, button, screen.w, screen.h, &laid))
        return -1;
    const MessageBoxLayout& layout = laid.layout;
    // The box draws on the window's own framebuffer: no GL context beside the game's.
    SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_OVERRIDE);
    int x = SDL_WINDOWPOS_CENTERED_DISPLAY(display), y = SDL_WINDOWPOS_CENTERED_DISPLAY(display);
    if (parent) {
        int px = 0, py = 0, pw = 0, ph = 0;
        SDL_GetWindowPosition(parent, &px, &py);
        SDL_GetWindowSize(parent, &pw, &ph);
        x = std::max(screen.x, std::min(px + (pw - layout.width) / 2, screen.x + screen.w - layout.width));
        y = std::max(screen.y, std::min(py + (ph - layout.height) / 2, screen.y + screen.h - layout.height));
    }
    const bool parentHadFocus = parent && (SDL_GetWindowFlags(parent) & SDL_WINDOW_INPUT_FOCUS) != 0;
    SDL_Window* window = SDL_CreateWindow(caption ? caption : "", x, y, layout.width, layout.height,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_SKIP_TASKBAR);
    if (!window)
        return -1;
    if (parent)
        SDL_SetWindowModalFor(window, parent);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    Uint32 id = SDL_GetWindowID(window);
    const SDL_Rect buttonRect{(layout.width - laid.buttonWidth) / 2, layout.height - kPadding - kButtonHeight,
                              laid.buttonWidth, kButtonHeight};
    bool pressed = false;  // the pointer went down on the button
    Draw(window, laid, buttonRect, pressed);
    std::vector<SDL_Event> kept;  // what other windows must not lose
    bool answered = false;
    while (!answered && !EndRequestWaiting()) {
        SDL_Event event;
        // An end request is looked at ten times a second whatever comes.
        if (!SDL_WaitEventTimeout(&event, 100))
            continue;
        if (WindowIdOf(event) != id) {
            // The game's window keeps its state (size, a minimise, a close) for when the box is
            // gone. The focus and the pointer it lost to the box come back with the box's end.
            if (event.type == SDL_QUIT || (event.type == SDL_WINDOWEVENT && !LentToTheBox(event.window.event)))
                kept.push_back(event);
            continue;
        }
        switch (event.type) {
        case SDL_WINDOWEVENT:
            if (event.window.event == SDL_WINDOWEVENT_CLOSE)
                answered = true;
            else if (event.window.event == SDL_WINDOWEVENT_EXPOSED || event.window.event == SDL_WINDOWEVENT_SHOWN ||
                     event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                Draw(window, laid, buttonRect, pressed);
            break;
        case SDL_KEYDOWN:
            answered = event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER ||
                       event.key.keysym.sym == SDLK_ESCAPE || event.key.keysym.sym == SDLK_SPACE;
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (event.button.button == SDL_BUTTON_LEFT && Inside(buttonRect, event.button.x, event.button.y)) {
                pressed = true;
                Draw(window, laid, buttonRect, pressed);
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT && pressed) {
                answered = Inside(buttonRect, event.button.x, event.button.y);
                pressed = false;
                Draw(window, laid, buttonRect, pressed);
            }
            break;
        default:
            break;
        }
    }
    SDL_DestroyWindow(window);
    // What the box's window said as it went (hidden, its focus lost, the answering key's release)
    // is the box's, not the game's window's: it must not send the game to the background or reach
    // its keyboard.
    SDL_PumpEvents();
    SDL_FilterEvents(NotTheBoxs, &id);
    // A modal box gives the focus back to its window as it goes (on a desktop without a window
    // manager too, where nothing else would).
    const bool shown = parent && (SDL_GetWindowFlags(parent) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
    if (parentHadFocus && shown) {
        SDL_RaiseWindow(parent);
        SDL_SetWindowInputFocus(parent);
    }
    for (SDL_Event& event : kept)
        SDL_PushEvent(&event);
    // Last, the state the game's window is in now: whatever it went through while the box was
    // up (a desktop may minimise or hide it beside a modal window), a shown window brings the
    // game back to the foreground, a hidden one keeps it in the background.
    if (parent) {
        SDL_Event state = {};
        state.type = SDL_WINDOWEVENT;
        state.window.timestamp = SDL_GetTicks();
        state.window.windowID = SDL_GetWindowID(parent);
        state.window.event = shown ? SDL_WINDOWEVENT_RESTORED : SDL_WINDOWEVENT_MINIMIZED;
        SDL_PushEvent(&state);
    }
    return 0;
}

}  // namespace platform
