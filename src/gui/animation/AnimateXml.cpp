/*
 * Turns the opening tags of an animate file into definitions held by the manager. An Animate tag
 * asks the manager for a new definition and leaves it in d_current; an Image tag after it has its
 * name resolved to a CEGUI image, which is added there as a frame. Frames therefore follow the
 * order of the tags, and d_current is what links one call to the next.
 */
#include "gui/animation/AnimateXml.h"

#include "gui/animation/AnimateManager.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/XMLAttributes.h>

namespace gui {

namespace {
// "set:SET image:NAME" (or "SET/NAME") -> the image and its imageset's name; null when unknown.
const CEGUI::Image* ResolveImage(const CEGUI::String& reference, CEGUI::String& imageset) {
    CEGUI::String name = reference;
    const CEGUI::String::size_type set = reference.find("set:");
    const CEGUI::String::size_type image = reference.find("image:");
    // The long form counts only when "image:" comes after "set:"; otherwise the reference is
    // looked up as written. For "set:Icons image:Sword" the positions are 0 and 10, so the set
    // name is the 6 characters "Icons ", trimmed to "Icons", and the lookup name becomes
    // "Icons/Sword".
    if (set != CEGUI::String::npos && image != CEGUI::String::npos && image > set) {
        CEGUI::String setName = reference.substr(set + 4, image - set - 4);
        while (!setName.empty() && (setName[setName.size() - 1] == ' ' || setName[setName.size() - 1] == '\t'))
            setName.erase(setName.size() - 1);
        CEGUI::String imageName = reference.substr(image + 6);
        while (!imageName.empty() && imageName[imageName.size() - 1] == ' ')
            imageName.erase(imageName.size() - 1);
        name = setName + "/" + imageName;
    }
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    // Asked before get() below, which throws for a name that is not defined.
    if (name.empty() || !images.isDefined(name))
        return nullptr;
    const CEGUI::String::size_type slash = name.find('/');
    imageset = slash == CEGUI::String::npos ? CEGUI::String() : name.substr(0, slash);
    return &images.get(name);
}
}  // namespace

const CEGUI::String& AnimateXmlHandler::getDefaultResourceGroup() const {
    // Static because the function returns a reference, which must outlive the call.
    static const CEGUI::String group;
    return group;
}

void AnimateXmlHandler::elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) {
    if (element == "AnimateManager")
        return;
    if (element == "Animate") {
        // The pointer is kept after the closing tag, until the next Animate replaces it.
        d_current = d_manager.createAnimate(
            attributes.getValueAsString("Name"), attributes.getValueAsInteger("FaceMotionID", -1),
            attributes.getValueAsBool("Loop", false), attributes.getValueAsInteger("PlayTime", -1),
            attributes.getValueAsBool("AlphaMode", false), attributes.getValueAsInteger("AlphaType", 1));
        return;
    }
    if (element == "Image") {
        if (!d_current)
            CEGUI_THROW(CEGUI::GenericException("Aniamte::xmlHandler::startElement - Invalid file struct."));
        CEGUI::String imageset;
        if (const CEGUI::Image* image = ResolveImage(attributes.getValueAsString("ImageName"), imageset)) {
            d_current->defineAnimateKey(image);
            d_manager.addAnimationImageset(imageset);
        }
        return;
    }
    CEGUI_THROW(
        CEGUI::FileIOException("Aniamte::xmlHandler::startElement - Unexpected data was found while parsing the "
                               "animatefile: '" +
                               element + "' is unknown."));
}

void AnimateXmlHandler::elementEnd(const CEGUI::String& element) {
    if (element == "Animate" && d_current)
        CEGUI::Logger::getSingleton().logEvent(
            "Finished creation of Animate '" + d_current->getName() + "' via XML file.", CEGUI::Informative);
}

}  // namespace gui
