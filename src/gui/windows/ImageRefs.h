#pragma once
// Reference counts of images: every holder that keeps an image beyond a draw takes one (a window's
// slider marks and progress image, a menu item's icon, the rich text's icons), and whatever frees
// an image asks first. Main thread only.
namespace CEGUI {

class Image;
class String;

void AddImageRef(const Image* image);
void ReleaseImageRef(const Image* image);
int GetImageRefCount(const Image* image);
void ClearImageRefs();
// An image-valued property's reference: takes one on the image named `name` (none for "" or a name
// not defined), releases the one on `inUse`, and gives the image now in use.
const Image* ReplaceImageInUse(const Image* inUse, const String& name);

}  // namespace CEGUI
