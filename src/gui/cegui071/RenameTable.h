#pragma once
// The names CEGUI 0.8 gave to what CEGUI 0.7 called otherwise: events, window properties, a look's
// imagery sections, and the form an image is named in. One table serves both the converter of GUI
// files in 0.7's form (gui/cegui071/GuiFiles.h) and the script entries that take 0.7's names at run time,
// so a name converted in a file is the name a script may use.
//
// Every event name 0.8 gives here is the library's own constant (Scrollbar::EventScrollPositionChanged,
// ...), not a copy; the 0.7 side is the value 0.7 gave the constant of that class and name.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace gui::cegui071 {

// Which object fires today what 0.7 fired from the object a script subscribed on: the same one, or,
// for the events of 0.7's System, the default GUI context or its mouse cursor.
enum class EventOwner { kSameObject, kGuiContext, kMouseCursor };

// An event whose name changed, or that another object fires today: the class and constant that name
// it in 0.7 with 0.7's string, and the class and constant that name it today with today's string.
struct RenamedEvent {
    const char* class071;     // "Scrollbar"
    const char* constant071;  // "EventScrollPositionChanged"
    const char* name071;      // "ScrollPosChanged"
    const char* todayClass;
    const char* todayConstant;
    std::string todayName;       // "ScrollPositionChanged", read from the library's constant
    std::string todayNamespace;  // the namespace today's class fires it in ("Scrollbar"; "" for none)
    EventOwner owner;
};

// A window property whose name changed.
struct RenamedProperty {
    const char* name071;    // "UnifiedAreaRect"
    const char* todayName;  // "Area"
};

// The rows, for whoever needs them all (tests, documentation).
const RenamedEvent* RenamedEvents(size_t* count);
const RenamedProperty* RenamedProperties(size_t* count);

// Today's name of an event named as 0.7 named it; any other name is returned unchanged. No 0.7 name
// means two different events today, whatever the class. The events of 0.7's System are not renamed
// here: they are another object's today (SystemEventMoved).
std::string TodaysEventName(const std::string& name);

// The row of an event 0.7's System fired by the name `name` ("GUISheetChanged") that today's GUI
// context or mouse cursor fires; null for any other name.
const RenamedEvent* SystemEventMoved(const std::string& name);

// Today's name of a global event ("Namespace/Name") named as 0.7 named it: 0.7's namespace was its
// class's name, and the class that fires a renamed event may be another today ("Checkbox/CheckStateChanged"
// is "ToggleButton/SelectStateChanged"). A name without '/' is TodaysEventName's.
std::string TodaysGlobalEventName(const std::string& name);

// Today's name of a window property named as 0.7 named it ("UnifiedAreaRect" is "Area", "Tooltip"
// is "TooltipText", "CaratIndex" is "CaretIndex", ...); other names are returned unchanged. The
// one-axis properties ("UnifiedXPosition", "UnifiedWidth", ...) have no single counterpart and are
// returned unchanged (IsOneAxisProperty).
std::string TodaysPropertyName(const std::string& name);

// The names 0.7 gave the property named `today` today, each with what it names today ("'TooltipText'";
// "the x of 'Position'" for the one-axis "UnifiedXPosition"), for the nearest names a misspelt one is
// offered.
std::vector<std::pair<std::string, std::string>> PropertyNamesOf071(const std::string& today);

// "UnifiedXPosition", "UnifiedYPosition", "UnifiedWidth" and "UnifiedHeight": one axis of today's
// "Position" and "Size" (a value "{scale,offset}").
bool IsOneAxisProperty(const std::string& name);

// Properties whose values are texts, never images, whatever they say (either form's names).
bool IsTextProperty(const std::string& name);

// Today's name of a look's imagery section named as 0.7 named it ("Carat" is "Caret").
std::string TodaysImagerySectionName(const std::string& name);

// An image named in 0.7's form ("set:X image:Y", blanks around allowed) in today's ("X/Y"); the whole
// image of an imageset made from an image file ("set:X image:full_image") is "X" today. Any other
// text is returned unchanged.
std::string TodaysImageName(const std::string& value);

// Today's image name in 0.7's form: "X/Y" is "set:X image:Y", a name without '/' is the whole image
// "set:X image:full_image"; "" stays "".
std::string ImageNameOf071(const std::string& value);

// A property's value in today's form: images named in 0.7's form become today's names, except in
// text properties, and the few values 0.8 spells otherwise are today's ("VertFormatting"'s
// "VertCentred" is "CentreAligned"). `name` is the property's name in either form.
std::string TodaysPropertyValue(const std::string& name, const std::string& value);

// The property (today's name) when some value of it is spelt otherwise in 0.7 (a string that lives as
// long as the program), else null; and today's value of it in 0.7's spelling (other values unchanged).
const char* PropertyWithRenamedValues(const std::string& name);
std::string PropertyValueOf071(const std::string& name, const std::string& value);

}  // namespace gui::cegui071
