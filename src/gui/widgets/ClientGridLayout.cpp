/*
 * Puts checks in front of the library's grid: a size is tested before the grid is rebuilt, and an
 * added window before it takes a cell. The constructor swaps the "GridSize" property for a wrapper
 * whose set asks RefusedGridSize and then calls setGridDimensionsTellingOnce, while addChild_impl
 * guards automatic placement. Register has to run before a grid is created by type name for that
 * grid to be of this class.
 */
#include "gui/widgets/ClientGridLayout.h"

#include "gui/windows/WrappedLibraryProperty.h"
#include "gui/windows/ZOrderTelling.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/PropertyHelper.h>
#include <CEGUI/TplWindowFactory.h>
#include <CEGUI/WindowFactoryManager.h>

#include <cmath>
#include <cstdio>

namespace CEGUI {

namespace {

// The library's "GridSize", with the size checked before the grid changes and the children told of the
// drawing order once.
class GridSizeProperty : public WrappedLibraryProperty {
public:
    using WrappedLibraryProperty::WrappedLibraryProperty;
    void set(PropertyReceiver* receiver, const String& value) override {
        auto* grid = dynamic_cast<ClientGridLayoutContainer*>(receiver);
        if (!grid) {
            // A receiver of another class goes to the library's property without the size check.
            d_library.set(receiver, value);
            return;
        }
        const Sizef size = PropertyHelper<Sizef>::fromString(value);
        const std::string refused = ClientGridLayoutContainer::RefusedGridSize(size.d_width, size.d_height);
        if (!refused.empty())
            CEGUI_THROW(InvalidRequestException("the grid size '" + value + "' is refused: " + refused.c_str()));
        // The casts are in range because the refusal test came first. They drop fractions as that
        // test does, so 3.7 x 2 becomes 3 x 2.
        grid->setGridDimensionsTellingOnce(static_cast<size_t>(size.d_width), static_cast<size_t>(size.d_height));
    }
    Property* clone() const override { return new GridSizeProperty(*this); }
};

}  // namespace

ClientGridLayoutContainer::ClientGridLayoutContainer(const String& type, const String& name)
    : ClientWindowType<GridLayoutContainer>(type, name) {
    static const String kName("GridSize");
    Property* library = getPropertyInstance(kName);
    // The library defines a grid's properties once for every grid.
    static GridSizeProperty checked(*library);
    // The static wrapper is built from the first grid's property; a grid that has a different one
    // keeps its own.
    if (!checked.Wraps(library))
        return;
    // Removed first, since CEGUI refuses a second property of the same name.
    removeProperty(kName);
    addProperty(&checked);
}

std::string ClientGridLayoutContainer::RefusedGridSize(double columns, double rows) {
    // Written as a negated test so that NaN, which fails every comparison, is refused too.
    if (!(columns >= 0 && rows >= 0 && std::isfinite(columns) && std::isfinite(rows)))
        return "a count of cells is not a number from 0 on";
    // Doubles keep a huge product from wrapping round. 100 x 100 is 10000 cells and passes, 101 x
    // 100 is refused, and 0 x 20000 has no cells but is refused for its side.
    const double most = static_cast<double>(kMaxGridCells), across = std::floor(columns), down = std::floor(rows);
    char text[160];
    if (across * down > most)
        std::snprintf(text, sizeof text, "%.0f x %.0f is %.0f cells, more than the %zu a grid holds (a window a cell)",
                      across, down, across * down, kMaxGridCells);
    else if (across > most || down > most)  // an empty grid with a side past any grid's
        std::snprintf(text, sizeof text, "%.0f x %.0f has a side longer than the %zu cells a grid holds", across, down,
                      kMaxGridCells);
    else
        return std::string();
    return text;
}

// The size is not tested here, so a caller asks RefusedGridSize first, as the property does.
void ClientGridLayoutContainer::setGridDimensionsTellingOnce(size_t columns, size_t rows) {
    ZOrderTellingHold hold;
    setGridDimensions(columns, rows);
    hold.TellNow();
}

void ClientGridLayoutContainer::addChild_impl(Element* element) {
    auto* window = dynamic_cast<Window*>(element);
    const size_t cells = d_gridWidth * d_gridHeight;
    // Cells count from 0, so a 2 x 3 grid accepts indexes 0 to 5 and refuses 6. The grid's own
    // placeholders are let through, as are windows added while auto positioning is disabled.
    if (window && !isDummy(window) && d_autoPositioning != AP_Disabled && d_nextAutoPositioningIdx >= cells)
        CEGUI_THROW(InvalidRequestException(
            ("the grid's next cell for a window added is " + std::to_string(d_nextAutoPositioningIdx) + ", past its " +
             std::to_string(cells) + " cells (auto positioning): the window is not added")
                .c_str()));
    ClientWindowType<GridLayoutContainer>::addChild_impl(element);
}

void ClientGridLayoutContainer::Register() {
    WindowFactoryManager& factories = WindowFactoryManager::getSingleton();
    // CEGUI takes one factory per type name, so the present one is removed before this one is
    // added.
    if (factories.isFactoryPresent(WidgetTypeName))
        factories.removeFactory(WidgetTypeName);
    WindowFactoryManager::addFactory<TplWindowFactory<ClientGridLayoutContainer>>();
}

}  // namespace CEGUI
