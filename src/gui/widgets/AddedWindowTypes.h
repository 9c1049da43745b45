#pragma once
// Window types the client adds for its screens: the progress text ("CEGUI/ProgressText", drawn by
// "FalagardEx/ProgressText"), showing a percentage with a fixed affix before or after it as the
// client's static text draws its text (rich text, the formattings "EndEllipsis" included), and the
// menu item with a check mark ("CEGUI/MenuCheckItem", drawn by "Falagard/MenuCheckItem"), which
// toggles when clicked and fires "Checked". Main thread only.
#include "gui/widgets/StaticTextRenderer.h"
#include "gui/windows/ClientWindowType.h"

#include <CEGUI/Window.h>
#include <CEGUI/WindowRendererSets/Core/MenuItem.h>
#include <CEGUI/widgets/MenuItem.h>

#include <set>
#include <string>

namespace CEGUI {

class CProgressText : public ClientWindowType<Window> {
public:
    static const String WidgetTypeName;
    static const String EventNamespace;
    // Longest progress text in bytes (a longer affix is cut at a character boundary).
    static constexpr size_t MaxTextBytes = 255;

    CProgressText(const String& type, const String& name);

    void setAffixText(const std::string& affix);
    const std::string& getAffixText() const { return d_affix; }
    void setPrefixFlag(bool prefix);
    bool getPrefixFlag() const { return d_prefix; }
    // Kept within [0, 1]; a change redraws the window.
    void setProgress(float progress);
    float getProgress() const { return d_progress; }
    // "AFFIX45%", "45%AFFIX" or "45%", within MaxTextBytes.
    std::string formatProgressText() const;

private:
    std::string d_affix;
    bool d_prefix = true;
    float d_progress = 0.0f;
};

class CFalagardExProgressText : public RichStaticTextRenderer {
public:
    static const String TypeName;
    explicit CFalagardExProgressText(const String& type);
    void render() override;
};

class MenuCheckItem : public ClientWindowType<MenuItem> {
public:
    static const String WidgetTypeName;
    static const String EventNamespace;
    static const String EventChecked;
    // The states its renderer draws beside the menu item's own: the mark of each check state.
    static const String CheckedIconState;
    static const String UnCheckedIconState;

    MenuCheckItem(const String& type, const String& name);

    void setChecked(bool checked, bool fireEvent = true);
    bool isChecked() const { return d_checked; }

protected:
    void onMouseButtonUp(MouseEventArgs& e) override;

private:
    bool d_checked = false;
};

class FalagardMenuCheckItem : public FalagardMenuItem {
public:
    static const String TypeName;
    explicit FalagardMenuCheckItem(const String& type);
    void render() override;

private:
    std::set<String> d_looksWithoutMarks;  // said once a look
};

}  // namespace CEGUI
