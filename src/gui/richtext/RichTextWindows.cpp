#include "gui/richtext/RichTextWindows.h"

#include "gui/richtext/RichTextParser.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowTextHooks.h"

#include <CEGUI/BasicRenderedStringParser.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>

namespace CEGUI {

namespace {

// The rich parser for every text, and its variants for window texts with the switches on
// ([ignoreAlphaMod][ignoreColourMod]; [0][0] is the rich parser itself).
struct WindowTextParsers {
    CGuiRenderedStringParser variants[2][2] = {
        {CGuiRenderedStringParser(false, false), CGuiRenderedStringParser(false, true)},
        {CGuiRenderedStringParser(true, false), CGuiRenderedStringParser(true, true)}};
    // CEGUI's own parser, for windows that keep it.
    BasicRenderedStringParser library;
};

WindowTextParsers& Parsers() {
    static WindowTextParsers parsers;
    return parsers;
}

bool g_installed = false;

}  // namespace

CGuiRenderedStringParser* GetRichTextParser() {
    return g_installed ? &Parsers().variants[0][0] : nullptr;
}

CGuiRenderedStringParser* GetWindowRichTextParser(bool ignoreAlphaMod, bool ignoreColourMod) {
    return &Parsers().variants[ignoreAlphaMod ? 1 : 0][ignoreColourMod ? 1 : 0];
}

bool IsRichTextParser(const RenderedStringParser* parser) {
    const WindowTextParsers& p = Parsers();
    return parser == &p.variants[0][0] || parser == &p.variants[0][1] || parser == &p.variants[1][0] ||
           parser == &p.variants[1][1];
}

void InstallWindowTextParsers() {
    g_installed = true;
    GetWindowTextHooks().textSwitchesChanged = &UpdateWindowTextParser;
    System::getSingleton().setDefaultCustomRenderedStringParser(GetRichTextParser());
}

void RemoveWindowTextParsers() {
    if (System* system = System::getSingletonPtr())
        if (IsRichTextParser(system->getDefaultCustomRenderedStringParser()))
            system->setDefaultCustomRenderedStringParser(nullptr);
    GetWindowTextHooks().textSwitchesChanged = nullptr;
    g_installed = false;
}

void RefreshWindowText(Window* window) {
    WindowEventArgs args(window);
    window->fireEvent(Window::EventTextChanged, args, Window::EventNamespace);
    window->invalidate();
}

void UpdateWindowTextParser(Window* window) {
    if (!window || !g_installed)
        return;
    RenderedStringParser* current = window->getCustomRenderedStringParser();
    if (current && !IsRichTextParser(current))
        return;
    const WindowAdditionState* ext = FindWindowAdditionState(window);
    const bool alpha = ext && ext->disabledTextAlphaMod;
    const bool colour = ext && ext->disabledTextColourMod;
    // Without the switches the window takes the system's default again, unless it asked for the
    // rich parser itself.
    RenderedStringParser* wanted = alpha || colour                  ? GetWindowRichTextParser(alpha, colour)
                                   : current == GetRichTextParser() ? current
                                                                    : nullptr;
    if (wanted == current)
        return;
    window->setCustomRenderedStringParser(wanted);
    RefreshWindowText(window);
}

bool SetWindowRichText(Window* window, bool on) {
    if (!window || !g_installed)
        return false;
    if (on) {
        // The rich parser, the variant that keeps the disabled look's alpha or colour off the text
        // where the window asks for it.
        const WindowAdditionState* ext = FindWindowAdditionState(window);
        window->setTextParsingEnabled(true);
        window->setCustomRenderedStringParser(
            GetWindowRichTextParser(ext && ext->disabledTextAlphaMod, ext && ext->disabledTextColourMod));
    } else {
        window->setCustomRenderedStringParser(&Parsers().library);
    }
    RefreshWindowText(window);
    return true;
}

}  // namespace CEGUI
