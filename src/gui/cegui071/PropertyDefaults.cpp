#include "gui/cegui071/PropertyDefaults.h"

#include <CEGUI/Window.h>
#include <CEGUI/widgets/Combobox.h>
#include <CEGUI/widgets/Editbox.h>
#include <CEGUI/widgets/MultiLineEditbox.h>
#include <CEGUI/widgets/ProgressBar.h>
#include <CEGUI/widgets/TabControl.h>

namespace gui::cegui071 {

namespace {

template <typename T>
bool Is(const CEGUI::Window& window) {
    return dynamic_cast<const T*>(&window) != nullptr;
}

bool AnyWindow(const CEGUI::Window&) {
    return true;
}

// Today's "no limit" to a text's length: every edit box starts with it. 0.7.1 spelt it 1073741824
// (its declared default; its String::max_size() on the 32-bit devices it ran on was 1073741823). Today's
// value, 4611686018427387903, is also past the integers a Lua 5.1 number holds exactly: a script that
// wrote back what it read would set another number.
template <typename T>
bool NoTextLimit(const CEGUI::Window& window) {
    return static_cast<const T&>(window).getMaxTextLength() >= CEGUI::String().max_size();
}

// Today's "no maximum size" ({{0,0},{0,0}}, which 0.7.1 would have taken as a window of no size): 0.7.1
// started every window at the whole display, beyond which it made none.
bool NoMaximumSize(const CEGUI::Window& window) {
    return window.getMaxSize() == CEGUI::USize(CEGUI::UDim(0.0f, 0.0f), CEGUI::UDim(0.0f, 0.0f));
}

struct Row {
    bool (*holds)(const CEGUI::Window& window);  // the window's class has the property
    const char* todayName;
    const char* default071;  // 0.7.1's default, in the forms getProperty answers
    // Whether today's state is what 0.7.1 spelt as its default (that state then reads as the default);
    // null: the value is read as it stands.
    bool (*atDefault071)(const CEGUI::Window& window);
};

// 0.7.1's defaults (its elements' *Properties.h) where 0.8.7's differ for the same class: every other
// property 0.7.1 declared on a stock window has today's default, or is not given (docs/gui.md).
const Row kRows[] = {
    {&AnyWindow, "MaxSize", "{{1,0},{1,0}}", &NoMaximumSize},
    // Declared "0.010000" by 0.7.1, which read it back "0.01": the same value, in the form read.
    {&Is<CEGUI::ProgressBar>, "StepSize", "0.01", nullptr},
    {&Is<CEGUI::TabControl>, "TabTextPadding", "{0,5}", nullptr},
    {&Is<CEGUI::Editbox>, "MaxTextLength", "1073741824", &NoTextLimit<CEGUI::Editbox>},
    {&Is<CEGUI::MultiLineEditbox>, "MaxTextLength", "1073741824", &NoTextLimit<CEGUI::MultiLineEditbox>},
    {&Is<CEGUI::Combobox>, "MaxTextLength", "1073741824", &NoTextLimit<CEGUI::Combobox>},
};

}  // namespace

bool AnswerAs071(const CEGUI::Window& window, const std::string& todayName, Cegui071Answer* out) {
    for (const Row& row : kRows) {
        if (todayName != row.todayName || !row.holds(window))
            continue;
        out->defaultValue = row.default071;
        if (row.atDefault071 && row.atDefault071(window))
            out->value = row.default071;
        else
            out->value = window.getProperty(row.todayName).c_str();
        return true;
    }
    return false;
}

}  // namespace gui::cegui071
