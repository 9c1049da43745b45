#pragma once
// The properties of the stock windows whose answers CEGUI 0.7.1 gave otherwise than 0.8.7 gives for
// the same state, answered as 0.7.1 did to a script that speaks 0.7's forms (gui/cegui071/FormsInUse.h):
// a default 0.8 changed (a progress bar's step 0.01, a tab control's text padding {0,5}), and a state
// 0.8 spells otherwise (no maximum size, 0.7.1's whole display; no limit to a text's length, 0.7.1's
// 1073741824). A window at its default then reads as default, as it did in 0.7.1.
#include <string>

namespace CEGUI {
class Window;
}

namespace gui::cegui071 {

struct Cegui071Answer {
    std::string value;         // what getProperty answers
    std::string defaultValue;  // what getPropertyDefault answers
};

// True, with the answers in `out`, when the property `todayName` (today's name) of `window` is one of
// those; false for any other. Reads the window: may throw what its property throws.
bool AnswerAs071(const CEGUI::Window& window, const std::string& todayName, Cegui071Answer* out);

}  // namespace gui::cegui071
