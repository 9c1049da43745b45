#include "gui/animation/AnimateXml.h"

#include "gui/animation/AnimateManager.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/Logger.h>
#include <CEGUI/XMLAttributes.h>

namespace CEGUI {

namespace {
// "set:SET image:NAME" (or "SET/NAME") -> the image and its imageset's name; null when unknown.
const Image* ResolveImage(const String& reference, String& imageset) {
    String name = reference;
    const String::size_type set = reference.find("set:");
    const String::size_type image = reference.find("image:");
    if (set != String::npos && image != String::npos && image > set) {
        String setName = reference.substr(set + 4, image - set - 4);
        while (!setName.empty() && (setName[setName.size() - 1] == ' ' || setName[setName.size() - 1] == '\t'))
            setName.erase(setName.size() - 1);
        String imageName = reference.substr(image + 6);
        while (!imageName.empty() && imageName[imageName.size() - 1] == ' ')
            imageName.erase(imageName.size() - 1);
        name = setName + "/" + imageName;
    }
    ImageManager& images = ImageManager::getSingleton();
    if (name.empty() || !images.isDefined(name))
        return nullptr;
    const String::size_type slash = name.find('/');
    imageset = slash == String::npos ? String() : name.substr(0, slash);
    return &images.get(name);
}
}  // namespace

const String& AnimateXmlHandler::getDefaultResourceGroup() const {
    static const String group;
    return group;
}

void AnimateXmlHandler::elementStart(const String& element, const XMLAttributes& attributes) {
    if (element == "AnimateManager")
        return;
    if (element == "Animate") {
        d_current = d_manager.createAnimate(
            attributes.getValueAsString("Name"), attributes.getValueAsInteger("FaceMotionID", -1),
            attributes.getValueAsBool("Loop", false), attributes.getValueAsInteger("PlayTime", -1),
            attributes.getValueAsBool("AlphaMode", false), attributes.getValueAsInteger("AlphaType", 1));
        return;
    }
    if (element == "Image") {
        if (!d_current)
            CEGUI_THROW(GenericException("Aniamte::xmlHandler::startElement - Invalid file struct."));
        String imageset;
        if (const Image* image = ResolveImage(attributes.getValueAsString("ImageName"), imageset)) {
            d_current->defineAnimateKey(image);
            d_manager.addAnimationImageset(imageset);
        }
        return;
    }
    CEGUI_THROW(FileIOException("Aniamte::xmlHandler::startElement - Unexpected data was found while parsing the "
                                "animatefile: '" +
                                element + "' is unknown."));
}

void AnimateXmlHandler::elementEnd(const String& element) {
    if (element == "Animate" && d_current)
        Logger::getSingleton().logEvent("Finished creation of Animate '" + d_current->getName() + "' via XML file.",
                                        Informative);
}

}  // namespace CEGUI
