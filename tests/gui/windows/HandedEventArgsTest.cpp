// Every event the client handles, fired with arguments of every class and none of their windows (the
// window, the other window, the drag item null): the library hands some over so (a window that loses
// the capture to another's activation) and a script may fire any of them with any arguments. The
// client's handlers do nothing then; one that read the window would end the process here.
#include "gui/GuiManagerFixture.h"

#include <CEGUI/Element.h>
#include <CEGUI/FontManager.h>
#include <CEGUI/GlobalEventSet.h>
#include <CEGUI/InputEvent.h>
#include <CEGUI/SchemeManager.h>
#include <CEGUI/System.h>
#include <CEGUI/Window.h>
#include <CEGUI/WindowManager.h>
#include <CEGUI/widgets/Spinner.h>
#include <CEGUI/widgets/TabControl.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace CEGUI;

namespace {

// Fires each of `names` (each event of `events` where it is empty) with each of `args`; the names fired.
std::vector<std::string> FireEach(EventSet& events, const std::vector<std::unique_ptr<EventArgs>>& args,
                                  std::vector<std::string> names = {}) {
    if (names.empty())
        for (auto it = events.getEventIterator(); !it.isAtEnd(); ++it)
            names.push_back(it.getCurrentKey().c_str());
    // The global set's events are "Namespace/Name", fired as the name in the namespace.
    const bool global = &events == GlobalEventSet::getSingletonPtr();
    for (const std::string& name : names) {
        const size_t slash = global ? name.rfind('/') : std::string::npos;
        for (const std::unique_ptr<EventArgs>& a : args)
            if (slash == std::string::npos)
                events.fireEvent(name, *a);
            else
                events.fireEvent(name.substr(slash + 1), *a, name.substr(0, slash));
    }
    return names;
}

TEST_F(TaharezSheetTest, EveryEventTheClientHandlesTakesArgumentsOfAnyClassWithoutTheirWindow) {
    auto* spinner = static_cast<Spinner*>(root->createChild("TaharezLook/Spinner", "spinner"));
    auto* tabs = static_cast<TabControl*>(root->createChild("TaharezLook/TabControl", "tabs"));
    Window* page = Windows().createWindow("DefaultWindow", "page");
    tabs->addTab(page);
    std::vector<std::unique_ptr<EventArgs>> args;
    args.emplace_back(new EventArgs());
    args.emplace_back(new WindowEventArgs(nullptr));
    args.emplace_back(new ActivationEventArgs(nullptr));  // and no other window
    args.emplace_back(new MouseEventArgs(nullptr));
    args.emplace_back(new KeyEventArgs(nullptr));
    args.emplace_back(new DragDropEventArgs(nullptr));  // and no drag item
    args.emplace_back(new UpdateEventArgs(nullptr, 0.5f));
    args.emplace_back(new ElementEventArgs(nullptr));
    // The global set's events reach the handlers of every window.
    const std::vector<std::string> global = FireEach(GlobalEventSet::getSingleton(), args);
    for (const char* handled : {"Window/InputCaptureLost", "Window/Shown", "Window/MouseButtonDown",
                                "Window/DestructionStarted", "Element/Sized", "Window/Updated"})
        EXPECT_NE(std::find(global.begin(), global.end(), handled), global.end()) << handled;
    // The events of the library's managers and of the client's own windows that the client handles
    // (their other handlers are the library's).
    FireEach(WindowManager::getSingleton(), args, {"WindowCreated", "WindowDestroyed"});
    FireEach(FontManager::getSingleton(), args, {"ResourceCreated", "ResourceReplaced", "ResourceDestroyed"});
    FireEach(SchemeManager::getSingleton(), args, {"ResourceDestroyed"});
    FireEach(System::getSingleton(), args, {"DisplaySizeChanged"});
    FireEach(*spinner->getChild(Spinner::IncreaseButtonName), args, {"MouseButtonDown"});
    FireEach(*spinner->getChild(Spinner::DecreaseButtonName), args, {"MouseButtonDown"});
    FireEach(*page, args, {"DestructionStarted"});
    // The windows are as they were.
    EXPECT_EQ(page->getParent()->getParent(), tabs);
    EXPECT_EQ(spinner->getCurrentValue(), 0.0);
}

}  // namespace
