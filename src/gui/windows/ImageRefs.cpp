/*
 * Counts references in one map keyed by image address, in which an image without references has no
 * entry.
 */
#include "gui/windows/ImageRefs.h"

#include <CEGUI/ImageManager.h>

#include <map>

namespace CEGUI {

namespace {

std::map<const Image*, int>& ImageRefs() {
    static std::map<const Image*, int> refs;
    return refs;
}

}  // namespace

void AddImageRef(const Image* image) {
    if (image)
        ++ImageRefs()[image];
}

void ReleaseImageRef(const Image* image) {
    // Null is never entered, so releasing it, or an image not counted, does nothing.
    auto it = ImageRefs().find(image);
    if (it == ImageRefs().end())
        return;
    if (--it->second <= 0)
        ImageRefs().erase(it);
}

int GetImageRefCount(const Image* image) {
    auto it = ImageRefs().find(image);
    return it == ImageRefs().end() ? 0 : it->second;
}

void ClearImageRefs() {
    ImageRefs().clear();
}

const Image* ReplaceImageInUse(const Image* inUse, const String& name) {
    ImageManager& images = ImageManager::getSingleton();
    const Image* next = !name.empty() && images.isDefined(name) ? &images.get(name) : nullptr;
    // Taken before the release: setting the same image again goes 1, 2, 1 and never drops its
    // entry.
    AddImageRef(next);
    ReleaseImageRef(inUse);
    return next;
}

}  // namespace CEGUI
