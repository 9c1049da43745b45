#pragma once
// The slider renderer: CEGUI's Falagard slider ("Core/Slider", registered before the core module
// so that looks naming it get this one), drawing after the look's imagery the slider's progress
// image up to the thumb and its marks (the properties ProgressImage, MarkImage and MarkCount).
#include <CEGUI/WindowRendererSets/Core/Slider.h>

#include <vector>

namespace CEGUI {

class ClientSliderRenderer : public FalagardSlider {
public:
    static const String TypeName;
    explicit ClientSliderRenderer(const String& type);
    void render() override;
};

// The centres of `count` marks spread from `start` to `end`: a single mark sits at the start,
// none for a count below 1.
std::vector<float> SliderMarkCentres(int count, float start, float end);

}  // namespace CEGUI
