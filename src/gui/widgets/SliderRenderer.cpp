/*
 * Draws a slider's extra imagery and turns a press on its track into an amount to move the value
 * by. The settings come from the slider's WindowAdditionState, looked up afresh on each call, so
 * nothing is cached here. Without that state, drawing stops after the base class's imagery. Areas
 * come from named areas of the look, and two free functions work out mark positions and press
 * distances from plain numbers, without touching a window.
 */
#include "gui/widgets/SliderRenderer.h"

#include "gui/windows/WindowAdditionState.h"

#include <CEGUI/Image.h>
#include <CEGUI/ImageManager.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/widgets/Slider.h>
#include <CEGUI/widgets/Thumb.h>

namespace CEGUI {

const String ClientSliderRenderer::TypeName("Core/Slider");

ClientSliderRenderer::ClientSliderRenderer(const String& type) : FalagardSlider(type) {}

std::vector<float> SliderMarkCentres(int count, float start, float end) {
    std::vector<float> centres;
    if (count < 1)
        return centres;
    // Handled apart because the spacing below divides by count - 1, which would be zero here.
    if (count == 1) {
        centres.push_back(start);
        return centres;
    }
    // Both ends get a mark, so count marks leave count - 1 gaps: 3 marks from 10 to 110 lie at 10,
    // 60 and 110.
    for (int i = 0; i < count; ++i)
        centres.push_back(start + static_cast<float>(i) * (end - start) / static_cast<float>(count - 1));
    return centres;
}

float SliderPressDistance(bool vertical, bool reversed, float thumbCentre, float press, float travel, float maximum) {
    // Written as a negated test so that a NaN travel is turned away along with zero and negative
    // ones, before the division.
    if (!(travel > 0.0f))
        return 0.0f;
    // Screen y grows downward: upward on a vertical slider is a smaller y.
    float distance = vertical ? thumbCentre - press : press - thumbCentre;
    if (reversed)
        distance = -distance;
    // With the thumb's centre at 100, a press at 140, a travel of 200 and a maximum of 10, this
    // gives 40 * 10 / 200 = 2, or -2 when reversed.
    return distance * maximum / travel;
}

namespace {

// Null for an empty or undefined name; the check comes first because ImageManager::get throws for
// a name it does not know.
const Image* FindImage(const String& name) {
    ImageManager& images = ImageManager::getSingleton();
    return !name.empty() && images.isDefined(name) ? &images.get(name) : nullptr;
}

// A named area of the look, or the whole window when the look has none of that name.
Rectf AreaOf(const WidgetLookFeel& look, const String& name, const Window& window) {
    if (look.isNamedAreaDefined(name))
        return look.getNamedArea(name).getArea().getPixelRect(window);
    return Rectf(Vector2f(0.0f, 0.0f), window.getPixelSize());
}

}  // namespace

float ClientSliderRenderer::getAdjustDirectionFromPoint(const Vector2f& pt) const {
    const Slider* slider = static_cast<const Slider*>(d_window);
    const WindowAdditionState* ext = FindWindowAdditionState(slider);
    // A slider with no state at all goes on to the distance answer; only a state with moveDStep
    // off takes the base one.
    if (ext && !ext->moveDStep)
        return FalagardSlider::getAdjustDirectionFromPoint(pt);
    const Rectf track = AreaOf(getLookNFeel(), "ThumbTrackArea", *slider);
    const Thumb* thumb = slider->getThumb();
    // Both in screen pixels.
    const Vector2f thumbAt = thumb->getUnclippedOuterRect().get().d_min;
    const Sizef thumbSize = thumb->getPixelSize();
    const bool vertical = isVertical();
    const float centre = vertical ? thumbAt.d_y + thumbSize.d_height / 2.0f : thumbAt.d_x + thumbSize.d_width / 2.0f;
    // The thumb stays within the track, so its centre covers the track less one thumb length: 220
    // with a thumb of 20 leaves 200. Only the track's size is used, as its position is relative to
    // the window, not the screen.
    const float travel = vertical ? track.getHeight() - thumbSize.d_height : track.getWidth() - thumbSize.d_width;
    return SliderPressDistance(vertical, isReversedDirection(), centre, vertical ? pt.d_y : pt.d_x, travel,
                               slider->getMaxValue());
}

void ClientSliderRenderer::render() {
    FalagardSlider::render();
    Slider* slider = static_cast<Slider*>(d_window);
    const WindowAdditionState* ext = FindWindowAdditionState(slider);
    if (!ext)
        return;
    const WidgetLookFeel& look = getLookNFeel();
    const bool disabled = slider->isEffectiveDisabled();
    const ColourRect colours(disabled ? Colour(0.5f, 0.5f, 0.5f, 1.0f) : Colour(1.0f, 1.0f, 1.0f, 1.0f));
    GeometryBuffer& buffer = slider->getGeometryBuffer();
    const bool vertical = isVertical();

    if (const Image* progress = FindImage(ext->progressImage)) {
        // At zero nothing is drawn; otherwise a strip reaching the thumb's middle would still
        // show.
        if (getValueFromThumb() > 0.0f) {
            Rectf area = AreaOf(look, "ProgressImageArea", *slider);
            const Thumb* thumb = slider->getThumb();
            const Vector2f at = thumb->getPixelPosition();
            const Sizef size = thumb->getPixelSize();
            if (vertical)
                area.d_max.d_y = at.d_y + size.d_height / 2.0f;
            else
                area.d_max.d_x = at.d_x + size.d_width / 2.0f;
            // The image is stretched to the shortened area: on a horizontal slider, a thumb at 80
            // and 20 wide puts the right edge at 90.
            progress->render(buffer, area, nullptr, colours);
        }
    }

    const Image* mark = FindImage(ext->markImage);
    if (!mark || ext->markCount < 1)
        return;
    const Rectf track = AreaOf(look, "ThumbTrackArea", *slider);
    const Rectf across = AreaOf(look, "MarkImageArea", *slider);
    const Sizef markSize = mark->getRenderedSize();
    const float length = vertical ? markSize.d_height : markSize.d_width;
    const std::vector<float> centres = vertical ? SliderMarkCentres(ext->markCount, track.top(), track.bottom())
                                                : SliderMarkCentres(ext->markCount, track.left(), track.right());
    for (float centre : centres) {
        // A mark keeps its own length along the axis and is stretched across it to fill the area:
        // centre 60 and length 8 span 56 to 64. The end marks thus reach half their length past
        // the track.
        const Rectf dest = vertical
                               ? Rectf(across.left(), centre - length / 2.0f, across.right(), centre + length / 2.0f)
                               : Rectf(centre - length / 2.0f, across.top(), centre + length / 2.0f, across.bottom());
        mark->render(buffer, dest, nullptr, colours);
    }
}

}  // namespace CEGUI
