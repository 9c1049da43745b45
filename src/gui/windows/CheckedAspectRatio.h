#pragma once
// A window's aspect ratio is one it can keep, whatever sets it by name.
namespace CEGUI {

class Window;

// Whether `ratio` is an aspect ratio a window can keep: a finite number above 0. The library asserts the
// ratio is above 0 as it lays out a window keeping its aspect, and an infinite one makes the window's size
// infinite or not a number.
bool IsAspectRatio(double ratio);
// Puts the checked aspect ratio property in the new window's list in place of the library's: whatever sets
// it by name (a script's setProperty, a layout, a look, an animation, a copy of a window) is refused a
// ratio that is not one, and the window keeps its own.
void CheckAspectRatioProperty(Window& window);

}  // namespace CEGUI
