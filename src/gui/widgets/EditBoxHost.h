#pragma once
// What keeps the GUI's edit boxes (CEditboxText, EditboxText.h): the GUI manager, which stands above
// the widgets. A box tells it as it comes and goes, as its native field shows and hides and as the
// field takes or gives up the keyboard. CEGUI's headers stay out of this one (GuiManager.h derives
// from it).
namespace platform {
class NativeTextControl;
}  // namespace platform

namespace CEGUI {

class CEditboxText;
class Window;

class EditBoxHost {
public:
    virtual void AddEditBox(CEditboxText* box) = 0;
    virtual void RemoveEditBox(CEditboxText* box) = 0;
    virtual void InsertTextField(platform::NativeTextControl* control, CEditboxText* box) = 0;
    virtual void EraseTextField(platform::NativeTextControl* control) = 0;
    // A window that is not an edit box leaves the focus unchanged; null clears it.
    virtual void SetFocusExitBox(Window* box) = 0;

protected:
    ~EditBoxHost() = default;
};

// How a box finds the host (null while there is none): given by the GUI manager as the GUI starts.
// Without it a box has no host.
void SetEditBoxHostLookup(EditBoxHost* (*lookup)());

}  // namespace CEGUI
