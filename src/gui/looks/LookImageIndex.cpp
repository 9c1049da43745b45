/*
 * Answers which look draws a given image or names a given animation without going through the
 * looks for each question. The index fills itself at the first question after it went stale; from
 * then on a look that is defined or erased changes only its own entries. A separate set records
 * which images exist, fed by NoteImageMade and NoteImageGone, so that a look's pointer to an image
 * already gone is never followed. The index learns of changes only through the Note functions, so
 * code that changes looks has to call them.
 */
#include "gui/looks/LookImageIndex.h"

#include "gui/text/GuiString.h"

#include <CEGUI/Image.h>
#include <CEGUI/falagard/FrameComponent.h>
#include <CEGUI/falagard/ImageryComponent.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <map>
#include <set>
#include <unordered_set>
#include <utility>
#include <vector>

namespace gui {

namespace {

// Each look with the names it uses of one kind, and each name with the looks using it.
struct NamesOfLooks {
    // Both maps hold the same pairs, one from each side, and must change together. byLook lets
    // Forget find a look's names without searching all of byName.
    std::map<CEGUI::String, std::vector<CEGUI::String>> byLook;
    std::map<CEGUI::String, std::set<CEGUI::String>> byName;

    void Forget(const CEGUI::String& look) {
        auto at = byLook.find(look);
        if (at == byLook.end())
            return;
        for (const CEGUI::String& name : at->second) {
            // A name listed twice for the look may have lost its entry on the first round.
            auto users = byName.find(name);
            if (users == byName.end())
                continue;
            users->second.erase(look);
            if (users->second.empty())
                byName.erase(users);
        }
        byLook.erase(at);
    }
    void Read(const CEGUI::String& look, std::vector<CEGUI::String> names) {
        // A look read again may have dropped names, so its old ones go first. This is also needed
        // because emplace below would not replace an existing entry.
        Forget(look);
        for (const CEGUI::String& name : names)
            byName[name].insert(look);
        byLook.emplace(look, std::move(names));
    }
    // Gives the first look in the set's sorted order, or an empty string when there is none.
    CEGUI::String AnyUser(const CEGUI::String& name) const {
        auto users = byName.find(name);
        return users == byName.end() || users->second.empty() ? CEGUI::String() : *users->second.begin();
    }
    void Clear() {
        byLook.clear();
        byName.clear();
    }
};

struct LookImages {
    NamesOfLooks images;      // the image names each look draws
    NamesOfLooks animations;  // the animations each look instantiates for its windows
    bool stale = true;        // read every look again when next asked
};

LookImages& TheIndex() {
    static LookImages* index = new LookImages();
    return *index;
}

// Allocated and never deleted: images destroyed during program exit still take themselves out of
// it, so it has to outlast them.
std::unordered_set<const CEGUI::Image*>& ImagesThere() {
    static auto* images = new std::unordered_set<const CEGUI::Image*>();
    return *images;
}

void AddImage(std::vector<CEGUI::String>& names, const CEGUI::Image* image) {
    // The pointer is looked up before it is followed, so a look may still hold one to an image
    // that is gone.
    if (image && IsImageThere(image))
        names.push_back(image->getName());
}

// The names of the images the look's own sections draw (inherited ones are their own look's).
std::vector<CEGUI::String> ImagesOf(CEGUI::WidgetLookFeel& look) {
    std::vector<CEGUI::String> names;
    for (const auto& section : look.getImagerySectionMap()) {
        for (const CEGUI::ImageryComponent* imagery : section.second->getImageryComponentPointers())
            AddImage(names, imagery->getImage());
        // A frame has a slot for each edge, corner and background; AddImage skips the empty ones.
        for (const CEGUI::FrameComponent* frame : section.second->getFrameComponentPointers())
            for (int part = 0; part < CEGUI::FIC_FRAME_IMAGE_COUNT; ++part)
                AddImage(names, frame->getImage(static_cast<CEGUI::FrameImageComponent>(part)));
    }
    CEGUI::SortUniqueStrings(names);
    return names;
}

// The animations the look's own definition names (inherited ones are their own look's).
std::vector<CEGUI::String> AnimationsOf(const CEGUI::WidgetLookFeel& look) {
    std::vector<CEGUI::String> names;
    for (const CEGUI::String& name : look.getAnimationNames(false))
        names.push_back(name);
    return names;
}

void Forget(LookImages& index, const CEGUI::String& look) {
    index.images.Forget(look);
    index.animations.Forget(look);
}

void Read(LookImages& index, const CEGUI::String& name, CEGUI::WidgetLookFeel& look) {
    index.images.Read(name, ImagesOf(look));
    index.animations.Read(name, AnimationsOf(look));
}

LookImages& FreshIndex() {
    LookImages& index = TheIndex();
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    // Without a look manager the index stays stale, and a later question tries again.
    if (looks && index.stale) {
        index.stale = false;
        for (const auto& look : looks->getWidgetLookPointerMap())
            Read(index, look.first, *look.second);
    }
    return index;
}

}  // namespace

void NoteImageMade(const CEGUI::Image* image) {
    ImagesThere().insert(image);
}

void NoteImageGone(const CEGUI::Image* image) {
    ImagesThere().erase(image);
}

bool IsImageThere(const CEGUI::Image* image) {
    return ImagesThere().count(image) != 0;
}

void NoteLookDefined(const CEGUI::String& name) {
    LookImages& index = TheIndex();
    if (index.stale)
        return;  // read with the others when next asked
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    // Reads the look afresh, replacing its old entries; a look that is not available is dropped.
    if (looks && looks->isWidgetLookAvailable(name))
        Read(index, name, const_cast<CEGUI::WidgetLookFeel&>(looks->getWidgetLook(name)));
    else
        Forget(index, name);
}

void NoteLookErased(const CEGUI::String& name) {
    // Does no harm while the index is stale, as it is empty then.
    Forget(TheIndex(), name);
}

// Empties the index at once but puts off the reading, so many changes in a row cost one full read
// at the next question.
void NoteLooksChanged() {
    LookImages& index = TheIndex();
    index.images.Clear();
    index.animations.Clear();
    index.stale = true;
}

CEGUI::String LookDrawingImage(const CEGUI::String& image) {
    // Without a manager there are no looks, and entries left in the index must not answer for
    // them.
    if (!CEGUI::WidgetLookManager::getSingletonPtr())
        return CEGUI::String();
    return FreshIndex().images.AnyUser(image);
}

CEGUI::String LookNamingAnimation(const CEGUI::String& animation) {
    if (!CEGUI::WidgetLookManager::getSingletonPtr())
        return CEGUI::String();
    return FreshIndex().animations.AnyUser(animation);
}

}  // namespace gui
