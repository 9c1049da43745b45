#pragma once
// The slider renderer: CEGUI's Falagard slider ("Core/Slider", registered before the core module
// so that looks naming it get this one), drawing after the look's imagery the slider's progress
// image up to the thumb and its marks (the properties ProgressImage, MarkImage and MarkCount). A
// slider moving by steps (MoveDStep) answers a press on its track with the distance from the thumb
// to the press in value units, so that the press moves the value toward the finger by that many
// click steps.
#include <CEGUI/WindowRendererSets/Core/Slider.h>

#include <vector>

namespace CEGUI {

class ClientSliderRenderer : public FalagardSlider {
public:
    static const String TypeName;
    explicit ClientSliderRenderer(const String& type);
    void render() override;
    float getAdjustDirectionFromPoint(const Vector2f& pt) const override;
};

// The signed distance from the thumb's centre to `press` along the slider's axis, in value units
// (distance x maximum / the length the thumb travels); to the right, or upward on a vertical
// slider, is positive, and a reversed slider negates it. 0 when the thumb cannot travel.
float SliderPressDistance(bool vertical, bool reversed, float thumbCentre, float press, float travel, float maximum);

// The centres of `count` marks spread from `start` to `end`: a single mark sits at the start,
// none for a count below 1.
std::vector<float> SliderMarkCentres(int count, float start, float end);

}  // namespace CEGUI
