#include "gui/looks/LookImageIndex.h"

#include <CEGUI/Image.h>
#include <CEGUI/falagard/FrameComponent.h>
#include <CEGUI/falagard/ImageryComponent.h>
#include <CEGUI/falagard/ImagerySection.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>

#include <algorithm>
#include <map>
#include <set>
#include <utility>
#include <vector>

namespace gui {

namespace {

struct LookImages {
    std::map<CEGUI::String, std::vector<CEGUI::String>> byLook;  // the image names each look draws
    std::map<CEGUI::String, std::set<CEGUI::String>> byImage;    // the looks drawing each image name
    bool stale = true;                                           // read every look again when next asked
};

LookImages& TheIndex() {
    static LookImages* index = new LookImages();
    return *index;
}

void AddImage(std::vector<CEGUI::String>& names, const CEGUI::Image* image) {
    if (image)
        names.push_back(image->getName());
}

// The names of the images the look's own sections draw (inherited ones are their own look's).
std::vector<CEGUI::String> ImagesOf(CEGUI::WidgetLookFeel& look) {
    std::vector<CEGUI::String> names;
    for (const auto& section : look.getImagerySectionMap()) {
        for (const CEGUI::ImageryComponent* imagery : section.second->getImageryComponentPointers())
            AddImage(names, imagery->getImage());
        for (const CEGUI::FrameComponent* frame : section.second->getFrameComponentPointers())
            for (int part = 0; part < CEGUI::FIC_FRAME_IMAGE_COUNT; ++part)
                AddImage(names, frame->getImage(static_cast<CEGUI::FrameImageComponent>(part)));
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

void Forget(LookImages& index, const CEGUI::String& look) {
    auto at = index.byLook.find(look);
    if (at == index.byLook.end())
        return;
    for (const CEGUI::String& image : at->second) {
        auto users = index.byImage.find(image);
        if (users == index.byImage.end())
            continue;
        users->second.erase(look);
        if (users->second.empty())
            index.byImage.erase(users);
    }
    index.byLook.erase(at);
}

void Read(LookImages& index, const CEGUI::String& name, CEGUI::WidgetLookFeel& look) {
    Forget(index, name);
    std::vector<CEGUI::String> images = ImagesOf(look);
    for (const CEGUI::String& image : images)
        index.byImage[image].insert(name);
    index.byLook.emplace(name, std::move(images));
}

}  // namespace

void NoteLookDefined(const CEGUI::String& name) {
    LookImages& index = TheIndex();
    if (index.stale)
        return;  // read with the others when next asked
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    if (looks && looks->isWidgetLookAvailable(name))
        Read(index, name, const_cast<CEGUI::WidgetLookFeel&>(looks->getWidgetLook(name)));
    else
        Forget(index, name);
}

void NoteLookErased(const CEGUI::String& name) {
    Forget(TheIndex(), name);
}

void NoteLooksChanged() {
    LookImages& index = TheIndex();
    index.byLook.clear();
    index.byImage.clear();
    index.stale = true;
}

CEGUI::String LookDrawingImage(const CEGUI::String& image) {
    LookImages& index = TheIndex();
    CEGUI::WidgetLookManager* looks = CEGUI::WidgetLookManager::getSingletonPtr();
    if (!looks)
        return CEGUI::String();
    if (index.stale) {
        index.stale = false;
        for (const auto& look : looks->getWidgetLookPointerMap())
            Read(index, look.first, *look.second);
    }
    auto users = index.byImage.find(image);
    return users == index.byImage.end() || users->second.empty() ? CEGUI::String() : *users->second.begin();
}

}  // namespace gui
