#pragma once
// Every window of the GUI is of a type of the client's: ClientWindowType<T> is registered over each of
// the library's window types (RegisterClientWindowTypes), and the client's own window types derive
// from it. So the library's own hit tests (the target under the pointer, a button's hover and click,
// the window under a finger) see what the client adds to hitting a window: a drawing surface scaled
// as a picture is hit where it shows, a circular hit area and ignore rectangles are honoured. Each
// window also takes the client's rules for its aspect ratio (CheckedAspectRatio.h), its largest size
// (LargestSizeOnScreen.h), its addition to a draw list (DrawListAdditions.h), the telling of a change
// in the drawing order (ZOrderTelling.h) and its own drawing (WindowDrawing.h).
#include "gui/budget/GuiMemoryBudget.h"
#include "gui/budget/UnlistedWindows.h"
#include "gui/renderer/SurfaceScale.h"
#include "gui/text/GuiString.h"
#include "gui/windows/CheckedAspectRatio.h"
#include "gui/windows/DrawListAdditions.h"
#include "gui/windows/LargestSizeOnScreen.h"
#include "gui/windows/WindowAdditionState.h"
#include "gui/windows/WindowDrawing.h"
#include "gui/windows/WindowLookIndex.h"
#include "gui/windows/WindowResourceIndex.h"
#include "gui/windows/ZOrderTelling.h"

#include <CEGUI/Exceptions.h>
#include <CEGUI/RenderingContext.h>
#include <CEGUI/String.h>
#include <CEGUI/Vector.h>
#include <CEGUI/Window.h>
#include <CEGUI/falagard/WidgetLookFeel.h>
#include <CEGUI/falagard/WidgetLookManager.h>
#include <CEGUI/widgets/FrameWindow.h>
#include <CEGUI/widgets/Titlebar.h>

#include <type_traits>

namespace CEGUI {

template <typename Base>
class ClientWindowType : public Base {
public:
    // Never refused past the library's constructor: some (a scrollable pane, an item list) make a window of their
    // own there, listed by the window manager and hung below this one, which a throw would free under it.
    ClientWindowType(const String& type, const String& name) : Base(type, name) {
        const gui::NeverRefusedGuiWork whole;
        CheckAspectRatioProperty(*this);
        gui::NoteWindowMade(this);
    }
    // Forgotten by the look index when its destruction starts; freed without one, it is forgotten here.
    ~ClientWindowType() override {
        gui::ForgetWindowMade(this);
        // Forgetting goes through containers that may allocate (the counts of the names its markup
        // gave); nothing may leave a destructor.
        try {
            gui::NoteWindowLook(this, String());
            gui::ForgetWindowResources(this, true);
        } catch (...) {
        }
        ForgetAdditionsOf(*this);
    }

    // The library's test at the point where the window shows it, then the client's refinements. A window
    // whose area the library cannot work out is not hit: a child of a frame window whose title bar a
    // script destroyed (the frame's client area is measured below its title bar, which the library
    // throws for). The GUI context hit-tests where no caller takes the throw: as the window under the
    // pointer is destroyed, it looks for the window under it now, and stopped midway it would keep the
    // destroyed one.
    bool isHit(const Vector2f& position, const bool allow_disabled = false) const override {
        try {
            Vector2f at;
            return UnscaledSurfacePoint(this, position, at) && Base::isHit(at, allow_disabled) &&
                   PassesHitRefinements(this, at);
        } catch (const Exception&) {
            return false;
        }
    }

    // A widget that keeps a script's windows in a pane of its own (a tab control, a scrollable pane) hands
    // a child it does not take for one of its parts on to that pane, where it is not: a part a script
    // marked as none (its AutoWindow property) stayed listed, and the widget's destruction, which removes
    // its children until none is left, never ended. Such a child is removed as any window's.
    void removeChild_impl(Element* element) override {
        Base::removeChild_impl(element);
        if (element && this->isChild(element))
            Window::removeChild_impl(element);  // NOLINT(bugprone-parent-virtual-call): the widget's own handed it on
    }

    // The look's windows are known by it (WindowLookIndex.h), the fonts and images of its properties by the
    // resource index. The library names the new look before it sets it up: a failure after that (a look that does not
    // exist, a block refused by the GUI's memory count) would leave the window naming a look it does not
    // have, whose clean-up fails as the window is destroyed, before the window is forgotten (its pointer
    // then kept by the index for a later GUI to use). What the look made is cleaned up and the window is
    // left without a look, the bookkeeping counted past the bound rather than refused.
    void setLookNFeel(const String& look) override {
        const String before = Base::getLookNFeel();
        try {
            Base::setLookNFeel(look);
        } catch (...) {
            const gui::NeverRefusedGuiWork mustNotFail;
            if (!this->d_lookName.empty() && this->d_lookName != before) {
                try {
                    WidgetLookManager& looks = WidgetLookManager::getSingleton();
                    if (looks.isWidgetLookAvailable(this->d_lookName))
                        looks.getWidgetLook(this->d_lookName).cleanUpWidget(*this);
                } catch (...) {
                }
                this->d_lookName.clear();
            }
            gui::NoteWindowLook(this, Base::getLookNFeel());
            gui::IndexWindowResources(this, true);
            throw;
        }
        gui::NoteWindowLook(this, Base::getLookNFeel());
        gui::IndexWindowResources(this, true);
    }

protected:
    // A title bar rolls its parent up on a double click, taking the parent for a frame window: a script may
    // hang one below any window, whose memory past a window's the rollup would read and call through. Below
    // another window the double click is only the window's event.
    void onMouseDoubleClicked(MouseEventArgs& e) override {
        if constexpr (std::is_base_of_v<Titlebar, Base>) {
            if (!dynamic_cast<FrameWindow*>(this->getParent())) {
                // NOLINTNEXTLINE(bugprone-parent-virtual-call): the title bar's own rolls its parent up
                Window::onMouseDoubleClicked(e);
                return;
            }
        }
        Base::onMouseDoubleClicked(e);
    }

    // Whether the window may be larger than the largest screen (a scroll view's content).
    virtual bool mayPassTheLargestScreen() const { return false; }

    // The pixel size is worked out here, and again as the parent's changes (onParentSized), each time
    // against the largest size.
    void setArea_impl(const UVector2& pos, const USize& size, bool topLeftSizing = false,
                      bool fireEvents = true) override {
        const LargestSizeOnScreenHold onScreen(*this, this->d_maxSize, !mayPassTheLargestScreen());
        Base::setArea_impl(pos, FiniteSize(size), topLeftSizing, fireEvents);
    }
    // The library hangs a window below its parent and tells it of its parent's size (ParentSized, a handler
    // of it runs) before it puts the window in the parent's draw list. A handler that reorders the window
    // meanwhile (moveToBack, setAlwaysOnTop) has the library put it in the list, and the addition puts it
    // there again; one that takes it away (removeChild, destroyWindow) leaves the addition putting a window
    // that is no child in the list, drawn and hit-tested after it is freed. The addition ends by telling the
    // window of the change in the drawing order: there the window stands in the list once if it is still a
    // child, and not at all otherwise.
    void onParentSized(ElementEventArgs& e) override {
        const LargestSizeOnScreenHold onScreen(*this, this->d_maxSize, !mayPassTheLargestScreen());
        NoteAdditionUnderway(*this);
        Base::onParentSized(e);
        NoteAdditionHandled(*this);
    }
    // Meanwhile an activation or a move to the front reorders nothing, where the library would read the top
    // of a list without the window (an empty list's top is none): the addition puts the window at the
    // front. The window is activated all the same.
    bool moveToFront_impl(bool wasClicked) override {
        if (StandsInParentsDrawList(this))
            return Base::moveToFront_impl(wasClicked);
        const bool zOrdering = this->d_zOrderingEnabled;
        this->d_zOrderingEnabled = false;
        try {
            const bool tookAction = Base::moveToFront_impl(wasClicked);
            this->d_zOrderingEnabled = zOrdering;
            return tookAction;
        } catch (...) {
            this->d_zOrderingEnabled = zOrdering;
            throw;
        }
    }

    // The library tells the window's siblings of the change walking its parent's children by index up to
    // the count they had: a handler of the change ("ZOrderChanged") that takes some away would have it read
    // past their end. The siblings of the start that are siblings still are told.
    void onZChange_impl() override {
        SettleAdditionUnderway(*this);
        if (ZOrderTellingHeld())
            HoldZOrderTelling(*this);
        else if (this->getParent())
            TellSiblingsOfZOrderChange(*this);
        else
            Base::onZChange_impl();
    }

    // A window whose destruction started goes with the dead pool, its children with it only as they stood
    // then. The library adds windows to one meanwhile: its layout loader goes on adding a layout's windows
    // to its root after a handler of an addition destroyed the root, and a window's tooltip joins the root
    // being destroyed as the pointer enters a window under it; those were left naming their freed parent
    // (the GUI's end read it). Such an addition is taken back (in the library's own destruction too, where
    // nothing may throw): the window stands alone, destroyed with the GUI's windows at the end.
    void onChildAdded(ElementEventArgs& e) override {
        if (this->d_destructionStarted) {
            this->removeChild(e.element);
            return;
        }
        Base::onChildAdded(e);
    }

    void onDestructionStarted(WindowEventArgs& e) override {
        gui::NoteWindowLook(this, String());
        gui::ForgetWindowResources(this, false);
        Base::onDestructionStarted(e);
    }
    // A window renderer brings properties of its own, and takes them away.
    void onWindowRendererAttached(WindowEventArgs& e) override {
        gui::IndexWindowResources(this, true);
        Base::onWindowRendererAttached(e);
    }
    void onWindowRendererDetached(WindowEventArgs& e) override {
        Base::onWindowRendererDetached(e);
        gui::IndexWindowResources(this, true);
    }
    void onFontChanged(WindowEventArgs& e) override {
        gui::RereadWindowResources(this);
        Base::onFontChanged(e);
    }
    void onTextParsingChanged(WindowEventArgs& e) override {
        gui::NoteWindowText(this);
        Base::onTextParsingChanged(e);
    }
    void drawSelf(const RenderingContext& ctx) override {
        if (!IsLeftOutOfDrawing(this))
            DrawOwnGeometry(this, &ClientWindowType::DrawBase, ctx);
    }
    // A window's text holds no character above U+FFFF (GuiString.h), however it was set: a script,
    // a layout, a paste. The text without them is set again, and only that change is told. Copied only
    // then: a copy of every text set would double what a long one takes, and could be refused after it.
    void onTextChanged(WindowEventArgs& e) override {
        if (HoldsAboveBmp(Base::getText())) {
            String text = Base::getText();
            DropAboveBmp(text);
            Base::setText(text);
            return;
        }
        gui::NoteWindowText(this);
        Base::onTextChanged(e);
    }

private:
    static void DrawBase(Window* window, const RenderingContext& ctx) {
        static_cast<ClientWindowType*>(window)->Base::drawSelf(ctx);
    }
};

// Registers ClientWindowType<T> in place of each window type the library registers itself (the
// types the client gives classes of its own are registered where those are).
void RegisterClientWindowTypes();

}  // namespace CEGUI
