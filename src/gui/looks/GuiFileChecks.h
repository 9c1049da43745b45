#pragma once
// The checks the GUI's XML parser (gui/GuiXmlParser.h) makes on look files, layouts and schemes as
// it hands their elements to the library's readers, so that no ring of references (GuiReferences.h)
// and no load past the window bound reaches the library:
// - a look file: a base look that would make the look inherit itself is dropped (the look is read
//   without it); a look whose named areas, links or child widgets close a ring, or that makes more
//   than kMaxWindowsPerCreation windows, is refused once read (the look of that name defined before
//   stays, or there is none). The file goes on with its next look.
// - a layout: an import of a layout being read (itself, or one that imports it), imports nested more
//   than kMaxWindowNesting deep, and a window past kMaxWindowsPerCreation for the load (imports and
//   the windows looks make included) end the load with an error naming the layout.
// - a scheme: a window alias or Falagard mapping that would close a ring of aliases and mappings is
//   left out of the scheme.
// - an animation definition (in an animation file or a look) whose length a frame could not step
//   (AnimationSizeFault) is left out.
// Each refusal is a line in the GUI's log (at level Errors) naming the file and the look, layout,
// type or animation. Main thread.
#include "gui/looks/GuiReferences.h"
#include "gui/system/GuiFileAsking.h"

#include <CEGUI/String.h>
#include <CEGUI/XMLAttributes.h>
#include <CEGUI/XMLHandler.h>

#include <memory>
#include <utility>
#include <vector>

namespace CEGUI {
class WidgetLookFeel;
}  // namespace CEGUI

namespace gui {

// Writes a refusal to the GUI's log.
void LogRefusal(const std::string& line);

// CEGUI's looped and bounced animation instances take the animation's length off their position
// until it fits, one length at a time: with a length lost in the position's precision the frame never
// ends. The steps per frame are bounded by the largest speed, the longest step and the shortest length
// (10^6 at most, far inside a float's precision).
constexpr double kMaxAnimationSpeed = 100.0;
constexpr double kMaxAnimationStep = 10.0;       // seconds one step may be given
constexpr double kMinAnimationLength = 0.001;    // seconds (0 is an animation of no length)
constexpr double kMaxAnimationLength = 86400.0;  // seconds
enum class AnimationSize { kSpeed, kLength, kPosition, kStep };
// Why `value` cannot be an animation's speed, length, position or step, or "".
std::string AnimationSizeFault(AnimationSize kind, double value);

class LookFileCheck {
public:
    LookFileCheck();
    ~LookFileCheck();
    // The attributes the library's reader is to get for `element`.
    const CEGUI::XMLAttributes& Start(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes);
    // After the library's reader has ended `element`.
    void End(const CEGUI::String& element);

private:
    CEGUI::XMLAttributes d_attributes;
    CEGUI::String d_file;
    CEGUI::String d_look;                             // the look being read
    std::unique_ptr<CEGUI::WidgetLookFeel> d_before;  // its definition before this file, if it had one
    CEGUI::String d_link;                             // the link definition being read
    bool d_eventLink = false;
    int d_skipped = 0;  // inside an element left out: its depth

public:
    // Whether the element starting, or ending, is left out (asked before Start and End).
    bool SkipsStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes);
    bool SkipsEnd();
};

// Whether an element starting, or ending, is an animation definition (or inside one) left out.
class AnimationFileCheck {
public:
    AnimationFileCheck();
    bool SkipsStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes);
    bool SkipsEnd();

private:
    CEGUI::String d_file;
    int d_skipped = 0;
};

// Reads an animation file for the library's animation reader (`reader`), leaving out the animation
// definitions AnimationFileCheck refuses.
class AnimationFileReader : public CEGUI::XMLHandler {
public:
    explicit AnimationFileReader(CEGUI::XMLHandler& reader) : d_reader(reader) {}

    const CEGUI::String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const CEGUI::String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }
    void elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) override {
        if (!d_check.SkipsStart(element, attributes))
            d_reader.elementStart(element, attributes);
    }
    void elementEnd(const CEGUI::String& element) override {
        if (!d_check.SkipsEnd())
            d_reader.elementEnd(element);
    }
    void text(const CEGUI::String& text) override { d_reader.text(text); }

private:
    CEGUI::XMLHandler& d_reader;
    AnimationFileCheck d_check;
};

class LayoutFileCheck {
public:
    // Entered as a layout's reading starts: throws when the layout is one being read already.
    LayoutFileCheck();
    ~LayoutFileCheck();
    LayoutFileCheck(const LayoutFileCheck&) = delete;
    LayoutFileCheck& operator=(const LayoutFileCheck&) = delete;
    // Before the library's reader gets `element`: throws the load's error when it would go past a bound.
    void Start(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes);
};

class SchemeFileCheck {
public:
    SchemeFileCheck();
    // Whether the library's reader is to get `element` (and its end).
    bool Admit(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes);

private:
    CEGUI::String d_file;
    PendingTypes d_admitted;  // the aliases and mappings admitted in this file
};

// Reads a scheme for the library's scheme reader (`reader`), leaving out what SchemeFileCheck refuses.
class SchemeFileReader : public CEGUI::XMLHandler {
public:
    explicit SchemeFileReader(CEGUI::XMLHandler& reader) : d_reader(reader) {}

    const CEGUI::String& getSchemaName() const override { return d_reader.getSchemaName(); }
    const CEGUI::String& getDefaultResourceGroup() const override { return d_reader.getDefaultResourceGroup(); }
    void elementStart(const CEGUI::String& element, const CEGUI::XMLAttributes& attributes) override;
    void elementEnd(const CEGUI::String& element) override;
    void text(const CEGUI::String& text) override;

private:
    CEGUI::XMLHandler& d_reader;
    SchemeFileCheck d_check;
    int d_skipped = 0;  // inside an element left out: its depth
};

}  // namespace gui
