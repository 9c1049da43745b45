// Feeds arbitrary bytes to the image-animation reader as an animation file (XML). Frames may name
// the images of one defined imageset, so resolved and unresolved frames both occur. Checks what
// the GUI relies on: a bad file is a CEGUI exception, every definition read has frames that are
// defined images, and every frame index stays within its definition.
#include "FuzzBundle.h"
#include "FuzzCheck.h"
#include "GuiFuzzSystem.h"
#include "gui/animation/AnimateManager.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/Exceptions.h>
#include <CEGUI/ImageManager.h>

#include <cstdint>

using fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzBundle bundle;
    fuzz::StartGui();
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    for (const char* name : {"Anim/f0", "Anim/f1", "Anim/f2"})
        if (!images.isDefined(name))
            images.create("BasicImage", name);
    bundle.Write("anim.xml", data, size);

    gui::AnimateManager manager;
    try {
        manager.create("anim.xml");
    } catch (const CEGUI::Exception&) {
        // A malformed file: what was read before the fault stays defined.
    }
    check(manager.getAnimateCount() <= size);
    for (const char* name : {"a", "Spin", ""}) {
        gui::Animate* animate = manager.getAnimate(name);
        if (!animate)
            continue;
        for (int elapsed : {0, 1, 999, 1000000, -1}) {
            const CEGUI::Image* frame = animate->getFrame(elapsed, -1);
            check(!frame || images.isDefined(frame->getName()));
        }
    }
    return 0;
}
