#include "gui/windows/CheckedAspectRatio.h"

#include "gui/windows/WrappedLibraryProperty.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/Property.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/String.h>
#include <CEGUI/Window.h>

#include <cmath>

namespace CEGUI {

namespace {

// The library's aspect ratio property, which every element's list holds, with the ratio checked before it
// is set; the rest is the library's.
class AspectRatioProperty : public WrappedLibraryProperty {
public:
    explicit AspectRatioProperty(Property& library) : WrappedLibraryProperty(library) {}

    void set(PropertyReceiver* receiver, const String& value) override {
        if (!IsAspectRatio(PropertyHelper<float>::fromString(value)))
            CEGUI_THROW(InvalidRequestException("the aspect ratio '" + value +
                                                "' is not a number above 0: the window keeps its ratio"));
        d_library.set(receiver, value);
    }
    Property* clone() const override { return new AspectRatioProperty(*this); }
};

}  // namespace

bool IsAspectRatio(double ratio) {
    return ratio > 0 && std::isfinite(ratio);
}

void CheckAspectRatioProperty(Window& window) {
    static const String kName("AspectRatio");
    Property* library = window.getPropertyInstance(kName);
    // The library defines an element's properties once for every element.
    static AspectRatioProperty checked(*library);
    checked.PutIn(window);
}

}  // namespace CEGUI
