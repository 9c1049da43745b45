// Values of the library's sets: a value of one of its enumerations is one the enumeration has, an aspect
// ratio is a number above 0, a size's range is no empty one, and a mouse button injected is one of those it
// counts clicks of. The library writes an enumeration's value back as text through conversions that assert
// on any other, indexes arrays by such values, and asserts on the ratios and ranges.
#include "game/script/ScriptErrors.h"
#include "gui/scripting/GuiPreconditions.h"
#include "gui/windows/CheckedAspectRatio.h"

#include <CEGUI/InputEvent.h>
#include <CEGUI/Size.h>

extern "C" {
#include <lua.h>
}

#include <cstddef>
#include <cstring>
#include <iterator>

namespace gui {

namespace {

// ---- Enumerations ---------------------------------------------------------------------------------------
// The entries that take a value of an enumeration from a script, the argument it sits at and how many
// values it has (0 to count - 1). The library writes the value back as text (a property read, a look
// written out, aspectModeToString) through conversions that assert on any other, or indexes an array by it.
struct EnumerationArgument {
    const char* className;  // "" for an entry of that name in any class
    const char* entry;      // "new" for every constructor of the class (new, new_local, a call of the class)
    int argument;
    int count;
};
const EnumerationArgument kEnumerationArguments[] = {
    {"", "setHorizontalAlignment", 2, 3},        // HA_LEFT, HA_CENTRE, HA_RIGHT
    {"", "setVerticalAlignment", 2, 3},          // VA_TOP, VA_CENTRE, VA_BOTTOM
    {"", "setHorizontalWidgetAlignment", 2, 3},  // a look's child widget
    {"", "setVerticalWidgetAlignment", 2, 3},
    {"", "setAspectMode", 2, 3},       // AM_IGNORE, AM_SHRINK, AM_EXPAND
    {"", "aspectModeToString", 2, 3},  // PropertyHelper's, static: argument 1 is the class
    {"", "scaleToAspect", 2, 3},       // a Size's, by an AspectMode
    {"", "setUpdateMode", 2, 3},       // WUM_ALWAYS, WUM_NEVER, WUM_VISIBLE
    {"", "setAutoScaled", 2, 6},       // ASM_Disabled to ASM_Both (fonts and images)
    {"", "setSortMode", 2, 3},         // Ascending, Descending, UserSort
    {"", "setTextInputMode", 2, 4},    // FloatingPoint, Integer, Hexadecimal, Octal
    {"", "setAutoPositioning", 2, 3},  // AP_Disabled, AP_LeftToRight, AP_TopToBottom
    {"", "setTabPanePosition", 2, 2},  // Top, Bottom
    {"", "setSortDirection", 2, 3},    // None, Ascending, Descending
    // A scaling mode (ASM_Disabled to ASM_Both), which the library asserts as it computes the scale: the static
    // computeScalingFactors (argument 1 is the class), a pixmap font made with it. What a manager does when the
    // name is taken (XREA_RETURN, XREA_REPLACE, XREA_THROW), which it switches on.
    {"CEGUI::Image", "computeScalingFactors", 2, 6},
    {"CEGUI::FontManager", "createPixmapFont", 5, 6},
    {"CEGUI::FontManager", "createPixmapFont", 7, 3},
    {"CEGUI::FontManager", "createFromFile", 4, 3},
    {"CEGUI::FontManager", "createFromString", 3, 3},
    {"CEGUI::SchemeManager", "createFromFile", 4, 3},
    {"CEGUI::SchemeManager", "createFromString", 3, 3},
    // The looks' parts: a frame's nine images index an array by their FrameImageComponent; the formattings,
    // dimension types, operators and font metrics are written back as text.
    {"CEGUI::FrameComponent", "getImage", 2, 9},
    {"CEGUI::FrameComponent", "setImage", 2, 9},
    {"CEGUI::FrameComponent", "setImagePropertySource", 2, 9},
    {"CEGUI::FrameComponent", "isImageSpecified", 2, 9},
    {"CEGUI::FrameComponent", "isImageFetchedFromProperty", 2, 9},
    {"CEGUI::FrameComponent", "getImagePropertySource", 2, 9},
    {"", "setLeftEdgeFormatting", 2, 5},  // VerticalFormatting: VF_TOP_ALIGNED to VF_TILED
    {"", "setRightEdgeFormatting", 2, 5},
    {"", "setTopEdgeFormatting", 2, 5},  // HorizontalFormatting: HF_LEFT_ALIGNED to HF_TILED
    {"", "setBottomEdgeFormatting", 2, 5},
    {"", "setBackgroundVerticalFormatting", 2, 5},
    {"", "setBackgroundHorizontalFormatting", 2, 5},
    {"CEGUI::ImageryComponent", "setVerticalFormatting", 2, 5},
    {"CEGUI::ImageryComponent", "setHorizontalFormatting", 2, 5},
    {"CEGUI::TextComponent", "setVerticalFormatting", 2, 3},    // VTF_TOP_ALIGNED to VTF_BOTTOM_ALIGNED
    {"CEGUI::TextComponent", "setHorizontalFormatting", 2, 8},  // HTF_LEFT_ALIGNED to HTF_WORDWRAP_JUSTIFIED
    {"", "setSourceDimension", 2, 11},                          // DimensionType: DT_LEFT_EDGE to DT_INVALID
    {"", "setDimensionType", 2, 11},
    {"", "setOperator", 2, 5},                   // DOP_NOOP to DOP_DIVIDE
    {"", "setMetric", 2, 3},                     // FMT_LINE_SPACING, FMT_BASELINE, FMT_HORZ_EXTENT
    {"CEGUI::Logger", "setLoggingLevel", 2, 5},  // Errors, Warnings, Standard, Informative, Insane
    {"CEGUI::Logger", "logEvent", 3, 5},
    // Animations, written back as text.
    {"CEGUI::Animation", "setReplayMode", 2, 3},        // RM_Once, RM_Loop, RM_Bounce
    {"CEGUI::Affector", "setApplicationMethod", 2, 3},  // AM_Absolute, AM_Relative, AM_RelativeMultiply
    {"CEGUI::KeyFrame", "setProgression", 2, 4},        // P_Linear to P_Discrete
    {"CEGUI::Affector", "createKeyFrame", 4, 4},
    {"CEGUI::OperatorDim", "new", 2, 5},
    {"CEGUI::ImageDim", "new", 3, 11},
    {"CEGUI::ImagePropertyDim", "new", 3, 11},
    {"CEGUI::WidgetDim", "new", 3, 11},
    {"CEGUI::UnifiedDim", "new", 3, 11},
    {"CEGUI::FontDim", "new", 5, 3},
    {"CEGUI::PropertyDim", "new", 4, 11},
    {"CEGUI::Dimension", "new", 3, 11},
};

}  // namespace

// Upvalue 3: the entry's first row of kEnumerationArguments, from 1; the rows after it of the same entry
// are its other enumeration arguments. A value that is not a number is left to the library's own check of
// its argument's type.
int EnumerationTakingEntry(lua_State* L) {
    const size_t first = static_cast<size_t>(lua_tointeger(L, lua_upvalueindex(3))) - 1;
    for (size_t i = first; i < std::size(kEnumerationArguments); ++i) {
        const EnumerationArgument& row = kEnumerationArguments[i];
        if (std::strcmp(row.className, kEnumerationArguments[first].className) != 0 ||
            std::strcmp(row.entry, kEnumerationArguments[first].entry) != 0)
            break;
        if (!lua_isnumber(L, row.argument))
            continue;
        const double value = lua_tonumber(L, row.argument);
        if (!(value >= 0 && value < row.count))
            return scripterrors::RaiseFormatted(
                L, "error in function '%s': argument #%d is %f, not a value of the library's enumeration (0 to %d)",
                lua_tostring(L, lua_upvalueindex(2)), row.argument, value, row.count - 1);
    }
    return CallWrappedEntry(L);
}

int EnumerationTakingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    const bool constructor = EntryNamed(entry, {"new", "new_local", ".call"});
    for (size_t i = 0; i < std::size(kEnumerationArguments); ++i) {
        const EnumerationArgument& row = kEnumerationArguments[i];
        if ((constructor ? std::strcmp(row.entry, "new") == 0 : std::strcmp(entry.name, row.entry) == 0) &&
            (!*row.className || entry.className == row.className))
            return static_cast<int>(i) + 1;
    }
    return 0;
}

// ---- Ratios and a size's range --------------------------------------------------------------------------
// An aspect ratio is a finite number above 0: the library asserts it is above 0 where it keeps a window's
// aspect as it lays the window out (Size::scaleToAspect), and an infinite one makes the window's size
// infinite or not a number. The window's own property (AspectRatio, which layouts, looks and animations
// set too) refuses such a ratio where every window gets it (CheckedAspectRatio.h). A value that is not a
// number is left to the library's own check of its argument's type.
int RatioTakingEntry(lua_State* L) {
    const int at = static_cast<int>(lua_tointeger(L, lua_upvalueindex(3)));
    if (lua_isnumber(L, at) && !CEGUI::IsAspectRatio(lua_tonumber(L, at)))
        return scripterrors::RaiseFormatted(L, "error in function '%s': argument #%d is %f, not a ratio above 0",
                                            lua_tostring(L, lua_upvalueindex(2)), at, lua_tonumber(L, at));
    return CallWrappedEntry(L);
}

// Upvalue 3: the argument the ratio is at.
int RatioTakingKind(const GuardedEntryPlace& entry) {
    if (!entry.library)
        return 0;
    if (std::strcmp(entry.name, "setAspectRatio") == 0)
        return 2;
    return std::strcmp(entry.name, "scaleToAspect") == 0 ? 3 : 0;  // a Size's, after its AspectMode
}

// Size:clamp(least, most) asserts the least size is not past the most in either edge.
int SizeRangeEntry(lua_State* L) {
    const auto* least = LibraryObjectAt<const CEGUI::Sizef>(L, 2, "const CEGUI::Size<float>");
    const auto* most = LibraryObjectAt<const CEGUI::Sizef>(L, 3, "const CEGUI::Size<float>");
    if (least && most && !(least->d_width <= most->d_width && least->d_height <= most->d_height))
        return scripterrors::RaiseFormatted(
            L,
            "error in function 'clamp': the least size (%f, %f) is past the most (%f, %f) in an edge, or not a number",
            static_cast<double>(least->d_width), static_cast<double>(least->d_height),
            static_cast<double>(most->d_width), static_cast<double>(most->d_height));
    return CallWrappedEntry(L);
}

int SizeRangeKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strcmp(entry.name, "clamp") == 0;
}

// ---- Mouse buttons ------------------------------------------------------------------------------------
// The library indexes its click trackers by the button. A button that is not a number is left to the
// library's own check of its argument's type.
int MouseButtonEntry(lua_State* L) {
    if (lua_isnumber(L, 2)) {
        const double button = lua_tonumber(L, 2);
        if (!(button >= 0 && button < CEGUI::MouseButtonCount))
            return scripterrors::RaiseFormatted(
                L,
                "error in function '%s': argument #2 is %f, not a mouse button (CEGUI.LeftButton, RightButton, "
                "MiddleButton, X1Button or X2Button: 0 to %d)",
                lua_tostring(L, lua_upvalueindex(2)), button, static_cast<int>(CEGUI::MouseButtonCount) - 1);
    }
    return CallWrappedEntry(L);
}

int MouseButtonKind(const GuardedEntryPlace& entry) {
    return entry.library && std::strncmp(entry.name, "injectMouseButton", 17) == 0;
}

}  // namespace gui
