#pragma once
// Which looks draw which images, and instantiate which animations for their windows, kept as looks are
// defined, changed and erased, so that asking whether a look draws an image (before the image is
// destroyed), or names an animation (before it is destroyed), costs the looks naming it, not every look.
//
// A look's imagery and frame components hold pointers to the images they were read with (an image
// with drawing modes is drawn by its name, LookDrawingModes.h); freed under them, the next drawing
// reads freed memory. A look is read as it is defined (its file's WidgetLook element ends, a script's
// addWidgetLook, a refused look's earlier definition put back) and forgotten as it is erased. A change
// the index is not told of one look at a time (a scheme unloaded, every look erased, a script changing
// a look's sections or components in place) marks every look to be read again when next asked. Main
// thread only.
#include <CEGUI/String.h>

namespace gui {

// The look `name` was defined, anew or for the first time (or is gone, should it be erased).
void NoteLookDefined(const CEGUI::String& name);
// The look `name` was erased.
void NoteLookErased(const CEGUI::String& name);
// Looks may have changed in a way not noted look by look.
void NoteLooksChanged();

// The name of a look drawing an image named `image`; "" when none does.
CEGUI::String LookDrawingImage(const CEGUI::String& image);
// The name of a look whose windows are given instances of the animation `animation`; "" when none is.
CEGUI::String LookNamingAnimation(const CEGUI::String& animation);

}  // namespace gui
