#pragma once
// Which looks draw which images, and instantiate which animations for their windows, kept as looks are
// defined, changed and erased, so that asking whether a look draws an image (before the image is
// destroyed), or names an animation (before it is destroyed), costs the looks naming it, not every look.
//
// A look's imagery and frame components hold pointers to the images they were read with (an image
// with drawing modes is drawn by its name, LookDrawingModes.h); freed under them, the next drawing
// reads freed memory. The index reads the name of an image a look holds only while the image is there
// (noted as it is made and as it ends), so a pointer a look kept to an image freed since reads nothing.
// A look is read as it is defined (its file's WidgetLook element ends, a script's
// addWidgetLook, a refused look's earlier definition put back) and forgotten as it is erased. A change
// the index is not told of one look at a time (a scheme unloaded, every look erased, a script changing
// a look's sections or components in place) marks every look to be read again when next asked. Main
// thread only.
#include <CEGUI/String.h>

namespace CEGUI {
class Image;
}  // namespace CEGUI

namespace gui {

// The images there are: each image the image manager makes (the client's basic image) and each image
// with drawing modes notes its making and its end.
void NoteImageMade(const CEGUI::Image* image);
void NoteImageGone(const CEGUI::Image* image);
// Whether `image` is one of them: a look's pointer to any other (one freed since) is never read.
bool IsImageThere(const CEGUI::Image* image);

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
