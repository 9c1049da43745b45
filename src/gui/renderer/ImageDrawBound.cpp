#include "gui/renderer/ImageDrawBound.h"

#include <CEGUI/BasicImage.h>
#include <CEGUI/ImageManager.h>

#include <string>

namespace gui {

namespace {

thread_local bool t_bounded = false;
thread_local unsigned long t_left = 0;

// The library's image, counted as it draws.
class CountedBasicImage : public CEGUI::BasicImage {
public:
    using BasicImage::BasicImage;

    void render(CEGUI::GeometryBuffer& buffer, const CEGUI::Rectf& dest_area, const CEGUI::Rectf* clip_area,
                const CEGUI::ColourRect& colours) const override {
        if (t_bounded) {
            if (t_left == 0)
                throw TooManyImageDraws();
            --t_left;
        }
        BasicImage::render(buffer, dest_area, clip_area, colours);
    }
};

}  // namespace

TooManyImageDraws::TooManyImageDraws()
    : std::runtime_error("the window's look draws its images more than " + std::to_string(kImageDrawsAWindow) +
                         " times (it tiles an image drawn at no size, or at a small fraction of a pixel)") {}

ImageDrawBound::ImageDrawBound() : d_outerLeft(t_left), d_outerBounded(t_bounded) {
    t_bounded = true;
    t_left = kImageDrawsAWindow;
}

ImageDrawBound::~ImageDrawBound() {
    t_bounded = d_outerBounded;
    t_left = d_outerLeft;
}

void CountImageDraws() {
    CEGUI::ImageManager& images = CEGUI::ImageManager::getSingleton();
    static const CEGUI::String kType("BasicImage");
    if (images.isImageTypeAvailable(kType))
        images.removeImageType(kType);
    images.addImageType<CountedBasicImage>(kType);
}

}  // namespace gui
