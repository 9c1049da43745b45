#pragma once
// The reader of animate files: <AnimateManager> (ignored), <Animate> (Name, Loop, FaceMotionID,
// PlayTime, AlphaMode, AlphaType) begins a definition, <Image ImageName> appends a frame to the
// definition begun last; image names are "set:SET image:NAME" or the library's "SET/NAME". Names
// that no imageset holds are skipped; an <Image> before any <Animate> or any other element throws.
#include <CEGUI/XMLHandler.h>

namespace gui {

class Animate;
class AnimateManager;

class AnimateXmlHandler : public CEGUI::XMLHandler {
public:
    explicit AnimateXmlHandler(AnimateManager& manager) : d_manager(manager) {}

    void elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) override;
    void elementEnd(const CEGUI::String& element) override;
    const CEGUI::String& getDefaultResourceGroup() const override;

private:
    AnimateManager& d_manager;
    Animate* d_current = nullptr;
};

}  // namespace gui
